// Authorization, the lists, the device description and command execution of
// the HTTP API, over loopback.

#include "server/http/httprequesthandler.h"
#include "server/http/tests/httpfixture.h"

#include "framework/cmd.h"
#include "framework/ioxml.h"
#include "framework/msg.h"
#include "messages/http_messages/httpmessages.h"
#include "messages/user_messages/usermessages.h"

#include "server/users/passwordhash.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamWriter>

using namespace httptest;

namespace {

// The password holds a colon itself, so the decoded credentials are "admin:admin:pass" and the
// server has to split them at the first colon.
const QByteArray kAdmin = basic("admin", "admin:pass");
const QByteArray kOperator = basic("op", "op-pass");

// The command writes its own request, so the tests post exactly the element names its reader
// expects.
QByteArray requestXml(IfCmd *command)
{
    QByteArray xml;
    QXmlStreamWriter stream(&xml);
    QIoXmlWriter writer(stream);
    command->writeRequestXml(writer);
    return xml;
}

// A command answer as a writer made for it alone gives it.
QByteArray freshAnswer(IfCmd *command)
{
    QString xml;
    QXmlStreamWriter stream(&xml);
    QIoXmlWriter writer(stream);
    command->writeResponseXml(writer);
    return xml.toUtf8();
}

} // namespace

// The server thread writes every command answer with one writer: answers
// written one after the other are each exactly what a new writer gives.
TEST(HttpCommandAnswer, OneWriterAfterTheOtherGivesWhatANewWriterGives)
{
    // The texts cover the empty string, markup characters, the line ends, non-ASCII letters,
    // control characters with a lone surrogate, and a long run. The longest comes last and the
    // empty one first, so round 1 starts with an empty address right after a long one.
    const QStringList texts {QString(), QStringLiteral("Listening on port 8080"),
        QStringLiteral("a<b & c>\"d' ]]>"), QStringLiteral("line\r\nnext\rlast"),
        QString::fromUtf8("\xc3\xbcn\xc3\xaf c\xc3\xb6"
                          "d\xc3\xa9 \xe2\x82\xac"),
        QStringLiteral("\t tab\n"), QStringLiteral("control\a\v") + QChar(0xd800) + QChar(0xfffe),
        QString(3000, QLatin1Char('x'))};
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(i);
            QIfHolder<QHttpGetConfiguration> command(new QHttpGetConfiguration);
            QHttpGetConfigurationResponse &response
                = *qCmdResponse<QHttpGetConfiguration>(command.get());
            response.configuration.interfaceAddr = texts.at(i);
            // Runs from -1 to 6999, so a negative number is written too.
            response.configuration.port = i * 1000 - 1;
            response.configuration.https = round == 1;
            response.state1 = texts.at((i + 1) % texts.size());
            // The three fields take different texts that move on with i, and state2 also shifts
            // with the round. For i = 7 in round 1 the address is text 7, state1 is text 0 (8 % 8)
            // and state2 is text 2 (10 % 8).
            response.state2 = texts.at((i + round + 2) % texts.size());
            const QByteArray answer = HttpRequestHandler::commandAnswer(command.get());
            EXPECT_EQ(answer, freshAnswer(command.get()));
            // Two empty answers would be equal as well, so the comparison alone proves nothing.
            EXPECT_FALSE(answer.isEmpty());
        }
    }
}

TEST_F(HttpServerTest, CredentialsAreCheckedOnEveryRequest)
{
    start();
    // The scheme name counts in any case and spaces around the token are ignored, but a second
    // word after it, another scheme or a decoded text without a colon is refused like a wrong
    // password.
    const QList<QPair<QByteArray, int>> cases {
        {QByteArray(), 401},
        {"Digest " + QByteArray("admin:admin:pass").toBase64(), 401},
        {"Basic " + QByteArray("admin:admin:pass").toBase64() + " extra", 401},
        {"Basic " + QByteArray("admin").toBase64(), 401},
        {basic("admin", "wrong"), 401},
        {basic("nobody", "x"), 401},
        {kAdmin, 200},
        {"BASIC " + QByteArray("admin:admin:pass").toBase64(), 200},
        {"basic   " + QByteArray("op:op-pass").toBase64() + "  ", 200},
    };
    for (const auto &c : cases) {
        const auto reply = call("GET", "/api/deviceList", c.first);
        // Without a reply the optional is empty and must not be dereferenced below, so the test
        // ends here.
        ASSERT_TRUE(reply.has_value()) << c.first.constData();
        EXPECT_EQ(reply->status, c.second) << c.first.constData();
        if (c.second == 401)
            EXPECT_EQ(reply->header("WWW-Authenticate"), "Basic realm=\"Http\"");
    }
}

