/*
 * Checks how short texts are stored encrypted under a key kept in a file, and when reading them
 * back must fail. protect() creates the key file on first use and returns text marked with
 * "tpv1:", and read() turns that back, with a flag that says whether unmarked text is acceptable.
 * A separate Python program works with the same key file, so the stored form is tested against a
 * second implementation and not just against itself. Each test has its own temporary directory and
 * thus its own key.
 */
#include "framework/protectedvalue.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// The source directory macro must be a string literal, since it is joined to the path at compile
// time. The script is then found from any working directory.
const QString kPeer = QStringLiteral(TOLMARC_SOURCE_DIR "/tests/peers/protectedvalue_peer.py");

// The independent reader (Python's cryptography AESGCM); false when it refuses.
bool peerRead(
    const QString &keyFile, const QString &stored, QString *text, const QString &context = {})
{
    QProcess peer;
    QStringList arguments {kPeer, QStringLiteral("read"), keyFile, stored};
    // The context is passed as an extra argument only when there is one; otherwise the peer gets
    // just the mode, the key file and the stored value.
    if (!context.isEmpty())
        arguments << context;
    peer.start(QStringLiteral(TOLMARC_PYTHON), arguments);
    // A timeout, a crash and a non-zero exit code all return false and leave *text as it was. On
    // success the text arrives as hex, so trimming the line end cannot eat spaces that belong to
    // it.
    if (!peer.waitForFinished(30000) || peer.exitStatus() != QProcess::NormalExit
        || peer.exitCode() != 0)
        return false;
    *text = QString::fromUtf8(QByteArray::fromHex(peer.readAllStandardOutput().trimmed()));
    return true;
}

// The text travels as the hex of its UTF-8 bytes, so "p" is sent as "70" and no character depends
// on the encoding of the command line.
QString peerWrite(const QString &keyFile, const QString &text)
{
    QProcess peer;
    peer.start(QStringLiteral(TOLMARC_PYTHON),
        {kPeer, QStringLiteral("write"), keyFile, QString::fromLatin1(text.toUtf8().toHex())});
    // An empty result means failure. That is unambiguous, because even an empty text has a stored
    // form that is not empty.
    if (!peer.waitForFinished(30000) || peer.exitCode() != 0)
        return QString();
    return QString::fromLatin1(peer.readAllStandardOutput().trimmed());
}

class ProtectedValues : public ::testing::Test
{
protected:
    // A fatal failure in SetUp() keeps the test body from running, so no test works with an
    // unusable directory.
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

    // The path depends only on the temporary directory, so all instances and the peer share one
    // key within a test.
    QString keyFile() const
    {
        return QProtectedValues::keyFilePath(m_root.path() + QStringLiteral("/settings"));
    }

    QTemporaryDir m_root;
};

TEST_F(ProtectedValues, KeyFileIsMadeOnFirstUseForTheOwnerOnly)
{
    QProtectedValues values(keyFile());
    EXPECT_FALSE(QFile::exists(keyFile())) << "nothing is made before a value needs the key";
    QString stored;
    ASSERT_TRUE(values.protect(QStringLiteral("secret"), &stored).ok());
    struct stat info;
    ASSERT_EQ(stat(QFile::encodeName(keyFile()).constData(), &info), 0);
    // The mask removes the file type bits from the mode, leaving 0600: read and write for the
    // owner, nothing for others. The 32 bytes are the length of an AES-256 key.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    EXPECT_TRUE(QProtectedValues::isProtected(stored));
    EXPECT_FALSE(stored.contains(QStringLiteral("secret")));

    // Another instance (the console, the next run) uses the same key.
    QProtectedValues again(keyFile());
    QString text;
    ASSERT_TRUE(again.read(stored, QProtectedValues::PlainValues::Refused, &text).ok());
    EXPECT_EQ(text, QStringLiteral("secret"));
}

// Our form is read by an independent implementation, and the other way round.
TEST_F(ProtectedValues, PythonsAesGcmReadsWhatWeProtectAndBack)
{
    QProtectedValues values(keyFile());
    // An empty text, a single byte, characters of several UTF-8 lengths including one of four
    // bytes, and a text of 300 characters.
    const QString texts[] = {QString(), QStringLiteral("p"),
        QString::fromUtf8("Pässwort пароль 密码 \xf0\x9f\x94\x91"), QString(300, QLatin1Char('x'))};
    for (const QString &text : texts) {
        QString stored;
        ASSERT_TRUE(values.protect(text, &stored).ok());
        QString read;
        ASSERT_TRUE(peerRead(keyFile(), stored, &read)) << stored.toStdString();
        EXPECT_EQ(read, text);

        // The peer needs an existing key file, which the protect() call above has made by now.
        const QString theirs = peerWrite(keyFile(), text);
        ASSERT_FALSE(theirs.isEmpty());
        QString ours;
        ASSERT_TRUE(values.read(theirs, QProtectedValues::PlainValues::Refused, &ours).ok());
        EXPECT_EQ(ours, text);
    }
}

