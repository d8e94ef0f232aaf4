// The archive player view and the archive actions on a shell whose archive
// service is a set of fake players that record their commands.

#include "client/archive/archiveactions.h"
#include "client/archive/archivecalendar.h"
#include "client/archive/archivekivmodule.h"
#include "client/archive/archiveplayerview.h"
#include "client/archive/archmapbar.h"
#include "client/archive/archmapwidgets.h"
#include "client/archive/exportavidialog.h"
#include "client/shell/actionmanager.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/window/kiv.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/archive/fakeplayer.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/timezone.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Clicks the view's buttons and triggers the archive actions, then compares the command names that
// the fake players noted in their calls lists. State travels the other way: a test calls enter()
// on a fake player and looks at the icons or the speed list that follow it. The fixture hands the
// fakes to the shell as its archive service, and calls is cleared between steps so that a check
// sees just the latest commands. The module and menu tests at the end use a plain shell without
// the fakes. The time zone is set here, during static initialisation, because the day tests count
// the hours of Berlin's daylight saving days.
const bool kPlayerViewBerlin = tolmarc::test::useTimeZone("Europe/Berlin");

// QIcon has no comparison of its own, so icons are compared by their pixels. One size and one
// pixel format for both sides keep a difference in scaling or storage from counting as a different
// icon.
QImage picture(const QIcon &icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

class ArchivePlayerViewTest : public ::testing::Test
{
protected:
    // Both members exist by the time this body runs, so the shell can be given the address of the
    // fake archive.
    ArchivePlayerViewTest() { shell().setArchiveService(nullptr, &archive, &archive); }
    // Members are destroyed in reverse order, archive before fixture. Without this reset the shell
    // would still hold pointers to the destroyed fakes while it shuts down.
    ~ArchivePlayerViewTest() override { shell().setArchiveService(nullptr, nullptr, nullptr); }

    QKiv &shell() { return fixture.shell(); }
    QConsoleServices services() { return fixture.services(); }
    FakePlayer *player(int number) { return archive.at(number); }

    // The view gets no parent, so the returned pointer is its owner. It must be gone before the
    // fixture is, which holds for a local variable of a test.
    std::unique_ptr<QKivArchivePlayerView> makeView(const QHash<QString, QVariant> &context)
    {
        return std::make_unique<QKivArchivePlayerView>(
            services(), "ArchPlayerView.test", nullptr, nullptr, context, nullptr);
    }
    QIcon icon(const char *name, int mode)
    {
        return shell().iconManager()->icon(QLatin1String(name), mode);
    }

    KivFixture fixture;
    // Three players make 0 to 2 the valid archive numbers; the tests use 3, 5, 17 and -1 as
    // numbers without a player.
    FakeArchive archive {3};
};

TEST_F(ArchivePlayerViewTest, TheFormHasTheControlsAndAnEmphasisedRealTimeSpeed)
{
    auto view = makeView({{"archnum", 1}});
    EXPECT_EQ(view->objectName(), "QKivArchivePlayerView");
    EXPECT_EQ(view->windowTitle(), "Archive Player");
    for (const char *name : {"stepBackButton", "stepForwButton", "playFastBackButton",
             "playBackButton", "stopButton", "playForwButton", "playFastForwButton",
             "exportAviButton", "showAllDayButton", "calendarButton", "extendMapRangeButton"})
        EXPECT_NE(view->button(name), nullptr) << name;
    EXPECT_EQ(view->button("playForwButton")->iconSize(), QSize(32, 32));
    EXPECT_EQ(view->button("playFastBackButton")->toolTip(), "Rewind");
    EXPECT_EQ(view->findChild<QLabel *>("archiveMessageLabel")->textFormat(), Qt::PlainText);
    QComboBox *speeds = view->findChild<QComboBox *>(QStringLiteral("playbackSpeedComboBox"));
    ASSERT_EQ(speeds->count(), 7);
    EXPECT_EQ(speeds->itemText(0), "0.1x");
    EXPECT_EQ(speeds->itemText(6), "8x");
    // Entry 3 is "1x", the real-time speed. It stands out by a font three points larger than the
    // box's own and by its own colours, while its neighbour, entry 2, carries no font at all and
    // so shows in the box's font.
    EXPECT_EQ(speeds->itemData(3, Qt::FontRole).value<QFont>().pointSize(),
        speeds->font().pointSize() + 3);
    EXPECT_EQ(speeds->itemData(3, Qt::BackgroundRole).value<QColor>(), QColor(16, 16, 16));
    EXPECT_EQ(speeds->itemData(3, Qt::ForegroundRole).value<QColor>(), QColor(224, 224, 224));
    EXPECT_FALSE(speeds->itemData(2, Qt::FontRole).isValid());

    // The time bar's status reaches the label.
    auto *map = view->findChild<QArchMapFullWidget *>(QStringLiteral("mapWidget"));
    auto *label = view->findChild<QLabel *>("archiveMessageLabel");
    // The signal is emitted on the map widget itself, which tests the connection to the label
    // without needing a player in an error state.
    emit map->showMessage("Error !");
    EXPECT_EQ(label->text(), "Error !");
    view->resize(900, 160);
    view->show();
    // The layout gives the buttons their places while the events run. The position of the play
    // button measured next would mean nothing before that.
    QCoreApplication::processEvents();
    // A long notice leaves the buttons where they were (a click meant for
    // one must not land on its neighbour), cut short with its whole text as
    // the tool tip.
    const int playAt = view->button("playForwButton")->mapTo(view.get(), QPoint()).x();
    const QString notice = "Error ! The recording at 10:57:50 could not be read: the recorder "
                           "is not connected or refused it";
    emit map->showMessage(notice);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->button("playForwButton")->mapTo(view.get(), QPoint()).x(), playAt);
    EXPECT_EQ(label->toolTip(), notice);
    // U+2026 is the single ellipsis character, so a text cut with three dots would not pass.
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    tolmarc::test::keepScreenshot(view.get(), "archive_player_buttons");
}

