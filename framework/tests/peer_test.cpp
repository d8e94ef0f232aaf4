// Golden vectors checked both ways against the independent encoder in
// tests/peers/iocodec_peer.py: our encodings must decode there to the peer's
// own value of each case, and the peer's encodings must decode here to ours.

#include "framework/tests/testrecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <functional>

using namespace tolmarc::test;

namespace {

const QString kBase = QStringLiteral("http://peer.test/base");

struct PeerCase
{
    QString name;
    QByteArray bin;
    QString xml;
    QString xmlns;
    std::function<bool(const QByteArray &)> readsBin;
    std::function<bool(const QString &)> readsXml;
};

template <class T> PeerCase makeCase(const char *name, const T &value)
{
    PeerCase c;
    c.name = QString::fromLatin1(name);
    c.bin = qIoToBinary(value);
    c.xml = qIoToXml(value);
    c.xmlns = qIoToXml(value, QIoXmlMode::Namespaced);
    c.readsBin = [value](const QByteArray &body) {
        T r;
        return qIoFromBinary(body, r) && qIoEqual(r, value);
    };
    c.readsXml = [value](const QString &text) {
        T r;
        return qIoFromXml(text, r) && qIoEqual(r, value);
    };
    return c;
}

std::vector<PeerCase> cases()
{
    QTestBlockUserReq block;
    block.user.login = QStringLiteral("ab");
    block.user.blockEndTime = 5;
    block.removeBlockade = true;
    QTestPtzMove move;
    move.panSpeed = 1;
    move.tiltSpeed = -2;
    return {makeCase("block_user", block), makeCase("ptz_move", move), makeCase("empty", QTestEmpty()),
            makeCase("all_forms", sampleAllForms())};
}

QByteArray runPeer(const QString &mode, const QByteArray &input)
{
    QProcess peer;
    peer.start(QStringLiteral(TOLMARC_PYTHON),
               {QStringLiteral(TOLMARC_SOURCE_DIR "/tests/peers/iocodec_peer.py"), QStringLiteral("--base"),
                kBase, mode});
    if (!peer.waitForStarted(10000))
        return {};
    peer.write(input);
    peer.closeWriteChannel();
    if (!peer.waitForFinished(30000))
        return {};
    EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    return peer.readAllStandardOutput();
}

class PeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedBase = QIoXmlWriter::namespaceBase();
        QIoXmlWriter::setNamespaceBase(kBase);
    }
    void TearDown() override { QIoXmlWriter::setNamespaceBase(m_savedBase); }

private:
    QString m_savedBase;
};

TEST_F(PeerTest, PeerDecodesOurEncodings)
{
    QJsonArray items;
    for (const PeerCase &c : cases()) {
        items.append(QJsonObject{{"case", c.name}, {"form", "bin"}, {"data", QString::fromLatin1(c.bin.toHex())}});
        items.append(QJsonObject{{"case", c.name}, {"form", "xml"}, {"data", c.xml}});
        items.append(QJsonObject{{"case", c.name}, {"form", "xmlns"}, {"data", c.xmlns}});
    }
    const QJsonArray results = QJsonDocument::fromJson(runPeer(QStringLiteral("check"),
                                                               QJsonDocument(items).toJson()))
                                   .array();
    ASSERT_EQ(results.size(), items.size());
    for (const QJsonValue &v : results) {
        const QJsonObject r = v.toObject();
        EXPECT_TRUE(r.value("ok").toBool())
            << r.value("case").toString().toStdString() << " " << r.value("form").toString().toStdString()
            << ": " << r.value("error").toString().toStdString();
    }
}

TEST_F(PeerTest, WeDecodeThePeersEncodings)
{
    const QJsonObject emitted = QJsonDocument::fromJson(runPeer(QStringLiteral("emit"), {})).object();
    ASSERT_FALSE(emitted.isEmpty());
    for (const PeerCase &c : cases()) {
        SCOPED_TRACE(c.name.toStdString());
        const QJsonObject forms = emitted.value(c.name).toObject();
        const QByteArray bin = QByteArray::fromHex(forms.value("bin").toString().toLatin1());
        EXPECT_EQ(bin.toHex(), c.bin.toHex()); // the binary form is canonical
        EXPECT_TRUE(c.readsBin(bin));
        EXPECT_TRUE(c.readsXml(forms.value("xml").toString())) << forms.value("xml").toString().toStdString();
        EXPECT_TRUE(c.readsXml(forms.value("xmlns").toString())) << forms.value("xmlns").toString().toStdString();
    }
}

} // namespace
