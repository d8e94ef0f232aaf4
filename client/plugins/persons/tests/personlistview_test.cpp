// The persons list against a served stand-in of the persons object.

#include "client/plugins/persons/kivpluginpersons.h"
#include "client/plugins/persons/personeditdialog.h"
#include "client/plugins/persons/personlistview.h"
#include "client/plugins/persons/tests/personfixture.h"
#include "client/shell/viewmanager.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/waitfor.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

// Runs the persons list view against PersonsFixture, which answers its commands from an editable
// list and records what was asked. A test changes m_persons, triggers the view through its buttons
// or a published change, and compares the tree rows with the recorded requests. Reloads arrive
// through the event loop and have to be waited for, while button clicks finish their command
// before they return. A modal dialog blocks its caller, so answerNextDialog must be armed before
// the call that opens it, and prompt answers must be queued beforehand.
class PersonListViewTest : public ::testing::Test
{
protected:
    PersonListViewTest()
    {
        // The four records differ where the tests need it: John has a decodable picture and a
        // plate, Ann has neither, jo is in lower case, and Mary has a plate with status 0 and
        // image bytes that do not decode.
        QPersonInfo john = personRecord(1, "John", "Smith", "A1234", "B-XY 12", 1);
        john.description = QStringLiteral("Day shift");
        john.image = pngOf(80, 100);
        QPersonInfo mary = personRecord(4, "Mary", "Major", "M4", "K-1", 0);
        mary.image = QByteArray("no picture");
        m_persons.persons = {john, personRecord(2, "Ann", "Jones", "C77"),
            personRecord(3, "jo", "bloggs", "X9"), mary};
        m_plugin = new QKivPluginPersons(QStringLiteral("tolmarc"), &m_persons.shell());
        m_plugin->initialize(QString(), &m_persons.shell());
    }

    // The caller owns the view. The pointer is empty when the view manager returns nothing or a
    // widget of another class, because qobject_cast gives null for both.
    std::unique_ptr<QPersonListView> create()
    {
        QWidget *widget = m_persons.shell().viewManager()->createView(
            nullptr, QStringLiteral("PersonListView"), nullptr, nullptr, {});
        return std::unique_ptr<QPersonListView>(qobject_cast<QPersonListView *>(widget));
    }

    // The first names of the rows shown, in row order.
    static QStringList shown(QPersonListView &view)
    {
        QStringList names;
        for (int row = 0; row < view.tree()->topLevelItemCount(); ++row)
            if (!view.tree()->topLevelItem(row)->isHidden())
                names.append(view.tree()->topLevelItem(row)->text(1));
        // Sorting makes the expected lists independent of the tree's row order. The comparison is
        // case-sensitive, so upper case comes first and "Mary" stands before "jo".
        names.sort();
        return names;
    }

    // The text alone does not filter; the click applies it before returning, so the rows can be
    // read at once. An empty pattern shows all rows again.
    static QStringList find(QPersonListView &view, const QString &pattern)
    {
        view.findChild<QLineEdit *>(QStringLiteral("findText"))->setText(pattern);
        view.findChild<QPushButton *>(QStringLiteral("findButton"))->click();
        return shown(view);
    }

    // The counter is read before the change is published, otherwise a quick load could be missed.
    // The method returns void because ASSERT_TRUE leaves the function with a plain return; that
    // ends reload(), not the test calling it.
    void reload()
    {
        const int gets = m_persons.gets;
        m_persons.publishChange();
        ASSERT_TRUE(waitFor([&] { return m_persons.gets == gets + 1; }));
    }

    // Holds the shell and the served object, so it must outlive the view. Tests keep the view in a
    // local variable, which is gone before the fixture's members are destroyed.
    PersonsFixture m_persons;
    QKivPluginPersons *m_plugin = nullptr;
};

} // namespace

