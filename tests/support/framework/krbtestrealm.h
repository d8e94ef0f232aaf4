#pragma once

// A Kerberos realm for tests: a KDC of its own on 127.0.0.1 with a temporary
// database, configuration, credential cache and keytab, all under one
// temporary folder. The process's environment points the Kerberos library at
// them (each test case runs in its own process). Stopped by the destructor.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

struct gss_ctx_id_struct;

namespace krbtest {

class Realm
{
public:
    static constexpr const char *kRealm = "TOLMARC.TEST";

    Realm();
    ~Realm();

    // Creates the database, the principals and the keytab of the service,
    // starts the KDC and waits until it answers. False with skipReason() set
    // when the KDC cannot run here.
    bool start(const QString &service = QStringLiteral("host/127.0.0.1"));
    QString skipReason() const { return m_skipReason; }

    bool addUser(const QString &name, const QString &password);
    // Gets a ticket for the user into the default credential cache.
    bool login(const QString &name, const QString &password);

private:
    bool run(const QString &program, const QStringList &arguments);
    bool fail(const QString &reason);

    QTemporaryDir m_dir;
    QProcess m_kdc;
    QString m_skipReason;
};

// A GSS-API acceptor on the keytab of the realm: one handshake.
class Acceptor
{
public:
    ~Acceptor();
    // One step; the GSS major status. out gets the token to send back.
    quint32 step(const QByteArray &input, QByteArray &out);
    QString clientName() const { return m_clientName; }
    QString targetName() const { return m_targetName; }
    quint32 flags() const { return m_flags; }
    bool delegated() const { return m_delegated; }
    bool complete() const { return m_complete; }

private:
    gss_ctx_id_struct *m_context = nullptr;
    QString m_clientName;
    QString m_targetName;
    quint32 m_flags = 0;
    bool m_delegated = false;
    bool m_complete = false;
};

} // namespace krbtest
