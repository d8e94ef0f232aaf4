// The window without a server: its command list and templates, the URIs it
// builds from the chosen device, object and command, and what it does
// before the first Connect.

#include "testtool/tests/brantryfixture.h"

#include "core/ifmsg.h"
#include "core/iomanager.h"
#include "messages/bolid_messages/bolidmessages.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QUrlQuery>

#include <set>

using namespace brantrytest;
using tolmarc::test::PromptRecorder;

namespace {

// The device and object lists as the server's replies would fill them.
void offerTarget(BrantryWindow &tool, const QString &device, const QStringList &objects)
{
    // Builds the same kind of XML by hand that setContent() takes from a reply: each entry carries
    // its path in "object" and its displayed text in "text". Here both are the same.
    QDomDocument document;
    QDomElement devices = document.createElement(QStringLiteral("devices"));
    QDomElement item = document.createElement(QStringLiteral("item"));
    item.setAttribute(QStringLiteral("object"), device);
    item.setAttribute(QStringLiteral("text"), device);
    devices.appendChild(item);
    tool.form().deviceComboBox->setContent(devices);
    // No Connect yet: choosing the device asks for nothing.
    tool.form().deviceComboBox->setSelectedObject(device);
    // The list opens on an object of its own, so that the test's choice is
    // a change.
    QDomElement items = document.createElement(QStringLiteral("item"));
    // The extra entry goes in front, so a list with one object given has two entries and the given
    // one is not the current one.
    for (const QString &object :
        QStringList(QStringLiteral("object.first..deviceName")) + objects) {
        QDomElement entry = document.createElement(QStringLiteral("item"));
        entry.setAttribute(QStringLiteral("object"), object);
        entry.setAttribute(QStringLiteral("text"), object);
        items.appendChild(entry);
    }
    tool.form().objectComboBox->setContent(items);
}

} // namespace

// Fixes the set of groups and their order. A group added to or taken from testToolGroups() has to
// be changed here as well.
TEST(TestToolGroups, TheTwentyOneGroupsInTheirOrderWithoutTheAlarmPanelGroup)
{
    QStringList names;
    for (const QTestToolGroup &group : testToolGroups())
        names << QString::fromLatin1(group.name);
    EXPECT_EQ(names,
        QStringList({"general_messages", "cmd_server_messages", "database_messages",
            "remote_settings_messages", "smtp_messages", "http_messages", "serial_messages",
            "pos_messages", "vca_messages", "report_messages", "server_manager_client_messages",
            "dvr_manager_messages", "dvr_events_messages", "user_messages", "gui_messages",
            "pelk_messages", "hardware_messages", "person_messages", "lpr_messages",
            "scheduler_messages", "door_messages"}));

    QIoManager registry;
    registerTestToolMessages(&registry);
    QIfHolder<IfMsgBase> created;
    // Creating by name has to fail, which is checked apart from the list of names below.
    EXPECT_FALSE(registry.createByName("BolidGetConfiguration", created.slot()));
    QIoManager bolid;
    registerBolidMessages(&bolid);
    const QList<QByteArray> known = registry.typeNames();
    for (const QByteArray &name : bolid.typeNames())
        EXPECT_FALSE(known.contains(name)) << name.constData();
    // Every group gave types.
    for (const QTestToolGroup &group : testToolGroups()) {
        // A registry for each group shows what that group adds by itself; in the common registry
        // an empty group would go unnoticed.
        QIoManager alone;
        group.registerGroup(&alone);
        EXPECT_FALSE(alone.typeNames().isEmpty()) << group.name;
        for (const QByteArray &name : alone.typeNames())
            EXPECT_TRUE(known.contains(name)) << group.name << " " << name.constData();
    }
}

