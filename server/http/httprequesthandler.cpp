/*
 * Answers one HTTP request of a connection. service() sets default headers and hands paths under
 * "/api/" to the API and the rest to static files; both sides check their configuration switch,
 * then the login, before doing any work. Short answers write the response and call finish(), which
 * drops the request's objects and emits requestFinished(). Commands, streams and files outlive the
 * first call: they go on from callbacks held in m_callbacks or from the socket's bytesWritten
 * signal. release() undoes those subscriptions, and restart() makes the handler ready for another
 * service() call.
 */
#include "server/http/httprequesthandler.h"

#include "server/http/httpconnectionhandler.h"
#include "server/http/httprequest.h"
#include "server/http/httpresponse.h"
#include "server/users/ifusermanager.h"
#include "server/users/passwordhash.h"
#include "server/users/usercredentials.h"

#include "framework/ioxml.h"
#include "media/ifchannels.h"
#include "media/videostream.h"

#include "core/app.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifframe.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifplugin.h"
#include "core/ifuserex.h"
#include "core/iomanager.h"
#include "core/logtext.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QHostAddress>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <functional>

namespace {

// The closing slash belongs to the prefix: path.mid(kApi.size()) then yields the bare name,
// "/api/monitor" giving "monitor", while "/api" alone is treated as a static file.
const QByteArray kApi = "/api/";

// The value is written only on success, so callers preset their default and may ignore the result.
// Empty text, as an absent parameter gives, counts as no integer.
bool isInteger(const QByteArray &text, int *value)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok && value)
        *value = number;
    return ok;
}

// A code outside the list gets the phrase of 500, so a new code returned by httpStatusOf() needs a
// case here too.
QByteArray statusText(int code)
{
    switch (code) {
    case 200:
        return "OK";
    case 204:
        return "No content";
    case 400:
        return "Bad request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not found";
    case 405:
        return "Method not allowed";
    case 406:
        return "Not acceptable";
    case 408:
        return "Request timeout";
    case 501:
        return "Not implemented";
    default:
        return "Internal server error";
    }
}

// The name of the root element that a record is written with (and read
// from), as the writer gives it.
QString rootName(const std::function<void(QIoXmlWriter &)> &write)
{
    // The record is written to memory and read back only as far as its first start element. A
    // record that writes no element gives an empty string, which postCommand() takes as "no root
    // known".
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    QIoXmlWriter ioWriter(writer);
    write(ioWriter);
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return reader.name().toString();
    }
    return QString();
}

// The server thread's reader of command bodies: building a reader costs more
// than reading a small body with it. It is cleared once per body: after it,
// or before the next one when a reading did not get to the end.
class BodyReader
{
public:
    // One reader per thread, hence no lock. It serves one body at a time: a second start() before
    // done() clears the stream that the first caller is still reading.
    static BodyReader &local()
    {
        thread_local BodyReader reader;
        return reader;
    }
    QXmlStreamReader &start(const QByteArray &body)
    {
        // Still in use means that the previous reading never reached done(); its leftover text
        // would otherwise stand in front of this body.
        if (m_inUse)
            m_stream.clear();
        m_inUse = true;
        m_stream.addData(body);
        return m_stream;
    }
    void done()
    {
        // Clearing also resets the error state of a malformed body, which would otherwise make the
        // next reading fail at once.
        m_stream.clear();
        m_inUse = false;
    }

private:
    QXmlStreamReader m_stream;
    // True from start() until done().
    bool m_inUse = false;
};

// The server thread's writer of command answers: UTF-8 text as Qt's stream
// writer would give it, without building a writer and encoding its text for
// each answer. Between answers it is emptied, so an answer is what a new
// writer would give.
QByteArray writeAnswer(IfCmd *command)
{
    thread_local QIoXmlText text;
    QIoXmlWriter writer(text);
    command->writeResponseXml(writer);
    return text.take();
}

// The device list as the device manager's items would give it: an element
// "item" per device with the attributes in the manager's order, which decides
// their order in the text.
QByteArray deviceListBody(const QVector<QDeviceItem> &items)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("devices"));
    document.appendChild(root);
    for (const QDeviceItem &device : items) {
        QDomElement item = document.createElement(QStringLiteral("item"));
        item.setAttribute(QStringLiteral("text"), device.name);
        item.setAttribute(QStringLiteral("icon"), device.icon);
        item.setAttribute(QStringLiteral("object"), device.id);
        root.appendChild(item);
    }
    // The argument is the indent per level, in blanks.
    return document.toByteArray(1);
}

// The device lists answered lately by the server thread, each with the items
// it shows, the latest first. A request is answered with the one that shows
// exactly the items its user may see now, which are found anew every time.
struct DeviceListAnswer
{
    // The key of the entry: it is compared as a whole, so the order of the items counts as well.
    QVector<QDeviceItem> items;
    QByteArray body;
};
// A 17th different list pushes out the one that has gone unused the longest.
constexpr int kDeviceListAnswers = 16;

// A small cache in order of last use. With the lists A, B, C stored, a request showing C is
// compared with A, B and C, moves C to the front (C, A, B) and gets its stored body. Nothing has
// to be invalidated when devices or rights change: the changed items match no entry, a new body is
// built, and the outdated entry drifts to the end.
QByteArray deviceListAnswer(const QVector<QDeviceItem> &items)
{
    thread_local QList<DeviceListAnswer> answers;
    for (int i = 0; i < answers.size(); ++i) {
        if (answers.at(i).items == items) {
            if (i > 0)
                answers.move(i, 0);
            return answers.first().body;
        }
    }
    answers.prepend({items, deviceListBody(items)});
    if (answers.size() > kDeviceListAnswers)
        answers.removeLast();
    return answers.first().body;
}

