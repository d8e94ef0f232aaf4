/*
 * Reads and writes a two-layer context and applies it to channel paths. Lookups go through value,
 * which tries the own layer before the base; the number getters add intValue's conversion, and the
 * setters touch only the own layer. The path functions at the end parse a text, put the context's
 * archive mode and number into it and write it back.
 */
#include "client/shell/contextdata.h"

#include "client/shell/archiveinterface.h"
#include "client/shell/kivinterface.h"
#include "core/objectpath.h"

QVariant QContextData::value(const QString &key, const QVariant &defaultValue) const
{
    const auto own = m_own.constFind(key);
    // Presence decides, not validity: an own value holding an invalid variant still hides the base
    // one.
    if (own != m_own.constEnd())
        return own.value();
    return m_base.value(key, defaultValue);
}

QHash<QString, QVariant> QContextData::toHash() const
{
    // insert replaces the value of a key already there, so own values win; m_base is unchanged
    // because the copy detaches.
    QHash<QString, QVariant> merged = m_base;
    for (auto it = m_own.constBegin(); it != m_own.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    return merged;
}

QString QContextData::window() const
{
    return value(QLatin1String(kWindow)).toString();
}

int QContextData::intValue(const char *key) const
{
    const QVariant v = value(QLatin1String(key));
    if (!v.isValid())
        return -1;
    // A stored text "2" gives 2; a text that is no number gives -1, like an absent value.
    bool ok = false;
    const int number = v.toInt(&ok);
    return ok ? number : -1;
}

int QContextData::windowNumber() const
{
    return intValue(kWindowNumber);
}

int QContextData::archiveMode() const
{
    return intValue(kArchiveMode);
}

int QContextData::archiveNumber() const
{
    return intValue(kArchiveNumber);
}

void QContextData::setWindow(const QString &window)
{
    if (window.isEmpty())
        m_own.remove(QLatin1String(kWindow));
    else
        m_own.insert(QLatin1String(kWindow), window);
}

void QContextData::setInt(const char *key, int value)
{
    // Storing -1 would hide a base number. With base 3, removing the own value makes the getter
    // answer 3 again.
    if (value == -1)
        m_own.remove(QLatin1String(key));
    else
        m_own.insert(QLatin1String(key), value);
}

void QContextData::setWindowNumber(int number)
{
    setInt(kWindowNumber, number);
}

void QContextData::setArchiveMode(int mode)
{
    setInt(kArchiveMode, mode);
}

void QContextData::setArchiveNumber(int number)
{
    setInt(kArchiveNumber, number);
}

int QContextData::validArchiveNumber(KivInterface &shell) const
{
    const int number = archiveNumber();
    ArchiveInterface *archive = shell.archive();
    // With 2 players, number 1 stays and 2 becomes 0.
    if (number < 0 || !archive || number >= archive->playerCount())
        return 0;
    return number;
}

ArchivePlayerInterface *QContextData::archivePlayer(KivInterface &shell) const
{
    ArchiveInterface *archive = shell.archive();
    return archive ? archive->player(validArchiveNumber(shell)) : nullptr;
}

QString applyContextToVideoPath(const QContextData &context, const QString &text)
{
    QChannelPath path = QChannelPath::fromString(text);
    if (!path.isValid())
        return text;
    switch (context.archiveMode()) {
    case 0:
        path.archive = QChannelPath::Live;
        path.archiveNumber = 0;
        break;
    case 1:
        path.archive = QChannelPath::Arch;
        path.archiveNumber = context.archiveNumber();
        break;
    default:
        break;
    }
    return path.toString();
}

QString playedVideoPath(const QContextData &context, const QString &text)
{
    const auto fromReaderZero = [](const QString &given) {
        QChannelPath path = QChannelPath::fromString(given);
        if (path.archive != QChannelPath::Arch || path.archiveNumber >= 0)
            return given;
        // Validity is asked only after the number is mended, so a negative number alone does not
        // turn the text away.
        path.archiveNumber = 0;
        return path.isValid() ? path.toString() : given;
    };
    // Before the context too: a path kept with a negative number is read.
    return fromReaderZero(applyContextToVideoPath(context, fromReaderZero(text)));
}
