#pragma once

// A recorder of the server as a device of a console test, standing in for
// the console's outside video-server connection. From the recorder
// controller's record of the recorder it registers the device description
// (the record's schema) with the console's device manager and serves a
// camera proxy for every live video channel of it ("video..live..0..id..n").
// It opens one command link to the recorder through the server's real
// message proxy (the controller's connection information of kind 3, a
// command link) and forwards every command that reaches a camera proxy over
// it, to the same path; the recorder's answer completes the command.
//
// Further objects of the recorder (its export objects, say) are served the
// same way with serveObject; a message that the recorder sends over the link
// to the path of one of them is published on it.
//
// The link is the video-server plug-in's own command link
// (videoserver/commandlink.h), so commands go out as the plug-in sends them:
// those that arrive before the recorder accepted the link's login wait for it
// (at most QCommandLink::kMaxWaiting); when the link fails or closes they and
// every later one end with 8.
//
// Connected straight instead (startDirect), the link is a framework command
// client of the console under the recorder's device name, configured with
// NetSetCmdClientInfo on its own object as any client is: the recorder's
// schema becomes the device description, and every object and channel of it
// is mirrored by the client itself (commands go out, messages come in).
//
// Thread: made, started and deleted on one thread (the test's), deleted
// before the console's core; commands may reach the camera proxies from any
// thread. The link itself lives on the network thread.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

struct IfApp;
struct IfMsgBase;
struct IfVideoChannelService;
struct QDvrInfo;

namespace tolmarc::test {

class KivFixture;
class ServedObject;

class RecorderLink
{
public:
    // proxyPort: the message proxy's port (TolmarcServer::proxyPort()); it
    // replaces the port of the connection information, which takes the
    // server's command port plus one, as a console's settings would.
    RecorderLink(IfApp *app, const QString &dvrId, int proxyPort);
    ~RecorderLink();
    RecorderLink(const RecorderLink &) = delete;
    RecorderLink &operator=(const RecorderLink &) = delete;

    // Registers the device, serves the camera proxies and opens the link;
    // true once the recorder accepted the login (false at the deadline, or
    // when the controller does not know the recorder or connects it without
    // the proxy).
    bool start(int timeoutMs = 30000);
    // The direct connection to a recorder at 127.0.0.1 and the port, logged in
    // with the account: true once the recorder's schema arrived (the client
    // is then "Connected"); proxyPort is not used.
    bool startDirect(
        int port, const QString &login, const QString &password, int timeoutMs = 30000);
    bool isLinked() const;
    // The proxy's status text or the socket's error when the link failed.
    QString error() const;

    QString dvrId() const { return m_dvrId; }
    // Serves the object of the path like a camera proxy, before or after
    // start; false when the path is served already.
    bool serveObject(const QString &path);
    // Messages of the recorder published on served objects so far.
    int published() const;

    // The paths of the camera proxies served, in channel order.
    QStringList cameraPaths() const;
    // The service side of the camera proxy of the path (null when none).
    IfVideoChannelService *camera(const QString &path) const;
    // Commands and messages forwarded to the recorder so far.
    int forwarded() const;

private:
    class Link;
    struct Camera;
    class Direct;

    // A handler that forwards the object's commands over the link.
    std::function<void(IfMsgBase *)> forwarder(const QString &path) const;

    IfApp *m_app;
    QString m_dvrId;
    int m_proxyPort;
    std::shared_ptr<Link> m_link;
    // The link, for handlers made before start.
    std::shared_ptr<std::weak_ptr<Link>> m_current = std::make_shared<std::weak_ptr<Link>>();
    std::vector<std::unique_ptr<Camera>> m_cameras;
    std::vector<std::unique_ptr<ServedObject>> m_objects;
    bool m_added = false;
    std::unique_ptr<Direct> m_direct;
};

// Adds the recorder to the server through the console's connection: a group
// of its own ("DvrAddGroup", named groupName, under the root) and the record
// in it ("DvrAdd"), then waits until the console's recorder controller knows
// it. False when the server refused either or the controller never learned
// it. Registers the recorder messages with the fixture's type registry.
bool addServerRecorder(KivFixture &fixture, const QDvrInfo &recorder,
    const QString &groupName = QStringLiteral("Test recorders"));

// The record of the recorder peer (recorderpeer.py with the account
// "pelk-admin" / "pelk-pw") listening on peerPort of 127.0.0.1, named
// "Pelk 1", passive (type 1): the record's port is one below the peer's,
// since a command link goes to the record's port plus one.
QDvrInfo peerRecorderRecord(const QString &dvrId, const QString &schema, int peerPort);

} // namespace tolmarc::test
