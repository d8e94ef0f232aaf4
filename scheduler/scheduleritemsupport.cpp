/*
 * Builds the XML lists and fallback values that scheduler items share. Both list functions pass a
 * filling step to itemDocument, which supplies the root element and turns the result into text.
 */
#include "scheduler/scheduleritemsupport.h"

#include "core/ifapp.h"
#include "core/ifdevicemanager.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QTextStream>

namespace QSchedulerItemSupport {

namespace {

template <class Fill> QString itemDocument(Fill fill)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("item"));
    document.appendChild(root);
    // This handle shares the root's underlying node, so what fill appends to it appears when root
    // is saved.
    QDomNode node = root;
    fill(node);
    QString text;
    QTextStream stream(&text);
    root.save(stream, 0);
    stream.flush();
    return text;
}

} // namespace

IfTaskScheduler *schedulerOf(IfApp *app, IfTaskScheduler *given)
{
    if (given)
        return given;
    return app ? app->taskScheduler() : nullptr;
}

// Without an application or device manager nothing is filled in, and the result is still a valid
// document with an empty root.
QString channelList(IfApp *app, const QString &channelType)
{
    return itemDocument([&](QDomNode &node) {
        if (IfDeviceManager *devices = app ? app->deviceManager() : nullptr)
            devices->buildChannelItems(QString(), channelType, node, 3);
    });
}

QString deviceList(IfApp *app, const QString &idPrefix)
{
    return itemDocument([&](QDomNode &node) {
        if (IfDeviceManager *devices = app ? app->deviceManager() : nullptr)
            devices->buildDeviceItems(idPrefix, node);
    });
}

// Translated at each call, so it follows the translators installed at that moment.
QString notConfiguredText()
{
    return QCoreApplication::translate("QSchedulerItem", "(item not configured)");
}

} // namespace QSchedulerItemSupport
