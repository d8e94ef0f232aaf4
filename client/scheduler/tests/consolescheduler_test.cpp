// The console's own scheduler ("scheduler..kiv") end to end: a task made in
// the task editor with a date range covering today and the four console
// actions, filled in through their forms, fires once it is enabled and acts
// on the console; its parameters are in the items' settings files and
// survive a stop and start of the scheduler.

#include "consolestandins.h"

#include "client/scheduler/schedulerconfigview.h"
#include "client/scheduler/schedulerforms.h"
#include "client/scheduler/schedulerguiactions.h"
#include "client/scheduler/schedulerguiforms.h"
#include "client/scheduler/schedulerkivmodule.h"
#include "client/scheduler/settaskitemdialog.h"
#include "client/shell/messagedialog.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifconnectionmanager.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmdwait.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/dialoganswers.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QAction>
#include <QBitArray>
#include <QDateEdit>
#include <QDirIterator>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

const QString kScheduler = QStringLiteral("scheduler..kiv");
// The id expected for the first task made; the test makes one task, so the commands below can name
// it without asking.
const QString kTask = QStringLiteral("task.001");

// Checks that the dialog that came up is the expected one and names its real class if not. It uses
// EXPECT because an ASSERT can stand only in a function that returns void.
template <class T> T *as(QDialog *dialog)
{
    T *typed = qobject_cast<T *>(dialog);
    EXPECT_NE(typed, nullptr) << dialog->metaObject()->className();
    return typed;
}

