#pragma once

// The fixture of the door event views' tests: a console with the door
// messages, the server's doors (ServerDoors; the test publishes and adds
// them), John Smith (person 7) in a stand-in persons plug-in that
// registerPersons() hands the plug-in manager, one archive player in the
// shell, the prompts recorded, and the server's door event object
// "object.doors.events..tolmarc", which records each event query in
// queries and answers with answer.

#include "client/shell/plugininterface.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "messages/door_messages/doormessages.h"
#include "tests/support/client/archive/fakeplayer.h"
#include "tests/support/client/plugins/doorcontrol/doorfixture.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/standinpersons.h"
#include "tests/support/media/servedobject.h"

#include <gtest/gtest.h>

#include <memory>

namespace tolmarc::test {

class DoorEventsTest : public ::testing::Test
{
protected:
    DoorEventsTest()
        : m_doors(&m_kiv.shell())
    {
        registerDoorMessages(m_kiv.app().ioManager());
        QPersonInfo john;
        john.dbId = 7;
        john.firstName = QStringLiteral("John");
        john.lastName = QStringLiteral("Smith");
        m_persons->records.insert(7, john);
        m_kiv.shell().setArchiveService(nullptr, &m_archive, &m_archive);
        m_served = std::make_unique<ServedObject>(&m_kiv.app(),
            QStringLiteral("object.doors.events..tolmarc"),
            [this](IfMsgBase *message) { answerDoorEventQuery(message, queries, answer); });
    }
    ~DoorEventsTest() override
    {
        m_kiv.shell().setArchiveService(nullptr, nullptr, nullptr);
        m_kiv.shell().pluginManager()->remove(QStringLiteral("Persons"));
    }

    void registerPersons()
    {
        m_kiv.shell().pluginManager()->registerObject(QStringLiteral("Persons"), m_persons);
    }

    KivFixture m_kiv;
    ServerDoors m_doors;
    // Owned by the plug-in manager once registered.
    StandInPersons *m_persons = new StandInPersons;
    FakeArchive m_archive {1};
    PromptRecorder m_prompts;
    std::unique_ptr<ServedObject> m_served;
    QList<QDoorEventQueryReq> queries;
    QList<QDoorEvent> answer;
};

} // namespace tolmarc::test
