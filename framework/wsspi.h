#pragma once

// The security-support wrapper on which domain logins rest. The client side
// of a Kerberos or NTLM handshake runs through GSS-API (MIT krb5; NTLM through
// the gss-ntlmssp mechanism) behind the same shapes the rest of the system
// expects: security packages looked up by name ("Kerberos", "NTLM"), outbound
// credentials of the current user, a client security context stepped token by
// token with the handshake results done (0), failed (1) and continue (2), and
// one exception type with fixed error kinds and texts.
//
// Thread: a package or a client is used by one thread at a time (the network
// thread of the command client that owns it). loadSecurityInterface is safe
// from any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct gss_cred_id_struct;
struct gss_ctx_id_struct;
struct gss_name_struct;

namespace wsspi {

enum ErrorKind : int {
    ErrorSuccess = 0,
    ErrorNotInitialized = 1,
    ErrorNoLibrary = 2,
    ErrorNoPackage = 3,
    ErrorPackageEnumerationFailed = 4,
    ErrorNoSecurityInterface = 5,
    ErrorNoCredentials = 6,
    ErrorNoMemory = 7,
    ErrorNullPointer = 8,
    ErrorAuthFailed = 9,
    ErrorImpersonationFailed = 10,
    ErrorRevertToSelfFailed = 11,
    ErrorInvalidArrayIndex = 12,
    ErrorUnknown = 13,
};

// What the wrapper throws. The status is the GSS-API major status of the call
// that failed (0 when there is none); the minor status is the mechanism's own
// code, which adds the mechanism's reason to the text.
class SspiException
{
public:
    // A kind above 13 is stored as 13.
    SspiException(
        const QString &file, int line, int kind, quint32 status = 0, quint32 minorStatus = 0);

    QString file() const { return m_file; }
    int line() const { return m_line; }
    int kind() const { return m_kind; }
    quint32 status() const { return m_status; }
    quint32 minorStatus() const { return m_minorStatus; }

    // "ErrorNoPackage: no package was found" and so on; kinds outside 0..13
    // give the text of 13.
    static QString kindText(int kind);
    // file "(" line "):\n" kind text "\nSspi Error Code: " status in lower-case
    // hexadecimal "\n\t" the system's message "\n"; empty when the system has
    // no message for the status.
    QString text() const;

private:
    QString m_file;
    int m_line;
    int m_kind;
    quint32 m_status;
    quint32 m_minorStatus;
};

// The text of an exception, or "null sspi exception" without one.
QString exceptionText(const SspiException *exception);

// The system's messages for a major status (and, when not 0, the minor
// status), one per line; empty when there is none.
QString statusMessage(quint32 status, quint32 minorStatus = 0);

// Makes sure the security interface is usable: asks the GSS-API library for
// its mechanisms and keeps the answer for the process. Throws kind 5 when the
// library offers none. Done once; later calls return at once.
void loadSecurityInterface();
bool isSecurityInterfaceLoaded();

// The description of one security package.
class SspiPackage
{
public:
    // An empty package, holding no description.
    SspiPackage();
    // Looks the package up ("Kerberos" or "NTLM"); throws kind 3 (line 40,
    // status GSS_S_BAD_MECH) for a name the system does not offer.
    explicit SspiPackage(const QString &name);
    SspiPackage(const SspiPackage &other);
    SspiPackage &operator=(const SspiPackage &other);
    ~SspiPackage();

    bool holdsCopy() const { return m_holdsCopy; }
    // Each throws kind 3 (line 142) on a package that holds no description.
    QString name() const;
    QString comment() const;
    quint32 capabilities() const;
    quint16 version() const;
    quint16 rpcId() const;
    quint32 maxTokenBytes() const;
    // The mechanism's object identifier in dotted form ("1.2.840.113554.1.2.2").
    QByteArray mechanism() const;

private:
    void requireCopy() const;

