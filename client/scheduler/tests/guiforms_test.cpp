// The forms of the console's own scheduler actions against a scheduler object
// served in the test: what they offer, what they read and store, and their
// parameter and file questions.

#include "consolestandins.h"
#include "tests/support/client/scheduler/fakescheduler.h"

#include "client/scheduler/schedulerguiforms.h"
#include "client/scheduler/schedulerkivmodule.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/schedulerform.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <functional>

using tolmarc::test::FakeScheduler;
using tolmarc::test::KivFixture;
using tolmarc::test::LayoutStandIn;
using tolmarc::test::openSchedulerForm;
using tolmarc::test::PromptRecorder;
using tolmarc::test::WindowStandIn;

namespace {

// Checks the scheduler action forms by opening them on task.001 and working their widgets, found
// by object name. The lambdas in the fake scheduler's handlers, keyed by command name, fill the
// answer to a form's Get and inspect the request of its Set, so a value can be followed from
// answer to widget to request. A handler has to be in place before the form that needs it is
// opened, and a prompt or dialog answer before the click that asks for it. The fixture supplies
// one window and two layouts, and its destructor takes back what the shell and the popup runner
// were given.
const QString kFormsPath = QStringLiteral("scheduler..formtest");
// Serves both as an entry of the channel tree and as the stored choice; the combo box can select
// it only because the two are equal.
const QString kYardAudio = QStringLiteral("audio..live..0..dvr1..0");
// The recorder item has a text but no object, so it groups its two channels and cannot be a choice
// itself.
const QString kChannels
    = QStringLiteral("<item><item text=\"Recorder 1\" icon=\"dvr\">"
                     "<item text=\"Audio 1\" object=\"%1\"/>"
                     "<item text=\"Audio 2\" object=\"audio..live..0..dvr1..1\"/>"
                     "</item></item>")
          .arg(kYardAudio);

// The objects of the combo box's items in tree order, those without one left out.
QStringList objects(QXmlComboBox *combo)
{
    QStringList found;
    // The iterator goes depth first, a parent before its children. The cast is unchecked: the tree
    // may hold QXmlTreeWidgetItem items only.
    for (QTreeWidgetItemIterator it(combo->tree()); *it; ++it) {
        const QString object = static_cast<QXmlTreeWidgetItem *>(*it)->object();
        if (!object.isEmpty())
            found.append(object);
    }
    return found;
}

// Members are built in the order declared and destroyed in reverse. The modules therefore stand
// before the application fixture, and the fake scheduler, which is given that application, after
// it.
class GuiFormTest : public ::testing::Test
{
protected:
    GuiFormTest()
        : m_modules({qSchedulerKivModule()})
        , m_scheduler(&m_fixture.app(), kFormsPath)
        , m_yard("Yard monitor")
    {
        // The id must be the one that open() passes, as the forms are opened for this task.
        m_scheduler.tasks = {{"task.001", "One", false}};
        m_layouts.install(m_fixture.shell());
        m_layouts.add("layout.yard", "Yard");
        m_layouts.add("layout.gate", "Gate");
        // The shell gets a pointer to a member of this fixture, so the window has to be withdrawn
        // before m_yard goes.
        m_fixture.shell().windows()->addWindow("window.n1", {}, &m_yard);
    }
    ~GuiFormTest() override
    {
        // The destructor body runs while the members still exist, so both the shell and the window
        // are alive here.
        m_fixture.shell().windows()->removeWindow("window.n1");
        // The responder is shared by the whole program and may hold references to a test's local
        // variables, which are gone by now. Left in place, it would be called by the next dialog
        // of another test.
        QPopupRunner::setDialogResponder({});
    }

    // The caller owns the form. Form may be the common base, as in the table of cases, or the
    // class of one form where a test needs it.
    template <class Form> std::unique_ptr<Form> open(const char *view, const char *item)
    {
        return openSchedulerForm<Form>(m_fixture.shell(), view, "task.001", item, kFormsPath);
    }

    QKivModules m_modules;
    KivFixture m_fixture;
    FakeScheduler m_scheduler;
    LayoutStandIn m_layouts;
    WindowStandIn m_yard;
    PromptRecorder m_prompts;
};

} // namespace

