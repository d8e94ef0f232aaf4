// The console's general settings page and the command-client page, created
// by name through the view manager of a started shell.

#include "client/shell/settingslocal.h"
#include "client/shell/viewmanager.h"
#include "client/window/cmdclientconfigview.h"
#include "client/window/generalconfigurationview.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/cmdutils.h"
#include "core/ifobjectmanager.h"
#include "core/objectproxyobserver.h"
#include "framework/cmd.h"
#include "framework/cmdservermessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"

#include <QApplication>
#include <QAudioDeviceInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;

namespace {

void writeStyles(const QString &applicationPath)
{
    QDir().mkpath(applicationPath + "/styles");
    for (const char *name : {"win", "kiv"}) {
        QFile file(applicationPath + "/styles/" + name + "_style.qss");
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray("QWidget { } /* ") + name + " */");
    }
}

// What the view needs of the quick access manager: its delay in ms.
class DelayHolder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int delay READ delay WRITE setDelay NOTIFY delayChanged)

public:
    int delay() const { return m_delay; }
    // Emits on every call, even for an unchanged value. The tests rely on that: the number of
    // signals equals the number of writes, so an unwanted write back from the page can't go
    // unnoticed.
    void setDelay(int ms)
    {
        m_delay = ms;
        emit delayChanged(ms);
    }

signals:
    void delayChanged(int ms);

private:
    int m_delay = 1000;
};

// Returns an empty pointer when the name gives no view or one of another class, and deletes the
// wrong one so that it doesn't leak. With a parent, the widget has two owners, so callers declare
// the host before the view: the view is then destroyed first and takes itself off the host's list
// of children.
template <class View>
std::unique_ptr<View> makeView(KivFixture &fixture, const QString &name, QWidget *parent = nullptr)
{
    QWidget *made = fixture.shell().views()->createView(parent, name, nullptr, nullptr, {});
    auto *view = qobject_cast<View *>(made);
    if (!view)
        delete made;
    return std::unique_ptr<View>(view);
}

} // namespace

TEST(GeneralConfigView, EveryChoiceGoesToItsServiceAtOnce)
{
    KivFixture fixture({}, writeStyles);
    auto *quick = new DelayHolder;
    // Registered before the page is created, so that the page finds the manager under this name
    // when it sets itself up.
    ASSERT_TRUE(fixture.shell().plugins()->registerObject("QuickAccessManager", quick));
    auto view = makeView<QKivGeneralConfigurationView>(fixture, "GeneralConfigView");
    ASSERT_NE(view, nullptr);

    // Quick access: seconds on the page, milliseconds in the manager, and the
    // manager's echo does not come back.
    QSignalSpy delays(quick, &DelayHolder::delayChanged);
    view->findChild<QDoubleSpinBox *>(QStringLiteral("quickActionDelaySpinBox"))->setValue(2.5);
    EXPECT_EQ(quick->delay(), 2500);
    EXPECT_EQ(delays.count(), 1);
    quick->setDelay(1200);
    EXPECT_DOUBLE_EQ(
        view->findChild<QDoubleSpinBox *>(QStringLiteral("quickActionDelaySpinBox"))->value(), 1.2);
    // One signal came from the page's write of 2500 and one from the direct call with 1200. If the
    // spin box had answered its own update to 1.2 with another write, the count would be 3.
    EXPECT_EQ(delays.count(), 2);
    EXPECT_EQ(quick->delay(), 1200);

    // Style: "Light" is the style "win", applied and stored.
    QComboBox *style = view->findChild<QComboBox *>(QStringLiteral("styleComboBox"));
    EXPECT_EQ(style->currentText(), "Light");
    // Dark is chosen first so that the later choice of Light is a real change. A combo box sends
    // no change signal when it is given the index it already has.
    style->setCurrentIndex(style->findText("Dark"));
    EXPECT_TRUE(fixture.shell().styleManager()->isKivStyle());
    style->setCurrentIndex(style->findText("Light"));
    EXPECT_EQ(fixture.shell().styleManager()->currentStyle(), "win");
    EXPECT_TRUE(qApp->styleSheet().contains("win"));
    // Read through a new settings object, so the value comes from what was stored and not from the
    // style manager's state.
    EXPECT_EQ(QSettingsLocal("styleSettings").value("styleSheet").toString(), "win");

    // Language: the current one selected, a choice stored.
    QComboBox *language = view->findChild<QComboBox *>("languageComboBox");
    EXPECT_EQ(language->currentText(), "English (US)");
    language->setCurrentIndex(language->findText("Italiano"));
    // The list shows the language's own name, while the stored value is its code: "Italiano"
    // becomes "it".
    EXPECT_EQ(QSettingsLocal("languageSettings").value("language").toString(), "it");

    // Without a snapshot service its controls are hidden; without an audio
    // device there is nothing to test.
    EXPECT_TRUE(view->findChild<QLineEdit *>(QStringLiteral("snapshotLineEdit"))->isHidden());
    // The result depends on the machine the test runs on, so the expectation is taken from the
    // same Qt query and not fixed to true or false.
    const bool hasAudio = !QAudioDeviceInfo::availableDevices(QAudio::AudioOutput).isEmpty();
    EXPECT_EQ(view->findChild<QPushButton *>(QStringLiteral("testButton"))->isEnabled(), hasAudio);
    EXPECT_EQ(view->findChild<QComboBox *>(QStringLiteral("audioComboBox"))->count() > 0, hasAudio);
    // The style sheet belongs to the application object, which outlives the fixture. Without this
    // reset it would carry over into later tests.
    qApp->setStyleSheet(QString());
}

