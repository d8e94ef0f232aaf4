/*
 * Cuts the object path out of a view name, fetches its proxy from the object manager, and ties a
 * page's slot to its host's apply signal.
 */
#include "client/widgets/objectpage.h"

#include "core/ifapp.h"
#include "core/ifobjectmanager.h"

#include <QWidget>

QString qViewObjectPath(const QString &viewName)
{
    // The first dot decides: "view.a.b" gives "a.b", and "view." gives an empty path, for which
    // qObjectProxy returns null.
    const int dot = viewName.indexOf(QLatin1Char('.'));
    return dot >= 0 ? viewName.mid(dot + 1) : QString();
}

QIfHolder<IfObjectProxy> qObjectProxy(IfApp &app, const QString &path)
{
    IfObjectManager *objects = app.objectManager();
    if (!objects || path.isEmpty())
        return {};
    return objects->object<IfObjectProxy>(path);
}

void qJoinHostApply(QWidget *page, QWidget *host, const char *slot)
{
    if (!host)
        return;
    host->setProperty("applyButton", true);
    // The signal is matched by name at run time, so the host may be any widget class that declares
    // apply().
    QObject::connect(host, SIGNAL(apply()), page, slot);
}
