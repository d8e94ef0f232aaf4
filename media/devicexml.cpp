// The XML form of a device description: the device schema that travels
// between the programs. The reader is lenient: it takes what it finds and
// ignores the rest.

#include "media/deviceinfo.h"

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>

namespace {

const QString kDevice = QStringLiteral("device");
const QString kItem = QStringLiteral("item");

// Writes one character per channel with channel 0 first, so a mask of four channels with 0 and 2
// set becomes "1010". The length of the text carries the size of the mask.
QString maskText(const QBitArray &bits)
{
    QString text(bits.size(), QLatin1Char('0'));
    for (int i = 0; i < bits.size(); ++i) {
        if (bits.testBit(i))
            text[i] = QLatin1Char('1');
    }
    return text;
}

// Any character but "0" sets its bit. Text beyond the channel range is not
// read, so a long attribute cannot make a long mask.
QBitArray parseMask(const QString &text)
{
    // A missing attribute arrives as empty text and gives an empty mask, which bitSet answers as
    // all clear.
    const int size = qMin(text.size(), QDeviceInfo::kMaxChannels);
    QBitArray bits(size);
    for (int i = 0; i < size; ++i) {
        if (text.at(i) != QLatin1Char('0'))
            bits.setBit(i);
    }
    return bits;
}

// The masks of a group may differ in length, so a channel past the end counts as not set instead
// of running into testBit out of range. Only the upper bound is tested: callers must pass n >= 0.
bool bitSet(const QBitArray &bits, int n)
{
    return n < bits.size() && bits.testBit(n);
}

int decimal(const QString &text)
{
    return text.toInt(nullptr, 10); // 0 when not a number
}

// The writer joins the members with ";"; empty parts carry no member.
QSet<QString> parseProperties(const QString &text)
{
    // "a;;b" gives the two members a and b, and an empty attribute gives an empty set rather than
    // a set holding one empty name.
    const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return QSet<QString>(parts.begin(), parts.end());
}

} // namespace

// Works from a snapshot: the members are copied under the mutex and the document is built after it
// is released. Qt containers share their data until one side changes, so the copies are cheap and
// the lock is short, yet all parts of the text belong to the same moment.
QString QDeviceInfo::writeXml()
{
    QString name;
    QString icon;
    QMap<QString, QDeviceObjectEntry> objects;
    QMap<QString, QDeviceChannelGroup> groups;
    QHash<QString, QString> rights;
    {
        QMutexLocker locker(&m_mutex);
        name = m_name;
        icon = m_icon;
        objects = m_objects;
        groups = m_groups;
        rights = m_rights;
    }

    QDomDocument document;
    QDomElement root = document.createElement(kDevice);
    root.setAttribute(QStringLiteral("name"), name);
    root.setAttribute(QStringLiteral("icon"), icon);
    document.appendChild(root);

    QDomElement config = document.createElement(QStringLiteral("config"));
    // The map key of an object is not written; the entry's own fields are all the reader gets to
    // add it again.
    for (const QDeviceObjectEntry &entry : qAsConst(objects)) {
        QDomElement item = document.createElement(kItem);
        item.setAttribute(QStringLiteral("object"), entry.object);
        item.setAttribute(QStringLiteral("view"), entry.view);
        item.setAttribute(QStringLiteral("name"), entry.name);
        item.setAttribute(QStringLiteral("icon"), entry.icon);
        config.appendChild(item);
    }
    root.appendChild(config);

    QDomElement types = document.createElement(QStringLiteral("types"));
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        const QDeviceChannelGroup &group = it.value();
        QDomElement type = document.createElement(QStringLiteral("type"));
        type.setAttribute(QStringLiteral("id"), it.key());
        type.setAttribute(QStringLiteral("name"), group.title);
        // The cast makes number() print a signed decimal, so a shortcut of -1 is written as "-1";
        // readXml folds it back to the same value.
        type.setAttribute(QStringLiteral("shortcut"), QString::number(int(group.shortcut)));
        type.setAttribute(QStringLiteral("configOnly"),
            group.configOnly ? QStringLiteral("1") : QStringLiteral("0"));
        type.setAttribute(QStringLiteral("liveMask"), maskText(group.liveMask));
        type.setAttribute(QStringLiteral("archMask"), maskText(group.archiveMask));
        type.setAttribute(QStringLiteral("archMask2"), maskText(group.secondArchiveMask));
        for (int n = 0; n < group.channels.size(); ++n) {
            // A channel that no mask names is left out, and readXml applies the same test. The
            // number attribute is the index in the group, so gaps survive: with channels 0 and 3
            // in use, the items carry 0 and 3.
            if (!bitSet(group.liveMask, n) && !bitSet(group.archiveMask, n)
                && !bitSet(group.secondArchiveMask, n))
                continue;
            const QDeviceChannelEntry &channel = group.channels.at(n);
            QDomElement item = document.createElement(kItem);
            item.setAttribute(QStringLiteral("number"), QString::number(n));
            item.setAttribute(QStringLiteral("name"), channel.name);
            // A QSet has no fixed order, so equal property sets may be written in a different
            // order. Compare the parsed sets, not the text.
            item.setAttribute(QStringLiteral("properties"),
                QStringList(channel.properties.values()).join(QLatin1Char(';')));
            item.setAttribute(QStringLiteral("configView"), channel.configView);
            type.appendChild(item);
        }
        types.appendChild(type);
    }
    root.appendChild(types);

    QDomElement accessRights = document.createElement(QStringLiteral("accessRights"));
    // The rights come from a hash, so their order in the text is not fixed either; the reader does
    // not depend on it.
    for (auto it = rights.constBegin(); it != rights.constEnd(); ++it) {
        QDomElement right = document.createElement(QStringLiteral("right"));
        right.setAttribute(QStringLiteral("type"), it.key());
        right.setAttribute(QStringLiteral("text"), it.value());
        accessRights.appendChild(right);
    }
    root.appendChild(accessRights);

    return document.toString(1);
}

