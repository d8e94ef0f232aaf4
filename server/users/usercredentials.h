#pragma once

// What an authenticator hands to the user manager, and the temporary
// recorder account the user manager answers.

#include "messages/user_messages/userrecords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The entries that check a password; each keeps a throttle table of its own.
enum class QLoginEntry : int { Command, LocalConfiguration, Http, Events, Proxy };
constexpr int kLoginEntryCount = 5;

// What is stored as the local configuration password.
enum class QLocalPasswordState {
    None, // nothing stored: any password passes on the local port
    Set,
    Unreadable, // stored, but it does not open (its key lost or replaced)
};

struct QUserCredentials
{
    enum Kind : qint32 { None = -1, Password = 0, Domain = 1 };

    qint32 kind = None;
    // The login (password login), or the domain user's name: a short name or
    // a Kerberos principal "name@REALM" (domain login).
    QString login;
    // As the client typed it; never logged.
    QString password;
    QString sid;
    QStringList groupSids;
    QByteArray data;
    // The peer's address; the login throttle counts failures per address
    // and name in the table of the entry.
    QString address;
    QLoginEntry entry = QLoginEntry::Command;
    // Only temporary accounts may pass.
    bool flag = false;

    void reset() { *this = QUserCredentials(); }
};

struct QUserLoginData
{
    QString dvrLogin;
    QString dvrPassword;
    QUserInfo user;
    QUserGroupInfo group;
};
