// The one-person panel, made by the plug-in's factory, against a served
// stand-in of the persons object.

#include "client/plugins/persons/kivpluginpersons.h"
#include "client/plugins/persons/personview.h"
#include "client/plugins/persons/tests/personfixture.h"
#include "client/shell/viewmanager.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/operatorstandins.h"

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

// Exercises the panel for a single person, created through the view manager and served by
// PersonsFixture. setPerson supplies the record, startEdit opens the editors, and then either
// acceptEdit sends the record or finishEdit drops the changes. The label shows a scaled picture
// while the record keeps the stored bytes, and much of the checking is about not mixing the two
// up. Saves complete within the call, so the fixture's stored list can be read straight
// afterwards.
class PersonViewTest : public ::testing::Test
{
protected:
    PersonViewTest()
    {
        m_plugin = new QKivPluginPersons(QStringLiteral("tolmarc"), &m_persons.shell());
        m_plugin->initialize(QString(), &m_persons.shell());
    }

    std::unique_ptr<QPersonView> create()
    {
        QWidget *widget = m_persons.shell().viewManager()->createView(
            nullptr, QStringLiteral("PersonView"), nullptr, nullptr, {});
        auto *view = qobject_cast<QPersonView *>(widget);
        // The shell side can reach the panel through this interface, so the cast has to work on
        // the same widget that is cast to the concrete class.
        EXPECT_NE(qobject_cast<PersonViewInterface *>(widget), nullptr);
        return std::unique_ptr<QPersonView>(view);
    }

    // The 640x800 picture is larger than the panel shows, so a pixmap size tells whether the
    // scaled or the stored version is in use.
    QPersonInfo john()
    {
        QPersonInfo person = personRecord(12, "John", "Smith", "A1234", "B-XY 12", 1);
        person.description = QStringLiteral("Day shift");
        person.image = pngOf(640, 800);
        return person;
    }

    PersonsFixture m_persons;
    QKivPluginPersons *m_plugin = nullptr;
};

} // namespace

TEST_F(PersonViewTest, ShowsARecordAndACleared)
{
    EXPECT_TRUE(m_persons.shell().viewManager()->text(QStringLiteral("PersonView")).isEmpty());
    std::unique_ptr<QPersonView> view = create();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isBound());
    view->setPerson(john());
    view->show();
    EXPECT_EQ(view->findChild<QLabel *>("nameLabel")->text(), QStringLiteral("John Smith"));
    EXPECT_EQ(view->findChild<QLabel *>("idLabel")->text(), QStringLiteral("ID: A1234"));
    EXPECT_TRUE(view->findChild<QLabel *>("idLabel")->isVisible());
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("descriptionLabel"))->text(),
        QStringLiteral("Day shift"));
    ASSERT_NE(view->findChild<QLabel *>("imageLabel")->pixmap(), nullptr);
    // Both sides are scaled by 0.15: 640 becomes 96 and 800 becomes 120.
    EXPECT_EQ(view->findChild<QLabel *>("imageLabel")->pixmap()->size(), QSize(96, 120));
    keepScreenshot(view.get(), QStringLiteral("personview"));

    view->setPerson(QPersonInfo());
    // First and last name are joined by a blank, which is all that remains when both are empty.
    EXPECT_EQ(view->findChild<QLabel *>("nameLabel")->text(), QStringLiteral(" "));
    EXPECT_FALSE(view->findChild<QLabel *>("idLabel")->isVisible());
    // QLabel returns a null pointer when no pixmap was set, so that has to be tested before the
    // pixmap is looked at.
    EXPECT_TRUE(view->findChild<QLabel *>("imageLabel")->pixmap() == nullptr
        || view->findChild<QLabel *>("imageLabel")->pixmap()->isNull());
}

