/*
 * Makes and checks the salted form of a password. Both directions go through the password's digest
 * text and derive, and parse is the single gate for stored text, so isSalted and matchesSalted
 * accept the same forms. Failures come back as an empty text or false, and no state is kept
 * between calls.
 */
#include "server/users/passwordhash.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

const QByteArray kScheme = QByteArrayLiteral("pbkdf2-sha256");
constexpr int kSaltSize = 16;
constexpr int kHashSize = 32;
// Bounds of a stored count: below it is no slow hash, above it a check
// would stall the thread that makes it.
constexpr int kMinIterations = 10000;
constexpr int kMaxIterations = 10000000;

struct Salted
{
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

bool parse(const QString &stored, Salted *out)
{
    // The longest form fromDigest writes has 13 + 1 + 8 + 1 + 24 + 1 + 44 = 92 characters, so the
    // cap only spares the work on oversized text.
    if (stored.size() > 256)
        return false;
    const QList<QByteArray> parts = stored.toLatin1().split('$');
    if (parts.size() != 4 || parts.at(0) != kScheme)
        return false;
    bool ok = false;
    out->iterations = parts.at(1).toInt(&ok);
    if (!ok || out->iterations < kMinIterations || out->iterations > kMaxIterations)
        return false;
    const auto decode = [](const QByteArray &text, int size, QByteArray *bytes) {
        // The abort option matters: by default Qt skips characters that are not base64, and a
        // damaged text could still decode.
        const auto result
            = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (!result || result.decoded.size() != size)
            return false;
        *bytes = result.decoded;
        return true;
    };
    return decode(parts.at(2), kSaltSize, &out->salt) && decode(parts.at(3), kHashSize, &out->hash);
}

// The digest goes in as its 32 text characters, not as 16 raw bytes; changing that would make
// every stored hash fail. An empty result means that OpenSSL failed.
QByteArray derive(const QByteArray &digest, const QByteArray &salt, int iterations)
{
    QByteArray hash(kHashSize, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(digest.constData(), digest.size(),
            reinterpret_cast<const unsigned char *>(salt.constData()), salt.size(), iterations,
            EVP_sha256(), hash.size(), reinterpret_cast<unsigned char *>(hash.data()))
        != 1)
        return QByteArray();
    return hash;
}

} // namespace

namespace QPasswordHash {

bool isDigest(const QString &text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        // Upper case is refused because the hash is taken over the text: "AB" and "ab" name the
        // same byte but would hash differently.
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

QString digestOf(const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool isSalted(const QString &stored)
{
    Salted salted;
    return parse(stored, &salted);
}

QString fromDigest(const QString &digest, int iterations)
{
    // The same bounds as in parse, so that a form made here can be read back.
    if (!isDigest(digest) || iterations < kMinIterations || iterations > kMaxIterations)
        return QString();
    QByteArray salt(kSaltSize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), salt.size()) != 1)
        return QString();
    const QByteArray hash = derive(digest.toLatin1(), salt, iterations);
    if (hash.isEmpty())
        return QString();
    return QString::fromLatin1(kScheme + '$' + QByteArray::number(iterations) + '$'
        + salt.toBase64() + '$' + hash.toBase64());
}

bool matchesSalted(const QString &password, const QString &stored)
{
    Salted salted;
    if (!parse(stored, &salted))
        return false;
    const QByteArray hash = derive(digestOf(password).toLatin1(), salted.salt, salted.iterations);
    // The size test comes first because a failed derive gives an empty array, while the comparison
    // reads 32 bytes from both sides.
    return hash.size() == kHashSize
        && CRYPTO_memcmp(hash.constData(), salted.hash.constData(), kHashSize) == 0;
}

} // namespace QPasswordHash