// Comparing with fixed characters keeps the test independent of the locale and defined for bytes
// above 127, which are negative where char is signed.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The credentials of a header "Basic <token>": two words between blanks,
// the first "basic" in any case.
bool basicToken(const QByteArray &header, QByteArray *token)
{
    // The words are marked in place and copied only at the end. For "basic  QQ==" the sizes become
    // 5 and 4, and the token is "QQ=="; it stays untouched when the header is refused.
    const char *at = header.constData();
    const char *end = at + header.size();
    const char *starts[2] = {nullptr, nullptr};
    int sizes[2] = {0, 0};
    int count = 0;
    while (at < end) {
        while (at < end && isBlank(*at))
            ++at;
        // Trailing blanks end here; without this check they would count as a further word of
        // length 0.
        if (at == end)
            break;
        const char *start = at;
        while (at < end && !isBlank(*at))
            ++at;
        // A third word refuses the header and also keeps the index within the two-element arrays.
        if (count == 2)
            return false;
        starts[count] = start;
        sizes[count] = int(at - start);
        ++count;
    }
    if (count != 2 || sizes[0] != 5 || qstrnicmp(starts[0], "basic", 5) != 0)
        return false;
    *token = QByteArray(starts[1], sizes[1]);
    return true;
}

// Several results share a code: a failed command and one with an invalid argument both answer 400.
// Results that are not listed answer 500.
int httpStatusOf(qint32 result)
{
    switch (result) {
    case QCmdResult::Succeeded:
        return 200;
    case QCmdResult::Failed:
    case QCmdResult::InvalidArgument:
        return 400;
    case QCmdResult::PermissionDenied:
        return 403;
    case QCmdResult::TimedOut:
        return 408;
    case QCmdResult::Unrecognized:
    case QCmdResult::NotSupported:
        return 501;
    default:
        return 500;
    }
}

// An XML media type: "application/xml", "text/xml" or "<type>/<name>+xml",
// with or without parameters. A form of a web page can only post
// "application/x-www-form-urlencoded", "multipart/form-data" or "text/plain"
// without asking the server first, so a command body that says it is XML
// was not posted by a form of another site.
bool isXmlContentType(const QByteArray &header)
{
    // "Application/XML; charset=utf-8" is cut at the semicolon and becomes "application/xml". An
    // absent header leaves an empty type, which is refused, and so is "/a+xml", since the slash
    // must have a type before it.
    const int semicolon = header.indexOf(';');
    const QByteArray type = (semicolon < 0 ? header : header.left(semicolon)).trimmed().toLower();
    return type == "application/xml" || type == "text/xml"
        || (type.endsWith("+xml") && type.indexOf('/') > 0);
}

// Whether the header "Origin" names this server: the scheme of this
// connection and the host and port that the request was sent to (its
// header "Host").
bool isOwnOrigin(const QByteArray &origin, const QByteArray &host, bool https)
{
    const QByteArray scheme = https ? "https://" : "http://";
    const QByteArray text = origin.trimmed().toLower();
    if (!text.startsWith(scheme) || host.trimmed().isEmpty())
        return false;
    const int defaultPort = https ? 443 : 80;
    // "name[:port]" or "[v6][:port]" as both headers write it.
    const auto split = [defaultPort](const QByteArray &authority, QByteArray *name, int *port) {
        // Only a colon behind the closing bracket starts a port. In "[::1]:8443" the bracket is at
        // 4 and the colon at 5, giving port 8443; in "[::1]" the last colon is at 2, so the
        // default port stays. A plain name without a colon has -1 for both and keeps the default
        // as well.
        const int close = authority.lastIndexOf(']');
        const int colon = authority.lastIndexOf(':');
        *port = defaultPort;
        if (colon > close) {
            bool ok = false;
            *port = authority.mid(colon + 1).toInt(&ok);
            // A colon without a number behind it, as in "cam:", makes the header unusable and the
            // origin foreign.
            if (!ok)
                return false;
            *name = authority.left(colon);
        } else {
            *name = authority;
        }
        // An authority consists of name and port alone; a path or user part is refused instead of
        // being cut off.
        return !name->isEmpty() && !name->contains('/') && !name->contains('@');
    };
    QByteArray originName;
    QByteArray hostName;
    int originPort = 0;
    int hostPort = 0;
    return split(text.mid(scheme.size()), &originName, &originPort)
        && split(host.trimmed().toLower(), &hostName, &hostPort) && originName == hostName
        && originPort == hostPort;
}

} // namespace

// The owner is the device that a request means when it names none, see targetDevice(); the number
// marks the log lines.
HttpRequestHandler::HttpRequestHandler(int number, const QString &owner, QObject *parent,
    IfApp *app, IfTaskQueue *scheduler, const QHttpConfigurationInfo &config)
    : QObject(parent)
    , m_app(app)
    , m_owner(owner)
    , m_number(number)
    , m_config(config)
    , m_callbacks(scheduler)
{ }

// The video stream knows this object by its address and the callbacks point to it, so both must be
// gone before the members are destroyed.
HttpRequestHandler::~HttpRequestHandler()
{
    release();
}

// Undoes what a request has started. It may run at any point and more than once, since each step
// checks or tolerates that there is nothing to undo.
void HttpRequestHandler::release()
{
    // Callbacks go first, so that no frame, message or finished command arrives while the members
    // it would use are being dropped.
    m_callbacks.clear();
    if (m_fileConnection)
        disconnect(m_fileConnection);
    m_fileConnection = {};
    // The flag pairs this call with subscribeFirst(): a channel that was found but never
    // subscribed to must not be unsubscribed.
    if (m_audioChannel && m_audioStarted)
        m_audioChannel->unsubscribeFirst();
    m_audioStarted = false;
    // The consumer is removed while m_videoChannel, which the stream was obtained from, is still
    // held. The key must be the same address that videoStream() registered.
    if (m_videoStream)
        m_videoStream->removeSecondConsumer(qint64(quintptr(this)));
    m_videoStream = nullptr;
    m_frameQueue.clear();
    m_monitored = nullptr;
    m_videoChannel = nullptr;
    m_audioChannel = nullptr;
    m_message = nullptr;
    m_command = nullptr;
    m_user = nullptr;
    m_file.reset();
}

