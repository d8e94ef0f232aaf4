/*
 * Sends both press and release through momentaryClick, which performs one complete click() for
 * each, so holding and letting go of the left button makes two clicks; events it declines get the
 * normal QToolButton handling.
 */
#include "client/widgets/actiontoolbutton.h"

#include <QAction>
#include <QMouseEvent>

QActionToolButton::QActionToolButton(QWidget *parent)
    : QToolButton(parent)
{ }

bool QActionToolButton::momentaryClick(QMouseEvent *event)
{
    QAction *action = defaultAction();
    if (event->button() != Qt::LeftButton || !action
        || !action->property("uncheckAfterRelease").toBool())
        return false;
    if (!isCheckable())
        setCheckable(true);
    click();
    event->accept();
    return true;
}

void QActionToolButton::mousePressEvent(QMouseEvent *event)
{
    if (!momentaryClick(event))
        QToolButton::mousePressEvent(event);
}

void QActionToolButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!momentaryClick(event))
        QToolButton::mouseReleaseEvent(event);
}
