#pragma once

// The context of a view, cell, tab or action: the window its actions act on,
// the window number it occupies, live or archive, and the archive player.
// Two layers: the base values handed down by the owner, and own values set on
// this context, which hide base values of the same key. Unsetting an own
// value (empty window, -1 for a number) shows the base value again. Other keys
// are carried along unchanged. A plain value; copies share their hashes.

#include <QHash>
#include <QString>
#include <QVariant>

class ArchivePlayerInterface;
class KivInterface;

class QContextData
{
public:
    static constexpr const char *kWindow = "window";
    static constexpr const char *kWindowNumber = "winnum";
    static constexpr const char *kArchiveMode = "archmode";
    static constexpr const char *kArchiveNumber = "archnum";

    QContextData() = default;
    explicit QContextData(const QHash<QString, QVariant> &base)
        : m_base(base)
    { }

    // The own value, else the base value, else the default.
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    // The base values with the own values over them.
    QHash<QString, QVariant> toHash() const;
    QHash<QString, QVariant> ownValues() const { return m_own; }
    void setOwnValues(const QHash<QString, QVariant> &values) { m_own = values; }

    QString window() const;
    int windowNumber() const;
    // 0 live, 1 archive, -1 unset.
    int archiveMode() const;
    int archiveNumber() const;

    void setWindow(const QString &window);
    void setWindowNumber(int number);
    void setArchiveMode(int mode);
    void setArchiveNumber(int number);

    // The archive number when it names one of the shell's archive players,
    // otherwise 0 (the first player, also without the archive layer).
    int validArchiveNumber(KivInterface &shell) const;
    // The player of validArchiveNumber; null without archive players.
    ArchivePlayerInterface *archivePlayer(KivInterface &shell) const;

private:
    int intValue(const char *key) const;
    void setInt(const char *key, int value);

    QHash<QString, QVariant> m_base;
    QHash<QString, QVariant> m_own;
};

// Sets a channel path's live or archive part from the context: archive mode 0
// gives live with number 0, 1 the archive with the context's archive number
// as stored (-1 when none is set), any other mode leaves the path. A valid
// path comes back in its normalised text form; a text that is no valid
// channel path comes back unchanged.
QString applyContextToVideoPath(const QContextData &context, const QString &path);

// The channel a view plays: applyContextToVideoPath, with an archive path of
// an unset (negative) archive number played from the recorder's own archive,
// reader 0. No object is served under a negative number, and "-" has no
// place in an object path.
QString playedVideoPath(const QContextData &context, const QString &path);
