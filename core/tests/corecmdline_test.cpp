/*
 * Builds command-line tables from argument lists and checks what they answer. Most tests go
 * through parsed(), which puts a program path in front of the arguments, calls load() and hands
 * the table over, so that contains() and value() see a filled table. The folder given to it by
 * default does not exist, which leaves the arguments as the one source; the ini test passes a real
 * folder to bring in the second source and the order of precedence between the two. The interface
 * test asks a table that was never loaded.
 */
#include "core/corecmdline.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// An option that is expected in the table: its name and its text; a null
// expected text means "present with a null text".
struct Expected
{
    // The empty name is a real key: values with no option in front of them are stored under it.
    QString name;
    QString text;
    // QString compares a null text equal to an empty one, so the text alone cannot tell a bare
    // switch from an option with an empty value.
    bool isNull = false;
};

// The absent names catch a parser that stores an argument under the wrong key, such as a value
// taken for a name or a name that kept its dash.
struct ParseCase
{
    const char *title;
    QStringList arguments; // without the program
    std::vector<Expected> expected;
    QStringList absent;
};

Expected nullOption(const QString &name)
{
    return {name, QString(), true};
}

// Anything found in the table comes from the arguments unless a test passes a folder of its own.
std::unique_ptr<QCoreCmdLine> parsed(
    const QStringList &arguments, const QString &folder = QStringLiteral("/nonexistent"))
{
    // Element 0 stands for the program path, which load() passes over; without it the first real
    // argument would be lost.
    auto table = std::make_unique<QCoreCmdLine>(
        folder, QStringList {QStringLiteral("/opt/tolmarc/Tolmarc")} + arguments);
    table->load();
    return table;
}

} // namespace

TEST(CoreCmdLine, ParsesArgumentsByTheTable)
{
    // A dashed argument takes the next one as its value unless that one is dashed too. In "-a b c"
    // the option a takes b, and c, with no option waiting, goes under the empty name. One leading
    // dash is removed, so "--a" is stored as "-a".
    const std::vector<ParseCase> cases = {
        {"switch alone", {"-c"}, {nullOption("c")}, {"", "-c"}},
        {"name and value", {"-threadPoolThreads", "4"}, {{"threadPoolThreads", "4"}}, {""}},
        {"value first", {"value", "-a"}, {{"", "value"}, nullOption("a")}, {"value"}},
        {"value after a pair", {"-a", "b", "c"}, {{"a", "b"}, {"", "c"}}, {"b", "c"}},
        {"two switches", {"-a", "-b"}, {nullOption("a"), nullOption("b")}, {""}},
        {"double dash keeps one", {"--a", "x"}, {{"-a", "x"}}, {"a"}},
        {"lone dash names the empty option", {"-", "v"}, {{"", "v"}}, {}},
        {"lone dash at the end", {"-"}, {nullOption("")}, {}},
        {"last value wins", {"-a", "1", "-a", "2"}, {{"a", "2"}}, {}},
        {"names are case-sensitive", {"-Log", "x"}, {{"Log", "x"}}, {"log"}},
        {"dash inside a value is a value", {"-p", "a-b"}, {{"p", "a-b"}}, {}},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.title);
        const auto table = parsed(c.arguments);
        for (const Expected &e : c.expected) {
            SCOPED_TRACE(e.name.toStdString());
            ASSERT_TRUE(table->contains(e.name));
            // The default is a non-null text on purpose: a bare switch must give its stored null
            // text, and a fallback to the default would show here.
            const QVariant v = table->value(e.name, QStringLiteral("default"));
            // A bare switch still holds a string variant, so callers can tell it from an option
            // that was not given.
            EXPECT_EQ(v.type(), QVariant::String);
            EXPECT_EQ(v.toString(), e.text);
            EXPECT_EQ(v.toString().isNull(), e.isNull);
        }
        for (const QString &name : c.absent)
            EXPECT_FALSE(table->contains(name)) << name.toStdString();
    }
}

