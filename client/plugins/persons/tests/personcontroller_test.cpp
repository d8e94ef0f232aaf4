// The person controller against a served stand-in of the persons object.

#include "client/plugins/persons/kivpluginpersons.h"
#include "client/plugins/persons/personcontroller.h"
#include "client/plugins/persons/tests/personfixture.h"
#include "client/shell/plugininterface.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/waitfor.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Answers the edit dialog without showing it.
class ScriptedController : public QPersonController
{
public:
    using QPersonController::QPersonController;
    // May change the record before accepting it. While it is unset, the dialog counts as
    // cancelled.
    std::function<bool(QPersonInfo &)> answer;
    // Counts cancelled dialogs too, so zero proves that no dialog was opened.
    int dialogs = 0;

protected:
    bool runEditDialog(QWidget *, QPersonInfo &person) override
    {
        ++dialogs;
        return answer && answer(person);
    }
};

class PersonControllerTest : public ::testing::Test
{
protected:
    // The order matters: the controller takes its services from the fixture and the spy watches
    // the controller, so each is built after, and destroyed before, what it uses.
    PersonsFixture m_persons;
    ScriptedController m_controller {m_persons.kiv().services(), QStringLiteral("tolmarc")};
    QSignalSpy m_changed {&m_controller, &QPersonController::personListChanged};
};

} // namespace

// The count is checked without waiting, so the first load has finished by the time connected
// returns. Even an empty list is announced.
TEST_F(PersonControllerTest, BindsOnConnectAndLoadsTheListWithoutPicturesIntoAnEmptyCache)
{
    EXPECT_FALSE(m_controller.isBound());
    m_persons.connected(true);
    EXPECT_TRUE(m_controller.isBound());
    EXPECT_EQ(m_changed.count(), 1);
    EXPECT_EQ(m_persons.getImages, QList<bool> {false});
    EXPECT_TRUE(m_controller.persons().isEmpty());
    EXPECT_FALSE(m_controller.containsPerson(0));
}

// Two records share id 7, and the one later in the answer must win. The list arrives as 9, 7, 7
// and must come out as 7, 9.
TEST_F(PersonControllerTest, ReloadsOncePerNotificationAndKeepsTheLaterOfTwoIds)
{
    m_persons.connected(true);
    QPersonInfo early = personRecord(7, "Early", "Record");
    QPersonInfo late = personRecord(7, "John", "Smith", "A1234");
    late.image = pngOf(4, 4);
    m_persons.persons = {personRecord(9, "Ann", "Jones"), early, late};
    m_persons.publishChange();
    // The connection already announced one load, so the notification's load makes the second; it
    // arrives through the event loop and has to be waited for.
    ASSERT_TRUE(waitFor([&] { return m_changed.count() == 2; }));
    EXPECT_EQ(m_persons.gets, 2);

    const QList<QPersonInfo> all = m_controller.persons();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].dbId, 7); // ascending ids
    EXPECT_EQ(all[1].dbId, 9);
    EXPECT_TRUE(m_controller.containsPerson(7));
    EXPECT_EQ(m_controller.person(7).firstName, QStringLiteral("John"));
    // The picture comes apart, once per load.
    EXPECT_TRUE(m_controller.person(7).image.isEmpty());
    EXPECT_EQ(m_controller.personImage(7), late.image);
    EXPECT_EQ(m_controller.personImage(7), late.image);
    EXPECT_TRUE(m_controller.personImage(9).isEmpty());
    EXPECT_TRUE(m_controller.personImage(8).isEmpty()); // not asked: not a person
    // Four calls make two requests: the second call for 7 is answered from the cache, and 8 is
    // turned away before asking.
    EXPECT_EQ(m_persons.imageRequests, (QList<QList<qint64>> {{7}, {9}}));

    // An unknown id yields an empty record with id 0 rather than an error.
    const QPersonInfo unknown = m_controller.person(8);
    EXPECT_EQ(unknown.dbId, 0);
    EXPECT_TRUE(unknown.firstName.isEmpty() && unknown.image.isEmpty());
    EXPECT_EQ(unknown.lprStatus, 0);

    // An equal list is announced again.
    m_persons.publishChange();
    ASSERT_TRUE(waitFor([&] { return m_changed.count() == 3; }));
    EXPECT_EQ(m_controller.persons().size(), 2);
    // A load forgets the pictures: one may have changed.
    EXPECT_EQ(m_controller.personImage(7), late.image);
    // The third request is for 7 again, since the reload emptied the picture cache.
    EXPECT_EQ(m_persons.imageRequests.size(), 3);
}

