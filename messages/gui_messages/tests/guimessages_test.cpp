// The remote GUI control group: the registry table, sizes, defaults and byte
// vectors, the XML reading rules and golden vectors against the independent
// peer encoder (tests/peers/groups/gui_messages.py).

#include "messages/gui_messages/guimessages.h"
#include "tests/support/framework/messagegrouptest.h"

#include <QXmlStreamWriter>
#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// The order is that of the calls in registerGuiMessages. The last row is the group's single
// notification and so the only one whose command flag is false.
const std::vector<QGroupTypeRow> kTypes = {
    {"GuiGetLayoutList", "{8BC84E87-6F96-4953-AF58-618E2D8FB80C}", true},
    {"GuiSetLayoutListEx", "{092AC049-5DB8-4B51-BA36-8A51AA5C01E5}", true},
    {"GuiSetLayout", "{D9E9A42F-A250-4FA5-BD0B-0086CBFAAB3E}", true},
    {"GuiSetLayoutByName", "{F202BE09-D1C7-4349-87C6-5E0017A52DB3}", true},
    {"GuiGetTabList", "{5856B0DD-C19D-49A0-BB6F-14590A46D9EB}", true},
    {"GuiSetCurrentTab", "{755ABC08-56FB-4243-A10E-D2FD49B2EBFD}", true},
    {"GuiGetCurrentTab", "{853243BE-1A04-4D8A-A81D-574BD256DDDD}", true},
    {"GuiSetWindowState", "{6382D6B7-1D4C-4603-ADEE-F62EDAA7EA82}", true},
    {"GuiGetWindowState", "{2D34C171-BDB9-4424-B0B0-72433C593C3E}", true},
    {"GuiResizeWindow", "{698BF242-361F-4E43-A3F5-ED08D7C94427}", true},
    {"GuiActivateWindow", "{92BFC4C7-44AE-409C-AC05-3E655474A41A}", true},
    {"GuiSetAutoShowPanels", "{1C2FFF98-D258-4B04-949A-23F8957C4198}", true},
    {"GuiArchiveSeek", "{AFE214B2-4671-4D22-BAA6-1438C62CEB6A}", true},
    {"GuiArchiveSeekDate", "{4B4E0614-1057-4748-8BC7-A911C23090EB}", true},
    {"GuiArchivePlay", "{CC5E5D24-B056-4CDC-8188-4930FF45899E}", true},
    {"GuiArchiveStop", "{BB092000-BFCA-479E-A764-29D356D3B257}", true},
    {"GuiLayoutListChangedMsg", "{3A9ACB89-5026-496B-B766-C815247EE2AA}", false},
};

// A layout with a negative time, a character outside ASCII and an empty string between two views.
// The size test counts its string lengths 2, 6 and 1 as literals, and the golden vectors encode it
// too, so a changed value affects both.
QGuiLayout layout()
{
    return {QStringLiteral("l1"), QStringLiteral("Hall \u00e9"), -3, QStringLiteral("g"),
        QStringList {QStringLiteral("v1"), QString(), QStringLiteral("v3")}};
}

TEST(GuiMessages, RegistersTheTableInOrderAndEveryTypeRoundTrips)
{
    QRecordingIoManager registry;
    registerGuiMessages(&registry);
    expectRegisteredInOrder(registry, kTypes);
    for (const QGroupTypeRow &row : kTypes)
        expectTypeRoundTrips(registry, row);
    // Registering again must leave the 17 entries as they are, without duplicates.
    registerGuiMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), int(kTypes.size()));
}

