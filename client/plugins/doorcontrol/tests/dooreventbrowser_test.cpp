// The door event browser with a served stand-in of the door events object,
// the console's doors, a stand-in persons plug-in and the console's settings.

#include "client/plugins/doorcontrol/dooreventbrowser.h"
#include "client/shell/plugininterface.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/eventbrowsing.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/door_messages/doormessages.h"
#include "tests/support/client/plugins/doorcontrol/dooreventsfixture.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace tolmarc::test;

namespace {

// Reads a saved request as the settings hold it, field by field:
// little-endian numbers, strings as a count of UTF-16 units and the units.
struct SavedRequest
{
    qint64 time1 = 0, time2 = 0, userId = 0;
    QList<qint32> doors;
    QString cardNo;
    qint32 direction = 0, type = 0, state = 0, limit = 0;
    bool desc = false;
    // True only if each field could be read and no byte is left over. It stays false on an early
    // return, so check it before relying on the other fields.
    bool complete = false;
};

// Reads the fields in the order in which they are stored, which is not the order of the struct:
// desc comes before limit, and the user comes between the doors and the card number. If the
// browser's encoding changes, this order has to change with it.
SavedRequest readSaved(const QByteArray &bytes)
{
    SavedRequest out;
    int at = 0;
    // Copies the next bytes and moves on only if enough of them are left, so data cut short ends
    // the reading instead of running past the end. The bytes are taken as they stand, which needs
    // a little-endian host.
    auto take = [&](void *value, int size) {
        if (at + size > bytes.size())
            return false;
        std::memcpy(value, bytes.constData() + at, size_t(size));
        at += size;
        return true;
    };
    qint32 count = 0;
    if (!take(&out.time1, 8) || !take(&out.time2, 8) || !take(&count, 4))
        return out;
    // A count larger than the data ends at the first door that cannot be read; a count of 0 reads
    // none.
    for (qint32 i = 0; i < count; ++i) {
        qint32 door = 0;
        if (!take(&door, 4))
            return out;
        out.doors << door;
    }
    qint32 units = 0;
    if (!take(&out.userId, 8) || !take(&units, 4))
        return out;
    for (qint32 i = 0; i < units; ++i) {
        quint16 unit = 0;
        if (!take(&unit, 2))
            return out;
        out.cardNo.append(QChar(unit));
    }
    // Stored as a single byte, read through an integer so that any value but 0 counts as true.
    quint8 desc = 0;
    if (!take(&out.direction, 4) || !take(&out.type, 4) || !take(&out.state, 4) || !take(&desc, 1)
        || !take(&out.limit, 4))
        return out;
    out.desc = desc != 0;
    out.complete = at == bytes.size();
    return out;
}

// Card number and time derive from the state: state 43 gives card "C43" and time 1760000000043, so
// a higher state also means a slightly later event.
QDoorEvent storedEvent(int door, int state, const QString &text)
{
    QDoorEvent event;
    event.doorNumber = door;
    event.type = 2;
    event.state = state;
    event.stateString = text;
    event.cardNo = QStringLiteral("C%1").arg(state);
    event.time = 1760000000000 + state;
    return event;
}

// Adds doors, a settings connection and the persons to the base fixture, whose queries and answer
// work as the log of the browser's searches and the reply to them.
class DoorBrowserTest : public DoorEventsTest
{
protected:
    DoorBrowserTest()
    {
        // Comes before any browser is created, since the browser takes its list of saved searches
        // from the settings.
        m_kiv.shell().settings()->onConnected("srv");
        // Door 2 stands in row 1 of the door list, so a search that sent the row instead of the
        // door number would be noticed.
        m_doors.publish({0, 2});
        m_doors.device()->setChannelName(QStringLiteral("door"), 0, QStringLiteral("Lobby"));
        m_doors.device()->setChannelName(QStringLiteral("door"), 2, QStringLiteral("Garage"));
        m_doors.add(0, QStringLiteral("Lobby"), QStringLiteral("video..live..0..cam..1"));
        m_doors.add(2, QStringLiteral("Garage"), QString());
        registerPersons();
    }