// A refused login takes as long whether the login exists or not: the stored
// salted hash is slow, and so is the answer to a name nobody has.
TEST_F(HttpServerTest, ARefusedLoginTakesAsLongForAnUnknownNameAsForAKnownOne)
{
    start();
    QUserInfo salted;
    salted.login = QStringLiteral("salty");
    // This login is stored with a QPasswordHash made from the digest, unlike the fixture's users,
    // whose value comes from QUserCache::passwordMd5().
    salted.passwordMd5 = QPasswordHash::fromDigest(QPasswordHash::digestOf("salty-pass"));
    salted.groupId = 2;
    ASSERT_TRUE(m_users->cache().setUser(salted));
    // The time covers the connection as well as the request, because call() connects anew. The
    // same overhead is in both measurements, so the hash has to outweigh it for the comparison to
    // mean something.
    const auto timeOf = [&](const QByteArray &login) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(call("GET", "/api/deviceList", basic(login, "wrong"))->status, 401);
        return timer.elapsed();
    };
    timeOf("warm-up"); // the first unknown name makes the hash it is checked against
    const qint64 known = timeOf("salty");
    const qint64 unknown = timeOf("nobody");
    // The unknown name must take more than half and less than twice the time of the known one:
    // with 80 ms for the known login, 41 to 159 ms pass. A known time of 0 ms fails the second
    // check, as no time is below 0.
    EXPECT_GT(unknown, known / 2) << known << " ms for the known login, " << unknown << " unknown";
    EXPECT_LT(unknown, known * 2) << known << " ms for the known login, " << unknown << " unknown";
}

// One kept-alive connection answers request after request with one handler:
// nothing of an earlier request (its user, its status, its headers) reaches
// the next one.
TEST_F(HttpServerTest, RequestsOfOneConnectionKeepNothingOfTheLastOne)
{
    start();
    // The requests go through this one client and not through call(), which would open a new
    // connection for each and test nothing here.
    RawClient c(m_port);
    const QByteArray body = "<HttpGetConfigurationRequest/>";
    const QByteArray post = "/api/HttpGetConfiguration?object=object.network.http";
    struct Step
    {
        QByteArray method;
        QByteArray target;
        QByteArray authorization;
        QByteArray body;
        int status;
    };
    // Neighbouring steps differ in user or result, so a leftover shows at once. Step 1 sends no
    // credentials right after the administrator's 200 and must get 401; step 7 must succeed right
    // after a wrong password.
    const QList<Step> steps {
        {"POST", post, kAdmin, body, 200},
        {"GET", "/api/deviceList", QByteArray(), {}, 401},
        {"POST", post, kOperator, body, 403},
        {"GET", "/api/deviceList", kOperator, {}, 200},
        {"POST", post, QByteArray(), body, 401},
        {"POST", "/api/HttpGetConfiguration?object=object.nothing", kAdmin, body, 404},
        {"GET", "/api/deviceList", basic("admin", "wrong"), {}, 401},
        {"POST", post, kAdmin, body, 200},
        {"GET", "/api/deviceList", kOperator, {}, 200},
    };
    for (int i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step &step = steps.at(i);
        const auto reply = c.exchange(step.method, step.target, step.authorization, step.body);
        // Also fails when the server closes the connection after an earlier step, a refusal
        // included, because the client does not reconnect.
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, step.status);
        // Compares two truth values: the challenge has to be there for 401 and absent for the
        // other statuses.
        EXPECT_EQ(reply->header("WWW-Authenticate").isEmpty(), step.status != 401);
        if (step.target == "/api/deviceList" && step.status == 200) {
            // The operator's list, not the administrator's.
            EXPECT_FALSE(reply->body.contains("object=\"dvr1\""));
            EXPECT_TRUE(reply->body.contains("object=\"tolmarc\""));
        }
        if (step.method == "POST" && step.status == 200)
            EXPECT_TRUE(reply->body.startsWith("<HttpGetConfigurationResponse>"));
        else if (step.status != 200)
            EXPECT_TRUE(reply->body.isEmpty()) << reply->body.constData();
    }
}