TEST(GeneralConfigView, AForcedStyleIgnoresTheChoice)
{
    // The style is given as a start argument, which is what makes it forced.
    KivFixture fixture({"-kiv.style", "kiv"}, writeStyles);
    auto view = makeView<QKivGeneralConfigurationView>(fixture, "GeneralConfigView");
    ASSERT_NE(view, nullptr);
    view->findChild<QComboBox *>(QStringLiteral("styleComboBox"))
        ->setCurrentIndex(
            view->findChild<QComboBox *>(QStringLiteral("styleComboBox"))->findText("Light"));
    // Choosing Light would make this "win", as in the test above. Here the current style stays
    // empty and nothing is stored, while the sheet in use is still the one from kiv_style.qss.
    EXPECT_EQ(fixture.shell().styleManager()->currentStyle(), QString());
    EXPECT_FALSE(QSettingsLocal("styleSettings").contains("styleSheet"));
    EXPECT_TRUE(qApp->styleSheet().contains("kiv"));
    qApp->setStyleSheet(QString());
}

namespace {

// A command-client object of the console's own objects that serves the two
// commands on the core's scheduler thread.
class ServedClient
{
public:
    ServedClient(IfApp &app, const QString &path)
        : m_observer(app.taskScheduler(), path)
    {
        // The handlers and their access rule are in place before the path is attached, so the
        // object can answer from the first command that reaches it.
        const auto everyone = QObjectProxyAccessRule::deviceAccess(QString());
        m_observer.addHandler(this, &ServedClient::onGet, everyone);
        m_observer.addHandler(this, &ServedClient::onSet, everyone);
        m_observer.attachPath(app.objectManager(), path);
    }
    // Detaches before the members are destroyed, since the handlers use them.
    ~ServedClient() { m_observer.detach(); }

    // onGet() reads this on the scheduler thread without the lock, so a test fills it in before it
    // creates the page.
    QCmdClientInfo info;
    // The result that onSet() reports. With 1 the page stays silent, with 4 it shows a refusal. It
    // is not locked either, so it is changed only between two applies.
    int setResult = 1;
    // Returns a copy made under the lock, because the test reads the list on its own thread while
    // onSet() appends on the scheduler thread.
    QList<QCmdClientInfo> received() const
    {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }

private:
    void onGet(int, IfNetGetCmdClientInfo *command)
    {
        // The response is filled before the result is set, so that a result never stands without
        // its data.
        qCmdResponse<QNetGetCmdClientInfo>(command)->info = info;
        command->setResult(true);
    }
    void onSet(int, IfNetSetCmdClientInfo *command)
    {
        {
            // The inner block ends the lock before finish(). The requester may continue as soon as
            // the command is finished, and its call to received() must find the entry stored and
            // the mutex free.
            QMutexLocker lock(&m_mutex);
            m_received << qCmdRequest<QNetSetCmdClientInfo>(command)->info;
        }
        command->finish(setResult);
    }

    mutable QMutex m_mutex;
    QList<QCmdClientInfo> m_received;
    // Declared last, so it is built after the mutex and the list and destroyed before them.
    QObjectProxyObserver m_observer;
};

// The host of a page with the apply bar: the page connects its apply().
class ApplyHost : public QWidget
{
    Q_OBJECT
signals:
    void apply();
};

} // namespace

