// The server console group: the registry table, sizes and defaults, XML
// forms of the byte-array list, and golden vectors against the independent
// peer encoder, including a log download whose files the peer unpacks with
// Python's zlib.

#include "messages/tolmarc_messages/tolmarcmessages.h"
#include "tests/support/framework/messagegrouptest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Rows stand in the expected registration order, and both types are commands with a request and a
// response.
const std::vector<QGroupTypeRow> kTypes = {
    {"TmeConsoleGetLastEntries", "{8A6FC4CF-8C98-4EFB-B8C6-7C38BC8DD544}", true},
    {"TmeGetLogs", "{EFCF4EFE-3C5D-4345-B81E-E64C0C75B49C}", true},
};

// Forty equal lines give a text that compresses well, in contrast to the short one in log2.
QByteArray log1()
{
    QByteArray text;
    for (int i = 0; i < 40; ++i)
        text += "2026-12-16 19:00:00.000 Core             > Init application\r\n";
    return text;
}

QByteArray log2()
{
    // The umlauts take two bytes each in UTF-8, so the byte count of this log differs from its
    // character count.
    return QStringLiteral("Zweite Datei \u00e4\u00f6\u00fc <&>\r\n").toUtf8();
}

QTmeLastEntriesRes sampleEntries()
{
    QTmeLastEntriesRes res;
    // The empty string in the middle must keep its place as an entry of its own, and the last line
    // mixes non-ASCII letters with characters that XML has to escape.
    res.entries = QStringList {QStringLiteral("line one\r\n"), QString(),
        QStringLiteral("Gr\u00fc\u00dfe <tag> & \"q\"\r\n")};
    res.currentLine = 102;
    return res;
}

TEST(TolmarcMessages, RegistersTheTableInOrderAndEveryTypeRoundTrips)
{
    QRecordingIoManager registry;
    registerTolmarcMessages(&registry);
    expectRegisteredInOrder(registry, kTypes);
    for (const QGroupTypeRow &row : kTypes)
        expectTypeRoundTrips(registry, row);
    // A second registration keeps one entry per type.
    registerTolmarcMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), int(kTypes.size()));
}

TEST(TolmarcMessages, SizesAndDefaults)
{
    EXPECT_EQ(QTmeLastEntriesReq().startLine, 0);
    EXPECT_TRUE(QTmeLastEntriesRes().entries.isEmpty());
    EXPECT_EQ(QTmeLastEntriesRes().currentLine, 0);

    QTmeGetLogsRes logs;
    logs.logs = {QByteArray("abc"), QByteArray()};
    // A list takes a 4-byte count, then for each item a 4-byte length and its content. The sample
    // lines have 10, 0 and 19 characters at two bytes each, so with currentLine the response is 4
    // + 24 + 4 + 42 + 4 = 78 bytes. Byte arrays count one byte per byte: "abc" takes 7 and the
    // empty entry 4.
    struct Row
    {
        const char *what;
        qint64 size;
        qint64 expected;
    } rows[] = {
        {"logs request", qIoBinarySize(QTmeGetLogsReq()), 0},
        {"entries request", qIoBinarySize(QTmeLastEntriesReq()), 4},
        {"entries response without lines", qIoBinarySize(QTmeLastEntriesRes()), 8},
        {"entries response", qIoBinarySize(sampleEntries()),
            4 + (4 + 2 * 10) + 4 + (4 + 2 * 19) + 4},
        {"logs response without entries", qIoBinarySize(QTmeGetLogsRes()), 4},
        {"logs response", qIoBinarySize(logs), 4 + 7 + 4},
    };
    for (const Row &r : rows)
        EXPECT_EQ(r.size, r.expected) << r.what;
    QTmeGetLogsReq empty;
    EXPECT_TRUE(qIoFromBinary(QByteArray(), empty));
}

TEST(TolmarcMessages, BinaryLogEntriesAreCheckedAgainstTheirLength)
{
    QTmeGetLogsRes logs;
    logs.logs = {QByteArray("abc"), QByteArray("defg")};
    const QByteArray body = qIoToBinary(logs);
    QTmeGetLogsRes back;
    // The second entry still claims 4 bytes, but 3 are left.
    EXPECT_FALSE(qIoFromBinary(body.left(body.size() - 1), back));
    // A failed read leaves the entries read so far in the record, so a caller must check the
    // result before using the content.
    EXPECT_EQ(back.logs, (QList<QByteArray> {QByteArray("abc")}));
    // A negative length fails.
    QTmeGetLogsRes negative;
    // In little-endian order the first four bytes are a count of 1, and the next four are a length
    // of -1.
    EXPECT_FALSE(qIoFromBinary(QByteArray::fromHex("01000000ffffffff"), negative));
}