// Covers what release() leaves standing. A value missing here would carry over into the next
// request: an old m_lockedSeconds, for example, could turn a plain 401 into one that speaks of a
// lock.
void HttpRequestHandler::restart(int number)
{
    release();
    m_number = number;
    m_response = nullptr;
    m_lockedSeconds = 0;
    m_filter.clear();
    m_videoStreamIndex = 0;
    // onAudioFrame() may have lowered the frame limit for its sound format. Both limits go back to
    // their defaults, and the cleared flag lets the next audio stream size the queue anew.
    m_frameQueue.setMaxAgeMs(QFrameQueue::kDefaultMaxAgeMs);
    m_frameQueue.setMaxFrames(QFrameQueue::kDefaultMaxFrames);
    m_audioQueueSized = false;
}

// A suffix outside the table gives an empty type, which serveFile() answers with 406. The table
// thus also decides which kinds of file are served at all.
QByteArray HttpRequestHandler::mimeType(const QString &suffix)
{
    static const QHash<QString, QByteArray> table {
        {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("htm"), "text/html"},
        {QStringLiteral("html"), "text/html"},
        {QStringLiteral("class"), "application/java"},
        {QStringLiteral("jar"), "application/java-archive"},
        {QStringLiteral("zip"), "application/zip"},
        {QStringLiteral("css"), "text/css"},
        {QStringLiteral("cab"), "application/vnd.ms-cab-compressed"},
        {QStringLiteral("exe"), "application/x-msdownload"},
    };
    return table.value(suffix);
}

// A null command gives an empty body.
QByteArray HttpRequestHandler::commandAnswer(IfCmd *command)
{
    return command ? writeAnswer(command) : QByteArray();
}

// The folder "http" below the application's folder, or below that of the executable when the
// application is null or of another class. cleanPath() leaves no slash at the end, which the
// prefix test in serveFile() counts on.
QString HttpRequestHandler::rootFolder(IfApp *app)
{
    QString folder;
    if (auto *qapp = dynamic_cast<QApp *>(app))
        folder = qapp->applicationFolder();
    else
        folder = QCoreApplication::applicationDirPath();
    return QDir::cleanPath(folder + QStringLiteral("/http"));
}

void HttpRequestHandler::log(const QString &text)
{
    if (m_app && m_app->log())
        m_app->log()->logSoon(text, HttpRequest::logSource(m_number), QStringLiteral("Core"));
}

void HttpRequestHandler::setStatus(int code, const QByteArray &text)
{
    if (m_response)
        m_response->setStatus(code, text);
}

// Emitting comes last because a directly connected slot may restart this handler at once; callers
// therefore return right after finish() and touch no member. Stream and file members stay as they
// are until release().
void HttpRequestHandler::finish()
{
    m_callbacks.clear();
    // A finished handler may wait for the connection's next request before it
    // is deleted: it keeps nothing of this one.
    m_command = nullptr;
    m_message = nullptr;
    m_user = nullptr;
    emit requestFinished();
}

