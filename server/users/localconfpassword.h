#pragma once

// The password of the local configuration port, kept in the byte-array value
// "parameter1" of the settings of organisation "TM", application
// "NetworkServer": an ini file "TM/NetworkServer.ini" below the settings root,
// readable by the account that runs the server only.
//
// A new password is always stored protected (framework/protectedvalue.h,
// key file beside the settings). Reading accepts the protected form, the
// scrambled form of earlier builds (server/base/scrambledtext.h) and a plain
// UTF-8 text. A protected value that does not decrypt (the key file
// "protection.key" lost or replaced) is unreadable: the local port then
// refuses every login, and the log says how to reset the password. Nothing
// stored reads as no password.
//
// Thread: any; one lock guards the file.

#include "core/coreresult.h"
#include "framework/protectedvalue.h"
#include "server/users/usercredentials.h"

#include <QMutex>
#include <QString>

struct IfAppLog;

class QLocalConfigurationPassword
{
public:
    explicit QLocalConfigurationPassword(const QString &settingsRoot, IfAppLog *log = nullptr);

    // The stored password (empty unless Set).
    QLocalPasswordState read(QString *password);
    QString read();
    // An empty password removes the stored value.
    QCoreResult store(const QString &password);

    QString filePath() const { return m_filePath; }
    // Whether the bytes are in the scrambled form (a compressed stream).
    static bool isScrambled(const QByteArray &bytes);

private:
    QMutex m_lock;
    const QString m_filePath;
    IfAppLog *const m_log;
    QProtectedValues m_values;
};
