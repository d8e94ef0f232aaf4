#pragma once

// Protected values: how the server and the console keep a secret (a
// password) in their settings. A protected value is a text
//     "tpv1:" base64( nonce (12 bytes) | ciphertext | tag (16 bytes) )
// where the ciphertext is the UTF-8 text encrypted with AES-256-GCM under the
// installation's key, the marker "tpv1" being the associated data. The key is
// 32 random bytes in a key file of mode 0600 beside the settings, created on
// first use; a key file that others may read, that another user owns or that
// is not exactly 32 bytes is refused, never replaced.
//
// A caller may bind a value to a context of its own (for example the name of
// the entry that holds it): the associated data is then the marker, a colon
// and the context's UTF-8 bytes, so the value opens only under that context.
// Without a context the associated data is the marker alone, as before.
//
// Reading accepts the protected form; a value without the marker (one stored
// in the plain form by an older build) is accepted only where the caller says
// plain values still read. A value that does not decrypt (changed, cut, or
// made under another key) is refused. No result text carries a value or the
// key, so results may be logged as they stand.
//
// Thread: any; one lock guards the key.

#include "core/coreresult.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

class QProtectedValues
{
public:
    enum class PlainValues { Refused, Accepted };

    // The key file beside the settings below that root.
    static QString keyFilePath(const QString &settingsRoot);
    static bool isProtected(const QString &stored);

    explicit QProtectedValues(const QString &keyFilePath);
    ~QProtectedValues();
    QProtectedValues(const QProtectedValues &) = delete;
    QProtectedValues &operator=(const QProtectedValues &) = delete;

    // The protected form of the text (a fresh nonce every time).
    QCoreResult protect(const QString &text, QString *stored);
    QCoreResult protect(const QString &text, const QString &context, QString *stored);
    // The text of a stored value.
    QCoreResult read(const QString &stored, PlainValues plainValues, QString *text);
    QCoreResult read(
        const QString &stored, const QString &context, PlainValues plainValues, QString *text);

private:
    QCoreResult key(QByteArray *out);
    QCoreResult loadKey();
    QCoreResult createKey();

    QMutex m_lock;
    const QString m_keyFilePath;
    QByteArray m_key;
};
