// The layout manager view against the real server program: the recorder
// tree's groups and recorders made, edited, moved and removed through the
// view's menu, with an Active recorder (the recorder peer answers its set-up)
// and a Passive one (nothing to set up); the tree follows what the server
// reports.

#include "client/live/gridlayoutmanagerview.h"
#include "client/live/livekivmodule.h"
#include "client/shell/inputcontext.h"
#include "client/shell/viewmanager.h"
#include "client/video/videokivmodule.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/dvrdialogs.h"
#include "client/widgets/dvrtreecontroller.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/widgets/newdvranswer.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>

#include <functional>

using namespace tolmarc::test;

namespace {

// Runs the layout manager view in a full console that is logged in to a server process, with menus
// and dialogs answered by code. A test sets the dialog callback or queues a text, calls run() to
// pick a menu entry on a tree item, then polls the tree until the server's report has changed it.
// The helpers read the tree afresh on each call, so they can be used inside waitFor().
class LayoutManagerServer : public TolmarcServerTest
{
protected:
    void SetUp() override
    {
        TolmarcServerTest::SetUp();
        // The modules exist before the console is built and are released after it in TearDown().
        m_modules = std::make_unique<QKivModules>(
            std::vector<QKivModuleFactory> {qVideoKivModule(), qLiveKivModule()});
        console = std::make_unique<KivFixture>();
        registerDvrManagerMessages(console->app().ioManager());
        registerTmClientMessages(console->app().ioManager());
        // The entry is matched by its exact text, and null stands for a menu closed without a
        // choice. The responder is global, so the previous one is kept to be put back.
        m_previousMenu = QPopupRunner::setMenuResponder([this](QMenu *menu) -> QAction * {
            for (QAction *action : menu->actions())
                if (action->text() == choose)
                    return action;
            return nullptr;
        });
        // Without a callback in fill a dialog counts as cancelled, so an unexpected one cannot
        // block the test.
        m_previousDialog = QPopupRunner::setDialogResponder(
            [this](QDialog *dialog) { return fill ? fill(dialog) : int(QDialog::Rejected); });
    }
    void TearDown() override
    {
        // The view uses the console's services, so it goes first; then the connection, the console
        // and the modules. The base class comes last because the server must outlive the client's
        // disconnect.
        view.reset();
        if (console->shell().connection()->isConnected())
            console->shell().connection()->disconnect();
        console.reset();
        m_modules.reset();
        // Both responders capture this fixture and would be left with a dangling pointer if they
        // stayed installed.
        QPopupRunner::setMenuResponder(m_previousMenu);
        QPopupRunner::setDialogResponder(m_previousDialog);
        TolmarcServerTest::TearDown();
    }

    // The object of the tree item with the text, or empty.
    QString objectWithText(const QString &text)
    {
        // Visits items at every depth and returns the first whose column 0 equals the text, so
        // tests need names that are unique in the tree.
        for (QTreeWidgetItemIterator it(view->treeWidget()); *it; ++it)
            if ((*it)->text(0) == text)
                return static_cast<QXmlTreeWidgetItem *>(*it)->object();
        return {};
    }
    QString parentOf(const QString &object)
    {
        // The result is empty both for an object not in the tree and for a top-level item, which
        // makes it usable while the tree is still changing.
        QXmlTreeWidgetItem *item = view->treeWidget()->findItemByObject(object);
        return item && item->parent() ? static_cast<QXmlTreeWidgetItem *>(item->parent())->object()
                                      : QString();
    }
    void run(const QString &object, const QString &entry)
    {
        // Set before the menu opens, since the responder reads it from inside
        // contextMenuForItem().
        choose = entry;
        view->contextMenuForItem(object);
    }

    std::unique_ptr<QKivModules> m_modules;
    std::unique_ptr<KivFixture> console;
    std::unique_ptr<QGridLayoutManagerView> view;
    QString choose;
    // Receives the dialog and returns its result code; it stays set until the next assignment.
    std::function<int(QDialog *)> fill;
    QPopupRunner::MenuResponder m_previousMenu;
    QPopupRunner::DialogResponder m_previousDialog;
    PromptRecorder prompts;
};

} // namespace

