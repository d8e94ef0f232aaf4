// The alarm-panel page on a served alarm-panel object, with recorders listed
// by the console's recorder controller; the action dialog answered through
// the pop-up runner.

#include "client/plugins/bolid/bolidaddactiondialog.h"
#include "client/plugins/bolid/bolidconfigview.h"
#include "client/plugins/bolid/kivpluginbolid.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/viewhostdialog.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/bolid_messages/bolidmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/widgets/hostbuttons.h"
#include "tests/support/client/widgets/recorderstore.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using tolmarc::test::applyButton;
using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::RecorderStore;
using tolmarc::test::ServedObject;

namespace {

// Path of the served panel object. open() appends it to the page name, which is how the page
// learns which object to ask; the last test leaves it out.
const QString kPath = QStringLiteral("object.network.bolid..tolmarc");

// Builds a stored row. Reserved3 carries a marker that the dialog answers in these tests do not
// touch, so an edit that rebuilt the row from the dialog alone would lose it and fail the edit
// test. The recorder name stays unset.
QBolidActionItem action(qint32 id, const char *code = "101")
{
    QBolidActionItem a;
    a.id = id;
    a.messageCode = QString::fromLatin1(code);
    a.camera = 1;
    a.dvrId = QStringLiteral("rec1");
    a.actionText = QStringLiteral("ShowCamera");
    a.Reserved3 = QStringLiteral("kept");
    return a;
}

QDvrInfo recorder(const char *id, const char *name)
{
    QDvrInfo info;
    info.dvrId = QString::fromLatin1(id);
    info.name = QString::fromLatin1(name);
    return info;
}

// Each test opens the real page in a host dialog against a fake panel object. Answers come from
// m_config and m_messages, what the page sends collects in m_sent, and message boxes land in
// m_prompts. A test calls serve() before open() if the page is to find an object, and sets
// m_dialog before an action that opens the add dialog.
class BolidConfigViewTest : public ::testing::Test
{
protected:
    BolidConfigViewTest()
        : m_store(m_console.app())
    {
        // Two recorders share the name "Gate" on purpose: a choice by name is then ambiguous, and
        // the tests can check which id the page takes.
        m_store.set(QStringLiteral("<item text=\"DVRs\" object=\"group.root\" group=\"1\">"
                                   "<item text=\"A\" object=\"rec1\"/>"
                                   "<item text=\"B\" object=\"rec2\"/>"
                                   "<item text=\"C\" object=\"rec3\"/></item>"),
            {recorder("rec1", "Hall"), recorder("rec2", "Gate"), recorder("rec3", "Gate")});
        EXPECT_TRUE(m_store.follow());
        // The plug-in must be initialized before open(), because that registers the page under the
        // name the host dialog asks for.
        auto *plugin = new QKivPluginBolid(QStringLiteral("tolmarc"), &m_console.shell());
        plugin->initialize(QString(), &m_console.shell());
        // Answers dialogs in place of a user. A dialog of another type, or one that appears while
        // m_dialog is empty, is rejected. The previous responder is kept for the destructor.
        m_previous = QPopupRunner::setDialogResponder([this](QDialog *dialog) {
            auto *d = qobject_cast<QBolidAddActionDialog *>(dialog);
            return d && m_dialog ? m_dialog(d) : int(QDialog::Rejected);
        });
        // The gap between 1 and 5 tells the id rules apart: the highest id plus one gives 6, while
        // the row count would give 3 and the first free id 2.
        m_config.bolidActionsList = {action(0), action(1, "102"), action(5)};
        m_config.orionPassword = QString();
        // Code 101 appears twice with different texts, so a lookup that took the last match would
        // show "Alarm twice" and fail.
        m_messages = {{"101", "Alarm", 1}, {"102", "Fire", 2}, {"101", "Alarm twice", 1}};
    }
    // The responder captures this fixture and outlives it unless replaced, so a later dialog would
    // call into a destroyed object.
    ~BolidConfigViewTest() override { QPopupRunner::setDialogResponder(m_previous); }

