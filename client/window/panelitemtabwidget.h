#pragma once

// The tab widget of a panel item: its tab bar shows only while it holds more
// than one tab. GUI thread only.

#include <QTabWidget>

class QPanelItemTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit QPanelItemTabWidget(QWidget *parent = nullptr);

protected:
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private:
    void updateTabBar();
};