void HttpRequestHandler::service(HttpRequest *request, HttpResponse *response)
{
    m_response = response;
    // These are defaults: files, multipart streams and plain text refusals set a Content-Type of
    // their own later. The three headers against caching also go out with static files.
    response->setHeader(
        QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/xml; charset=utf-8"));
    response->setHeader(QByteArrayLiteral("Cache-Control"),
        QByteArrayLiteral("no-cache, no-store, must-revalidate"));
    response->setHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
    response->setHeader(QByteArrayLiteral("Expires"), QByteArrayLiteral("0"));
    // The decoded path is tested, so "/%61pi/monitor" reaches the API just as "/api/monitor" does.
    if (request->path().startsWith(kApi))
        serviceApi(request);
    else
        serviceStatic(request);
}

// Sets m_user on success only. After a refusal, m_lockedSeconds above 0 tells refuse() that the
// login is locked rather than wrong. Without a user manager nobody gets in.
bool HttpRequestHandler::authorize(HttpRequest *request)
{
    void *face = nullptr;
    if (!m_app || !m_app->pluginManager()
        || !m_app->pluginManager()->queryPlugin(
            QStringLiteral("UserManager"), IfUserManager::kId, &face)
        || !face)
        return false;
    auto *users = static_cast<IfUserManager *>(face);
    QByteArray token;
    if (!basicToken(request->header("Authorization"), &token))
        return false;
    const QByteArray decoded = QByteArray::fromBase64(token);
    // The first colon separates, so a password may contain colons itself: "ann:a:b" is the login
    // "ann" with the password "a:b".
    const int colon = decoded.indexOf(':');
    if (colon < 0)
        return false;
    QUserCredentials credentials;
    credentials.kind = QUserCredentials::Password;
    credentials.login = QString::fromUtf8(decoded.constData(), colon);
    credentials.password
        = QString::fromUtf8(decoded.constData() + colon + 1, decoded.size() - colon - 1);
    // A parent that is a connection handler supplies the address; otherwise it is taken from the
    // response's socket, and with neither it keeps its initial value.
    if (auto *connection = qobject_cast<HttpConnectionHandler *>(parent()))
        credentials.address = connection->peerAddressText();
    else if (auto *socket
        = m_response ? qobject_cast<QAbstractSocket *>(m_response->socket()) : nullptr)
        credentials.address = socket->peerAddress().toString();
    credentials.entry = QLoginEntry::Http;
    // The address makes the check go through the login throttle.
    m_lockedSeconds = 0;
    // Asked before authorise(), so while the lock lasts even the right password is refused without
    // being checked.
    const qint64 lockedMs
        = users->loginLockedMs(QLoginEntry::Http, credentials.address, credentials.login);
    if (lockedMs > 0) {
        // Rounded up, so that 1 ms gives 1 s and 1001 ms give 2 s. Rounding down would turn the
        // last part of a second into 0, which refuse() reads as not locked.
        m_lockedSeconds = (lockedMs + 999) / 1000;
        log(QStringLiteral("Login refused: too many failed logins, locked for %1 s more")
                .arg(m_lockedSeconds));
        return false;
    }
    IfUserEx *user = nullptr;
    // A failed check may still have handed out a user, whose reference has to be given back here.
    if (!users->authorise(credentials, &user) || !user) {
        if (user)
            user->release();
        // A login that exists costs the slow hash of its password: an unknown
        // one costs as much, so that the time of the answer tells nothing.
        if (!users->hasUser(credentials.login))
            QPasswordHash::matchesSalted(credentials.password, unknownLoginHash());
        return false;
    }
    // The reference received from authorise() passes to the holder, which is why it is released by
    // hand only on the failure path above.
    m_user = QIfHolder<IfUserEx>::adopt(user);
    return true;
}

// Computed at the first call and kept for the life of the process. The caller ignores whether the
// password matches; only the time of the comparison is wanted.
const QString &HttpRequestHandler::unknownLoginHash()
{
    static const QString hash
        = QPasswordHash::fromDigest(QPasswordHash::digestOf(QStringLiteral("no such login")));
    return hash;
}

// The realm goes between quotes as it is, so it must not contain a quote itself. m_response has to
// be set, unlike for setStatus(), which tolerates null.
void HttpRequestHandler::refuse(const QByteArray &realm)
{
    setStatus(401, "Unauthorized");
    m_response->setHeader("WWW-Authenticate", "Basic realm=\"" + realm + "\"");
    if (m_lockedSeconds > 0) {
        // A refused login all the same, which tells why and for how long.
        m_response->setHeader("Content-Type", "text/plain; charset=utf-8");
        m_response->setHeader("Retry-After", QByteArray::number(m_lockedSeconds));
        m_response->write(QStringLiteral("Too many failed logins: locked for %1 s more\n")
                              .arg(m_lockedSeconds)
                              .toUtf8(),
            true);
    }
    finish();
}

// API

void HttpRequestHandler::serviceApi(HttpRequest *request)
{
    // Checked before the login, so a disabled API answers 403 without asking for credentials.
    if (!m_config.api) {
        setStatus(403, "Forbidden");
        finish();
        return;
    }
    if (!authorize(request)) {
        refuse("Http");
        return;
    }
    const QByteArray path = request->path();
    const QByteArray method = request->method();
    // The fixed names come before the test of the method: they answer to any method, and a message
    // or command type with one of these names cannot be reached through its own name.
    if (path == "/api/monitor") {
        messageStream(request);
    } else if (path == "/api/video") {
        videoStream(request);
    } else if (path == "/api/audio") {
        audioStream(request);
    } else if (path == "/api/schema") {
        schema(request);
    } else if (path == "/api/deviceList") {
        deviceList();
    } else if (path == "/api/commandList") {
        commandList();
    } else if (method == "GET") {
        // Any other name is taken as a message type: GET "/api/X" streams only the messages of
        // type X.
        messageStream(request);
    } else if (method == "POST") {
        // A refusal has already been answered and finished inside isPostAllowed(), so there is
        // nothing left to do here.
        if (isPostAllowed(request))
            postCommand(request, path.mid(kApi.size()));
    } else {
        setStatus(405, "Method not allowed");
        finish();
    }
}

// An absent "device" parameter and an empty one both mean the handler's own device.
QString HttpRequestHandler::targetDevice(HttpRequest *request) const
{
    const QByteArray device = request->parameter("device");
    return device.isEmpty() ? m_owner : QString::fromUtf8(device);
}

// Builds the name that the object manager knows a target by. Object "video", device "cam" and
// number 3 give "video..live..0..cam..3"; with arch=2 they give "video..arch..2..cam..3". Without
// a number the short form "video..cam" is used, and without an object either the path is empty,
// which findTarget() refuses.
QString HttpRequestHandler::targetPath(HttpRequest *request) const
{
    const QString device = targetDevice(request);
    const QString object = QString::fromUtf8(request->parameter("object"));
    int number = 0;
    if (isInteger(request->parameter("number"), &number)) {
        const QByteArray arch = request->parameter("arch");
        // The mere presence of "arch" selects the archive; when its value is not a number, index 0
        // is used.
        int index = 0;
        isInteger(arch, &index);
        return QStringLiteral("%1..%2..%3..%4..%5")
            .arg(object, arch.isEmpty() ? QStringLiteral("live") : QStringLiteral("arch"))
            .arg(index)
            .arg(device)
            .arg(number);
    }
    if (object.isEmpty())
        return QString();
    return object + QLatin1String("..") + device;
}

// The possible failures (empty path, no manager, unknown object, proxy not attached) give the same
// empty holder, which callers answer with 404. Rights are not looked at here: messageStream() and
// channelPath() ask for them beforehand, and postCommand() passes the user along with the command.
QIfHolder<IfObjectProxy> HttpRequestHandler::findTarget(const QString &path) const
{
    QIfHolder<IfObjectProxy> proxy;
    IfObjectManager *objects = m_app ? m_app->objectManager() : nullptr;
    if (path.isEmpty() || !objects || !objects->contains(path)
        || !objects->queryObject(path, IfObjectProxy::kId, proxy.voidSlot()) || !proxy
        || !proxy->isAttached())
        return QIfHolder<IfObjectProxy>();
    return proxy;
}

// When this returns false the request has been logged, answered with 403 and finished; the caller
// must not write to the response any more.
bool HttpRequestHandler::isPostAllowed(HttpRequest *request)
{
    // A command runs only for a body that says it is XML and, when the
    // client names the page that sent it, for a page of this server: a form
    // of another site in the browser of a logged-in user cannot run one.
    const QByteArray type = request->header("Content-Type");
    // All values are fetched because header() would show only the most recent one and hide a
    // second Origin. A request without that header passes, as programs other than browsers usually
    // send none.
    const QList<QByteArray> origins = request->headers("Origin");
    QString refusal;
    if (!isXmlContentType(type)) {
        refusal = QStringLiteral("the body is not of an XML type (Content-Type \"%1\")")
                      .arg(qLogText(QString::fromLatin1(type)));
    } else if (!origins.isEmpty()
        && (origins.size() > 1
            || !isOwnOrigin(origins.first(), request->header("Host"), m_config.https))) {
        refusal = QStringLiteral("the request comes from the page of another site (Origin \"%1\")")
                      .arg(qLogText(QString::fromLatin1(origins.join(", "))));
    }
    if (refusal.isEmpty())
        return true;
    log(QStringLiteral("POST %1 refused: %2")
            .arg(qLogText(QString::fromUtf8(request->path().mid(kApi.size()))), refusal));
    setStatus(403, "Forbidden");
    finish();
    return false;
}

// Tries the name as a command first, then as a message, and finally explains what was wrong. The
// target is looked up before the name, so an unknown object answers 404 whatever the command is. A
// command that starts leaves the request open until onCommandFinished().
void HttpRequestHandler::postCommand(HttpRequest *request, const QByteArray &name)
{
    QIfHolder<IfObjectProxy> target = findTarget(targetPath(request));
    if (!target) {
        setStatus(404, "Not found");
        finish();
        return;
    }
    IfIoManager *registry = m_app->ioManager();
    const QByteArray typeName = QString::fromUtf8(name).toLatin1();
    QIfHolder<IfMsgBase> created;
    // The root element that a command (its request) or a message of this
    // name reads.
    QString expectedRoot;
    QString expectedKind;
    if (registry && registry->createByName(typeName.constData(), created.slot()) && created) {
        if (QIfHolder<IfCmd> command = created.query<IfCmd>()) {
            // The reader works on the thread's shared stream, so done() has to follow its last
            // use, and the body must be read completely before the command is started.
            BodyReader &body = BodyReader::local();
            QIoXmlReader reader(body.start(request->body()));
            const bool read = command->readRequestXml(reader);
            body.done();
            if (read) {
                // The user goes into the command before the target sees it, so the target can tell
                // on whose behalf it runs.
                command->setContext(m_user.get());
                // The member keeps the command alive after this function returns. It is set, and
                // the callback connected, before request(): a command that finishes inside that
                // call is then answered like any other. For the same reason nothing of this object
                // is touched afterwards, since finish() may already have run.
                m_command = command;
                m_callbacks.connect(
                    command->notify(), this, &HttpRequestHandler::onCommandFinished);
                target->request(command.get());
                return;
            }
            // Only a body that cannot be read needs the name of the root
            // element it should have had.
            expectedRoot = rootName([&](QIoXmlWriter &w) { command->writeRequestXml(w); });
            // Remembered so that the text below can say which of the two kinds was expected.
            expectedKind = QStringLiteral("request");
        }
    }
    // Not a readable command: the same name as a message.
    created = nullptr;
    if (registry && registry->createByName(typeName.constData(), created.slot()) && created) {
        if (QIfHolder<IfMsg> message = created.query<IfMsg>()) {
            QXmlStreamReader stream(request->body());
            QIoXmlReader reader(stream);
            // Commands are excluded here since they have had their turn above; running one as a
            // message would answer 204 without its result.
            if (!created->isCommand() && message->readDataXml(reader)) {
                message->setContext(m_user.get());
                // Held only for the duration of request(). No result of a message is awaited, so
                // 204 follows as soon as the call returns.
                m_message = message;
                target->request(message.get());
                m_message = nullptr;
                setStatus(204, "No content");
                finish();
                return;
            }
            // A root name found by the command attempt takes precedence and is not overwritten.
            if (!created->isCommand() && expectedRoot.isEmpty()) {
                expectedRoot = rootName([&](QIoXmlWriter &w) { message->writeDataXml(w); });
                expectedKind = QStringLiteral("message");
            }
        }
    }
    // No type of this name was found, or it writes no element that could be named; the client then
    // gets a bare 400.
    if (expectedRoot.isEmpty()) {
        log(QStringLiteral("POST %1: no command or message of that name")
                .arg(qLogText(QString::fromUtf8(name))));
        setStatus(400, "Bad request");
        finish();
        return;
    }
    // A command or message that cannot be read from the body: say what it
    // expects, in a few words of text.
    log(QStringLiteral("POST %1: the body is not a readable %2 (%3 bytes); expected the root "
                       "element <%4>")
            .arg(QString::fromLatin1(typeName), expectedKind)
            .arg(request->body().size())
            .arg(expectedRoot));
    // Replaces the XML default of service(), as the explanation is plain text.
    m_response->setHeader("Content-Type", "text/plain; charset=utf-8");
    setStatus(400, "Bad request");
    m_response->write(QStringLiteral("The body is not a readable %1 %2: expected an XML "
                                     "document with the root element <%3>.\n")
                          .arg(QString::fromLatin1(typeName), expectedKind, expectedRoot)
                          .toUtf8(),
        true);
    finish();
}

// Only a successful command sends a body. Other results become a status line alone:
// PermissionDenied, for instance, answers 403 with "Forbidden".
void HttpRequestHandler::onCommandFinished()
{
    log(QStringLiteral("Command finished"));
    if (m_response && m_command) {
        const qint32 result = m_command->status();
        if (result == QCmdResult::Succeeded) {
            const QByteArray xml = commandAnswer(m_command.get());
            setStatus(200, "OK");
            m_response->write(xml, true);
        } else {
            const int code = httpStatusOf(result);
            setStatus(code, statusText(code));
        }
    }
    // The subscription lives in the command's notifier: end it first.
    m_callbacks.clear();
    m_command = nullptr;
    finish();
}

// Existence is checked before rights: an unknown device answers 404, a known one that the user has
// no access to answers 403.
void HttpRequestHandler::schema(HttpRequest *request)
{
    const QString device = targetDevice(request);
    IfDeviceManager *devices = m_app->deviceManager();
    if (!devices || !devices->deviceIds().contains(device)) {
        setStatus(404, "Not found");
        finish();
        return;
    }
    if (!m_user || !m_user->hasAccess(device)) {
        setStatus(403, "Forbidden");
        finish();
        return;
    }
    QIfHolder<IfDeviceInfo> info;
    // An id in the list does not guarantee that the device can be fetched, so this result is
    // tested separately.
    if (!devices->device(device, info.slot()) || !info) {
        setStatus(404, "Not found");
        finish();
        return;
    }
    m_response->write(info->writeXml().toUtf8(), true);
    finish();
}

void HttpRequestHandler::deviceList()
{
    QVector<QDeviceItem> items;
    if (IfDeviceManager *devices = m_app->deviceManager())
        items = devices->deviceItems(QString());
    // Filtering comes before the cache is asked, so a stored body is shared only between users who
    // may see exactly the same devices. Without a device manager the list is empty and the answer
    // is a bare root element.
    items.erase(
        std::remove_if(items.begin(), items.end(),
            [this](const QDeviceItem &item) { return !m_user || !m_user->hasAccess(item.id); }),
        items.end());
    m_response->write(deviceListAnswer(items), true);
    finish();
}

void HttpRequestHandler::commandList()
{
    QList<QByteArray> names;
    if (IfIoManager *registry = m_app->ioManager())
        names = registry->typeNames();
    // Sorted by byte value, upper case before lower case, so the answer does not depend on the
    // order in which the registry gives its names.
    std::sort(names.begin(), names.end());
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("commands"));
    document.appendChild(root);
    for (const QByteArray &name : qAsConst(names)) {
        QDomElement item = document.createElement(QStringLiteral("item"));
        item.setAttribute(QStringLiteral("name"), QString::fromLatin1(name));
        root.appendChild(item);
    }
    setStatus(200, "OK");
    m_response->write(document.toByteArray(1), true);
    finish();
}