TEST_F(ArchivePlayerViewTest, TheContextsArchiveNumberBindsItsPlayerOrPlayerZero)
{
    // An invalid QVariant stands for a context without the key. 2 is the last player and is bound
    // as given; -1 lies below the range, 3 just past it and 17 far past it, and these fall back to
    // player 0.
    const struct
    {
        QVariant archnum;
        int bound;
    } cases[] = {{QVariant(), 0}, {-1, 0}, {0, 0}, {2, 2}, {3, 0}, {17, 0}};
    for (const auto &c : cases) {
        QHash<QString, QVariant> context;
        if (c.archnum.isValid())
            context.insert("archnum", c.archnum);
        auto view = makeView(context);
        EXPECT_EQ(view->archiveNumber(), c.bound) << c.archnum.toString().toStdString();
        EXPECT_EQ(view->findChild<QArchMapFullWidget *>(QStringLiteral("mapWidget"))
                      ->bar()
                      ->archiveNumber(),
            c.bound);
        for (int i = 0; i < 3; ++i)
            player(i)->calls.clear();
        view->button("stopButton")->click();
        // All three players are compared, so a stop sent to a second player, or to the wrong one,
        // fails as well as a missing one.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(player(i)->calls, i == c.bound ? QStringList {"stop"} : QStringList {});
    }
}

