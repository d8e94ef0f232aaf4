// Golden vectors of the scheduler group checked both ways against the
// independent encoder in tests/peers/scheduler_messages_peer.py: the request
// and response of every type as freshly created, and a few filled records.

#include "messages/scheduler_messages/schedulermessages.h"
#include "tests/support/framework/messagegrouptest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <gtest/gtest.h>

#include <functional>

using namespace tolmarc::test;

namespace {

// Both ends must use the same base: the fixture installs it through m_base, and runPeer hands it
// to the peer as --base.
const QString kBase = QStringLiteral("http://peer.test/scheduler");

QString xmlOf(const QIfHolder<IfCmd> &cmd, bool request, QIoXmlMode mode)
{
    QString text;
    QXmlStreamWriter stream(&text);
    QIoXmlWriter writer(stream, mode);
    request ? cmd->writeRequestXml(writer) : cmd->writeResponseXml(writer);
    return text;
}

// The buffer is sized by the command itself, and the writer fills it in place. A failed write
// gives a marker text rather than an empty body, because an empty body is a valid result: a fresh
// SchedulerGetTasks request has size 0.
QByteArray binOf(const QIfHolder<IfCmd> &cmd, bool request)
{
    const qint64 size = request ? cmd->requestSize() : cmd->responseSize();
    QByteArray body(int(size), '\0');
    QIoBinaryWriter writer(body.data(), size);
    const bool ok = request ? cmd->writeRequest(writer) : cmd->writeResponse(writer);
    return ok ? body : QByteArray("write failed");
}

// A side of a freshly created command: it must read the peer's form and
// write the same bytes again.
QPeerCase commandCase(QIoManager *registry, const QByteArray &typeName, bool request)
{
    // Captures the registry pointer and a copy of the name, because the read lambdas keep this
    // factory after commandCase returns. The registry must therefore outlive the returned case.
    auto make = [registry, typeName]() {
        QIfHolder<IfMsgBase> created;
        registry->createByName(typeName, created.slot());
        return created.query<IfCmd>();
    };
    QPeerCase c;
    c.name = QString::fromLatin1(typeName)
        + (request ? QStringLiteral(".req") : QStringLiteral(".res"));
    // Placeholder, so that a case returned early because its type could not be created still has a
    // callable toXml.
    c.toXml = [](QIoXmlMode) { return QString(); };
    QIfHolder<IfCmd> cmd = make();
    if (!cmd)
        return c;
    c.bin = binOf(cmd, request);
    // Both XML forms are rendered now and captured as strings, so toXml does not depend on cmd
    // staying alive.
    const QString xml = xmlOf(cmd, request, QIoXmlMode::Plain);
    const QString xmlns = xmlOf(cmd, request, QIoXmlMode::Namespaced);
    c.toXml
        = [xml, xmlns](QIoXmlMode mode) { return mode == QIoXmlMode::Namespaced ? xmlns : xml; };
    const QByteArray expected = c.bin;
    // Reading into a new command and encoding it again proves that the values arrived, not merely
    // that the reader accepted the body.
    c.readsBin = [make, request, expected](const QByteArray &body) {
        QIfHolder<IfCmd> r = make();
        QIoBinaryReader reader(body);
        return (request ? r->readRequest(reader) : r->readResponse(reader))
            && binOf(r, request) == expected;
    };
    // XML input is judged by its binary form too, so one expected value serves both XML modes. The
    // stream's error state is checked separately from the reader's own result.
    c.readsXml = [make, request, expected](const QString &text) {
        QIfHolder<IfCmd> r = make();
        QXmlStreamReader stream(text);
        QIoXmlReader reader(stream);
        return (request ? r->readRequestXml(reader) : r->readResponseXml(reader))
            && !stream.hasError() && binOf(r, request) == expected;
    };
    return c;
}

std::vector<QPeerCase> cases(QIoManager *registry)
{
    std::vector<QPeerCase> all;
    for (const QByteArray &name : registry->typeNames()) {
        all.push_back(commandCase(registry, name, true));
        all.push_back(commandCase(registry, name, false));
    }

    // One name has a non-ASCII letter and the other is empty, and the two status flags differ.
    QSchedulerTasksRes tasks;
    tasks.taskList = {{QStringLiteral("a"), QStringLiteral("Alarm \u00fc"), true},
        {QStringLiteral("a.b"), QString(), false}};
    all.push_back(peerCase("filled.tasks", tasks));

    QSchedulerSetTaskItemReq setTask;
    setTask.info = {QStringLiteral("n"), QStringLiteral("Night"), true};
    all.push_back(peerCase("filled.set_task", setTask));

    QSchedulerGetTaskItemRes item;
    // Markup inside string fields has to be escaped in XML and come back as plain text.
    item.events = QStringLiteral("<item/>");
    item.actions = QStringLiteral("<item><item object=\"x\"/></item>");
    item.eventCount = 2;
    item.paramList = {{QStringLiteral("Date"), QStringLiteral("d"), true, QString()},
        {QStringLiteral("SourceName"), QString(), false, QStringLiteral("One; Two")}};
    all.push_back(peerCase("filled.task_item", item));

    QSchedulerSetTimeTableReq table;
    table.taskId = QStringLiteral("t");
    table.eventId = QStringLiteral("TimeTableEvent.001");
    table.title = QStringLiteral("Nacht");
    // Sets the first and last of the 672 flags and one in between, so a shifted or shortened week
    // shows up.
    table.week[0] = table.week[95] = table.week[671] = true;
    all.push_back(peerCase("filled.time_table", table));

    QSchedulerSetStartProgramReq program;
    program.taskId = QStringLiteral("t");
    program.actionId = QStringLiteral("SchedulerStartProgram.002");
    program.programName = QStringLiteral("/bin/echo");
    // The empty second argument must survive as a list entry of its own.
    program.programArgs = QStringList {QStringLiteral("%Date%"), QString()};
    all.push_back(peerCase("filled.program", program));

    QSchedulerGetOutputActionRes output;
    output.output = QStringLiteral("output..live..0..dev..3");
    output.delayTime = 30;
    output.persistent = true;
    all.push_back(peerCase("filled.output_action", output));

    QPelkSetServerManagerNewEventReq event;
    event.taskId = QStringLiteral("t");
    event.eventId = QStringLiteral("PelkNewEvent.001");
    // A negative int, an id beyond 32 bits and the lowest qint64 exercise sign and width in both
    // encodings.
    event.severity_min = -1;
    event.severity_max = 3;
    event.area_id = 5000000000LL;
    event.station_id = std::numeric_limits<qint64>::min();
    event.source_num = 7;
    event.source_name = QStringLiteral("Kasse 1");
    event.ex_data = QStringLiteral("<x>");
    all.push_back(peerCase("filled.new_event", event));
    return all;
}

// The tests use two modes: "check" receives our items as JSON on its input, "emit" gets no input
// and returns the peer's own encodings.
QByteArray runPeer(const QString &mode, const QByteArray &input)
{
    return runPeerProgram(QStringLiteral("tests/peers/scheduler_messages_peer.py"),
        {QStringLiteral("--base"), kBase, mode}, input, 30000);
}

class SchedulerPeerTest : public ::testing::Test
{
protected:
    void SetUp() override { registerSchedulerMessages(&registry); }

