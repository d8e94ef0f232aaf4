/*
 * Recounts the tabs in QTabWidget's insert and remove hooks; the constructor hides the bar itself,
 * since no hook has run by then.
 */
#include "client/window/panelitemtabwidget.h"

#include <QTabBar>

QPanelItemTabWidget::QPanelItemTabWidget(QWidget *parent)
    : QTabWidget(parent)
{
    tabBar()->hide();
}

void QPanelItemTabWidget::tabInserted(int index)
{
    QTabWidget::tabInserted(index);
    updateTabBar();
}

void QPanelItemTabWidget::tabRemoved(int index)
{
    QTabWidget::tabRemoved(index);
    updateTabBar();
}

void QPanelItemTabWidget::updateTabBar()
{
    tabBar()->setVisible(count() > 1);
}
