#pragma once

// Test helpers shared by the message-group test programs (header only; a
// group's test program links the group, which brings the framework):
//
// - QRecordingIoManager: a registry that keeps every registerType call in
//   order, for comparing a group's registration with its table;
// - expectTypeRoundTrips: a registered type is created by id and by name,
//   answers its own interface, and a default instance round-trips in binary
//   and both XML modes;
// - QPeerCase / runGroupPeer / expectPeerAgrees: golden vectors checked both
//   ways against the independent Python encoder (tests/peers/group_peer.py
//   with the group's description in tests/peers/groups/<group>.py); the
//   pieces (runPeerProgram, peerCheckItems, ...) serve other peer programs;
// - expectGoldenFiles: binary forms that must never change (stored by the
//   client, for example) committed as files that the peer wrote.

#include "core/iomanager.h"
#include "framework/iorecord.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tolmarc::test {

// One row of a group's type table.
struct QGroupTypeRow
{
    const char *name;
    const char *id;
    bool command;
};

// Records the registrations in order and forwards them to a real registry.
class QRecordingIoManager : public QIoManager
{
public:
    struct Entry
    {
        QIfId id;
        QByteArray name;
    };

    void registerType(const QIfId &id, const char *name, IfIoAllocator *allocator) override
    {
        m_entries.push_back({id, QByteArray(name)});
        QIoManager::registerType(id, name, allocator);
    }
    const std::vector<Entry> &entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

// The registrations equal the table, row by row.
inline void expectRegisteredInOrder(
    const QRecordingIoManager &registry, const std::vector<QGroupTypeRow> &table)
{
    ASSERT_EQ(registry.entries().size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].name);
        EXPECT_EQ(registry.entries()[i].name, QByteArray(table[i].name));
        EXPECT_EQ(registry.entries()[i].id.toString(),
            QIfId::fromString(QString::fromLatin1(table[i].id)).toString());
    }
}

namespace Internal {

template <class Write> QString xmlOf(QIoXmlMode mode, Write write)
{
    QString text;
    QXmlStreamWriter stream(&text);
    QIoXmlWriter writer(stream, mode);
    write(writer);
    return text;
}

template <class Read> bool readXmlText(const QString &text, Read read)
{
    QXmlStreamReader stream(text);
    QIoXmlReader reader(stream);
    return read(reader) && !stream.hasError();
}

// One coded part (request, response or data) of a type, through its slots.
struct Part
{
    std::function<qint64(IfMsgBase *)> size;
    std::function<bool(IfMsgBase *, QIoBinaryWriter &)> write;
    std::function<bool(IfMsgBase *, QIoBinaryReader &)> read;
    std::function<void(IfMsgBase *, QIoXmlWriter &)> writeXml;
    std::function<bool(IfMsgBase *, QIoXmlReader &)> readXml;
};

inline QByteArray binaryOf(const Part &part, IfMsgBase *object)
{
    QByteArray body(int(part.size(object)), Qt::Uninitialized);
    QIoBinaryWriter writer(body.data(), body.size());
    EXPECT_TRUE(part.write(object, writer));
    EXPECT_EQ(writer.remaining(), 0);
    return body;
}

// A default instance's part decodes into a fresh instance from each form and
// gives the same binary form again.
inline void expectPartRoundTrips(
    IfIoManager &registry, const QIfId &id, const Part &part, const char *what)
{
    SCOPED_TRACE(what);
    QIfHolder<IfMsgBase> sent;
    ASSERT_TRUE(registry.createById(id, sent.slot()));
    const QByteArray body = binaryOf(part, sent.get());
    {
        QIfHolder<IfMsgBase> received;
        ASSERT_TRUE(registry.createById(id, received.slot()));
        QIoBinaryReader reader(body.constData(), body.size());
        EXPECT_TRUE(part.read(received.get(), reader));
        EXPECT_EQ(reader.remaining(), 0);
        EXPECT_EQ(binaryOf(part, received.get()), body);
    }
    for (QIoXmlMode mode : {QIoXmlMode::Plain, QIoXmlMode::Namespaced}) {
        const QString xml = xmlOf(mode, [&](QIoXmlWriter &w) { part.writeXml(sent.get(), w); });
        QIfHolder<IfMsgBase> received;
        ASSERT_TRUE(registry.createById(id, received.slot()));
        EXPECT_TRUE(readXmlText(xml, [&](QIoXmlReader &r) {
            return part.readXml(received.get(), r);
        })) << xml.toStdString();
        EXPECT_EQ(binaryOf(part, received.get()), body) << xml.toStdString();
    }
}

} // namespace Internal

