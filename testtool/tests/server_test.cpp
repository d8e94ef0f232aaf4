// The window against the real server program: its HTTP API switched on
// through the server's own settings command by a console logged in locally,
// an account made by that console, and the window's whole flow: Connect, the
// device's objects, a command and a message sent, and the notification
// stream of "object.events", also over HTTPS.

#include "testtool/tests/brantryfixture.h"

#include "client/widgets/cmddialog.h"
#include "core/iomanager.h"
#include "framework/cmd.h"
#include "messages/http_messages/httpmessages.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace brantrytest;
using tolmarc::test::PromptRecorder;

namespace {

// enableApi() makes this account on the server and also enters it in the window's form, so both
// sides agree on it.
const QString kLogin = QStringLiteral("brantry");
const QString kPassword = QStringLiteral("pass word");
// One check below compares the whole text of the box with this, so a change of the window's
// wording has to be repeated here.
const QString kConnectedMessage
    = QStringLiteral("Server connected successfully. You can select target device and object.");

// Port 0 lets the system pick an unused port. The probe stops listening when it is destroyed on
// return, which leaves the port for the server to bind.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// True once something accepts a TCP connection within a second. No HTTP or TLS is spoken, so it
// works the same for both kinds of server set up below.
bool listening(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(1000);
}

// The element of the reply or template whose tag is the name.
QDomElement elementNamed(const QString &xml, const QString &name, QDomDocument &document)
{
    // Only direct children of the root element are searched, and a missing one gives a null
    // element. The document is the caller's, because the returned element belongs to its tree and
    // is used after this function returns.
    document.setContent(xml);
    return document.documentElement().firstChildElement(name);
}

} // namespace

// Holds one window beside the server of the base class. The calls build on each other:
// makeServerCertificate() if HTTPS is wanted, then enableApi(), then the form's HTTPS box, then
// connectToServer(), and only then send() and changeMailSettings(), which need the filled device
// and object lists.
class TestCoreHttpServer : public tolmarc::test::TolmarcServerTest
{
protected:
    // The console logs in locally, switches the API on at a free port and
    // makes the account.
    void enableApi(bool https)
    {
        // The settings command and the new account below both go through this console's login, so
        // it comes first.
        ASSERT_TRUE(tolmarc::test::logInLocally(m_tool.kiv(), *m_server));
        m_port = freePort();
        IfIoManager *registry = m_tool.kiv().app().ioManager();
        QIfHolder<IfMsgBase> created;
        // The registry hands out the general message interface; the query after it gets the
        // interface of this one command, and the holder is empty if the object does not have it.
        ASSERT_TRUE(registry->createById(IfHttpSetConfiguration::kId, created.slot()));
        QIfHolder<IfHttpSetConfiguration> command = created.query<IfHttpSetConfiguration>();
        ASSERT_TRUE(command);
        // The reference points into the command itself, so filling the fields fills what
        // runObjectCommand() sends. It is valid only as long as the command is held.
        QHttpSetConfigurationRequest &request = *qCmdRequest<QHttpSetConfiguration>(command.get());
        request.configuration.interfaceAddr = QStringLiteral("127.0.0.1");
        request.configuration.port = m_port;
        request.configuration.isEnabled = true;
        request.configuration.api = true;
        request.configuration.www = false;
        request.configuration.https = https;
        // Here the path ends in the device's real name, whereas the entries of the window's object
        // list end in the literal text "..deviceName".
        ASSERT_TRUE(QCmdDialog::runObjectCommand(QStringLiteral("object.network.http..tolmarc"),
            command.get(), nullptr, *m_tool.kiv().shell().app(), m_tool.kiv().shell().appLog(),
            QStringLiteral("DEFAULT_MESSAGE")));
        ASSERT_TRUE(tolmarc::test::createServerUser(m_tool.kiv(), kLogin, kPassword, true));
        // A successful command does not yet mean that the port is open, so it is probed for up to
        // 20 seconds before a test may connect.
        ASSERT_TRUE(waitFor([this] { return listening(m_port); }, 20000));
        // Fills in port and account only; a test that wants HTTPS ticks the box itself before it
        // connects.
        m_tool.enter(m_port, kLogin, kPassword);
    }

