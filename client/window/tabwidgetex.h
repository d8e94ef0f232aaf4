#pragma once

// A tab widget whose tab bar its users may reach.

#include <QTabWidget>

class QTabWidgetEx : public QTabWidget
{
    Q_OBJECT

public:
    explicit QTabWidgetEx(QWidget *parent = nullptr);

    using QTabWidget::tabBar;
};
