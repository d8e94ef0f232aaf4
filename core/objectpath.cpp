/*
 * Builds and parses the ".." texts. Parsing reports no error of its own: a wrong number of parts
 * gives a default record, and a bad part gives a field that isValid rejects, so callers check the
 * record afterwards.
 */
#include "core/objectpath.h"

#include <QStringList>

namespace {
const QString kSeparator = QStringLiteral("..");

// A failed toInt returns 0, which would pass as a real channel or archive number, hence the -1.
int parseNumber(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : -1;
}
} // namespace

QString QObjectPath::toString() const
{
    if (objectName.isEmpty())
        return QString();
    // An empty owner still gets the separator: "a" becomes "a..", which splits back into two
    // parts. In objectPathString it would stay "a".
    return objectName + kSeparator + ownerName;
}

QObjectPath QObjectPath::fromString(const QString &text)
{
    const QStringList parts = text.split(kSeparator);
    if (parts.size() != 2)
        return QObjectPath();
    return QObjectPath(parts.at(0), parts.at(1));
}

QString QChannelPath::toString() const
{
    return QStringList {groupKey, archive == Arch ? QStringLiteral("arch") : QStringLiteral("live"),
        QString::number(archiveNumber), deviceId, QString::number(channelNumber)}
        .join(kSeparator);
}

QChannelPath QChannelPath::fromString(const QString &text)
{
    const QStringList parts = text.split(kSeparator);
    if (parts.size() != 5)
        return QChannelPath();
    // For example, "video..live..x..tolmarc..3" gives archive number -1 and channel 3.
    return QChannelPath(parts.at(0), parts.at(1) == QLatin1String("arch") ? Arch : Live,
        parseNumber(parts.at(2)), parts.at(3), parseNumber(parts.at(4)));
}

QString objectPathString(const QString &objectName, const QString &owner)
{
    if (owner.isEmpty())
        return objectName;
    return objectName + kSeparator + owner;
}

QString localArchiveStatusObjectName(const QString &owner)
{
    return objectPathString(QStringLiteral("object.archive.local.status"), owner);
}

QString localArchiveStorageObjectName(const QString &owner)
{
    return objectPathString(QStringLiteral("object.archive.local.storage"), owner);
}

bool isValidObjectName(const QString &name)
{
    for (const QChar c : name) {
        // Explicit ranges keep the test to ASCII; QChar::isLetter would also accept accented
        // letters.
        const ushort u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
            || u == '.' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}
