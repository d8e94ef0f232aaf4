/*
 * Builds a throwaway Kerberos realm with the system's own tools and talks to it through GSS-API.
 * start() has to come first: it writes the configuration, points the environment at it, creates
 * the database and the keytab, and launches the KDC. After that addUser() changes the database
 * directly through kadmin.local, while login() asks the running KDC for a ticket and stores it in
 * the credential cache. Acceptor plays the service's side of a handshake with the key from that
 * keytab.
 */
#include "tests/support/framework/krbtestrealm.h"

#include "tests/support/waitfor.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace krbtest {

namespace {

// Binds to port 0 so that the system picks a port, then reads back which one it was; 0 means
// failure. The socket is closed again because the KDC has to bind the port itself.
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream(&file) << text;
    return true;
}

QString nameText(gss_name_t name)
{
    OM_uint32 minor = 0;
    gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
    if (GSS_ERROR(gss_display_name(&minor, name, &text, nullptr)))
        return QString();
    const QString result
        = QString::fromUtf8(static_cast<const char *>(text.value), int(text.length));
    gss_release_buffer(&minor, &text);
    return result;
}

} // namespace

Realm::Realm() = default;

Realm::~Realm()
{
    // Asks the KDC to end and kills it if it is still there after 5 seconds. The waiting matters:
    // the temporary folder is removed after this body, and the KDC keeps its database and log
    // there.
    if (m_kdc.state() != QProcess::NotRunning) {
        m_kdc.terminate();
        if (!m_kdc.waitForFinished(5000)) {
            m_kdc.kill();
            m_kdc.waitForFinished(5000);
        }
    }
}

bool Realm::fail(const QString &reason)
{
    m_skipReason = reason;
    return false;
}

// Fails alike when the program cannot start, takes more than 30 seconds, crashes or exits with
// another code than 0. The merged channels put the tool's error messages into the skip reason.
bool Realm::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_skipReason = program + QStringLiteral(" failed: ")
            + QString::fromLocal8Bit(process.readAll()).trimmed();
        return false;
    }
    return true;
}

bool Realm::start(const QString &service)
{
    for (const char *tool : {"/usr/sbin/krb5kdc", "/usr/sbin/kdb5_util", "/usr/sbin/kadmin.local"})
        if (!QFileInfo(QString::fromLatin1(tool)).isExecutable())
            return fail(QStringLiteral("%1 is not installed").arg(QLatin1String(tool)));
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const quint16 port = freePort();
    if (!port)
        return fail(QStringLiteral("no free port on 127.0.0.1"));
    const QString dir = m_dir.path();
    const QString realm = QString::fromLatin1(kRealm);
    const QString krb5Conf = QStringLiteral(
        "[libdefaults]\n default_realm = %1\n dns_lookup_kdc = false\n dns_lookup_realm = false\n"
        " rdns = false\n dns_canonicalize_hostname = false\n udp_preference_limit = 1\n"
        "[realms]\n %1 = {\n  kdc = 127.0.0.1:%2\n }\n")
                                 .arg(realm)
                                 .arg(port);
    const QString kdcConf = QStringLiteral(
        "[kdcdefaults]\n kdc_listen = 127.0.0.1:%2\n kdc_tcp_listen = 127.0.0.1:%2\n"
        "[realms]\n %1 = {\n  database_name = %3/principal\n  key_stash_file = %3/stash\n"
        "  acl_file = %3/kadm5.acl\n  kdc_listen = 127.0.0.1:%2\n  kdc_tcp_listen = 127.0.0.1:%2\n "
        "}\n"
        "[logging]\n kdc = FILE:%3/kdc.log\n")
                                .arg(realm)
                                .arg(port)
                                .arg(dir);
    if (!writeFile(dir + "/krb5.conf", krb5Conf) || !writeFile(dir + "/kdc.conf", kdcConf)
        || !writeFile(dir + "/kadm5.acl", QString()))
        return fail(QStringLiteral("cannot write the realm's configuration"));
    // Has to precede the first tool and the first GSS-API call: the child processes inherit these
    // variables, and the library in this process reads them too.
    qputenv("KRB5_CONFIG", (dir + "/krb5.conf").toLocal8Bit());
    qputenv("KRB5_KDC_PROFILE", (dir + "/kdc.conf").toLocal8Bit());
    qputenv("KRB5CCNAME", ("FILE:" + dir + "/ccache").toLocal8Bit());
    qputenv("KRB5_KTNAME", ("FILE:" + dir + "/keytab").toLocal8Bit());
    // Both turn the replay cache off, so accepting a token leaves no record outside the realm's
    // folder.
    qputenv("KRB5RCACHENAME", "none:");
    qputenv("KRB5RCACHETYPE", "none");
    qputenv("KRB5_TRACE", (dir + "/trace.log").toLocal8Bit());

    // -s stashes the master key in the file named in kdc.conf, so that the later tools and the KDC
    // open the database without asking for it.
    if (!run(QStringLiteral("/usr/sbin/kdb5_util"),
            {QStringLiteral("create"), QStringLiteral("-s"), QStringLiteral("-r"), realm,
                QStringLiteral("-P"), QStringLiteral("master-key-of-the-test")}))
        return false;
    // The principal must exist before ktadd can export its key; when addprinc fails, ktadd is not
    // run. The keytab is the file that KRB5_KTNAME names, where the acceptor looks.
    if (!run(QStringLiteral("/usr/sbin/kadmin.local"),
            {QStringLiteral("-r"), realm, QStringLiteral("-q"),
                QStringLiteral("addprinc -randkey %1").arg(service)})
        || !run(QStringLiteral("/usr/sbin/kadmin.local"),
            {QStringLiteral("-r"), realm, QStringLiteral("-q"),
                QStringLiteral("ktadd -k %1/keytab %2").arg(dir, service)}))
        return false;

    m_kdc.setProcessChannelMode(QProcess::MergedChannels);
    // -n keeps the KDC in the foreground. Otherwise it would detach itself, and m_kdc would no
    // longer stand for the server that the destructor has to stop.
    m_kdc.start(QStringLiteral("/usr/sbin/krb5kdc"),
        {QStringLiteral("-n"), QStringLiteral("-r"), realm, QStringLiteral("-P"),
            dir + "/kdc.pid"});
    if (!m_kdc.waitForStarted(10000))
        return fail(QStringLiteral("krb5kdc did not start: ") + m_kdc.errorString());
    // Ready once a ticket can be had.
    if (!addUser(QStringLiteral("probe"), QStringLiteral("probe-pass")))
        return false;
    // A started process need not answer on its port yet, so a real login is tried repeatedly. The
    // state is checked first, which spares the login when the KDC has already ended.
    const bool ready = tolmarc::test::waitFor(
        [this] {
            return m_kdc.state() == QProcess::Running
                && login(QStringLiteral("probe"), QStringLiteral("probe-pass"));
        },
        15000);
    if (!ready)
        return fail(QStringLiteral("the KDC on 127.0.0.1:%1 does not answer: %2")
                        .arg(port)
                        .arg(QString::fromLocal8Bit(m_kdc.readAll()).trimmed()));
    // The successful probe left its ticket in the cache. Without this a test would begin already
    // logged in as "probe".
    QFile::remove(dir + "/ccache");
    return true;
}

