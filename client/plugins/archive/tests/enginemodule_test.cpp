// End to end with the engine as the console's core loads it: a core plug-in
// in the application folder's "coreplugins". The storage view opened by its
// bare name, the camera recording view, the status panel and the record
// action's form in the task editor all talk to it; no server.

#include "localarchiveengine.h"

#include "client/plugins/archive/archivecameraconfigurationview.h"
#include "client/plugins/archive/archiveschedulerconfigview.h"
#include "client/plugins/archive/archivestoragestatusview.h"
#include "client/plugins/archive/archivestorageview.h"
#include "client/plugins/archive/kivpluginarchive.h"
#include "client/plugins/archive/localarchiveview.h"
#include "client/scheduler/schedulerconfigview.h"
#include "client/scheduler/schedulerkivmodule.h"
#include "client/scheduler/settaskitemdialog.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifconnectionmanager.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/dialoganswers.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

using namespace tolmarc::test;

namespace {

// These object names are used unchanged as the engine's channel keys, as the tail of a view name
// and as the selection in the record form, so all of them must keep the same string.
const QString kGate = QStringLiteral("video..live..0..pelk.001..1");
const QString kYard = QStringLiteral("video..live..0..pelk.001..2");

// Builds the answer to a folder prompt ahead of time: accepted, with the chosen path as its text.
QPromptAnswer acceptedFolderAnswer(const QString &path)
{
    QPromptAnswer answer;
    answer.accepted = true;
    answer.text = path;
    return answer;
}

// Polls by hand so that no real time has to pass. The engine counts its busy answers down by one
// per status request, so it is the polling that lets an operation end. The limit of ten turns an
// operation that never ends into a failed expectation instead of a hang.
void pollUntilIdle(QArchiveStorageView &view)
{
    for (int i = 0; i < 10 && view.isBusy(); ++i)
        view.pollStatus();
    EXPECT_FALSE(view.isBusy());
}

// Makes a view through the shell by its registered name and hands it to the caller, who deletes
// it. It returns a value, so it can only use EXPECT; a caller has to check for null itself before
// using the view.
template <class View> std::unique_ptr<View> open(KivInterface &shell, const QString &name)
{
    QWidget *made = shell.viewManager()->createView(nullptr, name, nullptr, nullptr, {});
    auto *view = qobject_cast<View *>(made);
    EXPECT_NE(view, nullptr) << name.toStdString();
    // A widget of another class fails the cast but still exists and would leak. If nothing was
    // made, deleting null does nothing.
    if (!view)
        delete made;
    return std::unique_ptr<View>(view);
}

} // namespace