    std::unique_ptr<QDoorEventBrowser> create()
    {
        return std::make_unique<QDoorEventBrowser>(QStringLiteral("tolmarc"), m_kiv.services(),
            QStringLiteral("DoorBrowserView"), nullptr, nullptr, QHash<QString, QVariant>(),
            nullptr);
    }
    // Reads the saved requests straight from the settings group, past the browser, so the stored
    // bytes themselves can be checked. The caller owns the group object, hence the unique_ptr.
    QList<QByteArray> storedRequests()
    {
        std::unique_ptr<GlobalSettingsInterface> group(
            m_kiv.shell().settingsManager()->globalSettings(QStringLiteral("doorSearches")));
        QList<QByteArray> out;
        for (const QVariant &value : group->value(QStringLiteral("requests")).toList())
            out << value.toByteArray();
        return out;
    }
};

TEST_F(DoorBrowserTest, OffersTheBuiltInSearchesAndTheStatesOfEachGroup)
{
    auto browser = create();
    QComboBox *searches = browser->findChild<QComboBox *>("requestBox");
    ASSERT_EQ(searches->count(), 5);
    EXPECT_EQ(searches->itemText(0), QStringLiteral("All events"));
    EXPECT_EQ(searches->itemText(4), QStringLiteral("Access granted"));
    EXPECT_EQ(browser->requests().at(2).type, 3);
    EXPECT_EQ(browser->requests().at(2).state, 11);
    // "All events" applied: no door checked.
    for (int i = 0;
         i < browser->findChild<QListWidget *>(QStringLiteral("doorListWidget"))->count(); ++i)
        EXPECT_EQ(browser->findChild<QListWidget *>(QStringLiteral("doorListWidget"))
                      ->item(i)
                      ->checkState(),
            Qt::Unchecked);
    EXPECT_EQ(browser->findChild<QListWidget *>(QStringLiteral("doorListWidget"))->count(), 2);

    EXPECT_EQ(browser->findChild<QComboBox *>(QStringLiteral("stateComboBox"))->count(),
        42); // "All" and the 41 states
    // The entry is found by the type code in its data and not by its row. Choosing a type narrows
    // the state list to the states of that group.
    browser->findChild<QComboBox *>("typeComboBox")
        ->setCurrentIndex(browser->findChild<QComboBox *>("typeComboBox")->findData(2));
    QList<int> codes;
    // Starts at 1 to skip "All" in row 0.
    for (int i = 1; i < browser->findChild<QComboBox *>(QStringLiteral("stateComboBox"))->count();
         ++i)
        codes << browser->findChild<QComboBox *>(QStringLiteral("stateComboBox"))
                     ->itemData(i)
                     .toInt();
    // The order counts as well: 44 comes last, so the list is not sorted by code.
    EXPECT_EQ(codes, (QList<int> {40, 41, 42, 43, 45, 46, 44}));
    EXPECT_EQ(browser->findChild<QComboBox *>(QStringLiteral("userComboBox"))->count(), 2);
    EXPECT_EQ(browser->findChild<QComboBox *>(QStringLiteral("userComboBox"))->itemText(1),
        QStringLiteral("John Smith"));
}

TEST_F(DoorBrowserTest, SearchesWithTheFormAndTellsWhenTheLimitIsReached)
{
    auto browser = create();
    // Row 1 is door 2, which is the number the query must carry.
    browser->findChild<QListWidget *>(QStringLiteral("doorListWidget"))
        ->item(1)
        ->setCheckState(Qt::Checked);
    browser->findChild<QLineEdit *>(QStringLiteral("cardNumberLineEdit"))
        ->setText(QStringLiteral("A12"));
    browser->findChild<QComboBox *>(QStringLiteral("directionComboBox"))->setCurrentIndex(2);
    // The type is set before the state, because choosing a type rebuilds the state list and a
    // state chosen earlier could be lost.
    browser->findChild<QComboBox *>("typeComboBox")
        ->setCurrentIndex(browser->findChild<QComboBox *>("typeComboBox")->findData(3));
    browser->findChild<QComboBox *>(QStringLiteral("stateComboBox"))
        ->setCurrentIndex(
            browser->findChild<QComboBox *>(QStringLiteral("stateComboBox"))->findData(12));
    browser->findChild<QComboBox *>(QStringLiteral("userComboBox"))->setCurrentIndex(1);
    // The reply is not filtered: it also holds an event of door 0 although only door 2 was asked
    // for. The browser is expected to list both rows as received.
    answer = {storedEvent(0, 40, "Access granted"), storedEvent(2, 43, "Access denied")};
    browser->searchEvents();
    ASSERT_EQ(queries.size(), 1);
    const QDoorEventQueryReq &sent = queries[0];
    EXPECT_EQ(sent.doors, QList<qint32> {2});
    EXPECT_EQ(sent.cardNo, QStringLiteral("A12"));
    EXPECT_EQ(sent.direction, 2);
    EXPECT_EQ(sent.type, 3);
    EXPECT_EQ(sent.state, 12);
    EXPECT_EQ(sent.userId, 7);
    EXPECT_EQ(sent.limit, 500);
    EXPECT_TRUE(sent.desc); // newest first: the limit keeps the most recent events
    EXPECT_EQ(sent.time1,
        browser->findChild<QDateTimeEdit *>("beginDateTimeEdit")->dateTime().toMSecsSinceEpoch());
    ASSERT_EQ(browser->tree()->topLevelItemCount(), 2);
    // Some events were found and they are fewer than the limit, so there is nothing to tell.
    EXPECT_TRUE(m_prompts.requests().isEmpty());

    // None found, and a result at the server's limit.
    answer.clear();
    browser->searchEvents();
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_prompts.requests()[0].text,
        QStringLiteral("No access control event found matching these criteria!"));
    // Exactly 500 events, as many as the query allows. Reaching the limit is enough for the
    // message, since there may be more that were not sent.
    for (int i = 0; i < 500; ++i)
        answer << storedEvent(0, 40, "Access granted");
    browser->searchEvents();
    // The record is not cleared between the searches, so this box is the second one. The 500 rows
    // are listed all the same.
    ASSERT_EQ(m_prompts.requests().size(), 2);
    EXPECT_EQ(m_prompts.requests()[1].title, QStringLiteral("Event limit exceeded"));
    EXPECT_EQ(m_prompts.requests()[1].text,
        QStringLiteral("Only 500 recently finished events can be displayed."));
    EXPECT_EQ(browser->tree()->topLevelItemCount(), 500);
}