TEST_F(HttpServerTest, FailedLoginsGoThroughTheThrottle)
{
    // Sets the limit to the number of wrong passwords sent below, so the request after the loop is
    // the first one that meets the lock.
    start({"-users.loginFailureLimit", "3"});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(call("GET", "/api/deviceList", basic("admin", "guess"))->status, 401);
        // A success of another name in between clears nothing.
        EXPECT_EQ(call("GET", "/api/deviceList", basic("op", "op-pass"))->status, 200);
    }
    // The name is locked out at this address now, also for the right
    // password; the answer says so and for how long.
    const auto locked = call("GET", "/api/deviceList", kAdmin);
    ASSERT_TRUE(locked.has_value());
    EXPECT_EQ(locked->status, 401);
    EXPECT_EQ(locked->header("Retry-After"), "300");
    EXPECT_EQ(locked->header("WWW-Authenticate"), "Basic realm=\"Http\"");
    EXPECT_TRUE(locked->body.startsWith("Too many failed logins: locked for 300 s more"));
    EXPECT_TRUE(logged(QStringLiteral("Login `admin` from 127.0.0.1 refused on the HTTP API: too "
                                      "many failed logins, locked for 300 s more")));
    // Same address, other name: the lock holds for the pair of name and address and does not shut
    // out other users behind that address.
    EXPECT_EQ(call("GET", "/api/deviceList", basic("op", "op-pass"))->status, 200);
}

TEST_F(HttpServerTest, TheApiSwitchComesFirst)
{
    start({}, {{QStringLiteral("httpAPI"), false}});
    // Sent without credentials on purpose. A 403 instead of a 401 shows that the switch is looked
    // at before the login, and the missing challenge keeps a client from asking for a password
    // that would not help.
    const auto reply = call("GET", "/api/deviceList", {});
    EXPECT_EQ(reply->status, 403);
    EXPECT_TRUE(reply->header("WWW-Authenticate").isEmpty());
}

TEST_F(HttpServerTest, DeviceListShowsWhatTheUserMayAccess)
{
    start();
    // PUT is answered like GET for the list; for commands it is refused with 405.
    const auto admin = call("PUT", "/api/deviceList", kAdmin);
    ASSERT_EQ(admin->status, 200);
    EXPECT_EQ(admin->header("Content-Type"), "application/xml; charset=utf-8");
    // The list depends on the user and on the moment, so no cache may answer with a stored one.
    EXPECT_EQ(admin->header("Cache-Control"), "no-cache, no-store, must-revalidate");
    EXPECT_TRUE(admin->body.contains("object=\"dvr1\"")) << admin->body.constData();
    EXPECT_TRUE(admin->body.contains("object=\"tolmarc\""));
    const auto op = call("GET", "/api/deviceList", kOperator);
    ASSERT_EQ(op->status, 200);
    EXPECT_FALSE(op->body.contains("object=\"dvr1\""));
    EXPECT_TRUE(op->body.contains("object=\"tolmarc\""));
}