TEST_F(PersonListViewTest, LoadsEveryRecordIntoARowAndIsListedUnderPersons)
{
    ViewManagerInterface *views = m_persons.shell().viewManager();
    EXPECT_EQ(views->text(QStringLiteral("PersonListView")), QStringLiteral("Persons"));
    EXPECT_EQ(views->icon(QStringLiteral("PersonListView")), QStringLiteral("user"));
    std::unique_ptr<QPersonListView> view = create();
    ASSERT_TRUE(view);
    // No wait is needed: the first load is complete when createView returns, even though the view
    // has not been shown.
    EXPECT_EQ(m_persons.gets, 1);
    // The list is requested with images set to false, so the pictures have to come through
    // separate requests.
    EXPECT_EQ(m_persons.getImages, QList<bool> {false});
    ASSERT_EQ(view->tree()->topLevelItemCount(), 4);
    // The pictures come once the rows are in view.
    view->resize(886, 500);
    view->show();
    // hasPicture tells that the answer for a row has arrived, not that there is something to draw.
    // Ann and jo have empty images and Mary's does not decode, yet all four rows must reach this
    // state.
    ASSERT_TRUE(waitFor([&] {
        for (int row = 0; row < 4; ++row)
            if (!QPersonListView::hasPicture(view->tree()->topLevelItem(row)))
                return false;
        return true;
    }));
    EXPECT_TRUE(view->tree()->isColumnHidden(QPersonListView::ExDataColumn));
    EXPECT_TRUE(view->findChild<QCheckBox *>(QStringLiteral("picturesCheckBox"))->isChecked());
    for (int row = 0; row < 4; ++row) {
        const QTreeWidgetItem *item = view->tree()->topLevelItem(row);
        const QPersonInfo back = QPersonListView::personOf(item);
        // Records are matched by dbId because a row's position need not equal the record's
        // position in the served list.
        const auto it = std::find_if(m_persons.persons.begin(), m_persons.persons.end(),
            [&](const QPersonInfo &p) { return p.dbId == back.dbId; });
        ASSERT_NE(it, m_persons.persons.end());
        EXPECT_EQ(back.image, it->image); // kept even when it is no PNG
        EXPECT_EQ(back.cardId, it->cardId);
        EXPECT_EQ(back.lprStatus, it->lprStatus);
        const bool decoded = !item->data(0, Qt::DecorationRole).value<QPixmap>().isNull();
        // Only John, dbId 1, has bytes that decode to a pixmap. Mary's row keeps her bytes but has
        // no decoration.
        EXPECT_EQ(decoded, back.dbId == 1);
        // The status is shown only beside a plate: Mary with "K-1" and status 0 gets its text,
        // while Ann with status 0 and no plate gets an empty cell.
        EXPECT_EQ(item->text(QPersonListView::StatusColumn),
            back.lprPlate.isEmpty() ? QString() : QPersonListView::statusText(back.lprStatus));
    }
    EXPECT_EQ(QPersonListView::statusText(7), QStringLiteral("Unknown"));
    keepScreenshot(view.get(), QStringLiteral("personlistview"));
}

