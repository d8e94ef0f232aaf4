// The persons list and the person controller end to end against the real
// server `Tolmarc -c`, the console logged in on the local port.

#include "client/plugins/persons/kivpluginpersons.h"
#include "client/plugins/persons/personcontroller.h"
#include "client/plugins/persons/personeditdialog.h"
#include "client/plugins/persons/personlistview.h"
#include "client/plugins/persons/tests/personfixture.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QBuffer>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

// Drives the list view and the person controller against a running server, with the console logged
// in over the local port. Both learn of changes from the server and reload independently, so a
// test waits for each of them before checking its content. Modal dialogs are answered by timers
// armed before the call that opens them, and file, folder and message prompts by PromptRecorder.
// The base class provides m_server, which must be running before a console is built, because the
// console takes its port as a start option.
class PersonsConsoleTest : public TolmarcServerTest
{
protected:
    // Returns the first names of the visible rows in tree order, without sorting them.
    QStringList shown(QPersonListView &view)
    {
        QStringList names;
        for (int row = 0; row < view.tree()->topLevelItemCount(); ++row)
            if (!view.tree()->topLevelItem(row)->isHidden())
                names.append(view.tree()->topLevelItem(row)->text(1));
        return names;
    }
};

} // namespace

TEST_F(PersonsConsoleTest, ListAddsFindsEditsAndRemovesAndTheControllerFollows)
{
    KivFixture console({"-serverManager.localPort", QString::number(m_server->localPort())});
    PromptRecorder prompts;
    auto *plugin = new QKivPluginPersons(QStringLiteral("tolmarc"), &console.shell());
    plugin->initialize(QString(), &console.shell());
    QPersonController *controller = plugin->controller();
    // The spy is attached before the login so that the signal of the very first load is counted;
    // later checks build on that number.
    QSignalSpy changed(controller, &QPersonController::personListChanged);
    ASSERT_TRUE(logInLocally(console, *m_server));
    // Being bound does not mean the list has arrived, so the first change signal is awaited too.
    // Only then does an empty list mean that the server holds no persons.
    ASSERT_TRUE(waitFor([&] { return controller->isBound() && changed.count() == 1; }));
    EXPECT_TRUE(controller->persons().isEmpty());

    std::unique_ptr<QPersonListView> view(
        qobject_cast<QPersonListView *>(console.shell().viewManager()->createView(
            nullptr, QStringLiteral("PersonListView"), nullptr, nullptr, {})));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->tree()->topLevelItemCount(), 0);
    // Loading an empty list must not raise an error box.
    EXPECT_TRUE(prompts.requests().isEmpty());

    // Add John with a picture (the dialog's file prompt), a card id and a plate.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("john.png"));
    QImage face(64, 80, QImage::Format_RGB32);
    face.fill(Qt::darkGreen);
    ASSERT_TRUE(face.save(file));
    answerNextDialog<QPersonEditDialog>([&](QPersonEditDialog *dialog) {
        // Queued before the picture button's method runs, because that method asks for the file
        // and uses the answer within the same call.
        prompts.queueText(file);
        dialog->imgButtonClicked();
        dialog->findChild<QLineEdit *>(QStringLiteral("firstNameLineEdit"))
            ->setText(QStringLiteral("John"));
        dialog->findChild<QLineEdit *>(QStringLiteral("lastNameLineEdit"))
            ->setText(QStringLiteral("Smith"));
        dialog->findChild<QLineEdit *>(QStringLiteral("lprPlateLineEdit"))
            ->setText(QStringLiteral("B-XY 12"));
        dialog->accept();
    });
    view->findChild<QPushButton *>("addButton")->click();
    // The row is not added by the click itself but by the reload that follows the server's
    // notification, hence the wait.
    ASSERT_TRUE(waitFor([&] { return view->tree()->topLevelItemCount() == 1; }));
    EXPECT_TRUE(prompts.requests().size() == 1); // the file prompt only
    QTreeWidgetItem *row = view->tree()->topLevelItem(0);
    EXPECT_EQ(row->text(2), QStringLiteral("Smith"));
    // Its picture comes once the row is in view.
    view->show();
    // The item is looked up again on every poll because a reload can replace the rows, which would
    // leave the earlier pointer dangling. The null check covers a moment when the tree is empty.
    ASSERT_TRUE(waitFor([&] {
        row = view->tree()->topLevelItem(0);
        return row && QPersonListView::hasPicture(row);
    }));
    EXPECT_FALSE(row->data(0, Qt::DecorationRole).value<QPixmap>().isNull());
    // The server assigns the id when it stores the new person; the controller is asked for the
    // same id from here on.
    const qint64 johnId = QPersonListView::personOf(row).dbId;
    EXPECT_GT(johnId, 0);
    // The controller reloads separately from the view, so a filled row does not mean that it knows
    // John yet.
    ASSERT_TRUE(waitFor([&] { return controller->containsPerson(johnId); }));
    // One signal for the load after login and one for the added person.
    EXPECT_EQ(changed.count(), 2);
    QImage stored;
    ASSERT_TRUE(stored.loadFromData(controller->personImage(johnId), "PNG"));
    // The picture is smaller than the 160x200 that the dialog reduces larger ones to, and it comes
    // back at its own size instead of being enlarged.
    EXPECT_EQ(stored.size(), QSize(64, 80));

    view->findChild<QLineEdit *>(QStringLiteral("findText"))->setText(QStringLiteral("John S"));
    view->findChild<QPushButton *>(QStringLiteral("findButton"))->click();
    EXPECT_EQ(shown(*view), QStringList {"John"});
    view->findChild<QLineEdit *>(QStringLiteral("findText"))->setText(QStringLiteral("mith"));
    view->findChild<QPushButton *>(QStringLiteral("findButton"))->click();
    EXPECT_TRUE(shown(*view).isEmpty());
    // The filter is reset, or John's row would stay hidden for the steps that follow.
    view->findChild<QLineEdit *>(QStringLiteral("findText"))->clear();
    view->findChild<QPushButton *>(QStringLiteral("findButton"))->click();

    // The same plate again is refused and the dialog comes back with the input.
    prompts.clear();
    QStringList again;
    answerNextDialog<QPersonEditDialog>([&](QPersonEditDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("firstNameLineEdit"))
            ->setText(QStringLiteral("Ann"));
        dialog->findChild<QLineEdit *>(QStringLiteral("lprPlateLineEdit"))
            ->setText(QStringLiteral("B-XY 12"));
        dialog->accept();
        // Armed after accept() has hidden the first dialog, so it can only answer the one that
        // opens when the server has refused the plate John already has.
        answerNextDialog<QPersonEditDialog>([&](QPersonEditDialog *second) {
            again.append(
                second->findChild<QLineEdit *>(QStringLiteral("firstNameLineEdit"))->text());
            again.append(
                second->findChild<QLineEdit *>(QStringLiteral("lprPlateLineEdit"))->text());
            second->reject();
        });
    });
    view->findChild<QPushButton *>("addButton")->click();
    EXPECT_EQ(again, (QStringList {"Ann", "B-XY 12"}));
    // The recorder was cleared above, so the earlier file prompt is not counted and the single
    // request is the refusal.
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_TRUE(prompts.requests()[0].text.contains(QStringLiteral("Invalid argument provided!")))
        << prompts.requests()[0].text.toStdString();

    // The controller's edit stores through SetPerson.
    const int before = changed.count();
    answerNextDialog<QPersonEditDialog>([](QPersonEditDialog *dialog) {
        dialog->findChild<QPlainTextEdit *>("descriptionTextEdit")
            ->setPlainText(QStringLiteral("Night shift"));
        dialog->accept();
    });
    // The call blocks until the dialog is closed and the record is sent, then returns the id of
    // the saved person.
    EXPECT_EQ(controller->editPerson(nullptr, controller->person(johnId)), johnId);
    // Any growth is accepted instead of an exact count. The controller's copy is refreshed by a
    // reload, so reading the description before this signal could still give the old text.
    ASSERT_TRUE(waitFor([&] { return changed.count() > before; }));
    EXPECT_EQ(controller->person(johnId).description, QStringLiteral("Night shift"));
    // Column 6 holds the description. The view refreshes on its own, so the controller's signal
    // does not cover it.
    ASSERT_TRUE(waitFor([&] {
        return view->tree()->topLevelItemCount() == 1
            && view->tree()->topLevelItem(0)->text(6) == QStringLiteral("Night shift");
    }));

    // The pictures folder below the server's settings root.
    prompts.clear();
    prompts.queue(QPromptAnswer()); // cancelled: nothing sent
    view->findChild<QPushButton *>(QStringLiteral("changeImgDirButton"))->click();
    // value(0) gives a default request when none was recorded, so a prompt that never opened ends
    // in the assertion below and not in an index out of range.
    const QString current = prompts.requests().value(0).folder;
    ASSERT_FALSE(current.isEmpty());
    // Builds a sibling of the current folder, so the new path stays under the same parent
    // directory.
    const QString faces = QFileInfo(current).dir().filePath(QStringLiteral("Faces"));
    prompts.queueText(faces);
    view->findChild<QPushButton *>(QStringLiteral("changeImgDirButton"))->click();
    prompts.clear();
    // The prompt is opened a third time and cancelled, just to read its start folder, which must
    // now be the path the server has taken over.
    prompts.queue(QPromptAnswer());
    view->findChild<QPushButton *>(QStringLiteral("changeImgDirButton"))->click();
    EXPECT_EQ(prompts.requests().value(0).folder, faces);

    // Remove.
    view->tree()->setCurrentItem(view->tree()->topLevelItem(0));
    QPromptAnswer yes;
    yes.button = QMessageBox::Yes;
    prompts.queue(yes);
    view->findChild<QPushButton *>("removeButton")->click();
    // The deletion reaches the view and the controller through separate reloads, so each gets its
    // own wait.
    ASSERT_TRUE(waitFor([&] { return view->tree()->topLevelItemCount() == 0; }));
    ASSERT_TRUE(waitFor([&] { return !controller->containsPerson(johnId); }));

    // A disconnect keeps the controller's last list.
    emit console.shell().connection()->connectionStateChanged(false);
    // Only the console's signal is emitted; the server goes on running, so this checks how the
    // controller reacts and not a real loss of the connection.
    EXPECT_FALSE(controller->isBound());
    // No dialog answer is armed here, so an unbound controller has to return 0 without opening a
    // dialog, which would block the test.
    EXPECT_EQ(controller->editPerson(nullptr, QPersonInfo()), 0);
    view.reset();
}

