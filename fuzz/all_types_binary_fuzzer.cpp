// Arbitrary bytes into the binary reader of every registered type: the first
// two bytes pick the type (an index into the sorted names), the rest is read
// as each of its parts. A part that reads writes back to exactly its size,
// and that body (with the unread bytes behind it) reads back to the same
// body. Its XML form must be writable too.
#include "fuzz/alltypes.h"

#include "framework/iobinary.h"
#include "framework/ioxml.h"

using namespace tolmarc::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QFuzzTypes &types = QFuzzTypes::instance();
    const QByteArray type = types.nameFor(data, size);
    if (type.isEmpty())
        return 0;
    const char *body = reinterpret_cast<const char *>(data) + QFuzzTypes::kSelectorSize;
    const qint64 length = qint64(size - QFuzzTypes::kSelectorSize);

    QIfHolder<IfMsgBase> probe = types.create(type);
    if (!probe)
        fail("a registered name does not create", type, "type");
    for (const QFuzzPart &part : partsOf(probe.get())) {
        QIfHolder<IfMsgBase> read = types.create(type);
        QIoBinaryReader reader(body, length);
        const bool ok = part.read(read.get(), reader);
        if (reader.cursor < reader.start || reader.cursor > reader.end)
            fail("cursor left the body", type, part.name);
        if (!ok)
            continue;
        const QByteArray encoded = binaryOf(part, read.get(), type.constData());
        // A list of field-less entries is bounded by the bytes behind its
        // count, so those bytes stay behind the new encoding.
        const QByteArray again
            = encoded + QByteArray(reader.cursor, int(reader.end - reader.cursor));
        QIfHolder<IfMsgBase> back = types.create(type);
        QIoBinaryReader backReader(again.constData(), again.size());
        if (!part.read(back.get(), backReader))
            fail("its own encoding does not read back", type, part.name, encoded.toHex());
        if (backReader.cursor - backReader.start != encoded.size())
            fail("reading its own encoding stops elsewhere", type, part.name, encoded.toHex());
        if (binaryOf(part, back.get(), type.constData()) != encoded)
            fail("round trip changed the body", type, part.name, encoded.toHex());
        (void)xmlOf(part, read.get(), QIoXmlMode::Namespaced);
    }
    return 0;
}