// The type of the row is registered in the registry and behaves as its row says.
inline void expectTypeRoundTrips(IfIoManager &registry, const QGroupTypeRow &row)
{
    using namespace Internal;
    SCOPED_TRACE(row.name);
    const QIfId id = QIfId::fromString(QString::fromLatin1(row.id));

    QIfHolder<IfMsgBase> byId;
    ASSERT_TRUE(registry.createById(id, byId.slot()));
    QIfHolder<IfMsgBase> byName;
    ASSERT_TRUE(registry.createByName(row.name, byName.slot()));
    for (IfMsgBase *object : {byId.get(), byName.get()}) {
        EXPECT_EQ(object->typeName(), QString::fromLatin1(row.name));
        EXPECT_EQ(object->interfaceId(), id);
        EXPECT_EQ(object->isCommand(), row.command);
        void *own = nullptr;
        EXPECT_TRUE(object->queryInterface(id, &own));
        if (own)
            static_cast<IfUnknownObject *>(object)->release();
        void *other = nullptr;
        EXPECT_FALSE(object->queryInterface(row.command ? IfMsg::kId : IfCmd::kId, &other));
    }

    if (row.command) {
        auto cmd = [](IfMsgBase *o) { return static_cast<IfCmd *>(static_cast<IfCmdBase *>(o)); };
        Part request {[=](IfMsgBase *o) { return cmd(o)->requestSize(); },
            [=](IfMsgBase *o, QIoBinaryWriter &w) { return cmd(o)->writeRequest(w); },
            [=](IfMsgBase *o, QIoBinaryReader &r) { return cmd(o)->readRequest(r); },
            [=](IfMsgBase *o, QIoXmlWriter &w) { cmd(o)->writeRequestXml(w); },
            [=](IfMsgBase *o, QIoXmlReader &r) { return cmd(o)->readRequestXml(r); }};
        Part response {[=](IfMsgBase *o) { return cmd(o)->responseSize(); },
            [=](IfMsgBase *o, QIoBinaryWriter &w) { return cmd(o)->writeResponse(w); },
            [=](IfMsgBase *o, QIoBinaryReader &r) { return cmd(o)->readResponse(r); },
            [=](IfMsgBase *o, QIoXmlWriter &w) { cmd(o)->writeResponseXml(w); },
            [=](IfMsgBase *o, QIoXmlReader &r) { return cmd(o)->readResponseXml(r); }};
        void *asCmd = nullptr;
        ASSERT_TRUE(byId->queryInterface(IfCmd::kId, &asCmd));
        byId->release();
        expectPartRoundTrips(registry, id, request, "request");
        expectPartRoundTrips(registry, id, response, "response");
    } else {
        auto msg = [](IfMsgBase *o) {
            void *out = nullptr;
            o->queryInterface(IfMsg::kId, &out);
            o->release();
            return static_cast<IfMsg *>(out);
        };
        Part data {[=](IfMsgBase *o) { return msg(o)->dataSize(); },
            [=](IfMsgBase *o, QIoBinaryWriter &w) { return msg(o)->writeData(w); },
            [=](IfMsgBase *o, QIoBinaryReader &r) { return msg(o)->readData(r); },
            [=](IfMsgBase *o, QIoXmlWriter &w) { msg(o)->writeDataXml(w); },
            [=](IfMsgBase *o, QIoXmlReader &r) { return msg(o)->readDataXml(r); }};
        expectPartRoundTrips(registry, id, data, "data");
    }
}

// ---------------------------------------------------------------------------
// The independent encoder.

struct QPeerCase
{
    QString name;
    QByteArray bin;
    std::function<QString(QIoXmlMode)> toXml; // the namespace form needs the peer's base set
    std::function<bool(const QByteArray &)> readsBin;
    std::function<bool(const QString &)> readsXml;
};