// Streams

void HttpRequestHandler::startMultipart(const QByteArray &boundary)
{
    // Status and headers have to be complete before the first write, as in HTTP they precede the
    // body. The boundary must be the one that the matching callback writes behind "--":
    // msgBoundary, videoBoundary or audioBoundary. The stream has no closing part; it runs until
    // release() ends the subscription.
    m_response->setHeader("Content-Type", "multipart/x-mixed-replace; boundary=" + boundary);
    setStatus(200, "OK");
    m_response->setStreamMode();
    m_response->write("\r\n");
}

void HttpRequestHandler::messageStream(HttpRequest *request)
{
    m_monitored = nullptr;
    const QString device = targetDevice(request);
    // Messages of a device go only to users granted that device.
    if (!m_user || !m_user->hasAccess(device)) {
        setStatus(403, "Forbidden");
        finish();
        return;
    }
    // The member keeps the proxy for as long as its notifier is subscribed to.
    m_monitored = findTarget(targetPath(request));
    if (!m_monitored) {
        setStatus(404, "Not found");
        finish();
        return;
    }
    // "/api/monitor" gives the filter "monitor", which onMessage() lets everything through for;
    // any other name is compared with the type of the message.
    m_filter = request->path().mid(kApi.size());
    m_callbacks.connect(m_monitored->messageNotify(), this, &HttpRequestHandler::onMessage);
    startMultipart("msgBoundary");
}

