#pragma once

// What an authenticator hands to the user manager, and the temporary
// recorder account the user manager answers.

#include "messages/user_messages/userrecords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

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
    // The peer's address; the login throttle counts failures per address.
    QString address;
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