    QIoManager registry;

private:
    // A member, so the base is in place from before SetUp until after the test body.
    QPeerBaseScope m_base {kBase};
};

} // namespace

TEST_F(SchedulerPeerTest, PeerDecodesOurEncodings)
{
    const std::vector<QPeerCase> all = cases(&registry);
    // 45 types with two sides each, plus the seven filled records. Registering a type or adding a
    // filled case changes this sum.
    ASSERT_EQ(all.size(), 90u + 7u);
    const QJsonArray items = peerCheckItems(all);
    const QJsonArray results
        = QJsonDocument::fromJson(runPeer(QStringLiteral("check"), QJsonDocument(items).toJson()))
              .array();
    // Output that is not JSON parses to an empty array, so the size is compared before the single
    // results are looked at.
    ASSERT_EQ(results.size(), items.size());
    expectPeerChecksOk(results);
}

TEST_F(SchedulerPeerTest, WeDecodeThePeersEncodings)
{
    const QJsonObject emitted
        = QJsonDocument::fromJson(runPeer(QStringLiteral("emit"), {})).object();
    ASSERT_FALSE(emitted.isEmpty());
    for (const QPeerCase &c : cases(&registry)) {
        SCOPED_TRACE(c.name.toStdString());
        // Case names are the keys of the peer's object, so a name such as "SchedulerGetTasks.req"
        // or "filled.tasks" must be spelled the same on both sides.
        ASSERT_TRUE(emitted.contains(c.name));
        const QJsonObject forms = emitted.value(c.name).toObject();
        expectReadsPeerForms(c, forms);
    }
}
