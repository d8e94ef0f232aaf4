/*
 * Checks the option table, its built-in defaults and the settings groups that are stored as
 * sections of a kiv.ini. The table tests feed literal argument lists, whose first entry is the
 * program name, into a QCmdLine and read the result back; one of them loads an ini file first, so
 * that both sources meet in one table. The settings tests write through QSettingsLocal into a
 * temporary folder and then open the same file with a plain QSettings, so the section names on
 * disk are checked as well as the values read back through the class.
 */
#include "client/shell/cmdline.h"
#include "client/shell/settingslocal.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ArgumentCase
{
    const char *what;
    QStringList arguments;
    QHash<QString, QVariant> expected;
};

TEST(CmdLine, ArgumentsFollowThePendingNameRule)
{
    // An empty string and an invalid QVariant compare unequal, so a switch given without a value
    // has to leave a real, empty entry in the table.
    const QVariant empty = QString("");
    const ArgumentCase cases[] = {
        {"value and trailing switch", {"-logMaxLines", "100", "-guitrace"},
            {{"logMaxLines", "100"}, {"guitrace", empty}}},
        {"switch alone", {"-kiv.emap"}, {{"kiv.emap", empty}}},
        {"switch with value", {"-kiv.emap", "1"}, {{"kiv.emap", "1"}}},
        {"first bare argument", {"bare", "-a", "x"}, {{"", "bare"}, {"a", "x"}}},
        {"two names in a row", {"-a", "-b"}, {{"a", empty}, {"b", empty}}},
        {"dash inside a value", {"-range", "a-b"}, {{"range", "a-b"}}},
        {"value with no pending name after a value", {"-a", "1", "2"}, {{"a", "1"}, {"", "2"}}},
    };
    for (const ArgumentCase &c : cases) {
        // parseArguments adds to what the table already holds, as the ini test shows, so a shared
        // table would carry options from one case into the next.
        QCmdLine table;
        // The first entry stands for argv[0] and must leave no trace: {"TolmarcConfig",
        // "-kiv.emap"} gives one option, not two.
        table.parseArguments(QStringList {"TolmarcConfig"} + c.arguments);
        EXPECT_EQ(table.options(), c.expected) << c.what;
    }
}

TEST(CmdLine, ReadersSeePresenceAndConvertedValues)
{
    QCmdLine table;
    table.parseArguments({"TolmarcConfig", "-guitrace", "false", "-kiv.emap", "-presets", "x"});
    EXPECT_TRUE(table.options().contains("guitrace")); // presence only, whatever the value
    EXPECT_FALSE(table.value("kiv.emap", true).toBool()); // present and empty: false
    EXPECT_EQ(table.value("presets", 10).toInt(), 0); // does not convert: neutral result
    // The option was not given, so value() returns the 500 passed here, while option() takes no
    // default and must come up with the built-in 500 that TableDefaults checks.
    EXPECT_EQ(table.value("logMaxLines", 500).toInt(), 500);
    EXPECT_EQ(table.option("logMaxLines").toInt(), 500);
    EXPECT_FALSE(table.options().contains("server"));
}

TEST(CmdLine, CommandLineWinsOverIniFile)
{
    QTemporaryDir folder;
    {
        // The block ends before the table is loaded because QSettings writes its pending values
        // when it is destroyed; kiv.ini is then on disk for loadIniFile.
        QSettings ini(folder.path() + "/kiv.ini", QSettings::IniFormat);
        ini.setValue("KIV/logMaxLines", 50);
        ini.setValue("KIV/presets", 3);
        // A key outside the KIV section, which must not reach the table.
        ini.setValue("OTHER/refreshInterval", 5);
    }
    QCmdLine table;
    table.loadIniFile(folder.path());
    // Parsing comes after loading: 100 replaces the 50 from the file, while presets, absent from
    // the arguments, keeps its 3.
    table.parseArguments({"TolmarcConfig", "-logMaxLines", "100"});
    EXPECT_EQ(table.value("logMaxLines").toString(), "100");
    EXPECT_EQ(table.value("presets").toInt(), 3);
    EXPECT_FALSE(table.options().contains("refreshInterval"));

    // A folder without a kiv.ini is no error and leaves the table empty.
    QCmdLine missing;
    missing.loadIniFile(folder.path() + "/nothing");
    EXPECT_TRUE(missing.options().isEmpty());
}