// Walks through the whole command list as a user would and checks what the window shows for each
// entry.
TEST(TestCoreHttp, EveryRegisteredNameGivesATemplateInPlainXml)
{
    PromptRecorder prompts;
    BrantryWindow tool;
    QComboBox *commands = tool.form().cmdComboBox;
    QStringList listed;
    for (int i = 0; i < commands->count(); ++i)
        listed << commands->itemText(i);
    QList<QByteArray> names = tool.kiv().app().ioManager()->typeNames();
    // The window's list has to be in this order: plain byte order, in which upper-case letters
    // come before lower-case ones.
    std::sort(names.begin(), names.end());
    QStringList expected;
    for (const QByteArray &name : qAsConst(names))
        expected << QString::fromLatin1(name);
    ASSERT_EQ(listed, expected);

    int commandCount = 0;
    int messageCount = 0;
    int withoutBody = 0;
    for (int i = 0; i < commands->count(); ++i) {
        // For the first entry this is no change, as it is already current; what the window shows
        // at its start is checked then.
        commands->setCurrentIndex(i);
        const QString name = commands->itemText(i);
        const QString xml = tool.form().cmdRequestTextEdit->toPlainText();
        const QString label = tool.form().cmdReplyLabel->text();
        // The label tells the two kinds apart, and an entry with neither text is a failure.
        if (label == QStringLiteral("Reply"))
            ++commandCount;
        else if (label == QStringLiteral("This is message, no reply expected"))
            ++messageCount;
        else
            ADD_FAILURE() << name.toStdString() << ": " << label.toStdString();
        // A few records have no XML form as a body: their template is empty.
        if (xml.isEmpty()) {
            ++withoutBody;
            continue;
        }
        QDomDocument document;
        QString error;
        // The false turns namespace processing off, so a prefix stays part of the tag name, where
        // the check for a colon finds it.
        ASSERT_TRUE(document.setContent(xml, false, &error))
            << name.toStdString() << ": " << error.toStdString() << "\n"
            << xml.toStdString();
        EXPECT_FALSE(xml.contains(QStringLiteral("xmlns"))) << name.toStdString();
        EXPECT_FALSE(document.documentElement().tagName().contains(QLatin1Char(':')))
            << name.toStdString();
    }
    // Up to four empty templates are accepted. The limit keeps a general failure to build
    // templates from passing as a row of records without a body.
    EXPECT_LT(withoutBody, 5);
    EXPECT_GT(commandCount, 0);
    EXPECT_GT(messageCount, 0);
    EXPECT_TRUE(prompts.requests().isEmpty()) << promptTexts(prompts).join('\n').toStdString();
}

// The entry current at the start was not chosen by anyone, so its template must not depend on a
// change of the selection.
TEST(TestCoreHttp, TheNameShownAtStartHasItsTemplate)
{
    BrantryWindow tool;
    QComboBox *commands = tool.form().cmdComboBox;
    ASSERT_EQ(commands->currentIndex(), 0);
    const QString shown = tool.form().cmdRequestTextEdit->toPlainText();
    EXPECT_FALSE(shown.isEmpty());
    // Calling the slot by hand gives what a choice of this entry would give; the text must not
    // differ from the one shown before.
    tool.window().currentCmdChanged(commands->currentText());
    EXPECT_EQ(tool.form().cmdRequestTextEdit->toPlainText(), shown);
}

