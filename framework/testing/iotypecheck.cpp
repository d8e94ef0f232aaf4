/*
 * Writes a command or message out as binary and XML, reads those bodies into new instances and
 * checks that they write the same bodies again. No field is compared directly: the written bodies
 * are the only measure of equality. checkRegisteredTypes compares the registry's names with the
 * table, then creates each row's type and passes the instance made by id to checkRoundTrip.
 * Differences are reported as GoogleTest failures as well as through the return value, so both
 * checks have to run inside a test.
 */
#include "framework/testing/iotypecheck.h"

#include "core/iomanager.h"
#include "framework/iobinary.h"
#include "framework/ioxml.h"

#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <gtest/gtest.h>

namespace tolmarc::test {

namespace {

// A message has a single body, which the helpers below treat as its Request part; its Response
// part is empty, and reading that part succeeds without touching the message.
enum class Part { Request, Response };

// The type states its size first and then writes into a buffer of exactly that size. Nothing
// remaining afterwards shows that size and writing agree.
QByteArray binaryOf(IfMsgBase *type, Part part)
{
    if (type->isCommand()) {
        auto *cmd = static_cast<IfCmd *>(type);
        const qint64 size = part == Part::Request ? cmd->requestSize() : cmd->responseSize();
        // The buffer may start with arbitrary content because writing has to cover every byte of
        // it, which the check of remaining() confirms.
        QByteArray body(int(size), Qt::Uninitialized);
        QIoBinaryWriter writer(body.data(), body.size());
        const bool ok = part == Part::Request ? cmd->writeRequest(writer) : cmd->writeResponse(writer);
        EXPECT_TRUE(ok) << qPrintable(type->typeName());
        EXPECT_EQ(writer.remaining(), 0) << qPrintable(type->typeName());
        return body;
    }
    if (part == Part::Response)
        return QByteArray();
    auto *msg = static_cast<IfMsg *>(type);
    QByteArray body(int(msg->dataSize()), Qt::Uninitialized);
    QIoBinaryWriter writer(body.data(), body.size());
    EXPECT_TRUE(msg->writeData(writer)) << qPrintable(type->typeName());
    EXPECT_EQ(writer.remaining(), 0) << qPrintable(type->typeName());
    return body;
}

// The stream appends straight to the local string, so the text is there as soon as the write call
// has returned.
QString xmlOf(IfMsgBase *type, Part part, QIoXmlMode mode)
{
    if (!type->isCommand() && part == Part::Response)
        return QString();
    QString text;
    QXmlStreamWriter stream(&text);
    QIoXmlWriter writer(stream, mode);
    if (type->isCommand()) {
        auto *cmd = static_cast<IfCmd *>(type);
        if (part == Part::Request)
            cmd->writeRequestXml(writer);
        else
            cmd->writeResponseXml(writer);
    } else {
        static_cast<IfMsg *>(type)->writeDataXml(writer);
    }
    return text;
}

bool readBinary(IfMsgBase *type, Part part, const QByteArray &body)
{
    QIoBinaryReader reader(body.constData(), body.size());
    if (type->isCommand()) {
        auto *cmd = static_cast<IfCmd *>(type);
        return part == Part::Request ? cmd->readRequest(reader) : cmd->readResponse(reader);
    }
    // The order matters: for the Response part of a message the left side is already true, so
    // readData is not called on the empty body.
    return part == Part::Response || static_cast<IfMsg *>(type)->readData(reader);
}

bool readXml(IfMsgBase *type, Part part, const QString &text)
{
    if (!type->isCommand() && part == Part::Response)
        return true;
    QXmlStreamReader stream(text);
    QIoXmlReader reader(stream);
    if (type->isCommand()) {
        auto *cmd = static_cast<IfCmd *>(type);
        return part == Part::Request ? cmd->readRequestXml(reader) : cmd->readResponseXml(reader);
    }
    return static_cast<IfMsg *>(type)->readDataXml(reader);
}

} // namespace

// Takes six snapshots without changing the record, so it serves both for the expected bodies and
// for those of an instance that has just been read.
IoTypeBodies ioTypeBodies(IfMsgBase *type)
{
    IoTypeBodies bodies;
    bodies.request = binaryOf(type, Part::Request);
    bodies.response = binaryOf(type, Part::Response);
    bodies.requestXml = xmlOf(type, Part::Request, QIoXmlMode::Plain);
    bodies.responseXml = xmlOf(type, Part::Response, QIoXmlMode::Plain);
    bodies.requestXmlNs = xmlOf(type, Part::Request, QIoXmlMode::Namespaced);
    bodies.responseXmlNs = xmlOf(type, Part::Response, QIoXmlMode::Namespaced);
    return bodies;
}

// Runs two parts times three forms, six reads in all, each into an instance of its own. The values
// in `filled` decide how much is proved: a type still holding its initial values only shows that
// those survive.
bool checkRoundTrip(IfIoManager &registry, IfMsgBase *filled)
{
    const std::string name = filled->typeName().toStdString();
    const IoTypeBodies expected = ioTypeBodies(filled);
    bool ok = true;
    for (Part part : {Part::Request, Part::Response}) {
        const QByteArray &bin = part == Part::Request ? expected.request : expected.response;
        const QString &xml = part == Part::Request ? expected.requestXml : expected.responseXml;
        const QString &xmlNs = part == Part::Request ? expected.requestXmlNs : expected.responseXmlNs;
        struct Form
        {
            const char *label;
            std::function<bool(IfMsgBase *)> read;
        };
        // The functions hold references to the bodies chosen for this part and are used up before
        // the loop moves on to the next one.
        const Form forms[] = {
            {"binary", [&](IfMsgBase *t) { return readBinary(t, part, bin); }},
            {"xml", [&](IfMsgBase *t) { return readXml(t, part, xml); }},
            {"xml namespace", [&](IfMsgBase *t) { return readXml(t, part, xmlNs); }},
        };
        for (const Form &form : forms) {
            // A new instance for each form keeps values left by an earlier read from hiding a
            // field that this form loses.
            QIfHolder<IfMsgBase> fresh;
            if (!registry.createById(filled->interfaceId(), fresh.slot())) {
                ADD_FAILURE() << name << ": not creatable by id";
                return false;
            }
            const bool read = form.read(fresh.get());
            EXPECT_TRUE(read) << name << ": " << form.label << " read failed";
            const IoTypeBodies again = ioTypeBodies(fresh.get());
            // Only the part just read is compared, since the other one still has its initial
            // values in `fresh`. All three encodings are compared whatever the form was, so a
            // value read from XML must also give the same binary body.
            const bool same = part == Part::Request
                                  ? again.request == expected.request
                                        && again.requestXml == expected.requestXml
                                        && again.requestXmlNs == expected.requestXmlNs
                                  : again.response == expected.response
                                        && again.responseXml == expected.responseXml
                                        && again.responseXmlNs == expected.responseXmlNs;
            EXPECT_TRUE(same) << name << ": " << form.label << " read back differs";
            ok = ok && read && same;
        }
    }
    return ok;
}

bool checkRegisteredTypes(IfIoManager &registry, const QList<IoTypeRow> &rows)
{
    bool ok = true;
    QSet<QByteArray> expectedNames;
    for (const IoTypeRow &row : rows)
        expectedNames.insert(QByteArray(row.name));
    const QList<QByteArray> names = registry.typeNames();
    const QSet<QByteArray> actualNames(names.begin(), names.end());
    // The sets below drop duplicates, so the counts are compared as well: a name registered twice
    // gives 3 names against 2 rows although the sets are equal.
    EXPECT_EQ(names.size(), rows.size());
    for (const QByteArray &n : expectedNames - actualNames) {
        ADD_FAILURE() << "not registered: \"" << n.constData() << "\"";
        ok = false;
    }
    for (const QByteArray &n : actualNames - expectedNames) {
        ADD_FAILURE() << "registered but not expected: \"" << n.constData() << "\"";
        ok = false;
    }
    for (const IoTypeRow &row : rows) {
        QIfHolder<IfMsgBase> byId, byName;
        if (!registry.createById(row.id, byId.slot())) {
            ADD_FAILURE() << row.name << ": not creatable by id " << qPrintable(row.id.toString());
            ok = false;
            continue;
        }
        EXPECT_EQ(byId->refCount(), 1) << row.name;
        EXPECT_EQ(byId->typeName(), QString::fromLatin1(row.name)) << row.name;
        EXPECT_EQ(byId->interfaceId(), row.id) << row.name;
        EXPECT_EQ(byId->isCommand(), row.isCommand) << row.name;
        void *own = nullptr;
        EXPECT_TRUE(byId->queryInterface(row.id, &own)) << row.name;
        // A successful query hands out a reference of its own, which is given back here so that
        // the instance still goes when its holder does.
        if (own)
            static_cast<IfMsgBase *>(own)->release();
        if (!registry.createByName(row.name, byName.slot())) {
            ADD_FAILURE() << row.name << ": not creatable by name";
            ok = false;
        } else {
            EXPECT_EQ(byName->interfaceId(), row.id) << row.name;
        }
        // The call stands on the left of && so that the round trip runs even after an earlier
        // failure.
        ok = checkRoundTrip(registry, byId.get()) && ok;
    }
    // The EXPECT checks above do not change `ok`, so the state of the running test is asked too. A
    // failure recorded earlier in the same test therefore also gives false.
    return ok && !::testing::Test::HasFailure();
}

} // namespace tolmarc::test
