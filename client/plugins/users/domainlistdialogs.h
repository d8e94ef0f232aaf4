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
#include <QStringList>

class AppLogInterface;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
struct IfIoManager;
struct IfObjectProxy;

// What both pickers share: the form, the present entries, the italic font
// of the descriptions and the filter's delay.
class QDomainListDialog : public QDialog
{
    Q_OBJECT

public:
    ~QDomainListDialog() override;

    QTreeWidget *tree() const { return m_tree; }
    QLineEdit *filterLineEdit() const { return m_filter; }
    QPushButton *reloadButton() const { return m_reload; }

public slots:
    // Shows "Searching ..." and refills half a second after the last change.
    void filterChanged();

protected:
    // The tree "treeName" has a first column of ticks, then the headers.
    QDomainListDialog(const QSet<QString> &present, IfObjectProxy *proxy, IfIoManager *registry,
        AppLogInterface *log, QWidget *parent, const QStringList &headers, const char *treeName);

    // Asks the server for the list (anew with forceReload) into the cache,
    // then refills.
    virtual void query(bool forceReload) = 0;
    // Fills the tree from the cache, filtered.
    virtual void refill() = 0;
    // Chooses the entry of the item and accepts, unless it is disabled.
    virtual void choose(QTreeWidgetItem *item) = 0;

    QIfHolder<IfObjectProxy> m_proxy;
    IfIoManager *m_registry;
    AppLogInterface *m_log;
    QSet<QString> m_present;
    QFont m_italic;
    QTimer *m_timer = nullptr;
    QLineEdit *m_filter = nullptr;
    QTreeWidget *m_tree = nullptr;
    QPushButton *m_reload = nullptr;
};

class QDomainUserListDialog : public QDomainListDialog
{
    Q_OBJECT

public:
    QDomainUserListDialog(const QSet<QString> &present, IfObjectProxy *proxy, IfIoManager *registry,
        AppLogInterface *log, QWidget *parent = nullptr);
    ~QDomainUserListDialog() override;

    QDomainUserInfo selected() const { return m_selected; }

public slots:
    void reloadUsers() { query(true); }
    void filterUsers();
    void userSelected(QTreeWidgetItem *item);

private:
    void query(bool forceReload) override;
    void refill() override { filterUsers(); }
    void choose(QTreeWidgetItem *item) override { userSelected(item); }

    QDomainUserInfo m_selected;
};

class QDomainGroupListDialog : public QDomainListDialog
{
    Q_OBJECT

public:
    QDomainGroupListDialog(const QSet<QString> &present, IfObjectProxy *proxy,
        IfIoManager *registry, AppLogInterface *log, QWidget *parent = nullptr);
    ~QDomainGroupListDialog() override;

    QDomainGroupInfo selected() const { return m_selected; }

public slots:
    void reloadGroups() { query(true); }
    void filterGroups();
    void groupSelected(QTreeWidgetItem *item);

private:
    void query(bool forceReload) override;
    void refill() override { filterGroups(); }
    void choose(QTreeWidgetItem *item) override { groupSelected(item); }

    QDomainGroupInfo m_selected;
};
