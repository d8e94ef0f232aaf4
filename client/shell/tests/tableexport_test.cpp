// CSV export of tables and trees, read back by Python's csv module, and the
// small shared helpers: unique names and keeping a window on screen.

#include "client/shell/tableexport.h"
#include "client/shell/widgethelpers.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Pinned so that exports without an explicit locale give the same bytes on a machine with any
// regional settings.
const QLocale english(QLocale::English, QLocale::UnitedStates);

// Runs the export into memory and hands back the raw bytes, so the tests can compare quotes,
// separators and line ends exactly.
QByteArray exportTable(
    QTableWidget &table, bool header, bool rowHeaders, const QLocale &locale = english)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    exportTableWidgetToCsv(&table, &buffer, header, rowHeaders, locale);
    return buffer.data();
}

// The rows Python's csv module reads from the bytes with the separator.
QJsonArray pythonRows(const QByteArray &bytes, const QString &separator)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("export.csv");
    QFile file(path);
    // A short write counts as a failure too. The empty array then fails the caller's row count
    // instead of comparing half a file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    // Closing flushes Qt's write buffer, which has to happen before another process opens the
    // path.
    file.close();
    QProcess python;
    // No shell is involved, so a semicolon as separator needs no quoting. With newline='' the csv
    // reader sees line breaks inside quoted cells unchanged, and strict=True turns malformed
    // quoting into an exception and so a nonzero exit code.
    python.start("/usr/bin/python3",
        {"-c",
            "import csv,json,sys\n"
            "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
            "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2], strict=True))))\n",
            path, separator});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

TEST(TableExport, HiddenColumnsAreLeftOutAndEveryCellEndsWithTheSeparator)
{
    QTableWidget table(1, 2);
    table.setHorizontalHeaderItem(0, new QTableWidgetItem("Name"));
    table.setHorizontalHeaderItem(1, new QTableWidgetItem("Hidden"));
    table.setVerticalHeaderItem(0, new QTableWidgetItem("Row 1"));
    table.setItem(0, 0, new QTableWidgetItem("first"));
    table.setItem(0, 1, new QTableWidgetItem("secret"));
    table.setColumnHidden(1, true);

    // The row header column puts an empty corner cell before "Name". The hidden column leaves no
    // cell and no separator behind.
    EXPECT_EQ(exportTable(table, true, true), "\"\",\"Name\",\r\n\"Row 1\",\"first\",\r\n");
    EXPECT_EQ(exportTable(table, false, false), "\"first\",\r\n");

    // Missing header and cell items are empty cells; hidden rows are written.
    QTableWidget bare(2, 1);
    bare.setRowHidden(1, true);
    // Three lines come out: the header and two rows. Each has an empty row header cell and one
    // empty data cell.
    EXPECT_EQ(exportTable(bare, true, true), "\"\",\"\",\r\n\"\",\"\",\r\n\"\",\"\",\r\n");

    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(exportTable(table, true, true, german), "\"\";\"Name\";\r\n\"Row 1\";\"first\";\r\n");
    EXPECT_EQ(csvSeparator(german), QChar(';'));
    EXPECT_EQ(csvSeparator(english), QChar(','));
}