    bool m_holdsCopy = false;
    QString m_name;
    QString m_comment;
    quint32 m_capabilities = 0;
    quint16 m_version = 0;
    quint16 m_rpcId = 0;
    quint32 m_maxTokenBytes = 0;
    QByteArray m_mechanism;
};

// The result of one context step, from the GSS-API major status: 0 done,
// 2 continue, 1 failed (credentials refused or expired; the step's token is
// still returned), -1 any other status (the step throws kind 9).
int contextStatusFor(quint32 majorStatus);

// The client side of one handshake.
class SspiClient
{
public:
    enum Status : int { Done = 0, Failed = 1, Continue = 2 };

    // The context flags every step asks for: mutual authentication, replay
    // and sequence detection, integrity and confidentiality. Credentials are
    // never delegated to the server.
    static quint32 contextRequirements();

    // target: the service the handshake authenticates to, in the form
    // "service/host" or "service/host@REALM"; empty for none.
    SspiClient(const SspiPackage &package, const QString &target);
    // Deletes the security context and releases the credentials.
    ~SspiClient();
    SspiClient(const SspiClient &) = delete;
    SspiClient &operator=(const SspiClient &) = delete;

    // Outbound credentials of the current user (the default credential cache
    // for Kerberos); throws kind 6 (line 106) with the call's status.
    void acquireCredentials();
    // Outbound credentials for an explicit identity; the password is used for
    // this call only and not kept. Throws kind 6 (line 163).
    void acquireCredentialsFor(const QString &domain, const QString &user, const QString &password);
    // One step of the handshake: input null for the first step. Returns the
    // token to send (empty when there is none) and sets status(). Throws kind
    // 9 (line 255) with the status of a step that neither completes,
    // continues nor is refused.
    QByteArray initializeContext(const QByteArray *input);

    int status() const { return m_status; }
    bool contextMade() const { return m_contextMade; }
    const SspiPackage &package() const { return m_package; }
    QString target() const { return m_target; }
    // The flags the last step reported as granted.
    quint32 grantedFlags() const { return m_grantedFlags; }

private:
    gss_name_struct *targetName();

    SspiPackage m_package;
    gss_cred_id_struct *m_credentials = nullptr;
    gss_ctx_id_struct *m_context = nullptr;
    gss_name_struct *m_targetName = nullptr;
    bool m_contextMade = false;
    int m_status = Continue;
    quint32 m_grantedFlags = 0;
    QString m_target;
    QString m_user;
    QString m_domain;
};

// The server side of one handshake (the acceptor): inbound credentials from a
// keytab, a security context stepped token by token with the states done
// (0), refused (1), continue (2, the value at start) and error (3), and the
// name of the client once done.
class SspiServer
{
public:
    enum State : int { Done = 0, Refused = 1, Continue = 2, Error = 3 };

    explicit SspiServer(const SspiPackage &package);
    // Deletes the security context and releases the credentials.
    ~SspiServer();
    SspiServer(const SspiServer &) = delete;
    SspiServer &operator=(const SspiServer &) = delete;

    // Inbound credentials. keytab: the key table to read (empty: the one
    // named by KRB5_KTNAME or the system's default); service: the principal
    // whose key accepts ("host/server.example" or "host/server@REALM"),
    // empty for any key of the table. Throws kind 6 (line 106).
    void acquireCredentials(const QString &keytab = QString(), const QString &service = QString());
    // One step with the client's token. Returns the token for the client
    // (also with completion, when the mechanism has one: mutual
    // authentication) and sets state(). Throws kind 9 (line 180) with the
    // status of a step that neither completes, continues nor is refused.
    QByteArray accept(const QByteArray &input);
    int state() const { return m_state; }
    bool contextMade() const { return m_contextMade; }
    const SspiPackage &package() const { return m_package; }
    // The client's name once done ("user@REALM" for Kerberos).
    QString clientName() const { return m_clientName; }
    // The displayed values of one attribute of the client's name (RFC 6680),
    // empty when the mechanism has no such attribute.
    QStringList clientNameAttribute(const QByteArray &attribute) const;

private:
    SspiPackage m_package;
    gss_cred_id_struct *m_credentials = nullptr;
    gss_ctx_id_struct *m_context = nullptr;
    gss_name_struct *m_client = nullptr;
    bool m_contextMade = false;
    int m_state = Continue;
    QString m_clientName;
};

// The name of the current user: the principal of the default Kerberos
// credential cache, else the local account name, else empty.
QString currentUserName();

} // namespace wsspi
