/*
 * Wraps GSS-API so that Kerberos and NTLM handshakes can be run token by token from either side. A
 * package is looked up by name in a fixed table and checked against the mechanisms the library
 * offers; a client or server copies it and uses its identifier to find the mechanism for later
 * calls. Credentials are acquired first, then the context is stepped until its status is no longer
 * Continue. Failing calls throw an exception carrying the major and minor status, from which
 * readable text is built on demand. The mechanism list is shared by the process and filled once
 * under a lock.
 */
#include "framework/wsspi.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <atomic>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace wsspi {

namespace {

// Mechanism object identifiers, DER-encoded.
char kKerberosOid[] = "\x2a\x86\x48\x86\xf7\x12\x01\x02\x02"; // 1.2.840.113554.1.2.2
// Each number takes seven bits per byte, with the high bit set on all but its last byte: 311 is 2
// * 128 + 55, stored as 0x82 0x37.
char kNtlmOid[] = "\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a"; // 1.3.6.1.4.1.311.2.2.10
// The lengths count the identifier bytes only, not the zero that ends the string literal. Both
// descriptors are static, so pointers to them stay valid and are never released.
gss_OID_desc kKerberosMech = {9, kKerberosOid};
gss_OID_desc kNtlmMech = {10, kNtlmOid};

// One supported package. The name is what SspiPackage is looked up by, and the dotted form is what
// findPackage matches later, so dotted and mech must denote the same identifier.
struct PackageEntry
{
    const char *name;
    const char *comment;
    gss_OID mech;
    const char *dotted;
    quint16 rpcId;
    quint32 maxTokenBytes;
};

// An entry added here with a name other than "Kerberos" has its service names converted to the
// host-based form by SspiClient::targetName and SspiServer::acquireCredentials.
const PackageEntry kPackages[] = {
    {"Kerberos", "Kerberos V5 (GSS-API)", &kKerberosMech, "1.2.840.113554.1.2.2", 16, 48000},
    {"NTLM", "NTLM (gss-ntlmssp)", &kNtlmMech, "1.3.6.1.4.1.311.2.2.10", 10, 2888},
};

// Maps the dotted identifier kept in a package back to its table entry; null when no entry
// matches, including for an empty identifier.
const PackageEntry *findPackage(const QByteArray &mechanism)
{
    for (const PackageEntry &entry : kPackages)
        if (mechanism == entry.dotted)
            return &entry;
    return nullptr;
}

// Guards the one-time fill of g_mechanisms. Readers take no lock, so they must call
// loadSecurityInterface first, as the SspiPackage constructor does.
QMutex g_interfaceLock;
std::atomic<bool> g_interfaceLoaded {false};
gss_OID_set g_mechanisms = GSS_C_NO_OID_SET; // kept for the life of the process

// Copies the bytes by their stated length, since a GSS-API buffer need not end in a zero. The
// caller still has to release the buffer.
QString bufferText(const gss_buffer_desc &buffer)
{
    return QString::fromUtf8(static_cast<const char *>(buffer.value), int(buffer.length));
}

// One status can yield several messages. The library keeps its position in context, which must
// start at 0 and returns to 0 after the last message. An error ends the loop but keeps the lines
// already gathered.
void appendMessages(QStringList &lines, OM_uint32 status, int type, gss_OID mech)
{
    OM_uint32 context = 0;
    do {
        OM_uint32 minor = 0;
        gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
        if (GSS_ERROR(gss_display_status(&minor, status, type, mech, &context, &text)))
            return;
        const QString line = bufferText(text);
        gss_release_buffer(&minor, &text);
        if (!line.isEmpty())
            lines << line;
    } while (context != 0);
}

// Tells whether the library listed this mechanism. Before the interface is loaded the answer is
// false; if the membership test fails, present keeps its initial 0.
bool isOffered(gss_OID mech)
{
    if (g_mechanisms == GSS_C_NO_OID_SET)
        return false;
    OM_uint32 minor = 0;
    int present = 0;
    gss_test_oid_set_member(&minor, mech, g_mechanisms, &present);
    return present != 0;
}

} // namespace

SspiException::SspiException(
    const QString &file, int line, int kind, quint32 status, quint32 minorStatus)
    : m_file(file)
    , m_line(line)
    , m_kind(kind < 0 || kind > ErrorUnknown ? ErrorUnknown : kind)
    , m_status(status)
    , m_minorStatus(minorStatus)
{ }

