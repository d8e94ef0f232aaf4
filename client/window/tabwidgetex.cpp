/*
 * Forwards the parent to QTabWidget; a parent owns the widget.
 */
#include "client/window/tabwidgetex.h"

QTabWidgetEx::QTabWidgetEx(QWidget *parent)
    : QTabWidget(parent)
{ }