    // Puts the fake panel object in place. The handler looks at the fixture's members when a
    // message arrives, not when serve() runs, so a test may change the configuration, the messages
    // or the result between two requests.
    void serve()
    {
        m_object
            = std::make_unique<ServedObject>(&m_console.app(), kPath, [this](IfMsgBase *message) {
                  if (auto *get = qIfCast<IfBolidGetConfiguration>(message)) {
                      auto command = QIfHolder<IfBolidGetConfiguration>::adopt(get);
                      auto &r = *qCmdResponse<QBolidGetConfiguration>(command.get());
                      r.configuration = m_config;
                      r.state1 = QStringLiteral("Listening");
                      r.state2 = QString();
                      // Counts the loads, so a test can tell a page that read again after saving
                      // from one that only kept its own rows.
                      ++m_reads;
                      command->finish(1);
                  } else if (auto *list = qIfCast<IfBolidGetMessagesList>(message)) {
                      auto command = QIfHolder<IfBolidGetMessagesList>::adopt(list);
                      qCmdResponse<QBolidGetMessagesList>(command.get())->bolidMessagesList
                          = m_messages;
                      command->finish(1);
                  } else if (auto *set = qIfCast<IfBolidSetConfiguration>(message)) {
                      auto command = QIfHolder<IfBolidSetConfiguration>::adopt(set);
                      // Recorded before the result is decided, so m_sent also holds attempts that
                      // the server then refuses.
                      m_sent.append(
                          qCmdRequest<QBolidSetConfiguration>(command.get())->configuration);
                      // Only a successful store changes what the next read returns; after a
                      // refused one the server still answers with the old configuration.
                      if (m_setResult == 1)
                          m_config = m_sent.last();
                      command->finish(m_setResult);
                  }
              });
    }
    // The part of the name after "BolidConfigView." is the object path. The page's first read is
    // made while the dialog is being built, so the tests look at the widgets right after this
    // call.
    std::unique_ptr<QViewHostDialog> open()
    {
        return std::make_unique<QViewHostDialog>(QStringLiteral("BolidConfigView.") + kPath,
            QStringLiteral("Bolid"), m_console.services(), nullptr, QHash<QString, QVariant>(),
            true);
    }
    // The controller's first recorder named "Gate" (its order, not the tree's).
    QString firstGate() const
    {
        // Walks the controller's own order, since the expected id is the first match there; the
        // tree string above may list the recorders differently.
        IfDvrController *controller = m_store.controller();
        for (const QString &id : controller->dvrIds())
            if (controller->dvrInfo(id).name == "Gate")
                return id;
        return QString();
    }
    // Reads column 0, the action id, from top to bottom, so a comparison checks both which rows
    // exist and their order.
    static QStringList ids(QTreeWidget *tree)
    {
        QStringList texts;
        for (int r = 0; r < tree->topLevelItemCount(); ++r)
            texts.append(tree->topLevelItem(r)->text(0));
        return texts;
    }
    static void apply(QViewHostDialog &host) { applyButton(host)->click(); }
    // Answers the next dialog with OK after setting its fields.
    void answerWith(const char *message, const char *dvr, const char *camera)
    {
        // Captures by value because the responder runs after this function has returned. Only the
        // pointers are copied, so the texts must outlive the dialog, as string literals do. The
        // answer stays in force until m_dialog is set again.
        m_dialog = [=](QBolidAddActionDialog *d) {
            d->findChild<QComboBox *>("comboBoxMessages")->setCurrentText(message);
            d->findChild<QComboBox *>("comboBoxDvr")->setCurrentText(dvr);
            d->findChild<QLineEdit *>("lineEditCamera")->setText(camera);
            d->findChild<QLineEdit *>("lineEditElement")->setText("7");
            return int(QDialog::Accepted);
        };
    }

    // Declared first so that it is destroyed last: the recorder store and the served object are
    // both built on this console's application.
    KivFixture m_console;
    RecorderStore m_store;
    PromptRecorder m_prompts;
    std::unique_ptr<ServedObject> m_object;
    QPopupRunner::DialogResponder m_previous;
    std::function<int(QBolidAddActionDialog *)> m_dialog;
    QBolidConfiguration m_config;
    QList<QBolidMessage> m_messages;
    QList<QBolidConfiguration> m_sent;
    // The result the fake server gives to a store. 1 is success; the failure test uses 2.
    qint32 m_setResult = 1;
    int m_reads = 0;
};

} // namespace