// A golden case: the peer's group description must know a case of this name
// with the same value.
template <class T> QPeerCase peerCase(const char *name, const T &value)
{
    QPeerCase c;
    c.name = QString::fromLatin1(name);
    c.bin = qIoToBinary(value);
    c.toXml = [value](QIoXmlMode mode) { return qIoToXml(value, mode); };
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

inline const QString &peerNamespaceBase()
{
    static const QString base = QStringLiteral("http://peer.test/base");
    return base;
}

// Sets the namespace base of the XML writer for its lifetime: the peer is
// started with the same base, so both write the same namespaced form.
class QPeerBaseScope
{
public:
    explicit QPeerBaseScope(const QString &base = peerNamespaceBase())
        : m_saved(QIoXmlWriter::namespaceBase())
    {
        QIoXmlWriter::setNamespaceBase(base);
    }
    ~QPeerBaseScope() { QIoXmlWriter::setNamespaceBase(m_saved); }
    QPeerBaseScope(const QPeerBaseScope &) = delete;
    QPeerBaseScope &operator=(const QPeerBaseScope &) = delete;

private:
    QString m_saved;
};

// Runs a Python peer program of tests/peers (arguments: the script below the
// source root, then its own) with input on its standard input; its standard
// output, or nothing when it did not start or end in time.
inline QByteArray runPeerProgram(
    const QString &script, const QStringList &arguments, const QByteArray &input, int timeoutMs)
{
    QProcess peer;
    peer.start(QStringLiteral(TOLMARC_PYTHON),
        QStringList {QStringLiteral(TOLMARC_SOURCE_DIR "/") + script} + arguments);
    if (!peer.waitForStarted(10000))
        return {};
    peer.write(input);
    peer.closeWriteChannel();
    if (!peer.waitForFinished(timeoutMs))
        return {};
    EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    return peer.readAllStandardOutput();
}

inline QByteArray runGroupPeer(const QString &group, const QString &mode, const QByteArray &input)
{
    return runPeerProgram(QStringLiteral("tests/peers/group_peer.py"),
        {group, QStringLiteral("--base"), peerNamespaceBase(), mode}, input, 60000);
}

// The check input of the peer: our three forms of every case.
inline QJsonArray peerCheckItems(const std::vector<QPeerCase> &cases)
{
    QJsonArray items;
    for (const QPeerCase &c : cases) {
        items.append(QJsonObject {
            {"case", c.name}, {"form", "bin"}, {"data", QString::fromLatin1(c.bin.toHex())}});
        items.append(
            QJsonObject {{"case", c.name}, {"form", "xml"}, {"data", c.toXml(QIoXmlMode::Plain)}});
        items.append(QJsonObject {
            {"case", c.name}, {"form", "xmlns"}, {"data", c.toXml(QIoXmlMode::Namespaced)}});
    }
    return items;
}

// Every result of the peer's check is ok.
inline void expectPeerChecksOk(const QJsonArray &results)
{
    for (const QJsonValue &v : results) {
        const QJsonObject r = v.toObject();
        EXPECT_TRUE(r.value("ok").toBool()) << r.value("case").toString().toStdString() << " "
                                            << r.value("form").toString().toStdString() << ": "
                                            << r.value("error").toString().toStdString();
    }
}

// The forms the peer emitted for a case: its binary form is ours byte for
// byte, and each form reads back to the case's value.
inline void expectReadsPeerForms(const QPeerCase &c, const QJsonObject &forms)
{
    const QByteArray bin = QByteArray::fromHex(forms.value("bin").toString().toLatin1());
    EXPECT_EQ(bin.toHex(), c.bin.toHex());
    EXPECT_TRUE(c.readsBin(bin));
    EXPECT_TRUE(c.readsXml(forms.value("xml").toString()))
        << forms.value("xml").toString().toStdString();
    EXPECT_TRUE(c.readsXml(forms.value("xmlns").toString()))
        << forms.value("xmlns").toString().toStdString();
}

// Both ways: the peer decodes our three forms of every case to its own value
// (our binary form byte for byte), and we decode the peer's forms to ours.
inline void expectPeerAgrees(const QString &group, const std::vector<QPeerCase> &cases)
{
    QPeerBaseScope base;
    const QJsonArray items = peerCheckItems(cases);
    const QJsonArray results = QJsonDocument::fromJson(
        runGroupPeer(group, QStringLiteral("check"), QJsonDocument(items).toJson()))
                                   .array();
    EXPECT_EQ(results.size(), items.size());
    expectPeerChecksOk(results);

    const QJsonObject emitted
        = QJsonDocument::fromJson(runGroupPeer(group, QStringLiteral("emit"), {})).object();
    EXPECT_FALSE(emitted.isEmpty());
    for (const QPeerCase &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QJsonObject forms = emitted.value(c.name).toObject();
        ASSERT_FALSE(forms.isEmpty()) << "the peer has no such case";
        expectReadsPeerForms(c, forms);
    }
}

// Each case's binary form equals its committed file <folder>/<case>.bin
// (folder below the source root) and reads back to the case's value. The
// files are written by the peer: "group_peer.py GROUP golden FOLDER".
inline void expectGoldenFiles(const QString &folder, const std::vector<QPeerCase> &cases)
{
    for (const QPeerCase &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QFile file(QStringLiteral(TOLMARC_SOURCE_DIR "/") + folder + QLatin1Char('/') + c.name
            + QStringLiteral(".bin"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray stored = file.readAll();
        EXPECT_EQ(stored.toHex(), c.bin.toHex()) << "the stored form changed";
        EXPECT_TRUE(c.readsBin(stored));
    }
}

} // namespace tolmarc::test
