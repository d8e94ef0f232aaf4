#pragma once

// The two pickers of a directory account and of a directory group that the
// server offers: a sortable tree with a delayed filter, the entries the caller
// already has ticked and disabled, a double click chooses. Both lists come
// from the console's QUserDomainCache; only the first opening with an empty
// cache and "Reload" ask the server.
//
// GUI thread only.

#include "core/ifunknown.h"
#include "messages/user_messages/userrecords.h"

#include <QDialog>
#include <QFont>
#include <QSet>

class AppLogInterface;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
struct IfIoManager;
struct IfObjectProxy;

class QDomainUserListDialog : public QDialog
{
    Q_OBJECT

public:
    QDomainUserListDialog(const QSet<QString> &present, IfObjectProxy *proxy, IfIoManager *registry,
        AppLogInterface *log, QWidget *parent = nullptr);
    ~QDomainUserListDialog() override;

    QDomainUserInfo selected() const { return m_selected; }
    QTreeWidget *tree() const { return m_tree; }

public slots:
    void reloadUsers();
    void filterChanged();
    void filterUsers();
    void userSelected(QTreeWidgetItem *item);

private:
    void query(bool forceReload);

    QIfHolder<IfObjectProxy> m_proxy;
    IfIoManager *m_registry;
    AppLogInterface *m_log;
    QSet<QString> m_present;
    QDomainUserInfo m_selected;
    QFont m_italic;
    QTimer *m_timer = nullptr;
    QLineEdit *m_filter = nullptr;
    QTreeWidget *m_tree = nullptr;
    QPushButton *m_reload = nullptr;
};

class QDomainGroupListDialog : public QDialog
{
    Q_OBJECT

public:
    QDomainGroupListDialog(const QSet<QString> &present, IfObjectProxy *proxy,
        IfIoManager *registry, AppLogInterface *log, QWidget *parent = nullptr);
    ~QDomainGroupListDialog() override;

    QDomainGroupInfo selected() const { return m_selected; }
    QTreeWidget *tree() const { return m_tree; }

public slots:
    void reloadGroups();
    void filterChanged();
    void filterGroups();
    void groupSelected(QTreeWidgetItem *item);

private:
    void query(bool forceReload);

    QIfHolder<IfObjectProxy> m_proxy;
    IfIoManager *m_registry;
    AppLogInterface *m_log;
    QSet<QString> m_present;
    QDomainGroupInfo m_selected;
    QFont m_italic;
    QTimer *m_timer = nullptr;
    QLineEdit *m_filter = nullptr;
    QTreeWidget *m_tree = nullptr;
    QPushButton *m_reload = nullptr;
};
