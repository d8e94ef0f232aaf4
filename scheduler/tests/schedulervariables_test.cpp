// Text variables: what the events and the task put in, and the substitution.

#include "testitems.h"

#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "scheduler/schedulervariables.h"

#include <QDateTime>
#include <gtest/gtest.h>

TEST(SchedulerVariables, SubstitutionRescansFromTheStartAfterEveryName)
{
    const QDateTime now(QDate(2024, 3, 5), QTime(7, 8, 9));
    // The inserted values below are added to the general ones taken from the fixed time, so the
    // expected texts do not depend on the clock.
    QSchedulerValues values = eventVariables(nullptr, now);
    // A number 0 has to appear as "0" and must not be treated as empty.
    values.insert("SourceNumber", 0);
    // A value that is itself a pattern, to check that inserted text is scanned too.
    values.insert("DeviceName", "%Percent%");
    values.insert("Empty", QString());
    values.insert("Rate", "50% - 60%");

    struct Row
    {
        const char *text;
        const char *expected;
    };
    // Traced: "%Percent%Percent%Percent%" becomes "%Percent%Percent%", then "%Percent%", then "%".
    // "[%DeviceName%Time%]" becomes "[%Percent%Time%]", then "[%Time%]", then the time. In
    // "%%Date%" the first sign has no name behind it and stays. Spaces cannot be part of a name,
    // which is why "50% - 60%" survives the rescan, while "%a_1%" is a name and, being unknown, is
    // removed.
    const Row rows[] = {
        {"no variables at all", "no variables at all"},
        {"%DateNumeric%_%TimeNumeric%", "2024-03-05_07-08-09"},
        {"cam %SourceNumber%", "cam 0"},
        {"a %Unknown% b", "a  b"},
        {"%date%", ""}, // names are case-sensitive
        {"100% sure", "100% sure"},
        {"%", "%"},
        {"%%", "%%"},
        {"% Date %", "% Date %"},
        {"%%Date%", "%Tue Mar 5 2024"},
        {"%Percent%", "%"},
        // The sign that Percent leaves and the following name form a new match.
        {"%Percent%Date%", "Tue Mar 5 2024"},
        {"%Percent%Percent%Percent%", "%"},
        // A value holding a pattern is scanned again as well.
        {"[%DeviceName%Time%]", "[07:08:09]"},
        {"%Rate% at %Time%", "50% - 60% at 07:08:09"},
        {"%Empty%x", "x"},
        {"%a_1%", ""},
        {"end %Date", "end %Date"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(substituteVariables(row.text, values), QString(row.expected)) << row.text;
}

// A value that holds its own pattern would make the rescan endless; the
// substitution stops at its bound with the text it has reached.
TEST(SchedulerVariables, SelfReferencingValuesStillEnd)
{
    struct Row
    {
        const char *name;
        const char *value;
        const char *text;
        // Only the start is compared, since the full text depends on where the bound cuts in.
        const char *prefix; // of the result
    };
    // The first text grows by 5 characters each time ("Gate "), the second by 12. The third does
    // not keep growing: "%Loop%" becomes "%Percent%Loop%" and then "%Loop%" again, so a limit on
    // the length alone would never end it.
    const Row rows[] = {
        {"SourceName", "Gate %SourceName%", "at %SourceName%", "at Gate Gate Gate "},
        {"DeviceName", "%DeviceName%%DeviceName%", "%DeviceName%!", "%DeviceName%%DeviceName%"},
        {"Loop", "%Percent%Loop%", "%Loop%", "%"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QSchedulerValues values
            = eventVariables(nullptr, QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
        values.insert(row.name, row.value);
        const QString result = substituteVariables(row.text, values);
        EXPECT_TRUE(result.startsWith(row.prefix)) << result.left(80).toStdString();
        // The bound is counted on top of the length of the given text, so a long text does not use
        // it up.
        EXPECT_LE(result.size(), int(qstrlen(row.text)) + kMaxSubstitutionGrowth);
    }
}

TEST(SchedulerVariables, GeneralVariablesComeFromTheClockAndTheEvent)
{
    const QDateTime now(QDate(2024, 3, 5), QTime(7, 8, 9));
    // Without an event the name is absent, not empty. The clock values and Percent are still
    // there.
    const QSchedulerValues none = eventVariables(nullptr, now);
    EXPECT_FALSE(none.contains("EventName"));
    EXPECT_EQ(none.value("Date").toString(), now.date().toString(Qt::TextDate));
    EXPECT_EQ(none.value("Time").toString(), QStringLiteral("07:08:09"));
    EXPECT_EQ(none.value("Percent").toString(), QStringLiteral("%"));

    // Null arguments are enough here because the event is only asked for its name. Changing its
    // state or firing it would need a task.
    TestEvent event(nullptr, nullptr, nullptr, nullptr, "TestEvent.001");
    EXPECT_EQ(eventVariables(&event, now).value("EventName").toString(),
        QStringLiteral("Test TestEvent.001"));

    const QSchedulerDescriptions descriptions = eventVariableDescriptions();
    EXPECT_EQ(QStringList(descriptions.keys()).size(), 6);
    EXPECT_EQ(descriptions.value("Percent"), QStringLiteral("Percent % character."));
    // With true only the device is described, matching the flag of eventSourceVariables, which
    // then gives just DeviceName as well.
    EXPECT_EQ(sourceVariableDescriptions(true).keys(), QStringList {"DeviceName"});
    EXPECT_EQ(sourceVariableDescriptions(false).value("SourceName"),
        QStringLiteral("Source name ( camera name, alarm input name etc. ) "));
}

// Parts are joined by ", ", but date and time form one part with a space between them. A source is
// followed by its device in brackets, and a device alone stands without them. A message is dropped
// only if it equals the whole event name: "Video signal lost" stays after "DVR event: Video signal
// lost". The "\r\n" in a name becomes a single space.
TEST(SchedulerVariables, EventInfoTellsWhatFiredInOneLine)
{
    const struct
    {
        QSchedulerValues values;
        const char *info;
    } rows[] = {
        {{}, ""},
        {{{"EventName", "Motion detected"}, {"Date", "Sat Dec 19 2026"}, {"Time", "14:02:11"}},
            "Motion detected, Sat Dec 19 2026 14:02:11"},
        {{{"EventName", "DVR event: Video signal lost"}, {"DvrEventMessage", "Video signal lost"},
             {"SourceName", "Gate"}, {"DeviceName", "Yard DVR"}, {"Time", "01:00:00"}},
            "DVR event: Video signal lost, Video signal lost, Gate (Yard DVR), 01:00:00"},
        // A message that only repeats the name, a source without its device,
        // and line breaks that would split a mail subject.
        {{{"EventName", "Input"}, {"DvrEventMessage", "Input"}, {"SourceName", "Door\r\n1"}},
            "Input, Door 1"},
        {{{"DeviceName", "Yard DVR"}}, "Yard DVR"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(eventInfoText(row.values), QString::fromUtf8(row.info)) << row.info;
}

TEST(SchedulerVariables, SourceVariablesComeFromTheDeviceManager)
{
    TestApp test;
    IfApp *app = &test.app();
    QIfHolder<IfDeviceInfo> device;
    ASSERT_TRUE(app->deviceManager()->device("dev1", device.slot()));
    device->setActive(true);
    device->setName("Front building");
    // The name is stored for type "input" and number 2, the same pair that the path below carries.
    device->setChannelName("input", 2, "Door contact");

    // In this path the type is the first part, the device id the fourth and the number the last.
    // With them the device manager is asked for the names.
    const QSchedulerValues channel = eventSourceVariables(app, "input..live..0..dev1..2", false);
    EXPECT_EQ(channel.value("DeviceName").toString(), QStringLiteral("Front building"));
    EXPECT_EQ(channel.value("SourceType").toString(), QStringLiteral("input"));
    EXPECT_EQ(channel.value("SourceNumber").toInt(), 2);
    EXPECT_EQ(channel.value("SourceName").toString(), QStringLiteral("Door contact"));
    EXPECT_EQ(substituteVariables("%SourceType% %SourceNumber% of %DeviceName%", channel),
        QStringLiteral("input 2 of Front building"));

    // Text that is no path still gives values. The number is a valid 0, so a substitution would
    // print "0" and not an empty text.
    const QSchedulerValues notChannel = eventSourceVariables(app, "not a path", false);
    EXPECT_EQ(notChannel.value("SourceType").toString(), QString());
    EXPECT_EQ(notChannel.value("SourceNumber").toInt(), 0);
    EXPECT_TRUE(notChannel.value("SourceNumber").isValid());

    // With true the whole string is taken as the device id. The source variables are not set at
    // all, so "%SourceType%" is replaced as an unknown name.
    const QSchedulerValues deviceOnly = eventSourceVariables(app, "dev1", true);
    EXPECT_EQ(deviceOnly.keys(), QStringList {"DeviceName"});
    EXPECT_EQ(deviceOnly.value("DeviceName").toString(), QStringLiteral("Front building"));
    EXPECT_EQ(substituteVariables("%DeviceName%/%SourceType%", deviceOnly),
        QStringLiteral("Front building/"));

    // An unknown device gives empty texts.
    EXPECT_EQ(sourceVariables(app, "video", "nobody", 1).value("DeviceName").toString(), QString());
}
