// The task editor and the item forms against a scheduler served in the test
// process (fakescheduler.h), through the shell's view manager as the editor
// creates them.

#include "tests/support/client/scheduler/fakescheduler.h"

#include "client/scheduler/schedulerconfigview.h"
#include "client/scheduler/schedulerdeviceforms.h"
#include "client/scheduler/schedulerforms.h"
#include "client/scheduler/schedulerkivmodule.h"
#include "client/scheduler/settaskitemdialog.h"
#include "client/scheduler/timetablewidget.h"
#include "client/shell/iconmanager.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifobjectmanager.h"
#include "media/ifchannels.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::FakeScheduler;
using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;

namespace {

// Shared by the fake scheduler, the editor's view name and the forms, which must agree on it to
// reach the same object.
const QString kPath = QStringLiteral("object.scheduler..test");

// An answer for the prompt recorder that sets nothing but the button; a test queues it before the
// step that raises the question.
QPromptAnswer button(QMessageBox::StandardButton which)
{
    QPromptAnswer answer;
    answer.button = which;
    return answer;
}

// Clicks the button where the user would: in the middle of its place on the
// shown form, through whatever widget lies there.
void clickAsAUser(QWidget *form, QPushButton *button)
{
    // A fatal assertion in a void helper leaves the helper only, so the calling test goes on to
    // its own checks after a missing button.
    ASSERT_NE(button, nullptr);
    form->show();
    // The layout gets its final geometry when the form is shown, so pending events run before the
    // button's centre is worked out.
    QApplication::processEvents();
    const QPoint centre = button->mapTo(form, button->rect().center());
    QWidget *hit = form->childAt(centre);
    // A covering widget fails the test here, but the click below still goes to that widget, as it
    // would for a user. With no child at the spot the form itself is clicked, and the point stays
    // in form coordinates.
    EXPECT_EQ(hit, button) << "covered by " << (hit ? hit->metaObject()->className() : "nothing")
                           << " " << (hit ? hit->objectName().toStdString() : std::string());
    QTest::mouseClick(hit ? hit : form, Qt::LeftButton, Qt::NoModifier,
        hit ? hit->mapFrom(form, centre) : centre);
}

// Holds what an editor test runs on. Members are built in the order of their declaration: the
// modules first, then the fixture with its app and shell, then the fake scheduler, which takes
// that app. They go in reverse, so the fake is gone before the app it was given.
class EditorTest : public ::testing::Test
{
protected:
    EditorTest()
        : m_modules({qSchedulerKivModule()})
        , m_fixture(std::make_unique<KivFixture>())
        , m_scheduler(&m_fixture->app(), kPath)
    { }
    // Responders often capture locals of the test body by reference, and the setter is static, so
    // one left in place would outlast those locals and reach into the next test.
    ~EditorTest() override { QPopupRunner::setDialogResponder({}); }

    KivInterface *shell() { return &m_fixture->shell(); }
    IfApp *app() { return &m_fixture->app(); }

    // Goes through the view manager with the scheduler's path appended to the view name, which is
    // how the view learns its objectPath(). A missing view or one of another class gives an empty
    // pointer, which callers assert on.
    std::unique_ptr<QSchedulerConfigView> openView()
    {
        QWidget *view = shell()->viewManager()->createView(
            nullptr, QStringLiteral("SchedulerConfigView.") + kPath, nullptr, nullptr, {});
        return std::unique_ptr<QSchedulerConfigView>(qobject_cast<QSchedulerConfigView *>(view));
    }
    // A form as the editor makes it, loaded.
    template <class Form> std::unique_ptr<Form> openForm(const QString &name, const QString &item)
    {
        // A function that returns a value cannot use fatal assertions, so a wrong form is
        // reported, deleted and answered with an empty pointer.
        QWidget *made = shell()->viewManager()->createView(nullptr, name, nullptr, nullptr, {});
        auto *form = qobject_cast<Form *>(made);
        EXPECT_NE(form, nullptr) << name.toStdString();
        if (!form) {
            delete made;
            return {};
        }
        form->setTaskId(QStringLiteral("task.001"));
        form->setItemId(item);
        form->setSchedulerObject(kPath);
        // The load comes last because it sends the form's Get for the item, for which the ids and
        // the scheduler's path must already be set.
        form->loadItem();
        return std::unique_ptr<Form>(form);
    }
    // Does both parts of a selection: the table's current cell and the view's rowSelected(),
    // called outright so that the row's items are loaded no matter which table signal would lead
    // there.
    void selectRow(QSchedulerConfigView &view, int row)
    {
        view.findChild<QTableWidget *>(QStringLiteral("taskTable"))->setCurrentCell(row, 0);
        view.rowSelected(row);
    }

    QKivModules m_modules;
    std::unique_ptr<KivFixture> m_fixture;
    FakeScheduler m_scheduler;
    PromptRecorder m_prompts;
};

} // namespace

TEST_F(EditorTest, TheModuleBindsTheEditorAndTheFifteenForms)
{
    for (const char *name : {"SchedulerConfigView", "SchedulerOutputEventConfig",
             "SchedulerInputEventConfig", "VideoMotionConfig", "VideoNoSignalConfig",
             "SchedulerNoDeviceConfig", "SchedulerOutputActionConfig", "SchedulerDatesEventConfig",
             "TimeTableEventConfig", "SchedulerPtzPresetActionConfig",
             "SchedulerPtzPresetsActionConfig", "SchedulerStartProgramActionConfig",
             "SchedulerLayoutActionConfig", "SchedulerMessageActionConfig",
             "SchedulerAudioActionConfig", "SchedulerPlaySoundActionConfig"}) {
        EXPECT_TRUE(shell()->viewManager()->contains(QLatin1String(name))) << name;
        EXPECT_TRUE(shell()->viewManager()->hasFlags(QLatin1String(name), 0)) << name;
    }
    QDomDocument document;
    QDomElement root = document.createElement("item");
    shell()->viewManager()->views(root, 0);
    EXPECT_FALSE(document.toString().contains("SchedulerConfigView"));
    // The forms answer the interface by its id.
    QWidget *form
        = shell()->viewManager()->createView(nullptr, "TimeTableEventConfig", nullptr, nullptr, {});
    // For an interface, qobject_cast goes by the interface id the class declares with
    // Q_INTERFACES, so this fails if the declaration is lost, even when the C++ base class is
    // still there.
    EXPECT_NE(qobject_cast<SchedulerItemConfigInterface *>(form), nullptr);
    EXPECT_TRUE(form->inherits("QSchedulerItemConfigView"));
    delete form;
}

