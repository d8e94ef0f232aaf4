#pragma once

// The fake installation of door controllers (tests/peers/onvifpeer.py) for
// the console's door tests against the real server: its configuration file,
// the running peer with its control requests, and the server's door control
// service pointed at it. Also the stand-in of an operator window's main
// window object, whose chosen page the tests read.

#include "client/shell/windowmanager.h"
#include "tests/support/client/shell/windowstandin.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QTemporaryDir>

#include <initializer_list>
#include <memory>
#include <utility>

class KivInterface;

namespace nettest {
class Peer;
}

namespace tolmarc::test {

// [[name, value], ...] as the peer's configuration writes attribute lists.
QJsonArray onvifPairs(std::initializer_list<std::pair<const char *, const char *>> list);

// One controller with the door "Front" (token "D1", access point "AP1") and
// John Smith's card "A1234" (credential "C1"), account admin / door-Pa55.
QJsonObject onvifInstallation();
// The same, whose "Front" also reports access events.
QJsonObject onvifInstallationWithAccess();
// One controller with two doors, "Front" (token "D1", access point "AP1")
// and "Back" ("D2", "AP2"), account admin / door-Pa55, no cards.
QJsonObject onvifTwoDoorInstallation();

class DoorInstallation
{
public:
    // Writes the configuration and starts the peer; port() is 0 when it did not start.
    explicit DoorInstallation(const QJsonObject &configuration = onvifInstallation());
    ~DoorInstallation();

    int port() const { return m_port; }
    // One control request (JSON over HTTP on the peer's port); null on failure.
    QJsonValue control(const QJsonObject &request) const;
    // Queues a notification of the topic for the access point, by the credential.
    void notify(
        const char *topic, const char *accessPoint = "AP1", const char *credential = "C1") const;
    // Queues a door state notification ("tns1:Door/State/DoorMode", ...) of the door.
    void notifyDoorState(const char *topic, const char *door, const char *state) const;
    // The door operations that the peer received, as "op token".
    QStringList doorOperations() const;

    // Sends "DoorControlSetConfig" to the server's door control service over
    // the shell's connection and waits for the server's subscription.
    bool connectServer(KivInterface *shell) const;

private:
    QTemporaryDir m_folder;
    std::unique_ptr<nettest::Peer> m_peer;
    int m_port = 0;
};

// An operator window's main window object with the pages given (no title
// and no icon); it keeps the page it is switched to.
class StandInWindow : public WindowStandIn
{
public:
    explicit StandInWindow(QStringList pages = {"LiveView", "ArchView"})
        : WindowStandIn(QString(), QString())
        , m_pages(std::move(pages))
    { }
    QStringList tabList() override { return m_pages; }
    void setCurrTab(int tab) override { current = tab; }
    int currTab() override { return current; }
    int current = 0;

private:
    QStringList m_pages;
};

} // namespace tolmarc::test
