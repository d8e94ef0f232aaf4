// The icon manager's picture search, derived variants and object choices,
// and the icon chooser.

#include "client/shell/iconmanager.h"
#include "client/shell/settingslocal.h"
#include "client/shell/settingsmanager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives each test a temporary folder with two places for pictures: "icons" for the user's own,
// found through the path handed to the manager, and "builtin", found through Qt's "icons:" search
// prefix.
class IconManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // Stored icon choices land in the temporary folder too, so one test's choice can't reach
        // the next.
        QSettingsLocal::setLocalSettingsPath(m_folder.path() + "/settings");
        QDir().mkpath(m_folder.path() + "/icons");
        QDir().mkpath(m_folder.path() + "/builtin");
        QDir::setSearchPaths("icons", {m_folder.path() + "/builtin"});
    }
    // Search paths belong to the whole process, so without this a later test would look for
    // pictures in a deleted folder.
    void TearDown() override { QDir::setSearchPaths("icons", {}); }

    // A failing ASSERT_TRUE here leaves just this helper; the calling test goes on without the
    // picture.
    void writePicture(const QString &path, const QColor &colour)
    {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(path, "PNG")) << qPrintable(path);
    }
    void writeUser(const QString &name, const QColor &colour)
    {
        writePicture(m_folder.path() + "/icons/" + name + ".png", colour);
    }
    void writeBuiltin(const QString &name, const QColor &colour)
    {
        writePicture(m_folder.path() + "/builtin/" + name + ".png", colour);
    }
    // Takes the middle pixel, alpha included, as the colour of a one-colour picture. An empty icon
    // has no pixel to read, so those cases check isNull() instead.
    static QRgb centre(const QIcon &icon)
    {
        return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32).pixel(16, 16);
    }

    QTemporaryDir m_folder;
    QSettingsManager m_settings;
};

} // namespace

