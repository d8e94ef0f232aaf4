#pragma once

// The host of the configuration pages. On the left a device combo box and
// the chosen device's configuration tree, on the right the vertical title,
// the page of the chosen tree item and an apply bar. Outside administrator
// mode the tree is hidden and a locked notice takes the page's place.
//
// Pages are short-lived: each choice, each unlock and each show creates the
// page again (the previous one is deleted later), so it reads its data
// afresh. A page that wants the apply bar sets the property "applyButton" of
// its parent (this host) and connects the parent's apply() signal.
//
// GUI thread only; device-manager notifications arrive as tasks of the shell's
// GUI task scheduler. A burst of device-list notices (one per recorder at a
// login) refills the combo box once, not once per notice.

#include "client/shell/consoleservices.h"
#include "client/widgets/deviceselection.h"
#include "client/window/configurationhost.h"

#include <QDomDocument>

#include <memory>

class QConfigurationLabel;
class QCoreCallback;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QXmlComboBox;
class QXmlTreeWidget;
struct IfDeviceManager;
struct IfUnknownObject;

class QConfigurationView : public QConfigurationHost
{
    Q_OBJECT

public:
    QConfigurationView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QConfigurationView() override;

    QString currentPageName() const { return m_pageName; }
    // page(): the locked notice while locked.
    QConfigurationLabel *title() const { return m_title; }

public slots:
    void setConfigTreeWidget(const QString &device);
    void setConfigurationWidget(const QString &object);
    void setUnlockedState(bool unlocked);
    void refreshDeviceList(IfUnknownObject *device, int flags);
    void refreshConfigTree(IfUnknownObject *device, int flags);
    void adminLogin();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildForm();
    void fillDeviceList();
    void refillDeviceList();
    QLabel *lockedNotice();

    const QConsoleServices m_services;
    IfDeviceManager *m_deviceManager = nullptr;
    QString m_pageName;
    QDomDocument m_deviceDocument;
    QDomElement m_deviceRoot;
    QDomDocument m_treeDocument;
    QDomElement m_treeRoot;

    QHBoxLayout *m_layout = nullptr;
    QXmlComboBox *m_devices = nullptr;
    QXmlTreeWidget *m_tree = nullptr;
    QConfigurationLabel *m_title = nullptr;
    // Device-list notices, coalesced (one per recorder at a login).
    QDeviceListRefill m_listRefill {[this] { refillDeviceList(); }};
    // Last: notifications stop before anything above goes.
    std::unique_ptr<QCoreCallback> m_callbacks;
};
