#pragma once

// What the pages of one server object share, in the configuration window or
// a view dialog: the object the view name names ("<view>.<object path>"),
// its proxy, and the host's Apply button.

#include "core/ifobjectproxy.h"
#include "core/ifunknown.h"

#include <QObject>
#include <QString>

struct IfApp;
class QWidget;

// Everything after the first "." of the view name, inner dots kept; empty
// without a dot.
QString qViewObjectPath(const QString &viewName);

// The proxy of the path through the application's object manager; null
// without an object manager or a path.
QIfHolder<IfObjectProxy> qObjectProxy(IfApp &app, const QString &path);

// Asks the host for its Apply button and runs the page's slot on the host's
// apply(); nothing without a host.
void qJoinHostApply(QWidget *page, QWidget *host, const char *slot = SLOT(applyChanges()));
