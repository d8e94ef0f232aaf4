// The task editor end to end against the real server `Tolmarc -c`: two tasks
// made through the view, its dialogs and its forms only, run by the server's
// scheduler on its virtual outputs and a stub program, then read back.

#include "client/scheduler/schedulerconfigview.h"
#include "client/scheduler/schedulerdeviceforms.h"
#include "client/scheduler/schedulerforms.h"
#include "client/scheduler/schedulerkivmodule.h"
#include "client/scheduler/settaskitemdialog.h"
#include "client/scheduler/timetablewidget.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/configurationview.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/scheduler/taskeditor.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/dialoganswers.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::waitFor;

namespace {

// Drives the editor by object names, tab indexes and emitted drop signals, while modal dialogs and
// prompts are answered from queues filled beforehand. The chain under test is this: task A's event
// switches Action 1 on, task B has that change as its event, and B's action starts a script that
// writes the event name to a marker file. Both tasks are finished before either may run, and B is
// enabled ahead of A. A fresh view then reads the stored values back. A second, separate test
// needs no server and only paints the weekly grid for a picture.
const QString kPage = QStringLiteral("SchedulerConfigView.scheduler..tolmarc");

QPromptAnswer promptButton(QMessageBox::StandardButton which)
{
    QPromptAnswer answer;
    answer.button = which;
    return answer;
}

// The modal dialogs of the run, answered in turn.
using Dialogs = tolmarc::test::DialogQueue;

// Gives null for a dialog of another class and records a failure that names the class which came
// instead.
template <class T> T *dialogAs(QDialog *dialog)
{
    T *typed = qobject_cast<T *>(dialog);
    EXPECT_NE(typed, nullptr) << dialog->metaObject()->className();
    return typed;
}

// The test knows outputs by their text only, so the object is looked up in the filled box. The
// search goes through nested items, takes the first exact match and gives an empty string when
// there is none.
QString objectOfText(QXmlComboBox *combo, const QString &text)
{
    const QList<QTreeWidgetItem *> found
        = combo->tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QString() : static_cast<QXmlTreeWidgetItem *>(found.first())->object();
}

void paint(QTimeTableWidget *grid, const QPoint &from, const QPoint &to)
{
    QTest::mousePress(grid, Qt::LeftButton, {}, from);
    // Built by hand so that it states the left button as held: no button changes with the move,
    // but the grid must see a drag and not a mere hover.
    QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(grid, &move);
    QTest::mouseRelease(grid, Qt::LeftButton, {}, to);
}

// Adds nothing of its own; the running server, m_server, comes from the base class.
class SchedulerServerTest : public tolmarc::test::TolmarcServerTest
{
};

} // namespace