QString SspiException::kindText(int kind)
{
    switch (kind) {
    case ErrorSuccess:
        return QStringLiteral("ErrorSuccess: no errors");
    case ErrorNotInitialized:
        return QStringLiteral("ErrorNotInitialized: SspiInitialize() was not called");
    case ErrorNoLibrary:
        return QStringLiteral("ErrorNoLibrary: provider dll was not found");
    case ErrorNoPackage:
        return QStringLiteral("ErrorNoPackage: no package was found");
    case ErrorPackageEnumerationFailed:
        return QStringLiteral("ErrorPackageEnumerationFailed: EnumerateSecurityPackages() failed");
    case ErrorNoSecurityInterface:
        return QStringLiteral("ErrorNoSecurityInterface: failed to setup security interface");
    case ErrorNoCredentials:
        return QStringLiteral("ErrorNoCredentials: no credentials could be obtained");
    case ErrorNoMemory:
        return QStringLiteral("ErrorNoMemory: not enough memory to complete the operation");
    case ErrorNullPointer:
        return QStringLiteral("ErrorNullPointer: an invalid null pointer was passed");
    case ErrorAuthFailed:
        return QStringLiteral("ErrorAuthFailed: authentication failed");
    case ErrorImpersonationFailed:
        return QStringLiteral("ErrorImpersonationFailed: impersonation failed");
    case ErrorRevertToSelfFailed:
        return QStringLiteral(
            "ErrorRevertToSelfFailed: failed to revert to original security context");
    case ErrorInvalidArrayIndex:
        return QStringLiteral("ErrorInvalidArrayIndex: array index was out of bounds");
    default:
        return QStringLiteral("ErrorUnknown: unknown error");
    }
}

QString statusMessage(quint32 status, quint32 minorStatus)
{
    QStringList lines;
    // Major and minor codes are separate number spaces, so each is decoded with its own type
    // constant; swapping them would give unrelated messages.
    appendMessages(lines, status, GSS_C_GSS_CODE, GSS_C_NO_OID);
    if (minorStatus != 0)
        appendMessages(lines, minorStatus, GSS_C_MECH_CODE, GSS_C_NO_OID);
    return lines.join(QLatin1Char('\n'));
}

QString SspiException::text() const
{
    const QString message = statusMessage(m_status, m_minorStatus);
    // Without a system message the whole text is empty, even though file, line and kind are known;
    // a caller that needs those must use the accessors.
    if (message.isEmpty())
        return QString();
    return m_file + QLatin1Char('(') + QString::number(m_line) + QStringLiteral("):\n")
        + kindText(m_kind) + QLatin1Char('\n') + QStringLiteral("Sspi Error Code: ")
        + QString::number(m_status, 16) + QLatin1Char('\n') + QLatin1Char('\t') + message
        + QLatin1Char('\n');
}

QString exceptionText(const SspiException *exception)
{
    return exception ? exception->text() : QStringLiteral("null sspi exception");
}

void loadSecurityInterface()
{
    QMutexLocker locker(&g_interfaceLock);
    // Checked under the lock, so threads arriving together wait for the first and then find the
    // work done. A failed attempt leaves the flag false, and the next call tries again.
    if (g_interfaceLoaded.load())
        return;
    OM_uint32 minor = 0;
    gss_OID_set mechanisms = GSS_C_NO_OID_SET;
    const OM_uint32 major = gss_indicate_mechs(&minor, &mechanisms);
    // An empty set counts as failure even if the call succeeded; the exception then carries a
    // major status without an error. Any set received is released before the throw, as nothing
    // else would own it.
    if (GSS_ERROR(major) || mechanisms == GSS_C_NO_OID_SET || mechanisms->count == 0) {
        if (mechanisms != GSS_C_NO_OID_SET)
            gss_release_oid_set(&minor, &mechanisms);
        throw SspiException(
            QStringLiteral("src\\wsspi"), 55, ErrorNoSecurityInterface, major, minor);
    }
    // The set is stored before the flag, so whoever sees the flag true also finds the mechanisms
    // in place.
    g_mechanisms = mechanisms;
    g_interfaceLoaded.store(true);
}

bool isSecurityInterfaceLoaded()
{
    return g_interfaceLoaded.load();
}

SspiPackage::SspiPackage() = default;

