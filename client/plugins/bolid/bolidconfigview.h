#pragma once

// The page of the server's alarm-panel integration ("BolidConfigView.<path>",
// for the server "object.network.bolid..tolmarc"): the listener's port and
// interface, the Orion server's address and account, and the table of
// camera actions. It reads the configuration and the message list when it
// opens and sends the whole configuration on the host's Apply, then reads it
// again.
//
// The server never answers the stored Orion password: the field starts
// empty, and sent empty the server keeps the stored one.
//
// A new action takes the highest id of the list plus 1, so that a list that
// is not in ascending order (one written through the HTTP API) never gets a
// repeated id.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"
#include "messages/bolid_messages/bolidrecords.h"

#include <QHash>
#include <QList>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
struct IfObjectProxy;

class QBolidConfigView : public QWidget
{
    Q_OBJECT

public:
    QBolidConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QBolidConfigView() override;

    QList<QBolidActionItem> actions() const { return m_actions; }
    QList<QBolidMessage> messages() const { return m_messages; }
    qint32 selectedId() const { return m_selectedId; }

    // Replaces the list and fills the tree from it as it stands.
    void setActions(const QList<QBolidActionItem> &actions);

public slots:
    void applyChanges();
    void addAction();
    void removeAction();
    void treeItemDoubleClicked(QTreeWidgetItem *item, int column);
    void treeItemClicked(QTreeWidgetItem *item, int column);

private:
    void buildForm();
    void loadConfiguration();
    void loadMessages();
    QTreeWidgetItem *actionRow(const QBolidActionItem &action) const;
    void addActionRow(QBolidActionItem &action, bool isNew);
    void refillActionTree();
    QString messageText(const QString &code) const;

    const QConsoleServices m_services;
    QIfHolder<IfObjectProxy> m_proxy;
    QList<QBolidActionItem> m_actions;
    QList<QBolidMessage> m_messages;
    QHash<QString, QString> m_messageTexts; // code: the text of its first message
    qint32 m_selectedId = -1;

    QCheckBox *m_enabledBox = nullptr;
    QLineEdit *m_portEdit = nullptr;
    QLineEdit *m_hostEdit = nullptr;
    QLineEdit *m_orionIpEdit = nullptr;
    QLineEdit *m_orionPortEdit = nullptr;
    QLineEdit *m_orionUserEdit = nullptr;
    QLineEdit *m_orionPasswordEdit = nullptr;
    QLabel *m_state1 = nullptr;
    QLabel *m_state2 = nullptr;
    QTreeWidget *m_tree = nullptr;
};