TEST_F(ArchivePlayerViewTest, ButtonsSendTheirCommandsAndTheSpeedListItsSpeed)
{
    auto view = makeView({{"archnum", 1}});
    FakePlayer *p = player(1);
    // The player's default speed shows as "1x", and showing it sent nothing.
    EXPECT_EQ(
        view->findChild<QComboBox *>(QStringLiteral("playbackSpeedComboBox"))->currentIndex(), 3);
    EXPECT_TRUE(p->calls.isEmpty());

    const QList<QPair<const char *, const char *>> buttons {{"stepForwButton", "stepForw"},
        {"stepBackButton", "stepBack"}, {"playForwButton", "playForw"},
        {"playBackButton", "playBack"}, {"playFastForwButton", "fastPlayForw"},
        {"playFastBackButton", "fastPlayBack"}, {"stopButton", "stop"}};
    for (const auto &[button, command] : buttons) {
        p->calls.clear();
        view->button(button)->click();
        EXPECT_EQ(p->calls, QStringList {command}) << button;
    }

    // The player's speeds are sixteenths of real time: 16 is "1x", 128 is 128 / 16 = "8x", and 2
    // is 2 / 16 = 0.125, shown as "0.1x".
    const int speeds[] = {2, 4, 8, 16, 32, 64, 128};
    for (int index = 0; index < 7; ++index) {
        // Choosing the entry that is already current emits no change signal, so the list first
        // moves elsewhere: to 0 when entry 3 is under test, otherwise to 3. The command this
        // detour sends is dropped by the clear() that follows.
        view->findChild<QComboBox *>(QStringLiteral("playbackSpeedComboBox"))
            ->setCurrentIndex(index == 3 ? 0 : 3);
        p->calls.clear();
        view->findChild<QComboBox *>(QStringLiteral("playbackSpeedComboBox"))
            ->setCurrentIndex(index);
        EXPECT_EQ(p->calls, QStringList {QString("speed %1").arg(speeds[index])});
    }
    p->calls.clear();
    // The valid indexes are 0 to 6, so 7 and -1 are the nearest ones outside and must send
    // nothing.
    view->setPlaybackSpeed(7);
    view->setPlaybackSpeed(-1);
    EXPECT_TRUE(p->calls.isEmpty());

    // The list follows the player's speed; a speed it does not offer leaves it.
    p->speed = 128;
    p->enter(ArchivePlayerInterface::PlayForward);
    EXPECT_EQ(
        view->findChild<QComboBox *>(QStringLiteral("playbackSpeedComboBox"))->currentIndex(), 6);
    // 256 has no entry among the seven, so the list stays on entry 6, which the speed 128 had
    // selected.
    p->speed = 256;
    p->enter(ArchivePlayerInterface::FastForward);
    EXPECT_EQ(
        view->findChild<QComboBox *>(QStringLiteral("playbackSpeedComboBox"))->currentIndex(), 6);
    // Following the player must not send the speed back to it; otherwise each change made by the
    // player would return to it as a command.
    EXPECT_EQ(p->calls, QStringList {});
}

TEST_F(ArchivePlayerViewTest, TheButtonOfThePlayersStateShowsItsOnIcon)
{
    auto view = makeView({{"archnum", 0}});
    const struct
    {
        int state;
        const char *button; // null: none
    } cases[] = {
        {ArchivePlayerInterface::PlayForward, "playForwButton"},
        {ArchivePlayerInterface::PlayBack, "playBackButton"},
        {ArchivePlayerInterface::StepForward, "stepForwButton"},
        {ArchivePlayerInterface::StepBack, "stepBackButton"},
        {ArchivePlayerInterface::FastForward, "playFastForwButton"},
        {ArchivePlayerInterface::FastBack, "playFastBackButton"},
        {ArchivePlayerInterface::Stopped, "stopButton"},
        {ArchivePlayerInterface::Error, nullptr},
    };
    const QList<QPair<const char *, const char *>> icons {{"playForwButton", "play_forw"},
        {"playBackButton", "play_back"}, {"stepForwButton", "step_forward"},
        {"stepBackButton", "step_back"}, {"playFastForwButton", "play_fast_forw"},
        {"playFastBackButton", "play_fast_back"}, {"stopButton", "stop"}};
    // The states are entered one after another on the same view, and all seven buttons are checked
    // each time. This also proves that the button of the state before has gone back to its normal
    // icon. In the Error state no button is on.
    for (const auto &c : cases) {
        player(0)->enter(c.state);
        for (const auto &[button, name] : icons) {
            // The null test comes first because Error names no button. QByteArray makes the
            // comparison go by text; two plain char pointers would be compared by address.
            const bool on = c.button && QByteArray(c.button) == button;
            const QImage shown = picture(view->button(button)->icon());
            EXPECT_EQ(shown, picture(icon(name, on ? IconActive : IconNormal)))
                << "state " << c.state << ", " << button;
        }
    }
    // The plain and the "on" forms differ, so the table tells them apart.
    EXPECT_NE(picture(icon("stop", IconActive)), picture(icon("stop", IconNormal)));
}