// An empty name gives the same undescribed package as the default constructor, without loading the
// interface or throwing. The comparison is case-sensitive: "kerberos" is not found.
SspiPackage::SspiPackage(const QString &name)
{
    if (name.isEmpty())
        return;
    loadSecurityInterface();
    const PackageEntry *found = nullptr;
    for (const PackageEntry &entry : kPackages)
        if (name == QLatin1String(entry.name))
            found = &entry;
    // A name missing from the table and a table entry the library does not offer give the same
    // exception. The fields are filled only after this test.
    if (!found || !isOffered(found->mech))
        throw SspiException(QStringLiteral("src\\SspiPackage"), 40, ErrorNoPackage, GSS_S_BAD_MECH);
    m_holdsCopy = true;
    m_name = QString::fromLatin1(found->name);
    m_comment = QString::fromLatin1(found->comment);
    m_version = 1;
    m_rpcId = found->rpcId;
    m_maxTokenBytes = found->maxTokenBytes;
    m_mechanism = found->dotted;
}

SspiPackage::SspiPackage(const SspiPackage &other) = default;
SspiPackage &SspiPackage::operator=(const SspiPackage &other) = default;
SspiPackage::~SspiPackage() = default;

// Guards the descriptive getters, so an undescribed package throws instead of returning empty
// values that could pass for real ones.
void SspiPackage::requireCopy() const
{
    if (!m_holdsCopy)
        throw SspiException(QStringLiteral("src\\SspiPackage"), 142, ErrorNoPackage);
}

QString SspiPackage::name() const
{
    requireCopy();
    return m_name;
}
QString SspiPackage::comment() const
{
    requireCopy();
    return m_comment;
}
quint32 SspiPackage::capabilities() const
{
    requireCopy();
    return m_capabilities;
}
quint16 SspiPackage::version() const
{
    requireCopy();
    return m_version;
}
quint16 SspiPackage::rpcId() const
{
    requireCopy();
    return m_rpcId;
}
quint32 SspiPackage::maxTokenBytes() const
{
    requireCopy();
    return m_maxTokenBytes;
}
QByteArray SspiPackage::mechanism() const
{
    requireCopy();
    return m_mechanism;
}

// The full value is compared first, because GSS_S_CONTINUE_NEEDED is an informational bit and not
// a routine error. GSS_ROUTINE_ERROR then strips the other bits, so refused credentials are
// recognised even when extra bits are set.
int contextStatusFor(quint32 majorStatus)
{
    if (majorStatus == GSS_S_COMPLETE)
        return SspiClient::Done;
    if (majorStatus == GSS_S_CONTINUE_NEEDED)
        return SspiClient::Continue;
    const OM_uint32 routine = GSS_ROUTINE_ERROR(majorStatus);
    // The counterpart of a refused logon: the credentials were not accepted.
    if (routine == GSS_S_DEFECTIVE_CREDENTIAL || routine == GSS_S_CREDENTIALS_EXPIRED)
        return SspiClient::Failed;
    return -1;
}

// These are requests, which a mechanism may not grant in full; what it did grant is returned by
// gss_init_sec_context and kept for grantedFlags().
quint32 SspiClient::contextRequirements()
{
    return GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG | GSS_C_SEQUENCE_FLAG | GSS_C_CONF_FLAG
        | GSS_C_INTEG_FLAG;
}

SspiClient::SspiClient(const SspiPackage &package, const QString &target)
    : m_package(package)
    , m_target(target)
{
    // The package must hold a description (throws otherwise).
    m_package.mechanism();
}

// Each handle is tested because the object may be destroyed at any stage, for example after a
// throw from acquireCredentials, when only some of them exist.
SspiClient::~SspiClient()
{
    OM_uint32 minor = 0;
    if (m_context != GSS_C_NO_CONTEXT)
        gss_delete_sec_context(&minor, &m_context, GSS_C_NO_BUFFER);
    if (m_credentials != GSS_C_NO_CREDENTIAL)
        gss_release_cred(&minor, &m_credentials);
    if (m_targetName != GSS_C_NO_NAME)
        gss_release_name(&minor, &m_targetName);
}

// The result points at a static descriptor, so the one-element mechanism sets built from it need
// no release.
static gss_OID mechOf(const SspiPackage &package)
{
    const PackageEntry *entry = findPackage(package.mechanism());
    return entry ? entry->mech : GSS_C_NO_OID;
}

