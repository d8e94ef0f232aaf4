#pragma once

// The stored form of user passwords: PBKDF2-HMAC-SHA256 (OpenSSL) with a
// random salt of its own per password, written
// "pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>".
//
// The hash is taken over the password's MD5 digest (32 lower-case hex
// digits of its UTF-8 bytes), not over the password itself: the console's
// user pages send a new password as that digest only ("UserSetUser"), and
// older databases and their backups hold the bare digest. Both forms are
// read; a bare digest is replaced by the salted form at the user's next
// successful login (the user cache and the user database do that).
//
// The bare MD5 form stays where a peer's protocol compares it: the temporary
// recorder accounts that a login hands out travel to the recorders with the
// MD5 digest of their random password ("UserImpersonate", the recorder
// account data), and the recorders check logins against it. Those accounts
// live in memory only and are never stored.

#include <QString>

namespace QPasswordHash {

// The iterations of a new salted form. A stored form keeps the count it was
// made with, so the count may grow without making older forms unreadable.
constexpr int kIterations = 600000;

// The MD5 digest form: exactly 32 lower-case hexadecimal digits.
bool isDigest(const QString &text);
// The MD5 digest of the password's UTF-8 bytes, in that form.
QString digestOf(const QString &password);
// Whether the text is a salted form that can be read (known scheme,
// iterations in range, salt and hash of their sizes).
bool isSalted(const QString &stored);
// The salted form of a password given as its MD5 digest, with a new random
// salt; empty when digest is not in the digest form or OpenSSL fails.
QString fromDigest(const QString &digest, int iterations = kIterations);
// Whether the password's digest hashes to the salted form (compared in
// constant time); false for a form that cannot be read.
bool matchesSalted(const QString &password, const QString &stored);

} // namespace QPasswordHash