TEST_F(PersonViewTest, OffersEditOnlyToAdministratorsWhileShowingWithAnObject)
{
    std::unique_ptr<QPersonView> view = create();
    view->setPerson(john());
    EXPECT_EQ(view->createContextMenu(), nullptr);

    AdminSwitch admin(&m_persons.shell());
    admin.logIn();
    // createContextMenu hands the menu to its caller, and returns null when there is nothing to
    // offer.
    std::unique_ptr<QMenu> menu(view->createContextMenu());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Edit..."));
    menu->actions()[0]->trigger();
    EXPECT_TRUE(view->isEditing());
    EXPECT_EQ(view->createContextMenu(), nullptr); // not while editing
    // Editing is ended first; otherwise the null menu below could be due to the edit rather than
    // to the lost owner.
    view->finishEdit();

    view->setOwner(QString()); // no persons object: nothing to save to
    EXPECT_EQ(view->createContextMenu(), nullptr);
}

TEST_F(PersonViewTest, SavingADescriptionSendsTheStoredPicture)
{
    std::unique_ptr<QPersonView> view = create();
    const QPersonInfo person = john();
    view->setPerson(person);
    view->startEdit();
    EXPECT_EQ(view->findChild<QPlainTextEdit *>("plainTextEdit")->toPlainText(),
        QStringLiteral("Day shift"));
    view->findChild<QPlainTextEdit *>("plainTextEdit")->setPlainText(QStringLiteral("Night shift"));
    view->acceptEdit();
    ASSERT_EQ(m_persons.stored.size(), 1);
    EXPECT_EQ(m_persons.stored[0].description, QStringLiteral("Night shift"));
    // The label holds only a 96x120 version, so building the record from what is on screen would
    // shrink the stored picture with each saved description.
    EXPECT_EQ(m_persons.stored[0].image, person.image); // full size, as stored
    EXPECT_EQ(m_persons.stored[0].dbId, 12);
    EXPECT_FALSE(view->isEditing());
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("descriptionLabel"))->text(),
        QStringLiteral("Night shift"));
}

TEST_F(PersonViewTest, AChosenPictureIsSentAndCancelRestoresTheStoredOne)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("new.png"));
    // A 2:1 shape differs from John's 4:5 picture, so the label's size alone shows which is
    // displayed. Scaling by 0.45 gives 180x90.
    QImage wide(400, 200, QImage::Format_RGB32);
    wide.fill(Qt::darkRed);
    ASSERT_TRUE(wide.save(file));
    PromptRecorder prompts;
    std::unique_ptr<QPersonView> view = create();
    view->setPerson(john());

    view->startEdit();
    prompts.queueText(file);
    view->imgButtonClicked();
    EXPECT_EQ(view->findChild<QLabel *>("imageLabel")->pixmap()->size(), QSize(180, 90));
    // finishEdit without acceptEdit discards the chosen picture, and the label returns to the one
    // in the record.
    view->finishEdit(); // Cancel
    EXPECT_EQ(view->findChild<QLabel *>("imageLabel")->pixmap()->size(), QSize(96, 120));
    EXPECT_TRUE(m_persons.stored.isEmpty());

    view->startEdit();
    prompts.queueText(file);
    view->imgButtonClicked();
    view->acceptEdit();
    // The cancelled round above sent nothing, so the only request comes from this second edit.
    ASSERT_EQ(m_persons.stored.size(), 1);
    QImage sent;
    ASSERT_TRUE(sent.loadFromData(m_persons.stored[0].image, "PNG"));
    EXPECT_EQ(sent.size(), QSize(180, 90));

    // A failed save shows the stored picture again and keeps the record.
    m_persons.setResult = 5;
    // The save above changed the panel's record, so John is set again to give the failing save a
    // known state to return to.
    view->setPerson(john());
    view->startEdit();
    prompts.queueText(file);
    view->imgButtonClicked();
    // The text is changed along with the picture, so both have to be rolled back when the save is
    // refused.
    view->findChild<QPlainTextEdit *>("plainTextEdit")->setPlainText(QStringLiteral("lost"));
    view->acceptEdit();
    EXPECT_EQ(view->findChild<QLabel *>("imageLabel")->pixmap()->size(), QSize(96, 120));
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("descriptionLabel"))->text(),
        QStringLiteral("Day shift"));
    // The record is checked besides the label: a panel that restored only its display would send
    // "lost" with the next save.
    EXPECT_EQ(view->person().description, QStringLiteral("Day shift"));
}
