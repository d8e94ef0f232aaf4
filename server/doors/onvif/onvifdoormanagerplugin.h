#pragma once

// The door controller plug-in "OnvifDoorController": connects the door
// manager to one access-control installation that speaks SOAP 1.2 (device,
// access control, door control and event services). It reads the doors,
// access points, access controllers and credentials, hands the doors to the
// door manager, carries out door-mode and layout changes, keeps the
// controller's clock on the server's UTC time, pulls each access controller's
// event subscription and turns its notifications into door events on
// "object.doors.events". It serves "object.doors.onvif" for the connection
// settings and the per-controller addresses.
//
// Threads: everything runs on the door thread (start, stop, setMode,
// setLayout, the command handlers, the clock task, pull replies). Requests
// go through QOnvifNetworkClient, whose synchronous posts block the door
// thread instead of running a nested event loop, so no other door-thread
// work changes the tables while one of them is being walked; the pulls go on
// connections of their own, one per access controller.
//
// Settings group "DoorControlClient": host, port (80), username, password
// (stored protected), controllerAddresses (token -> host) and doorLayouts
// (door token -> binary layout).

#include "server/doors/ifdoormanager.h"
#include "server/doors/onvif/onvifsoapbuilder.h"

#include "core/coretask.h"
#include "core/ifunknown.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>

class QObjectProxyObserver;
class QOnvifNetworkClient;
class QProtectedValues;
struct IfApp;
struct IfDeviceInfo;
struct IfDoorControlGetConfig;
struct IfDoorControlSetConfig;
struct IfDoorGetAccessControllers;
struct IfDoorSetAccessControllerAddress;
struct IfObjectProxy;
struct IfSettings;
struct IfTaskScheduler;
struct QOnvifReply;

struct QOnvifAccessPoint
{
    QString token;
    QString entityToken; // the door token
    qint32 direction = 0; // 0 unknown, 1 in, 2 out
};

struct QOnvifAccessProfile
{
    QString token;
    QString name;
    QString description;
};

struct QOnvifSubscription
{
    QString address; // the subscription manager's address
    QString referenceParameters; // serialized XML
    QDateTime currentTime; // the controller's time at creation
};

class QOnvifDoorManagerPlugin final : public IfDoorManagerPlugin
{
    Q_DECLARE_TR_FUNCTIONS(QOnvifDoorManagerPlugin)
public:
    static constexpr int kClockPeriodMs = 86400000;
    // A failed or empty pull waits this long before the next request.
    static constexpr int kPullRetryMs = 1000;

    explicit QOnvifDoorManagerPlugin(IfApp *app);
    ~QOnvifDoorManagerPlugin() override;
    QOnvifDoorManagerPlugin(const QOnvifDoorManagerPlugin &) = delete;
    QOnvifDoorManagerPlugin &operator=(const QOnvifDoorManagerPlugin &) = delete;

    // IfDoorManagerPlugin
    QString name() override;
    void start(IfDoorManager *manager, IfTaskScheduler *doorThread) override;
    void stop() override;
    bool setMode(qint32 index, qint32 mode) override;
    bool setLayout(qint32 index, const QDoorLayout &layout) override;

    // The Door Control operation for a requested mode in the current one;
    // empty when the mode cannot be requested.
    static QString modeOperation(qint32 requested, qint32 current);
    // The time of a GetSystemDateAndTime response element plus one second;
    // invalid when it carries none.
    static QDateTime controllerClock(const QDomElement &response);

private:
    // Settings and configuration.
    void loadSettings();
    void saveSettings();
    void saveControllerAddresses();
    void loadControllerAddresses();
    void saveDoorLayouts();
    void loadDoorLayouts();
    void startHttpClient();
    void stopHttpClient();
    void clearControllerState();
    void refreshControllerState();
    void onGetConfig(int, IfDoorControlGetConfig *command);
    void onSetConfig(int, IfDoorControlSetConfig *command);
    void onGetControllers(int, IfDoorGetAccessControllers *command);
    void onSetControllerAddress(int, IfDoorSetAccessControllerAddress *command);
    void sendDoorNotify(qint32 doorNumber, qint32 state, const QString &data);
    void publishDoorEvent(const QDoorEvent &event);

