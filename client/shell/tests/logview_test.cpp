/*
 * Checks the application log wrapper, the window that shows the log and a callback that writes to
 * the log it listens to. Text written through m_log goes on to the log of an application built for
 * the test, where a capture filter records it for checking. The view picks up new lines with a
 * delay, so tests wait or run the event loop before they read its paragraphs. Log, options and
 * settings are wired into a fake shell before a view is made, because the view gets its services
 * from there.
 */
#include "tests/support/client/shell/fakeshell.h"

#include "client/shell/applog.h"
#include "client/shell/callback.h"
#include "client/shell/cmdline.h"
#include "client/shell/logview.h"
#include "client/shell/settingslocal.h"

#include "core/app.h"
#include "core/ifapplog.h"
#include "tests/support/appfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/waitfor.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTextBlock>

#include <QScrollBar>

#include <gtest/gtest.h>

using tolmarc::test::waitFor;

namespace {

class LogViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The view stores its geometry, so each test needs its own settings folder to start from
        // the default size.
        QSettingsLocal::setLocalSettingsPath(m_settings.path());
        m_app = &m_fixture.build();
        m_log.setSink(m_app->log());
        m_app->log()->setFilter(&m_capture);
        m_shell.appObject = m_app;
        m_shell.options = &m_options;
        m_shell.logService = &m_log;
    }
    // Members are destroyed in reverse order, so m_capture goes before the fixture that holds the
    // application. The log must let go of the filter before that.
    void TearDown() override { m_app->log()->setFilter(nullptr); }
    // The arguments are parsed before the view is built, so that options such as "-logMaxLines"
    // are in place when it starts. The first entry stands for the program name.
    std::unique_ptr<QLogView> makeView(const QStringList &arguments = {})
    {
        m_options.parseArguments(QStringList {"TolmarcConfig"} + arguments);
        return std::make_unique<QLogView>(
            m_shell, QString(), new QSettingsLocal("logview"), nullptr, QHash<QString, QVariant>());
    }
    // The view's paragraphs that contain the marker.
    static QStringList shown(const QLogView &view, const QString &marker)
    {
        QStringList result;
        // Each log line is one text block; next() after the last block returns an invalid one,
        // which ends the loop. The comparison is case-sensitive, unlike the view's own filter.
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
            if (b.text().contains(marker))
                result.append(b.text());
        return result;
    }

    QTemporaryDir m_settings;
    tolmarc::test::AppFixture m_fixture;
    QApp *m_app = nullptr;
    QTestLogCapture m_capture;
    QCmdLine m_options;
    QAppLog m_log;
    FakeShell m_shell;
};

TEST_F(LogViewTest, AppLogWritesUnderGuiAndTracesOnlyWhenSwitchedOn)
{
    // The id defaults to empty and the third argument to "Gui", as the captured entries below
    // show.
    m_log.write("one argument");
    m_log.write("two", "id");
    m_log.write("three", "id", "Core");
    m_log.trace("hidden");
    m_log.setTrace(true);
    EXPECT_TRUE(m_log.trace());
    // Switching tracing on works from here on; the "hidden" trace above was dropped, not kept for
    // later.
    m_log.trace(QString::fromLatin1("caf\xe9"), "tid");
    // check() hands its condition back, so it can stand inside an if. It logs the text only when
    // the condition is false, and under "Core" rather than "Gui".
    EXPECT_FALSE(m_log.check(false, "failed check"));
    EXPECT_TRUE(m_log.check(true, "passed check"));
    EXPECT_EQ(m_capture.messages("", "Gui"), QStringList {"one argument"});
    EXPECT_EQ(m_capture.messages("id", "Gui"), QStringList {"two"});
    EXPECT_EQ(m_capture.messages("id", "Core"), QStringList {"three"});
    EXPECT_EQ(m_capture.messages("tid", "Gui").size(), 1);
    EXPECT_EQ(m_capture.messages("", "Core"), QStringList {"failed check"});
    EXPECT_FALSE(m_capture.entries().join('\n').contains("hidden"));

    // Without a sink the calls still return normally: check() gives its condition back, tracing
    // reads as off and the text goes nowhere.
    QAppLog unset;
    EXPECT_FALSE(unset.check(false, "x"));
    EXPECT_FALSE(unset.trace());
    unset.write("nowhere");
    // Qt finds an interface by this id string, so it has to match the declared id exactly.
    EXPECT_TRUE(unset.qt_metacast("com.varnholt.Kiv.AppLogInterface/1.0"));
}

TEST_F(LogViewTest, KeepsTheLastMaxLinesAndOpensAt680By300)
{
    auto view = makeView({"-logMaxLines", "3"});
    EXPECT_EQ(view->objectName(), "LogView");
    EXPECT_EQ(view->size(), QSize(680, 300));
    EXPECT_EQ(view->maxLines(), 3);
    for (int i = 1; i <= 10; ++i)
        m_log.write(QString("line %1 of ten").arg(i));
    // Waiting for the last line is enough, because the lines arrive in the order they were
    // written.
    EXPECT_TRUE(waitFor([&] { return !shown(*view, "line 10 of ten").isEmpty(); }));
    EXPECT_EQ(view->document()->blockCount(), 3);
    EXPECT_EQ(shown(*view, "of ten").size(), 3);
    EXPECT_FALSE(shown(*view, "line 8 of ten").isEmpty());
}