TEST_F(PersonListViewTest, TenThousandPersonsListWithoutPicturesAndFetchOnlyThoseInView)
{
    m_persons.persons.clear();
    // All records share this one picture, so whatever row is fetched can be compared with it.
    // QByteArray shares its data, so ten thousand records do not hold ten thousand copies.
    const QByteArray face = pngOf(200, 200, Qt::darkRed);
    for (int id = 1; id <= 10000; ++id) {
        // The number is padded to five digits, giving First00001 up to First10000, so sorting by
        // text gives the same order as sorting by id.
        QPersonInfo person = personRecord(id, QStringLiteral("First%1").arg(id, 5, 10, QChar('0')),
            QStringLiteral("Last%1").arg(id), QStringLiteral("C%1").arg(id));
        person.image = face;
        m_persons.persons.append(person);
    }
    std::unique_ptr<QPersonListView> view = create();
    ASSERT_EQ(view->tree()->topLevelItemCount(), 10000);
    EXPECT_TRUE(m_persons.imageRequests.isEmpty()); // not shown yet
    view->resize(886, 718);
    view->show();
    // isFetchingPictures() is also false before the first request goes out, so an idle view alone
    // proves nothing. The check for a recorded request rules that case out.
    auto settled = [&] {
        return waitFor([&] {
            QCoreApplication::processEvents();
            return !view->isFetchingPictures();
        }) && !m_persons.imageRequests.isEmpty();
    };
    ASSERT_TRUE(settled());
    QTreeWidget *tree = view->tree();
    QTreeWidgetItem *top = tree->itemAt(QPoint(0, 0));
    ASSERT_TRUE(top);
    EXPECT_TRUE(QPersonListView::hasPicture(top));
    EXPECT_FALSE(top->data(0, Qt::DecorationRole).value<QPixmap>().isNull());
    // The rows in view and a page below, in requests of at most 32 ids.
    int asked = 0;
    for (const QList<qint64> &ids : m_persons.imageRequests) {
        EXPECT_LE(ids.size(), QPersonListView::kPicturesPerRequest);
        asked += ids.size();
    }
    // Fewer than 64 ids for 10000 rows is less than two full requests of 32, so the view cannot
    // have walked through the whole list.
    EXPECT_LT(asked, 64);
    // Row 5000 is far from both ends, so it stays without a picture after the scroll below and can
    // serve the edit check.
    EXPECT_FALSE(QPersonListView::hasPicture(tree->topLevelItem(5000)));

    // Scrolled to the end: the last rows fetch theirs.
    tree->scrollToBottom();
    // Right after scrolling the fetch may not have begun, so the last row's picture is required as
    // well as an idle view.
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return !view->isFetchingPictures() && QPersonListView::hasPicture(tree->topLevelItem(9999));
    }));
    // The edit dialog gets a picture that has not come yet.
    QTreeWidgetItem *middle = tree->topLevelItem(5000);
    ASSERT_FALSE(QPersonListView::hasPicture(middle));
    QByteArray edited;
    // Armed first because editPerson blocks until the dialog closes. The lambda runs inside that
    // call, so writing to the local variable by reference is valid.
    answerNextDialog<QPersonEditDialog>([&](QPersonEditDialog *dialog) {
        edited = dialog->person().image;
        dialog->reject();
    });
    view->editPerson(middle);
    EXPECT_EQ(edited, face);
}

TEST_F(PersonListViewTest, ANotificationDuringALoadLoadsOnceMoreAfterIt)
{
    std::unique_ptr<QPersonListView> view = create();
    PromptRecorder prompts;
    // The next load fails while a change is announced during its wait: one
    // error box, then one more load after it, never a load inside the load.
    int hooked = 0;
    // create() has already made load 1, so the hook sees loads 2 and 3. Load 2 announces another
    // change and then fails with result 2; load 3 succeeds. While a hook is set the fixture does
    // not finish the command itself, so both branches have to.
    m_persons.getHook = [&](IfCmd *command) {
        if (++hooked == 1) {
            m_persons.publishChange();
            m_persons.object().finishWhenWaited(command, 2);
        } else {
            command->finish(1);
        }
    };
    m_persons.persons.append(personRecord(5, "Joe", "Bloggs"));
    m_persons.publishChange();
    ASSERT_TRUE(waitFor([&] { return m_persons.gets == 3; }));
    // One more pass through the event loop gives a surplus load the chance to arrive before the
    // count is checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_persons.gets, 3);
    // Zero for all three loads means that none was started from inside a modal loop, such as that
    // of the error box.
    EXPECT_EQ(m_persons.loopsAtGet, (QList<int> {0, 0, 0}));
    EXPECT_EQ(prompts.requests().size(), 1);
    // The fifth row is Joe, added before the change was published. Load 2 failed, so he can only
    // have come with load 3.
    EXPECT_EQ(view->tree()->topLevelItemCount(), 5);
}

