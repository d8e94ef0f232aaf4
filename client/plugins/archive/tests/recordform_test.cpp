// The form of the record action, against the console's own scheduler
// ("scheduler..kiv") to which the test engine gave its record action, and
// through the task editor as a user reaches it.

#include "archivefixture.h"

#include "client/plugins/archive/archiveschedulerconfigview.h"
#include "client/plugins/archive/localarchiveview.h"
#include "client/scheduler/schedulerconfigview.h"
#include "client/scheduler/settaskitemdialog.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "core/ifconnectionmanager.h"
#include "framework/cmdwait.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/dialoganswers.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

using namespace tolmarc::test;

namespace {

// Checks the record action's form by storing through it and then reading the action back from the
// scheduler itself, so a value that only looks right on the page doesn't pass. The fixture gives
// the engine two channels and connects, then waits until the scheduler object is attached. Most
// tests first make a task with one action, then open one or more forms on its id. The last test
// reaches the same form through the task editor, with handlers queued beforehand for the dialogs
// it brings up.
const QString kScheduler = QStringLiteral("scheduler..kiv");
// Gate is listed first and Yard second. The tests store Yard, so a form that merely shows its
// first entry can't pass for one that reads the action back.
const QString kFormGate = QStringLiteral("video..live..0..pelk.001..1");
const QString kFormYard = QStringLiteral("video..live..0..pelk.001..2");

class RecordForm : public ArchiveFixture
{
protected:
    RecordForm()
    {
        engine->channels = {{kFormGate, "Gate"}, {kFormYard, "Yard"}};
        // The console's scheduler serves its tasks once a profile is loaded,
        // as after a log-in.
        app()->connectionManager()->connect("archive", "admin", QString());
        QIfHolder<IfObjectProxy> scheduler = QLocalArchiveView::objectProxy(services(), kScheduler);
        // The lambda checks the holder before using it, so a missing proxy ends as a failed wait
        // and not as a null access.
        EXPECT_TRUE(waitFor([&] { return scheduler && scheduler->isAttached(); }));
    }

    // Fetches a proxy for each call, sends the command and waits for its end. The result is false
    // when there is no proxy, and the response may be read only after true.
    template <class Command> bool runOnScheduler(Command &command)
    {
        QIfHolder<IfObjectProxy> proxy = QLocalArchiveView::objectProxy(services(), kScheduler);
        if (!proxy)
            return false;
        proxy->request(&command);
        return waitForCmd(&command, nullptr, 5000);
    }
    // A task with one record action; its action id.
    QString makeAction()
    {
        // The message types are registered before the first scheduler command is created. stored()
        // creates its command without registering, so tests that use it call makeAction first.
        registerSchedulerMessages(app()->ioManager());
        QIfHolder<QSchedulerSetTaskItem> task
            = qIoCreate<QSchedulerSetTaskItem>(app()->ioManager());
        // The id "task.001" is fixed: the added action, form() and stored() all name the task by
        // it.
        task->requestRecord().info = {"task.001", "Record", false};
        EXPECT_TRUE(runOnScheduler(*task));
        QIfHolder<QSchedulerAddAction> add = qIoCreate<QSchedulerAddAction>(app()->ioManager());
        add->requestRecord().taskId = "task.001";
        // This is the id under which the engine registers its action with the core's item factory.
        add->requestRecord().factoryId = "ArchiveRecord";
        EXPECT_TRUE(runOnScheduler(*add));
        return add->responseRecord().actionId;
    }
    // Opens a form on an existing action. The ids and the scheduler object are set before
    // loadItem, which needs them to find the action. The result is null when the view can't be
    // made, so callers assert it first.
    std::unique_ptr<QArchiveSchedulerConfigView> form(const QString &action)
    {
        auto made = open<QArchiveSchedulerConfigView>("ArchiveSchedulerConfig");
        if (made) {
            made->setTaskId("task.001");
            made->setItemId(action);
            made->setSchedulerObject(kScheduler);
            made->loadItem();
        }
        return made;
    }
    // Asks the scheduler and not a form, so it shows what was really stored.
    QSchedulerRecordAction stored(const QString &action)
    {
        QIfHolder<QSchedulerGetRecordAction> get
            = qIoCreate<QSchedulerGetRecordAction>(app()->ioManager());
        get->requestRecord().taskId = "task.001";
        get->requestRecord().actionId = action;
        EXPECT_TRUE(runOnScheduler(*get));
        return get->responseRecord();
    }
    void ok(QArchiveSchedulerConfigView &view)
    {
        view.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    }
};

} // namespace

