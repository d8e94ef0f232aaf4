// The built-in plug-in object "Archive" and the views it registers.

#include "archivefixture.h"

#include "client/plugins/archive/archivecameraconfigurationview.h"
#include "client/plugins/archive/archiveschedulerconfigview.h"
#include "client/plugins/archive/archivestoragestatusview.h"
#include "client/plugins/archive/archivestorageview.h"
#include "client/plugins/archive/kivpluginarchive.h"
#include "client/widgets/xmlcombobox.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using tolmarc::test::ArchiveFixture;
using tolmarc::test::ArchiveWithoutEngine;

// The console registers none of the local archive's types: the engine does.
TEST(QKivPluginArchive, NamesItselfAndRegistersNoTypesOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin([](QObject *shell) { return new QKivPluginArchive(shell); },
        "Archive", "QKivPluginArchive", nullptr);
}

TEST_F(ArchiveWithoutEngine, TheFourViewsAreRegisteredWithTheirCategoriesTextsIconsAndFlags)
{
    ViewManagerInterface *views = shell()->viewManager();
    // One row per view. ArchiveSchedulerConfig is registered but must stay out of the list of
    // "Other" views, hence its false in the last column.
    const struct
    {
        const char *name;
        const char *text;
        const char *icon;
        unsigned flags;
        bool listed;
    } rows[] = {{"ArchiveStorageView", "Archive storage", "archive", 0, true},
        {"ArchiveCameraConfigView", "", "", 0, true},
        {"ArchiveStorageStatusView", "Local recording status", "archive", 3, true},
        {"ArchiveSchedulerConfig", "", "", 0, false}};
    // views() adds its entries below the element it is given. The element is put into a document
    // so that the result can be searched as text.
    QDomDocument document;
    QDomElement root = document.createElement("item");
    document.appendChild(root);
    views->views(root, QStringLiteral("Other"), 0);
    const QString listed = document.toString();
    for (const auto &row : rows) {
        // All rows share the same checks, so a failure needs the row's name to be traced.
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(views->contains(row.name));
        EXPECT_EQ(views->text(row.name), row.text);
        EXPECT_EQ(views->icon(row.name), row.icon);
        EXPECT_TRUE(views->hasFlags(row.name, row.flags));
        // Checks the other direction too: rows that expect 0 must not report the flags 3, so only
        // ArchiveStorageStatusView may.
        EXPECT_EQ(views->hasFlags(row.name, 3), row.flags == 3);
        // A plain text search is enough because none of the four names is contained in another.
        EXPECT_EQ(listed.contains(QLatin1String(row.name)), row.listed) << listed.toStdString();
    }
}

// The view takes its storage path from what follows its own name and derives the status path from
// that. With "..abc" at the end of the storage path, the status path must end in "..abc" too; a
// bare name gives both paths without a suffix.
TEST_F(ArchiveWithoutEngine, TheStorageViewAddressesTheConnectionOfItsName)
{
    auto bare = open<QArchiveStorageView>("ArchiveStorageView");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->objectName(), "ArchiveStorageView");
    EXPECT_EQ(bare->storagePath(), "object.archive.local.storage");
    EXPECT_EQ(bare->statusPath(), "object.archive.local.status");
    auto named = open<QArchiveStorageView>("ArchiveStorageView.object.archive.local.storage..abc");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->storagePath(), "object.archive.local.storage..abc");
    EXPECT_EQ(named->statusPath(), "object.archive.local.status..abc");
}

// Without the engine no command can even be made: the storage view stays
// busy, the camera view says so, the status panel keeps its empty values
// and the record form has no cameras (and cannot store).
TEST_F(ArchiveWithoutEngine, EveryViewShowsThatTheEngineIsAbsent)
{
    auto storage = open<QArchiveStorageView>("ArchiveStorageView");
    ASSERT_TRUE(storage);
    // Shown first, because isVisible() is false for any child of a hidden view and the checks on
    // the buttons would then mean nothing.
    storage->show();
    // The poll gets no answer, and only a status answer could end the busy state.
    storage->pollStatus();
    EXPECT_TRUE(storage->isBusy());
    EXPECT_TRUE(storage->findChild<QPushButton *>("cancelButton")->isVisible());
    EXPECT_FALSE(storage->findChild<QPushButton *>(QStringLiteral("operationButton"))->isEnabled());
    EXPECT_FALSE(storage->findChild<QTableWidget *>(QStringLiteral("pathTable"))->isEnabled());
    // While the view is busy, the buttons that change paths are hidden, whereas the table and the
    // operation button are merely disabled.
    EXPECT_FALSE(storage->findChild<QToolButton *>("addButton")->isVisible());
    EXPECT_FALSE(storage->findChild<QToolButton *>(QStringLiteral("sizeButton"))->isVisible());

    auto camera
        = open<QArchiveCameraConfigurationView>("ArchiveCameraConfigView.video..live..0..d..1");
    ASSERT_TRUE(camera);
    camera->show();
    EXPECT_TRUE(camera->findChild<QLabel *>(QStringLiteral("unavailableLabel"))->isVisible());
    EXPECT_EQ(camera->findChild<QLabel *>(QStringLiteral("unavailableLabel"))->text(),
        "Local recording is not available");
    EXPECT_FALSE(camera->form()->isVisible());
    // Applying with no engine must pass quietly; the check for prompts at the end covers this call
    // as well.
    camera->applyChanges();

    auto status = open<QArchiveStorageStatusView>("ArchiveStorageStatusView");
    ASSERT_TRUE(status);
    status->pollStatus();
    // The text ends in a space: the error prefix stands there with nothing after it.
    EXPECT_EQ(status->findChild<QLabel *>(QStringLiteral("errorLabel"))->text(), "Archive error ");
    EXPECT_EQ(status->findChild<QLabel *>(QStringLiteral("pathValue"))->text(), "");

    auto form = open<QArchiveSchedulerConfigView>("ArchiveSchedulerConfig");
    ASSERT_TRUE(form);
    // The form needs the task, the item and the scheduler object to address its action, so all
    // three are set before loadItem.
    form->setTaskId("task.001");
    form->setItemId("ArchiveRecord.001");
    form->setSchedulerObject("scheduler..kiv");
    form->loadItem();
    EXPECT_EQ(form->findChild<QXmlComboBox *>(QStringLiteral("cameraBox"))->count(), 0);
    // Placed last so that it covers all four views: none of them may have asked or warned the
    // user.
    EXPECT_TRUE(prompts.requests().isEmpty());
}
