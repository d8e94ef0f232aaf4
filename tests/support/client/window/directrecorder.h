#pragma once

// A recorder peer in a role of its own (recorderpeer.py recorder --role
// ROLE --device NAME ...), linked straight to the console as the device
// NAME: the peer program and the direct link of the recorder link, for
// the tests of the views that reach a recorder's objects.

#include "tests/support/client/window/recorderlink.h"
#include "tests/support/framework/nettestsupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace tolmarc::test {

class DirectRecorder
{
public:
    DirectRecorder(
        IfApp *app, const QString &device, const QString &role, const QStringList &arguments)
        : m_peer(std::make_unique<nettest::Peer>(
            QStringList {"recorder", "--count", "1", "--role", role, "--device", device}
                + arguments,
            "recorderpeer.py"))
        , m_link(std::make_unique<RecorderLink>(app, device, 0))
    { }
    // Logs in with the account; a failure says what the peer and the link
    // said.
    bool start(const QString &login, const QString &password)
    {
        if (m_peer->port() == 0 || !m_link->startDirect(m_peer->port(), login, password)) {
            ADD_FAILURE() << "peer: " << m_peer->lines().join('\n').toStdString() << "\n"
                          << m_peer->errors().toStdString()
                          << "\nlink: " << m_link->error().toStdString();
            return false;
        }
        return true;
    }
    nettest::Peer &peer() { return *m_peer; }
    // Ends the peer program; the link stays.
    void stopPeer() { m_peer.reset(); }

private:
    std::unique_ptr<nettest::Peer> m_peer;
    std::unique_ptr<RecorderLink> m_link;
};

} // namespace tolmarc::test
