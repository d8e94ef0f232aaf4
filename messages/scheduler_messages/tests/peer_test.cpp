// Golden vectors of the scheduler group checked both ways against the
// independent encoder in tests/peers/scheduler_messages_peer.py: the request
// and response of every type as freshly created, and a few filled records.

#include "messages/scheduler_messages/schedulermessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kBase = QStringLiteral("http://peer.test/scheduler");

struct PeerCase
{
    QString name;
    QByteArray bin;
    QString xml;
    QString xmlns;
    // Whether the peer's encodings read back to the same value here.
    std::function<bool(const QByteArray &)> readsBin;
    std::function<bool(const QString &)> readsXml;
};

template <class T> PeerCase recordCase(const char *name, const T &value)
{
    PeerCase c;
    c.name = QString::fromLatin1(name);
    c.bin = qIoToBinary(value);
    c.xml = qIoToXml(value);
    c.xmlns = qIoToXml(value, QIoXmlMode::Namespaced);
    c.readsBin = [value](const QByteArray &body) {
        T r;
        return qIoFromBinary(body, r) && qIoEqual(r, value);
    };
    c.readsXml = [value](const QString &text) {
        T r;
        return qIoFromXml(text, r) && qIoEqual(r, value);
    };
    return c;
}

QString xmlOf(const QIfHolder<IfCmd> &cmd, bool request, QIoXmlMode mode)
{
    QString text;
    QXmlStreamWriter stream(&text);
    QIoXmlWriter writer(stream, mode);
    request ? cmd->writeRequestXml(writer) : cmd->writeResponseXml(writer);
    return text;
}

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
PeerCase commandCase(QIoManager *registry, const QByteArray &typeName, bool request)
{
    auto make = [registry, typeName]() {
        QIfHolder<IfMsgBase> created;
        registry->createByName(typeName, created.slot());
        return created.query<IfCmd>();
    };
    PeerCase c;
    c.name = QString::fromLatin1(typeName) + (request ? QStringLiteral(".req") : QStringLiteral(".res"));
    QIfHolder<IfCmd> cmd = make();
    if (!cmd)
        return c;
    c.bin = binOf(cmd, request);
    c.xml = xmlOf(cmd, request, QIoXmlMode::Plain);
    c.xmlns = xmlOf(cmd, request, QIoXmlMode::Namespaced);
    const QByteArray expected = c.bin;
    c.readsBin = [make, request, expected](const QByteArray &body) {
        QIfHolder<IfCmd> r = make();
        QIoBinaryReader reader(body);
        return (request ? r->readRequest(reader) : r->readResponse(reader)) && binOf(r, request) == expected;
    };
    c.readsXml = [make, request, expected](const QString &text) {
        QIfHolder<IfCmd> r = make();
        QXmlStreamReader stream(text);
        QIoXmlReader reader(stream);
        return (request ? r->readRequestXml(reader) : r->readResponseXml(reader)) && !stream.hasError() &&
               binOf(r, request) == expected;
    };
    return c;
}

std::vector<PeerCase> cases(QIoManager *registry)
{
    std::vector<PeerCase> all;
    for (const QByteArray &name : registry->typeNames()) {
        all.push_back(commandCase(registry, name, true));
        all.push_back(commandCase(registry, name, false));
    }

    QSchedulerTasksRes tasks;
    tasks.taskList = {{QStringLiteral("a"), QStringLiteral("Alarm \u00fc"), true}, {QStringLiteral("a.b"), QString(), false}};
    all.push_back(recordCase("filled.tasks", tasks));

    QSchedulerSetTaskItemReq setTask;
    setTask.info = {QStringLiteral("n"), QStringLiteral("Night"), true};
    all.push_back(recordCase("filled.set_task", setTask));

    QSchedulerGetTaskItemRes item;
    item.events = QStringLiteral("<item/>");
    item.actions = QStringLiteral("<item><item object=\"x\"/></item>");
    item.eventCount = 2;
    item.paramList = {{QStringLiteral("Date"), QStringLiteral("d"), true, QString()},
                      {QStringLiteral("SourceName"), QString(), false, QStringLiteral("One; Two")}};
    all.push_back(recordCase("filled.task_item", item));

    QSchedulerSetTimeTableReq table;
    table.taskId = QStringLiteral("t");
    table.eventId = QStringLiteral("TimeTableEvent.001");
    table.title = QStringLiteral("Nacht");
    table.week[0] = table.week[95] = table.week[671] = true;
    all.push_back(recordCase("filled.time_table", table));

    QSchedulerSetStartProgramReq program;
    program.taskId = QStringLiteral("t");
    program.actionId = QStringLiteral("SchedulerStartProgram.002");
    program.programName = QStringLiteral("/bin/echo");
    program.programArgs = QStringList{QStringLiteral("%Date%"), QString()};
    all.push_back(recordCase("filled.program", program));

    QSchedulerGetOutputActionRes output;
    output.output = QStringLiteral("output..live..0..dev..3");
    output.delayTime = 30;
    output.persistent = true;
    all.push_back(recordCase("filled.output_action", output));

    QPelkSetServerManagerNewEventReq event;
    event.taskId = QStringLiteral("t");
    event.eventId = QStringLiteral("PelkNewEvent.001");
    event.severity_min = -1;
    event.severity_max = 3;
    event.area_id = 5000000000LL;
    event.station_id = std::numeric_limits<qint64>::min();
    event.source_num = 7;
    event.source_name = QStringLiteral("Kasse 1");
    event.ex_data = QStringLiteral("<x>");
    all.push_back(recordCase("filled.new_event", event));
    return all;
}