// Replaces the schema by the one in the text. False means the text did not parse. Well-formed XML
// with another root element still returns true, and leaves the name, groups and objects empty.
bool QDeviceInfo::readXml(const QString &text)
{
    // Parse before touching anything: text that is not XML must leave the
    // current schema in place, or its users would lose every object of it.
    QDomDocument document;
    if (!document.setContent(text, false))
        return false;

    {
        // This lock covers just the clearing. The setters below are called without the mutex, and
        // it is taken again for the change mark at the end.
        QMutexLocker locker(&m_mutex);
        m_groups.clear();
        m_objects.clear();
        m_name.clear();
    }

    const QDomElement root = document.documentElement();
    if (root.tagName() == kDevice) {
        setName(root.attribute(QStringLiteral("name")));
        setIcon(root.attribute(QStringLiteral("icon")));

        // A missing section yields a null element, whose children are null too, so the loop simply
        // does not run. The same holds for types and accessRights below.
        const QDomElement config = root.firstChildElement(QStringLiteral("config"));
        for (QDomElement item = config.firstChildElement(kItem); !item.isNull();
             item = item.nextSiblingElement(kItem)) {
            const QString object = item.attribute(QStringLiteral("object"));
            const QString view = item.attribute(QStringLiteral("view"));
            // An item needs an object or a view to be of use; one with neither is dropped. Note
            // that addObject takes the view first.
            if (!object.isEmpty() || !view.isEmpty())
                addObject(view, object, item.attribute(QStringLiteral("name")),
                    item.attribute(QStringLiteral("icon")));
        }

        const QDomElement types = root.firstChildElement(QStringLiteral("types"));
        for (QDomElement type = types.firstChildElement(QStringLiteral("type")); !type.isNull();
             type = type.nextSiblingElement(QStringLiteral("type"))) {
            const QString key = type.attribute(QStringLiteral("id"));
            // The id is the key of the group in every setter call below, so a type without one has
            // nowhere to go.
            if (key.isEmpty())
                continue;
            setGroupTitle(key, type.attribute(QStringLiteral("name")));
            const int shortcut = decimal(type.attribute(QStringLiteral("shortcut")));
            // Keeps the low eight bits and reads them as signed: -1 becomes 255 and then -1 again,
            // and 321 becomes 65.
            setGroupShortcut(key, qint8(quint8(shortcut & 0xFF)));
            setGroupConfigOnly(key, decimal(type.attribute(QStringLiteral("configOnly"))) != 0);
            const QBitArray live = parseMask(type.attribute(QStringLiteral("liveMask")));
            const QBitArray archive = parseMask(type.attribute(QStringLiteral("archMask")));
            const QBitArray second = parseMask(type.attribute(QStringLiteral("archMask2")));
            // The parsed masks also stay in local variables, because the item loop checks its
            // channel numbers against them.
            setMask(key, live, 1, -1);
            setMask(key, archive, 2, -1);
            setMask(key, second, 2, 1);
            for (QDomElement item = type.firstChildElement(kItem); !item.isNull();
                 item = item.nextSiblingElement(kItem)) {
                // A missing or malformed number reads as 0, so such an item describes channel 0 if
                // a mask names it. The negative test must come first since bitSet does not make
                // it. With liveMask "101" and the other masks empty, items 0 and 2 are taken while
                // 1 and 3 are ignored. As parseMask limits the masks, no number reaches
                // kMaxChannels.
                const int n = decimal(item.attribute(QStringLiteral("number")));
                if (n < 0 || (!bitSet(live, n) && !bitSet(archive, n) && !bitSet(second, n)))
                    continue;
                setChannelName(key, n, item.attribute(QStringLiteral("name")));
                setChannelProperties(
                    key, n, parseProperties(item.attribute(QStringLiteral("properties"))));
                setChannelConfigView(key, n, item.attribute(QStringLiteral("configView")));
            }
        }

        const QDomElement accessRights = root.firstChildElement(QStringLiteral("accessRights"));
        for (QDomElement right = accessRights.firstChildElement(QStringLiteral("right"));
             !right.isNull(); right = right.nextSiblingElement(QStringLiteral("right")))
            setRight(
                right.attribute(QStringLiteral("type")), right.attribute(QStringLiteral("text")));
    }

    // Marked once the whole text has been taken over, and also when the root was a different
    // element, since the old content is gone by then.
    QMutexLocker locker(&m_mutex);
    markChangedLocked(kDescriptionChanged);
    return true;
}
