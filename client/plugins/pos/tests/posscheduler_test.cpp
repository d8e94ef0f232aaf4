// The POS trigger of a scheduler task on a served scheduler object: what it
// shows of the stored item, the recorder's terminals and event types, and what
// it stores.

#include "client/plugins/pos/kivpluginpos.h"
#include "client/plugins/pos/posschedulereventconfigview.h"
#include "client/shell/viewmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/pos_messages/posmessages.h"
#include "tests/support/client/scheduler/itemformserver.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/recorderlink.h"
#include "tests/support/client/window/schedulerform.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::ItemFormServer;
using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::waitFor;

namespace {

// Checks a trigger form against a scheduler whose answers the tests choose. A form opened for a
// task and event reads the stored item, then asks for the chosen recorder's terminals and event
// types, and sends one request when OK is clicked. The fixture's answer function tells the two
// questions apart by whether they name a device and logs each in m_asked, so stored values and
// result codes must be set before the step that triggers the question. The last test replaces the
// served object with a recorder peer over a direct link. Combo boxes are compared as "text=data"
// strings, so a wrong number behind a right name shows.
QStringList entries(QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i) + "=" + box->itemData(i).toString();
    return list;
}

// The served object is registered under this path and the form is pointed at it, so both sides
// have to use the same constant.
const QString kScheduler = QStringLiteral("object.scheduler..tolmarc");

// Member order matters here: m_scheduler is constructed from m_console's application, so the
// console has to be declared before it.
class PosSchedulerTest : public ::testing::Test
{
protected:
    PosSchedulerTest()
        : m_scheduler(&m_console.app(), kScheduler)
    {
        auto *plugin = new QKivPluginPos(QStringLiteral("tolmarc"), &m_console.shell());
        plugin->initialize(QString(), &m_console.shell());
        // One request type carries two questions. With an empty infoDevice it asks for the stored
        // item, with a device name it asks for that recorder's lists. A device without an entry in
        // the hashes gets empty lists, as rec1 does for its event types.
        m_scheduler.answer = [this](const QGetPosSchedulerEventRequest &request,
                                 QGetPosSchedulerEventResponse &answer) {
            const QString device = request.infoDevice;
            m_asked.append(device);
            if (!device.isEmpty()) {
                answer.infoPosList = m_terminals.value(device);
                answer.infoPosEvents = m_types.value(device);
            }
            // Each question has its own result code, so a test can fail the lists while the item
            // is still read, or the other way round. The tests use 1 for success and 2 for
            // failure.
            return device.isEmpty() ? m_scheduler.getResult : m_infoResult;
        };
        m_scheduler.stored.deviceNames = QStringList {"Hall", "Gate"};
        m_scheduler.stored.deviceIds = QStringList {"rec1", "rec2"};
        m_scheduler.stored.deviceId = "rec2";
        // Terminal and event type are numbers into rec2's lists below: 3 is "Till 3" and 1 is
        // "Void".
        m_scheduler.stored.posId = 3;
        m_scheduler.stored.eventType = 1;
        m_scheduler.stored.minPrice = 0;
        // Prices are stored in hundredths, so 1250 is shown as 12.5.
        m_scheduler.stored.maxPrice = 1250;
        m_scheduler.stored.name = "beer";
        m_terminals["rec1"] = QStringList {"Till A"};
        // The position in the list is the terminal's number. The two empty names keep "Till 3" at
        // number 3; dropping them would move it to 1.
        m_terminals["rec2"] = QStringList {"Till 0", "", "", "Till 3"};
        m_types["rec2"] = QStringList {"Sale", "Void"};
    }