TEST(CoreCmdLine, ProgramArgumentIsSkippedAndEmptyTableGivesDefaults)
{
    const auto table = parsed({});
    EXPECT_FALSE(table->contains(QString()));
    EXPECT_FALSE(table->contains(QStringLiteral("/opt/tolmarc/Tolmarc")));
    // The default comes back for a missing name; without a default the variant is invalid, as the
    // last check shows.
    EXPECT_EQ(table->value(QStringLiteral("threadPoolThreads"), 16).toInt(), 16);
    EXPECT_FALSE(table->value(QStringLiteral("x")).isValid());
}

TEST(CoreCmdLine, TextValuesConvertAsCallersNeed)
{
    const auto table = parsed({"-threadPoolThreads", "4", "-log_size", "big"});
    bool ok = false;
    EXPECT_EQ(table->value(QStringLiteral("threadPoolThreads"), 16).toInt(&ok), 4);
    EXPECT_TRUE(ok);
    // "big" is no number, so the conversion gives 0 and sets ok to false. A caller that looks at
    // the 0 alone cannot tell it from a real zero.
    EXPECT_EQ(table->value(QStringLiteral("log_size")).toLongLong(&ok), 0);
    EXPECT_FALSE(ok);
}

TEST(CoreCmdLine, IniFileIsReadAndCommandLineWins)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile ini(dir.filePath(QStringLiteral("core.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Keys of the CORE section are looked up without a section prefix, and those of other sections
    // stay out. The comma turns "a, b" into a list of two texts, with the blank dropped.
    ini.write("[CORE]\n"
              "log_path=/var/log/from-ini\n"
              "threadPoolThreads=8\n"
              "media.backend=libav\n"
              "list=a, b\n"
              "[OTHER]\n"
              "ignored=1\n");
    // Closing writes out the buffered text before load() opens the file by its path.
    ini.close();

    QCoreCmdLine fileOnly(dir.path(), {QStringLiteral("prog")});
    fileOnly.load();
    EXPECT_EQ(fileOnly.value(QStringLiteral("log_path")).toString(), "/var/log/from-ini");
    EXPECT_EQ(fileOnly.value(QStringLiteral("threadPoolThreads")).toInt(), 8);
    EXPECT_EQ(fileOnly.value(QStringLiteral("media.backend")).toString(), "libav");
    EXPECT_EQ(fileOnly.value(QStringLiteral("list")).toStringList(), (QStringList {"a", "b"}));
    EXPECT_FALSE(fileOnly.contains(QStringLiteral("ignored")));

    // The sources merge key by key: log_path is in both and takes the argument, while
    // threadPoolThreads is in the file alone and keeps its 8.
    const auto both = parsed({"-log_path", "/tmp/from-args"}, dir.path());
    EXPECT_EQ(both->value(QStringLiteral("log_path")).toString(), "/tmp/from-args");
    EXPECT_EQ(both->value(QStringLiteral("threadPoolThreads")).toInt(), 8);
}

TEST(CoreCmdLine, AnswersItsInterfacesWithoutCounting)
{
    // The table is a local object that ends with the scope, so the pointers handed out below are
    // not released.
    QCoreCmdLine table(QString(), {});
    void *out = nullptr;
    ASSERT_TRUE(table.queryInterface(IfCmdLine::kId, &out));
    EXPECT_EQ(out, static_cast<IfCmdLine *>(&table));
    ASSERT_TRUE(table.queryInterface(IfUnknownInterface::kId, &out));
    EXPECT_EQ(out, static_cast<IfUnknownInterface *>(&table));
    // out still holds the pointer from the lookup before, so the null check after this shows that
    // a refused lookup clears it.
    EXPECT_FALSE(table.queryInterface(IfUnknownObject::kId, &out));
    EXPECT_EQ(out, nullptr);
}