TEST_F(EditorTest, LoadsTasksAndTypesAndAddsTasksWithFreshIds)
{
    // The higher number comes first on purpose: the counter is expected to be 17, from the last
    // task, not 20, the highest. The ids given out below therefore run into task.020.
    m_scheduler.tasks = {{"task.020", "Old", true}, {"task.017", "Last", false}};
    auto view = openView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->objectPath(), kPath);
    ASSERT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->rowCount(), 2);
    EXPECT_EQ(
        view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->item(0, 0)->text(), "Old");
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->item(0, 1)->text(),
        "task enabled");
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->item(1, 1)->text(),
        "task disabled");
    EXPECT_FALSE(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->item(0, 0)->flags()
        & Qt::ItemIsEditable);
    EXPECT_EQ(view->taskCounter(), 17);
    // The tabs are Info at 0, events at 1, conditions at 2 and actions at 3. The view opens on
    // events, so the available list starts with the event types.
    EXPECT_EQ(view->findChild<QTabWidget *>("tabWidget")->currentIndex(), 1);
    EXPECT_EQ(
        view->findChild<QLabel *>(QStringLiteral("availableLabel"))->text(), "Available events :");
    EXPECT_NE(view->findChild<QXmlTreeWidget *>(QStringLiteral("availableList"))
                  ->findItemByObject("SchedulerOutputEvent"),
        nullptr);
    // A reload shows the types listed then, and the same list again as well.
    const QString events = m_scheduler.factory[0];
    m_scheduler.factory[0] = "<item><item text=\"Devices\"><item text=\"New type\" "
                             "object=\"NewType\"/></item></item>";
    // The first pass replaces the list the view holds, the second loads an identical one. The old
    // type must be absent both times, which shows that a reload replaces the tree and does not add
    // to it.
    for (int pass = 0; pass < 2; ++pass) {
        view->loadTasks();
        EXPECT_NE(view->findChild<QXmlTreeWidget *>(QStringLiteral("availableList"))
                      ->findItemByObject("NewType"),
            nullptr)
            << pass;
        EXPECT_EQ(view->findChild<QXmlTreeWidget *>(QStringLiteral("availableList"))
                      ->findItemByObject("SchedulerOutputEvent"),
            nullptr);
    }
    m_scheduler.factory[0] = events;
    view->loadTasks();
    EXPECT_NE(view->findChild<QXmlTreeWidget *>(QStringLiteral("availableList"))
                  ->findItemByObject("SchedulerOutputEvent"),
        nullptr);

    QString name = "New";
    // The responder stands in for the modal run of a dialog, and what it returns is taken as the
    // dialog's result. Clicking the real OK button keeps the dialog's own accept path in the test.
    QPopupRunner::setDialogResponder([&name](QDialog *dialog) {
        auto *taskDialog = qobject_cast<QSetTaskItemDialog *>(dialog);
        taskDialog->setName(name);
        taskDialog->findChild<QPushButton *>("okButton")->click();
        return dialog->result();
    });
    view->addNewTask();
    view->addNewTask();
    // The third would be task.020, which a listed task holds.
    m_scheduler.failing = QStringList {"SchedulerSetTaskItem"};
    view->addNewTask();
    m_scheduler.failing.clear();
    view->addNewTask();
    QStringList ids;
    for (const QSchedulerTaskInfo &task : view->tasks())
        ids << task.id;
    // From 17 the first two adds take 18 and 19. The third skips 20, tries 21 and is refused, and
    // the fourth goes on to 22, so a number spent on a failed add is not used again.
    EXPECT_EQ(ids, QStringList({"task.020", "task.017", "task.018", "task.019", "task.022"}));
    // Had an add reused task.020, the Set would have renamed this task to "New".
    EXPECT_EQ(m_scheduler.tasks.at(0).name, "Old");
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->rowCount(), 5);
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->item(4, 1)->text(),
        "task disabled");

    // Cancel sends nothing.
    const int sent = m_scheduler.count("SchedulerSetTaskItem");
    QPopupRunner::setDialogResponder([](QDialog *) { return int(QDialog::Rejected); });
    view->addNewTask();
    EXPECT_EQ(m_scheduler.count("SchedulerSetTaskItem"), sent);
}

TEST_F(EditorTest, EditingATaskNeedsASelectedRow)
{
    m_scheduler.tasks = {{"task.001", "One", false}};
    auto view = openView();
    ASSERT_TRUE(view);
    // One task is listed, but loading makes no row current, so the edit must end in the prompt
    // without opening a dialog.
    view->editTask();
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_prompts.requests().at(0).title, "No item selected!");
    EXPECT_EQ(m_prompts.requests().at(0).text, "Select task item which you want to edit!");

    selectRow(*view, 0);
    EXPECT_EQ(view->nameEdit()->text(), "One");
    // First checks that the dialog was filled from the selected task, then changes both name and
    // state, so that one click on OK has to carry both.
    QPopupRunner::setDialogResponder([](QDialog *dialog) {
        auto *taskDialog = qobject_cast<QSetTaskItemDialog *>(dialog);
        EXPECT_EQ(taskDialog->name(), "One");
        EXPECT_FALSE(taskDialog->isTaskEnabled());
        taskDialog->setName("Renamed");
        taskDialog->setTaskEnabled(true);
        taskDialog->findChild<QPushButton *>("okButton")->click();
        return dialog->result();
    });
    view->findChild<QPushButton *>("modifyTaskButton")->click();
    // The rename has to arrive in three places: at the scheduler, in the table row and in the name
    // field beside the lists.
    EXPECT_EQ(m_scheduler.tasks.at(0).name, "Renamed");
    EXPECT_TRUE(m_scheduler.tasks.at(0).status);
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->item(0, 0)->text(),
        "Renamed");
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->item(0, 1)->text(),
        "task enabled");
    EXPECT_EQ(view->nameEdit()->text(), "Renamed");
}

