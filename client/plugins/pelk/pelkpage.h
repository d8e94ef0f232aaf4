#pragma once

// What the video server's configuration pages share: the object their view
// name names (the part after its first dot) and a camera page's live
// picture.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifunknown.h"

#include <QString>

class QWidget;

namespace pelkpage {

// The object of the path part of a view name; null for a name without one
// or without an object manager.
template <class Object>
QIfHolder<Object> objectOfView(const QConsoleServices &services, const QString &viewName)
{
    const QString path = viewName.section(QLatin1Char('.'), 1);
    IfObjectManager *objects = services.app().objectManager();
    return objects && !path.isEmpty() ? objects->object<Object>(path) : QIfHolder<Object>();
}

// The live picture of the channel that the view name names, in the frame:
// no context menu of its own, the frame's size, the stream information shown
// or not. Null for a name without a channel or when no view is made.
QWidget *addChannelPreview(
    const QConsoleServices &services, const QString &viewName, QWidget *frame, bool showInfo);

} // namespace pelkpage