void SspiClient::acquireCredentials()
{
    OM_uint32 minor = 0;
    // Releasing the old handle first lets the method be called again without leaking. After a
    // failure the object holds no credentials, not the earlier ones.
    if (m_credentials != GSS_C_NO_CREDENTIAL)
        gss_release_cred(&minor, &m_credentials);
    gss_OID_set_desc mechs = {1, mechOf(m_package)};
    const OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs,
        GSS_C_INITIATE, &m_credentials, nullptr, nullptr);
    if (GSS_ERROR(major)) {
        m_credentials = GSS_C_NO_CREDENTIAL;
        throw SspiException(
            QStringLiteral("src\\SspiClient"), 106, ErrorNoCredentials, major, minor);
    }
}

// Builds a user name from the parts, imports it and acquires credentials with the password. If the
// import fails, the acquire step is skipped and the import's status is what gets thrown.
void SspiClient::acquireCredentialsFor(
    const QString &domain, const QString &user, const QString &password)
{
    OM_uint32 minor = 0;
    if (m_credentials != GSS_C_NO_CREDENTIAL)
        gss_release_cred(&minor, &m_credentials);
    m_user = user;
    m_domain = domain;
    QByteArray nameText = user.toUtf8();
    // User "anna" with domain "EXAMPLE" becomes "anna@EXAMPLE"; with an empty domain the name
    // stays "anna".
    if (!domain.isEmpty())
        nameText += '@' + domain.toUtf8();
    gss_buffer_desc nameBuffer = {size_t(nameText.size()), nameText.data()};
    gss_name_t name = GSS_C_NO_NAME;
    OM_uint32 major = gss_import_name(&minor, &nameBuffer, GSS_C_NT_USER_NAME, &name);
    if (!GSS_ERROR(major)) {
        QByteArray secret = password.toUtf8();
        gss_buffer_desc passwordBuffer = {size_t(secret.size()), secret.data()};
        gss_OID_set_desc mechs = {1, mechOf(m_package)};
        major = gss_acquire_cred_with_password(&minor, name, &passwordBuffer, GSS_C_INDEFINITE,
            &mechs, GSS_C_INITIATE, &m_credentials, nullptr, nullptr);
        // The copy of the password does not outlive the call.
        std::memset(secret.data(), 0, size_t(secret.size()));
        // A separate minor status is used so that releasing the name does not overwrite the one
        // the exception below reports.
        OM_uint32 ignored = 0;
        gss_release_name(&ignored, &name);
    }
    if (GSS_ERROR(major)) {
        m_credentials = GSS_C_NO_CREDENTIAL;
        throw SspiException(
            QStringLiteral("src\\SspiClient"), 163, ErrorNoCredentials, major, minor);
    }
}

// Imports the target on first use and caches it for the later steps. An empty target returns
// GSS_C_NO_NAME. The handle belongs to this object and is released in the destructor, so callers
// must not release it.
gss_name_t SspiClient::targetName()
{
    if (m_target.isEmpty() || m_targetName != GSS_C_NO_NAME)
        return m_targetName;
    OM_uint32 minor = 0;
    QByteArray text = m_target.toUtf8();
    gss_OID type = GSS_KRB5_NT_PRINCIPAL_NAME;
    if (m_package.name() != QLatin1String("Kerberos")) {
        // Other mechanisms take the host-based form "service@host".
        const int slash = text.indexOf('/');
        if (slash > 0) {
            text[slash] = '@';
            const int realm = text.indexOf('@', slash + 1);
            if (realm > 0)
                text.truncate(realm);
        }
        type = GSS_C_NT_HOSTBASED_SERVICE;
    }
    gss_buffer_desc buffer = {size_t(text.size()), text.data()};
    const OM_uint32 major = gss_import_name(&minor, &buffer, type, &m_targetName);
    if (GSS_ERROR(major)) {
        m_targetName = GSS_C_NO_NAME;
        m_status = Failed;
        throw SspiException(QStringLiteral("src\\SspiClient"), 255, ErrorAuthFailed, major, minor);
    }
    return m_targetName;
}

