/*
 * Converts event searches to and from bytes without exposing partial results.
 */
#include "messages/pos_messages/posrecords.h"

QPosEventQueryRequest::QPosEventQueryRequest(const QByteArray &bytes)
{
    if (!qIoFromBinary(bytes, *this))
        clear();
}

QByteArray QPosEventQueryRequest::toByteArray() const
{
    // Sizing first lets the writer fill uninitialised memory; a failed write discards it.
    QByteArray bytes(int(qIoBinarySize(*this)), Qt::Uninitialized);
    QIoBinaryWriter writer(bytes.data(), bytes.size());
    if (!qIoWrite(writer, *this))
        return QByteArray();
    return bytes;
}

void QPosEventQueryRequest::clear()
{
    qIoClear(*this);
}
