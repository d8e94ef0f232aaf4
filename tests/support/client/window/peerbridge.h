#pragma once

// An object of the console that a peer program serves: the console's object
// proxy of a path (a ServedObject) bridged over one command connection to a
// peer listening on 127.0.0.1. Every command run on the path is sent to the
// peer under the peer's path and completes with the peer's code and response;
// every message run on it is sent to the peer; every message the peer sends
// is published on the object. Commands that the peer asks this end to run are
// answered with 7 (unrecognized).
//
// Made and deleted on the GUI thread; the connection lives on the
// application's network thread.

#include <QString>

#include <memory>

struct IfApp;

namespace tolmarc::test {

class ServedObject;

class PeerBridge
{
public:
    // path: the console's object path; peerPath: the path the peer is sent
    // (the same when empty). Connects at once; see connected().
    PeerBridge(IfApp *app, const QString &path, quint16 port, const QString &peerPath = {});
    ~PeerBridge();
    PeerBridge(const PeerBridge &) = delete;
    PeerBridge &operator=(const PeerBridge &) = delete;

    // Waits for the connection (processing events); false at the deadline or
    // when it failed.
    bool waitConnected(int timeoutMs = 10000);
    // The connection is up now.
    bool isConnected() const;
    // Commands and messages handed to the peer so far.
    int forwarded() const;
    ServedObject &object();

private:
    class Link;
    IfApp *m_app;
    std::unique_ptr<Link> m_link;
    std::unique_ptr<ServedObject> m_object;
};

} // namespace tolmarc::test