// The list answered is, byte for byte, the device manager's items without the
// devices the user may not access, as they are at the time of the request:
// after a change of a name, of the active state, of a group's devices, with
// users of different rights in turn.
TEST_F(HttpServerTest, DeviceListFollowsDevicesAndRightsAtOnce)
{
    start();
    // Builds the expected list from the device manager and the user's rights at the moment of the
    // call. It has to run after each change and again for each user; a stored result would be out
    // of date.
    const auto expected = [&](const char *login, const char *password) {
        IfUserEx *context = nullptr;
        EXPECT_TRUE(
            m_users->login(QString::fromLatin1(login), QString::fromLatin1(password), &context));
        // Takes over the reference that login() handed out, so the holder releases it at the end
        // of the lambda.
        const QIfHolder<IfUserEx> user = QIfHolder<IfUserEx>::adopt(context);
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("devices"));
        document.appendChild(root);
        m_app->deviceManager()->buildDeviceItems(QString(), root);
        for (QDomElement item = root.firstChildElement(); !item.isNull();) {
            // Fetched before the item may be removed: a removed element has no next sibling, and
            // the loop would end after the first device without access.
            const QDomElement next = item.nextSiblingElement();
            if (!user || !user->hasAccess(item.attribute(QStringLiteral("object"))))
                root.removeChild(item);
            item = next;
        }
        // The comparison is byte for byte, so the indent of 1 has to match the one of the server's
        // answer.
        return document.toByteArray(1);
    };
    const auto device = [&](const char *id) {
        QIfHolder<IfDeviceInfo> info;
        EXPECT_TRUE(m_app->deviceManager()->device(QString::fromLatin1(id), info.slot()));
        return info;
    };
    const auto check = [&](const char *step) {
        // Both users ask twice in turn, so that an answer repeated without any change is compared
        // too, and one user's list would show up in the other's.
        for (int i = 0; i < 2; ++i) {
            const auto admin = call("GET", "/api/deviceList", kAdmin);
            const auto op = call("GET", "/api/deviceList", kOperator);
            // A failed assertion leaves only this lambda: the comparisons of the step are skipped,
            // and the test goes on with the next step.
            ASSERT_TRUE(admin && op) << step;
            EXPECT_EQ(admin->body, expected("admin", "admin:pass")) << step;
            EXPECT_EQ(op->body, expected("op", "op-pass")) << step;
        }
    };
    check("start");
    // The name holds characters that must be escaped in an XML attribute.
    device("dvr1")->setName(QStringLiteral("Recorder <one> & \"1\""));
    check("renamed");
    device("dvr1")->setActive(false);
    check("inactive");
    device("dvr1")->setActive(true);
    device("dvr1")->setName(QStringLiteral("Recorder 1"));
    // None of the fixture's groups names this device, so it has to stay out of both lists although
    // it is active.
    device("dvr2")->setActive(true);
    check("active again, and a device nobody may access");
    // Has the id of the fixture's operators group, so it takes that group's place and applies to
    // the user "op" without a new login being set up.
    QUserGroupInfo operators;
    operators.id = 2;
    operators.name = QStringLiteral("Operators");
    for (const char *id : {"tolmarc", "dvr1"}) {
        QUserGroupDevice granted;
        granted.device = QString::fromLatin1(id);
        operators.devices.append(granted);
    }
    m_users->cache().setGroup(operators);
    check("operators granted dvr1");
    // The expected list is filtered with the same rights, so it would also match if the grant had
    // no effect. This looks for the device itself.
    EXPECT_TRUE(call("GET", "/api/deviceList", kOperator)->body.contains("object=\"dvr1\""));
}

TEST_F(HttpServerTest, CommandListAndSchema)
{
    start();
    const auto list = call("GET", "/api/commandList");
    ASSERT_EQ(list->status, 200);
    // The list names commands and messages alike: the first is a command, the second a message.
    EXPECT_TRUE(list->body.contains("name=\"HttpGetConfiguration\""));
    EXPECT_TRUE(list->body.contains("name=\"UserImpersonate\""));

    const auto own = call("GET", "/api/schema");
    ASSERT_EQ(own->status, 200);
    EXPECT_TRUE(own->body.contains("object.network.http")) << own->body.left(400).constData();
    EXPECT_EQ(call("GET", "/api/schema?device=dvr1", kAdmin)->status, 200);
    // A device that exists but is closed to the user gives 403, an unknown one 404.
    EXPECT_EQ(call("GET", "/api/schema?device=dvr1", kOperator)->status, 403);
    EXPECT_EQ(call("GET", "/api/schema?device=nothing", kAdmin)->status, 404);
}

