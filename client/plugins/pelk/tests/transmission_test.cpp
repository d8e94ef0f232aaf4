// A camera's transmission settings and preset names against the channel's
// simulator: the values it holds shown (pan and tilt beside their sliders),
// preset names from the channel, adding, renaming and removing presets as
// messages to the channel, and Apply sending the form; the preset dialog's
// parsing, the table's insert rule, the codec values, and a channel nobody
// serves.

#include "client/plugins/pelk/pelkcameraconfigurationview1.h"
#include "client/plugins/pelk/tests/pelkfixture.h"
#include "core/ifmsg.h"
#include "framework/cmd.h"
#include "media/ifchannels.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "tests/support/client/window/peerbridge.h"
#include "tests/support/media/servedobject.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

using namespace tolmarc::test;

namespace {

using View = QPelkCameraConfigurationView1;
// The channel's path follows the dot, so every test that opens this name gets the view of the
// channel at kChannelPath.
const QString kViewName = QStringLiteral("PelkCameraConfig1.") + kChannelPath;

// Finds a widget by type and object name. The check is EXPECT because gtest's fatal assertions
// need a function returning void, so a miss is recorded with the name and null is handed back.
template <class W> W *child(QWidget &view, const char *name)
{
    W *found = view.findChild<W *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Reads the table top to bottom without sorting, so a comparison against a list checks the order
// of the rows as well as their contents. A row without a name cell gives an empty string instead
// of a crash.
QList<QPair<int, QString>> rows(View &view)
{
    QList<QPair<int, QString>> found;
    QTableWidget *table = view.findChild<QTableWidget *>(QStringLiteral("presetsWidget"));
    for (int row = 0; row < table->rowCount(); ++row)
        found << qMakePair(table->item(row, 0)->data(Qt::DisplayRole).toInt(),
            table->item(row, 1) ? table->item(row, 1)->text() : QString());
    return found;
}

// Lets a test answer the modal preset dialog in advance: answerPreset installs a responder, the
// view's action runs it, and the members below keep what the dialog showed for checks made
// afterwards.
class Transmission : public PelkFixture
{
protected:
    // Answers the next preset dialog with the texts, noting what it showed.
    void answerPreset(const QString &number, const QString &name, bool accept = true)
    {
        // The texts are captured by copy because the responder runs later, when the view opens its
        // dialog and answerPreset has already returned. The results go through this, so the
        // fixture must outlive the responder's last use.
        QPopupRunner::setDialogResponder([=](QDialog *dialog) {
            auto *preset = qobject_cast<QSetPresetNameDialog *>(dialog);
            EXPECT_NE(preset, nullptr);
            // EXPECT does not leave the lambda, so this return is what keeps a dialog of another
            // type from being dereferenced. Rejected makes the caller treat it as cancelled.
            if (!preset)
                return int(QDialog::Rejected);
            ++dialogs;
            title = preset->windowTitle();
            shownNumber = preset->presetEdit()->text();
            shownName = preset->nameEdit()->text();
            numberReadOnly = preset->presetEdit()->isReadOnly();
            // QLineEdit::setText writes into a read-only field too. The test on the flag makes the
            // responder behave like a user, who could not type a new number while editing.
            if (!numberReadOnly)
                preset->presetEdit()->setText(number);
            preset->nameEdit()->setText(name);
            return int(accept ? QDialog::Accepted : QDialog::Rejected);
        });
    }
    void setPresetName(int number, const QString &name)
    {
        // Writes the name through the channel's own service interface, not through the view, so a
        // test can prepare presets before the view exists.
        auto service = QIfHolder<IfVideoChannelService>::adopt(
            qIfCast<IfVideoChannelService>(m_peer->channel()->object().proxy()));
        ASSERT_TRUE(service);
        service->setPresetName(number, name);
    }

    int dialogs = 0;
    QString title;
    QString shownNumber;
    QString shownName;
    bool numberReadOnly = false;
};

// Fields that could be mixed up hold different values: the three frame rates are 3, 1 and 0, the
// qualities 70 and 60, the corrections 150 and 40. A value landing in the wrong widget therefore
// fails a check.
const char kCamera[] = R"({"codec": 2, "frameRate1": 3, "frameRate2": 1, "frameRate3": 0,
    "keyQuality": 70, "deltaQuality": 60, "panCorrection": 150, "tiltCorrection": 40})";

} // namespace

