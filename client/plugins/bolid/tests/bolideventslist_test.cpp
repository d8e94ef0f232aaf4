// The console's camera listener on a served events object: which events show
// a camera, and where.

#include "client/plugins/bolid/bolideventslist.h"
#include "client/plugins/bolid/kivpluginbolid.h"
#include "client/shell/inputcontext.h"
#include "client/shell/windowmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/iotype.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

using tolmarc::test::KivFixture;
using tolmarc::test::ServedObject;
using tolmarc::test::waitFor;

namespace {

// Builds an event from just the fields the listener decides by. Message and value are set
// separately, so a test must keep the camera number the same in both.
QDvrEvent cameraEvent(
    const char *source, const char *message, qint64 value, const char *dvrId, const char *data = "")
{
    QDvrEvent event;
    event.sourceName = QString::fromLatin1(source);
    event.sourceType = QStringLiteral("video");
    event.message = QString::fromLatin1(message);
    event.value = value;
    event.dvrId = QString::fromLatin1(dvrId);
    event.data = QString::fromLatin1(data);
    return event;
}

} // namespace

TEST(QBolidEventsList, TakesCameraEventsByTheirFields)
{
    struct Case
    {
        QDvrEvent event;
        // Also serves as the expected verdict: a non-empty id means the event must be taken and
        // must name this recorder.
        const char *recorder; // empty: refused
    };
    // The refused rows differ from the first one in one respect each. "Bolid server" with a small
    // s is refused, even inside a longer name, while "Door panel" is taken. The message match is
    // case-sensitive too. Camera 0 is valid and -1 is not, and an event with neither dvrId nor
    // data names no recorder.
    const Case cases[] = {
        {cameraEvent("Bolid Server", "Show camera: 3", 3, "rec1"), "rec1"},
        {cameraEvent("Door panel", "Show camera: 0", 0, "rec2"), "rec2"},
        {cameraEvent("Bolid server", "Show camera: 3", 3, "rec1"), ""},
        {cameraEvent("The Bolid server 2", "Show camera: 3", 3, "rec1"), ""},
        {cameraEvent("Bolid Server", "show camera: 3", 3, "rec1"), ""},
        {cameraEvent("Bolid Server", "Show camera: -1", -1, "rec1"), ""},
        {cameraEvent("Bolid Server", "Show camera: 3", 3, ""), ""},
        // The recorder comes from dvrId; data only stands in for an empty one.
        {cameraEvent("Bolid Server", "Show camera: 3", 3, "rec1", "rec1,rec2"), "rec1"},
        {cameraEvent("Bolid Server", "Show camera: 3", 3, "", "rec9"), "rec9"},
    };
    for (const Case &c : cases) {
        const bool taken = *c.recorder != '\0';
        EXPECT_EQ(QBolidEventsList::isCameraEvent(c.event), taken)
            << c.event.sourceName.toStdString() << " / " << c.event.message.toStdString();
        // The recorder is checked only for events that are taken.
        if (taken)
            EXPECT_EQ(QBolidEventsList::recorderOf(c.event), c.recorder);
    }
}

TEST(QBolidEventsList, ShowsTheCameraInTheCurrentWindow)
{
    KivFixture console;
    // The event messages must be registered before publish() creates a notification through the
    // same manager.
    registerDvrEventsMessages(console.app().ioManager());
    // The path must equal the one the plug-in builds from its owner name, or the listener would
    // have no object to attach to.
    ServedObject events(&console.app(), QStringLiteral("object.events..tolmarc"), {});
    auto *plugin = new QKivPluginBolid(QStringLiteral("tolmarc"), &console.shell());
    plugin->initialize(QString(), &console.shell());
    ASSERT_TRUE(plugin->eventsList());
    ASSERT_TRUE(plugin->eventsList()->isListening());

    auto publish = [&](const QDvrEvent &event) {
        QIfHolder<QDvrEventNotify> notify = qIoCreate<QDvrEventNotify>(console.app().ioManager());
        notify->dataRecord().event = event;
        EXPECT_TRUE(events.publish(notify.get()));
    };
    CurrentItemInterface *current = console.shell().currentItem();
    publish(cameraEvent("Bolid Server", "Show camera: 3", 3, "rec1"));
    // The notification may arrive later, so the test waits for the result. The channel ends in the
    // recorder and the camera: rec1 and 3.
    ASSERT_TRUE(waitFor([&] { return current->videoChannel() == "video..live..0..rec1..3"; }));
    WindowManagerInterface *windows = console.shell().windowManager();
    if (WindowStateInterface *state = windows->windowState(windows->currentWindow()))
        EXPECT_EQ(state->view(), "video..live..0..rec1..3");
    // A refused event changes nothing; the next camera event shows its camera.
    publish(cameraEvent("Bolid server", "Show camera: 5", 5, "rec1"));
    // Sent after the refused event, so reaching rec2 and camera 4 shows that the refusal did not
    // stop the listener.
    publish(cameraEvent("Bolid Server", "Show camera: 4", 4, "rec2"));
    ASSERT_TRUE(waitFor([&] { return current->videoChannel() == "video..live..0..rec2..4"; }));
    // Removes the listener while the console and the events object still exist.
    plugin->unregister();
}

// An empty object path must leave the list idle but usable.
TEST(QBolidEventsList, WithoutTheEventsObjectItNeverListens)
{
    KivFixture console;
    QBolidEventsList list(console.services(), QString(), nullptr);
    EXPECT_FALSE(list.isListening());
}