QByteArray runPeer(const QString &mode, const QByteArray &input)
{
    QProcess peer;
    peer.start(QStringLiteral(TOLMARC_PYTHON),
               {QStringLiteral(TOLMARC_SOURCE_DIR "/tests/peers/scheduler_messages_peer.py"),
                QStringLiteral("--base"), kBase, mode});
    if (!peer.waitForStarted(10000))
        return {};
    peer.write(input);
    peer.closeWriteChannel();
    if (!peer.waitForFinished(30000))
        return {};
    EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    return peer.readAllStandardOutput();
}

class SchedulerPeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedBase = QIoXmlWriter::namespaceBase();
        QIoXmlWriter::setNamespaceBase(kBase);
        registerSchedulerMessages(&registry);
    }
    void TearDown() override { QIoXmlWriter::setNamespaceBase(m_savedBase); }

    QIoManager registry;

private:
    QString m_savedBase;
};

} // namespace

TEST_F(SchedulerPeerTest, PeerDecodesOurEncodings)
{
    const std::vector<PeerCase> all = cases(&registry);
    ASSERT_EQ(all.size(), 90u + 7u);
    QJsonArray items;
    for (const PeerCase &c : all) {
        items.append(QJsonObject{{"case", c.name}, {"form", "bin"}, {"data", QString::fromLatin1(c.bin.toHex())}});
        items.append(QJsonObject{{"case", c.name}, {"form", "xml"}, {"data", c.xml}});
        items.append(QJsonObject{{"case", c.name}, {"form", "xmlns"}, {"data", c.xmlns}});
    }
    const QJsonArray results =
        QJsonDocument::fromJson(runPeer(QStringLiteral("check"), QJsonDocument(items).toJson())).array();
    ASSERT_EQ(results.size(), items.size());
    for (const QJsonValue &v : results) {
        const QJsonObject r = v.toObject();
        EXPECT_TRUE(r.value("ok").toBool())
            << r.value("case").toString().toStdString() << " " << r.value("form").toString().toStdString()
            << ": " << r.value("error").toString().toStdString();
    }
}

TEST_F(SchedulerPeerTest, WeDecodeThePeersEncodings)
{
    const QJsonObject emitted = QJsonDocument::fromJson(runPeer(QStringLiteral("emit"), {})).object();
    ASSERT_FALSE(emitted.isEmpty());
    for (const PeerCase &c : cases(&registry)) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_TRUE(emitted.contains(c.name));
        const QJsonObject forms = emitted.value(c.name).toObject();
        const QByteArray bin = QByteArray::fromHex(forms.value("bin").toString().toLatin1());
        EXPECT_EQ(bin.toHex(), c.bin.toHex());
        EXPECT_TRUE(c.readsBin(bin));
        EXPECT_TRUE(c.readsXml(forms.value("xml").toString())) << forms.value("xml").toString().toStdString();
        EXPECT_TRUE(c.readsXml(forms.value("xmlns").toString())) << forms.value("xmlns").toString().toStdString();
    }
}