// The values of every key of the ini files below the folder whose name ends
// in "/" + key, by file and key.
QStringList storedValues(const QString &folder, const QString &key)
{
    // Equal values are kept, not merged, so comparing the result with a list of one also proves
    // that the value is stored just once.
    QStringList values;
    QDirIterator files(folder, {"*.ini"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QSettings ini(files.next(), QSettings::IniFormat);
        // allKeys gives the full path of a key with its groups, such as "group/monitor", which
        // ends in "/monitor". The slash keeps a longer name that merely ends in the same letters
        // from matching, and leaves out keys that are in no group.
        for (const QString &name : ini.allKeys())
            if (name.endsWith("/" + key))
                values.append(ini.value(name).toString());
    }
    return values;
}

class ConsoleSchedulerTest : public ::testing::Test
{
protected:
    ConsoleSchedulerTest()
        : m_modules({qSchedulerKivModule()})
        , m_window("Monitor 1")
    {
        // Without the registration qIoCreate could not make the scheduler's commands, and the
        // helpers below would get null holders.
        registerSchedulerMessages(app()->ioManager());
        qRegisterMetaType<QAction *>();
        // The copy of the layout texts follows the manager from here on,
        // as it follows the live layer's from the shell's start.
        m_layouts.install(m_fixture.shell());
        QSchedulerLayoutTexts::refreshLater(&m_fixture.shell());
        // Runs the queued refresh now, so that the copy is already connected to the new manager
        // when the layout is added and its change is announced.
        QCoreApplication::processEvents();
        m_layouts.add("layout.yard", "Yard");
        shell().windows()->addWindow("window.n1", {}, &m_window);
        m_previousPlayer
            = setSchedulerSoundPlayer([this](const QString &path) { m_played.append(path); });
    }
    // The body runs before the members are destroyed: the window leaves the shell while it still
    // exists, and the player that captured this object is replaced before the list it appends to
    // is gone.
    ~ConsoleSchedulerTest() override
    {
        setSchedulerSoundPlayer(m_previousPlayer);
        shell().windows()->removeWindow("window.n1");
    }

    QKiv &shell() { return m_fixture.shell(); }
    IfApp *app() { return &m_fixture.app(); }

    // Loads a profile, as a log-in does, and waits for the scheduler object.
    bool startScheduler()
    {
        // Called twice by the test: first to bring the scheduler up, then after a disconnect to
        // have it load its tasks from the settings.
        app()->connectionManager()->connect("console", "admin", QString());
        return waitFor([this] {
            // The proxy is fetched anew at each poll, because it may be null or not yet attached
            // until the scheduler object is up.
            QIfHolder<IfObjectProxy> proxy
                = app()->objectManager()->object<IfObjectProxy>(kScheduler);
            return proxy && proxy->isAttached();
        });
    }
    // Sends a command for one action of the task and returns it answered, so that the caller can
    // read its response record. It suits commands whose request has both a task id and an action
    // id.
    template <class Command> QIfHolder<Command> onScheduler(const QString &action)
    {
        QIfHolder<Command> command = qIoCreate<Command>(app()->ioManager());
        command->requestRecord().taskId = kTask;
        command->requestRecord().actionId = action;
        QIfHolder<IfObjectProxy> proxy = app()->objectManager()->object<IfObjectProxy>(kScheduler);
        proxy->request(command.get());
        EXPECT_TRUE(waitForCmd(command.get(), nullptr, 5000));
        EXPECT_TRUE(command->isSucceeded());
        return command;
    }
    // A recorder with two audio channels in the device manager.
    QString audioChannel(int number)
    {
        QIfHolder<IfDeviceInfo> device;
        app()->deviceManager()->device("testdvr", device.slot());
        device->setName("Test recorder");
        // Two bits, both set, give the device two audio channels. Channels count from 0, so number
        // 1 is the second, which the editor lists as "Audio 2".
        device->setMask("audio", QBitArray(2, true), 1, -1);
        device->setActive(true);
        return device->channelPath("audio", number, -1);
    }
    // A short tone, written by sox.
    QString soundFile()
    {
        // The file lies in the fixture's temporary folder and is removed with it.
        const QString path = m_dir.filePath("bell.wav");
        const QString sox = QStandardPaths::findExecutable("sox");
        EXPECT_FALSE(sox.isEmpty()) << "sox is not installed (scripts/install-deps)";
        // No input file, 8000 samples a second, one channel: a sine of 440 Hz for 0.2 seconds.
        QProcess::execute(
            sox, {"-n", "-r", "8000", "-c", "1", path, "synth", "0.2", "sine", "440"});
        EXPECT_TRUE(QFile::exists(path));
        return path;
    }

    // Has to stand before the fixture: members are built in this order, and the shell takes up the
    // modules installed when it is built.
    QKivModules m_modules;
    KivFixture m_fixture;
    LayoutStandIn m_layouts;
    WindowStandIn m_window;
    PromptRecorder m_prompts;
    DialogAnswers m_dialogs;
    QTemporaryDir m_dir;
    // The paths handed to the player in the order they came; nothing is heard during the test.
    QStringList m_played;

private:
    QSchedulerSoundPlayer m_previousPlayer;
};

} // namespace