// Runs one client step. The library creates m_context on the first call and continues it on later
// ones, so the same object must be used for the whole handshake. Send a non-empty returned token
// to the server, and call again with its reply while status() is Continue.
QByteArray SspiClient::initializeContext(const QByteArray *input)
{
    gss_name_t target = targetName();
    OM_uint32 minor = 0;
    gss_buffer_desc inputBuffer = GSS_C_EMPTY_BUFFER;
    if (input) {
        inputBuffer.length = size_t(input->size());
        inputBuffer.value = const_cast<char *>(input->constData());
    }
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    OM_uint32 granted = 0;
    const OM_uint32 major = gss_init_sec_context(&minor, m_credentials, &m_context, target,
        mechOf(m_package), contextRequirements(), 0, GSS_C_NO_CHANNEL_BINDINGS,
        input ? &inputBuffer : GSS_C_NO_BUFFER, nullptr, &output, &granted, nullptr);
    const int status = contextStatusFor(major);
    QByteArray token;
    // The token is copied out before the library's buffer is released below. It is also kept for a
    // Failed status, so the caller can still forward it to the peer.
    if (status >= 0 && output.length > 0)
        token = QByteArray(static_cast<const char *>(output.value), int(output.length));
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &output);
    // The throw comes after the buffer is released, so nothing leaks. contextMade() and
    // grantedFlags() keep their values from the previous step.
    if (status < 0) {
        m_status = Failed;
        throw SspiException(QStringLiteral("src\\SspiClient"), 255, ErrorAuthFailed, major, minor);
    }
    m_status = status;
    m_contextMade = m_context != GSS_C_NO_CONTEXT;
    m_grantedFlags = granted;
    return token;
}

SspiServer::SspiServer(const SspiPackage &package)
    : m_package(package)
{
    // Throws at construction if the package holds no description, so no server exists without a
    // mechanism identifier.
    m_package.mechanism();
}

SspiServer::~SspiServer()
{
    OM_uint32 minor = 0;
    if (m_context != GSS_C_NO_CONTEXT)
        gss_delete_sec_context(&minor, &m_context, GSS_C_NO_BUFFER);
    if (m_credentials != GSS_C_NO_CREDENTIAL)
        gss_release_cred(&minor, &m_credentials);
    if (m_client != GSS_C_NO_NAME)
        gss_release_name(&minor, &m_client);
}

// Prepares a name from service, if given, and acquires credentials that can only accept. The
// status of the first failing call, import or acquire, ends up in the exception.
void SspiServer::acquireCredentials(const QString &keytab, const QString &service)
{
    OM_uint32 minor = 0;
    if (m_credentials != GSS_C_NO_CREDENTIAL)
        gss_release_cred(&minor, &m_credentials);
    gss_name_t name = GSS_C_NO_NAME;
    OM_uint32 major = GSS_S_COMPLETE;
    if (!service.isEmpty()) {
        QByteArray text = service.toUtf8();
        gss_OID type = GSS_KRB5_NT_PRINCIPAL_NAME;
        // The same conversion as in SspiClient::targetName: "host/server@REALM" becomes
        // "host@server" for mechanisms other than Kerberos.
        if (m_package.name() != QLatin1String("Kerberos")) {
            const int slash = text.indexOf('/');
            if (slash > 0) {
                text[slash] = '@';
                const int realm = text.indexOf('@', slash + 1);
                if (realm > 0)
                    text.truncate(realm);
            }
            type = GSS_C_NT_HOSTBASED_SERVICE;
        }
        gss_buffer_desc buffer = {size_t(text.size()), text.data()};
        major = gss_import_name(&minor, &buffer, type, &name);
    }
    if (!GSS_ERROR(major)) {
        gss_OID_set_desc mechs = {1, mechOf(m_package)};
        const QByteArray table = keytab.toLocal8Bit();
        // The element points into table and the store points at the element, so all three must
        // live until the acquire call returns. An empty path passes no store at all, leaving the
        // choice of key table to the library.
        gss_key_value_element_desc element = {"keytab", table.constData()};
        gss_key_value_set_desc store = {1, &element};
        major = gss_acquire_cred_from(&minor, name, GSS_C_INDEFINITE, &mechs, GSS_C_ACCEPT,
            table.isEmpty() ? GSS_C_NO_CRED_STORE : &store, &m_credentials, nullptr, nullptr);
    }
    if (name != GSS_C_NO_NAME) {
        OM_uint32 ignored = 0;
        gss_release_name(&ignored, &name);
    }
    if (GSS_ERROR(major)) {
        m_credentials = GSS_C_NO_CREDENTIAL;
        throw SspiException(
            QStringLiteral("src\\SspiServer"), 106, ErrorNoCredentials, major, minor);
    }
}

