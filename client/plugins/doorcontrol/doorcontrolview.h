#pragma once

// The page of the server's ONVIF door control service ("OnvifDoorControlView",
// object "object.doors.onvif" of its owner): where the access-control service
// runs and its account, the access controllers the server found there with
// their doors, a controller's address, and the controller's own web page in
// an embedded browser (http and https only).
//
// The page reads the service settings and the controller list when it opens;
// "Apply changes" sends the settings, shows the host's page and reads the
// list again 3000 ms later. The server never answers the stored password, so
// the field starts empty; sent empty, the server keeps the stored one.
// Without the service object there is no browser and the page does nothing.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QPoint>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QBrowserEngine;
class QLineEdit;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
struct IfCmd;
struct IfDeviceInfo;
struct IfObjectProxy;

class QDoorControlView : public QWidget
{
    Q_OBJECT

public:
    // Makes the page's browser; the default is the web engine (as the
    // console's browser view runs it). Returns the factory it replaces.
    using BrowserFactory = std::function<QBrowserEngine *(QWidget *parent)>;
    static BrowserFactory setBrowserFactory(BrowserFactory factory);

    QDoorControlView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QDoorControlView() override;

    // The single-shot refresh after a successful apply (3000 ms).
    QTimer *refreshTimer() { return &m_refresh; }

public slots:
    void applyChanges();
    void getAccessControllersList();
    void back();
    void forward();
    void reload();
    void stop();
    void onControllerDoubleClicked(QTreeWidgetItem *item, int column);
    void controllerContextMenu(const QPoint &pos);
    void onWebBrowserCommandStateChange(int command, bool enabled);
    // Asks for the item's new address and sends it.
    void changeAddress(QTreeWidgetItem *item);

private:
    void buildForm();
    QBrowserEngine *createBrowser();
    bool run(IfCmd *command, const QString &message);
    void loadConfig();
    void openPage(const QString &host);

    const QConsoleServices m_services;
    QIfHolder<IfObjectProxy> m_proxy;
    QIfHolder<IfDeviceInfo> m_device;
    QBrowserEngine *m_browser = nullptr;
    QTimer m_refresh;

    QVBoxLayout *m_layout = nullptr;
    QLineEdit *m_hostLineEdit = nullptr;
    QSpinBox *m_portSpinBox = nullptr;
    QLineEdit *m_usernameLineEdit = nullptr;
    QLineEdit *m_passwordLineEdit = nullptr;
    QTreeWidget *m_tree = nullptr;
    QToolButton *m_backButton = nullptr;
    QToolButton *m_forwardButton = nullptr;
};