// Follows a search from the form to the stored bytes, and then loads a list written from outside
// into a new browser.
TEST_F(DoorBrowserTest, SavedSearchesKeepTheFormsRequest)
{
    auto browser = create();
    browser->findChild<QListWidget *>(QStringLiteral("doorListWidget"))
        ->item(0)
        ->setCheckState(Qt::Checked);
    browser->findChild<QListWidget *>(QStringLiteral("doorListWidget"))
        ->item(1)
        ->setCheckState(Qt::Checked);
    browser->findChild<QLineEdit *>(QStringLiteral("cardNumberLineEdit"))
        ->setText(QStringLiteral("AB12"));
    browser->findChild<QComboBox *>("typeComboBox")
        ->setCurrentIndex(browser->findChild<QComboBox *>("typeComboBox")->findData(2));
    browser->findChild<QComboBox *>(QStringLiteral("stateComboBox"))
        ->setCurrentIndex(
            browser->findChild<QComboBox *>(QStringLiteral("stateComboBox"))->findData(43));
    // An empty name, given as the answer to the name question, saves nothing: the count stays at
    // 5.
    m_prompts.queueText(QString());
    browser->addRequest();
    EXPECT_EQ(browser->findChild<QComboBox *>("requestBox")->count(), 5);
    m_prompts.queueText(QStringLiteral("Denied at both"));
    browser->addRequest();
    ASSERT_EQ(browser->findChild<QComboBox *>("requestBox")->count(), 6);
    const QList<QByteArray> stored = storedRequests();
    // Saving one search writes the whole list, so the five built-in ones are stored along with it
    // and the new one comes last.
    ASSERT_EQ(stored.size(), 6);
    // The fixed fields take 8 + 8 + 4 + 8 + 4 + 4 + 4 + 4 + 1 + 4 = 49 bytes, the four characters
    // of "AB12" 2 bytes each and the two doors 4 bytes each: 65 in all.
    EXPECT_EQ(stored[5].size(), 49 + 4 * 2 + 2 * 4);
    const SavedRequest saved = readSaved(stored[5]);
    ASSERT_TRUE(saved.complete);
    // The dates in the form are not part of a saved search; both times are stored as 0.
    EXPECT_EQ(saved.time1, 0);
    EXPECT_EQ(saved.time2, 0);
    EXPECT_EQ(saved.doors, (QList<qint32> {0, 2}));
    EXPECT_EQ(saved.cardNo, QStringLiteral("AB12"));
    EXPECT_EQ(saved.type, 2);
    EXPECT_EQ(saved.state, 43);
    EXPECT_EQ(saved.limit, 500);

    // A stored user or state that the lists lack is added and chosen.
    QDoorEventQueryReq foreign;
    foreign.userId = 99;
    foreign.type = 2;
    foreign.state = 77;
    // Closes the first browser before the settings are rewritten, so that the next one has to load
    // the new list.
    browser.reset();
    {
        std::unique_ptr<GlobalSettingsInterface> group(
            m_kiv.shell().settingsManager()->globalSettings(QStringLiteral("doorSearches")));
        group->validate();
        // The second entry holds a single byte, too short even for the first field of 8 bytes.
        ASSERT_TRUE(writeSavedSearches(group.get(),
            {{QStringLiteral("Someone"), QDoorEventBrowser::encodeRequest(foreign)},
                {QStringLiteral("Broken"), QByteArray("\x01")}}));
    }
    auto other = create();
    // The stored list replaces the built-in searches instead of adding to them, and the unreadable
    // entry keeps its place.
    ASSERT_EQ(other->findChild<QComboBox *>("requestBox")->count(), 2);
    // The first search is applied on opening. No person has id 99, so the added entry shows the
    // number as its text.
    EXPECT_EQ(
        other->findChild<QComboBox *>(QStringLiteral("userComboBox"))->currentData().toLongLong(),
        99);
    EXPECT_EQ(other->findChild<QComboBox *>(QStringLiteral("userComboBox"))->currentText(),
        QStringLiteral("99"));
    EXPECT_EQ(
        other->findChild<QComboBox *>(QStringLiteral("stateComboBox"))->currentData().toInt(), 77);
    // The unreadable one has the defaults.
    EXPECT_EQ(other->requests().at(1).type, -1);
    EXPECT_EQ(other->requests().at(1).limit, 0);
}

