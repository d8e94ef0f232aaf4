/*
 * Treats the part of a view name after its first dot as a view name of its own and has the view
 * manager build it.
 */
#include "client/plugins/pelk/pelkpage.h"

#include "client/shell/viewmanager.h"

#include <QWidget>

namespace pelkpage {

QWidget *addChannelPreview(
    const QConsoleServices &services, const QString &viewName, QWidget *frame, bool showInfo)
{
    const QString path = viewName.section(QLatin1Char('.'), 1);
    if (path.isEmpty())
        return nullptr;
    QWidget *preview = services.viewManager().createView(frame, path, nullptr, nullptr, {});
    if (!preview)
        return nullptr;
    preview->setContextMenuPolicy(Qt::NoContextMenu);
    // Taken once: resizing the frame later does not resize the preview from here.
    preview->resize(frame->size());
    preview->setProperty("showInfo", showInfo);
    return preview;
}

} // namespace pelkpage