TEST_F(HttpServerTest, CommandsRunOnTheTargetWithTheUser)
{
    start();
    auto command = qIoCreate<QHttpGetConfiguration>(m_app->ioManager());
    // Written once and posted several times below; the same body serves for the refusals, so they
    // can't come from the body.
    const QByteArray body = requestXml(command.get());
    const auto ok = call("POST", "/api/HttpGetConfiguration?object=object.network.http", kAdmin,
        body, "Content-Type: application/xml; charset=utf-8\r\n");
    ASSERT_EQ(ok->status, 200);
    EXPECT_TRUE(ok->body.startsWith("<HttpGetConfigurationResponse>")) << ok->body.constData();
    EXPECT_TRUE(ok->body.contains("<state1>Listening on port"));
    // The client cuts the body to this length when the header is there, so what this shows is that
    // the header exists: a chunked answer would have none and give 0.
    EXPECT_EQ(ok->header("Content-Length").toInt(), ok->body.size());

    // The handler's rule sees the user of the request.
    EXPECT_EQ(call("POST", "/api/HttpGetConfiguration?object=object.network.http", kOperator, body)
                  ->status,
        403);
    EXPECT_EQ(
        call("POST", "/api/HttpGetConfiguration?object=object.nothing", kAdmin, body)->status, 404);
    // An unknown command is an error of the request (400), while an unknown object is something
    // not found (404).
    EXPECT_EQ(call("POST", "/api/NoSuchCommand?object=object.test", kAdmin, body)->status, 400);
    // An unreadable body: 400 with a short text that names the root element
    // the command reads, and a log line.
    const QString root = QRegularExpression("^<(\\w+)").match(QString::fromUtf8(body)).captured(1);
    // The pattern is anchored at the start, so it finds nothing if the writer put an XML
    // declaration first. An empty name would make the checks for it below meaningless.
    ASSERT_FALSE(root.isEmpty());
    // A tag that is cut off, well-formed XML with another root, and no body at all, for which the
    // request carries no Content-Length.
    for (const QByteArray &unreadable :
        {QByteArray("<broken"), QByteArray("<Other/>"), QByteArray()}) {
        SCOPED_TRACE(unreadable.constData());
        const auto refused
            = call("POST", "/api/HttpGetConfiguration?object=object.test", kAdmin, unreadable);
        EXPECT_EQ(refused->status, 400);
        EXPECT_TRUE(refused->header("Content-Type").startsWith("text/plain"));
        EXPECT_TRUE(refused->body.contains("<" + root.toUtf8() + ">")) << refused->body.constData();
    }
    EXPECT_TRUE(logged("POST HttpGetConfiguration: the body is not a readable request"));
    EXPECT_TRUE(logged("expected the root element <" + root + ">"));
    // A name from outside is logged with its control characters escaped.
    EXPECT_EQ(call("POST", "/api/No%0D%0ASuch?object=object.test", kAdmin, body)->status, 400);
    // %0D%0A in the path is decoded to a carriage return and a line feed. The log has them as the
    // four characters \r\n, so that a name can't start a log line of its own.
    EXPECT_TRUE(logged("POST No\\r\\nSuch: no command or message of that name"));
    EXPECT_EQ(call("PUT", "/api/HttpGetConfiguration?object=object.test", kAdmin)->status, 405);
    // number=abc addresses the object, not a channel.
    EXPECT_EQ(
        call("POST", "/api/HttpGetConfiguration?object=object.test&number=abc", kOperator, body)
            ->status,
        200);
    // The first entry belongs to the request just made: the earlier ones to object.test were
    // refused before they reached the object.
    EXPECT_EQ(m_object->users().value(0), QStringLiteral("op"));
}