TEST_F(SchedulerServerTest, TasksMadeInTheEditorRunOnTheServerAndReadBack)
{
    // Removes the script and the marker with it at the end of the test, so it has to outlive the
    // server's use of both.
    QTemporaryDir stubDir;
    const QString marker = stubDir.filePath("marker.txt");
    const QString stub = stubDir.filePath("stub.sh");
    {
        QFile script(stub);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes to a side file and renames it, so the marker appears only once its
        // content is complete. Without that, the wait further down could see a file that is still
        // empty.
        script.write(
            QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.part' && mv '%1.part' '%1'\n")
                .arg(marker)
                .toUtf8());
        // Closed before it is run: the content is flushed, and a file still open for writing
        // cannot be executed.
        script.close();
        // A new file is not executable; without the owner's execute right the script could not be
        // started.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QKivModules modules({qSchedulerKivModule()});
    // The port is known only at run time, so it is handed over as a program argument.
    KivFixture fixture({"-serverManager.localPort", QString::number(m_server->localPort())});
    PromptRecorder prompts;
    Dialogs dialogs;
    // As the program does, the console's own description is withdrawn.
    QIfHolder<IfDeviceInfo> own;
    fixture.app().deviceManager()->device("kiv", own.slot());
    // The holder may have stayed empty, hence the check before it is used.
    if (own)
        own->setActive(false);
    ASSERT_TRUE(tolmarc::test::logInLocally(fixture, *m_server));

    // The configuration tree offers the server's scheduler page.
    std::unique_ptr<QWidget> configuration(
        fixture.shell().viewManager()->createView(nullptr, "ConfigView", nullptr, nullptr, {}));
    auto *config = qobject_cast<QConfigurationView *>(configuration.get());
    ASSERT_NE(config, nullptr);
    // The page does not have to be in the tree as soon as the login returns, so it is looked up
    // repeatedly until it is there.
    ASSERT_TRUE(waitFor([&] {
        return config->findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))
                   ->findItemByObject(kPage)
            != nullptr;
    }));

    // Drops the view name before the first dot: "SchedulerConfigView.scheduler..tolmarc" becomes
    // "scheduler..tolmarc", the path of the scheduler.
    auto view = tolmarc::test::openTaskEditor(fixture.shell(), kPage.section('.', 1));
    ASSERT_TRUE(view);
    // Starting from an empty table makes row 0 task A and row 1 task B in what follows.
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->rowCount(), 0);

    // Task A, enabled in its dialog.
    dialogs.then(tolmarc::test::nameNewTask("A", true));
    ASSERT_EQ(tolmarc::test::addTask(*view), 1);
    tolmarc::test::clickTask(*view, 0);

    // Its event, the whole week: the first drop asks to disable the task.
    prompts.queue(promptButton(QMessageBox::Yes));
    dialogs.then([](QDialog *dialog) {
        auto *form = dialogAs<QSchedulerTimeTableEventConfigView>(dialog);
        form->findChild<QLineEdit *>("titleEdit")->setText("Whole week");
        // The cells start at 20,20 and are 6 wide for a quarter of an hour and 40 high for a day.
        // 96 quarters end at 20 + 576 - 1 = 595 and 7 days at 20 + 280 - 1 = 299, so the drag
        // covers the full grid: 7 * 96 = 672 cells.
        paint(form->findChild<QTimeTableWidget *>(QStringLiteral("drawWidget")), QPoint(20, 20),
            QPoint(595, 299));
        EXPECT_EQ(
            form->findChild<QTimeTableWidget *>(QStringLiteral("drawWidget"))->week.count(true),
            672);
        form->findChild<QPushButton *>("okButton")->click();
    });
    view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
    // The signal is emitted directly in place of a real drag. The prompt and the form are both
    // dealt with before the emit returns, so the results can be checked right after it.
    emit view->findChild<QXmlTreeWidget *>("eventsList")->objectDropped("TimeTableEvent");
    ASSERT_FALSE(prompts.requests().isEmpty());
    EXPECT_EQ(prompts.requests().at(0).title, "Task is not disabled!");
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->item(0, 1)->text(),
        "task disabled");
    EXPECT_EQ(view->findChild<QXmlTreeWidget *>("eventsList")->topLevelItemCount(), 1);

    // Its action: Action 1 on, for good. Ok without an output says what is
    // missing and sends nothing: the form stays open.
    prompts.clear();
    dialogs.then([&prompts](QDialog *dialog) {
        auto *form = dialogAs<QSchedulerOutputActionConfigView>(dialog);
        // Takes away any preselected output, so that the first Ok has nothing to send.
        form->findChild<QXmlComboBox *>("comboBox")->setSelectedObject(QString());
        form->findChild<QPushButton *>("okButton")->click();
        ASSERT_EQ(prompts.requests().size(), 1);
        EXPECT_EQ(prompts.requests().front().text, "Choose the output that the action switches.");
        // Rejected is also what a dialog starts with; it says here that Ok has not accepted the
        // form.
        EXPECT_EQ(form->result(), int(QDialog::Rejected));
        const QString output
            = objectOfText(form->findChild<QXmlComboBox *>("comboBox"), "Action 1");
        EXPECT_FALSE(output.isEmpty());
        form->findChild<QXmlComboBox *>("comboBox")->setSelectedObject(output);
        form->findChild<QCheckBox *>(QStringLiteral("persistentCheckBox"))->setChecked(true);
        // The second Ok in the same form: it goes through now that an output is chosen.
        form->findChild<QPushButton *>("okButton")->click();
    });
    view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(3);
    emit view->findChild<QXmlTreeWidget *>("actionsList")->objectDropped("SchedulerOutputAction");
    EXPECT_EQ(view->findChild<QXmlTreeWidget *>("actionsList")->topLevelItemCount(), 1);

    // Task B, disabled: Action 1 going on starts the stub with the event's name.
    dialogs.then(tolmarc::test::nameNewTask("B"));
    ASSERT_EQ(tolmarc::test::addTask(*view), 2);
    tolmarc::test::clickTask(*view, 1);
    dialogs.then([](QDialog *dialog) {
        auto *form = dialogAs<QSchedulerOutputEventConfigView>(dialog);
        form->findChild<QXmlComboBox *>("comboBox")
            ->setSelectedObject(
                objectOfText(form->findChild<QXmlComboBox *>("comboBox"), "Action 1"));
        form->findChild<QSpinBox *>("spinBox")->setValue(0);
        form->findChild<QPushButton *>("okButton")->click();
    });
    view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
    emit view->findChild<QXmlTreeWidget *>("eventsList")->objectDropped("SchedulerOutputEvent");
    ASSERT_EQ(view->findChild<QXmlTreeWidget *>("eventsList")->topLevelItemCount(), 1);
    // Kept as the expected value: the script must receive the very name that the list shows for
    // this event.
    const QString eventText
        = view->findChild<QXmlTreeWidget *>("eventsList")->topLevelItem(0)->text(0);
    // Takes the queue by reference because this answer adds another one while it runs.
    dialogs.then([&stub, &dialogs](QDialog *dialog) {
        auto *form = dialogAs<QSchedulerStartProgramActionConfigView>(dialog);
        EXPECT_TRUE(
            form->findChild<QToolButton *>(QStringLiteral("programParamButton"))->isHidden());
        form->findChild<QLineEdit *>("programEdit")->setText(stub);
        // Queued just before the click that opens the inner dialog, which is answered while the
        // outer form is still open.
        dialogs.then([](QDialog *inner) {
            auto *params = dialogAs<QSchedulerEventParamDialog>(inner);
            const QList<QTreeWidgetItem *> found
                = params->tree()->findItems("EventName", Qt::MatchExactly, 0);
            ASSERT_EQ(found.size(), 1);
            // The double click is reported for column 2 although the name stands in column 0: the
            // row decides what is inserted, not the column.
            emit params->tree()->itemDoubleClicked(found.first(), 2);
        });
        form->findChild<QToolButton *>(QStringLiteral("argParamButton"))->click();
        EXPECT_EQ(form->findChild<QLineEdit *>("argsEdit")->text(), "%EventName%");
        form->findChild<QPushButton *>("okButton")->click();
    });
    view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(3);
    emit view->findChild<QXmlTreeWidget *>("actionsList")->objectDropped("SchedulerStartProgram");
    EXPECT_EQ(view->findChild<QXmlTreeWidget *>("actionsList")->topLevelItemCount(), 1);
    tolmarc::test::keepScreenshot(view.get(), QStringLiteral("scheduler_task_b_actions"));

    // B enabled with "Modify task", then A.
    const auto enable = [&](int row) {
        tolmarc::test::clickTask(*view, row);
        dialogs.then([](QDialog *dialog) {
            auto *task = dialogAs<QSetTaskItemDialog>(dialog);
            task->setTaskEnabled(true);
            task->findChild<QPushButton *>("okButton")->click();
        });
        view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(0);
        view->findChild<QPushButton *>("modifyTaskButton")->click();
        EXPECT_EQ(
            view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->item(row, 1)->text(),
            "task enabled");
    };
    // B comes first. A's event covers the whole week, so A may act as soon as it is enabled, and B
    // has to be listening by then or it would miss Action 1 going on.
    enable(1);
    enable(0);
    // The time allows for the scheduler, the output and the start of a process. If it runs out,
    // the end of the server's output is printed with the failure.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(marker); }, 30000))
        << m_server->output().right(3000).constData();
    QFile written(marker);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), eventText);
    // An answer left over would mean that an expected dialog did not open.
    EXPECT_TRUE(dialogs.done());

    // A new view lists both, and each form shows what was stored.
    view.reset();
    view = tolmarc::test::openTaskEditor(fixture.shell(), kPage.section('.', 1));
    ASSERT_TRUE(view);
    ASSERT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->rowCount(), 2);
    EXPECT_EQ(
        view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->item(0, 0)->text(), "A");
    EXPECT_EQ(
        view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->item(1, 0)->text(), "B");
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->item(1, 1)->text(),
        "task enabled");
    // Selects a task, opens its only event or action for modifying and lets check look at the
    // form. The checks press no button, so nothing is stored anew.
    const auto reopen = [&](int row, int tab, QXmlTreeWidget *list, Dialogs::Answer check) {
        view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(tab);
        tolmarc::test::clickTask(*view, row);
        ASSERT_EQ(list->topLevelItemCount(), 1);
        list->setCurrentItem(list->topLevelItem(0));
        // An enabled task raises the question before it can be changed, and both tasks are enabled
        // when this part begins.
        prompts.queue(promptButton(QMessageBox::Yes));
        dialogs.then(std::move(check));
        // Indexed by tab: only 1, the events, and 3, the actions, are used, and the other places
        // are fillers.
        const char *buttons[4] = {"", "modifyEventButton", "", "modifyActionButton"};
        view->findChild<QPushButton *>(buttons[tab])->click();
    };
    reopen(0, 1, view->findChild<QXmlTreeWidget *>("eventsList"), [](QDialog *dialog) {
        auto *form = dialogAs<QSchedulerTimeTableEventConfigView>(dialog);
        EXPECT_EQ(form->findChild<QLineEdit *>("titleEdit")->text(), "Whole week");
        EXPECT_EQ(
            form->findChild<QTimeTableWidget *>(QStringLiteral("drawWidget"))->week.count(true),
            672);
    });
    reopen(0, 3, view->findChild<QXmlTreeWidget *>("actionsList"), [](QDialog *dialog) {
        auto *form = dialogAs<QSchedulerOutputActionConfigView>(dialog);
        EXPECT_EQ(form->findChild<QXmlComboBox *>("comboBox")->selectedObject(),
            objectOfText(form->findChild<QXmlComboBox *>("comboBox"), "Action 1"));
        EXPECT_TRUE(
            form->findChild<QCheckBox *>(QStringLiteral("persistentCheckBox"))->isChecked());
    });
    reopen(1, 1, view->findChild<QXmlTreeWidget *>("eventsList"), [](QDialog *dialog) {
        auto *form = dialogAs<QSchedulerOutputEventConfigView>(dialog);
        EXPECT_EQ(form->findChild<QXmlComboBox *>("comboBox")->selectedObject(),
            objectOfText(form->findChild<QXmlComboBox *>("comboBox"), "Action 1"));
        EXPECT_EQ(form->findChild<QSpinBox *>("spinBox")->value(), 0);
    });
    reopen(1, 3, view->findChild<QXmlTreeWidget *>("actionsList"), [&stub](QDialog *dialog) {
        auto *form = dialogAs<QSchedulerStartProgramActionConfigView>(dialog);
        EXPECT_EQ(form->findChild<QLineEdit *>("programEdit")->text(), stub);
        EXPECT_EQ(form->findChild<QLineEdit *>("argsEdit")->text(), "%EventName%");
    });
    EXPECT_TRUE(dialogs.done());
}

// The time-table form painted Monday to Friday 08:00 to 18:00, for the eye.
TEST(SchedulerScreens, TheTimeTableFormPaintedForTheWorkingWeek)
{
    KivFixture fixture;
    QSchedulerTimeTableEventConfigView form(
        fixture.services(), "TimeTableEventConfig", nullptr, nullptr, {}, nullptr);
    form.findChild<QLineEdit *>("titleEdit")->setText("Working week");
    form.show();
    QTimeTableWidget *grid = form.findChild<QTimeTableWidget *>(QStringLiteral("drawWidget"));
    // 08:00 is quarter 32 and the last one before 18:00 is quarter 71, so x runs from 212 to 451.
    // Rows 0 to 4 are the five days, down to y = 219. That gives 5 * 40 = 200 cells.
    paint(grid, QPoint(20 + 6 * 32, 21), QPoint(20 + 6 * 71 + 5, 20 + 40 * 4 + 39));
    EXPECT_EQ(grid->week.count(true), 200);
    tolmarc::test::keepScreenshot(&form, QStringLiteral("scheduler_time_table"));
}