// Follows one task from the editor to its effects. The forms fill it in, a reconnect makes the
// scheduler load it again, and the date range then fires the actions. The result is checked on the
// console, in the settings files and through Get commands to the running scheduler, so a value
// lost at one of these stages shows where. Steps build on earlier ones, hence ASSERT where going
// on would make no sense.
TEST_F(ConsoleSchedulerTest, ATaskWithTheFourConsoleActionsFiresOnceAndKeepsItsParameters)
{
    ASSERT_TRUE(startScheduler());
    const QString audio = audioChannel(1);
    const QString sound = soundFile();

    // The name joins the key under which the module bound the view to the path of the scheduler it
    // is to edit.
    std::unique_ptr<QSchedulerConfigView> view(
        qobject_cast<QSchedulerConfigView *>(shell().viewManager()->createView(
            nullptr, "SchedulerConfigView." + kScheduler, nullptr, nullptr, {})));
    ASSERT_TRUE(view);
    view->resize(1000, 700);
    view->show();

    // The category "GUI" offers the four actions in order.
    view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(3);
    // The category is found through one of its children, whose object name is known, and then by
    // its parent.
    QXmlTreeWidgetItem *first = view->findChild<QXmlTreeWidget *>(QStringLiteral("availableList"))
                                    ->findItemByObject("SchedulerLayoutAction");
    ASSERT_NE(first, nullptr);
    QTreeWidgetItem *gui = first->parent();
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->text(0), "GUI");
    QStringList offered;
    for (int i = 0; i < gui->childCount(); ++i)
        offered.append(gui->child(i)->text(0));
    // Comparing whole lists checks the order too, and fails on an additional entry as well as on a
    // missing one.
    EXPECT_EQ(
        offered, (QStringList {"Show layout", "Show message", "Set audio channel", "Play sound"}));

    // A task, disabled while it is made.
    m_dialogs.next([](QDialog *dialog) {
        // The answer is queued before the click, because the dialog runs modally: the click
        // returns after the dialog has closed, too late to queue one.
        auto *task = as<QSetTaskItemDialog>(dialog);
        task->setName("Console");
        task->findChild<QPushButton *>("okButton")->click();
    });
    view->findChild<QToolButton *>("addTaskButton")->click();
    ASSERT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->rowCount(), 1);
    view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->setCurrentCell(0, 0);
    // A drop names just the type of an item, not a task, so the row has to be chosen before
    // anything is dropped.
    view->rowSelected(0);

    // Its event: the date range, today only.
    m_dialogs.next([](QDialog *dialog) {
        auto *form = as<QSchedulerDatesEventConfigView>(dialog);
        // The same day at both ends makes a range of one day that has already begun, so the event
        // is due as soon as the scheduler checks it.
        form->findChild<QDateEdit *>("beginEdit")->setDate(QDate::currentDate());
        form->findChild<QDateEdit *>("endEdit")->setDate(QDate::currentDate());
        form->findChild<QPushButton *>("okButton")->click();
    });
    view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
    // Emitting the signal takes the place of a drag with the mouse. The handler opens the item's
    // form, which the answer queued above fills in and accepts.
    emit view->findChild<QXmlTreeWidget *>("eventsList")->objectDropped("SchedulerDatesEvent");
    ASSERT_EQ(view->findChild<QXmlTreeWidget *>("eventsList")->topLevelItemCount(), 1);

    view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(3);
    m_dialogs.next([](QDialog *dialog) {
        auto *form = as<QSchedulerLayoutActionConfigView>(dialog);
        // Both ids were registered by the fixture's constructor: the window under "window.n1" and
        // the layout under "layout.yard".
        form->findChild<QXmlComboBox *>("monitorBox")->setSelectedObject("window.n1");
        form->findChild<QXmlComboBox *>("layoutBox")->setSelectedObject("layout.yard");
        form->findChild<QPushButton *>("okButton")->click();
    });
    emit view->findChild<QXmlTreeWidget *>("actionsList")->objectDropped("SchedulerLayoutAction");
    m_dialogs.next([this](QDialog *dialog) {
        auto *form = as<QSchedulerMessageActionConfigView>(dialog);
        form->findChild<QPlainTextEdit *>("messageEdit")->setPlainText("%EventName% at ");
        // setPlainText leaves the cursor at the start of the text, and the parameter is inserted
        // at the cursor; without this move "%Time%" would come before "%EventName%".
        form->findChild<QPlainTextEdit *>("messageEdit")->moveCursor(QTextCursor::End);
        // Queued from inside the outer answer, since the parameter dialog opens while this form is
        // still running.
        m_dialogs.next([](QDialog *inner) {
            auto *params = as<QSchedulerEventParamDialog>(inner);
            const QList<QTreeWidgetItem *> found
                = params->tree()->findItems("Time", Qt::MatchExactly, 0);
            // An ASSERT in a lambda leaves the lambda, not the test; here it keeps first() from
            // being called on an empty list.
            ASSERT_EQ(found.size(), 1);
            // The column given does not matter: the dialog's slot takes just the item.
            emit params->tree()->itemDoubleClicked(found.first(), 2);
        });
        form->findChild<QToolButton *>("messageParamButton")->click();
        EXPECT_EQ(form->findChild<QPlainTextEdit *>("messageEdit")->toPlainText(),
            "%EventName% at %Time%");
        form->findChild<QXmlComboBox *>("comboBox")->setSelectedObject("ToolboxViewAction");
        // Read back at once, so that a selection the box did not take fails here and not later at
        // the stored value.
        EXPECT_EQ(
            form->findChild<QXmlComboBox *>("comboBox")->selectedObject(), "ToolboxViewAction");
        keepScreenshot(form, "scheduler_show_message_form");
        form->findChild<QPushButton *>("okButton")->click();
    });
    emit view->findChild<QXmlTreeWidget *>("actionsList")->objectDropped("SchedulerMessageAction");
    m_dialogs.next([&audio](QDialog *dialog) {
        auto *form = as<QSchedulerAudioActionConfigView>(dialog);
        form->findChild<QXmlComboBox *>("comboBox")->setSelectedObject(audio);
        EXPECT_EQ(form->findChild<QXmlComboBox *>("comboBox")->selectedObject(), audio);
        form->findChild<QPushButton *>("okButton")->click();
    });
    emit view->findChild<QXmlTreeWidget *>("actionsList")->objectDropped("SchedulerAudioAction");
    m_dialogs.next([this, &sound](QDialog *dialog) {
        auto *form = as<QSchedulerPlaySoundActionConfigView>(dialog);
        // The path has to be waiting before the click, because the button's file prompt takes it
        // as its answer.
        m_prompts.queueText(sound);
        form->findChild<QToolButton *>("toolButton")->click();
        form->findChild<QPushButton *>("okButton")->click();
    });
    emit view->findChild<QXmlTreeWidget *>("actionsList")
        ->objectDropped("SchedulerPlaySoundAction");
    ASSERT_EQ(view->findChild<QXmlTreeWidget *>("actionsList")->topLevelItemCount(), 4);
    // A missing item gives an empty text, so the comparison below fails with a readable message
    // instead of following a null pointer.
    const auto listed = [&view](const char *id) {
        QXmlTreeWidgetItem *item
            = view->findChild<QXmlTreeWidget *>("actionsList")->findItemByObject(QLatin1String(id));
        return item ? item->text(0) : QString();
    };
    // Numbers run per type, so each of the four ids ends in ".001". The layout appears by its text
    // "Yard", the window by its id.
    EXPECT_EQ(listed("SchedulerLayoutAction.001"), "Show layout: Yard on window.n1");
    EXPECT_EQ(listed("SchedulerMessageAction.001"), "Show message");
    EXPECT_EQ(listed("SchedulerAudioAction.001"), "Set audio channel to: Audio 2");
    EXPECT_EQ(listed("SchedulerPlaySoundAction.001"), "Play sound: " + sound);

    // Enabled. The date range fires when it begins, which the scheduler
    // sees at its next check after the range was set or loaded: the task,
    // built anew from its settings when the scheduler is stopped and started
    // again (as at the next log-in), fires once.
    m_dialogs.next([](QDialog *dialog) {
        auto *task = as<QSetTaskItemDialog>(dialog);
        task->setTaskEnabled(true);
        task->findChild<QPushButton *>("okButton")->click();
    });
    view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(0);
    view->findChild<QPushButton *>("modifyTaskButton")->click();
    // Column 1 of the task table shows the state, which proves that the editor took over the box
    // ticked in the dialog.
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("taskTable"))->item(0, 1)->text(),
        "task enabled");
    // The editor is gone before the task fires, so the actions have to work without it.
    view.reset();
    // Both spies are in place before the restart; made later, they could miss a change the task
    // causes right after loading.
    QSignalSpy views(
        shell().windows()->windowStateObject("window.n1"), SIGNAL(currentViewChanged(QString)));
    QSignalSpy audioChanges(shell().current(), SIGNAL(audioChannelChanged()));
    ASSERT_TRUE(app()->connectionManager()->disconnect());
    ASSERT_TRUE(startScheduler());
    ASSERT_TRUE(waitFor([&] { return !m_played.isEmpty(); }));
    // Its other deliveries, queued before the sound's, have run.
    EXPECT_EQ(m_played, QStringList {sound});
    // An exact count proves that the task fired once: a second firing would add another signal
    // even with the same layout.
    EXPECT_EQ(views.count(), 1);
    EXPECT_EQ(shell().windows()->windowState("window.n1")->view(), "layout.yard");
    EXPECT_EQ(audioChanges.count(), 1);
    EXPECT_EQ(shell().current()->audioChannel(), audio);
    ASSERT_EQ(shell().message()->messageCount(), 1);
    const QString message = shell().message()->currentMessage();
    // The name and time inserted vary, so the check is that the fixed " at " is still there and no
    // "%" is left, which means both parameters were replaced.
    EXPECT_TRUE(message.contains(" at ")) << message.toStdString();
    EXPECT_FALSE(message.contains("%")) << message.toStdString();
    ASSERT_NE(shell().message()->currentAction(), nullptr);
    // The message dialog may not exist; its label is then not checked, and the checks on the
    // message itself above still hold.
    if (QMessageDialog *dialog = shell().message()->dialog()) {
        dialog->show();
        EXPECT_TRUE(dialog->findChild<QLabel *>("messageLabel")->text().contains(" at "));
        keepScreenshot(dialog, "scheduler_message_center");
    }

    // The parameters are in the items' settings files.
    const QString root = m_fixture.settingsPath();
    // The last part of each key is the parameter's name, and a list of one shows that no other
    // item stores a value under it.
    EXPECT_EQ(storedValues(root, "monitor"), QStringList {"window.n1"});
    EXPECT_EQ(storedValues(root, "layout"), QStringList {"layout.yard"});
    EXPECT_EQ(storedValues(root, "message"), QStringList {"%EventName% at %Time%"});
    EXPECT_EQ(storedValues(root, "action"), QStringList {"ToolboxViewAction"});
    EXPECT_EQ(storedValues(root, "audio"), QStringList {audio});
    EXPECT_EQ(storedValues(root, "mediaSource"), QStringList {sound});

    // The task started again holds them.
    auto items = qIoCreate<QSchedulerGetTaskItem>(app()->ioManager());
    // This request names the task by its own id field and has no action, so onScheduler does not
    // fit.
    items->requestRecord().id = kTask;
    app()->objectManager()->object<IfObjectProxy>(kScheduler)->request(items.get());
    ASSERT_TRUE(waitForCmd(items.get(), nullptr, 5000));
    const QString actions = items->responseRecord().actions;
    // Looks for each id within the returned text, whatever the order or the markup around it.
    for (const char *id : {"SchedulerLayoutAction.001", "SchedulerMessageAction.001",
             "SchedulerAudioAction.001", "SchedulerPlaySoundAction.001"})
        EXPECT_TRUE(actions.contains(id)) << actions.toStdString();
    // These values come from the scheduler as it runs after the restart, so they show that the
    // files checked above were also read back.
    auto layout = onScheduler<QSchedulerGetLayoutAction>("SchedulerLayoutAction.001");
    EXPECT_EQ(layout->responseRecord().monitor, "window.n1");
    EXPECT_EQ(layout->responseRecord().layout, "layout.yard");
    auto shown = onScheduler<QSchedulerGetMessageAction>("SchedulerMessageAction.001");
    EXPECT_EQ(shown->responseRecord().message, "%EventName% at %Time%");
    EXPECT_EQ(shown->responseRecord().action, "ToolboxViewAction");
    auto channel = onScheduler<QSchedulerGetAudioAction>("SchedulerAudioAction.001");
    EXPECT_EQ(channel->responseRecord().audio, audio);
    // The response also carries the channels the form can offer, and the stored one has to be
    // among them for the form to select it again.
    EXPECT_TRUE(channel->responseRecord().channels.contains(audio));
    auto played = onScheduler<QSchedulerGetPlaySoundAction>("SchedulerPlaySoundAction.001");
    EXPECT_EQ(played->responseRecord().mediaSource, sound);
}