// The type filter comes first because it is cheap and most selective for a named type; then the
// user's rights are asked, and only a message that passes both and finds room in the output is
// turned into XML.
void HttpRequestHandler::onMessage(IfMsg *message, int)
{
    if (!m_response) {
        log(QStringLiteral("Message no response "));
        return;
    }
    if (!message)
        return;
    const QString type = message->typeName();
    if (m_filter != "monitor" && type.toLatin1() != m_filter)
        return;
    log(QStringLiteral("Message %1").arg(type));
    // Starts as the message itself and is replaced when forward() makes a copy for this user. The
    // copy comes with a reference: adopt() takes it over on success, and after a refusal it is
    // released by hand.
    QIfHolder<IfMsg> toSend(message);
    if (m_user) {
        IfMsg *copy = nullptr;
        if (!message->forward(m_user.get(), nullptr, message, &copy)) {
            if (copy)
                copy->release();
            log(QStringLiteral("Message not autorized for this client !"));
            return;
        }
        if (copy)
            toSend = QIfHolder<IfMsg>::adopt(copy);
    }
    // A message that finds the backlog full is dropped and not sent later, so a slow client loses
    // messages instead of letting the output grow without limit.
    if (m_response->pendingBytes() >= kMessageBacklog) {
        log(QStringLiteral("Message buffer overflow !"));
        return;
    }
    QString text;
    QXmlStreamWriter stream(&text);
    stream.setAutoFormatting(true);
    QIoXmlWriter writer(stream);
    toSend->writeDataXml(writer);
    // Content-length counts bytes, so it is taken from the UTF-8 form; a text with an umlaut has
    // fewer characters than bytes.
    const QByteArray xml = text.toUtf8();
    m_response->write("--msgBoundary\r\nContent-type: application/xml; charset=utf-8\r\n"
                      "Content-length: "
        + QByteArray::number(xml.size()) + "\r\n\r\n" + xml + "\r\n");
}

