/*
 * Runs the simulator as a process and bridges its objects into the shell's application, so that
 * the views under test talk to it by object path. The peer announces its port, on which one bridge
 * serves the manager and, on request, a second one the camera channel. What the simulator prints
 * is the tests' evidence: they count its lines, wait for them or parse the newest one. Teardown
 * goes from the bridges to the process and then to the shell.
 */
#include "client/plugins/pelk/tests/pelkfixture.h"

#include "tests/support/client/window/peerbridge.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

namespace tolmarc::test {

PelkPeer::PelkPeer(IfApp *app, const QStringList &options)
    : m_app(app)
    , m_peer(std::make_unique<nettest::Peer>(options, "pelkpeer.py"))
{
    if (!m_peer->waitForLine(QStringLiteral("port ")))
        return;
    // "port 40123" gives 40123, the text after five characters. If the line never came, m_port
    // stays 0 and serveChannel() refuses to bridge.
    m_port = quint16(m_peer->lines().first().mid(5).toUInt());
    m_manager = std::make_unique<PeerBridge>(app, kManagerPath, m_port);
    m_ready = m_manager->waitConnected();
}

PelkPeer::~PelkPeer()
{
    m_channel.reset();
    m_manager.reset();
    m_peer.reset();
}

bool PelkPeer::serveChannel()
{
    if (!m_port)
        return false;
    m_channel = std::make_unique<PeerBridge>(m_app, kChannelPath, m_port);
    return m_channel->waitConnected();
}

QString PelkPeer::errors() const
{
    return m_peer->errors();
}

QStringList PelkPeer::lines() const
{
    return m_peer->lines();
}

int PelkPeer::count(const QString &prefix) const
{
    int found = 0;
    for (const QString &line : m_peer->lines())
        if (line.startsWith(prefix))
            ++found;
    return found;
}

bool PelkPeer::waitForCount(const QString &prefix, int wanted, int timeoutMs) const
{
    return waitFor([&] { return count(prefix) >= wanted; }, timeoutMs);
}

QJsonDocument PelkPeer::last(const QString &word) const
{
    const QString prefix = word + QLatin1Char(' ');
    // Each match overwrites the one before, so the newest line wins; without a match the text
    // stays empty and the document is null.
    QString text;
    for (const QString &line : m_peer->lines())
        if (line.startsWith(prefix))
            text = line.mid(prefix.size());
    return QJsonDocument::fromJson(text.toUtf8());
}

bool PelkPeer::writeLine(const QByteArray &line)
{
    return m_peer->writeLine(line);
}

PelkFixture::PelkFixture(bool initialize, std::vector<QKivModuleFactory> modules)
    : m_modules(std::make_unique<QKivModules>(std::move(modules)))
    , m_fixture(std::make_unique<KivFixture>())
{
    if (initialize) {
        m_plugin = new KivDevicePelk(&m_fixture->shell());
        EXPECT_TRUE(m_plugin->initialize(QString(), &m_fixture->shell()));
    }
}

PelkFixture::~PelkFixture()
{
    // The responder is shared by the whole process and may refer to this test's members, so it
    // goes first. The peer goes before the shell because its bridges were made on the shell's
    // application.
    QPopupRunner::setDialogResponder({});
    m_peer.reset();
    m_fixture.reset();
}

bool PelkFixture::startPeer(const QStringList &options)
{
    m_peer = std::make_unique<PelkPeer>(app(), options);
    if (!m_peer->isReady())
        ADD_FAILURE() << m_peer->errors().toStdString();
    return m_peer->isReady();
}

QStringList PelkFixture::messages() const
{
    QStringList texts;
    for (const QPromptRequest &request : prompts.requests())
        texts << request.text;
    return texts;
}

} // namespace tolmarc::test
