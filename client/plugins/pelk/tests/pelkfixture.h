#pragma once

// A shell root with the plug-in "Pelk" initialised on it, tests/peers/
// pelkpeer.py as the connection manager "object.PelkConnectionManager..kiv"
// and as the camera channel "video..live..0..pelk.001..0" (one bridge each),
// prompts answered by a recorder and the views made as a host makes them, by
// name through the view manager; the shell built with the layer modules given.

#include "client/plugins/pelk/kivdevicepelk.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "client/window/kivmodule.h"
#include "core/app.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace nettest {
class Peer;
}

namespace tolmarc::test {

class PeerBridge;

inline const QString kManagerPath = QStringLiteral("object.PelkConnectionManager..kiv");
inline const QString kChannelPath = QStringLiteral("video..live..0..pelk.001..0");

class PelkPeer
{
public:
    // Starts the simulator with the options and bridges the manager's object.
    PelkPeer(IfApp *app, const QStringList &options);
    ~PelkPeer();

    bool isReady() const { return m_ready; }
    // Bridges the camera channel too.
    bool serveChannel();
    PeerBridge *channel() const { return m_channel.get(); }
    QString errors() const;
    QStringList lines() const;
    // Lines starting with the prefix.
    int count(const QString &prefix) const;
    bool waitForCount(const QString &prefix, int count, int timeoutMs = 10000) const;
    // The JSON after the last line "<word> ".
    QJsonDocument last(const QString &word) const;
    bool writeLine(const QByteArray &line);

private:
    IfApp *m_app;
    std::unique_ptr<nettest::Peer> m_peer;
    quint16 m_port = 0;
    std::unique_ptr<PeerBridge> m_manager;
    std::unique_ptr<PeerBridge> m_channel;
    bool m_ready = false;
};

class PelkFixture : public ::testing::Test
{
protected:
    // modules: the layers' shell modules the shell is built with.
    explicit PelkFixture(bool initialize = true, std::vector<QKivModuleFactory> modules = {});
    ~PelkFixture() override;

    KivInterface *shell() { return &m_fixture->shell(); }
    QConsoleServices services() { return m_fixture->services(); }
    IfApp *app() { return &m_fixture->app(); }
    bool startPeer(const QStringList &options = {});
    // A view by its full name; the wrong class or none gives null.
    template <class View> std::unique_ptr<View> open(const QString &name, QWidget *parent = nullptr)
    {
        QWidget *made = shell()->viewManager()->createView(parent, name, nullptr, nullptr, {});
        auto *view = qobject_cast<View *>(made);
        EXPECT_NE(view, nullptr) << name.toStdString();
        if (!view)
            delete made;
        return std::unique_ptr<View>(view);
    }
    QStringList messages() const;

    std::unique_ptr<QKivModules> m_modules;
    std::unique_ptr<KivFixture> m_fixture;
    KivDevicePelk *m_plugin = nullptr;
    std::unique_ptr<PelkPeer> m_peer;
    PromptRecorder prompts;
};

} // namespace tolmarc::test