// Each form shows what Get answered and, on Ok pressed, sends what it shows;
// after a failed Set it stays open.
TEST_F(GuiFormTest, EachFormReadsItsItemAndStoresItOnOkPressed)
{
    // One round trip as data: the form is not edited between loading and Ok, so stored expects the
    // values that answer supplied.
    struct Case
    {
        const char *view;
        const char *item;
        const char *title;
        const char *get;
        const char *set;
        std::function<void(IfCmd *)> answer;
        // Called twice for each case: after loading, and again after a refused Set, when the
        // widgets must still hold the same values.
        std::function<void(QSchedulerFormBase *)> shown;
        // Runs inside the Set handler, on the request as the form sent it.
        std::function<void(IfCmd *)> stored;
    };
    const Case cases[] = {
        {"SchedulerLayoutActionConfig", "SchedulerLayoutAction.001", "Show layout",
            "SchedulerGetLayoutAction", "SchedulerSetLayoutAction",
            [](IfCmd *c) {
                qCmdResponse<QSchedulerGetLayoutAction>(c)->monitor = "window.n1";
                // The second of the two layouts, so that a form which just kept its first entry
                // would not pass.
                qCmdResponse<QSchedulerGetLayoutAction>(c)->layout = "layout.gate";
            },
            [](QSchedulerFormBase *f) {
                auto *form = static_cast<QSchedulerLayoutActionConfigView *>(f);
                EXPECT_EQ(
                    form->findChild<QXmlComboBox *>("monitorBox")->selectedObject(), "window.n1");
                EXPECT_EQ(
                    form->findChild<QXmlComboBox *>("layoutBox")->selectedObject(), "layout.gate");
            },
            [](IfCmd *c) {
                auto *r = qCmdRequest<QSchedulerSetLayoutAction>(c);
                EXPECT_EQ(r->taskId, "task.001");
                // The task id comes from open() and the action id is the item the form was opened
                // for; without them a Set could not tell which action it changes.
                EXPECT_EQ(r->actionId, "SchedulerLayoutAction.001");
                EXPECT_EQ(r->monitor, "window.n1");
                EXPECT_EQ(r->layout, "layout.gate");
            }},
        {"SchedulerMessageActionConfig", "SchedulerMessageAction.001", "Show message",
            "SchedulerGetMessageAction", "SchedulerSetMessageAction",
            [](IfCmd *c) {
                // Markup, a parameter and a line break together: the text has to come back
                // character for character, neither rendered nor joined into one line.
                qCmdResponse<QSchedulerGetMessageAction>(c)->message = "<b>%EventName%</b>\nnow";
                qCmdResponse<QSchedulerGetMessageAction>(c)->action = "ToolboxViewAction";
            },
            [](QSchedulerFormBase *f) {
                auto *form = static_cast<QSchedulerMessageActionConfigView *>(f);
                EXPECT_EQ(form->findChild<QPlainTextEdit *>("messageEdit")->toPlainText(),
                    "<b>%EventName%</b>\nnow");
                EXPECT_EQ(form->findChild<QXmlComboBox *>("comboBox")->selectedObject(),
                    "ToolboxViewAction");
            },
            [](IfCmd *c) {
                auto *r = qCmdRequest<QSchedulerSetMessageAction>(c);
                EXPECT_EQ(r->message, "<b>%EventName%</b>\nnow");
                EXPECT_EQ(r->action, "ToolboxViewAction");
            }},
        {"SchedulerAudioActionConfig", "SchedulerAudioAction.001", "Set audio channel",
            "SchedulerGetAudioAction", "SchedulerSetAudioAction",
            [](IfCmd *c) {
                qCmdResponse<QSchedulerGetAudioAction>(c)->channels = kChannels;
                qCmdResponse<QSchedulerGetAudioAction>(c)->audio = kYardAudio;
            },
            [](QSchedulerFormBase *f) {
                auto *form = static_cast<QSchedulerAudioActionConfigView *>(f);
                EXPECT_EQ(
                    form->findChild<QXmlComboBox *>("comboBox")->selectedObject(), kYardAudio);
                // Two entries from a tree of three named items, because the recorder has no
                // object.
                EXPECT_EQ(objects(form->findChild<QXmlComboBox *>("comboBox")),
                    (QStringList {kYardAudio, "audio..live..0..dvr1..1"}));
            },
            [](IfCmd *c) {
                EXPECT_EQ(qCmdRequest<QSchedulerSetAudioAction>(c)->audio, kYardAudio);
            }},
        {"SchedulerPlaySoundActionConfig", "SchedulerPlaySoundAction.001", "Play sound",
            "SchedulerGetPlaySoundAction", "SchedulerSetPlaySoundAction",
            [](IfCmd *c) {
                // The form only carries the path: it is shown and sent back unchanged, with no
                // need for such a file.
                qCmdResponse<QSchedulerGetPlaySoundAction>(c)->mediaSource = "/no/such/file.wav";
            },
            [](QSchedulerFormBase *f) {
                auto *form = static_cast<QSchedulerPlaySoundActionConfigView *>(f);
                EXPECT_EQ(form->findChild<QLineEdit *>(QStringLiteral("mediaSourceEdit"))->text(),
                    "/no/such/file.wav");
                EXPECT_EQ(form->findChild<QToolButton *>("toolButton")->text(), "open");
            },
            [](IfCmd *c) {
                EXPECT_EQ(
                    qCmdRequest<QSchedulerSetPlaySoundAction>(c)->mediaSource, "/no/such/file.wav");
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.view);
        // The handlers refer to this round's case and counter. That holds because each case has
        // command names of its own, so a later round does not call them.
        m_scheduler.handlers.insert(c.get, [&](IfCmd *command) {
            c.answer(command);
            return true;
        });
        int stores = 0;
        m_scheduler.handlers.insert(c.set, [&](IfCmd *command) {
            c.stored(command);
            ++stores;
            return true;
        });
        auto form = open<QSchedulerFormBase>(c.view, c.item);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->windowTitle(), c.title);
        ASSERT_TRUE(form->isLoaded());
        c.shown(form.get());
        // Pressed, not yet released.
        QTest::mousePress(form->findChild<QPushButton *>("okButton"), Qt::LeftButton);
        // Checked between press and release: the button acts on the press, and the Set is finished
        // before the press returns.
        EXPECT_EQ(stores, 1);
        EXPECT_EQ(form->result(), QDialog::Accepted);
        QTest::mouseRelease(form->findChild<QPushButton *>("okButton"), Qt::LeftButton);

        auto cancelled = open<QSchedulerFormBase>(c.view, c.item);
        QTest::mousePress(cancelled->findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
        EXPECT_EQ(cancelled->result(), QDialog::Rejected);
        // Still one: neither the release of Ok nor the cancelled form has sent another Set.
        EXPECT_EQ(stores, 1);

        // Only the Set is refused; the Get goes on answering, so the form opens filled as before.
        m_scheduler.failing = QStringList {c.set};
        auto refused = open<QSchedulerFormBase>(c.view, c.item);
        // QDialog knows 0 for rejected and 1 for accepted. With -1 set beforehand, any closing of
        // the form would show as a changed result.
        refused->setResult(-1);
        refused->findChild<QPushButton *>("okButton")->click();
        // One Set from the accepted form and one from the refused; the cancelled form adds none.
        EXPECT_EQ(m_scheduler.count(c.set), 2);
        EXPECT_EQ(refused->result(), -1);
        c.shown(refused.get());
        m_scheduler.failing.clear();
    }
}

TEST_F(GuiFormTest, TheBoxesOfferTheWindowsTheLayoutsAndTheActions)
{
    auto layout = open<QSchedulerLayoutActionConfigView>(
        "SchedulerLayoutActionConfig", "SchedulerLayoutAction.001");
    ASSERT_TRUE(layout);
    // One entry, as the fixture registers one window.
    EXPECT_EQ(objects(layout->findChild<QXmlComboBox *>("monitorBox")), QStringList {"window.n1"});
    QXmlTreeWidgetItem *monitor
        = layout->findChild<QXmlComboBox *>("monitorBox")->tree()->findItemByObject("window.n1");
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->text(0), "Yard monitor");
    // Three entries for two layouts: the root group has an object of its own and comes first, as
    // the parent.
    EXPECT_EQ(objects(layout->findChild<QXmlComboBox *>("layoutBox")),
        (QStringList {"group.root", "layout.yard", "layout.gate"}));

    // Every category of the action manager, the toolbox action among them.
    auto message = open<QSchedulerMessageActionConfigView>(
        "SchedulerMessageActionConfig", "SchedulerMessageAction.001");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->findChild<QToolButton *>("messageParamButton")->text(), "%");
    EXPECT_NE(message->findChild<QXmlComboBox *>("comboBox")
                  ->tree()
                  ->findItemByObject("ToolboxViewAction"),
        nullptr);
    // More than one entry in the first category shows that the box is filled from a list and not
    // just with the action looked up above.
    EXPECT_GT(
        message->findChild<QXmlComboBox *>("comboBox")->tree()->topLevelItem(0)->childCount(), 1);
}