    // SOAP transport.
    QUrl buildUrl() const;
    QUrl urlFor(const QString &address) const;
    int postSoapRequest(const QByteArray &body, QByteArray *reply, const QString &address);
    void postSoapRequestAsync(const QByteArray &body, const QString &controller, const QString &tag,
        const QString &address);
    void logSoapFault(const QByteArray &reply, const QString &command);
    void log(const QString &text);
    void syncControllerClock();

    // Reading.
    template <class F>
    bool readPages(
        const QString &prefix, const QString &operation, const QString &itemName, F &&each);
    bool getDoorInfoList();
    bool getAccessPointList();
    bool getAccessControllerList();
    bool getCredentialList();
    bool getDoorInfo(const QString &token, QDoorInfo &door);
    bool getDoorState(const QString &token, QDoorInfo &door);
    bool getUser(QOnvifCredential &credential);
    bool getCredential(const QString &token);
    void getDoorInfos();
    void getDoorStates();
    void getCredentialUsers();
    void getAccessProfileInfos();
    QString doorAddress(const QDoorInfo &door) const;
    void parseCredential(const QDomElement &element, QOnvifCredential &credential);

    // Subscriptions and door events.
    bool startEventSubscription(const QString &controller);
    void startEventSubscriptions();
    bool stopEventSubscription(const QString &controller);
    void stopEventSubscriptions();
    void pullMessages(const QString &controller);
    void pullLater(const QString &controller, bool resubscribe);
    void replyFinished(const QOnvifReply &reply);
    // Returns the number of notification messages.
    int processNotifications(const QDomElement &response, const QString &controller);
    void processNotification(const QDomElement &message, const QString &controller);
    bool parseAccessControlEvent(
        const QDomElement &message, const QString &topic, QDoorEvent &event);
    bool parseConfigurationEvent(
        const QDomElement &message, const QString &topic, QDoorEvent &event);
    bool parseDoorStateEvent(const QDomElement &message, const QString &topic, QDoorEvent &event);

    // A task on the door thread that does nothing once the plug-in stopped
    // or the subscriptions it belonged to were stopped.
    template <class F> void postDoorTask(int delayMs, F &&function);

    IfApp *const m_app;
    IfDoorManager *m_manager = nullptr;
    IfTaskScheduler *m_doorThread = nullptr;
    QString m_owner;
    IfDeviceInfo *m_device = nullptr; // one reference
    std::unique_ptr<QOnvifNetworkClient> m_network; // only while a host is configured
    std::unique_ptr<QObjectProxyObserver> m_observer;
    QIfHolder<IfObjectProxy> m_events;
    QIfHolder<IfSettings> m_settings;
    std::unique_ptr<QProtectedValues> m_protectedValues;
    std::unique_ptr<QCoreTask> m_clockTask;
    // Guards tasks in flight: cleared by stop; a task checks it first.
    std::shared_ptr<bool> m_alive;
    // Controller token -> the serial of its one pull in flight (a request
    // or a retry waiting); a reply or retry with another serial is dropped.
    QHash<QString, quint64> m_pulls;
    quint64 m_pullSerial = 0;

    bool m_stateReceived = false;
    QString m_username;
    QString m_password;
    QString m_host;
    qint32 m_port = 80;
    QUrl m_url;
    const int m_networkTimeout;
    QOnvifSoapBuilder m_soap;

    QHash<QString, QDoorAccessControllerInfo> m_controllers;
    QHash<QString, QOnvifAccessPoint> m_accessPoints;
    QHash<QString, QOnvifCredential> m_credentials;
    QHash<QString, QOnvifAccessProfile> m_accessProfiles;
    QHash<QString, QDoorInfo> m_doors;
    // Door index -> door token, rebuilt by every door list: setMode finds the
    // door by the index the door manager knows, whatever order the list had.
    QMap<qint32, QString> m_doorTokens;
    // The indexes handed to the door manager, which clearing takes back.
    QSet<qint32> m_handedOver;
    QHash<QString, QOnvifSubscription> m_subscriptions;
};