TEST_F(DoorBrowserTest, ExportsTheResultAsCsv)
{
    auto browser = create();
    // The middle event has the latest time, so sorting by time in either direction would move it
    // away from the second place checked below.
    answer = {storedEvent(0, 40, "Access granted"), storedEvent(2, 43, "Access denied"),
        storedEvent(0, 41, "Access taken")};
    browser->searchEvents();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("doors.csv"));
    // Answers the question for the file name, so it has to be queued before the export starts.
    m_prompts.queueText(path);
    browser->exportCSV();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Opened without the text flag, so the \r before each line break is kept and can be checked.
    const QByteArray text = file.readAll();
    const QList<QByteArray> lines = text.split('\n');
    // A heading and three events, each ended by a line break, so splitting leaves an empty fifth
    // part.
    ASSERT_EQ(lines.size(), 5); // four lines and the empty rest
    EXPECT_TRUE(lines[0].startsWith("\"Time\""));
    // Each line ends with a separator even after its last field; a comma or a semicolon is
    // accepted.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(lines[i].endsWith(",\r") || lines[i].endsWith(";\r")) << lines[i].constData();
    EXPECT_TRUE(lines[2].contains("\"Access denied\""));
    ASSERT_GE(m_prompts.requests().size(), 2);
    // The first request is the question for the file and the last one the closing message,
    // whatever may come between them.
    EXPECT_EQ(m_prompts.requests()[0].title, QStringLiteral("Export table"));
    EXPECT_EQ(m_prompts.requests().last().text, QStringLiteral("Export finnished!"));
}

} // namespace
