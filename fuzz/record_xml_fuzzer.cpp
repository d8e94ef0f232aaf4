// Arbitrary text into the XML record reader. Whatever reads must survive the
// binary round trip unchanged.
#include "tests/support/framework/testrecords.h"

#include <QXmlStreamReader>

#include <cstdint>
#include <cstdlib>

using namespace tolmarc::test;

namespace {

template <class T> void check(const QString &text)
{
    T record;
    if (!qIoFromXml(text, record))
        return;
    T back;
    if (!qIoFromBinary(qIoToBinary(record), back) || !qIoEqual(record, back))
        std::abort();
    (void)qIoToXml(record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    check<QTestAllForms>(text);
    check<QTestEntry>(text);
    check<QTestBlockUserReq>(text);
    check<QTestEmptyList>(text);
    return 0;
}
