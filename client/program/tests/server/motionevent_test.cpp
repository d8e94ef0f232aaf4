// The motion event's form with a camera as a console meets one: the
// recorder stand-in's camera served by the console's video-server plug-in
// through the real server's message proxy. The form shows the windows the
// camera's description tells, and the mask goes back unchanged through a
// save. The scheduler is a stand-in of the test: the server's own lists the
// cameras of the devices the server itself is connected to, and a recorder
// that the console's video-server plug-in serves is none of them.

#include "client/scheduler/schedulerdeviceforms.h"
#include "client/scheduler/schedulerkivmodule.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/xmlcombobox.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifobjectmanager.h"
#include "framework/cmd.h"
#include "media/ifchannels.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "tests/support/client/scheduler/fakescheduler.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/servedrecorder.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::ServedRecorder;
using tolmarc::test::waitFor;

namespace {

const QString kDvr = QStringLiteral("pelk.motion");
const QString kCamera = QStringLiteral("video..live..0..pelk.motion..0");
const QString kMotionLogin = QStringLiteral("motion81");
const QString kMotionPassword = QStringLiteral("Motion-pw-81");

using MotionEventServerTest = tolmarc::test::TolmarcServerTest;

} // namespace

TEST_F(MotionEventServerTest, AServedCamerasWindowsAreShownAndTheirMaskKeepsThroughASave)
{
    {
        KivFixture local({"-serverManager.localPort", QString::number(m_server->localPort())});
        ASSERT_TRUE(tolmarc::test::logInLocally(local, *m_server));
        ASSERT_TRUE(
            tolmarc::test::createServerUser(local, kMotionLogin, kMotionPassword, true, {kDvr}));
        local.shell().connection()->disconnect();
    }
    QTemporaryDir folder;
    ServedRecorder recorder(
        QStringLiteral(TOLMARC_RECORDER_PROGRAM), folder.path(), kDvr, "motionWindows=6\n");
    ASSERT_NE(recorder.port(), 0) << recorder.output().constData();

    QKivModules modules({qSchedulerKivModule()});
    KivFixture console({}, [](const QString &applicationPath) {
        ServedRecorder::copyPlugins(QStringLiteral(TOLMARC_CORE_PLUGIN_DIR), applicationPath);
    });
    PromptRecorder prompts;
    IfApp *app = console.shell().app();
    ASSERT_TRUE(
        tolmarc::test::logInOnCommandPort(console, *m_server, kMotionLogin, kMotionPassword));
    QString why;
    ASSERT_TRUE(recorder.serveThrough(console, *m_server, kMotionLogin, kMotionPassword, &why))
        << why.toStdString();
    QIfHolder<IfVideoChannel> camera = app->objectManager()->object<IfVideoChannel>(kCamera);
    ASSERT_TRUE(camera && camera->isAttached());
    ASSERT_EQ(camera->motionWindowCount(), 6);

    // The motion event's form, as the editor opens it, on a scheduler that
    // offers the camera (the server's scheduler lists only the cameras of
    // devices the server is connected to itself).
    tolmarc::test::FakeScheduler scheduler(app, QStringLiteral("scheduler..motion"));
    quint32 stored = (1u << 1) | (1u << 4);
    QString storedVideo = kCamera;
    scheduler.handlers.insert("SchedulerGetVideoMotionEvent", [&](IfCmd *command) {
        auto *response = qCmdResponse<QSchedulerGetVideoMotionEvent>(command);
        response->channels = QStringLiteral("<item text=\"Cameras\"><item text=\"Gate\" "
                                            "object=\"%1\"/></item>")
                                 .arg(kCamera);
        response->video = storedVideo;
        response->windowMask = qint32(stored);
        return true;
    });
    int saves = 0;
    scheduler.handlers.insert("SchedulerSetVideoMotionEvent", [&](IfCmd *command) {
        ++saves;
        stored = quint32(qCmdRequest<QSchedulerSetVideoMotionEvent>(command)->windowMask);
        storedVideo = qCmdRequest<QSchedulerSetVideoMotionEvent>(command)->video;
        return true;
    });
    const auto openForm = [&] {
        QWidget *made = console.shell().viewManager()->createView(
            nullptr, QStringLiteral("VideoMotionConfig"), nullptr, nullptr, {});
        std::unique_ptr<QSchedulerVideoMotionConfigView> form(
            qobject_cast<QSchedulerVideoMotionConfigView *>(made));
        if (!form) {
            delete made;
            return form;
        }
        form->setTaskId(QStringLiteral("task.001"));
        form->setItemId(QStringLiteral("VideoMotionEvent.001"));
        form->setSchedulerObject(QStringLiteral("scheduler..motion"));
        form->loadItem();
        return form;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto form = openForm();
        ASSERT_TRUE(form);
        EXPECT_EQ(form->findChild<QXmlComboBox *>("comboBox")->selectedObject(), kCamera);
        EXPECT_EQ(form->windowCount(), 6);
        for (int n = 1; n <= 32; ++n) {
            EXPECT_EQ(form->windowBox(n)->isHidden(), n > 6) << n;
            EXPECT_EQ(form->windowBox(n)->isChecked(), n == 2 || n == 5) << n;
        }
        if (round == 0) {
            form->show();
            tolmarc::test::keepScreenshot(form.get(), "motion-event-served-camera");
        }
        form->findChild<QPushButton *>("okButton")->click();
        EXPECT_EQ(saves, round + 1);
        EXPECT_EQ(stored, (1u << 1) | (1u << 4));
        EXPECT_EQ(storedVideo, kCamera);
    }
    // A window ticked in the form reaches the scheduler.
    auto form = openForm();
    ASSERT_TRUE(form);
    form->windowBox(6)->setChecked(true);
    form->findChild<QPushButton *>("okButton")->click();
    EXPECT_EQ(stored, (1u << 1) | (1u << 4) | (1u << 5));
    EXPECT_TRUE(prompts.requests().isEmpty()) << prompts.requests().value(0).text.toStdString();
    form.reset();

    console.shell().connection()->disconnect();
}
