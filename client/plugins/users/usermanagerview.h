#pragma once

// The configuration view of the server's accounts and groups: two tables
// ("Users", "User groups") loaded from the user manager object when the view
// is made and after each of its own actions, each with a filter that hides the
// rows whose name or description does not start with its text (case-sensitive,
// 500 ms after the last change). Accounts and groups are edited in
// QSetUserDialog and QSetUserGroupDialog.
//
// GUI thread only; every command is waited for before the view goes on.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"
#include "messages/user_messages/userrecords.h"

#include <QHash>
#include <QIcon>
#include <QMap>
#include <QSet>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
struct IfIoManager;
struct IfObjectProxy;

class QUserManagerView : public QWidget
{
    Q_OBJECT

public:
    QUserManagerView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent = nullptr);
    ~QUserManagerView() override;

    // "Password", "ActiveDirectory", "Any", else "?".
    static QString authTypeText(qint32 authType);

    void fillGroups(const QList<QUserGroupListItem> &groups);
    void fillUsers(const QList<QUserListItem> &users);
    void loadGroups();
    void loadUsers();
    // The id a new group gets: the largest id known plus 1, or 1.
    qint64 nextGroupId() const;

    QMap<qint64, QString> groupMap() const { return m_groupMap; }
    QSet<QString> userLogins() const;
    QSet<QString> groupNames() const;

public slots:
    void addGroup();
    void editGroup();
    void delGroup();
    void addUser();
    void editUser();
    void delUser();
    void showGroupsContextMenu(const QPoint &point);
    void showUsersContextMenu(const QPoint &point);
    void userFilterChanged();
    void groupFilterChanged();
    void filterUsers();
    void filterGroups();

private:
    void buildForm();
    void addUserRow(int row, const QUserListItem &user);
    void openGroupDialog(qint64 id, bool edit);
    void openUserDialog(const QString &login);

    const QConsoleServices m_services;
    IfIoManager *m_registry = nullptr;
    QIfHolder<IfObjectProxy> m_proxy;
    QString m_owner;
    QMap<qint64, QString> m_groupMap;
    QIcon m_userIcon;

    QTabWidget *m_tabs = nullptr;
    QLineEdit *m_userFilter = nullptr;
    QLineEdit *m_groupFilter = nullptr;
    QTableWidget *m_users = nullptr;
    QTableWidget *m_groups = nullptr;
    QTimer *m_userTimer = nullptr;
    QTimer *m_groupTimer = nullptr;
    QWidget *m_usersTab = nullptr;
    QWidget *m_groupsTab = nullptr;
};