TEST_F(LogViewTest, OpensAtTheStartOfItsLines)
{
    auto view = makeView();
    view->show();
    // 400 characters are wider than the 680-pixel window, which gives the view something to scroll
    // sideways.
    const QString tail(400, QLatin1Char('x'));
    for (int i = 1; i <= 5; ++i)
        m_log.write(QString("long line %1 %2").arg(i).arg(tail));
    EXPECT_TRUE(waitFor([&] { return !shown(*view, "long line 5").isEmpty(); }));
    // Without a scroll range the value would be 0 anyway, and the next check would prove nothing.
    ASSERT_GT(view->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
    view->hide();
    // Scrolled to the far end while hidden, so the 0 read below can come only from showing the
    // view again.
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    view->show();
    EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
}

TEST_F(LogViewTest, FilterIgnoresCaseAndRefreshRereadsWithoutIt)
{
    auto view = makeView();
    view->setFilterText("ALPHA");
    m_log.write("alpha one");
    m_log.write("beta two");
    m_log.write("Alpha three");
    // The breaks are removed, not turned into new lines: "a\rb" becomes "ab" and "src\r\nid"
    // becomes "srcid".
    m_log.write("a\rb", "src\r\nid"); // breaks inside a line
    m_log.write("end marker");
    // The filter hides "end marker", so the wait uses the last line that can appear; the event
    // loop then runs once more for what follows it.
    EXPECT_TRUE(waitFor([&] { return view->document()->toPlainText().contains("Alpha three"); }));
    QCoreApplication::processEvents();
    // "lpha" without its first letter matches both "alpha one" and "Alpha three", as shown()
    // compares case.
    EXPECT_EQ(shown(*view, "lpha").size(), 2);
    EXPECT_TRUE(shown(*view, "beta").isEmpty());

    // The caller owns the menu. The view's own two entries come last, so they are counted from the
    // end.
    std::unique_ptr<QMenu> menu(view->buildContextMenu());
    const QList<QAction *> actions = menu->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_EQ(actions.at(actions.size() - 2)->text(), "Filter text");
    EXPECT_EQ(actions.last()->text(), "Refresh log");
    actions.last()->trigger(); // refresh
    EXPECT_TRUE(view->filter().isEmpty());
    // The line that the filter kept out is back, so refreshing reads the log again instead of
    // redrawing what was shown.
    EXPECT_EQ(shown(*view, "beta two").size(), 1);
    EXPECT_EQ(shown(*view, "ab").size(), 1);
    EXPECT_EQ(shown(*view, "srcid").size(), 1);
    // A break left inside a paragraph would make the line count larger than the block count.
    EXPECT_EQ(view->document()->blockCount(), view->document()->lineCount());
}

TEST_F(LogViewTest, StoresItsGeometryAndTheActionShowsIt)
{
    {
        auto view = makeView();
        view->resize(500, 200);
        // Declared after the view, so the action is destroyed first. Leaving the block then
        // destroys the view, whose size must be stored by that time.
        QLogViewAction action(view.get());
        EXPECT_EQ(action.text(), "Application logs");
        EXPECT_FALSE(view->isVisible());
        action.trigger();
        EXPECT_TRUE(view->isVisible());
    }
    auto again = makeView();
    EXPECT_EQ(again->size(), QSize(500, 200));

    QWidget parent;
    QPlainTextEdit child(&parent);
    child.hide();
    QLogViewAction notWindow(&child); // not a window: nothing to show
    notWindow.trigger();
    // isVisible() would be false in any case because the parent was never shown; isHidden() tells
    // whether the action called show() on the child.
    EXPECT_TRUE(child.isHidden());
}

TEST_F(LogViewTest, RejectionReportOnTheLogsOwnNotifierDoesNotDeadlock)
{
    // A callback on the log's notifier that reports its rejections to the
    // same log: the report notifies the queue that writes it.
    QObject receiver;
    // The last argument limits the queue to two waiting events, so the burst of five below leaves
    // two waiting and three rejected.
    QCallback callback(&receiver, nullptr, m_app->log()->notifier(), &m_log, 2);
    qint64 now = 0;
    // The queue reads its time from the variable, so the test moves the clock by assignment
    // instead of waiting.
    callback.queue()->setClock([&now] { return now; });
    for (int i = 0; i < 5; ++i)
        m_log.write(QString("burst %1").arg(i));
    EXPECT_EQ(callback.queue()->rejected(), 3);
    // Empties the queue, so that both the report and the line that triggers it find room within
    // the limit of two.
    QCoreApplication::processEvents();
    now = 5000;
    // This write notifies the queue, which writes its report to the same log and so gets notified
    // again inside the first call. A non-recursive lock held during the report would block here
    // for good.
    m_log.write("after the pause");
    EXPECT_TRUE(m_capture.messages("", "Gui").contains("QCallbackQueue: 3 events were rejected"));
    EXPECT_EQ(callback.queue()->size(), 2); // the report's line and the one that triggered it
}

} // namespace