// Runs one server step on the same m_context each time. The client name is recorded only when the
// handshake completes; on the other outcomes clientName() is left as it was.
QByteArray SspiServer::accept(const QByteArray &input)
{
    OM_uint32 minor = 0;
    gss_buffer_desc inputBuffer = {size_t(input.size()), const_cast<char *>(input.constData())};
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    gss_name_t source = GSS_C_NO_NAME;
    const OM_uint32 major = gss_accept_sec_context(&minor, &m_context, m_credentials, &inputBuffer,
        GSS_C_NO_CHANNEL_BINDINGS, &source, nullptr, &output, nullptr, nullptr, nullptr);
    const int status = contextStatusFor(major);
    QByteArray token;
    if (output.length > 0)
        token = QByteArray(static_cast<const char *>(output.value), int(output.length));
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &output);
    m_contextMade = m_context != GSS_C_NO_CONTEXT;
    if (status == SspiClient::Done) {
        if (m_client != GSS_C_NO_NAME)
            gss_release_name(&ignored, &m_client);
        // Ownership moves from the local variable to m_client, which clientNameAttribute needs
        // later. Clearing source keeps the cleanup below from releasing the same name.
        m_client = source;
        source = GSS_C_NO_NAME;
        gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
        if (!GSS_ERROR(gss_display_name(&ignored, m_client, &text, nullptr)))
            m_clientName = bufferText(text);
        // Some mechanisms (gss-ntlmssp) count the terminating zero.
        while (m_clientName.endsWith(QChar(0)))
            m_clientName.chop(1);
        gss_release_buffer(&ignored, &text);
        m_state = Done;
    } else if (status == SspiClient::Continue) {
        m_state = Continue;
    } else if (status == SspiClient::Failed) {
        m_state = Refused;
    }
    // A name returned by a step that did not complete is dropped here, before the possible throw,
    // so it does not leak.
    if (source != GSS_C_NO_NAME)
        gss_release_name(&ignored, &source);
    if (status < 0) {
        m_state = Error;
        throw SspiException(QStringLiteral("src\\SspiServer"), 180, ErrorAuthFailed, major, minor);
    }
    return token;
}

// Returns nothing until accept has reached Done, because m_client is set only then.
QStringList SspiServer::clientNameAttribute(const QByteArray &attribute) const
{
    QStringList values;
    if (m_client == GSS_C_NO_NAME)
        return values;
    OM_uint32 minor = 0;
    gss_buffer_desc name = {size_t(attribute.size()), const_cast<char *>(attribute.constData())};
    // GSS-API requires -1 to ask for the first value; the library then updates the variable and
    // sets it to 0 after the last one.
    int more = -1;
    while (more != 0) {
        int authenticated = 0;
        int complete = 0;
        gss_buffer_desc value = GSS_C_EMPTY_BUFFER;
        gss_buffer_desc display = GSS_C_EMPTY_BUFFER;
        if (GSS_ERROR(gss_get_name_attribute(
                &minor, m_client, &name, &authenticated, &complete, &value, &display, &more)))
            break;
        // Values the mechanism does not mark as authenticated are left out. The display form is
        // preferred, with the raw value used when there is none.
        if (authenticated)
            values.append(bufferText(display.length > 0 ? display : value));
        gss_release_buffer(&minor, &value);
        gss_release_buffer(&minor, &display);
    }
    return values;
}

// Asks Kerberos first and falls back to the account database. GSS-API errors are not reported;
// they just leave the name empty, which leads to the fallback.
QString currentUserName()
{
    OM_uint32 minor = 0;
    gss_OID_set_desc mechs = {1, &kKerberosMech};
    gss_cred_id_t credentials = GSS_C_NO_CREDENTIAL;
    QString name;
    if (!GSS_ERROR(gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs, GSS_C_INITIATE,
            &credentials, nullptr, nullptr))) {
        gss_name_t principal = GSS_C_NO_NAME;
        if (!GSS_ERROR(
                gss_inquire_cred(&minor, credentials, &principal, nullptr, nullptr, nullptr))) {
            gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
            if (!GSS_ERROR(gss_display_name(&minor, principal, &text, nullptr)))
                name = bufferText(text);
            gss_release_buffer(&minor, &text);
            gss_release_name(&minor, &principal);
        }
        // Reached whether or not the inquiry succeeded, since the credentials were acquired either
        // way.
        gss_release_cred(&minor, &credentials);
    }
    if (!name.isEmpty())
        return name;
    // Uses the effective user id, so a process running under a changed identity gets the name of
    // that identity and not of the user who started it.
    if (const passwd *account = getpwuid(geteuid()))
        return QString::fromLocal8Bit(account->pw_name);
    return QString();
}

} // namespace wsspi