TEST(CmdClientConfigView, FieldsComeFromTheObjectAndApplySendsThem)
{
    KivFixture fixture;
    PromptRecorder prompts;
    // Served before the page is created, because the page fills its fields from this object while
    // it is being made.
    ServedClient served(fixture.app(), "object.testclient");
    served.info.address = "10.0.0.7";
    served.info.port = 4321;
    served.info.login = "operator";
    served.info.password = "pw";
    served.info.enabled = false;
    served.info.authType = 1;

    ApplyHost host;
    auto view = makeView<QCmdClientConfigView>(
        fixture, "CmdClientConfigView.object.testclient..srv", &host);
    ASSERT_NE(view, nullptr);
    // The path is the part of the view name after the first dot and before the double dot, so the
    // trailing "srv" is left out.
    EXPECT_EQ(view->objectPath(), "object.testclient");
    EXPECT_TRUE(host.property("applyButton").toBool());
    EXPECT_EQ(view->findChild<QLineEdit *>("addressEdit")->text(), "10.0.0.7");
    EXPECT_EQ(view->findChild<QLineEdit *>("portEdit")->text(), "4321");
    EXPECT_EQ(view->findChild<QLineEdit *>("loginEdit")->text(), "operator");
    EXPECT_EQ(view->findChild<QLineEdit *>("passwordEdit")->text(), "pw");
    EXPECT_EQ(view->findChild<QLineEdit *>("passwordEdit")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(view->findChild<QCheckBox *>(QStringLiteral("enabledCheckBox"))->isChecked());

    // A disabled client may keep any port text; it is sent as 0.
    view->findChild<QLineEdit *>("portEdit")->setText("abc");
    emit host.apply();
    // The count is read right after the signal, so apply() must have delivered its command before
    // the emit returns.
    ASSERT_EQ(served.received().size(), 1);
    EXPECT_EQ(served.received().at(0).port, 0);
    EXPECT_FALSE(served.received().at(0).enabled);

    // An enabled one needs a port from 1 to 65535: nothing is sent otherwise.
    view->findChild<QCheckBox *>(QStringLiteral("enabledCheckBox"))->setChecked(true);
    // 0 and 65536 lie just outside the range. setText() does not go through a validator, so each
    // of these texts reaches the page's own check.
    for (const char *text : {"abc", "0", "65536", "-5", ""}) {
        SCOPED_TRACE(text);
        prompts.clear();
        view->findChild<QLineEdit *>("portEdit")->setText(text);
        emit host.apply();
        // Still 1, the entry from the disabled client above, so no refused port was sent.
        EXPECT_EQ(served.received().size(), 1);
        ASSERT_EQ(prompts.requests().size(), 1);
        EXPECT_EQ(prompts.requests().at(0).title, "Information");
    }

    prompts.clear();
    view->findChild<QLineEdit *>("portEdit")->setText("65535");
    view->findChild<QLineEdit *>("addressEdit")->setText("server.local");
    emit host.apply();
    ASSERT_EQ(served.received().size(), 2);
    const QCmdClientInfo sent = served.received().at(1);
    EXPECT_EQ(sent.port, 65535);
    EXPECT_EQ(sent.address, "server.local");
    EXPECT_EQ(sent.login, "operator");
    EXPECT_EQ(sent.password, "pw");
    EXPECT_TRUE(sent.enabled);
    // The object was served with authType 1, but the page sends 0: this field is not carried over
    // from what was read.
    EXPECT_EQ(sent.authType, 0);
    EXPECT_TRUE(prompts.requests().isEmpty());

    // A refusal shows the page's message, the result text and the command.
    served.setResult = 4;
    emit host.apply();
    // The valid fields are still in place and are sent again. No prompt was recorded by the
    // accepted apply, so the single request here belongs to the refusal.
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().at(0).text,
        "Unable to apply changes!\r\n" + QCmdUtils::resultText(4)
            + "\r\n( `NetSetCmdClientInfo` )");
}

TEST(CmdClientConfigView, AnObjectNobodyServesLeavesTheDefaultsAndApplyDoesNothing)
{
    KivFixture fixture;
    PromptRecorder prompts;
    ApplyHost host;
    // Without a double dot, everything after the first dot is the path. Nothing is attached to it,
    // so the page gets no answer to its request.
    auto view = makeView<QCmdClientConfigView>(fixture, "CmdClientConfigView.object.nobody", &host);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->findChild<QCheckBox *>(QStringLiteral("enabledCheckBox"))->isChecked());
    EXPECT_TRUE(view->findChild<QLineEdit *>("addressEdit")->text().isEmpty());
    emit host.apply();
    // Neither the port message nor "Unable to apply changes!" may appear, although the client
    // counts as enabled.
    EXPECT_TRUE(prompts.requests().isEmpty());
}

#include "configpages_test.moc"
