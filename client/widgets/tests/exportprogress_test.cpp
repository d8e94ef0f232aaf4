// A list's CSV export to a file: at once when short, in steps under the
// progress dialog with Cancel when long.

#include "client/shell/tableexport.h"
#include "client/widgets/eventbrowsing.h"
#include "client/widgets/exportprogress.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Exports trees of known content to CSV and reads the files back, then runs the progress loop by
// itself up to a failing step. Each row's text follows from its number, with a hidden middle
// column and embedded quotes, so the expected last line can be computed. The export call blocks
// while its dialog is up, so CancelAt has to be created before it and works from a timer inside
// the dialog's event loop.
void fill(QTreeWidget &tree, int rows)
{
    tree.setColumnCount(3);
    tree.setHeaderLabels({"A", "B", "C"});
    tree.setColumnHidden(1, true);
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < rows; ++i)
        items.append(new QTreeWidgetItem(
            {QString::number(i), QStringLiteral("hidden"), QStringLiteral("say \"%1\"").arg(i)}));
    tree.addTopLevelItems(items);
}

// Splits at the line feed only, so the carriage return stays on each line and can be compared. A
// file that cannot be opened gives an empty list.
QList<QByteArray> linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeLast(); // after the last line end
    return lines;
}

// Presses Cancel of the progress dialog once it shows the value.
class CancelAt : public QObject
{
public:
    explicit CancelAt(int value)
        : m_value(value)
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            // Once a dialog has been found, later ticks do nothing, so valueChanged is connected a
            // single time.
            if (!dialog || m_dialog)
                return;
            m_dialog = dialog;
            label = dialog->labelText();
            // QProgressDialog has no signal for a changed value, so the bar inside it is watched.
            connect(dialog->findChild<QProgressBar *>(), &QProgressBar::valueChanged, this,
                [this](int value) {
                    maximum = m_dialog->maximum();
                    // Not an equality test, as progress may step over the exact value.
                    if (value >= m_value) {
                        // Taken before cancel(), while the dialog is still up.
                        keepScreenshot(m_dialog, QStringLiteral("exportprogress"));
                        m_dialog->cancel();
                    }
                });
        });
        m_poll.start(0);
    }
    QString label;
    int maximum = 0;

private:
    const int m_value;
    QTimer m_poll;
    QPointer<QProgressDialog> m_dialog;
};

} // namespace

TEST(ListExport, AShortListIsWrittenAtOnceALongOneInStepsThatCancelStops)
{
    QTemporaryDir folder;
    PromptRecorder prompts;
    const struct
    {
        int rows;
        int cancelAt; // 0: not cancelled
        int written;
        const char *box;
    } cases[] = {
        {3, 0, 3, "Export finnished!"},
        {12000, 0, 12000, "Export finnished!"},
        {12000, 5000, 5000, "Export cancelled: 5000 of 12000 rows written."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        SCOPED_TRACE(c.cancelAt);
        QWidget window;
        QTreeWidget tree(&window);
        fill(tree, c.rows);
        window.show();
        // The first two cases both write list0.csv, so the 12000 rows must also replace the 3 of
        // the earlier run.
        const QString path = folder.filePath(QStringLiteral("list%1.csv").arg(c.cancelAt));
        prompts.clear();
        prompts.queueText(path);
        std::unique_ptr<CancelAt> cancel;
        if (c.cancelAt)
            cancel = std::make_unique<CancelAt>(c.cancelAt);
        EXPECT_EQ(exportTreeToCsvFile(&tree, &window), c.cancelAt == 0);
        ASSERT_FALSE(prompts.requests().isEmpty());
        EXPECT_EQ(prompts.requests().last().text, QString::fromLatin1(c.box));
        if (cancel) {
            EXPECT_EQ(cancel->label, QStringLiteral("Exporting the list ..."));
            EXPECT_EQ(cancel->maximum, c.rows);
        }
        // The header and the rows written, hidden columns left out, quotes
        // doubled.
        const QList<QByteArray> lines = linesOf(path);
        // One line more than the rows because of the header: the cancelled run leaves 5001 lines,
        // so what was written before Cancel is kept.
        ASSERT_EQ(lines.size(), c.written + 1);
        const QByteArray separator(1, csvSeparator().toLatin1());
        // The separator also follows the last column.
        EXPECT_EQ(lines.first(), "\"A\"" + separator + "\"C\"" + separator + "\r");
        // Rows count from 0, so 5000 written rows end with "4999" and "say ""4999""".
        EXPECT_EQ(lines.last(),
            "\"" + QByteArray::number(c.written - 1) + "\"" + separator + "\"say \"\""
                + QByteArray::number(c.written - 1) + "\"\"\"" + separator + "\r");
    }
}

// Step 3 of 10 reports the failure. The count of exactly three shows that the step function is not
// called again after it.
TEST(ExportProgress, AFailedStepEndsTheRunAsFailed)
{
    QWidget window;
    window.show();
    int steps = 0;
    const QExportProgress::Outcome outcome
        = QExportProgress::run(&window, QStringLiteral("Export"), QStringLiteral("Working"), [&] {
              QExportProgress::Step step;
              step.done = ++steps;
              step.total = 10;
              step.failed = steps == 3;
              return step;
          });
    EXPECT_EQ(outcome, QExportProgress::Outcome::Failed);
    EXPECT_EQ(steps, 3);
}