TEST(GuiMessages, NewInstancesHoldTheDefaultsAndSizes)
{
    // A real manager this time, because the test creates instances through the registry and looks
    // at the records inside them.
    QIoManager registry;
    registerGuiMessages(&registry);
    auto panels = qIoCreate<QGuiSetAutoShowPanels>(&registry);
    auto byName = qIoCreate<QGuiSetLayoutByName>(&registry);
    auto changed = qIoCreate<QGuiLayoutListChangedMsg>(&registry);
    // Stops the test here if a type could not be created, since the lines below dereference all
    // three pointers.
    ASSERT_TRUE(panels && byName && changed);
    EXPECT_EQ(panels->requestRecord().monitor, 0);
    EXPECT_TRUE(panels->requestRecord().enable);
    // Four zero bytes for the monitor, then one byte 01 for the flag that starts true.
    EXPECT_EQ(qIoToBinary(panels->requestRecord()).toHex(), QByteArray("0000000001"));
    EXPECT_EQ(qIoToXml(panels->requestRecord()),
        QStringLiteral("<GuiSetAutoShowPanelsReq><monitor>0</monitor><enable>true</enable>"
                       "</GuiSetAutoShowPanelsReq>"));

    // GuiSetLayoutByName answers with the response record of GuiSetLayout.
    EXPECT_EQ(byName->responseSize(), 0);
    // The response is written through the command object, not from the record directly, to show
    // which root element the command itself produces. The block ends both writers before the text
    // is compared.
    QString text;
    {
        QXmlStreamWriter stream(&text);
        QIoXmlWriter writer(stream);
        byName->writeResponseXml(writer);
    }
    EXPECT_EQ(text, QStringLiteral("<GuiSetLayoutRes/>"));
    EXPECT_EQ(changed->dataSize(), 0);
    EXPECT_EQ(qIoToXml(changed->dataRecord()), QStringLiteral("<GuiLayoutListChanged/>"));

    // One default layout takes 24 bytes: 4 for the list count, 3 * 4 for the empty strings, 4 for
    // the time and 4 for the count of views.
    QGuiSetLayoutListExReq one;
    one.layouts = {QGuiLayout()};
    QGuiSetLayoutListExReq full;
    full.layouts = {layout()};
    QGuiGetLayoutListRes list;
    list.layouts = {QGuiLayoutItem {QStringLiteral("a"), QStringLiteral("bc")}};
    // The filled layout adds up to 62 bytes: list count 4, three string lengths and the time 16,
    // nine characters 18, view count 4, then the views with 8, 4 and 8. In the other rows a qint32
    // counts 4, a qint64 8 and a bool 1.
    struct Row
    {
        const char *what;
        qint64 size;
        qint64 expected;
    } rows[] = {
        {"no layouts", qIoBinarySize(QGuiSetLayoutListExReq()), 4},
        {"one empty layout", qIoBinarySize(one), 24},
        {"one layout", qIoBinarySize(full), 4 + 16 + 2 * (2 + 6 + 1) + 4 + (4 + 4) + 4 + (4 + 4)},
        {"layout list", qIoBinarySize(list), 4 + 8 + 6},
        {"get layout list", qIoBinarySize(QGuiGetLayoutListReq {QStringLiteral("g1")}), 4 + 4},
        {"set layout", qIoBinarySize(QGuiSetLayoutReq()), 8},
        {"tab list", qIoBinarySize(QGuiGetTabListRes {QStringList {QStringLiteral("ab")}}), 4 + 8},
        {"set current tab", qIoBinarySize(QGuiSetCurrentTabReq()), 8},
        {"set window state", qIoBinarySize(QGuiSetWindowStateReq()), 7},
        {"get window state", qIoBinarySize(QGuiGetWindowStateRes()), 3},
        {"resize", qIoBinarySize(QGuiResizeWindowReq()), 12},
        {"seek", qIoBinarySize(QGuiArchiveSeekReq()), 12},
        {"seek date", qIoBinarySize(QGuiArchiveSeekDateReq()), 28},
        {"play", qIoBinarySize(QGuiArchivePlayReq()), 6},
        {"stop", qIoBinarySize(QGuiArchiveStopReq()), 4},
        {"activate", qIoBinarySize(QGuiActivateWindowReq()), 4},
    };
    for (const Row &r : rows)
        EXPECT_EQ(r.size, r.expected) << r.what;

    // Numbers are stored with the low byte first: player 1 in four bytes, then time 5 in eight.
    EXPECT_EQ(qIoToBinary(QGuiArchiveSeekReq {1, 5}).toHex(),
        QByteArray("01000000"
                   "0500000000000000"));
    EXPECT_EQ(
        qIoToBinary(QGuiGetWindowStateRes {false, true, false}).toHex(), QByteArray("000100"));
    EXPECT_EQ(qIoToXml(QGuiSetLayoutListExReq()),
        QStringLiteral("<GuiSetLayoutListExReq><layouts/></GuiSetLayoutListExReq>"));
}

