#include "server/users/passwordhash.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

// The salted form against Python's own PBKDF2 (hashlib), an implementation
// of its own: the stored forms stay readable by any PBKDF2, and the hash is
// taken over the MD5 digest as the comment says.
TEST(PasswordHash, TheSaltedFormIsPbkdf2OverTheDigestAsAnotherImplementationComputesIt)
{
    const QString digest = QPasswordHash::digestOf(QString::fromUtf8("Pässwort"));
    ASSERT_TRUE(QPasswordHash::isDigest(digest));
    const QString stored = QPasswordHash::fromDigest(digest, 20000);
    const QStringList parts = stored.split(QLatin1Char('$'));
    ASSERT_EQ(parts.size(), 4) << stored.toStdString();
    EXPECT_EQ(parts.at(0), QStringLiteral("pbkdf2-sha256"));
    EXPECT_EQ(parts.at(1), QStringLiteral("20000"));
    QProcess python;
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import base64,hashlib,sys\n"
                           "d,s,i=sys.argv[1:4]\n"
                           "print(base64.b64encode(hashlib.pbkdf2_hmac('sha256',d.encode(),"
                           "base64.b64decode(s),int(i))).decode())"),
            digest, parts.at(2), parts.at(1)});
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(QString::fromLatin1(python.readAllStandardOutput().trimmed()), parts.at(3));

    EXPECT_TRUE(QPasswordHash::matchesSalted(QString::fromUtf8("Pässwort"), stored));
    EXPECT_FALSE(QPasswordHash::matchesSalted(QString::fromUtf8("pässwort"), stored));
    // A new salt each time; the default count for new forms.
    EXPECT_NE(QPasswordHash::fromDigest(digest, 20000), stored);
    EXPECT_TRUE(QPasswordHash::fromDigest(digest).startsWith(
        QStringLiteral("pbkdf2-sha256$%1$").arg(QPasswordHash::kIterations)));
}

TEST(PasswordHash, FormsThatCannotBeReadNeverMatch)
{
    const QString digest = QPasswordHash::digestOf(QStringLiteral("pw"));
    const QString good = QPasswordHash::fromDigest(digest, 20000);
    const QStringList parts = good.split(QLatin1Char('$'));
    const QStringList bad {
        QString(),
        digest, // the bare digest is no salted form
        QStringLiteral("pbkdf2-sha1$20000$") + parts.at(2) + '$' + parts.at(3),
        QStringLiteral("pbkdf2-sha256$100$") + parts.at(2) + '$' + parts.at(3), // too few
        QStringLiteral("pbkdf2-sha256$999999999$") + parts.at(2) + '$' + parts.at(3),
        QStringLiteral("pbkdf2-sha256$20000$") + parts.at(2) + '$' + parts.at(3).left(8),
        QStringLiteral("pbkdf2-sha256$20000$!!!!$") + parts.at(3),
        good + QStringLiteral("$x"),
    };
    for (const QString &form : bad) {
        EXPECT_FALSE(QPasswordHash::isSalted(form)) << form.toStdString();
        EXPECT_FALSE(QPasswordHash::matchesSalted(QStringLiteral("pw"), form))
            << form.toStdString();
    }
    EXPECT_TRUE(QPasswordHash::isSalted(good));
    // Only a digest of 32 lower-case hexadecimal digits is hashed.
    for (const QString &text : {QString(), digest.toUpper(), digest.left(31), digest + '0',
             QStringLiteral("g").repeated(32)})
        EXPECT_TRUE(QPasswordHash::fromDigest(text).isEmpty()) << text.toStdString();
}
