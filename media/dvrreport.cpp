#include "media/dvrreport.h"

#include <QDomDocument>
#include <QDomElement>

namespace {
qint32 intAttribute(const QDomElement &element, const QString &name)
{
    // A missing or malformed attribute reads as 0 (toInt gives 0 on failure).
    return element.attribute(name).toInt(nullptr, 10);
}
} // namespace

bool QDvrReport::parse(const QString &xml)
{
    QDomDocument document;
    if (!document.setContent(xml))
        return false;
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("report"))
        return true;
    appUptime = intAttribute(root, QStringLiteral("appUptime"));
    sysUptime = intAttribute(root, QStringLiteral("sysUptime"));
    recordTime = intAttribute(root, QStringLiteral("recordTime"));
    recordUsed = intAttribute(root, QStringLiteral("recordUsed"));
    recordSize = intAttribute(root, QStringLiteral("recordSize"));
    const QDomElement deviceElement = root.firstChildElement(QStringLiteral("device"));
    if (deviceElement.isNull()) {
        device.clear();
    } else {
        QDomDocument own;
        own.appendChild(own.importNode(deviceElement, true));
        device = own.toString(1);
    }
    return true;
}
