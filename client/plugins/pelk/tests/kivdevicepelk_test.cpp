// The built-in plug-in object "Pelk" and its view registrations.

#include "client/plugins/pelk/kivdevicepelk.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/viewmanager.h"
#include "client/window/kiv.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

TEST(KivDevicePelk, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new KivDevicePelk(shell); }, "Pelk", "KivDevicePelk", "");
}

TEST(KivDevicePelk, RegistersItsFourViewsByNameOnlyAndKeepsThemOnUnregister)
{
    tolmarc::test::KivFixture fixture;
    auto *plugin = new KivDevicePelk(&fixture.shell());
    // Everything below looks up what initialize() registers, so a failed call ends the test here
    // rather than in a row of misleading lookups.
    ASSERT_TRUE(plugin->initialize(QString(), &fixture.shell()));
    ViewManagerInterface *views = fixture.shell().viewManager();
    for (const char *name :
        {"PelkManagerConfig", "PelkCameraConfig1", "PelkCameraConfig2", "PelkCameraConfig"}) {
        EXPECT_TRUE(views->contains(QLatin1String(name))) << name;
        // Asking for no flag at all matches a registered view while asking for flag 1 does not:
        // the manager knows the names, but they do not carry that flag.
        EXPECT_TRUE(views->hasFlags(QLatin1String(name), 0)) << name;
        EXPECT_FALSE(views->hasFlags(QLatin1String(name), 1)) << name;
    }
    // In no category of the catalogue.
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("views"));
    views->views(root, 0);
    EXPECT_FALSE(document.toString().contains("Pelk")) << document.toString().toStdString();
    // unregister() leaves the names with the view manager; one of the four is looked up afterwards
    // to show it.
    plugin->unregister();
    EXPECT_TRUE(views->contains(QStringLiteral("PelkCameraConfig2")));
}

// The views use neither settings object; each deletes both at once (the leak
// check of the sanitizer build sees one that stays).
TEST(KivDevicePelk, EveryViewDeletesItsTwoSettingsObjects)
{
    tolmarc::test::KivFixture fixture;
    auto *plugin = new KivDevicePelk(&fixture.shell());
    ASSERT_TRUE(plugin->initialize(QString(), &fixture.shell()));
    QKiv &shell = fixture.shell();
    for (const char *name : {"PelkManagerConfig.object.PelkConnectionManager..kiv",
             "PelkCameraConfig1.video..live..0..pelk.001..0",
             "PelkCameraConfig2.video..live..0..pelk.001..0",
             "PelkCameraConfig.video..live..0..pelk.001..0"}) {
        // Both settings objects are keyed by the full view name with each dot turned into an
        // underscore: "PelkCameraConfig1.video..live" becomes "PelkCameraConfig1_video__live".
        const QString key = QString::fromLatin1(name).replace('.', '_');
        tolmarc::test::PromptRecorder prompts; // the failure boxes of a detached object
        // Without a parent the view belongs to this holder, which is declared after the recorder
        // and so is destroyed first: a prompt raised during the view's destruction still reaches
        // this iteration's recorder.
        std::unique_ptr<QWidget> view(shell.viewManager()->createView(nullptr, QLatin1String(name),
            shell.settings()->localSettings(key), shell.settings()->globalSettings(key), {}));
        EXPECT_NE(view, nullptr) << name;
    }
}
