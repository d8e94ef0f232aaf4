/*
 * Checks the texts for recorder and door event codes, where an unknown code gives an empty string,
 * and the reading of a recorder's XML report. The door groups and texts have to agree: the codes
 * listed for the groups must each have a text. A QDvrReport is filled in place, so a text it
 * cannot use leaves earlier values standing. parseFigures() is held to the same results as parse()
 * for the five numbers.
 */
#include "media/dvrreport.h"
#include "media/eventtexts.h"

#include <gtest/gtest.h>

#include <QString>

TEST(EventTexts, RecorderEventTypesAndSeverities)
{
    // Codes are not contiguous: 4 lies between known codes and has no text, just like 0, 91 and
    // -1.
    struct Row
    {
        int code;
        const char *text;
    } rows[] = {{1, "Configuration modified"}, {16, "DVR offline"},
        {32, "Video tampering detected"}, {40, "Input alarm"}, {76, "User presence error"},
        {90, "Access control"}, {0, ""}, {4, ""}, {91, ""}, {-1, ""}};
    for (const Row &row : rows)
        EXPECT_EQ(dvrEventTypeText(row.code), QString::fromLatin1(row.text)) << row.code;
    EXPECT_EQ(eventSeverityText(0), "Report");
    EXPECT_EQ(eventSeverityText(3), "Critical");
    EXPECT_EQ(eventSeverityText(4), "");
}

TEST(EventTexts, DoorStateTextChoosesByRangeAndGapsAreEmpty)
{
    // The empty rows sit just past the end of a range or in a gap: 7 has a text and 8 does not,
    // and the same goes for 23 and 24, 32 and 33, 47 and 48, and 65 and 66.
    struct Row
    {
        int code;
        const char *text;
    } rows[] = {{0, "Unknown mode"}, {7, "Double locked"}, {11, "Door forced open"},
        {23, "Door monitor fault"}, {32, "Door removed"}, {44, "Duress detected"},
        {47, "No access request"}, {59, "Door is soon held open too long"}, {65, "Fault detected"},
        {-1, ""}, {8, ""}, {13, ""}, {24, ""}, {33, ""}, {48, ""}, {66, ""}};
    for (const Row &row : rows)
        EXPECT_EQ(doorStateText(row.code), QString::fromLatin1(row.text)) << row.code;
    // The per-range functions answer only their own codes.
    EXPECT_EQ(doorModeText(10), "");
    EXPECT_EQ(doorAlarmText(10), "No alarm");
    EXPECT_EQ(doorAccessEventText(50), "");
    // doorStateText() does know 47, but not as a state event, so this function gives nothing for
    // it.
    EXPECT_EQ(doorStateEventText(47), "");
}

TEST(EventTexts, DoorStateGroups)
{
    // The order is fixed and not numeric: group 1 comes last.
    EXPECT_EQ(doorStateGroups(), (QList<int> {0, 2, 3, 4, 5, 6, 7, 8, 9, 1}));
    EXPECT_EQ(doorStateGroupText(1), "Configuration");
    EXPECT_EQ(doorStateGroupText(6), "Double lock physical state");
    EXPECT_EQ(doorStateGroupText(10), "");
    // Codes keep the order of their group, so 44 follows 46; do not sort them.
    EXPECT_EQ(doorStateGroupCodes(2), (QList<int> {40, 41, 42, 43, 45, 46, 44}));

    // 10 is not a group, and such a number selects the codes of all groups, as -1 does below. They
    // are joined in group order, which is why 40, the first code of group 2, follows 7.
    const QList<int> all = doorStateGroupCodes(10);
    ASSERT_EQ(all.size(), 41);
    EXPECT_EQ(all.mid(0, 9), (QList<int> {0, 1, 2, 3, 4, 5, 6, 7, 40}));
    EXPECT_EQ(all.mid(38), (QList<int> {30, 31, 32}));
    // 47 has a text but is left out of the full list, so a text does not imply membership of a
    // group.
    EXPECT_FALSE(all.contains(47));
    EXPECT_EQ(doorStateGroupCodes(-1), all);
    // Every listed code has a text.
    for (int code : all)
        EXPECT_FALSE(doorStateText(code).isEmpty()) << code;
}

TEST(DvrReport, ParsesAttributesAndDeviceElement)
{
    QDvrReport report;
    ASSERT_TRUE(report.parse(QStringLiteral(
        "<report appUptime=\"12\" sysUptime=\"x\" recordUsed=\"55\" recordTime=\"7\">"
        "<other/><device model=\"A\"><disk n=\"1\"/></device><device model=\"B\"/></report>")));
    EXPECT_EQ(report.appUptime, 12);
    // A value that is not a number reads as 0, and so does the missing recordSize below.
    EXPECT_EQ(report.sysUptime, 0);
    EXPECT_EQ(report.recordUsed, 55);
    EXPECT_EQ(report.recordTime, 7);
    EXPECT_EQ(report.recordSize, 0);
    // The first device element wins, even behind another element. Its text is written anew with
    // line breaks and an indent of one space, so it differs from the input.
    EXPECT_EQ(report.device, "<device model=\"A\">\n <disk n=\"1\"/>\n</device>\n");

    QDvrReport noDevice;
    ASSERT_TRUE(noDevice.parse(QStringLiteral("<report appUptime=\"3\"/>")));
    EXPECT_EQ(noDevice.appUptime, 3);
    EXPECT_TRUE(noDevice.device.isEmpty());
}

TEST(DvrReport, NotXmlFailsAndOtherRootSucceedsUnchanged)
{
    QDvrReport report;
    ASSERT_TRUE(report.parse(QStringLiteral("<report appUptime=\"5\"><device/></report>")));
    EXPECT_FALSE(report.parse(QStringLiteral("<report appUptime=\"9\"")));
    EXPECT_EQ(report.appUptime, 5);
    // True means the text was well-formed, not that a report was found: with another root the
    // figures and the device text keep their earlier values.
    EXPECT_TRUE(report.parse(QStringLiteral("<status appUptime=\"9\"/>")));
    EXPECT_EQ(report.appUptime, 5);
    EXPECT_EQ(report.device, "<device/>\n");
}

TEST(DvrReport, FiguresAloneReadAsTheWholeReportDoes)
{
    // The last text has two root elements, which XML does not allow. A reader that stopped after
    // the first would accept it and take 3.
    const char *texts[] = {"<report appUptime=\"12\" sysUptime=\"x\" recordUsed=\"55\" "
                           "recordTime=\"7\" recordSize=\"1536\"><device model=\"A\"/></report>",
        "<report appUptime=\"9\"", "<status appUptime=\"9\"/>", "", "not xml",
        "<?xml version=\"1.0\"?><report recordSize=\"-4\"/>",
        "<report appUptime=\"3\"/><report appUptime=\"4\"/>"};
    for (const char *text : texts) {
        QDvrReport whole;
        // Both reports start from 1, so a value left alone can be told from one set to 0.
        whole.appUptime = 1;
        QDvrReport figures = whole;
        EXPECT_EQ(
            figures.parseFigures(QString::fromLatin1(text)), whole.parse(QString::fromLatin1(text)))
            << text;
        EXPECT_EQ(figures.appUptime, whole.appUptime) << text;
        EXPECT_EQ(figures.sysUptime, whole.sysUptime) << text;
        EXPECT_EQ(figures.recordUsed, whole.recordUsed) << text;
        EXPECT_EQ(figures.recordTime, whole.recordTime) << text;
        EXPECT_EQ(figures.recordSize, whole.recordSize) << text;
    }
}
