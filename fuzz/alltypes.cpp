/*
 * Gives the fuzz targets one way to size, write and read any registered type in binary and XML. An
 * input's first two bytes become a name, the name becomes an object, and partsOf() picks the
 * function tables that fit it. The helpers then run one table entry on one object, building the
 * writer or reader around it. A broken rule ends in fail(), which does not return, so code after a
 * check can rely on it.
 */
#include "fuzz/alltypes.h"

#include "core/ifmsg.h"
#include "framework/iobinary.h"
#include "framework/ioxml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tolmarc::fuzz {

namespace {

// Unchecked downcast, valid only for an object whose isCommand() is true; partsOf() compares its
// result with the queried interface before handing out the parts that use it.
IfCmd *cmd(IfMsgBase *o)
{
    return static_cast<IfCmd *>(static_cast<IfCmdBase *>(o));
}
IfMsg *msg(IfMsgBase *o)
{
    return static_cast<IfMsg *>(o);
}

// The lambdas capture nothing, so they convert to the plain function pointers of the struct.
const QFuzzPart kRequest {
    "request",
    [](IfMsgBase *o) { return cmd(o)->requestSize(); },
    [](IfMsgBase *o, QIoBinaryWriter &w) { return cmd(o)->writeRequest(w); },
    [](IfMsgBase *o, QIoBinaryReader &r) { return cmd(o)->readRequest(r); },
    [](IfMsgBase *o, QIoXmlWriter &w) { cmd(o)->writeRequestXml(w); },
    [](IfMsgBase *o, QIoXmlReader &r) { return cmd(o)->readRequestXml(r); },
};
const QFuzzPart kResponse {
    "response",
    [](IfMsgBase *o) { return cmd(o)->responseSize(); },
    [](IfMsgBase *o, QIoBinaryWriter &w) { return cmd(o)->writeResponse(w); },
    [](IfMsgBase *o, QIoBinaryReader &r) { return cmd(o)->readResponse(r); },
    [](IfMsgBase *o, QIoXmlWriter &w) { cmd(o)->writeResponseXml(w); },
    [](IfMsgBase *o, QIoXmlReader &r) { return cmd(o)->readResponseXml(r); },
};
const QFuzzPart kData {
    "data",
    [](IfMsgBase *o) { return msg(o)->dataSize(); },
    [](IfMsgBase *o, QIoBinaryWriter &w) { return msg(o)->writeData(w); },
    [](IfMsgBase *o, QIoBinaryReader &r) { return msg(o)->readData(r); },
    [](IfMsgBase *o, QIoXmlWriter &w) { msg(o)->writeDataXml(w); },
    [](IfMsgBase *o, QIoXmlReader &r) { return msg(o)->readDataXml(r); },
};

} // namespace

// The casts in the parts above are the ones the interface ids stand for; the
// object is asked first, so a type whose isCommand() lies is caught here.
QList<QFuzzPart> partsOf(IfMsgBase *object)
{
    void *face = nullptr;
    if (object->isCommand()) {
        if (!object->queryInterface(IfCmd::kId, &face))
            fail("a command does not answer IfCmd", object->typeName().toLatin1(), kRequest.name);
        // A successful query adds a reference. Dropping it at once leaves the caller's own
        // reference to keep the object alive, and face is used only as an address from here on.
        object->release();
        // Compares raw addresses: under multiple inheritance another IfCmd base of the same object
        // would sit elsewhere, and the parts would call through the wrong one.
        if (face != static_cast<void *>(cmd(object)))
            fail("IfCmd is not the command's own face", object->typeName().toLatin1(),
                kRequest.name);
        return {kRequest, kResponse};
    }
    if (!object->queryInterface(IfMsg::kId, &face))
        fail("a message does not answer IfMsg", object->typeName().toLatin1(), kData.name);
    object->release();
    if (face != static_cast<void *>(msg(object)))
        fail("IfMsg is not the message's own face", object->typeName().toLatin1(), kData.name);
    return {kData};
}

QFuzzTypes &QFuzzTypes::instance()
{
    // Built once per process, so registration is not repeated for each input.
    static QFuzzTypes types;
    return types;
}

QFuzzTypes::QFuzzTypes()
{
    registerAllMessageGroups(&m_registry);
    m_names = m_registry.typeNames();
    // Sorting makes an index depend on the set of names, not on registration order; stored seeds
    // select their type by this index.
    std::sort(m_names.begin(), m_names.end());
}

QByteArray QFuzzTypes::nameFor(const uint8_t *data, size_t size) const
{
    // An input of exactly two bytes still selects a type and leaves an empty body.
    if (size < kSelectorSize || m_names.isEmpty())
        return QByteArray();
    // Bytes 05 01 give 5 + 256 = 261; with 100 names the remainder selects index 61.
    const int index = int(data[0] | (unsigned(data[1]) << 8));
    return m_names.at(index % m_names.size());
}

QIfHolder<IfMsgBase> QFuzzTypes::create(const QByteArray &name)
{
    IfMsgBase *object = nullptr;
    if (!m_registry.createByName(name.constData(), &object))
        return QIfHolder<IfMsgBase>();
    return QIfHolder<IfMsgBase>::adopt(object);
}

QByteArray binaryOf(const QFuzzPart &part, IfMsgBase *object, const char *type)
{
    const qint64 size = part.size(object);
    // The upper bound also keeps the narrowing to int below lossless.
    if (size < 0 || size > (qint64(1) << 30))
        fail("size out of range", type, part.name, QByteArray::number(size));
    QByteArray body(int(size), Qt::Uninitialized);
    QIoBinaryWriter writer(body.data(), body.size());
    if (!part.write(object, writer))
        fail("write failed into a buffer of its own size", type, part.name);
    // The buffer starts uninitialized, so a byte left unwritten would make the callers'
    // comparisons of bodies meaningless.
    if (writer.remaining() != 0)
        fail("write left bytes of its size unwritten", type, part.name,
            QByteArray::number(writer.remaining()));
    return body;
}

QString xmlOf(const QFuzzPart &part, IfMsgBase *object, QIoXmlMode mode)
{
    QString text;
    QXmlStreamWriter stream(&text);
    QIoXmlWriter writer(stream, mode);
    part.writeXml(object, writer);
    return text;
}

bool readXmlBody(const QFuzzPart &part, IfMsgBase *object, const QString &text)
{
    QXmlStreamReader stream(text);
    QIoXmlReader reader(stream);
    // The stream is asked after the read, since its errors appear only as parsing advances.
    return part.readXml(object, reader) && !stream.hasError();
}

void fail(const char *what, const QByteArray &type, const char *part, const QByteArray &detail)
{
    std::fprintf(stderr, "%s %s: %s\n", type.constData(), part, what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "%s\n", detail.constData());
    // The abort is what libFuzzer sees as a crash, so it keeps the input.
    std::abort();
}

} // namespace tolmarc::fuzz
