/*
 * Holds the waiting messages in a list whose last entry is the current one, and tells listeners
 * about changes by two signals, the count before the message. The show overloads turn an optional
 * action name into an action and end in addMessage, which chooses the place in the list. From
 * there nextMessage takes off the current entry and clear drops them all.
 */
#include "client/shell/messagecenter.h"

#include "client/shell/actionmanager.h"
#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/messagedialog.h"

#include "core/timefunctions.h"

#include <QAction>
#include <QDateTime>

QMessageCenter::QMessageCenter(KivInterface &shell, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
{ }

QMessageCenter::~QMessageCenter()
{
    // The dialog may still show a widget for the current action, so it goes before the actions.
    shutdown();
    for (const Entry &entry : qAsConst(m_entries))
        delete entry.action;
}

void QMessageCenter::init(QObject *connectionManager)
{
    if (!m_dialog)
        m_dialog = new QMessageDialog(m_shell, this, nullptr);
    if (connectionManager)
        connect(connectionManager, SIGNAL(connectionStateChanged(ConnectionState)), this,
            SLOT(clear()));
}

void QMessageCenter::shutdown()
{
    // The member is null afterwards, so the destructor can call this again after an earlier
    // shutdown.
    delete std::exchange(m_dialog, nullptr);
}

void QMessageCenter::show(const QString &message)
{
    show(message, QString(), false);
}

void QMessageCenter::show(const QString &message, const QString &action)
{
    show(message, action, false);
}

void QMessageCenter::show(const QString &message, const QString &action, bool priority)
{
    ActionManagerInterface *actions = m_shell.actionManager();
    QAction *made = nullptr;
    // A name that no factory knows leaves the action null; the message is added all the same.
    if (actions && !action.isEmpty() && actions->contains(action))
        made = actions->createAction(this, action, QHash<QString, QVariant>());
    addMessage(message, made, priority);
}

void QMessageCenter::addMessage(const QString &message, QAction *action, bool priority)
{
    if (action)
        action->setParent(this);
    const QString body = message.isEmpty() ? tr("(empty message)") : message;
    Entry entry;
    // The local time of day, without reading the time zone again for each
    // message.
    const QString time = QDateTime::fromMSecsSinceEpoch(localNowMs(), Qt::UTC)
                             .time()
                             .toString(QStringLiteral("HH:mm:ss"));
    entry.text = QStringLiteral("<b>") + time + QStringLiteral("</b> : ") + body;
    entry.action = action;
    entry.priority = priority;

    // With one normal message below two priority ones, a new normal message goes to index 1 and a
    // new priority one to index 3, the end.
    int at = m_entries.size();
    if (!priority)
        while (at > 0 && m_entries.at(at - 1).priority)
            --at;
    m_entries.insert(at, entry);
    // Taken before the trimming below, which shifts the indexes. With 100 priority messages
    // waiting, a normal one lands at index 0 and is itself dropped with its action.
    bool isLast = at == m_entries.size() - 1;
    while (m_entries.size() > kMaxMessages) {
        delete m_entries.first().action;
        m_entries.removeFirst();
    }
    emit messageCountChanged(m_entries.size());
    if (isLast)
        emit currentMessageChanged(m_entries.last().text, m_entries.last().action);
}

QAction *QMessageCenter::currentAction()
{
    return m_entries.isEmpty() ? nullptr : m_entries.last().action;
}

QString QMessageCenter::currentMessage()
{
    return m_entries.isEmpty() ? QString() : m_entries.last().text;
}

void QMessageCenter::nextMessage()
{
    if (m_entries.isEmpty())
        return;
    // The action is deleted only after the signals, so listeners can let go of it first.
    const Entry removed = m_entries.takeLast();
    emit messageCountChanged(m_entries.size());
    emit currentMessageChanged(currentMessage(), currentAction());
    delete removed.action;
}

void QMessageCenter::clear()
{
    if (m_entries.isEmpty())
        return;
    // The list is emptied before the deletes, so it never holds an entry whose action is gone.
    const QVector<Entry> entries = std::exchange(m_entries, {});
    for (const Entry &entry : entries)
        delete entry.action;
    emit messageCountChanged(0);
    emit currentMessageChanged(QString(), nullptr);
}