TEST_F(RecordForm, ListsTheRecordedChannelsAndStoresCameraAndTimeReadBackByASecondForm)
{
    const QString action = makeAction();
    ASSERT_FALSE(action.isEmpty());
    auto first = form(action);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowTitle(), "Configure action");
    EXPECT_EQ(first->size(), QSize(368, 105));
    // The root is not a choice: the two channels are.
    EXPECT_EQ(first->findChild<QXmlComboBox *>(QStringLiteral("cameraBox"))->count(), 2);
    EXPECT_EQ(
        first->findChild<QXmlComboBox *>(QStringLiteral("cameraBox"))->objectAt(0), kFormGate);
    EXPECT_EQ(
        first->findChild<QXmlComboBox *>(QStringLiteral("cameraBox"))->objectAt(1), kFormYard);
    // makeAction sets no time, so a new action shows 0.
    EXPECT_EQ(first->findChild<QLineEdit *>("timeEdit")->text(), "0");
    EXPECT_TRUE(first->findChild<QDialogButtonBox *>("buttonBox")
                    ->button(QDialogButtonBox::Ok)
                    ->isEnabled());
    first->findChild<QXmlComboBox *>(QStringLiteral("cameraBox"))->setSelectedObject(kFormYard);
    first->findChild<QLineEdit *>("timeEdit")->setText("30");
    ok(*first);
    EXPECT_EQ(first->result(), QDialog::Accepted);
    EXPECT_EQ(stored(action).camera, kFormYard);
    EXPECT_EQ(stored(action).postTime, 30);

    // A second form on the same action has only the scheduler to get its values from, so Yard and
    // 30 here prove the round trip.
    auto second = form(action);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->findChild<QXmlComboBox *>(QStringLiteral("cameraBox"))->selectedObject(),
        kFormYard);
    EXPECT_EQ(second->findChild<QLineEdit *>("timeEdit")->text(), "30");
    // Cancel sends nothing.
    second->findChild<QXmlComboBox *>(QStringLiteral("cameraBox"))->setSelectedObject(kFormGate);
    second->findChild<QLineEdit *>("timeEdit")->setText("99");
    second->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(second->result(), QDialog::Rejected);
    // Gate and 99 both differ from the stored Yard and 30, so a Cancel that stored either would
    // show here.
    EXPECT_EQ(stored(action).camera, kFormYard);
    EXPECT_EQ(stored(action).postTime, 30);
}

TEST_F(RecordForm, TheTimeFieldTakesDecimalSecondsOnlyAndMayNotBeEmpty)
{
    const QString action = makeAction();
    auto view = form(action);
    ASSERT_TRUE(view);
    // Keys that are not digits are dropped, so "-5" leaves "5". For "4294967296" the first nine
    // digits pass, but the final 6 would exceed 4294967295, the largest unsigned 32-bit value, and
    // is refused. Leading zeros stay as typed.
    const struct
    {
        const char *typed;
        const char *shown;
    } rows[] = {{"30", "30"}, {"abc", ""}, {"-5", "5"}, {"4294967296", "429496729"},
        {"4294967295", "4294967295"}, {"00012", "00012"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        // Without this the digits of the row before would stay in front: "abc" would show "30".
        view->findChild<QLineEdit *>("timeEdit")->clear();
        // Typed key by key because a line edit's validator judges typed input, while setText
        // bypasses it.
        QTest::keyClicks(view->findChild<QLineEdit *>("timeEdit"), QString::fromLatin1(row.typed));
        EXPECT_EQ(view->findChild<QLineEdit *>("timeEdit")->text(), row.shown);
    }
    view->findChild<QLineEdit *>("timeEdit")->clear();
    QTest::keyClicks(view->findChild<QLineEdit *>("timeEdit"), "4294967295");
    ok(*view);
    // The value is above the signed 32-bit maximum of 2147483647, so this also shows that it isn't
    // turned into -1 on the way to the scheduler and back.
    EXPECT_EQ(stored(action).postTime, 4294967295LL);

    // Empty: refused with the box, nothing stored, the form stays.
    auto again = form(action);
    ASSERT_TRUE(again);
    again->findChild<QLineEdit *>("timeEdit")->clear();
    // Cleared so that the count below holds only the box from this click.
    prompts.clear();
    ok(*again);
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().at(0).title, "Record action");
    EXPECT_EQ(prompts.requests().at(0).text, "Time field can't be empty !");
    // Compared with Accepted because a dialog's result is already Rejected before it is finished.
    EXPECT_NE(again->result(), QDialog::Accepted);
    EXPECT_EQ(stored(action).postTime, 4294967295LL);
}