TEST_F(BolidConfigViewTest, LoadsTheConfigurationAndAddsActionsWithFreshIds)
{
    // Set before open(), because the page takes its fields from the answer to its first read.
    m_config.port = 8090;
    m_config.isEnabled = true;
    m_config.orionInterfaceAddr = QStringLiteral("127.0.0.1");
    serve();
    std::unique_ptr<QViewHostDialog> host = open();
    auto *view = qobject_cast<QBolidConfigView *>(host->hostedWidget());
    ASSERT_TRUE(view);
    auto *tree = view->findChild<QTreeWidget *>("treeWidget");
    EXPECT_EQ(tree->columnCount(), 10);
    EXPECT_EQ(view->findChild<QLineEdit *>("lineEdit_port")->text(), "8090");
    EXPECT_EQ(view->findChild<QLabel *>("stateLabel1")->text(), "Listening");
    EXPECT_EQ(
        view->findChild<QLineEdit *>("lineEdit_orionPassword")->echoMode(), QLineEdit::Password);
    // Rows appear in the order the server listed them.
    EXPECT_EQ(ids(tree), (QStringList {"0", "1", "5"}));
    // The first fill comes before the message list.
    EXPECT_EQ(tree->topLevelItem(0)->text(4), "");

    // 0, 1, 5 -> 6; "Gate" twice: the first recorder's id; letters as camera 0.
    answerWith("Fire", "Gate", "x3");
    // Called directly instead of through a button. The call returns only after the responder has
    // answered the dialog, so the new row can be checked at once.
    view->addAction();
    EXPECT_EQ(ids(tree), (QStringList {"0", "1", "5", "6"}));
    const QBolidActionItem added = view->actions().last();
    // The highest loaded id is 5, so the new action gets 6.
    EXPECT_EQ(added.id, 6);
    EXPECT_EQ(added.messageCode, "102");
    EXPECT_EQ(added.dvrId, firstGate());
    EXPECT_EQ(added.dvrName, "Gate");
    EXPECT_EQ(added.camera, 0);
    EXPECT_EQ(added.addrElement, "7");
    EXPECT_EQ(added.actionText, "ShowCamera");
    EXPECT_TRUE(added.enabled);
    // Cancel adds nothing.
    m_dialog = [](QBolidAddActionDialog *) { return int(QDialog::Rejected); };
    view->addAction();
    // Three loaded rows plus the one added; the cancelled dialog leaves the count at 4.
    EXPECT_EQ(view->actions().size(), 4);

    // Apply sends the list; the server stores it and the page reads it again.
    answerWith("Alarm", "Hall", "3");
    view->addAction();
    // Not a number as a whole, so the port is sent as 0 and not as 80.
    view->findChild<QLineEdit *>("lineEdit_orionPort")->setText("80a");
    apply(*host);
    ASSERT_EQ(m_sent.size(), 1);
    // Three loaded actions, then ids 6 and 7 from the two accepted dialogs.
    EXPECT_EQ(m_sent[0].bolidActionsList.size(), 5);
    EXPECT_EQ(m_sent[0].bolidActionsList.last().camera, 3);
    EXPECT_EQ(m_sent[0].orionPort, 0);
    EXPECT_EQ(m_sent[0].port, 8090);
    EXPECT_TRUE(m_sent[0].isEnabled);
    // The stored password is empty and the field was not touched, so it goes back empty.
    EXPECT_EQ(m_sent[0].orionPassword, "");
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_prompts.requests()[0].text, "Configuration saved.");
    // One read when the page opened and one after the successful store.
    EXPECT_EQ(m_reads, 2);
    // The column of the message text shows the first message of the code.
    EXPECT_EQ(tree->topLevelItem(0)->text(4), "Alarm");
    // The second read fills the rows again, this time with the message list known, which is why
    // the texts missing after the first fill are present now.
    EXPECT_EQ(tree->topLevelItem(1)->text(4), "Fire");
    host->resize(1128, 779);
    tolmarc::test::keepScreenshot(host.get(), "bolid-config-page");
}

// Each case loads a list, adds one action and checks its id. For {7, 2} the last id plus one would
// be 3 and the count 2, which is already taken; the highest plus one gives 8. An empty list starts
// at 0.
TEST_F(BolidConfigViewTest, NewIdsStayUniqueInAnyOrder)
{
    struct Case
    {
        QList<qint32> ids;
        qint32 next;
    };
    // An unordered list (written through the HTTP API) must not get a
    // repeated id.
    const Case cases[] = {{{}, 0}, {{0}, 1}, {{0, 1, 5}, 6}, {{7, 2}, 8}, {{3, 9, 4}, 10}};
    // Serving once is enough: every open() below makes the page read the configuration set in that
    // round.
    serve();
    for (const Case &c : cases) {
        m_config.bolidActionsList.clear();
        for (qint32 id : c.ids)
            m_config.bolidActionsList.append(action(id));
        // A new page per case, so no rows or ids carry over from the case before.
        std::unique_ptr<QViewHostDialog> host = open();
        auto *view = qobject_cast<QBolidConfigView *>(host->hostedWidget());
        answerWith("Alarm", "Hall", "1");
        view->addAction();
        EXPECT_EQ(view->actions().last().id, c.next) << c.ids.size();
    }
}

