// The message center's stack (order, priority, limit, clear on connection
// changes, owned actions) and the message dialog that shows it.

#include "fakeservices.h"
#include "tests/support/client/shell/fakeshell.h"

#include "client/shell/messagecenter.h"
#include "client/shell/messagedialog.h"
#include "client/shell/settingslocal.h"
#include "client/shell/settingsmanager.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The center is declared last and therefore destroyed first, while the shell, the connection and
// the settings it works with still exist.
class MessageCenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // Local settings go to a folder of this test alone, so a dialog position stored by one
        // test cannot reach another.
        QSettingsLocal::setLocalSettingsPath(m_folder.path());
        m_shell.settingsService = &m_settings;
        m_center = std::make_unique<QMessageCenter>(m_shell);
        m_center->init(&m_connection);
    }

    // The shown text without its time stamp.
    static QString body(const QString &text) { return text.section(QStringLiteral(" : "), 1); }
    // body drops everything up to the first " : " and keeps later ones, so a message that contains
    // the separator itself is compared whole.
    QString current() const { return body(m_center->currentMessage()); }
    QMessageDialog *dialog() const { return m_center->dialog(); }
    QLabel *label() const { return dialog()->findChild<QLabel *>("messageLabel"); }

    QTemporaryDir m_folder;
    QSettingsManager m_settings;
    FakeShell m_shell;
    FakeConnection m_connection;
    std::unique_ptr<QMessageCenter> m_center;
};

} // namespace

TEST_F(MessageCenterTest, TheNewestNormalMessageShowsUnlessAPriorityMessageIsOnTop)
{
    m_center->show("A");
    m_center->show("B");
    EXPECT_EQ(current(), "B");
    // The local time of day in bold.
    const QString shown = m_center->currentMessage();
    ASSERT_TRUE(shown.startsWith("<b>")) << shown.toStdString();
    // The stamp follows the three characters of the opening bold mark and is eight characters
    // long.
    const QTime stamped = QTime::fromString(shown.mid(3, 8), "HH:mm:ss");
    ASSERT_TRUE(stamped.isValid()) << shown.toStdString();
    const int apart = qAbs(stamped.secsTo(QTime::currentTime()));
    // The second term covers a test that runs over midnight: 23:59:59 against 00:00:01 is 86398
    // seconds apart, and 86400 - 86398 gives 2.
    EXPECT_LE(qMin(apart, 86400 - apart), 5) << shown.toStdString();
    m_center->nextMessage();
    EXPECT_EQ(current(), "A");
    m_center->nextMessage();
    // Compared with the time stamp included: an empty stack gives no text at all.
    EXPECT_EQ(m_center->currentMessage(), QString());

    m_center->show("P", QString(), true);
    // N goes below P though it is newer, and shows only after nextMessage has taken P away.
    m_center->show("N");
    EXPECT_EQ(current(), "P");
    m_center->nextMessage();
    EXPECT_EQ(current(), "N");

    m_center->show(QString());
    EXPECT_EQ(current(), "(empty message)");
}

TEST_F(MessageCenterTest, TheHundredAndFirstMessageDropsTheOldestWithItsAction)
{
    QPointer<QAction> oldest = new QAction;
    // addMessage takes the action over by making the center its parent. The QPointer turns null as
    // soon as the action is deleted.
    m_center->addMessage("0", oldest, false);
    EXPECT_EQ(oldest->parent(), m_center.get());
    // With "0" already there, the loop adds 1 to 99 and fills the stack to its limit of 100
    // without dropping anything.
    for (int i = 1; i < QMessageCenter::kMaxMessages; ++i)
        m_center->show(QString::number(i));
    EXPECT_EQ(m_center->messageCount(), 100);
    EXPECT_FALSE(oldest.isNull());
    m_center->show("100");
    EXPECT_EQ(m_center->messageCount(), 100);
    EXPECT_TRUE(oldest.isNull());
    EXPECT_EQ(current(), "100");
}

TEST_F(MessageCenterTest, TheDialogShowsTheMessageItsActionAndHowManyAreLeft)
{
    QPointer<QAction> action = new QAction("Go");
    m_center->addMessage("first", nullptr, false);
    EXPECT_TRUE(dialog()->isVisible());
    // The count excludes the message shown: one message gives no note, three give "2 messages
    // left".
    EXPECT_FALSE(label()->text().contains("left"));
    m_center->addMessage("second", nullptr, false);
    m_center->addMessage("third", action, false);
    EXPECT_TRUE(label()->text().endsWith("third<i> (2 messages left)</i>"))
        << qPrintable(label()->text());
    auto *button = dialog()->findChild<QToolButton *>("messageAction");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->defaultAction(), action.data());
    EXPECT_TRUE(dialog()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(dialog()->windowFlags().testFlag(Qt::FramelessWindowHint));

    // Closing the message deletes its action and shows the one below.
    dialog()->findChild<QToolButton *>("closeButton")->click();
    // No events are processed between the click and this check, so the action must be deleted at
    // once and not later from the event loop.
    EXPECT_TRUE(action.isNull());
    EXPECT_EQ(dialog()->findChild<QToolButton *>("messageAction"), nullptr);
    EXPECT_TRUE(label()->text().endsWith("second<i> (1 messages left)</i>"));

    // A double click closes the current message too.
    QTest::mouseDClick(dialog(), Qt::LeftButton);
    EXPECT_EQ(current(), "first");
    EXPECT_FALSE(label()->text().contains("left"));
}

TEST_F(MessageCenterTest, AConnectionStateChangeEmptiesTheStackAndHidesTheDialog)
{
    QPointer<QAction> action = new QAction;
    // A priority message is no exception: the change of state clears it together with the normal
    // one.
    m_center->addMessage("m", action, true);
    m_center->show("n");
    ASSERT_TRUE(dialog()->isVisible());
    m_connection.setState(Connecting);
    EXPECT_EQ(m_center->messageCount(), 0);
    EXPECT_TRUE(action.isNull());
    EXPECT_FALSE(dialog()->isVisible());
}

TEST_F(MessageCenterTest, TheDialogReopensWhereItWasDragged)
{
    m_center->show("drag me");
    const QPoint start = dialog()->pos();
    QTest::mousePress(dialog(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // The pointer ends (50, 40) away from the pressed point, which lay at start + (10, 10). The
    // event is built by hand to carry that global position and the held button.
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(start + QPoint(60, 50)),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog(), &move);
    QTest::mouseRelease(dialog(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    const QPoint dragged = dialog()->pos();
    EXPECT_NE(dragged, start);
    m_center->nextMessage();
    EXPECT_FALSE(dialog()->isVisible());

    // The old center and its dialog are gone before init runs, so the position has to come from
    // what was stored.
    m_center = std::make_unique<QMessageCenter>(m_shell);
    m_center->init(&m_connection);
    EXPECT_EQ(dialog()->pos(), dragged);
}