// Builds the same long path as targetPath() after asking for the user's right. Type "video",
// device "cam" and channel 2 need the right "video" and give "video..live..0..cam..2"; with arch=1
// the right is "video.arch" and the path "video..arch..1..cam..2". A missing right gives an empty
// path, so the client sees 404, as for a channel that does not exist.
QString HttpRequestHandler::channelPath(HttpRequest *request, const QString &type) const
{
    const QString device = targetDevice(request);
    int channel = 0;
    isInteger(request->parameter("channel"), &channel);
    const QByteArray arch = request->parameter("arch");
    int index = 0;
    isInteger(arch, &index);
    if (m_user) {
        const QString right = arch.isEmpty() ? type : type + QStringLiteral(".arch");
        if (!m_user->hasRight(device, right, channel))
            return QString();
    }
    return QStringLiteral("%1..%2..%3..%4..%5")
        .arg(type, arch.isEmpty() ? QStringLiteral("live") : QStringLiteral("arch"))
        .arg(index)
        .arg(device)
        .arg(channel);
}

void HttpRequestHandler::videoStream(HttpRequest *request)
{
    // A consumer left from an earlier call is removed before its stream is forgotten; afterwards
    // there would be no way to reach it.
    if (m_videoStream)
        m_videoStream->removeSecondConsumer(qint64(quintptr(this)));
    m_videoStream = nullptr;
    m_videoChannel = nullptr;
    QIfHolder<IfObjectProxy> proxy = findTarget(channelPath(request, QStringLiteral("video")));
    m_videoChannel = proxy.query<IfVideoChannel>();
    if (!m_videoChannel) {
        setStatus(404, "Not found");
        finish();
        return;
    }
    int index = 0;
    isInteger(request->parameter("stream"), &index);
    int width = 0;
    int height = 0;
    isInteger(request->parameter("width"), &width);
    isInteger(request->parameter("height"), &height);
    // The index comes from the client, so its range is checked before the stream is fetched.
    // Without the parameter it is 0, the first stream; an index out of range answers 400.
    IfVideoStream *stream = index >= 0 && index < m_videoChannel->streamCount()
        ? m_videoChannel->stream(index)
        : nullptr;
    if (!stream) {
        m_videoChannel = nullptr;
        m_videoStreamIndex = 0;
        setStatus(400, "Bad request");
        finish();
        return;
    }
    m_videoStreamIndex = index;
    // Being set is what makes release() remove the consumer that is added below.
    m_videoStream = stream;
    startMultipart("videoBoundary");
    // Connected after the head has been written and before the consumer is added: a frame that
    // arrives at once then finds its callback and follows the head.
    m_callbacks.connect(stream->frameNotify(), this, &HttpRequestHandler::onVideoFrame, 0);
    // The client gets the coded frames as they come: a consumer of the
    // second kind, for which the serving side starts no decoder.
    stream->addSecondConsumer(
        qint64(quintptr(this)), width == 0 ? 65535 : width, height == 0 ? 65535 : height);
}

// Sending is driven by arriving frames alone: each one is queued, and at most one frame leaves the
// queue in return. While the client is slow, frames stay in the queue, whose age and count limits
// decide what is given up.
void HttpRequestHandler::onVideoFrame(IfFrame *frame, int)
{
    if (!m_response || !frame)
        return;
    m_frameQueue.push(frame);
    if (m_response->pendingBytes() >= kVideoBacklog)
        return;
    QIfHolder<IfFrame> next;
    if (!m_frameQueue.pop(next.slot()) || !next)
        return;
    // From here on the frame taken from the queue counts, which may be older than the one that has
    // just arrived.
    IfFrameMeta *meta = next->meta();
    QByteArray contentType;
    // Frames of other formats are not sent and, already taken from the queue, are dropped. Below
    // the switch meta is used without a check, so the format 0 given for missing meta must stay
    // outside these three cases.
    switch (meta ? meta->format() : 0) {
    case QMediaFormat::Mpeg4:
        contentType = "Content-type: video/mpeg4\r\n";
        break;
    case QMediaFormat::Mjpeg:
        contentType = "Content-type: image/jpeg\r\n";
        break;
    case QMediaFormat::H264:
        contentType = "Content-type: video/h264\r\n";
        break;
    default:
        return;
    }
    const QByteArray data(reinterpret_cast<const char *>(next->data()), next->size());
    // Each part carries its properties as headers in front of the coded data; X-type is 1 for a
    // key frame, where a decoder can start, and 0 otherwise.
    m_response->write("--videoBoundary\r\n" + contentType
        + "Content-length: " + QByteArray::number(data.size())
        + "\r\nX-type: " + QByteArray::number(quint8(meta->key() ? 1 : 0)) + "\r\nX-width: "
        + QByteArray::number(meta->width()) + "\r\nX-height: " + QByteArray::number(meta->height())
        + "\r\nX-timestamp: " + QByteArray::number(meta->time())
        + "\r\nX-record: " + QByteArray::number(quint8(meta->indicator() ? 1 : 0)) + "\r\nX-flags: "
        + QByteArray::number(quint32(meta->flags())) + "\r\n\r\n" + data + "\r\n");
}

void HttpRequestHandler::audioStream(HttpRequest *request)
{
    // An earlier subscription is ended while its channel is still held; dropping the channel first
    // would leave the subscription without its counterpart.
    if (m_audioChannel && m_audioStarted)
        m_audioChannel->unsubscribeFirst();
    m_audioStarted = false;
    m_audioChannel = nullptr;
    QIfHolder<IfObjectProxy> proxy = findTarget(channelPath(request, QStringLiteral("audio")));
    m_audioChannel = proxy.query<IfAudioChannel>();
    if (!m_audioChannel) {
        setStatus(404, "Not found");
        finish();
        return;
    }
    startMultipart("audioBoundary");
    // The callback is connected before subscribing so that the first frame is not missed, and the
    // flag set afterwards tells release() that there is a subscription to end.
    m_callbacks.connect(
        m_audioChannel->firstFrameNotify(), this, &HttpRequestHandler::onAudioFrame, 0);
    m_audioChannel->subscribeFirst();
    m_audioStarted = true;
}