// One view goes through the whole sequence, and each step builds on the rows left by the one
// before: 2 and 5 at first, then 2, 5 and 7, then 5 and 7. Steps cannot be reordered alone.
TEST_F(Transmission, ShowsTheChannelsValuesEditsPresetNamesAndAppliesTheForm)
{
    ASSERT_TRUE(startPeer({"--camera", kCamera}));
    ASSERT_TRUE(m_peer->serveChannel());
    // Preset 5 is named before 2, yet 2 is expected in the first row, so the check on the rows
    // also proves the order by number. Both are set before the view opens, since they must come
    // from its first reading.
    setPresetName(5, QStringLiteral("Yard"));
    setPresetName(2, QStringLiteral("Gate"));
    std::unique_ptr<View> view = open<View>(kViewName);
    ASSERT_NE(view, nullptr);

    EXPECT_EQ(child<QComboBox>(*view, "frameRate1Box")->currentText(), "LOWEST");
    EXPECT_EQ(child<QComboBox>(*view, "frameRate2Box")->currentText(), "MEDIUM");
    EXPECT_EQ(child<QComboBox>(*view, "frameRate3Box")->currentText(), "FAST");
    EXPECT_EQ(child<QComboBox>(*view, "codecBox")->currentText(), "MJPEG");
    EXPECT_EQ(child<QSpinBox>(*view, "keyQualityBox")->value(), 70);
    EXPECT_EQ(child<QSpinBox>(*view, "deltaQualityBox")->value(), 60);
    EXPECT_EQ(child<QSlider>(*view, "panSlider")->value(), 150);
    // The edit shows the slider's value divided by 100 without trailing zeros: 150 gives 1.5 and
    // the tilt's 40 gives 0.4.
    EXPECT_EQ(child<QLineEdit>(*view, "panEdit")->text(), "1.5");
    EXPECT_EQ(child<QLineEdit>(*view, "tiltEdit")->text(), "0.4");
    EXPECT_EQ(child<QComboBox>(*view, "streamBox")->currentText(), "Stream 3");
    EXPECT_EQ(rows(*view), (QList<QPair<int, QString>> {{2, "Gate"}, {5, "Yard"}}));

    // Adding 007 "Door": shown as 7 and sent.
    answerPreset("007", "Door");
    child<QPushButton>(*view, "addPresetButton")->click();
    EXPECT_EQ(title, "Set preset");
    ASSERT_TRUE(m_peer->waitForCount("preset-set 7 Door", 1));
    // The text "007" has become the number 7 both in the message and in the table.
    EXPECT_EQ(rows(*view).last(), qMakePair(7, QStringLiteral("Door")));

    // A double click edits the name; the number stays.
    answerPreset("99", "Front door");
    QTableWidget *table = view->findChild<QTableWidget *>(QStringLiteral("presetsWidget"));
    // The signal is emitted directly, so no mouse position has to be worked out. Row 2 is the
    // third row, the one just added for preset 7.
    emit table->cellDoubleClicked(2, 1);
    EXPECT_EQ(title, "Edit preset");
    EXPECT_TRUE(numberReadOnly);
    EXPECT_EQ(shownNumber, "7");
    EXPECT_EQ(shownName, "Door");
    ASSERT_TRUE(m_peer->waitForCount("preset-set 7 Front door", 1));
    EXPECT_EQ(rows(*view).last(), qMakePair(7, QStringLiteral("Front door")));

    // "Remove preset" on the current row.
    table->setCurrentCell(0, 0);
    // The current cell is in row 0, which holds preset 2, so the message must name the number 2
    // and not the row.
    child<QPushButton>(*view, "removePresetButton")->click();
    ASSERT_TRUE(m_peer->waitForCount("preset-del 2", 1));
    EXPECT_EQ(rows(*view), (QList<QPair<int, QString>> {{5, "Yard"}, {7, "Front door"}}));

    // Apply: the form's values.
    child<QComboBox>(*view, "codecBox")->setCurrentIndex(0);
    // Frame rate boxes send their index unchanged, so index 2 goes out as 2. The codec box
    // differs: its item 0, chosen above, is expected as codec 1.
    child<QComboBox>(*view, "frameRate2Box")->setCurrentIndex(2);
    child<QComboBox>(*view, "frameRate3Box")->setCurrentIndex(2);
    child<QSpinBox>(*view, "keyQualityBox")->setValue(10);
    child<QSlider>(*view, "tiltSlider")->setValue(200);
    view->applyChanges();
    ASSERT_TRUE(m_peer->waitForCount("did PelkSetCameraInfo 1", 1));
    // Waiting for the second line with this prefix keeps an earlier one from satisfying the wait,
    // so that last() reads the form sent by Apply.
    ASSERT_TRUE(m_peer->waitForCount("camera ", 2));
    const QJsonObject sent = m_peer->last("camera").object();
    EXPECT_EQ(sent.value("codec").toInt(), 1);
    // This box was not touched, nor were the delta quality and the pan. They must go back with the
    // values read at opening, which shows that Apply sends the whole form.
    EXPECT_EQ(sent.value("frameRate1").toInt(), 3);
    EXPECT_EQ(sent.value("frameRate2").toInt(), 2);
    EXPECT_EQ(sent.value("frameRate3").toInt(), 2);
    EXPECT_EQ(sent.value("keyQuality").toInt(), 10);
    EXPECT_EQ(sent.value("deltaQuality").toInt(), 60);
    EXPECT_EQ(sent.value("panCorrection").toInt(), 150);
    EXPECT_EQ(sent.value("tiltCorrection").toInt(), 200);
    // None of the steps above may have raised a message box; if one did, its text is printed with
    // the failure.
    EXPECT_TRUE(prompts.requests().isEmpty()) << messages().join(" | ").toStdString();
}