TEST_F(LayoutManagerServer, GroupsAndRecordersAreManagedThroughTheViewAndTheTreeFollowsTheServer)
{
    // The login given to the peer is the same one the Active recorder's dialog is filled with
    // further down.
    nettest::Peer recorder(
        {"recorder", "--login", "pelk-admin", "--password", "pelk-pw"}, "recorderpeer.py");
    // Port 0 means that the peer did not come up; its error output then explains the failure.
    ASSERT_NE(recorder.port(), 0) << recorder.errors().toStdString();
    ASSERT_TRUE(logInLocally(*console, *m_server));
    view = std::make_unique<QGridLayoutManagerView>(console->services(), "GridLayoutManager",
        nullptr, nullptr, QHash<QString, QVariant>(), nullptr);
    ASSERT_NE(view->findChild<QDvrTreeController *>(QStringLiteral("dvrTreeController")), nullptr);
    const QString root = "layoutGroup.group.root";
    // The tree arrives from the server some time after the login, so the root has to be awaited
    // before a menu is opened on it.
    ASSERT_TRUE(waitFor([&] { return view->treeWidget()->findItemByObject(root) != nullptr; }));

    // A group under the root.
    prompts.queueText("Hall");
    // The name was queued beforehand because the prompt is answered while this call is still
    // running.
    run(root, "Add group ...");
    ASSERT_TRUE(waitFor([&] { return !objectWithText("Hall").isEmpty(); }, 20000));
    const QString hall = objectWithText("Hall");
    EXPECT_TRUE(hall.startsWith("layoutGroup.group.")) << qPrintable(hall);
    EXPECT_EQ(parentOf(hall), root);

    // A Passive recorder: nothing to set up, straight into the group.
    fill = [](QDialog *dialog) {
        QDvrInfo dvr;
        dvr.name = "Gate";
        // Type 1 is the Passive kind and type 0, used below, the Active one.
        dvr.type = 1;
        dvr.address = "127.0.0.1";
        dvr.port = 9000;
        return answerNewDvr(dialog, dvr);
    };
    run(hall, "Add DVR ...");
    // If the recorder never appears, the text of the last prompt is printed, as it may hold the
    // reason.
    ASSERT_TRUE(waitFor([&] { return !objectWithText("Gate").isEmpty(); }, 20000))
        << qPrintable(prompts.requests().isEmpty() ? QString() : prompts.requests().last().text);
    const QString gate = objectWithText("Gate");
    EXPECT_EQ(parentOf(gate), hall);
    // A Passive recorder is not asked for its id, so it is entered under a new one of 32
    // hexadecimal digits.
    EXPECT_TRUE(QRegularExpression("^layoutGroup\\.pelk\\.[0-9a-f]{32}$").match(gate).hasMatch())
        << qPrintable(gate);
    // The lines read so far are kept, and the later check appends to them.
    QStringList peerLines = recorder.lines();
    EXPECT_TRUE(peerLines.filter("configure").isEmpty());

    // An Active recorder: set up to report first, entered under its own id.
    const int port = recorder.port() - 1;
    fill = [port](QDialog *dialog) {
        QDvrInfo dvr;
        dvr.name = "Yard";
        dvr.type = 0;
        dvr.address = "127.0.0.1";
        dvr.port = port;
        dvr.adminLogin = "pelk-admin";
        dvr.adminPassword = "pelk-pw";
        dvr.reportInterval = 60;
        // The address the recorder reports to (no tolmarc.ipDetect here).
        return answerNewDvr(dialog, dvr, "127.0.0.1");
    };
    run(root, "Add DVR ...");
    ASSERT_TRUE(waitFor([&] { return !objectWithText("Yard").isEmpty(); }, 20000));
    // This id comes from the recorder itself, in contrast to the generated one above.
    EXPECT_EQ(objectWithText("Yard"), "layoutGroup.peer_dvr");
    EXPECT_TRUE(waitFor([&] {
        // Output can arrive in pieces, so each poll adds what is new and searches the whole.
        peerLines += recorder.lines();
        return !peerLines.filter("configure").isEmpty();
    }));
    EXPECT_EQ(parentOf("layoutGroup.peer_dvr"), root);

    // Dropped onto the group: "DvrMove", then the server's new tree.
    view->moveElement("layoutGroup.peer_dvr", hall);
    // The new parent shows up only once the server has sent its tree, not at the moment of the
    // drop.
    ASSERT_TRUE(waitFor([&] { return parentOf("layoutGroup.peer_dvr") == hall; }, 20000));

    // Renamed through "Edit DVR ...".
    fill = [](QDialog *dialog) {
        // Any other dialog is cancelled instead of being treated as the edit dialog.
        auto *edit = qobject_cast<QEditDvrDialog *>(dialog);
        if (!edit)
            return int(QDialog::Rejected);
        // Starts from the data the dialog already holds and changes only the name, so the other
        // fields stay; the type is checked for this afterwards.
        QDvrSetData data = edit->dvrSetData();
        data.name = "Front gate";
        edit->setDvrSetData(data);
        edit->accept();
        // Returns what accept() really led to, not an assumed Accepted.
        return edit->result();
    };
    run(gate, "Edit DVR ...");
    IfPluginManager *plugins = console->app().pluginManager();
    void *face = nullptr;
    ASSERT_TRUE(plugins->queryPlugin("DvrController", IfDvrController::kId, &face));
    // The cast from void is valid because the interface was requested by its own id.
    auto *recorders = static_cast<IfDvrController *>(face);
    // Cuts the 12 characters of the prefix: "layoutGroup.pelk.x" becomes "pelk.x", the id the
    // controller knows.
    const QString gateId = gate.mid(QString("layoutGroup.").size());
    ASSERT_TRUE(waitFor([&] { return recorders->dvrInfo(gateId).name == "Front gate"; }, 20000))
        << qPrintable(gateId + " " + recorders->dvrInfo(gateId).name + " "
               + QString::number(recorders->containsDvr(gateId)) + " "
               + (prompts.requests().isEmpty() ? QString() : prompts.requests().last().text));
    EXPECT_EQ(recorders->dvrInfo(gateId).type, 1);
    // The tree follows the server's change of the name.
    ASSERT_TRUE(waitFor([&] { return objectWithText("Front gate") == gate; }, 20000));

    // Removed after the question; a Passive recorder needs no release.
    prompts.clear();
    // The prompts were cleared just before, so the count below covers the removal alone: one
    // question and no second one about releasing the recorder.
    run(gate, "Remove DVR");
    ASSERT_TRUE(waitFor([&] { return !view->treeWidget()->findItemByObject(gate); }, 20000));
    ASSERT_FALSE(prompts.requests().isEmpty());
    EXPECT_EQ(prompts.requests()[0].text, "Do you really want to remove DVR: Front gate?");
    EXPECT_EQ(prompts.requests().size(), 1);

    // The group renamed.
    prompts.queueText("Hall 2");
    run(hall, "Edit group ...");
    // The new text must belong to the old object id, which shows that the group was renamed and
    // not replaced.
    ASSERT_TRUE(waitFor([&] { return objectWithText("Hall 2") == hall; }, 20000));

    // What the user sees: the view, and the layouts bar on the Active recorder.
    view->resize(360, 420);
    view->show();
    std::unique_ptr<QWidget> bar(console->shell().viewManager()->createView(
        nullptr, "LayoutsToolBar", nullptr, nullptr, {}));
    ASSERT_NE(bar, nullptr);
    // The bar follows the current device, so the Active recorder is made current before the bar is
    // shown.
    console->shell().current()->setDevice("peer_dvr");
    bar->resize(900, 40);
    bar->show();
    // Lets pending layout and paint events run, so that the width check and the screenshots see
    // the finished widgets.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->treeWidget()->columnWidth(1), 50);
    // Nothing was chosen in the box during the test; the root group is what it selects by itself.
    EXPECT_EQ(view->findChild<QXmlComboBox *>("comboBox")->selectedObject(), root);
    keepScreenshot(view.get(), "layoutmanagerview");
    keepScreenshot(bar.get(), "layoutstoolbar");
}
