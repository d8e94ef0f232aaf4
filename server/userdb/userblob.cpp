/*
 * Turns user and group records into the text of the data column and back. Both record types go
 * through one template pair and so share one format: encoding sizes, writes, compresses and
 * hex-encodes, and decoding undoes these steps in reverse, giving up at the first that fails.
 */
#include "server/userdb/userblob.h"

#include "framework/iobinary.h"

namespace {

template <class T> QByteArray encodeRecord(const T &record)
{
    QByteArray binary(int(qIoBinarySize(record)), Qt::Uninitialized);
    QIoBinaryWriter writer(binary.data(), binary.size());
    // Bytes left unwritten would be uninitialized memory, so a size mismatch counts as a failed
    // write.
    if (!qIoWrite(writer, record) || writer.remaining() != 0)
        binary.clear();
    return qCompress(binary).toHex();
}

template <class T> bool decodeRecord(const QByteArray &column, T *record)
{
    qIoClear(*record);
    const QByteArray hex = column.trimmed();
    // QByteArray::fromHex skips characters that are not hex digits: "ab-cd" would pass as "abcd"
    // without this check.
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    if (hex.isEmpty() || hex.size() % 2 != 0)
        return false;
    const QByteArray compressed = QByteArray::fromHex(hex);
    // qUncompress answers an empty array for a damaged stream; a stream of
    // an empty record is never written.
    const QByteArray binary = qUncompress(compressed);
    if (binary.isEmpty())
        return false;
    QIoBinaryReader reader(binary.constData(), binary.size());
    if (!qIoRead(reader, *record)) {
        // A failed read may already have filled some fields.
        qIoClear(*record);
        return false;
    }
    return true;
}

} // namespace

namespace QUserBlob {

QByteArray encode(const QUserInfo &user)
{
    return encodeRecord(user);
}

QByteArray encode(const QUserGroupInfo &group)
{
    return encodeRecord(group);
}

bool decode(const QByteArray &column, QUserInfo *user)
{
    return decodeRecord(column, user);
}

bool decode(const QByteArray &column, QUserGroupInfo *group)
{
    return decodeRecord(column, group);
}

} // namespace QUserBlob