TEST(TolmarcMessages, LogEntriesAreLowerCaseHexInXml)
{
    QTmeGetLogsRes logs;
    // The bytes cover a leading zero and hex letters, both of which must survive as two digits per
    // byte.
    logs.logs = {QByteArray::fromHex("00ab10")};
    EXPECT_EQ(qIoToXml(logs),
        QStringLiteral("<TmeGetLogsRes><logs><item>00ab10</item></logs></TmeGetLogsRes>"));
    const QString ns = qIoToXml(logs, QIoXmlMode::Namespaced);
    EXPECT_TRUE(
        ns.contains(QStringLiteral("<tolmarc_messages:logs><tolmarc_messages:item>00ab10<")));
    EXPECT_EQ(ns.count(QStringLiteral("xmlns:")), 3);

    QTmeGetLogsRes upper;
    ASSERT_TRUE(qIoFromXml(
        QStringLiteral("<TmeGetLogsRes><logs><item>00AB10</item></logs></TmeGetLogsRes>"), upper));
    // Writing uses lower case, but reading accepts upper case as well and yields the same bytes.
    EXPECT_EQ(upper.logs, logs.logs);

    // The rows cover a wrong item name, a missing field, a surplus field and a mismatched closing
    // tag.
    struct Row
    {
        const char *what;
        QString text;
    } bad[] = {
        {"foreign element in the list",
            QStringLiteral("<TmeGetLogsRes><logs><entry>00</entry></logs></TmeGetLogsRes>")},
        {"logs missing", QStringLiteral("<TmeGetLogsRes/>")},
        {"extra field", QStringLiteral("<TmeGetLogsRes><logs/><more/></TmeGetLogsRes>")},
        {"item not closed", QStringLiteral("<TmeGetLogsRes><logs><item>00</logs></TmeGetLogsRes>")},
    };
    for (const Row &r : bad) {
        QTmeGetLogsRes res;
        EXPECT_FALSE(qIoFromXml(r.text, res)) << r.what;
    }
    QTmeLastEntriesRes entries;
    // Both fields are present here, but currentLine comes before entries, and the reader insists
    // on the declared order.
    EXPECT_FALSE(
        qIoFromXml(QStringLiteral("<TmeLastEntriesRes><currentLine>1</currentLine><entries/>"
                                  "</TmeLastEntriesRes>"),
            entries));
    EXPECT_TRUE(qIoFromXml(QStringLiteral("<TmeLastEntriesRes><entries><item>a</item></entries>"
                                          "<currentLine>7</currentLine></TmeLastEntriesRes>"),
        entries));
    EXPECT_EQ(entries.entries, QStringList {QStringLiteral("a")});
    EXPECT_EQ(entries.currentLine, 7);
}

TEST(TolmarcMessages, GoldenVectorsAgreeWithThePeerEncoder)
{
    QTmeGetLogsRes logs;
    // qCompress puts the uncompressed length in four bytes ahead of the zlib stream, so these
    // entries are not bare zlib data.
    logs.logs = {qCompress(log1()), qCompress(log2())};
    QTmeGetLogsRes raw;
    // Entries are plain bytes to the encoding: they need not be compressed, and one may be empty.
    raw.logs = {QByteArray::fromHex("00ab10"), QByteArray()};
    expectPeerAgrees(QStringLiteral("tolmarc_messages"),
        {peerCase("get_logs_req", QTmeGetLogsReq()), peerCase("get_logs_res", logs),
            peerCase("get_logs_empty", QTmeGetLogsRes()), peerCase("logs_raw", raw),
            peerCase("last_entries_req", QTmeLastEntriesReq {1234}),
            peerCase("last_entries_res", sampleEntries()),
            peerCase("last_entries_empty", QTmeLastEntriesRes())});
}

TEST(TolmarcMessages, PythonZlibUnpacksADownloadedLog)
{
    // The response the server builds from its log files, through the command type.
    QIoManager registry;
    registerTolmarcMessages(&registry);
    QIfHolder<QTmeGetLogs> cmd = qIoCreate<QTmeGetLogs>(&registry);
    ASSERT_TRUE(cmd);
    cmd->responseRecord().logs = {qCompress(log1()), qCompress(log2()), qCompress(QByteArray())};
    // The writer works on a raw pointer into this buffer, so the buffer gets its full size first
    // and must not be resized while the writer is in use.
    QByteArray body(int(cmd->responseSize()), '\0');
    QIoBinaryWriter writer(body.data(), body.size());
    ASSERT_TRUE(cmd->writeResponse(writer));

    QProcess peer;
    // Both macros must expand to string literals, since QStringLiteral takes a literal and the
    // script path is joined to the source directory by literal concatenation.
    peer.start(QStringLiteral(TOLMARC_PYTHON),
        {QStringLiteral(TOLMARC_SOURCE_DIR "/tests/peers/logs_unzip_peer.py")});
    ASSERT_TRUE(peer.waitForStarted(10000));
    // The body goes to the peer as hex text, two characters per byte.
    peer.write(body.toHex());
    // Closing the channel signals the end of the input; a peer that reads to the end would
    // otherwise wait until the timeout below.
    peer.closeWriteChannel();
    ASSERT_TRUE(peer.waitForFinished(30000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    const QJsonArray files = QJsonDocument::fromJson(peer.readAllStandardOutput()).array();
    // Text that is not a JSON array gives an empty array, so this check also stops the test before
    // the entries are indexed.
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(QByteArray::fromHex(files[0].toString().toLatin1()), log1());
    EXPECT_EQ(QByteArray::fromHex(files[1].toString().toLatin1()), log2());
    // An empty log still has to come back as an entry of its own, with no content.
    EXPECT_TRUE(files[2].toString().isEmpty());
}

} // namespace