TEST_F(EditorTest, DropsAskToDisableAnEnabledTaskAndNeedARow)
{
    m_scheduler.tasks = {{"task.001", "One", true}};
    auto view = openView();
    ASSERT_TRUE(view);
    // Without a current row.
    emit view->findChild<QXmlTreeWidget *>("eventsList")->objectDropped("PlainEvent");
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(
        m_prompts.requests().at(0).text, "Event cannot be assigned if no task item was selected!");
    EXPECT_EQ(m_scheduler.count("SchedulerAddEvent"), 0);

    selectRow(*view, 0);
    m_prompts.clear();
    // Answering No must leave everything as it was: no SchedulerAddEvent is sent and the task
    // stays enabled.
    m_prompts.queue(button(QMessageBox::No));
    emit view->findChild<QXmlTreeWidget *>("eventsList")->objectDropped("PlainEvent");
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_prompts.requests().at(0).title, "Task is not disabled!");
    EXPECT_EQ(m_prompts.requests().at(0).text,
        "Task can be modified only when it is disabled!\nDo you want to diasble task?");
    EXPECT_EQ(m_scheduler.count("SchedulerAddEvent"), 0);
    EXPECT_TRUE(m_scheduler.tasks.at(0).status);

    // One Yes serves the rest of this test. It disables the task, so the drops that follow have
    // nothing left to ask.
    m_prompts.queue(button(QMessageBox::Yes));
    int forms = 0;
    // Counts the forms that open and cancels each one, so the number tells which drops led to a
    // form.
    QPopupRunner::setDialogResponder([&forms](QDialog *) {
        ++forms;
        return int(QDialog::Rejected);
    });
    // A type without a form is added without one.
    emit view->findChild<QXmlTreeWidget *>("eventsList")->objectDropped("PlainEvent");
    EXPECT_FALSE(m_scheduler.tasks.at(0).status);
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->item(0, 1)->text(),
        "task disabled");
    // The new item's id is its type with a three-digit number, starting at 001.
    EXPECT_EQ(m_scheduler.items[0].value("task.001"), QStringList {"PlainEvent.001"});
    EXPECT_NE(view->findChild<QXmlTreeWidget *>("eventsList")->findItemByObject("PlainEvent.001"),
        nullptr);
    EXPECT_EQ(forms, 0);
    // A form name no factory serves opens nothing either.
    emit view->findChild<QXmlTreeWidget *>("eventsList")->objectDropped("UnboundEvent");
    EXPECT_EQ(forms, 0);
    EXPECT_EQ(m_scheduler.items[0].value("task.001").size(), 2);
    // A bound form opens for the new item, also for conditions and actions.
    m_scheduler.handlers.insert("SchedulerGetOutputEvent", [](IfCmd *) { return true; });
    emit view->findChild<QXmlTreeWidget *>("eventsList")->objectDropped("SchedulerOutputEvent");
    EXPECT_EQ(forms, 1);
    // Changing to the actions tab also has to swap the available list and its label, since the
    // drop below needs an action type.
    view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(3);
    EXPECT_EQ(
        view->findChild<QLabel *>(QStringLiteral("availableLabel"))->text(), "Available actions :");
    m_scheduler.handlers.insert("SchedulerGetStartProgram", [](IfCmd *) { return true; });
    emit view->findChild<QXmlTreeWidget *>("actionsList")->objectDropped("SchedulerStartProgram");
    EXPECT_EQ(forms, 2);
    // The form was cancelled, yet the action is listed: the item is added before its form opens,
    // and cancelling the form does not take it back.
    EXPECT_NE(view->findChild<QXmlTreeWidget *>("actionsList")
                  ->findItemByObject("SchedulerStartProgram.001"),
        nullptr);
    // The Info tab leaves the available list as it was.
    view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(0);
    EXPECT_EQ(
        view->findChild<QLabel *>(QStringLiteral("availableLabel"))->text(), "Available actions :");
    EXPECT_NE(view->findChild<QXmlTreeWidget *>(QStringLiteral("availableList"))
                  ->findItemByObject("SchedulerStartProgram"),
        nullptr);
}

TEST_F(EditorTest, ModifyOpensTheItemsFormAndRemoveAsks)
{
    m_scheduler.tasks = {{"task.001", "One", false}};
    m_scheduler.items[0].insert("task.001", {"SchedulerOutputEvent.004"});
    QString seenItem;
    // Records which item the form asked for, so that the check below covers the id passed from the
    // list through the editor to the form.
    m_scheduler.handlers.insert("SchedulerGetOutputEvent", [&seenItem](IfCmd *command) {
        seenItem = qCmdRequest<QSchedulerGetOutputEvent>(command)->eventId;
        return true;
    });
    auto view = openView();
    ASSERT_TRUE(view);
    selectRow(*view, 0);
    QString title;
    // Reads the title while the dialog exists and cancels, so that no Set is sent.
    QPopupRunner::setDialogResponder([&title](QDialog *dialog) {
        title = dialog->windowTitle();
        return int(QDialog::Rejected);
    });
    ASSERT_TRUE(
        view->findChild<QXmlTreeWidget *>("eventsList")->selectObject("SchedulerOutputEvent.004"));
    view->findChild<QPushButton *>("modifyEventButton")->click();
    EXPECT_EQ(title, "Configure event");
    EXPECT_EQ(seenItem, "SchedulerOutputEvent.004");

    m_prompts.queue(button(QMessageBox::No));
    // Selected afresh, so that the removal does not depend on whether the selection outlived the
    // form.
    ASSERT_TRUE(
        view->findChild<QXmlTreeWidget *>("eventsList")->selectObject("SchedulerOutputEvent.004"));
    view->findChild<QPushButton *>("removeEventButton")->click();
    // One request in all: the task is disabled, so opening the item's form asked nothing and this
    // is the removal's own question.
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_prompts.requests().at(0).title, "Remove event");
    EXPECT_EQ(m_prompts.requests().at(0).text, "Are you sure you want to remove selected event?");
    EXPECT_EQ(m_scheduler.count("SchedulerDelEvent"), 0);
    // The item is not selected again after the No, so this also checks that a declined removal
    // keeps the selection.
    m_prompts.queue(button(QMessageBox::Yes));
    view->findChild<QPushButton *>("removeEventButton")->click();
    EXPECT_EQ(m_scheduler.count("SchedulerDelEvent"), 1);
    EXPECT_TRUE(m_scheduler.items[0].value("task.001").isEmpty());
    EXPECT_EQ(view->findChild<QXmlTreeWidget *>("eventsList")->topLevelItemCount(), 0);
}

TEST_F(EditorTest, ALookAtAnItemOfAnEnabledTaskThatEndsWithCancelLeavesTheTaskEnabled)
{
    m_scheduler.tasks = {{"task.001", "One", true}};
    m_scheduler.items[0].insert("task.001", {"SchedulerOutputEvent.004"});
    m_scheduler.handlers.insert("SchedulerGetOutputEvent", [](IfCmd *) { return true; });
    auto view = openView();
    ASSERT_TRUE(view);
    selectRow(*view, 0);
    int result = QDialog::Rejected;
    bool disabledWhileOpen = false;
    // Runs while the form counts as open, so it can look at the scheduler's own state between the
    // disabling and whatever follows the form's end. The result is read from the variable that
    // each row sets.
    QPopupRunner::setDialogResponder([&](QDialog *) {
        disabledWhileOpen = !m_scheduler.tasks.at(0).status;
        return result;
    });
    // Cancel has to bring the task back to enabled, while OK leaves it disabled, since the item
    // may have been changed.
    const struct
    {
        int result;
        bool enabledAfter;
    } rows[] = {{QDialog::Rejected, true}, {QDialog::Accepted, false}};
    for (const auto &row : rows) {
        // The earlier round may have left the task disabled. The state is set at the fake, and the
        // reload lets the view see it before the row is selected again.
        m_scheduler.tasks[0].status = true;
        view->loadTasks();
        selectRow(*view, 0);
        result = row.result;
        disabledWhileOpen = false;
        // Answers the question whether to disable the enabled task; without it the form would not
        // open.
        m_prompts.queue(button(QMessageBox::Yes));
        ASSERT_TRUE(view->findChild<QXmlTreeWidget *>("eventsList")
                        ->selectObject("SchedulerOutputEvent.004"));
        view->findChild<QPushButton *>("modifyEventButton")->click();
        EXPECT_TRUE(disabledWhileOpen) << row.result;
        EXPECT_EQ(m_scheduler.tasks.at(0).status, row.enabledAfter) << row.result;
        // The table must agree with the scheduler, so a task that is enabled again must also show
        // as enabled.
        EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->item(0, 1)->text(),
            row.enabledAfter ? "task enabled" : "task disabled");
    }
}