// Actions are found through the selected id, so the test watches both which row changes and when
// the selection ends.
TEST_F(BolidConfigViewTest, RemoveAndEditHitTheSelectedAction)
{
    serve();
    std::unique_ptr<QViewHostDialog> host = open();
    auto *view = qobject_cast<QBolidConfigView *>(host->hostedWidget());
    auto *tree = view->findChild<QTreeWidget *>("treeWidget");
    auto *remove = view->findChild<QPushButton *>("removeButton");
    // Without a click nothing goes.
    remove->click();
    EXPECT_EQ(ids(tree), (QStringList {"0", "1", "5"}));
    // Row 2 holds id 5. The slot is called directly, standing in for the mouse click that selects
    // the action.
    view->treeItemClicked(tree->topLevelItem(2), 0);
    remove->click();
    // The second click must hit nothing: removing an action also ends its selection, otherwise id
    // 1 or 0 could go as well.
    remove->click();
    EXPECT_EQ(ids(tree), (QStringList {"0", "1"}));
    // The removed last id is given again.
    answerWith("Alarm", "Hall", "2");
    // With 5 gone the highest id is 1, so the new one is 2. Ids are unique within the current
    // list, not over its history.
    view->addAction();
    EXPECT_EQ(ids(tree), (QStringList {"0", "1", "2"}));

    // A double click edits in place: same id, same row, unset fields kept.
    answerWith("Fire", "Gate", "9");
    view->treeItemDoubleClicked(tree->topLevelItem(0), 0);
    // -1 means no selection. An edit ends with none, so a following click on remove cannot delete
    // the row just edited.
    EXPECT_EQ(view->selectedId(), -1);
    EXPECT_EQ(ids(tree), (QStringList {"0", "1", "2"}));
    const QBolidActionItem edited = view->actions().first();
    EXPECT_EQ(edited.id, 0);
    EXPECT_EQ(edited.camera, 9);
    EXPECT_EQ(edited.messageCode, "102");
    EXPECT_EQ(edited.dvrId, firstGate());
    // The dialog has no say in this field here, so its survival shows that the edit changes the
    // existing action and does not replace it.
    EXPECT_EQ(edited.Reserved3, "kept");
    EXPECT_EQ(tree->topLevelItem(0)->text(2), "9");

    // The dialog shows the action it edits.
    m_dialog = [](QBolidAddActionDialog *d) {
        EXPECT_EQ(d->findChild<QComboBox *>("comboBoxMessages")->currentText(), "Fire");
        EXPECT_EQ(d->findChild<QComboBox *>("comboBoxDvr")->currentText(), "Gate");
        EXPECT_EQ(d->findChild<QLineEdit *>("lineEditCamera")->text(), "9");
        return int(QDialog::Rejected);
    };
    view->treeItemDoubleClicked(tree->topLevelItem(0), 0);
    EXPECT_EQ(view->actions().first().camera, 9);
}

// A refused store must not cost the user the unsaved rows: they stay on the page and a second
// Apply sends them again.
TEST_F(BolidConfigViewTest, FailedSaveKeepsTheListForAnotherApply)
{
    serve();
    std::unique_ptr<QViewHostDialog> host = open();
    auto *view = qobject_cast<QBolidConfigView *>(host->hostedWidget());
    answerWith("Alarm", "Hall", "4");
    view->addAction();
    m_setResult = 2;
    apply(*host);
    EXPECT_EQ(view->actions().size(), 4);
    // Still only the opening read. Reading again after a failure would replace the four rows with
    // the server's three.
    EXPECT_EQ(m_reads, 1);
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_NE(m_prompts.requests()[0].text.indexOf("Can't set Bolid configuration !"), -1);
    m_setResult = 1;
    apply(*host);
    ASSERT_EQ(m_sent.size(), 2);
    // The second attempt carries the added action too, and its success brings the read that the
    // first one left out.
    EXPECT_EQ(m_sent[1].bolidActionsList.size(), 4);
    EXPECT_EQ(m_reads, 2);
}

// The page name carries no object path and serve() is not called, so the page has nobody to ask.
TEST_F(BolidConfigViewTest, WithoutTheObjectNothingIsLoadedOrSent)
{
    std::unique_ptr<QViewHostDialog> host
        = std::make_unique<QViewHostDialog>(QStringLiteral("BolidConfigView"), QString(),
            m_console.services(), nullptr, QHash<QString, QVariant>(), true);
    QWidget *view = host->hostedWidget();
    // The label does not show "Listening", the text a served object would have supplied.
    EXPECT_EQ(view->findChild<QLabel *>("stateLabel1")->text(), "T");
    EXPECT_EQ(view->findChild<QTreeWidget *>("treeWidget")->topLevelItemCount(), 0);
    apply(*host);
    // Neither the success box nor the error box appears, because no store was attempted.
    EXPECT_TRUE(m_prompts.requests().isEmpty());
}