void HttpRequestHandler::onAudioFrame(IfFrame *frame, int)
{
    if (!m_response || !frame)
        return;
    IfFrameMeta *meta = frame->meta();
    // Done once per stream, at the first frame that states both its rate and its sample count;
    // until then the default limit applies.
    if (!m_audioQueueSized && meta && meta->sampleRate() > 0 && meta->sampleCount() > 0) {
        // PCM frames each stand alone, but a steady stream keeps the oldest
        // queued frame young, so the age rule may never act: bound the queue
        // by about two seconds of sound.
        const qint64 frames
            = qint64(kAudioQueueMs) * meta->sampleRate() / (1000 * qint64(meta->sampleCount()));
        m_frameQueue.setMaxFrames(int(qBound<qint64>(2, frames, QFrameQueue::kDefaultMaxFrames)));
        m_audioQueueSized = true;
    }
    m_frameQueue.push(frame);
    // As with video, the frame waits in the queue while too much output is pending, and a later
    // frame triggers the next attempt.
    if (m_response->pendingBytes() >= kAudioBacklog)
        return;
    QIfHolder<IfFrame> next;
    if (!m_frameQueue.pop(next.slot()) || !next)
        return;
    // The headers must describe the frame that is sent, not the one that arrived. Unlike a video
    // frame, one without meta is sent all the same, with zeros.
    meta = next->meta();
    const QByteArray data(reinterpret_cast<const char *>(next->data()), next->size());
    m_response->write("--audioBoundary\r\nContent-type: audio/L16\r\nContent-length: "
        + QByteArray::number(data.size()) + "\r\nX-frequency: "
        + QByteArray::number(meta ? meta->sampleRate() : 0) + "\r\nX-samples: "
        + QByteArray::number(meta ? meta->sampleCount() : 0) + "\r\nX-timestamp: "
        + QByteArray::number(meta ? meta->time() : 0) + "\r\n\r\n" + data + "\r\n");
}

// Static files

void HttpRequestHandler::serviceStatic(HttpRequest *request)
{
    // The same order as in serviceApi(): switch, login, then method. A client that is not logged
    // in thus gets 401 whatever method it uses.
    if (!m_config.www) {
        setStatus(403, "Forbidden");
        finish();
        return;
    }
    if (!authorize(request)) {
        refuse("User");
        return;
    }
    if (request->method() != "GET") {
        setStatus(405, "Method not allowed");
        finish();
        return;
    }
    serveFile(request);
}

void HttpRequestHandler::serveFile(HttpRequest *request)
{
    QByteArray path = request->path();
    // Only the root has a default page; the path of any other folder ends with 406 below.
    if (path == "/")
        path += "index.htm";
    const QString root = rootFolder(m_app);
    const QString wanted = QString::fromUtf8(path);
    // The cleaned path resolves ".." in the text alone: with the root "/srv/http", the request
    // "/../a" becomes "/srv/a" and is refused.
    const QString cleaned = QDir::cleanPath(root + wanted);
    // The slash behind the root matters: without it the neighbouring folder "/srv/http2" would
    // pass as well. A NUL byte, which "%00" decodes to, is refused because system calls end a file
    // name there.
    if (path.contains('\0') || (cleaned != root && !cleaned.startsWith(root + QLatin1Char('/')))) {
        setStatus(403, "Forbidden");
        finish();
        return;
    }
    const QFileInfo info(cleaned);
    if (!info.exists()) {
        setStatus(404, "Not found");
        finish();
        return;
    }
    // A symbolic link may lead out of the folder; what it leads to counts.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonical = info.canonicalFilePath();
    // An empty canonical root has to refuse by itself: the prefix would shrink to "/", which every
    // absolute path starts with.
    if (canonicalRoot.isEmpty()
        || (canonical != canonicalRoot
            && !canonical.startsWith(canonicalRoot + QLatin1Char('/')))) {
        setStatus(403, "Forbidden");
        finish();
        return;
    }
    // The type follows the name that was requested, not the one a link leads to. Folders have no
    // type and are answered like an unknown suffix.
    const QByteArray mime = info.isDir() ? QByteArray() : mimeType(info.completeSuffix());
    if (mime.isEmpty()) {
        setStatus(406, "Not acceptable");
        finish();
        return;
    }
    // The path that passed the check is opened, not the requested one, which would have its links
    // resolved again.
    m_file = std::make_unique<QFile>(canonical);
    if (!m_file->open(QIODevice::ReadOnly)) {
        m_file.reset();
        setStatus(500, "Internal server error");
        finish();
        return;
    }
    m_response->setHeader("Content-Type", mime);
    // Announced before the first block, so that the client can tell a complete file from a
    // connection that broke off.
    m_response->setHeader("Content-Length", QByteArray::number(m_file->size()));
    setStatus(200, "OK");
    // The file goes out block by block as the socket drains, never read
    // whole into memory.
    if (auto *socket = qobject_cast<QAbstractSocket *>(m_response->socket()))
        m_fileConnection
            = connect(socket, &QIODevice::bytesWritten, this, &HttpRequestHandler::writeFileBlocks);
    // The first blocks are sent from here: bytesWritten comes only after something has been
    // written.
    writeFileBlocks();
}

void HttpRequestHandler::writeFileBlocks()
{
    // The signal may arrive when the file is already done or the handler has been released.
    if (!m_file || !m_response)
        return;
    // Reads on only while less than one block is pending, so fewer than two blocks of a file wait
    // in the output however large it is. When the loop stops, the next bytesWritten signal
    // continues it.
    while (m_response->pendingBytes() < kFileBlock) {
        const QByteArray block = m_file->read(kFileBlock);
        // An empty block means the end of the file, or a reading that failed; both end the answer.
        if (block.isEmpty()) {
            // The connection and the file go before the last write, so that a signal caused by
            // that write cannot enter this function again and finish the request twice.
            if (m_fileConnection)
                disconnect(m_fileConnection);
            m_fileConnection = {};
            m_file.reset();
            m_response->write(QByteArray(), true);
            finish();
            return;
        }
        m_response->write(block, false);
        if (!m_fileConnection)
            continue;
    }
}
