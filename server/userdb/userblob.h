#pragma once

// The stored form of a user or group record in the data column of the user
// tables (layout version 2): the record's binary encoding, compressed with
// qCompress at the default level (a 4-byte big-endian length, then a zlib
// stream), written as lower-case hexadecimal text; the column holds the
// ASCII bytes of that text.
//
// Thread: any.

#include "messages/user_messages/userrecords.h"

#include <QByteArray>

namespace QUserBlob {

constexpr int kVersion = 2;

QByteArray encode(const QUserInfo &user);
QByteArray encode(const QUserGroupInfo &group);
// False when the bytes are not hexadecimal text, do not uncompress or do not
// hold one whole record; the record is then reset.
bool decode(const QByteArray &column, QUserInfo *user);
bool decode(const QByteArray &column, QUserGroupInfo *group);

} // namespace QUserBlob
