#pragma once

// The alarm system's two small lists beside the program: the event
// dictionary "/dict.xml" (the texts of the alarm system's event codes) and the
// message list "/messages.xml" (further method names its server accepts), and
// the status holder of the alarm-panel server.
//
// A dictionary is read once when it is built and is used on one thread at a
// time; QBolidStatus is written on the alarm-panel server thread and read by
// the configuration commands, each text under the holder's mutex.

#include <QList>
#include <QMutex>
#include <QString>

struct IfApp;

struct QBolidDictionaryEntry
{
    QString id;
    QString message;
};

class QBolidDictionary
{
public:
    // An empty dictionary.
    explicit QBolidDictionary(IfApp *app = nullptr);

    // "/dict.xml" (root "Dictionary") or "/messages.xml" (root "Messages") in
    // the folder; a missing, unreadable or malformed file or another root
    // gives an empty dictionary.
    static QBolidDictionary loadDictionary(IfApp *app, const QString &folder);
    static QBolidDictionary loadMessages(IfApp *app, const QString &folder);
    // The same from the program's folder.
    static QBolidDictionary loadDictionary(IfApp *app);
    static QBolidDictionary loadMessages(IfApp *app);

    // The message of the first entry whose id is the code (case-sensitive),
    // else "message code " followed by the code.
    QString messageText(const QString &code) const;
    QList<QBolidDictionaryEntry> entries() const { return m_entries; }

    // The folder of the running program (the application's folder).
    static QString programFolder(IfApp *app);

private:
    void load(const QString &path, const QString &rootName);

    IfApp *m_app = nullptr;
    QList<QBolidDictionaryEntry> m_entries;
};

class QBolidStatus
{
public:
    QBolidStatus();

    void setStatusText(const QString &text);
    void setErrorText(const QString &text);
    QString statusText() const;
    QString errorText() const;

private:
    mutable QMutex m_mutex;
    QString m_status;
    QString m_error;
};