// Three kinds of failure follow one good load: an error result, no answer within the timeout, and
// a failure during the wait. After each, person 1 must still be there and the change count must
// still be 1.
TEST_F(PersonControllerTest, AFailedOrUnansweredLoadKeepsTheCacheSilently)
{
    m_persons.persons = {personRecord(1, "John", "Smith")};
    m_persons.connected(true);
    ASSERT_EQ(m_changed.count(), 1);

    m_persons.persons.clear();
    m_persons.getResult = 2; // e.g. a list larger than one frame
    m_persons.publishChange();
    ASSERT_TRUE(waitFor([&] { return m_persons.gets == 2; }));

    // A short timeout keeps the unanswered load brief; the limit of 5000 ms below leaves ample
    // room for a slow machine.
    m_controller.setLoadTimeout(50);
    m_persons.getResult = 0; // never answered
    QElapsedTimer clock;
    clock.start();
    m_persons.publishChange();
    ASSERT_TRUE(waitFor([&] { return m_persons.gets == 3; }));
    EXPECT_LT(clock.elapsed(), 5000);
    // Lets a wrongly queued announcement arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_changed.count(), 1);
    EXPECT_TRUE(m_controller.containsPerson(1));

    // Failed while the controller waits, as a server's answer comes.
    m_controller.setLoadTimeout(QPersonController::kLoadTimeoutMs);
    // The normal timeout is back in force, so this load ends through the failure itself and not
    // through the 50 ms limit.
    m_persons.failWhileWaited = true;
    m_persons.publishChange();
    ASSERT_TRUE(waitFor([&] { return m_persons.gets == 4; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_changed.count(), 1);
    EXPECT_TRUE(m_controller.containsPerson(1));
}

// The cached list outlives the connection, but notifications and edits must have no effect until
// the next one.
TEST_F(PersonControllerTest, KeepsTheListAfterADisconnectAndStopsEditingAndListening)
{
    m_persons.persons = {personRecord(1, "John", "Smith")};
    m_persons.connected(true);
    m_persons.connected(false);
    EXPECT_FALSE(m_controller.isBound());
    EXPECT_EQ(m_controller.persons().size(), 1);

    m_persons.publishChange();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_persons.gets, 1);
    // The answer would accept, so the zero dialogs below show that the edit is refused before the
    // dialog opens.
    m_controller.answer = [](QPersonInfo &) { return true; };
    EXPECT_EQ(m_controller.editPerson(nullptr, m_controller.person(1)), 0);
    EXPECT_EQ(m_controller.dialogs, 0);
    EXPECT_TRUE(m_persons.stored.isEmpty());

    // The next connection binds and loads again.
    m_persons.connected(true);
    // Two loads in all: the notification sent while disconnected was neither served nor saved up
    // for later.
    EXPECT_EQ(m_persons.gets, 2);
    EXPECT_EQ(m_changed.count(), 2);
}

// Covers a cancelled dialog, an accepted one and a refused store, in that order.
TEST_F(PersonControllerTest, EditStoresTheDialogsFieldsWithTheRecordsIdentity)
{
    m_persons.connected(true);
    QPersonInfo given = personRecord(5, "John", "Smith", "A1234", "B-XY 12", 1);
    given.exData = QStringLiteral("extra");

    m_controller.answer = [](QPersonInfo &) { return false; };
    EXPECT_EQ(m_controller.editPerson(nullptr, given), 0);
    EXPECT_TRUE(m_persons.stored.isEmpty());

    // The dialog changes one field it may edit and one it may not; the description must be sent,
    // while the card id must come from the given record.
    m_controller.answer = [](QPersonInfo &person) {
        person.description = QStringLiteral("Night shift");
        person.cardId = QStringLiteral("tampered");
        return true;
    };
    // The result differs from the record's own id 5, so it is not merely the id passed in.
    EXPECT_EQ(m_controller.editPerson(nullptr, given), 42);
    ASSERT_EQ(m_persons.stored.size(), 1);
    const QPersonInfo sent = m_persons.stored[0];
    EXPECT_EQ(sent.dbId, 5);
    EXPECT_EQ(sent.cardId, QStringLiteral("A1234"));
    EXPECT_EQ(sent.exData, QStringLiteral("extra"));
    EXPECT_EQ(sent.description, QStringLiteral("Night shift"));

    PromptRecorder prompts;
    // A refused store returns 0, like a cancelled dialog, but also shows one error prompt.
    m_persons.setResult = 5;
    EXPECT_EQ(m_controller.editPerson(nullptr, given), 0);
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_TRUE(
        prompts.requests()[0].text.contains(QStringLiteral("Unable to change person data!")));
}

// The controller exists only between initialize and unregister; outside that span the plug-in
// hands out null.
TEST(QKivPluginPersons, HandsOutItsControllerFromInitializeToUnregister)
{
    PersonsFixture persons;
    auto *plugin = new QKivPluginPersons(QStringLiteral("tolmarc"), &persons.shell());
    auto *asPersons = qobject_cast<PersonsPluginInterface *>(plugin);
    ASSERT_NE(asPersons, nullptr);
    EXPECT_EQ(asPersons->personController(), nullptr);
    ASSERT_TRUE(plugin->initialize(QString(), &persons.shell()));
    PersonControllerInterface *controller = asPersons->personController();
    ASSERT_NE(controller, nullptr);
    EXPECT_NE(qobject_cast<PersonControllerInterface *>(plugin->controller()), nullptr);

    // Loading a person through the returned controller shows that it is a working one, bound by
    // the connection.
    persons.persons = {personRecord(3, "John", "Smith")};
    persons.connected(true);
    EXPECT_TRUE(controller->containsPerson(3));
    plugin->unregister();
    // Checked before the delete, since asPersons points into the plug-in.
    EXPECT_EQ(asPersons->personController(), nullptr);
    delete plugin;
}