TEST_F(EditorTest, ADateRangeReadsInTheConsolesTimeZone)
{
    // The server names the days in its own time zone; a range of one of the
    // console's days must read as that one day.
    m_scheduler.tasks = {{"task.001", "One", false}};
    m_scheduler.items[0].insert("task.001", {"SchedulerDatesEvent.001", "SchedulerDatesEvent.002"});
    m_scheduler.items[1].insert("task.001", {"SchedulerDatesCondition.003"});
    // QDateTime takes these as local time, so the pair spans one day as the console sees it. Read
    // one hour further west, the begin would be 23:00 on 8 May, and the text would name two
    // different days.
    const qint64 begin = QDateTime(QDate(2020, 5, 9), QTime(0, 0, 0)).toMSecsSinceEpoch();
    const qint64 end = QDateTime(QDate(2020, 5, 9), QTime(23, 59, 59)).toMSecsSinceEpoch();
    QStringList asked;
    // Answers for events and conditions alike, since both put their id into eventId, and notes the
    // order in which the items are asked for.
    m_scheduler.handlers.insert("SchedulerGetTaskDates", [&](IfCmd *command) {
        const QString id = qCmdRequest<QSchedulerGetTaskDates>(command)->eventId;
        asked << id;
        if (id == "SchedulerDatesEvent.002")
            return true; // not configured: 0 and 0
        qCmdResponse<QSchedulerGetTaskDates>(command)->begin = begin;
        qCmdResponse<QSchedulerGetTaskDates>(command)->end = end;
        return true;
    });
    auto view = openView();
    ASSERT_TRUE(view);
    selectRow(*view, 0);
    // Selecting the row alone asks for each dates item once, the events before the conditions.
    EXPECT_EQ(asked,
        QStringList(
            {"SchedulerDatesEvent.001", "SchedulerDatesEvent.002", "SchedulerDatesCondition.003"}));
    view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
    QTreeWidgetItem *event = view->findChild<QXmlTreeWidget *>("eventsList")
                                 ->findItemByObject("SchedulerDatesEvent.001");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->text(0), "Date is between 2020-05-09 and 2020-05-09");
    // A range the server cannot give keeps the server's text.
    QTreeWidgetItem *unset = view->findChild<QXmlTreeWidget *>("eventsList")
                                 ->findItemByObject("SchedulerDatesEvent.002");
    ASSERT_TRUE(unset);
    // With 0 and 0 there is no range to format, so the text from the scheduler stays, which the
    // fake makes the same as the id.
    EXPECT_EQ(unset->text(0), "SchedulerDatesEvent.002");
    view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(2);
    QTreeWidgetItem *condition = view->findChild<QXmlTreeWidget *>("conditionsList")
                                     ->findItemByObject("SchedulerDatesCondition.003");
    ASSERT_TRUE(condition);
    EXPECT_EQ(condition->text(0), "Date is between 2020-05-09 and 2020-05-09");
    // A range that was never configured is an ordinary answer, so it must not raise a message.
    EXPECT_TRUE(m_prompts.requests().isEmpty());
}

TEST_F(EditorTest, RemovingTheLastTaskClearsTheLists)
{
    m_scheduler.tasks = {{"task.001", "One", false}, {"task.002", "<b>Two</b>", false}};
    // The numbers are crossed, with event 001 at the second task and event 002 at the first, so
    // that finding 002 after the removal can only mean the remaining task's items.
    m_scheduler.items[0].insert("task.002", {"PlainEvent.001"});
    m_scheduler.items[0].insert("task.001", {"PlainEvent.002"});
    auto view = openView();
    ASSERT_TRUE(view);
    // The second row is removed first, so that the row left over is a different task from the one
    // shown before.
    selectRow(*view, 1);
    m_prompts.queue(button(QMessageBox::Yes));
    view->removeTask();
    EXPECT_EQ(m_prompts.requests().at(0).text, "Are you sure you want to remove task: <b>Two</b>?");
    EXPECT_EQ(m_prompts.requests().at(0).format, Qt::PlainText); // the name is not markup
    ASSERT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->rowCount(), 1);
    // The remaining row's items are shown.
    EXPECT_NE(view->findChild<QXmlTreeWidget *>("eventsList")->findItemByObject("PlainEvent.002"),
        nullptr);
    selectRow(*view, 0);
    m_prompts.queue(button(QMessageBox::Yes));
    view->removeTask();
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->rowCount(), 0);
    EXPECT_TRUE(m_scheduler.tasks.isEmpty());
    // With no task left there is no row to load, so the lists and the name field have to be
    // emptied and not left showing the removed task.
    EXPECT_EQ(view->findChild<QXmlTreeWidget *>("eventsList")->topLevelItemCount(), 0);
    EXPECT_TRUE(view->nameEdit()->text().isEmpty());
}

TEST_F(EditorTest, WithoutAServedObjectTheViewStaysEmptyAndSendsNothing)
{
    // Detached before the view is made, so that its very first load finds no object at the path.
    m_scheduler.object().detach();
    auto view = openView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->rowCount(), 0);
    EXPECT_TRUE(m_scheduler.received.isEmpty());
}

