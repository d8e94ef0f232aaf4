// Golden vectors checked both ways against the independent encoder in
// tests/peers/iocodec_peer.py: our encodings must decode there to the peer's
// own value of each case, and the peer's encodings must decode here to ours.

#include "tests/support/framework/messagegrouptest.h"
#include "tests/support/framework/testrecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

std::vector<QPeerCase> cases()
{
    QTestBlockUserReq block;
    block.user.login = QStringLiteral("ab");
    block.user.blockEndTime = 5;
    block.removeBlockade = true;
    QTestPtzMove move;
    move.panSpeed = 1;
    move.tiltSpeed = -2;
    return {peerCase("block_user", block), peerCase("ptz_move", move),
        peerCase("empty", QTestEmpty()), peerCase("all_forms", sampleAllForms())};
}

QByteArray runPeer(const QString &mode, const QByteArray &input)
{
    return runPeerProgram(QStringLiteral("tests/peers/iocodec_peer.py"),
        {QStringLiteral("--base"), peerNamespaceBase(), mode}, input, 30000);
}

class PeerTest : public ::testing::Test
{
private:
    QPeerBaseScope m_base;
};

TEST_F(PeerTest, PeerDecodesOurEncodings)
{
    const QJsonArray items = peerCheckItems(cases());
    const QJsonArray results
        = QJsonDocument::fromJson(runPeer(QStringLiteral("check"), QJsonDocument(items).toJson()))
              .array();
    ASSERT_EQ(results.size(), items.size());
    expectPeerChecksOk(results);
}

TEST_F(PeerTest, WeDecodeThePeersEncodings)
{
    const QJsonObject emitted
        = QJsonDocument::fromJson(runPeer(QStringLiteral("emit"), {})).object();
    ASSERT_FALSE(emitted.isEmpty());
    for (const QPeerCase &c : cases()) {
        SCOPED_TRACE(c.name.toStdString());
        const QJsonObject forms = emitted.value(c.name).toObject();
        expectReadsPeerForms(c, forms);
    }
}

} // namespace
