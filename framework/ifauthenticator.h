#pragma once

// The authenticator of one login of the command client: it fills the login
// message's data, and answers the server's authentication challenges.
// Owned by the command client, used on its network thread.

struct QNetAuthData;
struct QNetLoginData;
class QString;

struct IfAuthenticator
{
    /** Slot 0. */
    virtual ~IfAuthenticator() = default;
    /** Slot 1: category is the log category (the server address). */
    virtual bool createLoginRequest(
        const QString &login, const QString &password, const QString &category, QNetLoginData &out)
        = 0;
    /** Slot 2. */
    virtual bool processServerReply(const QNetAuthData &in, QNetLoginData &out) = 0;
};
