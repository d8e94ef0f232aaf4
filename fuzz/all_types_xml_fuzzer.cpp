// Arbitrary text into the XML reader of every registered type: the first two
// bytes pick the type (an index into the sorted names), the rest is read as
// UTF-8 text by each of its parts. A part that reads writes XML, in both
// modes, that reads back to the same value (compared by the binary form) and
// writes the same XML again.
#include "fuzz/alltypes.h"

#include "framework/ioxml.h"

using namespace tolmarc::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QFuzzTypes &types = QFuzzTypes::instance();
    const QByteArray type = types.nameFor(data, size);
    if (type.isEmpty())
        return 0;
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char *>(data) + QFuzzTypes::kSelectorSize,
            int(size - QFuzzTypes::kSelectorSize));

    QIfHolder<IfMsgBase> probe = types.create(type);
    if (!probe)
        fail("a registered name does not create", type, "type");
    for (const QFuzzPart &part : partsOf(probe.get())) {
        QIfHolder<IfMsgBase> read = types.create(type);
        if (!readXmlBody(part, read.get(), text))
            continue;
        const QByteArray binary = binaryOf(part, read.get(), type.constData());
        for (QIoXmlMode mode : {QIoXmlMode::Plain, QIoXmlMode::Namespaced}) {
            const QString xml = xmlOf(part, read.get(), mode);
            QIfHolder<IfMsgBase> back = types.create(type);
            if (!readXmlBody(part, back.get(), xml))
                fail("its own XML does not read back", type, part.name, xml.toUtf8());
            if (binaryOf(part, back.get(), type.constData()) != binary)
                fail("XML round trip changed the value", type, part.name, xml.toUtf8());
            if (xmlOf(part, back.get(), mode) != xml)
                fail("XML round trip changed the XML", type, part.name, xml.toUtf8());
        }
    }
    return 0;
}
