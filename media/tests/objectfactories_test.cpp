/*
 * Checks, on an application built with the media module, that asking the object manager for a path
 * creates an object of the class registered for its prefix, and that asking again finds the same
 * object. The fixture builds the application before a test body runs; object() fetches a path as
 * IfUnknownObject and isA() narrows that to a face and a concrete class. The last test needs no
 * application: it calls one factory directly to pin down its reference counting.
 */
#include "core/app.h"
#include "core/coreobjectmanager.h"
#include "media/archivemap.h"
#include "media/builtinobjectfactories.h"
#include "media/channelproxies.h"
#include "media/ifchannels.h"
#include "media/mediaappmodule.h"
#include "media/objectfactory.h"
#include "media/objectproxy.h"
#include "media/videochannel.h"
#include "tests/support/appfixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>

namespace {

struct MediaApp : ::testing::Test
{
    void SetUp() override { app = &fixture.build(); }

    // The object of the path, created on demand, as its most general face.
    QIfHolder<IfUnknownObject> object(const QString &path)
    {
        return app->objectManager()->object<IfUnknownObject>(path);
    }

    tolmarc::test::AppFixture fixture {{qMediaAppModule()}};
    QApp *app = nullptr;
};

// Tells the concrete class behind a face, since several prefixes share IfObjectProxy. The cast
// hands over a counted reference, which adopt() takes without counting again, so the holder's
// release balances it. An object that lacks the face gives false.
template <class Class, class Face> bool isA(IfUnknownObject *object)
{
    auto face = QIfHolder<Face>::adopt(qIfCast<Face>(object));
    return face && dynamic_cast<Class *>(face.get()) != nullptr;
}

} // namespace

using BuiltinObjectFactories = MediaApp;

TEST_F(BuiltinObjectFactories, EveryPrefixIsRegisteredInTableOrder)
{
    const QStringList prefixes = qMediaBuiltinObjectPrefixes();
    EXPECT_EQ(prefixes,
        (QStringList {"object", "video", "audio", "input", "output", "door", "scheduler", "pelk",
            "map", "serial", "pos", "app"}));
    const QStringList names = app->objectManager()->names();
    QStringList withoutPos = prefixes;
    withoutPos.removeAll("pos"); // its group is not linked here
    // Only the front of the list is compared, so names registered later do not matter: twelve
    // prefixes less "pos" leave the first eleven.
    EXPECT_EQ(names.mid(0, withoutPos.size()), withoutPos);
    // Each is a factory held only by the object manager.
    for (const QString &prefix : withoutPos) {
        auto factory = app->objectManager()->object<IfObjectFactory>(prefix);
        ASSERT_TRUE(factory) << qPrintable(prefix);
        // One reference is the manager's and one is the local holder's.
        EXPECT_EQ(factory->refCount(), 2) << qPrintable(prefix);
    }
}

TEST_F(BuiltinObjectFactories, MissingPathsAreCreatedAsTheirPrefixesClass)
{
    struct Case
    {
        QString path;
        std::function<bool(IfUnknownObject *)> check;
    };
    const Case cases[] = {
        {"video.1..dvr1", isA<QVideoChannel, IfVideoChannel>},
        {"audio.2..dvr1", isA<QAudioChannel, IfAudioChannel>},
        {"input.3..dvr1", isA<QInput, IfInput>},
        {"output.4..dvr1", isA<QOutput, IfOutput>},
        {"door.5..dvr1", isA<QDoor, IfDoor>},
        {"object.dvrs..tolmarc", isA<QObjectProxy, IfObjectProxy>},
        {"scheduler..tolmarc", isA<QObjectProxy, IfObjectProxy>},
        {"pelk.servers.list", isA<QObjectProxy, IfObjectProxy>},
        {"serial.1..dvr1", isA<QObjectProxy, IfObjectProxy>},
        {"app.shell", isA<QObjectProxy, IfObjectProxy>},
        {"map.video.1..dvr1", isA<QCoreArchiveMap, IfArchiveMapEx>},
    };
    for (const Case &c : cases) {
        // Holding the object keeps its address from being reused, so an equal pointer from the
        // second look-up means the same object.
        QIfHolder<IfUnknownObject> created = object(c.path);
        ASSERT_TRUE(created) << qPrintable(c.path);
        EXPECT_TRUE(c.check(created.get())) << qPrintable(c.path);
        // Created once, then found.
        EXPECT_EQ(object(c.path).get(), created.get()) << qPrintable(c.path);
    }
    auto mapEx = app->objectManager()->object<IfArchiveMapEx>("map.video.1..dvr1");
    ASSERT_TRUE(mapEx);
    // The map is given the whole path with its "map." prefix, not just the video path behind it.
    EXPECT_EQ(static_cast<QCoreArchiveMap *>(mapEx.get())->path(), "map.video.1..dvr1");
}

TEST_F(BuiltinObjectFactories, PathsOfNoPrefixAreNotCreated)
{
    EXPECT_FALSE(object("camera.1..dvr1"));
    // "videos" starts with "video", so this fails if prefixes are compared as leading text instead
    // of as a whole first part.
    EXPECT_FALSE(object("videos.1..dvr1"));
    EXPECT_FALSE(object("pos.1..dvr1")); // no point-of-sale group in this program
    EXPECT_FALSE(app->objectManager()->contains("camera.1..dvr1"));
}

TEST(ObjectFactory, HandsOutOneReferenceAndKeepsNone)
{
    QIfHolder<IfObjectFactory> factory(new QObjectFactory<QObjectProxy>(nullptr));
    IfUnknownObject *out = nullptr;
    EXPECT_FALSE(factory->createObject("object.x", nullptr));
    ASSERT_TRUE(factory->createObject("object.x", &out));
    auto created = QIfHolder<IfUnknownObject>::adopt(out);
    // The holder adopted the reference left in out, so a count of 1 shows that the factory kept
    // none.
    EXPECT_EQ(created->refCount(), 1);
    void *face = nullptr;
    EXPECT_TRUE(factory->queryInterface(IfObjectFactory::kId, &face));
    // The successful query counted a reference on a raw pointer, so it is given back by hand.
    static_cast<IfObjectFactory *>(face)->release();
    EXPECT_FALSE(factory->queryInterface(IfUnknownInterface::kId, &face));
}