TEST(TableExport, QuotesSeparatorsAndLineBreaksStayInTheirCell)
{
    // "a,b;c" holds both separators, so it tests the quoting under either locale.
    const QStringList texts {
        "say \"hi\"", "a,b;c", "two\r\nlines", QString::fromUtf8("Grüße €"), "\"", ""};
    QTableWidget table(2, 3);
    // Fills the grid row by row: index 4, the lone quote, lands in row 1, column 1. The table
    // takes ownership of the items.
    for (int i = 0; i < texts.size(); ++i)
        table.setItem(i / 3, i % 3, new QTableWidgetItem(texts.at(i)));
    for (const QLocale &locale : {english, QLocale(QLocale::German, QLocale::Germany)}) {
        const QByteArray bytes = exportTable(table, false, false, locale);
        // Python's utf-8 codec keeps a byte order mark as a character, which would end up in the
        // first field ahead of its opening quote.
        ASSERT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
        const QJsonArray rows = pythonRows(bytes, csvSeparator(locale));
        // Stops before the rows are indexed. An unquoted line break would give more than two rows,
        // and a failed Python run gives none.
        ASSERT_EQ(rows.size(), 2) << bytes.constData();
        for (int row = 0; row < 2; ++row) {
            // The separator after the last cell reads as one more empty field.
            QStringList expected = texts.mid(row * 3, 3);
            // A null QString compares equal to the empty string that comes back from JSON.
            expected.append(QString());
            EXPECT_EQ(rows.at(row).toVariant().toStringList(), expected) << row;
        }
    }
}

TEST(TableExport, TreesWriteTheirHeaderAndTopLevelItemsOnly)
{
    QTreeWidget tree;
    tree.setColumnCount(3);
    tree.setHeaderLabels({"Device", "Hidden", "State"});
    tree.setColumnHidden(1, true);
    auto *top = new QTreeWidgetItem(&tree, QStringList {"dvr1", "x", "on"});
    // Being a child of "dvr1", this item must not show up in the expected text.
    new QTreeWidgetItem(top, QStringList {"channel", "y", "off"});
    new QTreeWidgetItem(&tree, QStringList {"dvr2", "z", "off"});

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    exportTreeWidgetToCsv(&tree, &buffer, true, english);
    EXPECT_EQ(buffer.data(), "\"Device\",\"State\",\r\n\"dvr1\",\"on\",\r\n\"dvr2\",\"off\",\r\n");
}

TEST(WidgetHelpers, UniqueNamesDropBracesAndHyphensAlsoFromThePrefix)
{
    // 32 hexadecimal digits are the length of a UUID without its braces and hyphens.
    const QRegularExpression hex("^[0-9a-f]{32}$");
    const QString named = createUniqueName("cam-view-");
    ASSERT_TRUE(named.startsWith("camview")) << qPrintable(named);
    // "cam-view-" shrinks from nine to seven characters, so the digits start at index 7.
    EXPECT_TRUE(hex.match(named.mid(7)).hasMatch()) << qPrintable(named);
    const QString bare = createUniqueName(QString());
    ASSERT_TRUE(bare.startsWith('_'));
    EXPECT_TRUE(hex.match(bare.mid(1)).hasMatch()) << qPrintable(bare);
    EXPECT_NE(createUniqueName("a"), createUniqueName("a"));
}

TEST(WidgetHelpers, KeepWidgetOnScreenMovesTheFrameInside)
{
    const QRect area = QGuiApplication::primaryScreen()->geometry();
    // The 100 pixel wide window has to fit, or the first two cases would turn into the oversized
    // one below.
    ASSERT_GT(area.width(), 200);
    QWidget window;
    window.resize(100, 80);
    // Leaves the window 79 pixels over the right edge and 69 over the bottom, not counting a
    // frame: its right edge is at area.right() - 20 + 99.
    window.move(area.right() - 20, area.bottom() - 10);
    keepWidgetOnScreen(&window);
    EXPECT_EQ(window.frameGeometry().bottomRight(), area.bottomRight());

    window.move(area.left() - 50, area.top() - 30);
    keepWidgetOnScreen(&window);
    EXPECT_EQ(window.frameGeometry().topLeft(), area.topLeft());

    // Larger than the screen: the top and the right edge end on the screen.
    QWidget large;
    large.resize(area.width() + 100, area.height() + 100);
    large.move(area.left() + 10, area.top() + 10);
    keepWidgetOnScreen(&large);
    EXPECT_EQ(large.frameGeometry().top(), area.top());
    // The right edge starts 110 pixels outside, so moving it in leaves the left edge about 100
    // pixels off the screen.
    EXPECT_EQ(large.frameGeometry().right(), area.right());
}

} // namespace
