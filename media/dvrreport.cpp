/*
 * Fills a report from XML by two routes that must agree on the five figures: one builds a document
 * and also keeps the device element, the other streams through the text and looks at the root's
 * attributes alone. Both assign fields only after the text has proved well-formed.
 */
#include "media/dvrreport.h"

#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamReader>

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
        // Drops the device text of an earlier report when the new one has none.
        device.clear();
    } else {
        // A node belongs to its document, so a deep copy is imported to become the root of a new
        // one.
        QDomDocument own;
        own.appendChild(own.importNode(deviceElement, true));
        device = own.toString(1);
    }
    return true;
}

bool QDvrReport::parseFigures(const QString &xml)
{
    QXmlStreamReader reader(xml);
    QXmlStreamAttributes figures;
    bool report = false;
    bool root = true;
    // Reads on to the end after the root, because an error further down must still reject the
    // text. The root flag keeps a nested report element from counting.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && root) {
            root = false;
            report = reader.name() == QLatin1String("report");
            if (report)
                figures = reader.attributes();
        }
    }
    // Not well-formed (an empty text included): nothing read.
    if (reader.hasError())
        return false;
    if (!report)
        return true;
    // An absent attribute gives empty text and so 0, as in parse.
    const auto figure = [&figures](const char *name) {
        return figures.value(QLatin1String(name)).toInt(nullptr, 10);
    };
    appUptime = figure("appUptime");
    sysUptime = figure("sysUptime");
    recordTime = figure("recordTime");
    recordUsed = figure("recordUsed");
    recordSize = figure("recordSize");
    return true;
}
