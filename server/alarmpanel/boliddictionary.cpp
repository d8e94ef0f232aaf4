/*
 * Reads small XML lists of id and message pairs and looks up the text for a code, and keeps two
 * status texts that threads share. The static load functions make an empty dictionary, fill it
 * once from a file in the given or the program's folder, and return it by value. Any failure on
 * the way leaves the list empty, so a lookup then falls back to a text built from the code itself.
 */
#include "server/alarmpanel/boliddictionary.h"

#include "core/app.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>

QBolidDictionary::QBolidDictionary(IfApp *app)
    : m_app(app)
{ }

QString QBolidDictionary::programFolder(IfApp *app)
{
    // The cast gives null for a null app and for one that is not a QApp; both use the folder of
    // the executable instead.
    if (auto *qapp = dynamic_cast<QApp *>(app))
        return qapp->applicationFolder();
    return QCoreApplication::applicationDirPath();
}

QBolidDictionary QBolidDictionary::loadDictionary(IfApp *app, const QString &folder)
{
    QBolidDictionary dictionary(app);
    dictionary.load(folder + QStringLiteral("/dict.xml"), QStringLiteral("Dictionary"));
    return dictionary;
}

QBolidDictionary QBolidDictionary::loadMessages(IfApp *app, const QString &folder)
{
    QBolidDictionary dictionary(app);
    dictionary.load(folder + QStringLiteral("/messages.xml"), QStringLiteral("Messages"));
    return dictionary;
}

QBolidDictionary QBolidDictionary::loadDictionary(IfApp *app)
{
    return loadDictionary(app, programFolder(app));
}

QBolidDictionary QBolidDictionary::loadMessages(IfApp *app)
{
    return loadMessages(app, programFolder(app));
}

void QBolidDictionary::load(const QString &path, const QString &rootName)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The declaration names the encoding; without one the text is UTF-8.
    QDomDocument document;
    if (!document.setContent(&file))
        return;
    QDomElement root;
    // The root element may come after a declaration or comments at the top level, so the siblings
    // are walked instead of taking the first node.
    for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement() && node.toElement().tagName() == rootName) {
            root = node.toElement();
            break;
        }
    }
    if (root.isNull())
        return;
    // Every child node is an entry; one that is not an element (a comment)
    // gives an entry with both texts empty.
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement element = node.toElement();
        m_entries.append({element.isNull() ? QString() : element.attribute(QStringLiteral("id")),
            element.isNull() ? QString() : element.attribute(QStringLiteral("message"))});
    }
}

QString QBolidDictionary::messageText(const QString &code) const
{
    // The search goes in file order, so of two entries with one id the earlier wins. Code "7"
    // without an entry gives "message code 7".
    for (const QBolidDictionaryEntry &entry : m_entries)
        if (entry.id == code)
            return entry.message;
    return QStringLiteral("message code ") + code;
}

QBolidStatus::QBolidStatus()
    : m_status(QStringLiteral("BOLID server turned off."))
{ }

void QBolidStatus::setStatusText(const QString &text)
{
    // The two texts are locked one at a time: a reader between two setter calls can see the new
    // status with the old error.
    QMutexLocker locker(&m_mutex);
    m_status = text;
}

void QBolidStatus::setErrorText(const QString &text)
{
    QMutexLocker locker(&m_mutex);
    m_error = text;
}

QString QBolidStatus::statusText() const
{
    QMutexLocker locker(&m_mutex);
    return m_status;
}

QString QBolidStatus::errorText() const
{
    QMutexLocker locker(&m_mutex);
    return m_error;
}