TEST(CmdLine, TableDefaults)
{
    // Built at run time, since both path defaults depend on the user's home and on the application
    // name of the running test binary.
    const QString home = QDir::homePath() + "/" + QCoreApplication::applicationName();
    const QHash<QString, QVariant> expected {
        {"settings_path", home + "/gui"},
        {"pos.imagesPath", home + "/posImages"},
        {"serverManager.localPort", 1555},
        {"logMaxLines", 500},
        {"refreshInterval", 17},
        {"video.threadPriority", 3},
        {"archive.previewQuality", -1},
        {"pelk.listView", true},
        {"kiv.emap", false},
        {"pos.timeOffset", qint64(0)},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(shellOptionDefault(it.key()), it.value()) << qPrintable(it.key());
    // An option without a built-in default gives an invalid QVariant, which callers can tell apart
    // from a default of false such as that of kiv.emap.
    EXPECT_FALSE(shellOptionDefault("guitrace").isValid());
}

// Gives each test its own folder. The path is set through a static call, so it has to be in place
// before a test builds its first QSettingsLocal.
class LocalSettings : public ::testing::Test
{
protected:
    void SetUp() override { QSettingsLocal::setLocalSettingsPath(m_folder.path()); }
    // Reads the file through a separate QSettings, so the tests let their writing objects go out
    // of scope before they call it.
    QStringList sections() const
    {
        QSettings file(m_folder.path() + "/kiv.ini", QSettings::IniFormat);
        return file.childGroups();
    }
    QTemporaryDir m_folder;
};

TEST_F(LocalSettings, GroupsAreFlatSectionsAndRemoveGroupTakesThePrefixOnly)
{
    {
        QSettingsLocal windows("windows");
        windows.setValue("count", 2);
        // "xy" starts with "x", and "windowsx" below starts with "windows": a removal that
        // compared bare text prefixes would take the wrong sections along.
        const QStringList children {"x", "xy"};
        for (const QString &child : children) {
            // group() hands the new object to the caller, hence the unique_ptr.
            std::unique_ptr<LocalSettingsInterface> sub(windows.group(child));
            sub->setValue("currView", child);
            std::unique_ptr<LocalSettingsInterface> grand(sub->group("y"));
            grand->setValue("v", 1);
        }
        QSettingsLocal other("windowsx");
        other.setValue("k", 1);
    }
    // Nesting turns into dots: group "y" of group "x" of "windows" is the section windows.x.y,
    // next to its parents and not inside them.
    EXPECT_EQ(sections(),
        QStringList(
            {"windows", "windows.x", "windows.x.y", "windows.xy", "windows.xy.y", "windowsx"}));
    {
        QSettingsLocal windows("windows");
        // Takes windows.x and its descendant windows.x.y, and leaves windows.xy alone.
        windows.removeGroup("x");
    }
    EXPECT_EQ(sections(), QStringList({"windows", "windows.xy", "windows.xy.y", "windowsx"}));

    QSettingsLocal windows("windows");
    // The ini file holds text, so the number 2 comes back as "2"; values of the subgroups are not
    // mixed into those of the parent.
    EXPECT_EQ(windows.values(), (QHash<QString, QVariant> {{"count", "2"}}));
    std::unique_ptr<LocalSettingsInterface> xy(windows.group("xy"));
    EXPECT_EQ(xy->value("currView").toString(), "xy");
    EXPECT_EQ(xy->value("missing", 7).toInt(), 7);
}

TEST_F(LocalSettings, AnswersItsInterfaceIds)
{
    QSettingsLocal settings("g");
    EXPECT_TRUE(settings.qt_metacast("LocalSettingsInterface"));
    EXPECT_TRUE(settings.qt_metacast("com.varnholt.Kiv.SettingsInterface/1.0"));
    EXPECT_TRUE(settings.qt_metacast("com.varnholt.Kiv.LocalSettingsInterface/1.0"));
    // For an interface, qobject_cast asks qt_metacast for the declared id. Without that
    // declaration it would return null even though the class inherits the interface.
    EXPECT_EQ(qobject_cast<LocalSettingsInterface *>(&settings),
        static_cast<LocalSettingsInterface *>(&settings));
}

} // namespace
