#pragma once

// The accounts and groups the system knows, read by a child program, with
// only those kept that are not local to this machine and whose status is
// "OK" (the directory's accounts, which administrators map to the server's
// user groups).
//
// The records have the fields of the Windows account lists ("wmic group list
// full", "wmic useraccount list full"), whose output format the two parse
// functions read. On this system the lists come from the account database
// through getent ("getent passwd", "getent group"); what "getent -s files"
// lists is local.
//
// Thread: a reader is used by one thread at a time; a read blocks it while
// the program runs (at most the timeout per run).

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

struct QWmicGroup
{
    QString name;
    QString description;
    QString domain;
    QString localAccount;
    QString sid;
    QString status;
};

struct QWmicUser
{
    QString name;
    QString description;
    QString domain;
    QString fullName;
    QString localAccount;
    QString sid;
    QString status;
};

// The records of the Windows tool's "list full" output (records apart by
// "\r\r\n\r\r\n", lines by "\r\n", lines "Key=value" with case-sensitive
// keys and trimmed values), those with LocalAccount "FALSE" and Status "OK".
QList<QWmicGroup> qWmicParseGroups(const QString &output);
QList<QWmicUser> qWmicParseUsers(const QString &output);

// The records of getent's "group" and "passwd" output. The names in local
// are local accounts (those of the local files; entries of the directory
// services, LDAP or SSSD, are not); every record has the status "OK". The
// domain is the given one, the directory's Kerberos realm; only without it
// does a name qualified as "DOMAIN\name" or "name@domain" give its domain.
// A qualified name keeps its short part. The SID is "S-1-22-1-<uid>" for a
// user and "S-1-22-2-<gid>" for a group, the form the command server gives a
// caller's groups when the Kerberos ticket carries none, so that a group
// chosen from this list matches a domain login. A user's full name is the
// first comma field of its comment and the description the rest. Only
// records that are not local are kept.
QList<QWmicGroup> qAccountGroupsFromGetent(
    const QString &output, const QSet<QString> &local, const QString &domain = QString());
QList<QWmicUser> qAccountUsersFromGetent(
    const QString &output, const QSet<QString> &local, const QString &domain = QString());
// The SIDs of a user id and a group id.
QString qAccountUserSid(const QString &uid);
QString qAccountGroupSid(const QString &gid);
// The account names of getent output (the first field of each line).
QSet<QString> qAccountNamesFromGetent(const QString &output);

class QWmicReader
{
public:
    static constexpr int kTimeoutMs = 300000;
    static const QString kTimedOut; // "Command timed out !"

    // program: getent, by absolute path; timeoutMs: per run; domain: the
    // domain of every account (the default Kerberos realm).
    explicit QWmicReader(const QString &program = QStringLiteral("/usr/bin/getent"),
        int timeoutMs = kTimeoutMs, const QString &domain = QString());

    // Run the program and fill groups() or users(). The error names what
    // went wrong: a program that cannot start ("<program> cannot be started: <reason>"), one
    // that does not finish in time (kTimedOut, and it is killed), or a
    // non-zero exit (its error output, or its exit code without one), in
    // which case its standard output is still read.
    void readGroups();
    void readUsers();

    // Of the last run: empty after a successful one.
    QString error() const { return m_error; }
    // The program's standard output of the last run.
    QString output() const { return m_output; }
    QList<QWmicUser> users() const { return m_users; }
    QList<QWmicGroup> groups() const { return m_groups; }

private:
    // The database's entries and the local names; false when nothing can
    // be classified (error set).
    bool read(const QString &database, QSet<QString> *local);
    // One run; false when it did not start or finish (error set).
    bool run(const QStringList &arguments, QString *output, QString *error);

    const QString m_program;
    const int m_timeoutMs;
    const QString m_domain;
    QString m_error;
    QString m_output;
    QList<QWmicUser> m_users;
    QList<QWmicGroup> m_groups;
};
