// Both windows of the console when the real server `Tolmarc -c` goes away
// while a page's menu, dialog, question, command wait or drag runs: the page
// (and the window) stay until the loop has returned, the code below the loop
// finds its page retired, and the console shows the loss: the configuration
// window its box and then its end, the operator window the message and the
// connect screen.

#include "../standinviews.h"

#include "client/shell/messagecenter.h"
#include "client/shell/prompt.h"
#include "client/shell/settingslocal.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "client/window/mainapplicationwindow.h"
#include "client/window/mainconfigurationwindow.h"
#include "client/window/mainviewwidget.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "framework/cmdservermessages.h"
#include "messages/user_messages/usermessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tolmarc::test;

namespace {

const char kLostTitle[] = "Tolmarc connection error !";

enum class Loop { Menu, Dialog, Question, Wait, Drag };

const struct
{
    Loop kind;
    const char *name;
} kLoops[] = {{Loop::Menu, "menu"}, {Loop::Dialog, "dialog"}, {Loop::Question, "question"},
    {Loop::Wait, "wait"}, {Loop::Drag, "drag"}};

// Answers the lost-connection box as a user would, whenever it is up, and
// keeps its text.
class LostBoxCloser
{
public:
    LostBoxCloser()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (box && box->isVisible() && box->windowTitle() == kLostTitle) {
                    texts << box->text();
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        m_poll.start(20);
    }
    QStringList texts;

private:
    QTimer m_poll;
};

// Runs a loop of the kind as the page's own code would, and once it is up
// calls whileUp; returns when the loop has returned. The drag has no loop on
// the offscreen screen: its responder waits, as a held drag does, until its
// page is retired.
void runLoopOfPage(Loop kind, QWidget *page, IfApp &app, const std::function<void()> &whileUp)
{
    bool up = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (up)
            return;
        QWidget *modal = QApplication::activeModalWidget();
        switch (kind) {
        case Loop::Menu:
            up = qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr;
            break;
        case Loop::Dialog:
            up = modal && modal->windowTitle() == "Page dialog";
            break;
        case Loop::Question:
            up = modal && modal->windowTitle() == "Page question";
            break;
        case Loop::Wait:
            up = qobject_cast<QCmdDialog *>(modal) != nullptr;
            break;
        case Loop::Drag:
            break;
        }
        if (up)
            whileUp();
    });
    poll.start(20);
    switch (kind) {
    case Loop::Menu: {
        QMenu menu(page);
        menu.addAction("Item");
        QPopupRunner::execMenu(&menu, page->mapToGlobal(QPoint(10, 10)));
        break;
    }
    case Loop::Dialog: {
        QDialog dialog(page);
        dialog.setWindowTitle("Page dialog");
        EXPECT_EQ(QPopupRunner::execDialog(&dialog), QDialog::Rejected);
        break;
    }
    case Loop::Question:
        EXPECT_EQ(QPrompt::question(page, "Page question", "Go on?"), QMessageBox::NoButton);
        break;
    case Loop::Wait: {
        // Handed to nobody: it stays pending until the wait ends.
        QIfHolder<IfMsgBase> created;
        ASSERT_TRUE(app.ioManager()->createById(IfNetSetCmdClientInfo::kId, created.slot()));
        QIfHolder<IfCmd> command = created.query<IfCmd>();
        ASSERT_TRUE(command);
        EXPECT_FALSE(QCmdDialog::runCommand(command.get(), page, nullptr, "Page command"));
        break;
    }
    case Loop::Drag: {
        auto *drag = new QDrag(page);
        drag->setMimeData(new QMimeData);
        const auto before = QPopupRunner::setDragResponder([&](QDrag *) {
            whileUp();
            EXPECT_TRUE(waitFor([&] { return QPopupRunner::isRetired(page); }, 30000));
            return Qt::IgnoreAction;
        });
        EXPECT_EQ(QPopupRunner::execDrag(drag, Qt::CopyAction), Qt::IgnoreAction);
        QPopupRunner::setDragResponder(before);
        break;
    }
    }
}

class LostServerTest : public TolmarcServerTest
{
protected:
    // A fresh server for the next case.
    void restartServer()
    {
        if (m_server->isRunning())
            m_server->stop();
        m_server = std::make_unique<TolmarcServer>(QStringLiteral(TOLMARC_SERVER_PROGRAM));
        ASSERT_TRUE(m_server->start()) << m_server->output().right(2000).constData();
    }
};

} // namespace

