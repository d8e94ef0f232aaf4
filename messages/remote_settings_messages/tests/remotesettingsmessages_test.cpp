// The remote settings group: the registry table, sizes, defaults and byte
// vectors, the XML reading rules and golden vectors against the independent
// peer encoder (tests/peers/groups/remote_settings_messages.py).

#include "messages/remote_settings_messages/remotesettingsmessages.h"
#include "tests/support/framework/messagegrouptest.h"

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Names and ids are written out again, not taken from the header, so an accidental change there
// fails the test. Row order is the expected registration order.
const std::vector<QGroupTypeRow> kTypes = {
    {"RemoteSettingsGetConfig", "{65293619-EA72-4AA3-B356-49C306759D63}", true},
    {"RemoteSettingsSetConfig", "{353A019F-BF48-4B4A-AD74-28BAF1F22BEE}", true},
    {"RemoteSettingsGetFileList", "{CF3BA45B-BCCF-4125-B0AE-7E3508939CCD}", true},
    {"RemoteSettingsGetFile", "{DA0ED5F5-51B9-4380-809B-41BC674C54E1}", true},
    {"RemoteSettingsSaveFileCmd", "{F10F54A1-1661-4BFC-8BFC-8C9B81DDFDD6}", true},
};

TEST(RemoteSettingsMessages, RegistersTheTableInOrderAndEveryTypeRoundTrips)
{
    QRecordingIoManager registry;
    registerRemoteSettingsMessages(&registry);
    expectRegisteredInOrder(registry, kTypes);
    for (const QGroupTypeRow &row : kTypes)
        expectTypeRoundTrips(registry, row);
    // Registering the group again must add nothing: the count stays at five.
    registerRemoteSettingsMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), int(kTypes.size()));
}

// Checks encoded bytes, sizes and XML text against values worked out by hand.
TEST(RemoteSettingsMessages, RecordsEncodeAsStated)
{
    QIoManager registry;
    registerRemoteSettingsMessages(&registry);
    auto save = qIoCreate<QRemoteSettingsSaveFileCmd>(&registry);
    auto getConfig = qIoCreate<QRemoteSettingsGetConfig>(&registry);
    // Both objects are used below without further checks, so the test stops here if either could
    // not be created.
    ASSERT_TRUE(save && getConfig);
    // A record without fields takes no bytes in binary, but in XML it still writes its root
    // element.
    EXPECT_EQ(getConfig->requestSize(), 0);
    EXPECT_EQ(
        qIoToXml(getConfig->requestRecord()), QStringLiteral("<RemoteSettingsGetConfigReq/>"));
    EXPECT_EQ(qIoToXml(QRemoteSettingsGetFileListRequest()),
        QStringLiteral("<RemoteSettingsGetFileListRequest/>"));

    // The 24 zero bytes are 4 for the fileId length, 4 + 8 + 4 for the nested file info and 4 for
    // the contents length. The nested record adds no header of its own.
    EXPECT_EQ(qIoToBinary(save->requestRecord()), QByteArray(24, '\0'));
    EXPECT_EQ(qIoToXml(save->requestRecord()),
        QStringLiteral(
            "<SaveFileRequest><fileId/><fileInfo><size>0</size><date>0</date><dir/></fileInfo>"
            "<contents/></SaveFileRequest>"));

    // The flag is one byte. The text length counts UTF-16 units, not bytes, so "ab" stores 2 in
    // little-endian order, followed by four bytes.
    EXPECT_EQ(qIoToBinary(QRemoteSettingsSetConfigReq {true, QStringLiteral("ab")}).toHex(),
        QByteArray("01"
                   "02000000"
                   "61006200"));
    EXPECT_EQ(qIoToBinary(QRemoteSettingsFileInfo {10, 20, QString()}).toHex(),
        QByteArray("0a000000"
                   "1400000000000000"
                   "00000000"));

    QRemoteSettingsGetFileListResponse names;
    names.nameList = QStringList {QStringLiteral("a"), QStringLiteral("bc")};
    const QByteArray body = qIoToBinary(names);
    // The parts are the name count, "a" as 4 + 2, "bc" as 4 + 4, and the count of the empty info
    // list.
    EXPECT_EQ(body.size(), 4 + 6 + 8 + 4);
    EXPECT_TRUE(body.toHex().endsWith("00000000"));
    EXPECT_TRUE(qIoToXml(names).contains(QLatin1String("</nameList><infoList/>")));

    QSaveFileRequest filled {
        QStringLiteral("id"), {1, 2, QStringLiteral("dir")}, QByteArray("abcd")};
    // On top of the 24 bytes of an empty request, "id" adds 4 and "dir" adds 6, while the byte
    // array adds one byte per element, here 4, giving 38.
    EXPECT_EQ(qIoBinarySize(filled), 24 + 4 + 6 + 4);
    EXPECT_EQ(
        qIoBinarySize(QRemoteSettingsGetFileResponse {QStringLiteral("d"), QByteArray(3, 'x')}),
        8 + 2 + 3);
    EXPECT_EQ(qIoBinarySize(QRemoteSettingsGetConfigRes {false, QStringLiteral("abc")}), 5 + 6);
}