// One round trip per form: what the Get answers is shown, and OK sends it
// back unchanged with the Set.
TEST_F(EditorTest, EveryFormShowsWhatItsGetAnswersAndStoresItWithItsSet)
{
    const QString outputs = "<item text=\"Outputs\"><item text=\"Action 1\" "
                            "object=\"output.1..tolmarc\"/><item text=\"Action 2\" "
                            "object=\"output.2..tolmarc\"/></item>";
    // One row of the table below: the form's view name, the item's id, the type names of its two
    // commands, and three callbacks. They fill the Get's response, check the widgets and check the
    // Set's request. Between them they must use the same values, as the round trip is judged by
    // that.
    struct Case
    {
        const char *form;
        const char *item;
        const char *get;
        const char *set;
        std::function<void(IfCmd *)> answer;
        std::function<void(QSchedulerItemConfigView *)> shown;
        std::function<void(IfCmd *)> stored;
    };
    QSchedulerWeek week {};
    // Marks slots 0, 3, 6 and so on. In a week of 672 slots that makes 672 / 3 = 224 marks, the
    // count expected of the drawing widget below.
    for (size_t i = 0; i < week.size(); i += 3)
        week[i] = true;
    // The date fields hold days only, so the form has to rebuild both bounds, midnight and the
    // last second of the day, for the same milliseconds to come back.
    const qint64 begin = QDateTime(QDate(2024, 3, 4), QTime(0, 0, 0)).toMSecsSinceEpoch();
    const qint64 end = QDateTime(QDate(2024, 3, 9), QTime(23, 59, 59)).toMSecsSinceEpoch();
    // These helpers find the widgets by object name, as the forms share the names "comboBox" and
    // "spinBox". A form that renames one gives a null pointer here.
    const auto combo = [](QSchedulerItemConfigView *form) {
        return form->findChild<QXmlComboBox *>("comboBox")->selectedObject();
    };
    const auto spin = [](QSchedulerItemConfigView *form) {
        return form->findChild<QSpinBox *>("spinBox")->value();
    };
    const auto text = [](QSchedulerItemConfigView *form, const char *name) {
        return form->findChild<QLineEdit *>(name)->text();
    };
// Builds a row for the forms that hold one choice from a list and one number of seconds. Get and
// Set are used both as types and, through #, as names. Field must be called the same in the
// response and the request. The callbacks capture outputs, combo and spin from this function, so
// the macro works only here. The chosen object is the list's second, so a box left on its first
// entry does not pass.
#define Q_CHANNEL_CASE(Form, Item, Get, Set, List, Field, Seconds)                                 \
    Case                                                                                           \
    {                                                                                              \
        Form, Item, #Get, #Set,                                                                    \
            [&](IfCmd *c) {                                                                        \
                auto *r = qCmdResponse<Get>(c);                                                    \
                r->List = outputs;                                                                 \
                r->Field = "output.2..tolmarc";                                                    \
                r->Seconds = 42;                                                                   \
            },                                                                                     \
            [&](QSchedulerItemConfigView *f) {                                                     \
                EXPECT_EQ(combo(f), "output.2..tolmarc");                                          \
                EXPECT_EQ(spin(f), 42);                                                            \
            },                                                                                     \
            [](IfCmd *c) {                                                                         \
                auto *r = qCmdRequest<Set>(c);                                                     \
                EXPECT_EQ(r->taskId, "task.001");                                                  \
                EXPECT_EQ(r->Field, "output.2..tolmarc");                                          \
                EXPECT_EQ(r->Seconds, 42);                                                         \
            }                                                                                      \
    }
    const Case cases[] = {
        Q_CHANNEL_CASE("SchedulerOutputEventConfig", "SchedulerOutputEvent.001",
            QSchedulerGetOutputEvent, QSchedulerSetOutputEvent, outputs, output, activationTime),
        Q_CHANNEL_CASE("SchedulerInputEventConfig", "SchedulerInputEvent.001",
            QSchedulerGetInputEvent, QSchedulerSetInputEvent, inputs, input, activationTime),
        Q_CHANNEL_CASE("VideoNoSignalConfig", "VideoNoSignal.001", QSchedulerGetVideoNoSignalEvent,
            QSchedulerSetVideoNoSignalEvent, channels, video, activationTime),
        Q_CHANNEL_CASE("SchedulerNoDeviceConfig", "SchedulerNoDevice.001",
            QSchedulerGetNoDeviceEvent, QSchedulerSetNoDeviceEvent, devices, device,
            activationTime),
        Q_CHANNEL_CASE("VideoMotionConfig", "VideoMotion.001", QSchedulerGetVideoMotionEvent,
            QSchedulerSetVideoMotionEvent, channels, video, activationTime),
        {"SchedulerOutputActionConfig", "SchedulerOutputAction.001", "QSchedulerGetOutputAction",
            "QSchedulerSetOutputAction",
            [&](IfCmd *c) {
                auto *r = qCmdResponse<QSchedulerGetOutputAction>(c);
                r->outputs = outputs;
                r->output = "output.1..tolmarc";
                // Comes back unchanged only if the spin box's range reaches 9999.
                r->delayTime = 9999;
                r->persistent = true;
            },
            [&](QSchedulerItemConfigView *f) {
                EXPECT_EQ(combo(f), "output.1..tolmarc");
                EXPECT_EQ(spin(f), 9999);
                EXPECT_TRUE(f->findChild<QCheckBox *>("persistentCheckBox")->isChecked());
                EXPECT_EQ(
                    f->findChild<QCheckBox *>("persistentCheckBox")->text(), "Change permamently");
            },
            [](IfCmd *c) {
                auto *r = qCmdRequest<QSchedulerSetOutputAction>(c);
                EXPECT_EQ(r->actionId, "SchedulerOutputAction.001");
                EXPECT_EQ(r->output, "output.1..tolmarc");
                EXPECT_EQ(r->delayTime, 9999);
                EXPECT_TRUE(r->persistent);
            }},
        {"SchedulerDatesEventConfig", "SchedulerDatesEvent.001", "QSchedulerGetTaskDates",
            "QSchedulerSetTaskDates",
            [&](IfCmd *c) {
                qCmdResponse<QSchedulerGetTaskDates>(c)->begin = begin;
                qCmdResponse<QSchedulerGetTaskDates>(c)->end = end;
            },
            [](QSchedulerItemConfigView *f) {
                // The begin is midnight and the end 23:59:59 local time, so each falls on its own
                // day; read in another time zone, one of them could slip to a neighbouring date.
                EXPECT_EQ(f->findChild<QDateEdit *>("beginEdit")->date(), QDate(2024, 3, 4));
                EXPECT_EQ(f->findChild<QDateEdit *>("endEdit")->date(), QDate(2024, 3, 9));
            },
            [&](IfCmd *c) {
                EXPECT_EQ(qCmdRequest<QSchedulerSetTaskDates>(c)->begin, begin);
                EXPECT_EQ(qCmdRequest<QSchedulerSetTaskDates>(c)->end, end);
            }},
        {"TimeTableEventConfig", "TimeTableEvent.001", "QSchedulerGetTimeTable",
            "QSchedulerSetTimeTable",
            [&](IfCmd *c) {
                qCmdResponse<QSchedulerGetTimeTable>(c)->title = "Shop hours";
                qCmdResponse<QSchedulerGetTimeTable>(c)->week = week;
            },
            [&](QSchedulerItemConfigView *f) {
                EXPECT_EQ(text(f, "titleEdit"), "Shop hours");
                EXPECT_EQ(f->findChild<QTimeTableWidget *>("drawWidget")->week.count(true), 224);
            },
            [&](IfCmd *c) {
                EXPECT_EQ(qCmdRequest<QSchedulerSetTimeTable>(c)->title, "Shop hours");
                // Compares the whole week, because the count of 224 alone would also fit marks
                // that had moved to other slots.
                EXPECT_TRUE(qCmdRequest<QSchedulerSetTimeTable>(c)->week == week);
            }},
        {"SchedulerPtzPresetActionConfig", "SchedulerPtzPreset.001", "QSchedulerGetPtzPreset",
            "QSchedulerSetPtzPreset",
            [&](IfCmd *c) {
                auto *r = qCmdResponse<QSchedulerGetPtzPreset>(c);
                r->channels = outputs;
                r->videoId = "output.2..tolmarc";
                // The preset passes through a text field, so the number 7 becomes "7" and has to
                // be read back as 7.
                r->preset = 7;
                r->waitTime = 3;
            },
            [&](QSchedulerItemConfigView *f) {
                EXPECT_EQ(combo(f), "output.2..tolmarc");
                EXPECT_EQ(text(f, "presetEdit"), "7");
                EXPECT_EQ(spin(f), 3);
            },
            [](IfCmd *c) {
                auto *r = qCmdRequest<QSchedulerSetPtzPreset>(c);
                EXPECT_EQ(r->videoId, "output.2..tolmarc");
                EXPECT_EQ(r->preset, 7);
                EXPECT_EQ(r->waitTime, 3);
            }},
        {"SchedulerPtzPresetsActionConfig", "SchedulerPtzPresets.001", "QSchedulerGetPtzPresets",
            "QSchedulerSetPtzPresets",
            [&](IfCmd *c) {
                auto *r = qCmdResponse<QSchedulerGetPtzPresets>(c);
                r->channels = outputs;
                r->videoId = "output.1..tolmarc";
                // The two presets differ, so a form that swaps its two fields fails here.
                r->preset1 = 2;
                r->preset2 = 11;
                r->waitTime = 60;
            },
            [&](QSchedulerItemConfigView *f) {
                EXPECT_EQ(text(f, "preset1Edit"), "2");
                EXPECT_EQ(text(f, "preset2Edit"), "11");
                EXPECT_EQ(spin(f), 60);
            },
            [](IfCmd *c) {
                auto *r = qCmdRequest<QSchedulerSetPtzPresets>(c);
                EXPECT_EQ(r->videoId, "output.1..tolmarc");
                EXPECT_EQ(r->preset1, 2);
                EXPECT_EQ(r->preset2, 11);
                EXPECT_EQ(r->waitTime, 60);
            }},
        {"SchedulerStartProgramActionConfig", "SchedulerStartProgram.001",
            "QSchedulerGetStartProgram", "QSchedulerSetStartProgram",
            [&](IfCmd *c) {
                qCmdResponse<QSchedulerGetStartProgram>(c)->programName = "/usr/bin/logger";
                qCmdResponse<QSchedulerGetStartProgram>(c)->programArgs
                    = QStringList {"-t", "two words", "%EventName%"};
            },
            [&](QSchedulerItemConfigView *f) {
                EXPECT_EQ(text(f, "programEdit"), "/usr/bin/logger");
                // The three arguments are shown as one line, with quotes around the one that
                // contains a blank. Without the quotes, OK would split that line into four
                // arguments. The %EventName% placeholder passes through as plain text.
                EXPECT_EQ(text(f, "argsEdit"), "-t \"two words\" %EventName%");
                EXPECT_TRUE(f->findChild<QToolButton *>("programParamButton")->isHidden());
            },
            [](IfCmd *c) {
                auto *r = qCmdRequest<QSchedulerSetStartProgram>(c);
                EXPECT_EQ(r->programName, "/usr/bin/logger");
                EXPECT_EQ(r->programArgs, QStringList({"-t", "two words", "%EventName%"}));
            }},
    };
#undef Q_CHANNEL_CASE
    // Each form goes through the same four rounds: OK, Cancel, a failed Get and a failed Set. A
    // new form is made for each round, so nothing carries over from the one before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.form);
        // Type names are registered without the leading "Q".
        const QString get = QString::fromLatin1(c.get).mid(1);
        const QString set = QString::fromLatin1(c.set).mid(1);
        QString getTask;
        m_scheduler.handlers.insert(get, [&](IfCmd *command) {
            c.answer(command);
            return true;
        });
        // Grows only when the Set's handler runs. It must reach 1 with the first OK and stay there
        // through the Cancel and the failed Get.
        int stores = 0;
        m_scheduler.handlers.insert(set, [&](IfCmd *command) {
            c.stored(command);
            ++stores;
            return true;
        });
        auto form = openForm<QSchedulerItemConfigView>(c.form, c.item);
        ASSERT_TRUE(form);
        EXPECT_TRUE(form->isLoaded());
        c.shown(form.get());
        QPushButton *ok = form->findChild<QPushButton *>("okButton");
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isEnabled());
        // Taken before the click, because OK ends the form.
        tolmarc::test::keepScreenshot(
            form.get(), QStringLiteral("scheduler_form_") + QLatin1String(c.form));
        clickAsAUser(form.get(), ok);
        EXPECT_EQ(stores, 1);
        EXPECT_EQ(form->result(), QDialog::Accepted);

        // Cancel sends nothing.
        auto cancelled = openForm<QSchedulerItemConfigView>(c.form, c.item);
        clickAsAUser(cancelled.get(), cancelled->findChild<QPushButton *>("cancelButton"));
        EXPECT_EQ(stores, 1);
        EXPECT_EQ(cancelled->result(), QDialog::Rejected);

        // A failed Get leaves OK disabled: the defaults are never stored.
        m_scheduler.failing = QStringList {get};
        // Drops earlier requests so that the single one expected below is the message about this
        // failed load.
        m_prompts.clear();
        auto unread = openForm<QSchedulerItemConfigView>(c.form, c.item);
        EXPECT_FALSE(unread->isLoaded());
        EXPECT_FALSE(unread->findChild<QPushButton *>("okButton")->isEnabled());
        EXPECT_EQ(m_prompts.requests().size(), 1);
        // Qt's click() does nothing on a disabled button, so no Set may follow from this.
        unread->findChild<QPushButton *>("okButton")->click();
        EXPECT_EQ(stores, 1);

        // A failed Set keeps the form open with its input.
        m_scheduler.failing = QStringList {set};
        auto refused = openForm<QSchedulerItemConfigView>(c.form, c.item);
        // A new dialog's result is 0, the same as Rejected. With -1 set beforehand, a form that
        // closes in either way would overwrite the value and be noticed.
        refused->setResult(-1);
        refused->findChild<QPushButton *>("okButton")->click();
        // The count takes in refused commands too: one from the first OK and one from this form.
        // The cancelled and the unread form added none.
        EXPECT_EQ(m_scheduler.count(set), 2);
        EXPECT_EQ(refused->result(), -1);
        c.shown(refused.get());
        m_scheduler.failing.clear();
    }
}