// A command runs only for a body posted as XML and, when the request names
// the page it comes from, a page of this server: a form of another site in a
// logged-in browser (text/plain, or a foreign Origin) runs nothing.
TEST_F(HttpServerTest, CommandsPostedByAFormOfAnotherSiteAreRefused)
{
    start();
    auto command = qIoCreate<QHttpGetConfiguration>(m_app->ioManager());
    const QByteArray body = requestXml(command.get());
    // Equals the Host header the client sends, which names no port. An Origin without a port
    // therefore counts as this server's page, while one with port 1 does not.
    const QByteArray self = "127.0.0.1";
    struct Case
    {
        const char *name;
        QByteArray headers;
        int status;
    };
    // Rows without a Content-Type get the XML type from RawClient::request(). The row with an
    // empty one has the header line all the same, which keeps that default out.
    const QList<Case> cases {
        {"form as text/plain", "Content-Type: text/plain\r\n", 403},
        {"form url-encoded", "Content-Type: application/x-www-form-urlencoded\r\n", 403},
        {"multipart form", "Content-Type: multipart/form-data; boundary=b\r\n", 403},
        {"no type", "Content-Type: \r\n", 403},
        {"xml from another site", "Origin: http://evil.example\r\n", 403},
        {"xml from another port", "Origin: http://" + self + ":1\r\n", 403},
        {"xml from an opaque origin", "Origin: null\r\n", 403},
        {"xml over https origin", "Origin: https://" + self + "\r\n", 403},
        {"text/plain from the server",
            "Content-Type: text/plain\r\nOrigin: http://" + self + "\r\n", 403},
        {"xml from the server", "Origin: http://" + self + "\r\n", 200},
        {"xml, origin in capitals", "Origin: HTTP://127.0.0.1\r\n", 200},
        {"text/xml", "Content-Type: text/xml\r\n", 200},
        {"xml without origin", {}, 200},
        {"an xml subtype", "Content-Type: application/soap+xml\r\n", 200},
    };
    // Counts the accepted cases, which are also the commands the object must have received: 5 at
    // the end of the table.
    int ran = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply
            = call("POST", "/api/HttpGetConfiguration?object=object.test", kAdmin, body, c.headers);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, c.status);
        if (c.status == 200)
            ++ran;
        // For a refused case this holds at once. A command that ran nevertheless and arrived later
        // makes the count too high, and a later wait or the check after the loop fails.
        ASSERT_TRUE(tolmarc::test::waitFor([&] { return m_object->received().size() == ran; }));
    }
    EXPECT_EQ(m_object->received().size(), ran);
    EXPECT_TRUE(logged("POST HttpGetConfiguration refused: the body is not of an XML type "
                       "(Content-Type \"text/plain\")"));
    EXPECT_TRUE(logged("POST HttpGetConfiguration refused: the request comes from the page of "
                       "another site (Origin \"http://evil.example\")"));
    // A message is refused alike.
    const auto message = call("POST", "/api/UserImpersonate?object=object.test", kAdmin,
        "<UserImpersonate/>", "Content-Type: text/plain\r\n");
    EXPECT_EQ(message->status, 403);
    // The count is unchanged, so the refused message did not reach the object either.
    EXPECT_EQ(m_object->received().size(), ran);
}

TEST_F(HttpServerTest, ResultCodesBecomeStatuses)
{
    start();
    auto command = qIoCreate<QHttpGetConfiguration>(m_app->ioManager());
    const QByteArray body = requestXml(command.get());
    // Pairs of the code a command finishes with and the status the client gets. The last row takes
    // a code outside the run of 1 to 10, which ends as 500 like a general failure.
    const QList<QPair<int, int>> table {{1, 200}, {2, 400}, {3, 500}, {4, 403}, {5, 400}, {6, 408},
        {7, 501}, {8, 500}, {9, 501}, {10, 500}, {42, 500}};
    for (const auto &entry : table) {
        // Set before the request goes out; the object's handler reads it when the command arrives.
        m_object->m_code = entry.first;
        const auto reply
            = call("POST", "/api/HttpGetConfiguration?object=object.test", kAdmin, body);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, entry.second) << "result " << entry.first;
        // The status alone tells of the failure: no half-filled response is sent along.
        if (entry.second != 200)
            EXPECT_TRUE(reply->body.isEmpty());
    }
}