// Separates what fails a read from what falls back to a default: wrong structure or a length that
// does not fit is refused, while unreadable numbers and flags are not.
TEST(RemoteSettingsMessages, ReadingRules)
{
    // Wraps the given file info in an otherwise valid request, so only that part decides the
    // result. The mixed-case hex in contents must decode as well.
    auto save = [](const QString &fileInfo) {
        return QStringLiteral("<SaveFileRequest><fileId>f</fileId>") + fileInfo
            + QStringLiteral("<contents>0aFF</contents></SaveFileRequest>");
    };
    struct Row
    {
        const char *what;
        QString text;
        bool ok;
    } rows[] = {
        {"regular",
            save(QStringLiteral("<fileInfo><size>x</size><date>-5</date><dir>d</dir></fileInfo>")),
            true},
        {"file info fields swapped",
            save(QStringLiteral("<fileInfo><date>1</date><size>1</size><dir/></fileInfo>")), false},
        {"missing file info", save(QString()), false},
        {"extra child in file info",
            save(QStringLiteral("<fileInfo><size>1</size><date>1</date><dir/><x/></fileInfo>")),
            false},
        {"other root", QStringLiteral("<SaveFileResponse/>"), false},
    };
    for (const Row &r : rows) {
        QSaveFileRequest read;
        EXPECT_EQ(qIoFromXml(r.text, read), r.ok) << r.what;
        // After a refused read the fields are not compared, as they may be only partly filled.
        if (r.ok) {
            EXPECT_EQ(read.fileInfo.size, 0); // no number reads as 0
            EXPECT_EQ(read.fileInfo.date, -5);
            EXPECT_EQ(read.contents, QByteArray::fromHex("0aff"));
        }
    }

    // A stray child in a list fails and keeps the complete items.
    QRemoteSettingsGetFileListResponse list;
    EXPECT_FALSE(qIoFromXml(
        QStringLiteral("<RemoteSettingsGetFileListResponse><nameList/><infoList><item><size>1"
                       "</size><date>2</date><dir/></item><name/></infoList>"
                       "</RemoteSettingsGetFileListResponse>"),
        list));
    // A failed read can leave data behind, so callers must go by the return value and not by
    // whether the record is empty.
    EXPECT_EQ(list.infoList.size(), 1);

    // Binary: a byte array longer than the body fails; a negative list count reads as empty.
    QRemoteSettingsGetFileResponse file;
    // The first four bytes are an empty dir; the contents then claim 5 bytes while only 2 follow.
    EXPECT_FALSE(qIoFromBinary(QByteArray::fromHex("00000000"
                                                   "05000000"
                                                   "0102"),
        file));
    // A length of -1 is refused for a byte array, unlike the list count below.
    EXPECT_FALSE(qIoFromBinary(QByteArray::fromHex("00000000"
                                                   "ffffffff"),
        file));
    QRemoteSettingsGetFileListResponse empty;
    // The count of -1 takes no items from the body, so the next four bytes are read as the info
    // list's count of 0.
    ASSERT_TRUE(qIoFromBinary(QByteArray::fromHex("ffffffff"
                                                  "00000000"),
        empty));
    EXPECT_TRUE(empty.nameList.isEmpty());

    for (const char *text : {"True", "1"}) {
        QRemoteSettingsSetConfigReq read;
        ASSERT_TRUE(
            qIoFromXml(QStringLiteral("<RemoteSettingsSetConfigReq><enabled>%1</enabled><path/>"
                                      "</RemoteSettingsSetConfigReq>")
                           .arg(QLatin1String(text)),
                read));
        // The text is accepted, but only the exact word "true" would switch the setting on.
        EXPECT_FALSE(read.enabled) << text;
    }

    // In this mode the group name becomes the prefix, and the fields of the nested record carry it
    // too.
    const QString xmlns = qIoToXml(QSaveFileRequest(), QIoXmlMode::Namespaced);
    EXPECT_TRUE(xmlns.contains(
        QLatin1String("<remote_settings_messages:fileInfo><remote_settings_messages:size>0"
                      "</remote_settings_messages:size><remote_settings_messages:date>0"
                      "</remote_settings_messages:date><remote_settings_messages:dir/>"
                      "</remote_settings_messages:fileInfo>")))
        << xmlns.toStdString();
}

// The values here and those in the peer encoder must change together, or the vectors no longer
// agree.
TEST(RemoteSettingsMessages, GoldenVectorsAgreeWithThePeerEncoder)
{
    QRemoteSettingsGetFileListResponse names;
    names.nameList = QStringList {QStringLiteral("a.ini"), QStringLiteral("b.ini")};
    QRemoteSettingsGetFileListResponse list;
    list.nameList = QStringList {QStringLiteral("x")};
    list.infoList = {QRemoteSettingsFileInfo {3, 1700000000, QStringLiteral("d\u00fcr")},
        QRemoteSettingsFileInfo()};
    QByteArray contents;
    // Steps of 17 give 16 bytes, 00, 11, 22 up to ff, so the array covers the zero byte and values
    // above 127.
    for (int b = 0; b < 256; b += 17)
        contents.append(char(b));
    expectPeerAgrees(QStringLiteral("remote_settings_messages"),
        {peerCase("rs_set_config_ab", QRemoteSettingsSetConfigReq {true, QStringLiteral("ab")}),
            peerCase("rs_save_new", QSaveFileRequest()),
            peerCase("rs_save",
                QSaveFileRequest {QStringLiteral("cfg/main.ini"), {10, -20, QStringLiteral("cfg")},
                    QByteArray("[a]\nb=1\n")}),
            peerCase("rs_file_info", QRemoteSettingsFileInfo {10, 20, QString()}),
            peerCase("rs_file_list_names", names), peerCase("rs_file_list", list),
            peerCase(
                "rs_get_file", QRemoteSettingsGetFileResponse {QStringLiteral("etc"), contents}),
            peerCase("rs_get_config_res",
                QRemoteSettingsGetConfigRes {false, QStringLiteral("/opt/cfg")}),
            peerCase("rs_get_file_req", QRemoteSettingsGetFileRequest {QStringLiteral("f<1>")}),
            peerCase("rs_empty", QRemoteSettingsGetConfigReq()),
            peerCase("rs_save_res", QSaveFileResponse())});
}

} // namespace
