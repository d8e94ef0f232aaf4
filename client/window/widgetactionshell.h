#pragma once

// Hosts the widget of a QWidgetAction where a plain widget is expected (a
// tool area): the widget fills the shell, and the shell owns the action from
// construction on.

#include <QPointer>
#include <QWidget>

class QWidgetAction;

class QWidgetActionShell : public QWidget
{
    Q_OBJECT

public:
    explicit QWidgetActionShell(QWidgetAction *action, QWidget *parent = nullptr);
    ~QWidgetActionShell() override;

    QSize sizeHint() const override;
    QWidget *hostedWidget() const { return m_widget; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidgetAction> m_action;
    QPointer<QWidget> m_widget;
};
