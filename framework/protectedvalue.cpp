/*
 * Encrypts texts for storage and opens them again with a key that is loaded or made on first need.
 * protect and read both take a copy of the key from key(), run one pass begun by startCipher, and
 * wipe the copy. key() caches what loadKey reads and turns to createKey only when there is no
 * file. Failure codes tell the stage: 1 encryption, 2 plain value refused, 3 damaged form, 4
 * decryption, 5 key file unusable, 6 key file not made.
 */
#include "framework/protectedvalue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Goes into the associated data, while kPrefix starts the stored text; the two must change
// together.
const char kMarker[] = "tpv1";
const char kPrefix[] = "tpv1:";
// AES-256 takes a key of exactly this size, and loadKey refuses a file of another length.
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

// Frees the context on every return path, which also clears the key state inside it.
struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// The numbers are the direction argument of EVP_CipherInit_ex, so they must stay 0 and 1.
enum class Direction { Decrypt = 0, Encrypt = 1 };

// The associated data: the marker, and a colon and the caller's context when
// there is one.
QByteArray associatedData(const QString &context)
{
    // The context "db" gives "tpv1:db"; a null or empty context gives "tpv1".
    QByteArray data(kMarker);
    if (!context.isEmpty())
        data += ':' + context.toUtf8();
    return data;
}

// Starts AES-256-GCM in one direction with the key and the nonce, and feeds the
// associated data, so a value of another form or context never decrypts.
bool startCipher(EVP_CIPHER_CTX *context, Direction direction, const QByteArray &key,
    const unsigned char *nonce, const QByteArray &associated)
{
    const int encrypt = int(direction);
    int length = 0;
    // The cipher is chosen first without a key, because the nonce length must be set before the
    // nonce is read. The null output of the update marks its input as associated data:
    // authenticated, but not encrypted.
    return EVP_CipherInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) == 1
        && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1
        && EVP_CipherInit_ex(context, nullptr, nullptr,
               reinterpret_cast<const unsigned char *>(key.constData()), nonce, encrypt)
        == 1
        && EVP_CipherUpdate(context, nullptr, &length,
               reinterpret_cast<const unsigned char *>(associated.constData()), associated.size())
        == 1;
}

QString systemError()
{
    return QString::fromLocal8Bit(strerror(errno));
}

// A read may deliver less than asked, so it continues from where it stopped. End of file before
// count bytes is a failure.
bool readExactly(int fd, char *to, int count)
{
    int done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, to + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += int(n);
    }
    return true;
}

bool writeExactly(int fd, const char *from, int count)
{
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, from + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as failure too, or the loop might never end.
        if (n <= 0)
            return false;
        done += int(n);
    }
    return true;
}

} // namespace

QString QProtectedValues::keyFilePath(const QString &settingsRoot)
{
    return QDir(settingsRoot).filePath(QStringLiteral("protection.key"));
}

bool QProtectedValues::isProtected(const QString &stored)
{
    // Looks at the prefix only; whether the rest is well formed is found out in read.
    return stored.startsWith(QLatin1String(kPrefix));
}

QProtectedValues::QProtectedValues(const QString &keyFilePath)
    : m_keyFilePath(keyFilePath)
{ }

QProtectedValues::~QProtectedValues()
{
    if (!m_key.isEmpty())
        OPENSSL_cleanse(m_key.data(), size_t(m_key.size()));
}

QCoreResult QProtectedValues::protect(const QString &text, QString *stored)
{
    return protect(text, QString(), stored);
}