TEST(TestCoreHttp, UrisOfTheChosenTarget)
{
    struct Case
    {
        const char *title;
        QString device;
        QString object;
        QString command;
        QString commandUri; // empty: left as it was
        QString monitorUri;
        QString prompt;
    };
    // The object is the part before the first "..", and a number behind "deviceName" becomes a
    // parameter: "video..live..0..deviceName..3" gives object=video and number=3. In the last case
    // an unescaped & would split a parameter, # would end the query and + could be read as a
    // space, so they appear as %26, %23 and %2B.
    const Case cases[] = {
        {"object path", QStringLiteral("tolmarc"),
            QStringLiteral("object.network.http..deviceName"),
            QStringLiteral("HttpGetConfiguration"),
            QStringLiteral("/api/HttpGetConfiguration?device=tolmarc&object=object.network.http"),
            QStringLiteral("/api/monitor?device=tolmarc&object=object.network.http"), QString()},
        {"channel path", QStringLiteral("tolmarc"), QStringLiteral("video..live..0..deviceName..3"),
            QStringLiteral("HttpGetConfiguration"),
            QStringLiteral("/api/HttpGetConfiguration?device=tolmarc&object=video&number=3"),
            QStringLiteral("/api/monitor?device=tolmarc&object=video&number=3"), QString()},
        {"invalid text", QStringLiteral("tolmarc"), QStringLiteral("neither"),
            QStringLiteral("HttpGetConfiguration"), QString(), QString(),
            QStringLiteral("Invalid object neither")},
        {"names needing percent-encoding", QStringLiteral("a&b#c+d%e f"),
            QStringLiteral("obj&x=1#y..deviceName"), QStringLiteral("HttpGetConfiguration"),
            QStringLiteral(
                "/api/HttpGetConfiguration?device=a%26b%23c%2Bd%25e%20f&object=obj%26x%3D1%23y"),
            QStringLiteral("/api/monitor?device=a%26b%23c%2Bd%25e%20f&object=obj%26x%3D1%23y"),
            QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        PromptRecorder prompts;
        // A new window for each case, so no URI is left over from the one before.
        BrantryWindow tool;
        // Chosen before there is a target, so the URI has to appear later, when the object is
        // chosen.
        tool.chooseCommand(c.command);
        // No device or object yet: no URI.
        EXPECT_TRUE(tool.form().cmdUriLineEdit->text().isEmpty());
        offerTarget(tool, c.device, {c.object});
        tool.form().objectComboBox->setSelectedObject(c.object);
        // For the invalid object both expected URIs are empty: nothing was built earlier, and the
        // bad text must not produce one.
        EXPECT_EQ(tool.form().cmdUriLineEdit->text(), c.commandUri);
        EXPECT_EQ(tool.form().msgUriLineEdit->text(), c.monitorUri);
        if (c.prompt.isEmpty())
            EXPECT_TRUE(prompts.requests().isEmpty())
                << promptTexts(prompts).join('\n').toStdString();
        else
            EXPECT_TRUE(hasPrompt(prompts, QStringLiteral("Error"), c.prompt))
                << promptTexts(prompts).join('\n').toStdString();
        if (c.commandUri.isEmpty())
            continue;
        // The server reads back the names as they were.
        const QUrlQuery query(QUrl(c.commandUri).query(QUrl::FullyEncoded));
        // Decoding has to give back the original: "a%26b%23c%2Bd%25e%20f" becomes "a&b#c+d%e f".
        EXPECT_EQ(query.queryItemValue(QStringLiteral("device"), QUrl::FullyDecoded), c.device);
        // Channel paths have device, object and number, the others only the first two. A stray &
        // from a name would raise the count.
        EXPECT_EQ(query.queryItems().size(), c.object.startsWith(QLatin1String("video")) ? 3 : 2);
    }
}

TEST(TestCoreHttp, WithoutACommandTheObjectGivesTheMonitorUriAlone)
{
    PromptRecorder prompts;
    BrantryWindow tool;
    {
        // With its signals blocked, the box loses its choice without the window hearing of it. The
        // scope ends before chooseCommand() below, whose change the window has to notice.
        const QSignalBlocker blocker(tool.form().cmdComboBox);
        tool.form().cmdComboBox->setCurrentIndex(-1);
    }
    offerTarget(tool, QStringLiteral("tolmarc"), {QStringLiteral("object.events..deviceName")});
    tool.form().objectComboBox->setSelectedObject(QStringLiteral("object.events..deviceName"));
    EXPECT_TRUE(tool.form().cmdUriLineEdit->text().isEmpty());
    EXPECT_EQ(tool.form().msgUriLineEdit->text(),
        QStringLiteral("/api/monitor?device=tolmarc&object=object.events"));
    // The object was chosen earlier, so the choice of a command has to complete the command URI by
    // itself.
    tool.chooseCommand(QStringLiteral("HttpGetConfiguration"));
    EXPECT_EQ(tool.form().cmdUriLineEdit->text(),
        QStringLiteral("/api/HttpGetConfiguration?device=tolmarc&object=object.events"));
    EXPECT_TRUE(prompts.requests().isEmpty()) << promptTexts(prompts).join('\n').toStdString();
}

// Covers both ways to send, sendCmd() and monitor(), in a window that has never connected: the
// first with an empty and a filled URI, the second with a filled one.
TEST(TestCoreHttp, BeforeTheFirstConnectNothingIsSent)
{
    PromptRecorder prompts;
    BrantryWindow tool;
    // The reference is const, but the form holds pointers, so the widgets themselves can still be
    // changed through it.
    const QTestCoreHttpForm &form = tool.form();
    form.cmdUriLineEdit->clear();
    tool.window().sendCmd();
    EXPECT_TRUE(hasPrompt(prompts, QStringLiteral("Error"),
        QStringLiteral("URI can not be empty ! Select correct device, object and command.")));
    prompts.clear();
    form.cmdUriLineEdit->setText(QStringLiteral("/api/deviceList"));
    tool.window().sendCmd();
    // With a URI but no connection there is no box, only the code "0" and an empty reply.
    EXPECT_EQ(form.cmdReplyCodeLineEdit->text(), QStringLiteral("0"));
    EXPECT_TRUE(form.cmdReplyTextEdit->toPlainText().isEmpty());
    form.msgUriLineEdit->setText(
        QStringLiteral("/api/monitor?device=tolmarc&object=object.events"));
    // A marker: had monitor() started a stream or cleared the field, the text would be gone.
    form.monitorTextEdit->setPlainText(QStringLiteral("kept"));
    tool.window().monitor();
    EXPECT_EQ(form.monitorTextEdit->toPlainText(), QStringLiteral("kept"));
    EXPECT_TRUE(prompts.requests().isEmpty()) << promptTexts(prompts).join('\n').toStdString();
    // Clear empties the fields of the reply and the template, not the URI.
    tool.window().clearCmdFields();
    // The code was "0" and the template was filled before, so both fields show that they were
    // really emptied.
    EXPECT_TRUE(form.cmdReplyCodeLineEdit->text().isEmpty());
    EXPECT_TRUE(form.cmdRequestTextEdit->toPlainText().isEmpty());
    EXPECT_EQ(form.cmdUriLineEdit->text(), QStringLiteral("/api/deviceList"));
}