TEST_F(ArchivePlayerViewTest, ExtendWidensTheRangeByAFifthOnEachSide)
{
    auto view = makeView({});
    FakePlayer *p = player(0);
    p->rangeBegin = 100000;
    p->rangeEnd = 150000;
    // The range is 150000 - 100000 = 50000 ms long and a fifth of it is 10000, so it grows to
    // 90000 .. 160000.
    view->button("extendMapRangeButton")->click();
    EXPECT_EQ(p->rangeBegin, 90000);
    EXPECT_EQ(p->rangeEnd, 160000);
    // Under 5 ms the fifth is 0: nothing is sent.
    p->calls.clear();
    p->rangeBegin = 1000;
    p->rangeEnd = 1004;
    // Here the range is 4 ms, and 4 / 5 is 0 in whole numbers. The empty calls list shows that not
    // even an unchanged range is sent.
    view->button("extendMapRangeButton")->click();
    EXPECT_TRUE(p->calls.isEmpty());
}

TEST_F(ArchivePlayerViewTest, ShowAllDaySetsTodaysLocalDayAlsoOnDaylightSavingDays)
{
    auto view = makeView({});
    FakePlayer *p = player(0);
    // In Berlin the clocks go forward on 29 March 2026, which leaves 23 hours, and back on 25
    // October, which makes 25. 1 June is the ordinary day for comparison.
    const struct
    {
        QDate day;
        qint64 hours;
    } cases[] = {{{2026, 3, 29}, 23}, {{2026, 10, 25}, 25}, {{2026, 6, 1}, 24}};
    for (const auto &c : cases) {
        // Half past three in the afternoon lies after the clock change of both special days.
        // Midnight therefore has another UTC offset than "now", and going back 15.5 hours from now
        // would miss it by an hour.
        const qint64 now = QDateTime(c.day, QTime(15, 30)).toMSecsSinceEpoch();
        // The time is captured by value because the view keeps the clock after this pass of the
        // loop, and with it the variable now, has ended.
        view->setClock([now] { return now; });
        view->button("showAllDayButton")->click();
        EXPECT_EQ(p->rangeBegin, QDateTime(c.day, QTime(0, 0)).toMSecsSinceEpoch());
        // The end is the next day's midnight, unlike the range of the calendar, which ends at
        // 23:59:59 of the last day.
        EXPECT_EQ(p->rangeEnd, QDateTime(c.day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch());
        EXPECT_EQ(p->rangeEnd - p->rangeBegin, c.hours * 3600000) << c.day.toString().toStdString();
    }
}

TEST_F(ArchivePlayerViewTest, AViewHigherThanWideTurnsVerticalUntilItIsWiderAgain)
{
    // Inside a window, as views are: a window would keep the controls' width.
    QWidget host;
    host.resize(1000, 1000);
    auto view = makeView({});
    // The host is declared before the view, so the view is destroyed first and takes itself off
    // its parent. In the other order the host would delete a child that the unique_ptr deletes
    // again.
    view->setParent(&host);
    view->resize(800, 300);
    host.show();
    QArchMapBarWidget *bar
        = view->findChild<QArchMapFullWidget *>(QStringLiteral("mapWidget"))->bar();
    EXPECT_FALSE(view->isVertical());
    // The order of the steps matters. A square of 500 x 500 keeps whatever orientation the view
    // had: vertical when it follows 300 x 600, horizontal when it follows 501 x 500. One pixel
    // more in either direction is enough to turn it.
    const struct
    {
        QSize size;
        bool vertical;
    } steps[] = {{{300, 600}, true}, {{500, 500}, true}, {{501, 500}, false}, {{500, 500}, false},
        {{500, 501}, true}};
    for (const auto &step : steps) {
        view->resize(step.size);
        QApplication::processEvents();
        EXPECT_EQ(view->isVertical(), step.vertical)
            << step.size.width() << "x" << step.size.height();
        // The bar counts its orientations as 1 for horizontal and 2 for vertical.
        EXPECT_EQ(bar->orientation(), step.vertical ? 2 : 1);
        EXPECT_EQ(view->findChild<QBoxLayout *>("horizontalLayout_3")->direction(),
            step.vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    }
}

TEST_F(ArchivePlayerViewTest, ExportWithoutCurrentCameraWarnsAndStopsNothing)
{
    // The recorder is in place before the click, so the warning arrives as a request whose icon,
    // title and text can be compared.
    PromptRecorder prompts;
    auto view = makeView({});
    shell().current()->setVideoChannel(QString());
    view->button("exportAviButton")->click();
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().at(0).icon, QMessageBox::Warning);
    EXPECT_EQ(prompts.requests().at(0).title, "Warning!");
    EXPECT_EQ(prompts.requests().at(0).text, "Current camera is not set!");
    EXPECT_EQ(view->findChild<QExportAviDialog *>(QStringLiteral("exportDialog")), nullptr);
    // The check for a camera comes before the stop: a refused export must not interrupt what is
    // being played.
    EXPECT_TRUE(player(0)->calls.isEmpty());

    // With a camera: the player stops and the one dialog shows, each time.
    shell().current()->setVideoChannel("video..live..0..pelk.001..1");
    view->button("exportAviButton")->click();
    QExportAviDialog *dialog = view->findChild<QExportAviDialog *>(QStringLiteral("exportDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parent(), view.get());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(player(0)->calls, QStringList {"stop"});
    // Hiding the dialog lets the second click prove that it is shown again, and the same pointer
    // shows that it was reused rather than built anew.
    dialog->hide();
    view->button("exportAviButton")->click();
    EXPECT_EQ(view->findChild<QExportAviDialog *>(QStringLiteral("exportDialog")), dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(prompts.requests().size(), 1);
}

TEST_F(ArchivePlayerViewTest, ExportWithoutCurrentCameraTakesTheFirstCameraOfTheBar)
{
    // A recorder with two cameras, live and recorded: the bar's bands.
    QIfHolder<IfDeviceInfo> device;
    ASSERT_TRUE(shell().app()->deviceManager()->device("pelk.001", device.slot()));
    ASSERT_TRUE(device->readXml(
        "<device name=\"Hof\" icon=\"dvr\"><config/><types><type id=\"video\" name=\"Video\" "
        "shortcut=\"0\" configOnly=\"0\" liveMask=\"11\" archMask=\"11\" archMask2=\"\">"
        "<item number=\"0\" name=\"Gate\" properties=\"\" configView=\"\"/>"
        "<item number=\"1\" name=\"Yard\" properties=\"\" configView=\"\"/></type></types>"
        "<accessRights/></device>"));
    // The device is filled and made active before the view is created, so that the bar can find
    // its cameras.
    device->setActive(true);
    PromptRecorder prompts;
    auto view = makeView({});
    shell().current()->setVideoChannel(QString());
    auto *bar = view->findChild<QArchMapBarWidget *>();
    ASSERT_NE(bar, nullptr);
    // The bands may appear some time after the view does. Clicking export before one of them has a
    // channel path would find no camera to take and end in the warning.
    ASSERT_TRUE(waitFor([&] {
        for (const QArchMapBar *band : bar->bands())
            if (!band->channelPath.isEmpty())
                return true;
        return false;
    }));
    view->button("exportAviButton")->click();
    EXPECT_TRUE(prompts.requests().isEmpty());
    // The path ends in 0, the number of the first item in the XML. The dialog must agree with it:
    // camera 0, named "Gate", and not "Yard".
    EXPECT_EQ(shell().current()->videoChannel(), "video..arch..0..pelk.001..0");
    QExportAviDialog *dialog = view->findChild<QExportAviDialog *>(QStringLiteral("exportDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->camera(), 0);
    EXPECT_EQ(dialog->cameraName(), "Gate");
}

// Answers the calendar dialog once it runs: clicks on the days, then the
// button of the role.
void answerCalendar(const QList<QDate> &days, QDialogButtonBox::StandardButton button,
    QDate *minimum = nullptr, QDate *maximum = nullptr)
{
    // The click that opens the calendar does not return while the dialog runs, so the answer must
    // be queued before that click; the dialog's own event loop then runs it. The captures are
    // copies because this function has returned by then, but minimum and maximum point to
    // variables of the caller, which must live until the dialog has closed.
    QTimer::singleShot(0, [=] {
        auto *dialog = qobject_cast<QArchiveCalendarDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (minimum)
            *minimum = dialog->findChild<QKivCalendarWidget *>(QStringLiteral("calendarWidget"))
                           ->minimumDate();
        if (maximum)
            *maximum = dialog->findChild<QKivCalendarWidget *>(QStringLiteral("calendarWidget"))
                           ->maximumDate();
        for (const QDate &day : days)
            dialog->findChild<QKivCalendarWidget *>(QStringLiteral("calendarWidget"))
                ->onClicked(day);
        // Pressing the button ends the dialog, which lets the test's click on calendarButton
        // return.
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(button)->click();
    });
}

TEST_F(ArchivePlayerViewTest, TheCalendarStopsThePlayerAndSetsTheChosenDays)
{
    auto view = makeView({});
    FakePlayer *p = player(0);
    // The recording starts and ends in the middle of a day, at 8:00 and at 18:00, yet both days
    // must be offered in full.
    p->first = QDateTime(QDate(2026, 3, 10), QTime(8, 0)).toMSecsSinceEpoch();
    p->last = QDateTime(QDate(2026, 3, 12), QTime(18, 0)).toMSecsSinceEpoch();
    QDate minimum;
    QDate maximum;
    answerCalendar({{2026, 3, 10}, {2026, 3, 11}}, QDialogButtonBox::Ok, &minimum, &maximum);
    view->button("calendarButton")->click();
    // The recorded days only (this test runs after March 2026: none is ahead).
    EXPECT_EQ(minimum, QDate(2026, 3, 10));
    EXPECT_EQ(maximum, QDate(2026, 3, 12));
    // The order counts: the player stops before the dialog is answered, and the range is set after
    // it. Two clicked days give one range, from the start of the first to the last second of the
    // second.
    EXPECT_EQ(p->calls, (QStringList {"stop", "range"}));
    EXPECT_EQ(p->rangeBegin, QDateTime(QDate(2026, 3, 10), QTime(0, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(p->rangeEnd, QDateTime(QDate(2026, 3, 11), QTime(23, 59, 59)).toMSecsSinceEpoch());

    // Cancel, and OK without a selection, leave the range.
    p->calls.clear();
    // A day is clicked before Cancel as well, so it is the button and not a missing selection that
    // leaves the range alone.
    answerCalendar({{2026, 3, 12}}, QDialogButtonBox::Cancel);
    view->button("calendarButton")->click();
    answerCalendar({}, QDialogButtonBox::Ok);
    view->button("calendarButton")->click();
    // Opening the calendar stops the player each time, even if no range comes of it.
    EXPECT_EQ(p->calls, (QStringList {"stop", "stop"}));
}

// Actions.

class ArchiveActionTest : public ArchivePlayerViewTest
{
protected:
    // The values go to the state object of the named window, which is where an action without an
    // archive number of its own looks for one.
    void addWindow(const QString &name, const QHash<QString, QVariant> &values)
    {
        shell().windows()->windowStateObject(name)->setValues(values);
    }
};

TEST_F(ArchiveActionTest, EachActionSendsItsCommandToTheContextsPlayer)
{
    // A null command means that nothing is sent: a name the action does not know must leave the
    // player alone.
    const QList<QPair<const char *, const char *>> cases {{"play_forw", "playForw"},
        {"play_back", "playBack"}, {"step_forward", "stepForw"}, {"step_back", "stepBack"},
        {"stop", "stop"}, {"unknown", nullptr}};
    for (const auto &[name, command] : cases) {
        QArchiveAction action(services(), name, {{"archnum", 2}}, nullptr);
        player(2)->calls.clear();
        action.trigger();
        EXPECT_EQ(player(2)->calls, command ? QStringList {command} : QStringList {}) << name;
    }
    QArchiveAction action(services(), "play_back", {{"archnum", 1}}, nullptr);
    EXPECT_EQ(action.text(), "Play Back");
    // A number that names no player does nothing.
    QArchiveAction none(services(), "stop", {{"archnum", 5}}, nullptr);
    // The view falls back to player 0 for such a number, but an action must not, or it would stop
    // a player its context never named.
    none.trigger();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(player(i)->calls.contains("stop") && i != 2);
}

TEST_F(ArchiveActionTest, TheIconIsOnWhileThePlayerIsInTheActionsState)
{
    QArchiveAction action(services(), "play_forw", {{"archnum", 1}}, nullptr);
    EXPECT_EQ(action.followedPlayer(), player(1));
    // An action that is off uses the inactive icon, where the buttons of the view use the normal
    // one.
    EXPECT_EQ(picture(action.icon()), picture(icon("play_forw", IconInactive)));
    player(1)->enter(ArchivePlayerInterface::PlayForward);
    EXPECT_EQ(picture(action.icon()), picture(icon("play_forw", IconActive)));
    // Another player's state must not touch the icon; the action listens to player 1 alone.
    player(0)->enter(ArchivePlayerInterface::Stopped);
    EXPECT_EQ(picture(action.icon()), picture(icon("play_forw", IconActive)));
    player(1)->enter(ArchivePlayerInterface::Error);
    EXPECT_EQ(picture(action.icon()), picture(icon("play_forw", IconInactive)));
}

TEST_F(ArchiveActionTest, AnActionWithoutArchiveNumberFollowsTheCurrentWindow)
{
    addWindow("window.n0", {{"archnum", 0}});
    addWindow("window.n1", {{"archnum", 2}});
    addWindow("window.n2", {});
    // The current window is set before the action is built, so this covers the choice made on
    // construction. The later calls cover the change of a living action.
    shell().windows()->setCurrentWindow("window.n0");
    QArchiveAction action(services(), "stop", {}, nullptr);
    EXPECT_EQ(action.followedPlayer(), player(0));
    action.trigger();
    EXPECT_EQ(player(0)->calls, QStringList {"stop"});

    shell().windows()->setCurrentWindow("window.n1");
    // The new player is followed as soon as the window changes, with no event loop run and no
    // trigger in between.
    EXPECT_EQ(action.followedPlayer(), player(2));
    EXPECT_EQ(action.actionContext().archiveNumber(), 2);
    player(2)->enter(ArchivePlayerInterface::PlayBack);
    EXPECT_EQ(picture(action.icon()), picture(icon("stop", IconInactive)));
    player(2)->enter(ArchivePlayerInterface::Stopped);
    EXPECT_EQ(picture(action.icon()), picture(icon("stop", IconActive)));
    // The old player no longer drives the icon.
    player(0)->enter(ArchivePlayerInterface::PlayForward);
    EXPECT_EQ(picture(action.icon()), picture(icon("stop", IconActive)));
    action.trigger();
    EXPECT_EQ(player(2)->calls, QStringList {"stop"});

    // A window without archive number: no player is followed.
    shell().windows()->setCurrentWindow("window.n2");
    EXPECT_EQ(action.followedPlayer(), nullptr);
    // Both players still hold the "stop" of the earlier triggers, which would hide whether this
    // one sent anything.
    player(0)->calls.clear();
    player(2)->calls.clear();
    action.trigger();
    EXPECT_TRUE(player(0)->calls.isEmpty());
    EXPECT_TRUE(player(2)->calls.isEmpty());
}

TEST(ArchiveKivModule, RegistersTheViewTheActionsAndTheMenuEntry)
{
    // The module list is set up before the fixture builds the shell, so the shell finds the
    // archive module when it starts.
    QKivModules modules({qArchiveKivModule()});
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    EXPECT_TRUE(shell.viewManager()->contains("ArchPlayerView"));
    EXPECT_EQ(shell.viewManager()->text("ArchPlayerView"), "Archive cursor");
    // View and action are created without a parent, so the smart pointers own them. Both are
    // declared after the fixture and are gone before the shell.
    std::unique_ptr<QWidget> view(shell.viewManager()->createView(
        nullptr, "ArchPlayerView.one", nullptr, nullptr, {{"archnum", 0}}));
    EXPECT_NE(qobject_cast<QKivArchivePlayerView *>(view.get()), nullptr);
    std::unique_ptr<QAction> stop(
        shell.actionManager()->createAction(nullptr, "ArchiveAction.stop", {{"archnum", 0}}));
    auto *archiveAction = qobject_cast<QArchiveAction *>(stop.get());
    ASSERT_NE(archiveAction, nullptr);
    EXPECT_EQ(archiveAction->actionName(), "stop");
    bool inMenu = false;
    // The entry is recognised by its type, so its text and its place in the menu are free to
    // change.
    for (QAction *action : shell.menu()->menuActions())
        inMenu = inMenu || qobject_cast<QArchiveRunPlayerAction *>(action);
    EXPECT_TRUE(inMenu);
}

TEST(ArchiveRunPlayerAction, IsDisabledWithoutTheProgramAndStartsItWithNoArguments)
{
    KivFixture without;
    QArchiveRunPlayerAction missing(without.services(), "ArchiveRunPlayer", {}, nullptr);
    EXPECT_FALSE(missing.isEnabled());
    EXPECT_EQ(missing.text(), "Browse archive from path ...");
    // A file that may not be run is no program either.
    KivFixture plain({}, [](const QString &folder) {
        QFile file(folder + "/KivPlayer");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    });
    EXPECT_FALSE(QArchiveRunPlayerAction(plain.services(), "", {}, nullptr).isEnabled());

    QString record;
    KivFixture fixture({}, [&record](const QString &folder) {
        record = folder + "/started.txt";
        QFile script(folder + "/KivPlayer");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes the number of its arguments and the arguments to a side file and then
        // renames it. The rename is one step, so once the record exists it is complete and can be
        // read at once.
        script.write(QString("#!/bin/sh\necho \"$#:$*\" > '%1.part' && mv '%1.part' '%1'\n")
                         .arg(record)
                         .toUtf8());
        // The script is closed before it runs: the text must have reached the file, and Linux
        // refuses to execute a file that is still open for writing.
        script.close();
        // The owner's execute bit is what sets this file apart from the one above, whose action
        // stays disabled.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    QArchiveRunPlayerAction action(fixture.services(), "ArchiveRunPlayer", {}, nullptr);
    EXPECT_TRUE(action.isEnabled());
    EXPECT_TRUE(action.program().endsWith("/KivPlayer"));
    action.trigger();
    // The program runs as a process of its own, so its result is waited for, up to five seconds.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record); }, 5000));
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // No arguments make the count 0 and leave nothing after the colon; trimmed() takes off the
    // line end written by echo.
    EXPECT_EQ(file.readAll().trimmed(), "0:");
}

} // namespace