QCoreResult QProtectedValues::protect(
    const QString &text, const QString &contextText, QString *stored)
{
    QByteArray keyBytes;
    const QCoreResult keyResult = key(&keyBytes);
    if (!keyResult)
        return keyResult;

    QByteArray plain = text.toUtf8();
    // GCM adds no padding, so the ciphertext is as long as the text. An 8-byte password takes 12 +
    // 8 + 16 = 36 bytes, which is 48 characters in base64 and 53 with the prefix.
    QByteArray blob(kNonceBytes + plain.size() + kTagBytes, Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(blob.data());
    auto *cipherText = nonce + kNonceBytes;
    // A nonce used twice under one key breaks GCM, so without random bytes no value is made.
    if (RAND_bytes(nonce, kNonceBytes) != 1)
        return QCoreResult::failure(1, QStringLiteral("No random bytes for a protected value"));

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int total = 0;
    bool ok = context
        && startCipher(
            context.get(), Direction::Encrypt, keyBytes, nonce, associatedData(contextText))
        && EVP_EncryptUpdate(context.get(), cipherText, &length,
               reinterpret_cast<const unsigned char *>(plain.constData()), plain.size())
            == 1;
    // Still 0 if the chain above stopped early, so the sums hold in every case.
    total = length;
    // Adds no ciphertext in GCM but completes the tag, which can be fetched only afterwards.
    ok = ok && EVP_EncryptFinal_ex(context.get(), cipherText + total, &length) == 1;
    total += length;
    // The size check makes sure the tag lands exactly in the last 16 bytes of the blob.
    ok = ok && total == plain.size()
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, cipherText + total)
            == 1;
    // Wiped before ok is examined, so a failed encryption clears them as well.
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    OPENSSL_cleanse(keyBytes.data(), size_t(keyBytes.size()));
    if (!ok)
        return QCoreResult::failure(
            1, QStringLiteral("A value could not be protected (encryption failed)"));
    *stored = QLatin1String(kPrefix) + QString::fromLatin1(blob.toBase64());
    return QCoreResult::success();
}

QCoreResult QProtectedValues::read(const QString &stored, PlainValues plainValues, QString *text)
{
    return read(stored, QString(), plainValues, text);
}

QCoreResult QProtectedValues::read(
    const QString &stored, const QString &contextText, PlainValues plainValues, QString *text)
{
    // A plain value is returned unchanged without asking for the key, so it reads even where no
    // key file exists.
    if (!isProtected(stored)) {
        if (plainValues == PlainValues::Refused)
            return QCoreResult::failure(
                2, QStringLiteral("The value is not in the protected form"));
        *text = stored;
        return QCoreResult::success();
    }
    const QByteArray encoded = stored.mid(int(strlen(kPrefix))).toLatin1();
    // Without the abort flag, stray characters would be skipped and an altered text could still
    // decode.
    const auto decoded = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // The shortest valid blob is 28 bytes, the protected form of an empty text. This also keeps
    // cipherBytes below from going negative.
    if (!decoded || decoded.decoded.size() < kNonceBytes + kTagBytes)
        return QCoreResult::failure(
            3, QStringLiteral("The protected value is damaged (not its form)"));
    const QByteArray &blob = decoded.decoded;

    QByteArray keyBytes;
    const QCoreResult keyResult = key(&keyBytes);
    if (!keyResult)
        return keyResult;

    const auto *nonce = reinterpret_cast<const unsigned char *>(blob.constData());
    const auto *cipherText = nonce + kNonceBytes;
    const int cipherBytes = blob.size() - kNonceBytes - kTagBytes;
    QByteArray tag = blob.right(kTagBytes);
    QByteArray plain(cipherBytes, Qt::Uninitialized);
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int total = 0;
    // The update writes plaintext before anything is verified, so plain must not leave this method
    // until the final call has succeeded.
    bool ok = context
        && startCipher(
            context.get(), Direction::Decrypt, keyBytes, nonce, associatedData(contextText))
        && EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char *>(plain.data()),
               &length, cipherText, cipherBytes)
            == 1;
    total = length;
    // The expected tag must be set before the final call, which compares it with the computed one
    // and fails on any difference.
    ok = ok && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1
        && EVP_DecryptFinal_ex(
               context.get(), reinterpret_cast<unsigned char *>(plain.data()) + total, &length)
            == 1;
    OPENSSL_cleanse(keyBytes.data(), size_t(keyBytes.size()));
    if (!ok) {
        // These bytes failed authentication and are cleared, and *text is left as it was.
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        return QCoreResult::failure(4,
            QStringLiteral(
                "The protected value does not decrypt: it was changed or made under another key"));
    }
    *text = QString::fromUtf8(plain);
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    return QCoreResult::success();
}

QCoreResult QProtectedValues::key(QByteArray *out)
{
    // Held through loading and creating, so threads sharing this object make the key once. A
    // failure is not cached; the next call tries again.
    QMutexLocker locker(&m_lock);
    if (m_key.isEmpty()) {
        QCoreResult result = loadKey();
        // Only a missing file leads to a new key. Any other failure goes to the caller, as a new
        // key could not open the values already stored.
        if (result.code() == ENOENT)
            result = createKey();
        if (!result)
            return result;
    }
    *out = m_key;
    // The assignment shares its bytes with m_key; detaching gives each caller a buffer of its own
    // to wipe.
    out->detach();
    return QCoreResult::success();
}