TEST_F(GuiFormTest, TheMessageFormInsertsTheChosenParameterAtTheCursor)
{
    // A single parameter, so the first row of the dialog is known to be EventName.
    m_scheduler.parameters = {{"EventName", "Event name", true, ""}};
    m_scheduler.handlers.insert("SchedulerGetMessageAction", [](IfCmd *command) {
        qCmdResponse<QSchedulerGetMessageAction>(command)->message = "Alarm: now";
        return true;
    });
    auto form = open<QSchedulerMessageActionConfigView>(
        "SchedulerMessageActionConfig", "SchedulerMessageAction.001");
    ASSERT_TRUE(form);
    QTextCursor cursor = form->findChild<QPlainTextEdit *>("messageEdit")->textCursor();
    // Position 7 lies behind "Alarm: ", which is seven characters, and before "now". Text added at
    // the end or the start would give another result.
    cursor.setPosition(7);
    // textCursor() returns a copy; moving it has no effect on the editor until it is set back.
    form->findChild<QPlainTextEdit *>("messageEdit")->setTextCursor(cursor);
    bool choose = true;
    // Takes the place of running the dialog and returns its result. One responder plays both
    // rounds: with choose set it double-clicks the first row, otherwise it leaves the dialog
    // untouched, which counts as rejected.
    QPopupRunner::setDialogResponder([&choose](QDialog *dialog) {
        auto *params = qobject_cast<QSchedulerEventParamDialog *>(dialog);
        EXPECT_NE(params, nullptr);
        if (choose && params)
            params->onItemDoubleClicked(params->tree()->topLevelItem(0));
        return dialog->result();
    });
    form->findChild<QToolButton *>("messageParamButton")->click();
    EXPECT_EQ(
        form->findChild<QPlainTextEdit *>("messageEdit")->toPlainText(), "Alarm: %EventName%now");
    choose = false;
    form->findChild<QToolButton *>("messageParamButton")->click();
    // The same text as before: a dialog left without a choice inserts nothing and keeps the
    // earlier insertion.
    EXPECT_EQ(
        form->findChild<QPlainTextEdit *>("messageEdit")->toPlainText(), "Alarm: %EventName%now");
}