// A value bound to a context opens under that context only, in both readers.
TEST_F(ProtectedValues, AValueBoundToAContextOpensOnlyUnderIt)
{
    QProtectedValues values(keyFile());
    // The context holds a character that takes two bytes in UTF-8, so both implementations must
    // encode it the same way to agree.
    const QString context = QString::fromUtf8("server-\xc3\xa4");
    QString stored;
    ASSERT_TRUE(values.protect(QStringLiteral("secret"), context, &stored).ok());
    EXPECT_TRUE(QProtectedValues::isProtected(stored));

    QString text;
    ASSERT_TRUE(peerRead(keyFile(), stored, &text, context));
    EXPECT_EQ(text, QStringLiteral("secret"));
    EXPECT_FALSE(peerRead(keyFile(), stored, &text));
    EXPECT_FALSE(peerRead(keyFile(), stored, &text, QStringLiteral("other")));

    const struct
    {
        QString context;
        bool opens;
    } cases[] = {{context, true}, {QString(), false}, {QStringLiteral("other"), false}};
    for (const auto &c : cases) {
        // Cleared on each pass, because a refused read leaves the text alone and would otherwise
        // show the result of the pass before.
        text.clear();
        EXPECT_EQ(
            values.read(stored, c.context, QProtectedValues::PlainValues::Refused, &text).ok(),
            c.opens)
            << c.context.toStdString();
        EXPECT_EQ(text, c.opens ? QStringLiteral("secret") : QString());
    }
    // A value made without a context does not open under one.
    ASSERT_TRUE(values.protect(QStringLiteral("secret"), &stored).ok());
    EXPECT_FALSE(values.read(stored, context, QProtectedValues::PlainValues::Refused, &text).ok());
}

TEST_F(ProtectedValues, OneChangedByteIsRefused)
{
    QProtectedValues values(keyFile());
    QString stored;
    ASSERT_TRUE(values.protect(QStringLiteral("secret"), &stored).ok());
    // Skips the five characters of "tpv1:". What follows is a 12-byte nonce, the ciphertext and a
    // 16-byte tag, so "secret" gives 12 + 6 + 16 = 34 bytes. The positions below are then 0 and 11
    // in the nonce, 12 and 17 as the first and last ciphertext byte, and 33 at the end of the tag.
    const QByteArray blob = QByteArray::fromBase64(stored.mid(5).toLatin1());
    // In the nonce, the ciphertext and the tag.
    for (int position : {0, 11, 12, blob.size() - 17, blob.size() - 1}) {
        QByteArray changed = blob;
        // Flipping one bit guarantees that the byte differs, whatever value it had.
        changed[position] = char(changed[position] ^ 0x01);
        const QString damaged = QStringLiteral("tpv1:") + QString::fromLatin1(changed.toBase64());
        QString text = QStringLiteral("unchanged");
        // Plain values are accepted here on purpose: a damaged value that carries the mark must
        // fail and not be handed back as plain text.
        const QCoreResult result
            = values.read(damaged, QProtectedValues::PlainValues::Accepted, &text);
        EXPECT_FALSE(result.ok()) << position;
        EXPECT_EQ(text, QStringLiteral("unchanged"));
        EXPECT_FALSE(result.text().contains(QStringLiteral("secret")));
        EXPECT_FALSE(peerRead(keyFile(), damaged, &text)) << position;
    }
    QString text;
    EXPECT_FALSE(
        values
            .read(QStringLiteral("tpv1:not*base64"), QProtectedValues::PlainValues::Accepted, &text)
            .ok());
    // "AAAA" is valid base64 but decodes to 3 bytes, too few for even the nonce and the tag, which
    // need 28.
    EXPECT_FALSE(
        values.read(QStringLiteral("tpv1:AAAA"), QProtectedValues::PlainValues::Accepted, &text)
            .ok());
}

TEST_F(ProtectedValues, PlainValuesReadOnlyWhereTheCallerAllowsThem)
{
    QProtectedValues values(keyFile());
    QString text;
    // Without the "tpv1:" mark a value counts as plain, and the same text is refused or returned
    // unchanged depending on the flag alone.
    EXPECT_FALSE(
        values.read(QStringLiteral("old plain"), QProtectedValues::PlainValues::Refused, &text)
            .ok());
    ASSERT_TRUE(
        values.read(QStringLiteral("old plain"), QProtectedValues::PlainValues::Accepted, &text)
            .ok());
    EXPECT_EQ(text, QStringLiteral("old plain"));
    EXPECT_FALSE(QFile::exists(keyFile())) << "a plain value needs no key";
}

TEST_F(ProtectedValues, AKeyFileOthersMayReadOrOfTheWrongSizeIsRefusedAndKept)
{
    QProtectedValues first(keyFile());
    QString stored;
    ASSERT_TRUE(first.protect(QStringLiteral("secret"), &stored).ok());
    const QByteArray path = QFile::encodeName(keyFile());

    ASSERT_EQ(chmod(path.constData(), 0644), 0);
    // A new instance has not loaded a key yet, so it has to look at the file with its changed
    // mode.
    QProtectedValues open(keyFile());
    QString text;
    const QCoreResult refused = open.read(stored, QProtectedValues::PlainValues::Refused, &text);
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.text().contains(QStringLiteral("mode 644")))
        << refused.text().toStdString();
    // The proper mode is restored so that the next refusal can only come from the size.
    ASSERT_EQ(chmod(path.constData(), 0600), 0);

    QFile file(keyFile());
    ASSERT_TRUE(file.open(QIODevice::Append));
    // One byte more makes 32 + 1 = 33. The size check at the end shows that protect() neither cut
    // the file back nor wrote a new key over it.
    file.write("x");
    file.close();
    QProtectedValues longer(keyFile());
    EXPECT_FALSE(longer.protect(QStringLiteral("other"), &stored).ok());
    EXPECT_EQ(QFile(keyFile()).size(), 33) << "a refused key file is never replaced";
}

TEST_F(ProtectedValues, AnotherKeyDoesNotRead)
{
    QProtectedValues values(keyFile());
    QString stored;
    ASSERT_TRUE(values.protect(QStringLiteral("secret"), &stored).ok());
    QTemporaryDir other;
    // This path lies in another directory, so the key that encrypted the value is not found there.
    QProtectedValues elsewhere(QProtectedValues::keyFilePath(other.path()));
    QString text;
    EXPECT_FALSE(elsewhere.read(stored, QProtectedValues::PlainValues::Refused, &text).ok());
}

} // namespace
