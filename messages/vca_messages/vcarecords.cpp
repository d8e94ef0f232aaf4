/*
 * Converts a search request to and from its stored bytes through the generic record functions.
 */
#include "messages/vca_messages/vcarecords.h"

QVcaQueryReq::QVcaQueryReq(const QByteArray &bytes)
{
    if (!qIoFromBinary(bytes, *this))
        clear();
}

QByteArray QVcaQueryReq::toByteArray() const
{
    QByteArray bytes(int(qIoBinarySize(*this)), Qt::Uninitialized);
    QIoBinaryWriter writer(bytes.data(), bytes.size());
    // The buffer starts uninitialised, so after a failed write its contents must not be returned.
    if (!qIoWrite(writer, *this))
        return QByteArray();
    return bytes;
}

void QVcaQueryReq::clear()
{
    qIoClear(*this);
}