// ENOENT as the code when there is no key file yet.
QCoreResult QProtectedValues::loadKey()
{
    const QByteArray path = QFile::encodeName(m_keyFilePath);
    // O_NOFOLLOW makes the open fail when the key file's name is itself a symbolic link.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return QCoreResult::failure(ENOENT, QString());
        return QCoreResult::failure(5,
            QStringLiteral("The key file %1 cannot be opened: %2")
                .arg(m_keyFilePath, systemError()));
    }
    struct stat info;
    QString problem;
    // Checks the opened descriptor rather than the path, so the file examined is the file read.
    // The first problem found is the one reported. Mode 0640 leaves 040 after the mask and is
    // refused, while 0600 leaves 0.
    if (fstat(fd, &info) != 0)
        problem = systemError();
    else if (!S_ISREG(info.st_mode))
        problem = QStringLiteral("not a regular file");
    else if (info.st_uid != geteuid())
        problem = QStringLiteral("owned by another user");
    else if ((info.st_mode & 077) != 0)
        problem = QStringLiteral("open to other users (mode %1, expected 600)")
                      .arg(info.st_mode & 0777, 3, 8, QLatin1Char('0'));
    else if (info.st_size != kKeyBytes)
        problem = QStringLiteral("%1 bytes, expected %2").arg(qint64(info.st_size)).arg(kKeyBytes);
    QByteArray bytes(kKeyBytes, Qt::Uninitialized);
    if (problem.isEmpty() && !readExactly(fd, bytes.data(), kKeyBytes))
        problem = QStringLiteral("cannot be read");
    ::close(fd);
    if (!problem.isEmpty()) {
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
        return QCoreResult::failure(
            5, QStringLiteral("The key file %1 is refused: %2").arg(m_keyFilePath, problem));
    }
    // Shares the buffer instead of copying it, so once bytes goes out of scope the destructor
    // wipes the only one.
    m_key = bytes;
    return QCoreResult::success();
}

// Writes the new key under a temporary name (mode 0600 from the start) and
// links it into place, so a reader never sees half a key and two processes
// creating it at once agree on one.
QCoreResult QProtectedValues::createKey()
{
    const QString folder = QFileInfo(m_keyFilePath).absolutePath();
    if (!QDir().mkpath(folder))
        return QCoreResult::failure(
            6, QStringLiteral("The folder of the key file %1 cannot be made").arg(folder));
    QByteArray bytes(kKeyBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), kKeyBytes) != 1)
        return QCoreResult::failure(6, QStringLiteral("No random bytes for a new key"));

    // In the same folder as the key file, because a hard link cannot cross file systems. mkstemp
    // replaces the X characters in place, so the array then holds the real name.
    QByteArray temporary = QFile::encodeName(m_keyFilePath) + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return QCoreResult::failure(6,
            QStringLiteral("The key file %1 cannot be made: %2").arg(m_keyFilePath, systemError()));
    // Synced before the link, so the final name does not appear ahead of the key bytes on disk.
    const bool written
        = fchmod(fd, 0600) == 0 && writeExactly(fd, bytes.constData(), kKeyBytes) && fsync(fd) == 0;
    ::close(fd);
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bool linked = false;
    int linkError = 0;
    if (written) {
        // Unlike a rename, link fails with EEXIST when the name is taken, so an existing key is
        // not overwritten.
        linked = ::link(temporary.constData(), QFile::encodeName(m_keyFilePath).constData()) == 0;
        // Saved at once because unlink may change errno. It stays 0 when writing failed, and the
        // message then uses EIO.
        linkError = errno;
    }
    ::unlink(temporary.constData());
    if (!written || (!linked && linkError != EEXIST))
        return QCoreResult::failure(6,
            QStringLiteral("The key file %1 cannot be made: %2")
                .arg(m_keyFilePath, QString::fromLocal8Bit(strerror(linkError ? linkError : EIO))));
    // Ours, or the one another process linked first.
    const QCoreResult loaded = loadKey();
    // Changed to 6 so that ENOENT, a signal between loadKey and key(), does not reach callers as a
    // result code.
    if (loaded.code() == ENOENT)
        return QCoreResult::failure(
            6, QStringLiteral("The key file %1 vanished while it was made").arg(m_keyFilePath));
    return loaded;
}