TEST_F(LostServerTest, TheConfigurationWindowOutlivesEveryLoopOfItsPageAndEndsAfterTheBox)
{
    bool first = true;
    for (const auto &loop : kLoops) {
        SCOPED_TRACE(loop.name);
        if (!first)
            restartServer();
        first = false;
        KivFixture fixture({"-serverManager.localPort", QString::number(m_server->localPort())});
        QStringList log;
        registerStandIns(fixture.shell().views(),
            {"ConnectionBeginView", "ConfigView", "ConnectionEndView"}, &log);
        registerUserMessages(fixture.app().ioManager());
        QIfHolder<IfDeviceInfo> own;
        fixture.app().deviceManager()->device("kiv", own.slot());
        if (own)
            own->setActive(false);
        PromptRecorder prompts;
        QSettingsLocal("wizard").setValue("show", false);
        QPointer<QMainConfigurationWindow> window = new QMainConfigurationWindow(&fixture.shell());
        ASSERT_EQ(fixture.shell().connection()->connectionState(), Connected);
        window->show();
        QPointer<QWidget> page = window->currentView();
        ASSERT_FALSE(page.isNull());

        // The boxes are real from here on: the loss is answered by a user.
        const QPrompt::Responder recorder = QPrompt::setResponder({});
        LostBoxCloser closer;
        runLoopOfPage(loop.kind, page, fixture.app(), [&] { EXPECT_EQ(m_server->stop(), 0); });
        // The code below the loop still has its page and its window.
        ASSERT_FALSE(page.isNull());
        EXPECT_TRUE(QPopupRunner::isRetired(page));
        EXPECT_FALSE(window.isNull());
        EXPECT_TRUE(waitFor(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return window.isNull();
            },
            30000));
        QPrompt::setResponder(recorder);
        EXPECT_TRUE(page.isNull());
        ASSERT_EQ(closer.texts.size(), 1);
        EXPECT_TRUE(closer.texts.first().startsWith("Tolmarc: "))
            << closer.texts.first().toStdString();
        EXPECT_EQ(fixture.shell().connection()->connectionState(), Disconnected);
        // Only the loss was asked about: nothing of the retired page.
        EXPECT_TRUE(prompts.requests().isEmpty());
    }
}

TEST_F(LostServerTest, TheOperatorWindowKeepsItsPageUntilTheLoopReturnedAndShowsTheConnectScreen)
{
    bool first = true;
    for (const auto &loop : kLoops) {
        SCOPED_TRACE(loop.name);
        if (!first)
            restartServer();
        first = false;
        KivFixture fixture;
        PromptRecorder prompts;
        const QString name = "window.n0";
        QMainApplicationWindow window(fixture.services(), name, QWindowSettings(),
            fixture.shell().settings()->localSettings("window_n0"),
            QHash<QString, QVariant> {{"window", name}, {"winnum", 0}});
        window.resize(1000, 700);
        window.show();
        fixture.shell().windowManager()->addWindow(name, {}, &window);
        ASSERT_TRUE(logInLocally(fixture, *m_server));
        QPointer<QWidget> page = window.mainView();
        ASSERT_FALSE(page.isNull());

        const QPrompt::Responder recorder = QPrompt::setResponder({});
        runLoopOfPage(loop.kind, page, fixture.app(), [&] { EXPECT_EQ(m_server->stop(), 0); });
        ASSERT_FALSE(page.isNull());
        EXPECT_TRUE(QPopupRunner::isRetired(page));
        EXPECT_TRUE(waitFor([&] { return page.isNull(); }, 30000));
        QPrompt::setResponder(recorder);
        // The connect screen, and the loss in the message center.
        EXPECT_EQ(fixture.shell().connection()->connectionState(), Disconnected);
        ASSERT_NE(window.page(), nullptr);
        EXPECT_EQ(window.mainView(), nullptr);
        EXPECT_FALSE(QPopupRunner::isRetired(window.page()));
        EXPECT_TRUE(fixture.shell().message()->currentMessage().contains(" : Tolmarc: "))
            << fixture.shell().message()->currentMessage().toStdString();
        EXPECT_TRUE(prompts.requests().isEmpty());
    }
}