TEST_F(Transmission, AFailedReadingShowsTheBoxKeepsTheDefaultsAndStillListsThePresets)
{
    ASSERT_TRUE(startPeer({"--camera", kCamera, "--fail", "PelkGetCameraInfo"}));
    ASSERT_TRUE(m_peer->serveChannel());
    setPresetName(9, QStringLiteral("Dock"));
    std::unique_ptr<View> view = open<View>(kViewName);
    ASSERT_NE(view, nullptr);
    // Exactly one box is expected, and the assertion is fatal because the next line takes the
    // first message from the list.
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_TRUE(messages().first().contains("PelkGetCameraInfo"))
        << messages().first().toStdString();
    EXPECT_EQ(child<QComboBox>(*view, "frameRate1Box")->currentIndex(), 0);
    // The slider stands at 10, not at the 150 of kCamera, so nothing of the failed reading has
    // reached the form.
    EXPECT_EQ(child<QSlider>(*view, "panSlider")->value(), 10);
    EXPECT_EQ(rows(*view), (QList<QPair<int, QString>> {{9, "Dock"}}));
}

TEST_F(Transmission, APresetThatIsNoNumberIsRefusedAndNothingSent)
{
    ASSERT_TRUE(startPeer());
    ASSERT_TRUE(m_peer->serveChannel());
    std::unique_ptr<View> view = open<View>(kViewName);
    ASSERT_NE(view, nullptr);
    // Taken after the view has opened, so whatever the opening itself forwarded is left out of the
    // comparison at the end.
    const int forwarded = m_peer->channel()->forwarded();
    // The four texts cover letters, a negative number, an empty field and a fraction. "-1" parses
    // as an integer, but is refused like the rest.
    for (const char *text : {"x", "-1", "", "1.5"}) {
        answerPreset(QString::fromLatin1(text), "Name");
        view->addPreset();
        EXPECT_TRUE(messages().endsWith("Preset must be a number!")) << text;
    }
    EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("presetsWidget"))->rowCount(), 0);
    EXPECT_EQ(m_peer->channel()->forwarded(), forwarded);
}

TEST(SetPresetNameDialog, ReadsTheNumberInBaseTen)
{
    QSetPresetNameDialog dialog;
    // The value -1 stands for "no number", so a typed "-1" gives the same result as "x". Zero is a
    // valid number, and "0x10" is refused because the base is fixed at ten.
    const QList<QPair<QString, int>> cases
        = {{"007", 7}, {"12", 12}, {"0", 0}, {"-1", -1}, {"", -1}, {"x", -1}, {"0x10", -1}};
    for (const auto &[text, number] : cases) {
        dialog.presetEdit()->setText(text);
        EXPECT_EQ(dialog.preset(), number) << text.toStdString();
    }
    EXPECT_EQ(dialog.windowTitle(), "Set preset");
    EXPECT_LE(dialog.maximumSize().width(), 313);
    EXPECT_EQ(dialog.presetEdit()->maximumWidth(), 45);
    dialog.setEditMode(true);
    EXPECT_EQ(dialog.windowTitle(), "Edit preset");
    EXPECT_TRUE(dialog.presetEdit()->isReadOnly());
}

namespace {

// The channel served by the test, answering the camera info with the codec
// set.
class ServedTransmission : public Transmission
{
protected:
    void serve()
    {
        // The handler reads the codec member at each request, so a test can change it between two
        // openings without serving the channel again.
        m_object = std::make_unique<ServedObject>(app(), kChannelPath, [this](IfMsgBase *item) {
            auto command = QIfHolder<IfCmd>::adopt(qIfCast<IfCmd>(item));
            if (!command)
                return;
            // The codec is written into the response before the command is finished. Other
            // commands are finished too, with a different code, so that the view is not left
            // waiting for an answer.
            if (QIfHolder<IfPelkGetCameraInfo>::adopt(qIfCast<IfPelkGetCameraInfo>(item))) {
                qCmdResponse<QPelkGetCameraInfo>(command.get())->info.codec = codec;
                command->finish(1);
            } else {
                command->finish(7);
            }
        });
    }