// Each source gets its own colour, so the centre pixel tells which one the manager picked.
// Transparent pictures let a derived background show through.
TEST_F(IconManagerTest, DedicatedVariantsWinOverDerivedOnes)
{
    const QColor transparent(0, 0, 0, 0);
    writeUser("cam", transparent);
    writeUser("on_lamp", Qt::green);
    writeUser("lamp", transparent);
    writeBuiltin("lamp", Qt::red); // the user folder overrides it
    writeBuiltin("door", Qt::blue);
    QIconManager icons(m_folder.path());
    icons.init(m_settings);

    EXPECT_EQ(centre(icons.icon("lamp", IconActive)), QColor(Qt::green).rgba());
    // Derived: the transparent picture over the variant's background.
    EXPECT_EQ(centre(icons.icon("cam", IconActive)), qRgba(188, 111, 0, 255));
    // fromRgba() keeps the alpha, which the plain QColor(QRgb) constructor would replace with 255.
    // The unchecked background is weaker than the active one: alpha 192 instead of 255 and red 94,
    // half of 188.
    const QColor unchecked = QColor::fromRgba(centre(icons.icon("cam", IconUnchecked)));
    EXPECT_EQ(unchecked.alpha(), 192);
    EXPECT_EQ(unchecked.red(), 94);
    // The inactive variant adds no background, so the transparent picture comes back unchanged.
    EXPECT_EQ(centre(icons.icon("cam", IconInactive)), qRgba(0, 0, 0, 0));
    EXPECT_EQ(centre(icons.icon("lamp", IconNormal)), qRgba(0, 0, 0, 0));
    EXPECT_EQ(centre(icons.icon("door")), QColor(Qt::blue).rgba());
    // A dotted name falls back to its first part; nothing found is empty.
    EXPECT_EQ(centre(icons.icon("door.front.left")), QColor(Qt::blue).rgba());
    EXPECT_TRUE(icons.icon("missing").isNull());
    EXPECT_TRUE(icons.icon("missing", IconActive).isNull());
    // A cached picture of a longer prefix wins.
    QImage special(32, 32, QImage::Format_ARGB32);
    special.fill(Qt::yellow);
    // "door.front.left" was already looked up above and gave blue, so that earlier answer must not
    // outlive the new, closer picture.
    icons.setIcon("door.front", special);
    EXPECT_EQ(centre(icons.icon("door.front.left")), QColor(Qt::yellow).rgba());
    // A derived variant of a dotted name comes from the picture of its
    // longest prefix.
    QImage blue(32, 32, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    icons.setIcon("dome", blue);
    icons.setIcon("dome.three", special);
    // The lookup shortens "dome.one..0" until it reaches "dome". The blue picture is opaque and
    // hides the active background, so the pixel shows which picture was used.
    EXPECT_EQ(centre(icons.icon("dome.one..0", IconActive)), QColor(Qt::blue).rgba());
    EXPECT_EQ(centre(icons.icon("dome.three..0", IconActive)), QColor(Qt::yellow).rgba());
    // Asked after "dome.three..0", so the yellow picture of that sibling must not be reused for
    // this name.
    EXPECT_EQ(centre(icons.icon("dome.two..0", IconActive)), QColor(Qt::blue).rgba());
    // A picture put in later under a name not found before is found.
    icons.setIcon("missing", special);
    // Both lookups came back empty earlier, so a remembered miss has to be dropped for the normal
    // and for the active picture.
    EXPECT_EQ(centre(icons.icon("missing")), QColor(Qt::yellow).rgba());
    EXPECT_EQ(centre(icons.icon("missing", IconActive)), QColor(Qt::yellow).rgba());
}

// The inner block destroys the first manager before the second is built, so the second can know
// the choice only from the settings.
TEST_F(IconManagerTest, ObjectChoicesArePersistedAndSignalledOnce)
{
    writeUser("camera", Qt::red);
    writeUser("dome", Qt::blue);
    {
        QIconManager icons(m_folder.path());
        icons.init(m_settings);
        QSignalSpy changed(&icons, &QIconManager::iconChanged);
        EXPECT_EQ(centre(icons.icon("camera")), QColor(Qt::red).rgba());
        icons.setObjectIcon("camera", "dome");
        // Repeating the current choice changes nothing and must stay silent, hence one signal for
        // two calls.
        icons.setObjectIcon("camera", "dome");
        EXPECT_EQ(changed.count(), 1);
        // The signal carries the name of the object whose picture changed, not the name of the
        // chosen picture "dome".
        EXPECT_EQ(changed.first().first().toString(), "camera");
        EXPECT_EQ(centre(icons.icon("camera")), QColor(Qt::blue).rgba());
    }
    // A new manager reads the choice back from "iconMap".
    QIconManager icons(m_folder.path());
    icons.init(m_settings);
    EXPECT_EQ(centre(icons.icon("camera")), QColor(Qt::blue).rgba());
    QSignalSpy changed(&icons, &QIconManager::iconChanged);
    icons.resetObjectIcon("camera");
    // The first reset already removed the choice, so the second has nothing to change and sends no
    // signal.
    icons.resetObjectIcon("camera");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(centre(icons.icon("camera")), QColor(Qt::red).rgba());
}

// Of the names written below, those starting with "on_", "off_", "unc_" or "item_" are left out of
// the list, as are "kivlogo", "layout.id1" and "placeholder_a".
TEST_F(IconManagerTest, NamesLeaveOutReservedOnesAndTheChooserFiltersByKind)
{
    for (const QString name : {"dvr", "dvr_small", "on_dvr", "off_dvr", "unc_dvr", "item_x",
             "kivlogo", "layout.id1", "camera"})
        writeUser(name, Qt::red);
    // "dvr" now exists in both folders and must still be listed once.
    writeBuiltin("dvr", Qt::blue);
    writeBuiltin("placeholder_a", Qt::blue);
    QIconManager icons(m_folder.path());
    icons.init(m_settings);
    QImage cached(8, 8, QImage::Format_ARGB32);
    cached.fill(Qt::white);
    icons.setIcon("cached", cached);
    // The resource folder ":/icons" of this program has no pictures.
    EXPECT_EQ(icons.iconNames(), (QStringList {"cached", "camera", "dvr", "dvr_small"}));

    // The kind is the part before the first dot: "dvr.recorder1" offers the names that begin with
    // "dvr", which leaves out "camera" and "cached".
    QGetIconDialog dialog(&icons, nullptr, "dvr.recorder1");
    QStringList listed;
    for (int i = 0; i < dialog.findChild<QComboBox *>(QStringLiteral("iconBox"))->count(); ++i)
        listed.append(dialog.findChild<QComboBox *>(QStringLiteral("iconBox"))->itemText(i));
    EXPECT_EQ(listed, (QStringList {"dvr", "dvr_small"}));
    dialog.findChild<QCheckBox *>(QStringLiteral("showAllBox"))->setChecked(true);
    EXPECT_EQ(dialog.findChild<QComboBox *>(QStringLiteral("iconBox"))->count(), 4);
    dialog.findChild<QComboBox *>(QStringLiteral("iconBox"))->setCurrentText("camera");
    // The slot is found by its name at run time, so renaming it breaks this call without a compile
    // error.
    QMetaObject::invokeMethod(&dialog, "okPressed");
    // 1 is QDialog::Accepted.
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.chosenIcon(), "camera");
    QMetaObject::invokeMethod(&dialog, "restoreDefaultPressed");
    // Restoring the default replaces the earlier choice of "camera" with an empty name.
    EXPECT_EQ(dialog.chosenIcon(), "");
    EXPECT_EQ(dialog.windowTitle(), "Choose icon");
}
