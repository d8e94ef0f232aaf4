// The archive pages against the local archive engine the console ships
// (coreplugins/liblocalarchiveplugin.so), loaded as the console's core loads
// it: the storage view creates an archive and adds a data path, the camera
// view sets a channel to record, the storage view lists it, the status panel
// shows the archive, and the record action's form offers the channel.

#include "client/plugins/archive/archivecameraconfigurationview.h"
#include "client/plugins/archive/archiveschedulerconfigview.h"
#include "client/plugins/archive/archivestoragestatusview.h"
#include "client/plugins/archive/archivestorageview.h"
#include "client/plugins/archive/kivpluginarchive.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace shippedengine {

const QString kShippedGate = QStringLiteral("video..live..0..pelk.001..1");

QPromptAnswer answerWith(const QString &path)
{
    QPromptAnswer answer;
    answer.accepted = true;
    answer.text = path;
    return answer;
}

template <class View> std::unique_ptr<View> openView(KivInterface &shell, const QString &name)
{
    QWidget *made = shell.viewManager()->createView(nullptr, name, nullptr, nullptr, {});
    auto *view = qobject_cast<View *>(made);
    EXPECT_NE(view, nullptr) << name.toStdString();
    if (!view)
        delete made;
    return std::unique_ptr<View>(view);
}

// Polls until the engine's storage operation ended (it runs on the engine's
// thread, so a poll may still find it busy).
bool untilIdle(QArchiveStorageView &view)
{
    return waitFor([&] {
        view.pollStatus();
        return !view.isBusy();
    });
}

} // namespace shippedengine

using namespace shippedengine;

TEST(ShippedLocalArchiveEngine, ThePagesCreateAnArchiveAndSetAChannelToRecord)
{
    KivFixture fixture({}, [](const QString &applicationPath) {
        QDir(applicationPath).mkpath("coreplugins");
        ASSERT_TRUE(QFile::copy(TOLMARC_SHIPPED_ARCHIVE_ENGINE,
            applicationPath + "/coreplugins/liblocalarchiveplugin.so"));
    });
    auto *plugin = new QKivPluginArchive(&fixture.shell());
    plugin->initialize(QString(), &fixture.shell());
    PromptRecorder prompts;
    QTemporaryDir root;
    QDir().mkpath(root.filePath("index"));
    QDir().mkpath(root.filePath("data"));

    auto storage = openView<QArchiveStorageView>(fixture.shell(), "ArchiveStorageView");
    ASSERT_TRUE(storage);
    storage->resize(640, 640);
    storage->show();
    ASSERT_TRUE(untilIdle(*storage));
    // A folder without an archive: the view says so and the engine makes one.
    prompts.queue(answerWith(root.filePath("index")));
    storage->findChild<QPushButton *>(QStringLiteral("operationButton"))->click();
    ASSERT_GE(prompts.requests().size(), 2);
    EXPECT_EQ(prompts.requests().at(1).title, "KIV");
    ASSERT_TRUE(untilIdle(*storage));
    prompts.queue(answerWith(root.filePath("data")));
    storage->findChild<QToolButton *>("addButton")->click();
    ASSERT_TRUE(untilIdle(*storage));
    auto *table = storage->findChild<QTableWidget *>(QStringLiteral("pathTable"));
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), root.filePath("data"));
    EXPECT_EQ(table->item(0, 1)->text(), "1024");
    EXPECT_TRUE(QFile::exists(root.filePath("index/localarchive.ini")));

    // The camera's recording set from its page; the storage view lists it.
    auto camera = openView<QArchiveCameraConfigurationView>(
        fixture.shell(), "ArchiveCameraConfigView." + kShippedGate);
    ASSERT_TRUE(camera);
    EXPECT_FALSE(
        camera->findChild<QLabel *>(QStringLiteral("unavailableLabel"))->isVisibleTo(camera.get()));
    camera->findChild<QCheckBox *>(QStringLiteral("enableBox"))->setChecked(true);
    camera->findChild<QComboBox *>(QStringLiteral("streamBox"))->setCurrentIndex(1);
    camera->findChild<QRadioButton *>(QStringLiteral("alwaysButton"))->click();
    camera->applyChanges();
    auto *tree = storage->findChild<QXmlTreeWidget *>(QStringLiteral("channelTree"));
    ASSERT_TRUE(waitFor([&] { return tree->findItemByObject(kShippedGate) != nullptr; }));
    ASSERT_TRUE(waitFor([&] {
        return camera->findChild<QComboBox *>(QStringLiteral("streamBox"))->currentIndex() == 1
            && camera->findChild<QCheckBox *>(QStringLiteral("enableBox"))->isChecked();
    }));
    EXPECT_TRUE(storage->findChild<QPlainTextEdit *>("statusText")
                    ->toPlainText()
                    .startsWith("Archive is running"));
    keepScreenshot(storage.get(), QStringLiteral("archive_storage_view_shipped_engine"));

    // The status panel shows the archive.
    auto status = openView<QArchiveStorageStatusView>(fixture.shell(), "ArchiveStorageStatusView");
    ASSERT_TRUE(status);
    status->show();
    ASSERT_TRUE(waitFor(
        [&] {
            return status->findChild<QLabel *>(QStringLiteral("pathValue"))->text()
                == root.filePath("index");
        },
        8000));
    EXPECT_EQ(status->findChild<QLabel *>(QStringLiteral("sizeValue"))->text(), "0.000 GB");
    EXPECT_EQ(status->findChild<QProgressBar *>(QStringLiteral("usedBar"))->value(), 0);

    // Closing the archive empties the page again.
    storage->findChild<QPushButton *>(QStringLiteral("operationButton"))->click();
    ASSERT_TRUE(untilIdle(*storage));
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(storage->findChild<QPushButton *>(QStringLiteral("operationButton"))->text(), "Open");
}