TEST_F(HttpServerTest, MessagesAreSentAndAnswered204)
{
    start();
    auto message = qIoCreate<QUserImpersonate>(m_app->ioManager());
    QByteArray xml;
    {
        QXmlStreamWriter stream(&xml);
        QIoXmlWriter writer(stream);
        message->writeDataXml(writer);
    }
    const auto reply = call("POST", "/api/UserImpersonate?object=object.test", kOperator, xml);
    ASSERT_EQ(reply->status, 204);
    EXPECT_TRUE(reply->body.isEmpty());
    // The answer to a message carries no result and does not show that the object has it yet, so
    // the test waits for it to arrive.
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return !m_object->received().isEmpty(); }));
    EXPECT_EQ(m_object->received().value(0), QStringLiteral("UserImpersonate"));
    EXPECT_EQ(m_object->users().value(0), QStringLiteral("op"));

    // An unreadable message body names the message's root element.
    const QString root = QRegularExpression("^<(\\w+)").match(QString::fromUtf8(xml)).captured(1);
    // The body breaks off inside its first tag. The refusal has to name the message and its root
    // element, as it does for a command.
    const auto refused = call("POST", "/api/UserImpersonate?object=object.test", kOperator, "<x");
    EXPECT_EQ(refused->status, 400);
    EXPECT_TRUE(refused->body.contains("readable UserImpersonate message"))
        << refused->body.constData();
    EXPECT_TRUE(refused->body.contains("<" + root.toUtf8() + ">")) << refused->body.constData();
}

TEST_F(HttpServerTest, AClientGoneBeforeTheCommandEndsLosesNothingElse)
{
    start();
    m_object->m_code = 0; // the handler leaves the command pending
    auto command = qIoCreate<QHttpGetConfiguration>(m_app->ioManager());
    {
        // The client lives only in this block: its end closes the socket while the command is
        // still pending.
        RawClient c(m_port);
        c.send(RawClient::request("POST", "/api/HttpGetConfiguration?object=object.test", kAdmin,
            requestXml(command.get())));
        // Waits until the object has the command. Closing earlier could cut the request off before
        // it runs, which is another case.
        ASSERT_TRUE(tolmarc::test::waitFor([&] { return !m_object->received().isEmpty(); }));
    }
    // The server notices the closed connection in its own thread. The log line tells that it has,
    // so the request below really comes after the loss.
    ASSERT_TRUE(
        tolmarc::test::waitFor([&] { return logged(QStringLiteral("Socket disconnected")); }));
    EXPECT_EQ(call("GET", "/api/deviceList")->status, 200);
}

TEST_F(HttpServerTest, PythonsHttpClientReadsTheAnswers)
{
    start();
    QProcess peer;
    // The script gets the port and the administrator's credentials as arguments and prints its
    // findings as one JSON object.
    peer.start(QStringLiteral(TOLMARC_PYTHON),
        {QStringLiteral(TOLMARC_HTTP_PEER), QString::number(m_port), QStringLiteral("admin"),
            QStringLiteral("admin:pass")});
    // Blocks this thread for up to a minute; the server answers meanwhile from its own thread.
    ASSERT_TRUE(peer.waitForFinished(60000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().constData();
    const QJsonObject results = QJsonDocument::fromJson(peer.readAllStandardOutput()).object();
    // A missing entry reads as an empty object with status 0, so it fails here and is not passed
    // over.
    for (const char *name : {"list1", "list2", "commands", "command"}) {
        const QJsonObject entry = results.value(QLatin1String(name)).toObject();
        EXPECT_EQ(entry.value(QStringLiteral("status")).toInt(), 200) << name;
        EXPECT_TRUE(entry.value(QStringLiteral("xml")).toBool()) << name;
        // The script's own finding for each request, so a server that closed the connection after
        // an answer would fail here.
        EXPECT_TRUE(entry.value(QStringLiteral("keptAlive")).toBool()) << name;
        EXPECT_EQ(entry.value(QStringLiteral("type")).toString(),
            QStringLiteral("application/xml; charset=utf-8"))
            << name;
    }
    const QJsonObject anonymous = results.value(QStringLiteral("anonymous")).toObject();
    // The same client without credentials must get the challenge, or it could not know which
    // scheme to use.
    EXPECT_EQ(anonymous.value(QStringLiteral("status")).toInt(), 401);
    EXPECT_EQ(anonymous.value(QStringLiteral("realm")).toString(),
        QStringLiteral("Basic realm=\"Http\""));
}
