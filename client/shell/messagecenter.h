#pragma once

// The message center: a bounded stack of alert messages (at most 100, the
// oldest dropped first), the last one shown by the message dialog. A priority
// message becomes current at once; a normal one is placed below the priority
// messages at the top. Every connection state change empties the stack. The
// center owns the actions of its messages and deletes them with them.
//
// GUI thread only; other threads post through queued calls of the show slots.

#include "client/shell/messagecenterinterface.h"

#include <QVector>

class KivInterface;
class QMessageDialog;

class QMessageCenter : public QObject, public MessageCenterInterface
{
    Q_OBJECT
    Q_INTERFACES(MessageCenterInterface)
    Q_CLASSINFO("ClassID", "{D1DBFCD7-F6EA-41ce-86CE-AB49DD843E22}")
    Q_CLASSINFO("InterfaceID", "{D25F67A8-2D52-4b87-8AFC-9B4C49B4E18E}")
    Q_CLASSINFO("EventsID", "{D7C87079-5504-4b02-8B33-C4D0E708BB43}")
    Q_CLASSINFO("ToSuperClass", "QMessageCenter")

public:
    static constexpr int kMaxMessages = 100;

    QMessageCenter(KivInterface &shell, QObject *parent = nullptr);
    ~QMessageCenter() override;

    // Creates the message dialog and empties the stack on every state change
    // of the connection manager (an object with the signal
    // connectionStateChanged(ConnectionState)).
    void init(QObject *connectionManager);
    // Deletes the message dialog.
    void shutdown();

    void addMessage(const QString &message, QAction *action, bool priority) override;

    QMessageDialog *dialog() const { return m_dialog; }

signals:
    void currentMessageChanged(const QString &message, QAction *action);
    void messageCountChanged(int count);

public slots:
    void show(const QString &message, const QString &action, bool priority) override;
    void show(const QString &message, const QString &action);
    void show(const QString &message) override;
    int messageCount() override { return m_entries.size(); }
    QAction *currentAction();
    QString currentMessage();
    void nextMessage();
    void clear();

private:
    struct Entry
    {
        QString text;
        QAction *action = nullptr;
        bool priority = false;
    };

    KivInterface &m_shell;
    QMessageDialog *m_dialog = nullptr;
    QVector<Entry> m_entries;
};