    std::unique_ptr<ServedObject> m_object;
    qint32 codec = 1;
};

} // namespace

TEST_F(ServedTransmission, CodecOneAndTwoChooseTheirItemAndOtherValuesLeaveTheBox)
{
    serve();
    // The case for 7 comes right after the one for MJPEG. Each value gets a new view, so MPEG4
    // there is the box's starting item and not a choice left over from the previous case.
    for (const auto &[value, shown] :
        QList<QPair<int, QString>> {{1, "MPEG4"}, {2, "MJPEG"}, {7, "MPEG4"}, {0, "MPEG4"}}) {
        codec = value;
        std::unique_ptr<View> view = open<View>(kViewName);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(child<QComboBox>(*view, "codecBox")->currentText(), shown) << value;
    }
}

TEST_F(Transmission, InsertRenamesARowByItsNumberAndAppendsWhenTheTextIsAName)
{
    std::unique_ptr<View> view = open<View>(kViewName);
    ASSERT_NE(view, nullptr);
    // The name "5" in the row of preset 1 is a trap: inserting preset 5 must add a row of its own
    // and not match that text. Inserting 1 again then renames the first row, which leaves two
    // rows.
    view->insertPreset(1, QStringLiteral("5"));
    view->insertPreset(5, QStringLiteral("Five"));
    view->insertPreset(1, QStringLiteral("One"));
    EXPECT_EQ(rows(*view), (QList<QPair<int, QString>> {{1, "One"}, {5, "Five"}}));
}

TEST_F(Transmission, WithoutAServedChannelPresetChangesAreRefusedAndTheTableKept)
{
    std::unique_ptr<View> view = open<View>(kViewName);
    ASSERT_NE(view, nullptr);
    // Nothing read: the defaults, 0.1 beside both sliders.
    EXPECT_EQ(child<QLineEdit>(*view, "panEdit")->text(), "0.1");
    EXPECT_EQ(child<QSpinBox>(*view, "keyQualityBox")->value(), 100);
    // Puts a row into the table directly, so that the edit and the removal below have something to
    // act on without a channel.
    view->insertPreset(3, QStringLiteral("Dock"));

    answerPreset("4", "Gate");
    view->addPreset();
    EXPECT_EQ(messages(), QStringList({"Unable to edit preset!"}));
    // The empty number is not typed, because an edit leaves the number read-only; only the new
    // name reaches the dialog.
    answerPreset("", "Renamed");
    view->editPreset(0);
    EXPECT_EQ(messages().size(), 2);
    view->findChild<QTableWidget *>(QStringLiteral("presetsWidget"))->setCurrentCell(0, 0);
    view->removePreset();
    EXPECT_EQ(messages(),
        QStringList(
            {"Unable to edit preset!", "Unable to edit preset!", "Unable to edit preset!"}));
    // The row still reads "Dock": neither the refused rename nor the refused removal has changed
    // the table.
    EXPECT_EQ(rows(*view), (QList<QPair<int, QString>> {{3, "Dock"}}));
    view->applyChanges(); // nothing to send it to, nothing shown
    EXPECT_EQ(messages().size(), 3);
}

TEST_F(Transmission, SlidersShowHundredthsWhateverMovesThem)
{
    std::unique_ptr<View> view = open<View>(kViewName);
    ASSERT_NE(view, nullptr);
    auto *pan = child<QSlider>(*view, "panSlider");
    auto *panEdit = child<QLineEdit>(*view, "panEdit");
    // A drag moves the handle with tracking on.
    for (const auto &[value, text] :
        QList<QPair<int, QString>> {{15, "0.15"}, {100, "1"}, {200, "2"}, {123, "1.23"}}) {
        // With tracking on, setting the position changes the value as well, so the edit must
        // follow at once.
        pan->setSliderPosition(value);
        EXPECT_EQ(panEdit->text(), text);
    }
    // The keyboard, and the wheel's or page steps' setValue, move it too: the
    // box must show what Apply sends.
    pan->setFocus();
    QTest::keyClick(pan, Qt::Key_Right);
    // The expected text is derived from the slider's value after the key press, so the test does
    // not depend on the slider's step.
    EXPECT_EQ(panEdit->text(), QString::number(pan->value() / 100.0, 'g', 6));
    QTest::keyClick(pan, Qt::Key_Home);
    EXPECT_EQ(pan->value(), pan->minimum());
    EXPECT_EQ(panEdit->text(), QString::number(pan->minimum() / 100.0, 'g', 6));
    child<QSlider>(*view, "tiltSlider")->setValue(55);
    EXPECT_EQ(child<QLineEdit>(*view, "tiltEdit")->text(), "0.55");
}