TEST_F(PersonListViewTest, FindsByTheRulesOfEachColumn)
{
    std::unique_ptr<QPersonListView> view = create();
    const struct
    {
        // "Jo" finds John by first name and Ann by "Jones", but not "jo". The pattern of blanks is
        // reduced to nothing and matches everyone. "123" lies inside card id "A1234", whereas
        // "mith" lies inside "Smith" and finds nothing, because names match from their start.
        const char *pattern;
        QStringList names;
    } cases[] = {
        {"Jo", {"Ann", "John"}}, // first or last name, case-sensitive
        {"John S", {"John"}}, // the joined name
        {"  John   Smith ", {"John"}}, {"   ", {"Ann", "John", "Mary", "jo"}},
        {"123", {"John"}}, // card id contains
        {"mith", {}}, // names only start
        {"Ignored", {"Mary"}}, // no status text without a plate
        {"XY", {"John"}}, // plate contains
        {"shift", {"John"}}, // description contains
    };
    for (const auto &c : cases)
        EXPECT_EQ(find(*view, QLatin1String(c.pattern)), c.names) << c.pattern;

    // Typing alone filters nothing; switching pictures off applies it.
    find(*view, QString());
    view->findChild<QLineEdit *>(QStringLiteral("findText"))->setText(QStringLiteral("Mary"));
    EXPECT_EQ(shown(*view).size(), 4);
    // Unchecking the box also runs the filter, so the "Mary" typed above takes effect without a
    // click on the find button.
    view->findChild<QCheckBox *>(QStringLiteral("picturesCheckBox"))->setChecked(false);
    EXPECT_EQ(shown(*view), QStringList {"Mary"});
    EXPECT_TRUE(view->tree()->isColumnHidden(QPersonListView::PictureColumn));
    EXPECT_TRUE(view->tree()->isColumnHidden(QPersonListView::DescriptionColumn));
    // An invalid size hint lets the delegate work out the row height from the content, so rows no
    // longer reserve the height of a picture.
    EXPECT_FALSE(view->tree()->topLevelItem(0)->sizeHint(0).isValid());
}

TEST_F(PersonListViewTest, AReloadKeepsTheFilterAndThePicturesSwitch)
{
    std::unique_ptr<QPersonListView> view = create();
    view->findChild<QCheckBox *>(QStringLiteral("picturesCheckBox"))->setChecked(false);
    EXPECT_EQ(find(*view, QStringLiteral("Jo")), (QStringList {"Ann", "John"}));
    // Joe matches the active pattern "Jo" and Zed does not, which shows that the filter is applied
    // to newly loaded rows too.
    m_persons.persons.append(personRecord(5, "Joe", "Bloggs"));
    m_persons.persons.append(personRecord(6, "Zed", "Zulu"));
    reload();
    ASSERT_EQ(view->tree()->topLevelItemCount(), 6);
    EXPECT_EQ(shown(*view), (QStringList {"Ann", "Joe", "John"}));
    EXPECT_FALSE(view->tree()->topLevelItem(0)->sizeHint(0).isValid());

    // A failed load keeps the table.
    m_persons.getResult = 2;
    PromptRecorder prompts;
    // With the served list emptied, a view that took over the failed answer would drop to 0 rows;
    // 6 rows prove that it was ignored.
    m_persons.persons.clear();
    reload();
    EXPECT_EQ(view->tree()->topLevelItemCount(), 6);
    EXPECT_EQ(prompts.requests().size(), 1);
}

TEST_F(PersonListViewTest, AFailedAddOpensTheDialogAgainWithTheInput)
{
    std::unique_ptr<QPersonListView> view = create();
    PromptRecorder prompts;
    m_persons.setResult = 5;
    QStringList seen;
    answerNextDialog<QPersonEditDialog>([&](QPersonEditDialog *dialog) {
        seen.append(dialog->findChild<QLineEdit *>(QStringLiteral("firstNameLineEdit"))->text());
        dialog->findChild<QLineEdit *>(QStringLiteral("firstNameLineEdit"))
            ->setText(QStringLiteral("Bob"));
        dialog->findChild<QLineEdit *>(QStringLiteral("lprPlateLineEdit"))
            ->setText(QStringLiteral("B-XY 12"));
        dialog->accept();
        // Armed only after accept() has hidden the first dialog, so this timer can match nothing
        // but the reopened one. That one appears once the save has failed with result 5.
        answerNextDialog<QPersonEditDialog>([&](QPersonEditDialog *again) {
            seen.append(again->findChild<QLineEdit *>(QStringLiteral("firstNameLineEdit"))->text()
                + QLatin1Char('/')
                + again->findChild<QLineEdit *>(QStringLiteral("lprPlateLineEdit"))->text());
            again->reject();
        });
    });
    view->findChild<QPushButton *>("addButton")->click();
    // The first entry is empty because adding starts from a blank record; the second shows that
    // the rejected input was carried over.
    EXPECT_EQ(seen, (QStringList {"", "Bob/B-XY 12"}));
    // The fixture records a request before it answers, so the refused record is counted here as
    // well. Its dbId of 0 marks a person who has no id yet.
    ASSERT_EQ(m_persons.stored.size(), 1);
    EXPECT_EQ(m_persons.stored[0].dbId, 0);
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_TRUE(prompts.requests()[0].text.contains(QStringLiteral("Unable to add person!")));
}