TEST_F(EditorTest, AFormWithoutItsSchedulerObjectSendsNothing)
{
    QWidget *made = shell()->viewManager()->createView(
        nullptr, "SchedulerOutputEventConfig", nullptr, nullptr, {});
    std::unique_ptr<QSchedulerOutputEventConfigView> form(
        qobject_cast<QSchedulerOutputEventConfigView *>(made));
    ASSERT_TRUE(form);
    form->setSchedulerObject(QString());
    form->loadItem();
    EXPECT_FALSE(form->findChild<QPushButton *>("okButton")->isEnabled());
    // Calls past the disabled button, so the method itself has to hold the command back when there
    // is no scheduler object.
    form->configureEvent();
    EXPECT_TRUE(m_scheduler.received.isEmpty());
}

TEST_F(EditorTest, MotionWindowsFollowTheChosenCamera)
{
    const auto camera = [this](const QString &path, int windows) {
        QIfHolder<IfVideoChannelService> service
            = app()->objectManager()->object<IfVideoChannelService>(path);
        EXPECT_TRUE(service) << path.toStdString();
        if (service)
            service->setMotionWindowCount(windows);
    };
    // One camera has fewer windows than the mask has bits and the other more, which covers both
    // the cut-off and the upper limit of 32.
    camera("video.1..test", 4);
    camera("video.2..test", 40);
    const QString channels = "<item text=\"Cameras\"><item text=\"Four\" object=\"video.1..test\"/>"
                             "<item text=\"Forty\" object=\"video.2..test\"/></item>";
    // The saves below expect 5, 5 with bit 31, 0 and 261. Each value differs from the one before
    // it, so a save that never happened would be noticed.
    int mask = -1;
    m_scheduler.handlers.insert("SchedulerGetVideoMotionEvent", [&](IfCmd *command) {
        auto *response = qCmdResponse<QSchedulerGetVideoMotionEvent>(command);
        response->channels = channels;
        response->video = "video.1..test";
        // Window n has bit n - 1, so 5 stands for windows 1 and 3, and 1 << 8 adds window 9, which
        // a camera with four windows does not have.
        response->windowMask = 5 | (1 << 8);
        return true;
    });
    m_scheduler.handlers.insert("SchedulerSetVideoMotionEvent", [&](IfCmd *command) {
        mask = qCmdRequest<QSchedulerSetVideoMotionEvent>(command)->windowMask;
        return true;
    });
    auto form = openForm<QSchedulerVideoMotionConfigView>("VideoMotionConfig", "VideoMotion.001");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "Motion detection");
    EXPECT_EQ(form->windowCount(), 4);
    for (int n = 1; n <= 32; ++n) {
        // Uses isHidden(), the box's own state, because the form is not shown here and isVisible()
        // would be false for each box.
        EXPECT_EQ(form->windowBox(n)->isHidden(), n > 4) << n;
        EXPECT_EQ(form->windowBox(n)->isChecked(), n == 1 || n == 3) << n;
    }
    EXPECT_EQ(form->windowBox(1)->text(), "Motion window 1");
    form->findChild<QPushButton *>("okButton")->click();
    // Bit 8 is gone: with a known count of 4, only the boxes on show go into the mask.
    EXPECT_EQ(mask, 5);

    auto other = openForm<QSchedulerVideoMotionConfigView>("VideoMotionConfig", "VideoMotion.001");
    other->findChild<QXmlComboBox *>("comboBox")->setSelectedObject("video.2..test");
    // The camera tells 40, but the mask is a 32-bit integer, so the form stops at 32 windows.
    EXPECT_EQ(other->windowCount(), 32);
    for (int n = 1; n <= 32; ++n)
        EXPECT_FALSE(other->windowBox(n)->isHidden()) << n;
    other->windowBox(32)->setChecked(true);
    other->findChild<QPushButton *>("okButton")->click();
    // Windows 1 and 3 stay checked across the change of camera, while window 9, cut off under the
    // first camera, does not come back. The shift is done unsigned because bit 31 is the sign bit
    // of an int; the stored value is -2147483643.
    EXPECT_EQ(mask, int(5u | (1u << 31)));

    // A camera that is not there shows no windows and stores 0.
    auto gone = openForm<QSchedulerVideoMotionConfigView>("VideoMotionConfig", "VideoMotion.001");
    gone->videoChannelChanged("nothing");
    EXPECT_EQ(gone->windowCount(), 0);
    gone->findChild<QPushButton *>("okButton")->click();
    EXPECT_EQ(mask, 0);

    // The item's own camera, while its connection tells no windows: the
    // stored mask goes back unchanged through a save.
    camera("video.1..test", 0);
    auto untold = openForm<QSchedulerVideoMotionConfigView>("VideoMotionConfig", "VideoMotion.001");
    EXPECT_EQ(untold->windowCount(), 0);
    untold->findChild<QPushButton *>("okButton")->click();
    EXPECT_EQ(mask, 5 | (1 << 8));
}