TEST(GuiMessages, ReadingRules)
{
    // A binary layout list whose second item is cut short keeps the first.
    QGuiGetLayoutListRes two;
    two.layouts = {QGuiLayoutItem {QStringLiteral("a"), QStringLiteral("A")},
        QGuiLayoutItem {QStringLiteral("b"), QStringLiteral("B")}};
    const QByteArray body = qIoToBinary(two);
    QGuiGetLayoutListRes cut;
    // The missing byte is half of the last character of the second name. The read fails, yet the
    // target keeps the entry completed before it, so a caller must look at the result and not at
    // the list.
    EXPECT_FALSE(qIoFromBinary(body.left(body.size() - 1), cut));
    // An assertion, not an expectation, because first() on an empty list is not allowed.
    ASSERT_EQ(cut.layouts.size(), 1);
    EXPECT_EQ(cut.layouts.first().id, QStringLiteral("a"));

    // The time holds a letter on purpose: the item must still be accepted, with time 0.
    const QString item
        = QStringLiteral("<item><id>l</id><name/><time>x</time><parentGroup/><views><item>v</item>"
                         "</views></item>");
    // Wraps the inner text in the root element. An empty text gives a document without the layouts
    // element, which is the missing wrapper case.
    auto doc = [](const QString &inner) {
        return QStringLiteral("<GuiSetLayoutListExReq>") + inner
            + QStringLiteral("</GuiSetLayoutListExReq>");
    };
    // The last column is the number of layouts in the target after the read, also when the read
    // fails. An error inside an item leaves 0, because that item was not completed; a stray
    // element after a finished item leaves 1.
    struct Row
    {
        const char *what;
        QString text;
        bool ok;
        int layouts;
    } rows[] = {
        {"one layout", doc(QStringLiteral("<layouts>") + item + QStringLiteral("</layouts>")), true,
            1},
        {"stray child in views",
            doc(QStringLiteral(
                "<layouts><item><id/><name/><time>0</time><parentGroup/><views><x/></views></item>"
                "</layouts>")),
            false, 0},
        {"stray child after an item",
            doc(QStringLiteral("<layouts>") + item + QStringLiteral("<other/></layouts>")), false,
            1},
        {"fields swapped",
            doc(QStringLiteral("<layouts><item><name/><id/><time>0</time><parentGroup/><views/></"
                               "item></layouts>")),
            false, 0},
        {"missing wrapper", doc(QString()), false, 0},
    };
    for (const Row &r : rows) {
        // Created anew for each row so that the count reflects this read alone.
        QGuiSetLayoutListExReq read;
        EXPECT_EQ(qIoFromXml(r.text, read), r.ok) << r.what;
        EXPECT_EQ(read.layouts.size(), r.layouts) << r.what;
        // The rows that end with an item are the two using the text with time x; the guard skips
        // the rest, where first() has nothing to return.
        if (!read.layouts.isEmpty())
            EXPECT_EQ(read.layouts.first().time, 0) << r.what; // no number reads as 0
    }

    // These spellings do not fail the read but give false. As enable starts true, the false result
    // also shows that the field was really assigned.
    for (const char *text : {"True", "1", "TRUE"}) {
        QGuiSetAutoShowPanelsReq read;
        ASSERT_TRUE(qIoFromXml(
            QStringLiteral("<GuiSetAutoShowPanelsReq><monitor>1</monitor><enable>%1</enable>"
                           "</GuiSetAutoShowPanelsReq>")
                .arg(QLatin1String(text)),
            read));
        EXPECT_FALSE(read.enable) << text;
    }

    // Namespace mode: prefixed root with the declarations and prefixed fields;
    // read back with and without the prefixes.
    const QString xmlns = qIoToXml(QGuiGetTabListReq {3}, QIoXmlMode::Namespaced);
    // The three declarations stand on the root element and share one base, which arg puts in for
    // every %1. The fields below carry just the prefix.
    EXPECT_EQ(xmlns,
        QStringLiteral(
            "<gui_messages:GuiGetTabListReq xmlns:base=\"%1/wsdl/base\" "
            "xmlns:common=\"%1/wsdl/common\" xmlns:gui_messages=\"%1/wsdl/gui_messages\">"
            "<gui_messages:monitor>3</gui_messages:monitor></gui_messages:GuiGetTabListReq>")
            .arg(QIoXmlWriter::namespaceBase()));
    QGuiGetTabListReq a, b;
    ASSERT_TRUE(qIoFromXml(xmlns, a));
    ASSERT_TRUE(
        qIoFromXml(QStringLiteral("<GuiGetTabListReq><monitor>3</monitor></GuiGetTabListReq>"), b));
    EXPECT_EQ(a.monitor, 3);
    EXPECT_EQ(b.monitor, 3);
}

TEST(GuiMessages, GoldenVectorsAgreeWithThePeerEncoder)
{
    QGuiSetLayoutListExReq one;
    one.layouts = {QGuiLayout()};
    QGuiSetLayoutListExReq full;
    full.layouts = {layout()};
    QGuiGetLayoutListRes list;
    // The second item has an empty name, so the list also covers a string of length 0 at the very
    // end of a body.
    list.layouts = {QGuiLayoutItem {QStringLiteral("a"), QStringLiteral("A")},
        QGuiLayoutItem {QStringLiteral("b"), {}}};
    // The cases include a leap day, a negative player number, several flag combinations, empty and
    // filled lists, and two records without fields. Records are filled by position, so the values
    // follow the member order of their structs in guirecords.h.
    expectPeerAgrees(QStringLiteral("gui_messages"),
        {peerCase("gui_panels_new", QGuiSetAutoShowPanelsReq()),
            peerCase("gui_seek", QGuiArchiveSeekReq {1, 5}),
            peerCase("gui_layouts_none", QGuiSetLayoutListExReq()),
            peerCase("gui_layouts_one_empty", one), peerCase("gui_layouts", full),
            peerCase("gui_layout_list", list),
            peerCase("gui_window_state", QGuiGetWindowStateRes {false, true, false}),
            peerCase("gui_set_window_state", QGuiSetWindowStateReq {2, false, false, true}),
            peerCase("gui_seek_date", QGuiArchiveSeekDateReq {1, 2024, 2, 29, 23, 59, 58}),
            peerCase("gui_play", QGuiArchivePlayReq {-1, false, true}),
            peerCase("gui_tabs",
                QGuiGetTabListRes {
                    QStringList {QStringLiteral("Live"), QStringLiteral("Archive")}}),
            peerCase("gui_resize", QGuiResizeWindowReq {1, 1920, 1080}),
            peerCase("gui_set_layout_by_name", QGuiSetLayoutByNameReq {QStringLiteral("Main"), 1}),
            peerCase("gui_set_layout_res", QGuiSetLayoutRes()),
            peerCase("gui_changed", QGuiLayoutListChanged())});
}

} // namespace
