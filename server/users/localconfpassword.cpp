/*
 * Keeps one password value in an ini file, with a single lock held through each read and each
 * store. A read tries the forms in a fixed order, protected text first, then the compressed form,
 * then plain UTF-8, and returns a state along with the text. A store writes only the protected
 * form, so a value in an older form stays as it is until the next store.
 */
#include "server/users/localconfpassword.h"

#include "core/ifapplog.h"
#include "server/base/scrambledtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtEndian>

namespace {
const QString kKey = QStringLiteral("parameter1");
} // namespace

QLocalConfigurationPassword::QLocalConfigurationPassword(const QString &settingsRoot, IfAppLog *log)
    : m_filePath(settingsRoot + QStringLiteral("/TM/NetworkServer.ini"))
    , m_log(log)
    , m_values(QProtectedValues::keyFilePath(settingsRoot))
{ }

bool QLocalConfigurationPassword::isScrambled(const QByteArray &bytes)
{
    // qCompress: the uncompressed size (32-bit big-endian), then a zlib
    // stream, whose two header bytes are a multiple of 31 with method 8.
    if (bytes.size() < 6)
        return false;
    const quint32 size = qFromBigEndian<quint32>(bytes.constData());
    const auto cmf = static_cast<quint8>(bytes.at(4));
    const auto flg = static_cast<quint8>(bytes.at(5));
    // For the bytes 78 9c, the low four bits of 78 are 8 and 0x789c is 30876 = 31 * 996, so the
    // header passes. The plain text "secret" has 0x65 at index 4, whose low four bits are 5, and
    // fails. The size cap keeps a text that passes by chance from being unpacked into a huge
    // buffer.
    if ((cmf & 0x0f) != 8 || ((cmf << 8) | flg) % 31 != 0 || size > 1024 * 1024)
        return false;
    // An empty result counts as a failed unpacking here, so a declared size of 0 has to be
    // accepted before the trial.
    return size == 0 || !unscrambleText(bytes).isEmpty();
}

// Drops the state: None and Unreadable both come back as an empty text. A caller that must tell
// them apart needs the other overload.
QString QLocalConfigurationPassword::read()
{
    QString password;
    read(&password);
    return password;
}

QLocalPasswordState QLocalConfigurationPassword::read(QString *password)
{
    QMutexLocker locker(&m_lock);
    password->clear();
    QSettings settings(m_filePath, QSettings::IniFormat);
    const QByteArray bytes = settings.value(kKey).toByteArray();
    if (bytes.isEmpty())
        return QLocalPasswordState::None;
    const QString text = QString::fromUtf8(bytes);
    // Once a value is recognised as protected, it does not fall through to the older forms.
    // Otherwise a value that fails to decrypt would itself be taken as the plain password.
    if (QProtectedValues::isProtected(text)) {
        const QCoreResult result
            = m_values.read(text, QProtectedValues::PlainValues::Refused, password);
        if (!result.ok()) {
            password->clear();
            // The key file lies beside the TM folder, so two path() steps lead from
            // <root>/TM/NetworkServer.ini to <root>.
            if (m_log)
                m_log->log(QStringLiteral("Local configuration password not readable (%1): every "
                                          "local login is refused. Put back the key file %2 "
                                          "from the backup of the settings, or reset the "
                                          "password: stop the server, remove the value "
                                          "\"%3\" from %4, start it and set a new password")
                               .arg(result.text(),
                                   QProtectedValues::keyFilePath(
                                       QFileInfo(QFileInfo(m_filePath).path()).path()),
                                   kKey, m_filePath),
                    QStringLiteral("UserManager"), QStringLiteral("Core"));
            return QLocalPasswordState::Unreadable;
        }
        return password->isEmpty() ? QLocalPasswordState::None : QLocalPasswordState::Set;
    }
    *password = isScrambled(bytes) ? unscrambleText(bytes) : text;
    return password->isEmpty() ? QLocalPasswordState::None : QLocalPasswordState::Set;
}

QCoreResult QLocalConfigurationPassword::store(const QString &password)
{
    QMutexLocker locker(&m_lock);
    if (password.isEmpty()) {
        // No password: nothing is kept, not even a protected empty text.
        QSettings settings(m_filePath, QSettings::IniFormat);
        settings.remove(kKey);
        // QSettings writes lazily; sync forces the write now, so that status() reports its
        // outcome.
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return QCoreResult::failure(1, QStringLiteral("Cannot write %1").arg(m_filePath));
        return QCoreResult::success();
    }
    QString stored;
    const QCoreResult result = m_values.protect(password, &stored);
    // Returning before the file is opened leaves the previously stored password in place.
    if (!result.ok())
        return result;
    if (!QDir().mkpath(QFileInfo(m_filePath).path()))
        return QCoreResult::failure(
            1, QStringLiteral("Cannot create the folder of %1").arg(m_filePath));
    {
        // The block ends the settings object before the permissions are set, so it has nothing
        // left to write after that.
        QSettings settings(m_filePath, QSettings::IniFormat);
        settings.setValue(kKey, stored.toUtf8());
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return QCoreResult::failure(1, QStringLiteral("Cannot write %1").arg(m_filePath));
    }
    QFile::setPermissions(m_filePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return QCoreResult::success();
}