TEST(LocalArchiveEngineModule, TheViewsWorkAgainstTheEngineLoadedFromCorePlugins)
{
    QString installed;
    QKivModules modules({qSchedulerKivModule()});
    // The copy has to be in place before the core looks for its plug-ins, so it is made in the
    // fixture's callback. ASSERT_TRUE leaves just the lambda here; after a failed copy the test
    // goes on and stops at the library load.
    KivFixture fixture({}, [&installed](const QString &applicationPath) {
        QDir(applicationPath).mkpath("coreplugins");
        installed = applicationPath + "/coreplugins/localarchiveengineplugin.so";
        ASSERT_TRUE(QFile::copy(TOLMARC_ARCHIVE_ENGINE_PLUGIN, installed));
    });
    // Loading the same path again yields the module that the core already has in the process, with
    // the same g_engine. A second copy under another path would have its own pointer, still null.
    QLibrary library(installed);
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    using EngineOf = LocalArchiveEngine *(*)();
    auto engineOf = reinterpret_cast<EngineOf>(library.resolve("localArchiveEngine"));
    ASSERT_NE(engineOf, nullptr);
    // The plug-in sets this pointer in start() and clears it in stop(), so a non-null result also
    // shows that the core has started the plug-in.
    LocalArchiveEngine *engine = engineOf();
    ASSERT_NE(engine, nullptr);
    // The console registered none of these types; the engine did.
    QIfHolder<IfMsgBase> probe;
    EXPECT_TRUE(fixture.app().ioManager()->createById(IfLocalArchiveGetStatus::kId, probe.slot()));

    auto *plugin = new QKivPluginArchive(&fixture.shell());
    plugin->initialize(QString(), &fixture.shell());
    PromptRecorder prompts;
    QTemporaryDir root;
    // The engine refuses folders that do not exist, so each one is created before its path is
    // offered.
    const auto folder = [&root](const char *name) {
        QDir().mkpath(root.filePath(name));
        return root.filePath(name);
    };
    // The test writes straight into the engine's public state. This comes before the first view is
    // opened, so that the views find these values when they load.
    engine->channels = {{kGate, "Gate"}, {kYard, "Yard"}};
    engine->message = "Recording 2 channels";
    // 3 << 30 is 3221225472 bytes, which the views are to show as 3.000 GB. The cast to qint64 is
    // needed because the result does not fit a 32-bit int.
    engine->archiveSize = qint64(3) << 30;
    engine->freePercent = 25;

    // The storage view, opened by its bare name from the "Other" views.
    auto storage = open<QArchiveStorageView>(fixture.shell(), "ArchiveStorageView");
    ASSERT_TRUE(storage);
    storage->resize(640, 640);
    storage->show();
    // The answer is queued before the click, because the click handler asks for the folder before
    // it returns.
    prompts.queue(acceptedFolderAnswer(folder("index")));
    storage->findChild<QPushButton *>(QStringLiteral("operationButton"))->click();
    // An ASSERT, since the next line reads the request at index 1.
    ASSERT_GE(prompts.requests().size(), 2);
    EXPECT_EQ(prompts.requests().at(1).title, "KIV");
    // The engine accepts the command at once but starts a busy period, so the view has to report
    // busy until it has polled that period away.
    EXPECT_TRUE(storage->isBusy());
    pollUntilIdle(*storage);
    // Each path is added and polled to idle before the next one. The engine gives a new path the
    // size 1024, so the sizes are now 1024, 1024, 1024.
    for (const char *name : {"data1", "data2", "data3"}) {
        prompts.queue(acceptedFolderAnswer(folder(name)));
        storage->findChild<QToolButton *>("addButton")->click();
        pollUntilIdle(*storage);
    }
    // Row 2 is data3; deleting it leaves data1 and data2, each with 1024.
    storage->findChild<QTableWidget *>(QStringLiteral("pathTable"))->setCurrentCell(2, 0);
    storage->deleteButton()->click();
    pollUntilIdle(*storage);
    // Row 1 is data2, the last of the two remaining paths; its new size makes the engine's list
    // 1024, 20480.
    storage->findChild<QTableWidget *>(QStringLiteral("pathTable"))->setCurrentCell(1, 0);
    QPromptAnswer size;
    size.accepted = true;
    size.number = 20480;
    prompts.queue(size);
    storage->findChild<QToolButton *>(QStringLiteral("sizeButton"))->click();
    pollUntilIdle(*storage);
    ASSERT_EQ(storage->findChild<QTableWidget *>(QStringLiteral("pathTable"))->rowCount(), 2);
    EXPECT_EQ(storage->findChild<QTableWidget *>(QStringLiteral("pathTable"))->item(1, 1)->text(),
        "20480");
    EXPECT_EQ(engine->sizes, (QList<qint64> {1024, 20480}));
    ASSERT_NE(storage->findChild<QXmlTreeWidget *>(QStringLiteral("channelTree"))
                  ->findItemByObject(kYard),
        nullptr);
    EXPECT_TRUE(storage->findChild<QPlainTextEdit *>("statusText")
                    ->toPlainText()
                    .contains("Size: 3.000GB"));
    keepScreenshot(storage.get(), QStringLiteral("archive_storage_view_engine"));

    // The camera view of the Gate: loaded, saved, then changed by the
    // storage view's "Disable recording" and reloaded.
    auto camera = open<QArchiveCameraConfigurationView>(
        fixture.shell(), "ArchiveCameraConfigView." + kGate);
    ASSERT_TRUE(camera);
    // This view is never shown, so isVisible() would be false for any child. isVisibleTo asks
    // whether the label would appear if the view were shown.
    EXPECT_FALSE(
        camera->findChild<QLabel *>(QStringLiteral("unavailableLabel"))->isVisibleTo(camera.get()));
    // Gate is in the channel list but has no stored configuration, so the engine answers with a
    // default one.
    EXPECT_FALSE(camera->findChild<QCheckBox *>(QStringLiteral("enableBox"))->isChecked());
    camera->findChild<QCheckBox *>(QStringLiteral("enableBox"))->setChecked(true);
    camera->findChild<QComboBox *>(QStringLiteral("streamBox"))->setCurrentIndex(1);
    camera->findChild<QRadioButton *>(QStringLiteral("alwaysButton"))->click();
    camera->findChild<QSpinBox *>(QStringLiteral("bufferBox"))->setValue(5);
    camera->applyChanges();
    // An ASSERT, because operator[] below would insert a default entry for a missing key and so
    // hide the failure.
    ASSERT_TRUE(engine->channelConfigs.contains(kGate));
    EXPECT_EQ(engine->channelConfigs[kGate].mode, 0);
    EXPECT_EQ(engine->channelConfigs[kGate].stream, 1);
    EXPECT_EQ(
        camera->findChild<QPlainTextEdit *>("statusText")->toPlainText(), "Recording 2 channels");
    // Picks the first action without showing a menu; value(0) gives null for an empty one. The
    // responder is shared state, so it is reset right after the click.
    QPopupRunner::setMenuResponder([](QMenu *menu) { return menu->actions().value(0); });
    emit storage->findChild<QXmlTreeWidget *>(QStringLiteral("channelTree"))
        ->itemRightClicked(kGate);
    QPopupRunner::setMenuResponder({});
    // The engine drops the channel from its list as well as its configuration, so the reloaded
    // tree no longer has it.
    EXPECT_EQ(storage->findChild<QXmlTreeWidget *>(QStringLiteral("channelTree"))
                  ->findItemByObject(kGate),
        nullptr);
    // The engine announces the change through a zero timer, so the camera view can reload only
    // once the event loop runs; a direct check here would come too early.
    ASSERT_TRUE(waitFor(
        [&] { return !camera->findChild<QCheckBox *>(QStringLiteral("enableBox"))->isChecked(); }));

    // The status panel.
    auto status = open<QArchiveStorageStatusView>(fixture.shell(), "ArchiveStorageStatusView");
    ASSERT_TRUE(status);
    status->show();
    // No pollStatus call is made here: the panel has to fetch its values by itself, so the test
    // waits for the first text.
    ASSERT_TRUE(waitFor(
        [&] { return !status->findChild<QLabel *>(QStringLiteral("pathValue"))->text().isEmpty(); },
        5000));
    EXPECT_EQ(
        status->findChild<QLabel *>(QStringLiteral("pathValue"))->text(), root.filePath("index"));
    EXPECT_EQ(status->findChild<QLabel *>(QStringLiteral("sizeValue"))->text(), "3.000 GB");
    // The bar shows the used share: 100 - 25 free percent = 75.
    EXPECT_EQ(status->findChild<QProgressBar *>(QStringLiteral("usedBar"))->value(), 75);

    // The record action in the task editor of the console's scheduler.
    fixture.app().connectionManager()->connect("archive", "admin", QString());
    QIfHolder<IfObjectProxy> scheduler
        = QLocalArchiveView::objectProxy(fixture.services(), "scheduler..kiv");
    // The proxy attaches in its own time after the connection is made; the holder may also be
    // empty, so it is tested before the call.
    ASSERT_TRUE(waitFor([&] { return scheduler && scheduler->isAttached(); }));
    tolmarc::test::DialogQueue answers;
    auto editor = open<QSchedulerConfigView>(fixture.shell(), "SchedulerConfigView.scheduler..kiv");
    ASSERT_TRUE(editor);
    // Queued before the click that opens the dialog, since the click returns only after the dialog
    // is answered.
    answers.then([](QDialog *dialog) {
        auto *task = qobject_cast<QSetTaskItemDialog *>(dialog);
        ASSERT_NE(task, nullptr);
        task->setName("Record yard");
        task->findChild<QPushButton *>("okButton")->click();
    });
    editor->findChild<QToolButton *>("addTaskButton")->click();
    ASSERT_EQ(editor->findChild<QTableWidget *>(QStringLiteral("taskTable"))->rowCount(), 1);
    editor->findChild<QTableWidget *>(QStringLiteral("taskTable"))->setCurrentCell(0, 0);
    editor->rowSelected(0);
    editor->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(3);
    answers.then([](QDialog *dialog) {
        auto *record = qobject_cast<QArchiveSchedulerConfigView *>(dialog);
        ASSERT_NE(record, nullptr);
        // Only the Yard is recorded now.
        ASSERT_EQ(record->findChild<QXmlComboBox *>(QStringLiteral("cameraBox"))->count(), 1);
        record->findChild<QXmlComboBox *>(QStringLiteral("cameraBox"))->setSelectedObject(kYard);
        // The text goes through the whole chain: the form sends it, the engine's action stores it
        // as postTime in its settings, and the second dialog has to show "120" again.
        record->findChild<QLineEdit *>("timeEdit")->setText("120");
        record->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    // The dropped name must equal the one under which the engine registered its action factory.
    emit editor->findChild<QXmlTreeWidget *>("actionsList")->objectDropped("ArchiveRecord");
    ASSERT_EQ(editor->findChild<QXmlTreeWidget *>("actionsList")->topLevelItemCount(), 1);
    editor->findChild<QXmlTreeWidget *>("actionsList")
        ->setCurrentItem(editor->findChild<QXmlTreeWidget *>("actionsList")->topLevelItem(0));
    QString readCamera;
    QString readTime;
    // This second answer only reads the form. It writes to locals by reference, which works
    // because the dialog runs within the click below.
    answers.then([&](QDialog *dialog) {
        auto *record = qobject_cast<QArchiveSchedulerConfigView *>(dialog);
        ASSERT_NE(record, nullptr);
        readCamera
            = record->findChild<QXmlComboBox *>(QStringLiteral("cameraBox"))->selectedObject();
        readTime = record->findChild<QLineEdit *>("timeEdit")->text();
    });
    editor->findChild<QPushButton *>("modifyActionButton")->click();
    QPopupRunner::setDialogResponder({});
    // The assertions in the queued answers run only if their dialogs open; an empty queue proves
    // that each one did.
    EXPECT_TRUE(answers.done());
    EXPECT_EQ(readCamera, kYard);
    EXPECT_EQ(readTime, "120");
}
