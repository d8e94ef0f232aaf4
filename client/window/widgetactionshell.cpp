/*
 * Takes a widget from an action, stretches it over its own area and passes on its size hint.
 */
#include "client/window/widgetactionshell.h"

#include <QWidgetAction>

QWidgetActionShell::QWidgetActionShell(QWidgetAction *action, QWidget *parent)
    : QWidget(parent)
    , m_action(action)
{
    if (!action)
        return;
    m_widget = action->requestWidget(this);
    if (m_widget)
        m_widget->show();
    action->setParent(this);
}

QWidgetActionShell::~QWidgetActionShell()
{
    // The widget goes before the action that supplied it. Either pointer is already null if its
    // object died earlier.
    delete m_widget.data();
    delete m_action.data();
}

void QWidgetActionShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_widget)
        m_widget->setGeometry(rect());
}

QSize QWidgetActionShell::sizeHint() const
{
    return m_widget ? m_widget->sizeHint() : QSize();
}