TEST_F(PersonsConsoleTest, PicturesLargerThanOneFrameTogetherListAndComeOneByOne)
{
    // A server that stores the pictures as sent, not scaled down.
    ASSERT_EQ(m_server->stop(), 0);
    // The running server was stopped above and is replaced by one with its own settings. Zero for
    // width and height turns off the scaling, without which the pictures would be too small for
    // this test.
    m_server = std::make_unique<TolmarcServer>(
        QStringLiteral(TOLMARC_SERVER_PROGRAM), "persons.image.width=0\npersons.image.height=0\n");
    // The end of the server's output is printed when it does not start, as the reason would
    // otherwise be lost.
    ASSERT_TRUE(m_server->start()) << m_server->output().right(2000).constData();
    // The console is built after the replacement, since the port has to be that of the new server.
    KivFixture console({"-serverManager.localPort", QString::number(m_server->localPort())});
    PromptRecorder prompts;
    auto *plugin = new QKivPluginPersons(QStringLiteral("tolmarc"), &console.shell());
    plugin->initialize(QString(), &console.shell());
    QPersonController *controller = plugin->controller();
    QSignalSpy changed(controller, &QPersonController::personListChanged);
    ASSERT_TRUE(logInLocally(console, *m_server));
    ASSERT_TRUE(waitFor([&] { return controller->isBound() && changed.count() == 1; }));
    std::unique_ptr<QPersonListView> view(
        qobject_cast<QPersonListView *>(console.shell().viewManager()->createView(
            nullptr, QStringLiteral("PersonListView"), nullptr, nullptr, {})));
    ASSERT_TRUE(view);

    // Noise does not compress: each picture fits one frame, both do not.
    QImage noise(960, 960, QImage::Format_RGB32);
    // A fixed seed gives the same pixels on each run, so the size of the PNG does not vary from
    // run to run.
    quint32 seed = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        // The multiplication wraps modulo 2^32, which is well defined for unsigned values. The
        // seed keeps its full value for the next step; only the pixel gets its top byte set to
        // 0xff, as Format_RGB32 expects.
        for (int x = 0; x < noise.width(); ++x)
            line[x] = (seed = seed * 1664525u + 1013904223u) | 0xff000000u;
    }
    QByteArray picture;
    QBuffer buffer(&picture);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(noise.save(&buffer, "PNG"));
    // The two limits put one picture between 2228224 and 4128768 bytes: two exceed 4 MiB plus 256
    // KiB, while one stays 64 KiB under 4 MiB. The raw colour data, 960 x 960 pixels of three
    // bytes, is 2764800 bytes and lies in that range.
    ASSERT_GT(2 * picture.size(), 4 * 1024 * 1024 + 256 * 1024);
    ASSERT_LT(picture.size(), 4 * 1024 * 1024 - 64 * 1024);

    // Sends SetPerson directly instead of using the edit dialog, which would reduce the chosen
    // picture to 160x200. The command is run to its end, so the response already holds the new id
    // when it is returned.
    auto add = [&](const char *first, const char *card) {
        QIfHolder<QSetPerson> command = qIoCreate<QSetPerson>(console.app().ioManager());
        command->requestRecord().person = personRecord(0, first, "Large", card);
        command->requestRecord().person.image = picture;
        EXPECT_TRUE(QCmdDialog::runObjectCommand(QStringLiteral("object.persons..tolmarc"),
            command.get(), nullptr, *console.shell().app(), console.shell().appLog(), QString()));
        return command->responseRecord().personId;
    };
    const qint64 first = add("Ann", "L1");
    ASSERT_TRUE(waitFor([&] { return controller->containsPerson(first); }, 20000));
    ASSERT_TRUE(waitFor([&] { return view->tree()->topLevelItemCount() == 1; }, 20000));
    // Taken once the first person is in both lists, so a higher count later is due to the second.
    const int loads = changed.count();

    // The second: both pictures together are larger than one answer. The
    // lists come without them, the pictures one answer each.
    const qint64 second = add("Bob", "L2");
    ASSERT_GT(second, 0);
    ASSERT_TRUE(waitFor([&] { return controller->containsPerson(second); }, 20000));
    ASSERT_TRUE(waitFor([&] { return view->tree()->topLevelItemCount() == 2; }, 20000));
    EXPECT_GT(changed.count(), loads);
    // The bytes are compared, not the decoded images, so a picture that was scaled or encoded
    // again on its way would be noticed.
    EXPECT_EQ(controller->personImage(first), picture);
    EXPECT_EQ(controller->personImage(second), picture);
    view->resize(886, 718);
    view->show();
    // The view was hidden until now and had fetched no pictures. Both rows must have theirs and no
    // request may be left open before the contents are compared.
    ASSERT_TRUE(waitFor(
        [&] {
            return QPersonListView::hasPicture(view->tree()->topLevelItem(0))
                && QPersonListView::hasPicture(view->tree()->topLevelItem(1))
                && !view->isFetchingPictures();
        },
        20000));
    // Both persons were stored with the same picture, so the check does not depend on the order of
    // the rows.
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(QPersonListView::personOf(view->tree()->topLevelItem(row)).image, picture);
    // An answer that could not be delivered would show up as an error box here or as a message in
    // the server's output, so both are checked.
    EXPECT_TRUE(prompts.requests().isEmpty());
    EXPECT_FALSE(m_server->output().contains("too large"));

    // A disconnect keeps the last list.
    emit console.shell().connection()->connectionStateChanged(false);
    EXPECT_FALSE(controller->isBound());
    // Losing the binding must not empty the controller: a person loaded earlier can still be
    // looked up.
    EXPECT_TRUE(controller->containsPerson(first));
    // The view is destroyed while the console whose shell created it still exists.
    view.reset();
}
