#pragma once

// The dialog that creates or edits one group of the server: name,
// description, directory group, the default rights, and per device (the server
// itself and every recorder of the recorder tree) no access, "Administrator",
// "Default" ("User" on a passive recorder) or custom rights per channel and
// access right. An edited group is read with "UserGetGroup" and, when that
// fails, cannot be saved (OK stays disabled). A new group's id is checked to be
// free before saving, since "UserSetGroup" replaces the group of that id.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"
#include "messages/user_messages/userrecords.h"

#include <QDialog>
#include <QMap>
#include <QSet>

class KivInterface;
class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolBox;
class QTreeWidgetItem;
class QXmlTreeWidget;
struct IfDvrController;
struct IfIoManager;
struct IfObjectProxy;

class QSetUserGroupDialog : public QDialog
{
    Q_OBJECT

public:
    QSetUserGroupDialog(const QConsoleServices &services, IfObjectProxy *proxy, qint64 groupId,
        const QSet<QString> &groupNames, const QString &owner, bool edit,
        QWidget *parent = nullptr);
    ~QSetUserGroupDialog() override;

    qint64 groupId() const { return m_groupId; }
    // The group as it would be saved now (the shown device stored first).
    QUserGroupInfo groupToSave();
    // The entries of the devices checked in the tree, in tree order.
    QList<QUserGroupDevice> checkedDevices() const;
    void showDevices(const QList<QUserGroupDevice> &devices);
    void storeCurrentDevice();
    QString currentDevice() const { return m_currentDevice; }

    // The rights page of a key ("video", "video.arch", ..., "other"), or null.
    QListWidget *rightsPage(const QString &key) const { return m_pages.value(key); }
    QPushButton *okButton() const;

public slots:
    void accept() override;
    void deviceItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void deviceItemStateChanged(QTreeWidgetItem *item, int column);
    void refreshCustomWidgets();
    void showTypesContextMenu(const QPoint &point);
    void showRightsContextMenu(const QPoint &point);
    void chooseDomainGroup();
    void setDomainAuth(bool on);

private:
    void buildForm();
    QWidget *buildDeviceTab();
    void loadDefaultRights();
    void buildDeviceTree();
    bool loadGroup();
    void buildRightsPages();
    bool defaultRightChecked(const QString &id) const;
    bool takeFreeId();
    QString deviceSchema() const;
    qint32 deviceType(const QString &device) const;

    const QConsoleServices m_services;
    IfIoManager *m_registry = nullptr;
    QIfHolder<IfObjectProxy> m_proxy;
    IfDvrController *m_controller = nullptr;
    qint64 m_groupId;
    QString m_owner;
    bool m_edit;
    QSet<QString> m_groupNames;
    QMap<QString, QUserGroupDevice> m_entries;
    QString m_currentDevice;
    QMap<QString, QListWidget *> m_pages;
    bool m_rightsLoaded = false;
    QStringList m_loadedDefaultRights;

    QTabWidget *m_tabs = nullptr;
    QLineEdit *m_name = nullptr;
    QPushButton *m_domainGroupButton = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QCheckBox *m_domainAuth = nullptr;
    QGroupBox *m_domainBox = nullptr;
    QLineEdit *m_domain = nullptr;
    QLineEdit *m_sid = nullptr;
    QListWidget *m_rights = nullptr;
    QXmlTreeWidget *m_devices = nullptr;
    QLabel *m_noAccess = nullptr;
    QGroupBox *m_rightsBox = nullptr;
    QRadioButton *m_admin = nullptr;
    QRadioButton *m_default = nullptr;
    QRadioButton *m_custom = nullptr;
    QLabel *m_typesInfo = nullptr;
    QToolBox *m_types = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
