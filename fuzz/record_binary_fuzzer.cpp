// Arbitrary bytes into the binary record reader. Whatever reads must write
// back to exactly its size and read back equal.
#include "tests/support/framework/testrecords.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

using namespace tolmarc::test;

namespace {

[[noreturn]] void fail(const char *what, const char *record)
{
    std::fprintf(stderr, "%s: %s\n", record, what);
    std::abort();
}

template <class T> void check(const uint8_t *data, size_t size)
{
    QIoBinaryReader reader(reinterpret_cast<const char *>(data), qint64(size));
    T record;
    const bool ok = qIoRead(reader, record);
    if (reader.cursor < reader.start || reader.cursor > reader.end)
        fail("cursor left the body", typeid(T).name());
    if (!ok)
        return;
    const QByteArray body = qIoToBinary(record);
    if (body.size() != qIoBinarySize(record) || body.size() > qint64(size))
        fail("encoding longer than its input", typeid(T).name());
    // The bytes behind the record stay behind the new encoding: a list of
    // field-less entries is bounded by the bytes that follow its count.
    const QByteArray trailing(reader.cursor, int(reader.end - reader.cursor));
    T back;
    if (!qIoFromBinary(body + trailing, back) || !qIoEqual(record, back))
        fail("round trip changed the record", typeid(T).name());
    (void)qIoToXml(record, QIoXmlMode::Namespaced);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check<QTestAllForms>(data, size);
    check<QTestBlockUserReq>(data, size);
    check<QTestEmptyList>(data, size);
    check<QTestUserList>(data, size);
    return 0;
}
