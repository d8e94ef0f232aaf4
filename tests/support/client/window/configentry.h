#pragma once

// The object of an entry of a device's configuration tree, found by the
// entry's text as the configuration window lists it (three levels deep);
// empty when the device or the entry is missing.

#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>

namespace tolmarc::test {

inline QString configurationEntryObject(IfApp &app, const QString &device, const QString &text)
{
    QIfHolder<IfDeviceInfo> info;
    app.deviceManager()->device(device, info.slot());
    if (!info)
        return QString();
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("item"));
    document.appendChild(root);
    info->buildItems(QString(), root, true, 3, -1, true, QString());
    const QDomNodeList items = document.elementsByTagName(QStringLiteral("item"));
    for (int i = 0; i < items.size(); ++i) {
        const QDomElement item = items.at(i).toElement();
        if (item.attribute(QStringLiteral("text")) == text)
            return item.attribute(QStringLiteral("object"));
    }
    return QString();
}

} // namespace tolmarc::test
