// The person dialog: what it shows, what OK gives back, and what it keeps.

#include "client/plugins/persons/personeditdialog.h"
#include "client/plugins/persons/tests/personfixture.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolmarc::test;

// Builds the dialog from a record, works its editors by object name and reads the outcome back
// through person(). No test runs the modal loop: accept(), reject() and imgButtonClicked() are
// called directly, so the results can be checked on the next line. The file prompt behind the
// picture button is answered from PromptRecorder, whose answer has to be queued before the
// button's method is called. What the editors cannot show, such as exData or undecodable image
// bytes, must still come back unchanged.
TEST(QPersonEditDialog, AnEmptyRecordShowsDefaultsAndComesBackCleared)
{
    QPersonEditDialog dialog {QPersonInfo()};
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit person data"));
    EXPECT_TRUE(dialog.findChild<QLineEdit *>(QStringLiteral("idLineEdit"))->isReadOnly());
    // The trailing space belongs to the item text, so trimming it on either side of the comparison
    // would fail the test.
    EXPECT_EQ(dialog.findChild<QComboBox *>(QStringLiteral("lprStatusComboBox"))->currentText(),
        QStringLiteral("Ignored : no action "));
    EXPECT_TRUE(dialog.picture().isNull());
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const QPersonInfo person = dialog.person();
    EXPECT_EQ(person.dbId, 0);
    EXPECT_TRUE(person.firstName.isEmpty() && person.lastName.isEmpty()
        && person.description.isEmpty() && person.lprPlate.isEmpty() && person.cardId.isEmpty());
    EXPECT_EQ(person.lprStatus, 0);
    EXPECT_TRUE(person.image.isEmpty());
}

TEST(QPersonEditDialog, OkCopiesTheEditorsBackAndKeepsIdentity)
{
    QPersonInfo given = personRecord(8, "John", "Smith", "A1234", "B-XY 12", 2);
    // This test touches no editor for exData, so the value can only come back if the dialog starts
    // from the given record rather than from an empty one.
    given.exData = QStringLiteral("x");
    QPersonEditDialog dialog(given);
    EXPECT_EQ(dialog.findChild<QLineEdit *>(QStringLiteral("idLineEdit"))->text(),
        QStringLiteral("A1234"));
    EXPECT_EQ(
        dialog.findChild<QComboBox *>(QStringLiteral("lprStatusComboBox"))->currentIndex(), 2);
    dialog.findChild<QLineEdit *>(QStringLiteral("firstNameLineEdit"))
        ->setText(QStringLiteral(" Jon "));
    dialog.findChild<QPlainTextEdit *>("descriptionTextEdit")
        ->setPlainText(QStringLiteral("two\nlines"));
    dialog.findChild<QComboBox *>(QStringLiteral("lprStatusComboBox"))->setCurrentIndex(1);
    dialog.accept();
    const QPersonInfo person = dialog.person();
    EXPECT_EQ(person.dbId, 8);
    EXPECT_EQ(person.firstName, QStringLiteral(" Jon ")); // nothing is trimmed
    EXPECT_EQ(person.description, QStringLiteral("two\nlines"));
    EXPECT_EQ(person.lprStatus, 1);
    EXPECT_EQ(person.exData, QStringLiteral("x"));
}

TEST(QPersonEditDialog, KeepsStoredBytesAndStatusItCannotShow)
{
    // Bytes that are no PNG and a status the list does not hold.
    QPersonInfo given = personRecord(3, "John", "Smith", "A1", "P1", 3);
    given.image = QByteArray("GIF89a not decoded here");
    QPersonEditDialog dialog(given);
    EXPECT_TRUE(dialog.picture().isNull());
    // QComboBox reports -1 when no item is selected. The returned status therefore cannot simply
    // be the index: with 3 given and -1 shown, accept() must leave 3 in the record.
    EXPECT_EQ(
        dialog.findChild<QComboBox *>(QStringLiteral("lprStatusComboBox"))->currentIndex(), -1);
    dialog.accept();
    EXPECT_EQ(dialog.person().image, given.image);
    EXPECT_EQ(dialog.person().lprStatus, 3);

    // A PNG comes back as stored, not re-encoded.
    given.image = pngOf(10, 10);
    given.lprStatus = 1;
    QPersonEditDialog png(given);
    EXPECT_FALSE(png.picture().isNull());
    png.accept();
    EXPECT_EQ(png.person().image, given.image);
}

TEST(QPersonEditDialog, AChosenPictureShowsScaledAndIsSentAtTheStoredSize)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("tall.png"));
    // The 4:5 shape survives both scalings: 640x800 is halved to 320x400 for the label and
    // quartered to 160x200 for the record.
    QImage tall(640, 800, QImage::Format_RGB32);
    tall.fill(Qt::darkYellow);
    ASSERT_TRUE(tall.save(file));

    PromptRecorder prompts;
    QPersonInfo given = personRecord(4, "John", "Smith", "A1234", "B-XY 12", 1);
    given.image = QByteArray("not a picture");
    {
        // Cancel after choosing leaves the record as it was.
        QPersonEditDialog dialog(given);
        prompts.queueText(file);
        dialog.imgButtonClicked();
        // picture() still has the full size of the file here; only the label and the accepted
        // record hold smaller versions.
        EXPECT_EQ(dialog.picture().size(), QSize(640, 800));
        dialog.reject();
        EXPECT_EQ(dialog.person().image, given.image);
    }
    QPersonEditDialog dialog(given);
    prompts.queueText(file);
    dialog.imgButtonClicked();
    ASSERT_EQ(prompts.requests().last().kind, QPromptRequest::OpenFile);
    EXPECT_EQ(prompts.requests().last().filter, QStringLiteral("Image Files (*.png *.jpg *.bmp)"));
    EXPECT_EQ(dialog.findChild<QLabel *>("imageLabel")->pixmap()->size(), QSize(320, 400));
    dialog.show();
    keepScreenshot(&dialog, QStringLiteral("personeditdialog"));
    dialog.accept();
    QImage stored;
    ASSERT_TRUE(stored.loadFromData(dialog.person().image, "PNG"));
    // Sent at the size the server stores, whatever size was chosen.
    EXPECT_EQ(stored.size(), QSize(160, 200));

    // Choosing nothing changes nothing; choosing a file that is no picture clears it.
    QPersonEditDialog other(given);
    prompts.queue(QPromptAnswer());
    other.imgButtonClicked();
    const QString bogus = folder.filePath(QStringLiteral("bogus.png"));
    // The temporary QFile creates the file and closes it at the end of the statement, leaving zero
    // bytes that no image reader can decode.
    QFile(bogus).open(QIODevice::WriteOnly);
    prompts.queueText(bogus);
    other.imgButtonClicked();
    other.accept();
    // The record started with the bytes "not a picture", so an empty result shows that the bad
    // file cleared the image instead of leaving the old bytes in place.
    EXPECT_TRUE(other.person().image.isEmpty());
}