TEST_F(RecordForm, AStoredCameraNoLongerRecordedIsNotSelectedAndOkStoresNone)
{
    const QString action = makeAction();
    auto first = form(action);
    ASSERT_TRUE(first);
    first->findChild<QXmlComboBox *>(QStringLiteral("cameraBox"))->setSelectedObject(kFormYard);
    first->findChild<QLineEdit *>("timeEdit")->setText("5");
    ok(*first);
    ASSERT_EQ(stored(action).camera, kFormYard);

    // Nothing is published here; the next form picks up the shorter list when it loads.
    engine->channels = {{kFormGate, "Gate"}};
    auto second = form(action);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->findChild<QXmlComboBox *>(QStringLiteral("cameraBox"))->count(), 1);
    // The box must not fall back to Gate, its only entry, or OK would quietly move the action to
    // another camera.
    EXPECT_EQ(second->findChild<QXmlComboBox *>(QStringLiteral("cameraBox"))->selectedObject(), "");
    ok(*second);
    EXPECT_EQ(stored(action).camera, "");
    // Only the camera is lost; the time read from the action is stored again unchanged.
    EXPECT_EQ(stored(action).postTime, 5);
}

namespace {

// Casts a queued dialog to the type the step expects; on a mismatch the failure names the class
// that really came up.
template <class T> T *as(QDialog *dialog)
{
    T *typed = qobject_cast<T *>(dialog);
    EXPECT_NE(typed, nullptr) << dialog->metaObject()->className();
    return typed;
}

} // namespace

// The record action in the task editor: dropped on a task, its form opens,
// lists the recorded channels and stores; modifying it reads it back.
TEST_F(RecordForm, TheTaskEditorOpensTheFormOfTheRecordAction)
{
    // Each handler is queued before the click or signal that opens its dialog, because the dialog
    // is answered inside that call and the results are asserted right after it.
    tolmarc::test::DialogQueue answers;
    auto view = open<QSchedulerConfigView>("SchedulerConfigView." + kScheduler);
    ASSERT_TRUE(view);
    view->resize(1000, 700);
    view->show();
    answers.then([](QDialog *dialog) {
        auto *task = as<QSetTaskItemDialog>(dialog);
        task->setName("Record yard");
        task->findChild<QPushButton *>("okButton")->click();
    });
    view->findChild<QToolButton *>("addTaskButton")->click();
    ASSERT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->rowCount(), 1);
    view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->setCurrentCell(0, 0);
    view->rowSelected(0);
    view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(3);
    // The available list names the action by its factory id, the same string that is dropped
    // below.
    ASSERT_NE(view->findChild<QXmlTreeWidget *>(QStringLiteral("availableList"))
                  ->findItemByObject("ArchiveRecord"),
        nullptr);

    // A failed ASSERT inside this lambda leaves only the lambda, not the test.
    answers.then([this](QDialog *dialog) {
        auto *record = as<QArchiveSchedulerConfigView>(dialog);
        ASSERT_EQ(record->findChild<QXmlComboBox *>(QStringLiteral("cameraBox"))->count(), 2);
        record->findChild<QXmlComboBox *>(QStringLiteral("cameraBox"))
            ->setSelectedObject(kFormYard);
        record->findChild<QLineEdit *>("timeEdit")->setText("45");
        record->show();
        keepScreenshot(record, QStringLiteral("archive_record_action_form"));
        record->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    // The signal is emitted directly in place of a real drag.
    emit view->findChild<QXmlTreeWidget *>("actionsList")->objectDropped("ArchiveRecord");
    ASSERT_EQ(view->findChild<QXmlTreeWidget *>("actionsList")->topLevelItemCount(), 1);
    // Shows that the drop really opened the form and its handler ran.
    EXPECT_TRUE(answers.done());

    view->findChild<QXmlTreeWidget *>("actionsList")
        ->setCurrentItem(view->findChild<QXmlTreeWidget *>("actionsList")->topLevelItem(0));
    // Declared outside the handler so that the values can be checked after the dialog is gone.
    QString camera;
    QString seconds;
    answers.then([&](QDialog *dialog) {
        auto *record = as<QArchiveSchedulerConfigView>(dialog);
        camera = record->findChild<QXmlComboBox *>(QStringLiteral("cameraBox"))->selectedObject();
        seconds = record->findChild<QLineEdit *>("timeEdit")->text();
    });
    view->findChild<QPushButton *>("modifyActionButton")->click();
    EXPECT_TRUE(answers.done());
    // Yard is not the first entry and 45 is not the default 0, so both must come from the stored
    // action.
    EXPECT_EQ(camera, kFormYard);
    EXPECT_EQ(seconds, "45");
}