    // Connect, then the device "tolmarc" chosen.
    void connectToServer(PromptRecorder &prompts)
    {
        // The message is looked for straight after the call, without a wait, so reloadDevices()
        // has to be through with its requests when it returns.
        m_tool.window().reloadDevices();
        ASSERT_TRUE(hasPrompt(prompts, QStringLiteral("Http"), kConnectedMessage))
            << promptTexts(prompts).join(QLatin1Char('\n')).toStdString();
        QXmlComboBox *devices = m_tool.form().deviceComboBox;
        QStringList listed;
        for (int i = 0; i < devices->count(); ++i)
            listed << devices->objectAt(i);
        ASSERT_TRUE(listed.contains(QStringLiteral("tolmarc"))) << listed.join(' ').toStdString();
        devices->setSelectedObject(QStringLiteral("tolmarc"));
        // If the device was already the current one, choosing it is no change and need not load
        // anything. The slot is then called directly so that the object list gets filled.
        if (m_tool.form().objectComboBox->count() == 0)
            m_tool.window().currentDeviceChanged(QStringLiteral("tolmarc"));
        ASSERT_GT(m_tool.form().objectComboBox->count(), 0);
    }

    // The command sent to the object; the reply's status.
    QString send(const QString &command, const QString &object)
    {
        // Command and object are both set before the URI is built from them. The result is the
        // text of the status field, such as "200" for a reply with content or "204" for a message.
        m_tool.chooseCommand(command);
        // Callers give the bare object: "object.smtp" becomes the list entry
        // "object.smtp..deviceName".
        m_tool.form().objectComboBox->setSelectedObject(object + QStringLiteral("..deviceName"));
        // Choosing what is already chosen changes nothing, so the URI is rebuilt here in any case
        // and cannot be left over from an earlier edit.
        m_tool.window().refreshUri();
        m_tool.window().sendCmd();
        return m_tool.form().cmdReplyCodeLineEdit->text();
    }

    // The mail settings sent back as they were read: the server announces the
    // change on "object.events".
    void changeMailSettings()
    {
        ASSERT_EQ(send(QStringLiteral("SmtpGetConfiguration"), QStringLiteral("object.smtp")),
            QStringLiteral("200"));
        // Has to live as long as settings, which is a node in its tree and is still needed for the
        // import below.
        QDomDocument reply;
        const QDomElement settings = elementNamed(m_tool.form().cmdReplyTextEdit->toPlainText(),
            QStringLiteral("smtpConfiguration"), reply);
        ASSERT_FALSE(settings.isNull())
            << m_tool.form().cmdReplyTextEdit->toPlainText().toStdString();
        // The command is chosen before the edit because choosing it brings up the template to be
        // edited. The later send() names the same command again, which is no new choice.
        m_tool.chooseCommand(QStringLiteral("SmtpSetConfiguration"));
        QDomDocument request;
        const QDomElement empty = elementNamed(m_tool.form().cmdRequestTextEdit->toPlainText(),
            QStringLiteral("smtpConfiguration"), request);
        ASSERT_FALSE(empty.isNull());
        // A node belongs to its document, so the settings are imported first, and true takes their
        // children along. Only the smtpConfiguration element is exchanged; the root and the other
        // parts of the template stay as they were.
        request.documentElement().replaceChild(request.importNode(settings, true), empty);
        m_tool.form().cmdRequestTextEdit->setPlainText(request.toString(1));
        ASSERT_EQ(send(QStringLiteral("SmtpSetConfiguration"), QStringLiteral("object.smtp")),
            QStringLiteral("200"));
    }