TEST_F(GuiFormTest, TheSoundFileQuestionOffersWavFilesFromTheHomeFolder)
{
    m_scheduler.handlers.insert("SchedulerGetPlaySoundAction", [](IfCmd *command) {
        // A folder other than home, so the check of the question's folder below can tell the two
        // apart.
        qCmdResponse<QSchedulerGetPlaySoundAction>(command)->mediaSource = "/old/bell.wav";
        return true;
    });
    auto form = open<QSchedulerPlaySoundActionConfigView>(
        "SchedulerPlaySoundActionConfig", "SchedulerPlaySoundAction.001");
    ASSERT_TRUE(form);
    m_prompts.queueText("/new/gong.wav");
    form->findChild<QToolButton *>("toolButton")->click();
    // Stops the test unless exactly one question came, as the next line reads the first entry of
    // the list.
    ASSERT_EQ(m_prompts.requests().size(), 1);
    const QPromptRequest &asked = m_prompts.requests().at(0);
    EXPECT_EQ(asked.kind, QPromptRequest::OpenFile);
    EXPECT_EQ(asked.title, "Play Sound");
    EXPECT_EQ(asked.folder, QDir::homePath());
    EXPECT_EQ(asked.filter, "Sound files (*.wav)");
    EXPECT_EQ(
        form->findChild<QLineEdit *>(QStringLiteral("mediaSourceEdit"))->text(), "/new/gong.wav");
    // Cancelled: the path stays.
    m_prompts.queue(QPromptAnswer());
    form->findChild<QToolButton *>("toolButton")->click();
    EXPECT_EQ(
        form->findChild<QLineEdit *>(QStringLiteral("mediaSourceEdit"))->text(), "/new/gong.wav");
}