TEST_F(EditorTest, DatesShowTodayForZeroAndKeepTheDayBounds)
{
    qint64 begin = -1;
    qint64 end = -1;
    // Leaves both bounds at 0, the state of a range that was never configured, for which the form
    // offers today.
    m_scheduler.handlers.insert("SchedulerGetTaskDates", [](IfCmd *) { return true; });
    m_scheduler.handlers.insert("SchedulerSetTaskDates", [&](IfCmd *command) {
        begin = qCmdRequest<QSchedulerSetTaskDates>(command)->begin;
        end = qCmdRequest<QSchedulerSetTaskDates>(command)->end;
        return true;
    });
    auto form = openForm<QSchedulerDatesEventConfigView>(
        "SchedulerDatesEventConfig", "SchedulerDatesEvent.001");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->findChild<QDateEdit *>("beginEdit")->date(), QDate::currentDate());
    EXPECT_EQ(form->findChild<QDateEdit *>("endEdit")->date(), QDate::currentDate());
    EXPECT_EQ(form->findChild<QDateEdit *>("beginEdit")->minimumDate(), QDate(2012, 6, 1));
    // A date before the minimum is moved up to it. That also puts the begin at 2012-06-01, so the
    // end can be set to 2020 below without falling before the begin.
    form->findChild<QDateEdit *>("beginEdit")->setDate(QDate(2011, 1, 1));
    EXPECT_EQ(form->findChild<QDateEdit *>("beginEdit")->date(), QDate(2012, 6, 1));

    form->findChild<QDateEdit *>("endEdit")->setDate(QDate(2020, 5, 5));
    // The begin passes the end, which stands at 5 May, so the end has to follow to 9 May; the
    // range never runs backwards.
    form->findChild<QDateEdit *>("beginEdit")->setDate(QDate(2020, 5, 9));
    EXPECT_EQ(form->findChild<QDateEdit *>("endEdit")->date(), QDate(2020, 5, 9));
    form->findChild<QPushButton *>("okButton")->click();
    EXPECT_EQ(begin, QDateTime(QDate(2020, 5, 9), QTime(0, 0, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(end, QDateTime(QDate(2020, 5, 9), QTime(23, 59, 59)).toMSecsSinceEpoch());
}

TEST_F(EditorTest, PresetsThatAreNotNumbersAreStoredAsZero)
{
    qint32 preset = -1;
    m_scheduler.handlers.insert("SchedulerGetPtzPreset", [](IfCmd *) { return true; });
    m_scheduler.handlers.insert("SchedulerSetPtzPreset", [&](IfCmd *command) {
        preset = qCmdRequest<QSchedulerSetPtzPreset>(command)->preset;
        return true;
    });
    // make_pair turns the literals into const char *, so texts of different length have one type,
    // as the braced list needs. "4x" gives 0 and not 4: the whole text must be a number.
    for (const auto &c : {std::make_pair("15", 15), std::make_pair("", 0), std::make_pair("abc", 0),
             std::make_pair("4x", 0)}) {
        auto form = openForm<QSchedulerPtzPresetActionConfigView>(
            "SchedulerPtzPresetActionConfig", "SchedulerPtzPreset.001");
        form->presetEdit()->setText(c.first);
        // Above the spin box's limit, so the value is held at 9999.
        form->findChild<QSpinBox *>("spinBox")->setValue(12000);
        EXPECT_EQ(form->findChild<QSpinBox *>("spinBox")->value(), 9999);
        form->findChild<QPushButton *>("okButton")->click();
        EXPECT_EQ(preset, c.second) << c.first;
    }
}

TEST_F(EditorTest, TheParameterDialogListsSortedAndInsertsOnDoubleClick)
{
    m_scheduler.tasks = {{"task.001", "One", false}};
    // Given in an order that differs from the sorted one. The rows are expected by description:
    // "Additional info", "Event name", "Name of the output". The third value tells whether the
    // parameter is available for each trigger, the fourth names those for which it is not.
    m_scheduler.parameters = {{"EventName", "Event name", true, ""},
        {"EventInfo", "Additional info", false, "Time table"},
        {"OutputName", "Name of the output", true, ""}};
    QImage warning(8, 8, QImage::Format_ARGB32);
    warning.fill(Qt::yellow);
    // Set before the dialog is made, because the constructor already fills the list. The image
    // needs a real size and content for the row's icon not to be null.
    shell()->iconManager()->setIcon("warning", warning);
    QSchedulerEventParamDialog dialog(m_fixture->services(), kPath, "task.001", nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Double click to insert selected parameter");
    QTreeWidget *tree = dialog.tree();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(2), "Additional info");
    EXPECT_EQ(tree->topLevelItem(1)->text(2), "Event name");
    EXPECT_EQ(tree->topLevelItem(2)->text(2), "Name of the output");
    // Column 0 is hidden, column 1 carries the icon with its tooltip, and column 2 shows the
    // description.
    EXPECT_TRUE(tree->isColumnHidden(0));
    EXPECT_TRUE(tree->topLevelItem(0)->font(2).italic());
    EXPECT_EQ(tree->topLevelItem(0)->toolTip(1), "Not available when triggered by : \n Time table");
    EXPECT_FALSE(tree->topLevelItem(0)->icon(1).isNull());
    EXPECT_TRUE(tree->topLevelItem(1)->icon(1).isNull());
    EXPECT_TRUE(tree->topLevelItem(1)->toolTip(1).isEmpty());
    EXPECT_TRUE(dialog.selectedParameter().isEmpty());
    // A null item must neither choose a parameter nor disturb the state.
    dialog.onItemDoubleClicked(nullptr);
    EXPECT_TRUE(dialog.selectedParameter().isEmpty());
    emit tree->itemDoubleClicked(tree->topLevelItem(0), 2);
    // The parameter's name is wrapped in percent signs, ready for insertion. This is the one with
    // limited availability, so the warning does not prevent choosing it.
    EXPECT_EQ(dialog.selectedParameter(), "%EventInfo%");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // A failing command leaves the list empty.
    m_scheduler.failing = QStringList {"SchedulerGetTaskItem"};
    QSchedulerEventParamDialog empty(m_fixture->services(), kPath, "task.001", nullptr);
    EXPECT_EQ(empty.tree()->topLevelItemCount(), 0);
}

TEST_F(EditorTest, TheProgramFormInsertsTheChosenParameterAtTheCursor)
{
    m_scheduler.tasks = {{"task.001", "One", false}};
    m_scheduler.parameters = {{"EventName", "Event name", true, ""}};
    m_scheduler.handlers.insert("SchedulerGetStartProgram", [](IfCmd *command) {
        qCmdResponse<QSchedulerGetStartProgram>(command)->programArgs = QStringList {"a", "b"};
        return true;
    });
    auto form = openForm<QSchedulerStartProgramActionConfigView>(
        "SchedulerStartProgramActionConfig", "SchedulerStartProgram.001");
    ASSERT_TRUE(form);
    // Set after the load, which fills the field with "a b". Position 2 lies just before the "b".
    form->findChild<QLineEdit *>("argsEdit")->setCursorPosition(2);
    bool chose = true;
    QPopupRunner::setDialogResponder([&chose](QDialog *dialog) {
        auto *params = qobject_cast<QSchedulerEventParamDialog *>(dialog);
        EXPECT_NE(params, nullptr);
        // When nothing is chosen, the dialog keeps its initial result, which equals Rejected, and
        // the caller must treat that as a cancel.
        if (chose && params)
            params->onItemDoubleClicked(params->tree()->topLevelItem(0));
        return dialog->result();
    });
    form->findChild<QToolButton *>(QStringLiteral("argParamButton"))->click();
    // The text goes in exactly at the cursor and no blank is added, so it runs straight into the
    // "b".
    EXPECT_EQ(form->findChild<QLineEdit *>("argsEdit")->text(), "a %EventName%b");
    chose = false;
    form->findChild<QToolButton *>(QStringLiteral("argParamButton"))->click();
    // The second dialog ended without a choice, so the line must not gain another placeholder.
    EXPECT_EQ(form->findChild<QLineEdit *>("argsEdit")->text(), "a %EventName%b");
}