// Works on the database file, so it needs no running KDC; start() must have created the database.
// kadmin.local splits the query at spaces, so name and password must not contain them.
bool Realm::addUser(const QString &name, const QString &password)
{
    return run(QStringLiteral("/usr/sbin/kadmin.local"),
        {QStringLiteral("-r"), QString::fromLatin1(kRealm), QStringLiteral("-q"),
            QStringLiteral("addprinc -pw %1 %2").arg(password, name)});
}

bool Realm::login(const QString &name, const QString &password)
{
    OM_uint32 minor = 0;
    QByteArray user = name.toUtf8();
    gss_buffer_desc nameBuffer = {size_t(user.size()), user.data()};
    gss_name_t gssName = GSS_C_NO_NAME;
    if (GSS_ERROR(gss_import_name(&minor, &nameBuffer, GSS_C_NT_USER_NAME, &gssName)))
        return false;
    QByteArray secret = password.toUtf8();
    gss_buffer_desc passwordBuffer = {size_t(secret.size()), secret.data()};
    gss_OID_set_desc mechs = {1, const_cast<gss_OID>(gss_mech_krb5)};
    gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
    // Only the Kerberos mechanism is asked for, and only a credential for initiating. This is
    // where the KDC checks the password; the result is not in the default cache yet.
    OM_uint32 major = gss_acquire_cred_with_password(&minor, gssName, &passwordBuffer,
        GSS_C_INDEFINITE, &mechs, GSS_C_INITIATE, &cred, nullptr, nullptr);
    gss_release_name(&minor, &gssName);
    if (GSS_ERROR(major))
        return false;
    // The two 1s let it overwrite an existing credential and make it the default one. After logins
    // of two users, later handshakes therefore run as the second.
    major = gss_store_cred(&minor, cred, GSS_C_INITIATE, gss_mech_krb5, 1, 1, nullptr, nullptr);
    gss_release_cred(&minor, &cred);
    return !GSS_ERROR(major);
}

Acceptor::~Acceptor()
{
    OM_uint32 minor = 0;
    if (m_context)
        gss_delete_sec_context(&minor, &m_context, GSS_C_NO_BUFFER);
}

// The first call creates m_context and later calls continue it, so one object serves one handshake
// and its tokens must come in order. Without a credential of its own the library uses the default
// keytab. Names and flags are filled in only once the status is GSS_S_COMPLETE.
quint32 Acceptor::step(const QByteArray &input, QByteArray &out)
{
    OM_uint32 minor = 0;
    gss_buffer_desc in = {size_t(input.size()), const_cast<char *>(input.constData())};
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    gss_name_t source = GSS_C_NO_NAME;
    OM_uint32 flags = 0;
    gss_cred_id_t delegated = GSS_C_NO_CREDENTIAL;
    const OM_uint32 major = gss_accept_sec_context(&minor, &m_context, GSS_C_NO_CREDENTIAL, &in,
        GSS_C_NO_CHANNEL_BINDINGS, &source, nullptr, &output, &flags, nullptr, &delegated);
    out = QByteArray(static_cast<const char *>(output.value), int(output.length));
    gss_release_buffer(&minor, &output);
    if (major == GSS_S_COMPLETE) {
        m_complete = true;
        m_flags = flags;
        m_clientName = nameText(source);
        // Only the fact that the client passed on a credential is kept; the credential itself is
        // released below.
        m_delegated = delegated != GSS_C_NO_CREDENTIAL;
        gss_name_t target = GSS_C_NO_NAME;
        if (!GSS_ERROR(gss_inquire_context(&minor, m_context, nullptr, &target, nullptr, nullptr,
                nullptr, nullptr, nullptr))) {
            m_targetName = nameText(target);
            gss_release_name(&minor, &target);
        }
    }
    // Outside the branch above, so that both handles are also released after an unfinished or
    // failed step.
    if (source != GSS_C_NO_NAME)
        gss_release_name(&minor, &source);
    if (delegated != GSS_C_NO_CREDENTIAL)
        gss_release_cred(&minor, &delegated);
    return major;
}

} // namespace krbtest