    // A key and a self-signed certificate for 127.0.0.1 of the test's own,
    // where the server's HTTPS looks for them.
    void makeServerCertificate()
    {
        const QString folder = m_server->applicationPath();
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                folder + QStringLiteral("/server.key"), QStringLiteral("-out"),
                folder + QStringLiteral("/server.crt"), QStringLiteral("-days"),
                QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
        // Also false when openssl cannot be started at all, so the program has to be installed
        // where these tests run.
        ASSERT_TRUE(openssl.waitForFinished(60000));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();
        // The private key is left readable and writable for its owner alone.
        ASSERT_TRUE(QFile::setPermissions(folder + QStringLiteral("/server.key"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    bool streamHolds(const QString &text)
    {
        // Searches all the text received so far, so a part that came before the call counts too,
        // and several calls may ask for texts in another order than they arrived.
        return waitFor(
            [&] { return m_tool.form().monitorTextEdit->toPlainText().contains(text); }, 20000);
    }

    // As a member of the derived class the window is destroyed before the base class and its
    // members.
    BrantryWindow m_tool;
    // Stays 0 until enableApi() has picked a port; after that it is both the server's port and the
    // one entered in the form.
    int m_port = 0;
};

// Follows one window through a whole session over plain HTTP. The steps share its state: the
// stream opened in the middle is still running when the mail settings are changed, and is ended by
// the second Connect.
TEST_F(TestCoreHttpServer, ConnectCommandMessageAndTheNotificationStream)
{
    PromptRecorder prompts;
    enableApi(false);
    m_tool.window().show();
    ASSERT_NO_FATAL_FAILURE(connectToServer(prompts));

    // The server's objects under their names, without the device.
    QXmlComboBox *objects = m_tool.form().objectComboBox;
    QStringList texts;
    QString httpText;
    for (int i = 0; i < objects->count(); ++i) {
        texts << objects->itemText(i);
        // The entry is found by its path, since its displayed text is what is to be checked.
        if (objects->objectAt(i) == QStringLiteral("object.network.http..deviceName"))
            httpText = objects->itemText(i);
    }
    // Two dots occur in the raw paths such as "object.network.http..deviceName", so none in the
    // texts means that no raw path is shown.
    EXPECT_FALSE(texts.join(' ').contains(QStringLiteral(".."))) << texts.join(' ').toStdString();
    EXPECT_FALSE(httpText.isEmpty()) << texts.join(' ').toStdString();

    // A command: the template, the URI and a real reply.
    m_tool.chooseCommand(QStringLiteral("HttpGetConfiguration"));
    // No refreshUri() follows: the change of object alone has to update the URI. The ending
    // "..deviceName" is dropped and the device comes from the device list.
    objects->setSelectedObject(QStringLiteral("object.network.http..deviceName"));
    EXPECT_EQ(m_tool.form().cmdUriLineEdit->text(),
        QStringLiteral("/api/HttpGetConfiguration?device=tolmarc&object=object.network.http"));
    EXPECT_FALSE(m_tool.form().cmdRequestTextEdit->toPlainText().isEmpty());
    m_tool.window().sendCmd();
    EXPECT_EQ(m_tool.form().cmdReplyCodeLineEdit->text(), QStringLiteral("200"));
    const QString reply = m_tool.form().cmdReplyTextEdit->toPlainText();
    // The port was picked for this run, so finding it in the reply shows that the settings come
    // from the server started here.
    EXPECT_TRUE(reply.contains(QStringLiteral("<port>%1</port>").arg(m_port)))
        << reply.toStdString();
    // A line break, one space and a tag are the first level of an indentation by one space.
    EXPECT_TRUE(reply.contains(QStringLiteral("\n <"))) << "re-indented: " << reply.toStdString();
    tolmarc::test::keepScreenshot(&m_tool.window(), QStringLiteral("brantry-command-reply"));

    // A message: no reply expected, 204 and nothing in the response.
    QString message;
    QComboBox *commands = m_tool.form().cmdComboBox;
    // Stops at the first entry that the window labels as a message and that has a template to
    // send. Picking it by its label keeps the test free of any particular message name.
    for (int i = 0; i < commands->count() && message.isEmpty(); ++i) {
        commands->setCurrentIndex(i);
        if (m_tool.form().cmdReplyLabel->text()
                == QStringLiteral("This is message, no reply expected")
            && !m_tool.form().cmdRequestTextEdit->toPlainText().isEmpty())
            message = commands->itemText(i);
    }
    ASSERT_FALSE(message.isEmpty());
    // 204 is HTTP's "No Content", the status that fits a request without a reply.
    EXPECT_EQ(send(message, QStringLiteral("object.network.http")), QStringLiteral("204"))
        << message.toStdString();
    EXPECT_TRUE(m_tool.form().cmdReplyTextEdit->toPlainText().isEmpty());

    // The stream of "object.events" while the window goes on with commands.
    objects->setSelectedObject(QStringLiteral("object.events..deviceName"));
    EXPECT_EQ(m_tool.form().msgUriLineEdit->text(),
        QStringLiteral("/api/monitor?device=tolmarc&object=object.events"));
    m_tool.form().tabWidget->setCurrentIndex(1);
    // The stream is opened before the settings are changed, so that the announcement falls into
    // the time it runs. The call returns while the stream stays open, which lets the commands
    // below use the same window.
    m_tool.window().monitor();
    m_tool.form().tabWidget->setCurrentIndex(0);
    ASSERT_NO_FATAL_FAILURE(changeMailSettings());
    // In a multipart body each part is introduced by two dashes and the boundary, so this text
    // shows that the raw stream reaches the field.
    EXPECT_TRUE(streamHolds(QStringLiteral("--msgBoundary")));
    EXPECT_TRUE(streamHolds(QStringLiteral("SmtpSetConfiguration")))
        << m_tool.form().monitorTextEdit->toPlainText().toStdString();
    // Read without a wait of its own: it has to be there by the time the name of the command has
    // arrived.
    EXPECT_TRUE(
        m_tool.form().monitorTextEdit->toPlainText().contains(QStringLiteral("DvrEventNotify")))
        << m_tool.form().monitorTextEdit->toPlainText().toStdString();
    m_tool.form().tabWidget->setCurrentIndex(1);
    tolmarc::test::keepScreenshot(&m_tool.window(), QStringLiteral("brantry-notifies-streaming"));

    // Connect again ends the stream.
    QPointer<QNetworkReply> stream = m_tool.window().findChild<QNetworkReply *>();
    // The reply is found as a child of the window. The QPointer turns null when the object is
    // destroyed, so the check after reloadDevices() demands that the reply is really deleted by
    // then, and not merely aborted.
    ASSERT_TRUE(stream);
    m_tool.window().reloadDevices();
    EXPECT_FALSE(stream);
    // Connect shows its success in a box too, so only boxes titled "Error" are gathered.
    const QStringList errors = [&] {
        QStringList found;
        for (const QPromptRequest &request : prompts.requests())
            if (request.title == QStringLiteral("Error"))
                found << request.text;
        return found;
    }();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Runs the stream and the commands over TLS with normal certificate checks. The server's
// certificate becomes a known authority beforehand, so no question about it is needed here.
TEST_F(TestCoreHttpServer, OverHttpsTheStreamUsesTlsAsTheCommandsDo)
{
    // A key and a certificate of the test's own, the certificate trusted as
    // the authority of the client's default TLS configuration.
    const QString folder = m_server->applicationPath();
    ASSERT_NO_FATAL_FAILURE(makeServerCertificate());
    const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = previous;
    // The certificate is added to the authorities already known instead of replacing them.
    trusting.setCaCertificates(previous.caCertificates()
        + QSslCertificate::fromPath(folder + QStringLiteral("/server.crt")));
    // This default holds for the whole process and is taken up by connections made later, so it
    // has to be set before the window connects.
    QSslConfiguration::setDefaultConfiguration(trusting);
    // The destructor also runs when an ASSERT leaves the test early. Without it, later tests in
    // the same process would go on trusting this certificate.
    struct Restore
    {
        QSslConfiguration configuration;
        ~Restore() { QSslConfiguration::setDefaultConfiguration(configuration); }
    } restore {previous};

    PromptRecorder prompts;
    enableApi(true);
    // The box has to be ticked before the Connect, as enableApi() switches only the server to
    // HTTPS.
    m_tool.form().httpsCheckBox->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(connectToServer(prompts));
    m_tool.form().objectComboBox->setSelectedObject(QStringLiteral("object.events..deviceName"));
    m_tool.window().monitor();
    QNetworkReply *stream = m_tool.window().findChild<QNetworkReply *>();
    ASSERT_TRUE(stream);
    // The monitor field shows text alone, so the scheme is read from the reply itself.
    EXPECT_EQ(stream->url().scheme(), QStringLiteral("https"));
    ASSERT_NO_FATAL_FAILURE(changeMailSettings());
    EXPECT_TRUE(streamHolds(QStringLiteral("--msgBoundary")))
        << m_tool.form().monitorTextEdit->toPlainText().toStdString() << " status "
        << m_tool.form().msgStatusLineEdit->text().toStdString();
    EXPECT_TRUE(streamHolds(QStringLiteral("SmtpSetConfiguration")));
    // The field is also printed when the stream stays silent above; with the stream running it has
    // to be empty.
    EXPECT_TRUE(m_tool.form().msgStatusLineEdit->text().isEmpty())
        << m_tool.form().msgStatusLineEdit->text().toStdString();
}

// Uses the server's count of failed logins as a measure: if one Connect tried the password more
// than once, the count would run ahead and the right password would be refused too early.
TEST_F(TestCoreHttpServer, AConnectTriesThePasswordOnceAndShowsTheServersLockText)
{
    PromptRecorder prompts;
    enableApi(false);
    // The text of the first box the Connect shows.
    const auto connectWith = [&](const QString &password) {
        // Without this the first box of an earlier Connect would be returned again.
        prompts.clear();
        m_tool.enter(m_port, kLogin, password);
        m_tool.window().reloadDevices();
        // An empty text stands for a Connect that showed no box, so it fails the comparisons below
        // instead of reading past the end of the list.
        return prompts.requests().isEmpty() ? QString() : prompts.requests().at(0).text;
    };
    // Four typos stay below the server's limit of five failed logins within
    // a minute: each Connect is one failed login, and the right password
    // still gets in.
    for (int i = 0; i < 4; ++i) {
        const QString told = connectWith(QStringLiteral("typo"));
        EXPECT_TRUE(told.startsWith("authorization failed !")) << i << " " << told.toStdString();
    }
    // Four typos are four failures, one below the limit. With two tries for each Connect they
    // would be eight, and this login would already meet the lock.
    EXPECT_EQ(connectWith(kPassword), kConnectedMessage);
    // Past the limit the server locks the name, and says so.
    for (int i = 0; i < 5; ++i)
        connectWith(QStringLiteral("typo"));
    // The right password is used on purpose: a refusal now can only come from the lock. The
    // server's own text follows the window's first line after a line break.
    const QString locked = connectWith(kPassword);
    EXPECT_TRUE(locked.startsWith("authorization failed !\n")) << locked.toStdString();
    EXPECT_TRUE(locked.contains("Too many failed logins: locked for")) << locked.toStdString();
}

// Goes through refusing, accepting and remembering a certificate that no authority vouches for.
// Unlike the HTTPS test above, it leaves the default TLS configuration alone, so the window has to
// ask.
TEST_F(TestCoreHttpServer, ASelfSignedCertificateIsTrustedOnceItsFingerprintIsAccepted)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    // The trust file is looked for below this folder, so the test starts without one and leaves
    // the user's own untouched.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // Declared after config and so destroyed before it: the variable no longer points at the
    // folder when that is removed.
    struct RestoreEnv
    {
        QByteArray value;
        ~RestoreEnv() { qputenv("XDG_CONFIG_HOME", value); }
    } restoreEnv {previousConfig};
    const QString folder = m_server->applicationPath();
    ASSERT_NO_FATAL_FAILURE(makeServerCertificate());
    // fromPath() gives a list; value(0) yields a null certificate when it is empty, and the next
    // line catches that.
    const QSslCertificate certificate
        = QSslCertificate::fromPath(folder + QStringLiteral("/server.crt")).value(0);
    ASSERT_FALSE(certificate.isNull());
    // A SHA-256 digest has 32 bytes, so the text is 32 upper-case hex pairs with colons between
    // them, 95 characters in all. The box has to show it in exactly this form.
    const QString fingerprint
        = QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());

    PromptRecorder prompts;
    enableApi(true);
    m_tool.form().httpsCheckBox->setChecked(true);
    // Refused: nothing connects and nothing is kept.
    QPromptAnswer no;
    no.button = QMessageBox::No;
    // The answer is queued before the Connect, because the box asks while reloadDevices() is
    // running.
    prompts.queue(no);
    m_tool.window().reloadDevices();
    ASSERT_FALSE(prompts.requests().isEmpty());
    // The question has to be the first box, ahead of any message about the connection.
    EXPECT_EQ(prompts.requests().at(0).title, QStringLiteral("Untrusted certificate"));
    EXPECT_TRUE(prompts.requests().at(0).text.contains(fingerprint))
        << prompts.requests().at(0).text.toStdString();
    EXPECT_FALSE(hasPrompt(prompts, QStringLiteral("Http"), kConnectedMessage));
    // Also the starting point for the next step: the file found there can only stem from the
    // acceptance.
    EXPECT_FALSE(QFile::exists(QTestCoreHttp::trustFile()));

    // Accepted: connected, and the next window trusts it without asking.
    prompts.clear();
    QPromptAnswer yes;
    yes.button = QMessageBox::Yes;
    prompts.queue(yes);
    ASSERT_NO_FATAL_FAILURE(connectToServer(prompts));
    EXPECT_TRUE(QFile::exists(QTestCoreHttp::trustFile()));
    // Made after the file was written, with a form of its own, so port, account and the HTTPS box
    // are set again. No answer is queued for it, since no question may come up.
    BrantryWindow again;
    again.enter(m_port, kLogin, kPassword);
    again.form().httpsCheckBox->setChecked(true);
    prompts.clear();
    again.window().reloadDevices();
    EXPECT_TRUE(hasPrompt(prompts, QStringLiteral("Http"), kConnectedMessage))
        << promptTexts(prompts).join('\n').toStdString();
    // The connected message alone would not rule out that the question was asked first.
    for (const auto &request : prompts.requests())
        EXPECT_NE(request.title, QStringLiteral("Untrusted certificate"));
}
