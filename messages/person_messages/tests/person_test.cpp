// The person group: sizes, reading rules, registration and the golden vectors
// of the independent encoder (tests/peers/groups/person_messages.py).

#include "messages/person_messages/personmessages.h"
#include "tests/support/framework/messagegrouptest.h"

using namespace tolmarc::test;

namespace {

// Rows stand in registration order, because expectRegisteredInOrder compares them with the calls
// made by registerPersonMessages. The last column is true for a command and false for a
// notification. A new person type needs its row at the matching position.
const std::vector<QGroupTypeRow> kTable = {
    {"PersonListChangedNotify", "{E03A3DC1-30CC-408C-A8F3-D8FF538D6427}", false},
    {"SetPersonImagesPath", "{42BA808E-20E7-4AE9-91FC-69146473C059}", true},
    {"GetPersonImagesPath", "{44CF57BA-8B97-48B1-811C-0B05E95D7A9B}", true},
    {"SetPerson", "{52229C41-9D52-42C3-A272-7A987F0F3928}", true},
    {"DelPerson", "{A9112AF0-7E8C-404D-BA93-3A5978CC1AF5}", true},
    {"GetPersons", "{B4DFEFE8-CB7A-4533-8A98-276BA1144662}", true},
    {"GetPersonImages", "{E55D6E1A-1925-47DC-A621-F069CBF9EBFD}", true},
};

QPersonInfo samplePerson()
{
    // Every field gets a value of its own, so a swapped or dropped field shows up in the size
    // check and the peer vectors. The two umlauts make the names non-ASCII.
    QPersonInfo p;
    p.dbId = 12;
    p.cardId = QStringLiteral("C-1");
    p.firstName = QStringLiteral("J\u00fcrgen");
    p.lastName = QStringLiteral("M\u00fcller");
    p.description = QStringLiteral("night shift");
    p.image = QByteArray::fromHex("89504e470d0a1a0a");
    p.lprPlate = QStringLiteral("B AB 123");
    p.lprStatus = 7;
    p.exData = QStringLiteral("{}");
    return p;
}

} // namespace

TEST(PersonRecords, SizesAndForms)
{
    // An empty string or byte array still costs 4 bytes: seven of them make 28, and the two
    // numbers dbId and lprStatus add 12.
    EXPECT_EQ(qIoBinarySize(QPersonInfo()), 40);
    // Text takes two bytes per UTF-16 unit, so each umlaut counts once: 36 units give 72 bytes.
    // The image adds its 8 raw bytes, for 120 in total.
    EXPECT_EQ(qIoBinarySize(samplePerson()), 40 + 2 * (3 + 6 + 6 + 11 + 8 + 2) + 8);
    EXPECT_EQ(qIoBinarySize(QGetPersonsRes()), 4);
    EXPECT_EQ(qIoBinarySize(QDelPersonReq()), 8);
    EXPECT_EQ(qIoBinarySize(QSetPersonRes()), 8);
    EXPECT_EQ(qIoBinarySize(QGetPersonsReq()), 1);
    EXPECT_EQ(qIoBinarySize(QSetPersonImagesPathReq()), 4);
    EXPECT_EQ(qIoBinarySize(QPersonListChangedNotifyData()), 0);
    EXPECT_EQ(
        qIoToXml(QPersonListChangedNotifyData()), QStringLiteral("<PersonListChangedNotifyData/>"));
    EXPECT_EQ(
        qIoToXml(QGetPersonsRes()), QStringLiteral("<GetPersonsRes><persons/></GetPersonsRes>"));

    // The target starts with one person, so the test fails if reading an empty list leaves old
    // entries in place instead of replacing them.
    QGetPersonsRes list;
    list.persons.append(samplePerson());
    ASSERT_TRUE(qIoFromXml(qIoToXml(QGetPersonsRes()), list));
    EXPECT_TRUE(list.persons.isEmpty());

    QSetPersonReq set {samplePerson()};
    // The bytes are complete before the call begins, so reading back into the same object is well
    // defined.
    ASSERT_TRUE(qIoFromBinary(qIoToBinary(set), set));
    EXPECT_EQ(set.person.lprStatus, 7); // carried unchanged
    EXPECT_TRUE(qIoToXml(set).contains(QStringLiteral("<image>89504e470d0a1a0a</image>")));

    QGetPersonsReq images;
    // Any non-zero byte is meant to read as true; 5 is accepted here but written back as 1, so a
    // round trip normalises it.
    ASSERT_TRUE(qIoFromBinary(QByteArray("\x05", 1), images));
    EXPECT_TRUE(images.images);
    EXPECT_EQ(qIoToBinary(images), QByteArray("\x01", 1));
}

TEST(PersonMessages, RegistersTheTableInOrder)
{
    QRecordingIoManager registry;
    registerPersonMessages(&registry);
    expectRegisteredInOrder(registry, kTable);
    for (const QGroupTypeRow &row : kTable)
        expectTypeRoundTrips(registry, row);
    // A repeated registration must add no names: the count stays at 7.
    registerPersonMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), int(kTable.size()));

    QIfHolder<QPersonListChangedNotify> changed = qIoCreate<QPersonListChangedNotify>(&registry);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->dataSize(), 0);
}

TEST(PersonPeer, GoldenVectorsAgreeBothWays)
{
    QGetPersonsRes list;
    // A full person followed by a default one checks that the second starts exactly where the
    // first ends.
    list.persons = {samplePerson(), QPersonInfo()};
    // Each case name selects the matching vector of the peer, so names and values here must change
    // together with the Python encoder. The cases include empty records, a negative id and an
    // image without bytes.
    expectPeerAgrees(QStringLiteral("person_messages"),
        {peerCase("person_empty", QSetPersonReq()),
            peerCase("person_full", QSetPersonReq {samplePerson()}), peerCase("person_list", list),
            peerCase("person_list_empty", QGetPersonsRes()),
            peerCase("person_del", QDelPersonReq {-3}),
            peerCase("person_get", QGetPersonsReq {true}),
            peerCase("person_path", QSetPersonImagesPathReq {QStringLiteral("/srv/persons")}),
            peerCase("person_changed", QPersonListChangedNotifyData()),
            peerCase("person_images_get", QGetPersonImagesReq {{12, -1}}),
            peerCase("person_images",
                QGetPersonImagesRes {{QPersonImage {12, QByteArray::fromHex("89504e47")},
                    QPersonImage {7, QByteArray()}}})});
}