TEST_F(PersonListViewTest, EditsRemovesAndSetsTheFolderOfTheCurrentRow)
{
    std::unique_ptr<QPersonListView> view = create();
    PromptRecorder prompts;
    QTreeWidgetItem *mary = view->tree()->findItems(QStringLiteral("Mary"), Qt::MatchExactly, 1)[0];
    // Edit and remove act on the tree's current item, so it has to be set before either button is
    // clicked.
    view->tree()->setCurrentItem(mary);
    answerNextDialog<QPersonEditDialog>([](QPersonEditDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("lastNameLineEdit"))
            ->setText(QStringLiteral("Minor"));
        dialog->accept();
    });
    view->editButton()->click();
    ASSERT_EQ(m_persons.stored.size(), 1);
    EXPECT_EQ(m_persons.stored[0].dbId, 4);
    EXPECT_EQ(m_persons.stored[0].lastName, QStringLiteral("Minor"));
    // The view was never shown, so this row had not fetched its picture. Editing has to get the
    // bytes first, or saving a new last name would wipe the stored image.
    EXPECT_EQ(m_persons.stored[0].image, QByteArray("no picture"));
    EXPECT_EQ(view->tree()->topLevelItemCount(), 4); // the notification changes rows

    QPromptAnswer no;
    no.button = QMessageBox::No;
    prompts.queue(no);
    view->findChild<QPushButton *>("removeButton")->click();
    QPromptAnswer yes;
    yes.button = QMessageBox::Yes;
    prompts.queue(yes);
    view->findChild<QPushButton *>("removeButton")->click();
    // A single entry after two clicks shows that the first one, answered with No, sent nothing.
    EXPECT_EQ(m_persons.deleted, QList<qint64> {4});
    EXPECT_EQ(prompts.requests().last().title, QStringLiteral("Warning!"));

    m_persons.imagesPath = QStringLiteral("/srv/pictures");
    prompts.queue(QPromptAnswer()); // folder dialog cancelled
    view->findChild<QPushButton *>(QStringLiteral("changeImgDirButton"))->click();
    // The folder prompt starts at the path the server reports, so the current setting is asked for
    // before the prompt opens.
    EXPECT_EQ(prompts.requests().last().folder, QStringLiteral("/srv/pictures"));
    EXPECT_TRUE(m_persons.pathsSet.isEmpty());
    prompts.queueText(QStringLiteral("/srv/faces"));
    view->findChild<QPushButton *>(QStringLiteral("changeImgDirButton"))->click();
    EXPECT_EQ(m_persons.pathsSet, QStringList {"/srv/faces"});
}

TEST_F(PersonListViewTest, AnUnboundViewDisablesItsCommands)
{
    std::unique_ptr<QPersonListView> view = create();
    EXPECT_TRUE(view->findChild<QPushButton *>("addButton")->isEnabled());
    // Called by name through the meta-object system. Caller and view are in the same thread, so
    // the call is direct and the binding can be checked on the next line.
    QMetaObject::invokeMethod(view.get(), "currentDeviceChanged"); // no current device
    EXPECT_FALSE(view->isBound());
    for (QPushButton *push : {view->findChild<QPushButton *>("addButton"), view->editButton(),
             view->findChild<QPushButton *>("removeButton"),
             view->findChild<QPushButton *>(QStringLiteral("changeImgDirButton"))})
        EXPECT_FALSE(push->isEnabled()) << push->objectName().toStdString();
    // With a current row set, the lost binding is the only reason left for the two commands to do
    // nothing.
    view->tree()->setCurrentItem(view->tree()->topLevelItem(0));
    // Called directly because click() has no effect on a disabled button and would not reach the
    // check inside the method.
    view->editClicked(); // no dialog: nothing to wait for
    view->removeClicked();
    EXPECT_TRUE(m_persons.stored.isEmpty() && m_persons.deleted.isEmpty());
}