    // Opens the form for fixed task and event ids, which the tests expect back in the request that
    // stores the item.
    std::unique_ptr<QPosSchedulerEventConfigView> open()
    {
        return tolmarc::test::openSchedulerForm<QPosSchedulerEventConfigView>(m_console.shell(),
            QStringLiteral("PosSchedulerEventConfig"), QStringLiteral("task-1"),
            QStringLiteral("event-2"), kScheduler);
    }
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. A missing
    // widget is reported by its object name and null is returned.
    template <class Widget> static Widget *field(QWidget *view, const char *name)
    {
        auto *widget = view->findChild<Widget *>(QString::fromLatin1(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    static QPushButton *ok(QDialog *view) { return tolmarc::test::schedulerFormOk(view); }

    KivFixture m_console;
    PromptRecorder m_prompts;
    ItemFormServer<QPosGetSchedulerEvent, QPosSetSchedulerEvent> m_scheduler;
    QHash<QString, QStringList> m_terminals;
    QHash<QString, QStringList> m_types;
    // The infoDevice of each request in order of arrival; an empty entry is a question for the
    // item itself.
    QStringList m_asked;
    // Result code for questions about a recorder's lists; the item's own code is
    // m_scheduler.getResult.
    qint32 m_infoResult = 1;
};

} // namespace

TEST_F(PosSchedulerTest, ShowsTheStoredTriggerAndStoresItBack)
{
    auto view = open();
    ASSERT_TRUE(view);
    // The item, then the chosen recorder's lists once.
    EXPECT_EQ(m_asked, QStringList({"", "rec2"}));
    auto *devices = field<QComboBox>(view.get(), "deviceComboBox");
    auto *terminals = field<QComboBox>(view.get(), "posComboBox");
    auto *types = field<QComboBox>(view.get(), "eventTypeComboBox");
    EXPECT_EQ(entries(devices), QStringList({"Hall=rec1", "Gate=rec2"}));
    EXPECT_EQ(devices->currentIndex(), 1);
    // Unnamed terminals are left out; each keeps its own number.
    EXPECT_EQ(entries(terminals), QStringList({"All=-1", "Till 0=0", "Till 3=3"}));
    EXPECT_EQ(terminals->currentText(), "Till 3");
    EXPECT_EQ(types->currentText(), "Void");
    EXPECT_EQ(field<QLineEdit>(view.get(), "minPriceLineEdit")->text(), "0");
    EXPECT_EQ(field<QLineEdit>(view.get(), "maxPriceLineEdit")->text(), "12.5");
    EXPECT_EQ(field<QLineEdit>(view.get(), "nameLineEdit")->text(), "beer");
    tolmarc::test::keepScreenshot(view.get(), "pos-scheduler-event");

    // Just the lower price is edited. It has to arrive as 1234, while the untouched upper price
    // goes from 1250 to the text 12.5 and back to 1250 without loss.
    field<QLineEdit>(view.get(), "minPriceLineEdit")->setText("12.34");
    ok(view.get())->click();
    // Stops the test here when nothing was sent, since the next line indexes the list.
    ASSERT_EQ(m_scheduler.sent.size(), 1);
    const QSetPosSchedulerEventRequest &sent = m_scheduler.sent[0];
    EXPECT_EQ(sent.taskId, "task-1");
    EXPECT_EQ(sent.eventId, "event-2");
    EXPECT_EQ(sent.deviceId, "rec2");
    EXPECT_EQ(sent.posId, 3);
    EXPECT_EQ(sent.eventType, 1);
    EXPECT_EQ(sent.minPrice, 1234);
    EXPECT_EQ(sent.maxPrice, 1250);
    EXPECT_EQ(sent.name, "beer");
    EXPECT_EQ(view->result(), QDialog::Accepted);
}

TEST_F(PosSchedulerTest, ChangingTheRecorderAsksForItsListsAndGoesBackToAll)
{
    auto view = open();
    ASSERT_TRUE(view);
    auto *terminals = field<QComboBox>(view.get(), "posComboBox");
    auto *types = field<QComboBox>(view.get(), "eventTypeComboBox");
    // The checks follow without waiting, so the form must have asked and filled its lists by the
    // time setCurrentIndex returns.
    field<QComboBox>(view.get(), "deviceComboBox")->setCurrentIndex(0);
    EXPECT_EQ(m_asked.last(), "rec1");
    EXPECT_EQ(entries(terminals), QStringList({"All=-1", "Till A=0"}));
    // m_types has no entry for rec1, so its list of types comes back empty and just the form's own
    // "All" remains.
    EXPECT_EQ(entries(types), QStringList({"All=-1"}));
    EXPECT_EQ(terminals->currentIndex(), 0);

    // A failed question leaves "All" alone and says so.
    m_infoResult = 2;
    // Drops earlier prompts so that the count below covers this one change.
    m_prompts.clear();
    // The answer still carries rec2's lists along with the failing result. Seeing "All" alone
    // shows that the form goes by the result and not by the lists.
    field<QComboBox>(view.get(), "deviceComboBox")->setCurrentIndex(1);
    EXPECT_EQ(entries(terminals), QStringList({"All=-1"}));
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_TRUE(m_prompts.requests()[0].text.contains("Unable to get configuration!"));
    ok(view.get())->click();
    ASSERT_EQ(m_scheduler.sent.size(), 1);
    EXPECT_EQ(m_scheduler.sent[0].deviceId, "rec2");
    // "All" is stored as -1, the data behind that entry. The stored terminal 3 is not brought back
    // when its recorder is chosen again.
    EXPECT_EQ(m_scheduler.sent[0].posId, -1);
    EXPECT_EQ(m_scheduler.sent[0].eventType, -1);
}

TEST_F(PosSchedulerTest, StoredValuesAndTypedPrices)
{
    struct Case
    {
        qint64 posId;
        qint32 eventType;
        const char *terminal;
        const char *type;
    };
    // -1, a number the list lacks and an unnamed number select "All".
    for (const Case &c :
        {Case {-1, -1, "All", "All"}, Case {7, 5, "All", "All"}, Case {1, 0, "All", "Sale"}}) {
        // The form reads the item while it opens, so the values are set before open(). In the last
        // case terminal 1 is one of rec2's unnamed ones and falls back to "All", while type 0 is a
        // real entry, "Sale".
        m_scheduler.stored.posId = c.posId;
        m_scheduler.stored.eventType = c.eventType;
        auto view = open();
        ASSERT_TRUE(view);
        EXPECT_EQ(field<QComboBox>(view.get(), "posComboBox")->currentText(), c.terminal)
            << c.posId;
        EXPECT_EQ(field<QComboBox>(view.get(), "eventTypeComboBox")->currentText(), c.type)
            << c.eventType;
    }
    // Text is turned into hundredths and rounded: 0.005 gives 0.5 and becomes 1, and 1e3 gives
    // 100000. Empty or non-numeric text gives 0. Values beyond qint32 stop at its limits; the
    // lower one is written as a subtraction because 2147483648 does not fit an int literal.
    const std::pair<const char *, qint32> prices[]
        = {{"12.34", 1234}, {"", 0}, {"abc", 0}, {"0.005", 1}, {"1e3", 100000}, {"-2.5", -250},
            {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const auto &price : prices)
        EXPECT_EQ(QPosSchedulerEventConfigView::priceValue(price.first), price.second)
            << price.first;
}

TEST_F(PosSchedulerTest, WithoutRecordersOnlyAllIsOffered)
{
    // Names, ids and the chosen id are cleared together, so the item names no recorder at all.
    m_scheduler.stored.deviceNames.clear();
    m_scheduler.stored.deviceIds.clear();
    m_scheduler.stored.deviceId.clear();
    auto view = open();
    ASSERT_TRUE(view);
    // The placeholder has empty data, so entries() ends it with a bare "=". The text shown is "No
    // device available !".
    EXPECT_EQ(entries(field<QComboBox>(view.get(), "deviceComboBox")),
        QStringList({"No device available !="}));
    EXPECT_EQ(entries(field<QComboBox>(view.get(), "posComboBox")), QStringList({"All=-1"}));
    EXPECT_EQ(entries(field<QComboBox>(view.get(), "eventTypeComboBox")), QStringList({"All=-1"}));
    // Without a device there is nobody to ask for lists, so the item's question stays the only
    // one, although the item still holds terminal 3 and type 1.
    EXPECT_EQ(m_asked, QStringList({""}));
}

TEST_F(PosSchedulerTest, FailedReadOrStoreLosesNothing)
{
    // Nothing read: the stored trigger is not overwritten with the form's
    // defaults.
    m_scheduler.getResult = 2;
    auto failed = open();
    ASSERT_TRUE(failed);
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_TRUE(m_prompts.requests()[0].text.contains("Unable to get configuration!"));
    // After a failed read, OK has to send no request at all.
    tolmarc::test::expectOkSendsNothing(failed.get(), m_scheduler);

    // A refused store keeps the form and what was typed.
    m_scheduler.getResult = 1;
    // Reading works again and storing is refused, so the form opens with the real item and fails
    // only on OK.
    m_scheduler.setResult = 2;
    auto view = open();
    field<QLineEdit>(view.get(), "nameLineEdit")->setText("wine");
    m_prompts.clear();
    ok(view.get())->click();
    // The count runs over the whole test, so 1 also confirms that the form whose read failed sent
    // nothing.
    EXPECT_EQ(m_scheduler.sent.size(), 1);
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_TRUE(m_prompts.requests()[0].text.contains("Unable to setConfiguration!"));
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(field<QLineEdit>(view.get(), "nameLineEdit")->text(), "wine");
    EXPECT_NE(view->result(), QDialog::Accepted);
}

// Against the scheduler of a recorder (the recorder simulator's role
// "serial", linked straight): stored, then read back by a new form.
TEST(PosSchedulerPeer, TheTriggerRoundTripsThroughTheRecordersScheduler)
{
    KivFixture console;
    PromptRecorder prompts;
    auto *plugin = new QKivPluginPos(QStringLiteral("tolmarc"), &console.shell());
    plugin->initialize(QString(), &console.shell());
    // The peer has to report a port before the link can connect to it; its error output goes into
    // the message if it does not.
    nettest::Peer peer(
        QStringList {"recorder", "--count", "1", "--role", "serial", "--device", "shop.rec"},
        "recorderpeer.py");
    ASSERT_GT(peer.port(), 0) << peer.errors().toStdString();
    auto link = std::make_unique<tolmarc::test::RecorderLink>(
        console.shell().app(), QStringLiteral("shop.rec"), 0);
    ASSERT_TRUE(link->startDirect(peer.port(), "pos-admin", "pos-pw"))
        << link->error().toStdString();
    // Creates the form through the view manager and sets the ids and the scheduler path before
    // loadItem(), because the question it sends carries them.
    auto open = [&] {
        std::unique_ptr<QPosSchedulerEventConfigView> view(
            qobject_cast<QPosSchedulerEventConfigView *>(console.shell().viewManager()->createView(
                nullptr, QStringLiteral("PosSchedulerEventConfig"), nullptr, nullptr, {})));
        EXPECT_TRUE(view);
        view->setTaskId(QStringLiteral("task-9"));
        view->setItemId(QStringLiteral("event-1"));
        view->setSchedulerObject(QStringLiteral("object.scheduler..shop.rec"));
        view->loadItem();
        view->show();
        return view;
    };
    // Waits until the peer has logged a line that starts with the text. The first word of each
    // line is skipped, so the text starts at the command.
    auto said = [&](const QString &text) {
        return waitFor([&] {
            for (const QString &line : peer.lines())
                if (line.section(' ', 1).startsWith(text))
                    return true;
            return false;
        });
    };

    auto view = open();
    ASSERT_TRUE(view);
    // The same two steps as on the served object: the item is read without naming a device, then
    // the lists of its recorder are requested.
    ASSERT_TRUE(said("pos-scheduler-get task-9 event-1 -"));
    ASSERT_TRUE(said("pos-scheduler-get task-9 event-1 shop.rec"));
    auto *terminals = view->findChild<QComboBox *>("posComboBox");
    EXPECT_EQ(entries(terminals), QStringList({"All=-1", "Till 1=0", "Till 3=2"}));
    terminals->setCurrentText("Till 3");
    // "Void" is number 2 in this recorder's list, not 1 as in the fixture above. The number stored
    // has to come from the list the recorder sent.
    view->findChild<QComboBox *>("eventTypeComboBox")->setCurrentText("Void");
    view->findChild<QLineEdit *>("minPriceLineEdit")->setText("12.34");
    view->findChild<QLineEdit *>("maxPriceLineEdit")->setText("");
    view->findChild<QLineEdit *>("nameLineEdit")->setText("beer");
    view->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    ASSERT_TRUE(said("pos-scheduler-set "));
    // The log is read after the wait above, so first() has a line to return.
    const QString stored = peer.lines().filter(" pos-scheduler-set ").first();
    for (const char *part : {"\"deviceId\": \"shop.rec\"", "\"posId\": 2", "\"eventType\": 2",
             "\"minPrice\": 1234", "\"maxPrice\": 0", "\"name\": \"beer\""})
        EXPECT_TRUE(stored.contains(part)) << part << " in " << stored.toStdString();

    // The new form is opened before the old one is destroyed by the assignment. The terminals
    // pointer belongs to the old form and must not be used after this.
    view = open();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->findChild<QComboBox *>("deviceComboBox")->currentText(), "Shop tills");
    EXPECT_EQ(view->findChild<QComboBox *>("posComboBox")->currentText(), "Till 3");
    EXPECT_EQ(view->findChild<QComboBox *>("eventTypeComboBox")->currentText(), "Void");
    EXPECT_EQ(view->findChild<QLineEdit *>("minPriceLineEdit")->text(), "12.34");
    // The empty upper price was stored as 0 and is shown as empty text again, unlike a lower price
    // of 0, which the first test sees as "0".
    EXPECT_EQ(view->findChild<QLineEdit *>("maxPriceLineEdit")->text(), "");
    EXPECT_TRUE(prompts.requests().isEmpty());
    // The form is closed before the link it talks over, and both go while the peer and the console
    // still exist.
    view.reset();
    link.reset();
}
