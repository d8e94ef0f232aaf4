// The window against a stub HTTP API (tests/peers/http_api_stub.py): the
// object list of a schema, and the error paths of a request.

#include "testtool/tests/brantryfixture.h"

#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using namespace brantrytest;
using tolmarc::test::PromptRecorder;

namespace {

const QString kConnected
    = QStringLiteral("Server connected successfully. You can select target device and object.");

// A schema as a server writes one: an object without a name beside a named
// one.
QString writeSchema(BrantryWindow &tool, const QString &folder)
{
    // The program's own writer produces the XML, so the schema keeps to the format the window
    // reads. Any failure gives an empty path, which the caller has to check before starting the
    // stub.
    IfDeviceManager *devices = tool.kiv().app().deviceManager();
    QIfHolder<IfDeviceInfo> info;
    if (!devices->createDevice(QStringLiteral("stub"), info.slot()) || !info)
        return QString();
    // All names are left empty here; the object below differs in having a display name.
    info->addObject(QString(), QStringLiteral("object.nameless"), QString(), QString());
    info->addObject(
        QString(), QStringLiteral("object.named"), QStringLiteral("Named object"), QString());
    const QString path = folder + QStringLiteral("/schema.xml");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // The file is closed when the function returns, so the schema is complete on disk before the
    // stub is given its path.
    file.write(info->writeXml().toUtf8());
    return path;
}

QStringList requestsTo(HttpStub &stub, const QString &path)
{
    QStringList found;
    // Fields are counted from 0, so this takes the third word of a logged line: "a b /api/slow c"
    // gives "/api/slow". The whole word is compared, so a path with a query after it does not
    // match.
    for (const QString &line : stub.requests())
        if (line.section(QLatin1Char(' '), 2, 2) == path)
            found << line;
    return found;
}

// Sends the slow request and, once its busy dialog shows while the stub
// holds the answer, calls whileBusy with the dialog (once).
void sendSlowRequest(
    BrantryWindow &tool, HttpStub &stub, const std::function<void(QProgressDialog *)> &whileBusy)
{
    // sendCmd() returns only when the request is over, so the dialog has to be watched from a
    // timer that fires in the event loop running meanwhile. As a local object the timer ends with
    // this function, and with it the use of the references captured below.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QProgressDialog *busy = tool.window().busyDialog();
        // The dialog must exist and be visible, and the stub must have logged the request; until
        // then the timer simply tries again 5 ms later. This way whileBusy never acts on a request
        // that has not reached the stub.
        if (!busy || !busy->isVisible() || requestsTo(stub, QStringLiteral("/api/slow")).isEmpty())
            return;
        // Stopped first, so that events handled during the callback cannot start it a second time.
        watch.stop();
        whileBusy(busy);
    });
    // Has to run before sendCmd(), which blocks this function until the reply comes or the request
    // is cancelled.
    watch.start();
    tool.form().cmdUriLineEdit->setText(QStringLiteral("/api/slow"));
    tool.window().sendCmd();
}

} // namespace

// Gives the stub a schema with a named and a nameless object and follows it into the window's
// lists.
TEST(TestCoreHttpStub, ConnectListsTheDevicesAndTheSchemaObjectsUnderTheirNames)
{
    PromptRecorder prompts;
    BrantryWindow tool;
    QTemporaryDir folder;
    const QString schema = writeSchema(tool, folder.path());
    ASSERT_FALSE(schema.isEmpty());
    HttpStub stub(schema);
    ASSERT_GT(stub.port(), 0);
    tool.enter(stub.port(), QStringLiteral("user"), QStringLiteral("secret"));
    tool.window().reloadDevices();
    EXPECT_TRUE(hasPrompt(prompts, QStringLiteral("Http"), kConnected))
        << promptTexts(prompts).join('\n').toStdString();
    EXPECT_EQ(tool.form().deviceComboBox->objectAt(0), QStringLiteral("stub"));
    tool.form().deviceComboBox->setSelectedObject(QStringLiteral("stub"));
    EXPECT_FALSE(requestsTo(stub, QStringLiteral("/api/schema")).isEmpty());

    QXmlComboBox *objects = tool.form().objectComboBox;
    // Maps the path of each entry to its displayed text, so the checks do not depend on the order
    // of the list.
    QMap<QString, QString> texts;
    for (int i = 0; i < objects->count(); ++i)
        texts.insert(objects->objectAt(i), objects->itemText(i));
    // Without a name the object is shown by its path, cut before "..deviceName".
    EXPECT_EQ(texts.value(QStringLiteral("object.nameless..deviceName")),
        QStringLiteral("object.nameless"));
    EXPECT_EQ(
        texts.value(QStringLiteral("object.named..deviceName")), QStringLiteral("Named object"));
    // The first object is chosen and the URIs follow it.
    EXPECT_FALSE(tool.form().objectComboBox->selectedObject().isEmpty());
    EXPECT_TRUE(tool.form().msgUriLineEdit->text().startsWith(
        QStringLiteral("/api/monitor?device=stub&object=object.")));
}

TEST(TestCoreHttpStub, ErrorsOfARequest)
{
    // The status is the text expected in the code field, and errorBox tells whether exactly one
    // box or none may appear.
    struct Case
    {
        const char *path;
        QString status;
        bool errorBox;
    };
    // The first two have an HTTP status, yet only the 404 counts as an error. The last one ends
    // without any HTTP status, which the window shows as "0".
    const Case cases[] = {
        {"/api/missing", QStringLiteral("404"), true},
        {"/api/text", QStringLiteral("200"), false},
        {"/api/reset", QStringLiteral("0"), true},
    };
    BrantryWindow tool;
    HttpStub stub;
    ASSERT_GT(stub.port(), 0);
    tool.enter(stub.port());
    {
        // A recorder of its own takes the boxes of the Connect and is gone before the cases start,
        // so it does not disturb their counts.
        PromptRecorder connecting;
        tool.window().reloadDevices();
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        PromptRecorder prompts;
        // The old text makes the emptiness below meaningful: the field has to be cleared and not
        // just left unfilled.
        tool.form().cmdReplyTextEdit->setPlainText(QStringLiteral("old reply"));
        tool.form().cmdUriLineEdit->setText(QString::fromLatin1(c.path));
        tool.window().sendCmd();
        EXPECT_EQ(tool.form().cmdReplyCodeLineEdit->text(), c.status);
        EXPECT_TRUE(tool.form().cmdReplyTextEdit->toPlainText().isEmpty());
        // An ASSERT, because the checks below read the first box, which must exist.
        ASSERT_EQ(prompts.requests().size(), c.errorBox ? 1 : 0)
            << promptTexts(prompts).join('\n').toStdString();
        if (c.errorBox) {
            EXPECT_EQ(prompts.requests().at(0).title, QStringLiteral("Error"));
            EXPECT_EQ(prompts.requests().at(0).icon, QMessageBox::Critical);
            EXPECT_FALSE(prompts.requests().at(0).text.isEmpty());
        }
    }
}

// Guards against a refused account being offered again and again: one command may lead to two
// requests at most, the second with the form's account.
TEST(TestCoreHttpStub, TheAccountIsGivenOncePerReply)
{
    BrantryWindow tool;
    HttpStub stub;
    ASSERT_GT(stub.port(), 0);
    tool.enter(stub.port(), QStringLiteral("user"), QStringLiteral("wrong"));
    {
        PromptRecorder connecting;
        tool.window().reloadDevices();
    }
    PromptRecorder prompts;
    tool.form().cmdUriLineEdit->setText(QStringLiteral("/api/denied"));
    tool.window().sendCmd();
    EXPECT_EQ(tool.form().cmdReplyCodeLineEdit->text(), QStringLiteral("401"));
    ASSERT_EQ(prompts.requests().size(), 1)
        << promptTexts(prompts).join(QLatin1Char(10)).toStdString()
        << stub.requests().join(QLatin1Char(10)).toStdString();
    EXPECT_EQ(prompts.requests().at(0).title, QStringLiteral("Error"));
    EXPECT_EQ(prompts.requests().at(0).text, QStringLiteral("authorization failed !"));
    // Once without credentials, then once with the form's account: a wrong
    // password is one failed login.
    const QString account
        = QStringLiteral("Basic ") + QString::fromLatin1("user:wrong").toLatin1().toBase64();
    QStringList denied;
    // The stub's log may lag behind the window, so the second request is waited for. The next
    // check then allows another 300 ms in which a third one would show up.
    waitFor([&] { return (denied = requestsTo(stub, QStringLiteral("/api/denied"))).size() >= 2; });
    EXPECT_FALSE(
        waitFor([&] { return requestsTo(stub, QStringLiteral("/api/denied")).size() > 2; }, 300));
    // Read again after the extra wait, so that the count and the texts come from the final log.
    denied = requestsTo(stub, QStringLiteral("/api/denied"));
    ASSERT_EQ(denied.size(), 2) << denied.join('\n').toStdString();
    // A logged line ends in the credentials, or in a dash if there were none.
    EXPECT_TRUE(denied.at(0).endsWith(QStringLiteral(" -")));
    EXPECT_TRUE(denied.at(1).endsWith(account)) << denied.at(1).toStdString();
}

// The stub holds its answer until release(), which is called from an event of the window. If the
// window stood still while it waits, the reply could never come.
TEST(TestCoreHttpStub, ASlowReplyShowsTheBusyDialogWhileTheWindowRuns)
{
    PromptRecorder prompts;
    BrantryWindow tool;
    HttpStub stub;
    ASSERT_GT(stub.port(), 0);
    tool.enter(stub.port());
    tool.window().show();
    tool.window().reloadDevices();
    // Drops the boxes of the Connect, so the last check speaks of the slow request alone.
    prompts.clear();

    bool sawDialog = false;
    bool windowRan = false;
    QString label;
    // This and the two start values of -1 differ from what is expected, so the checks cannot pass
    // unless the callback has really read the dialog.
    Qt::WindowModality modality = Qt::NonModal;
    int minimum = -1;
    int maximum = -1;
    sendSlowRequest(tool, stub, [&](QProgressDialog *busy) {
        sawDialog = true;
        label = busy->labelText();
        modality = busy->windowModality();
        minimum = busy->minimum();
        maximum = busy->maximum();
        // The window's own events still run while the reply is pending.
        QTimer::singleShot(0, &tool.window(), [&] {
            // The flag is set before the answer is released, so a finished request means that this
            // event ran while the reply was pending.
            windowRan = true;
            stub.release();
        });
    });
    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(windowRan);
    EXPECT_EQ(label, QStringLiteral("Please wait ..."));
    EXPECT_EQ(modality, Qt::WindowModal);
    // With minimum and maximum both 0, QProgressDialog shows a busy indicator without a
    // percentage, as the length of the wait is unknown.
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 0);
    EXPECT_EQ(tool.window().busyDialog(), nullptr);
    EXPECT_EQ(tool.form().cmdReplyCodeLineEdit->text(), QStringLiteral("200"));
    EXPECT_TRUE(
        tool.form().cmdReplyTextEdit->toPlainText().contains(QStringLiteral("<done>1</done>")));
    EXPECT_TRUE(prompts.requests().isEmpty()) << promptTexts(prompts).join('\n').toStdString();
}

// Here the click alone has to end the wait: release() comes only after sendSlowRequest() has
// returned.
TEST(TestCoreHttpStub, CancelInTheBusyDialogEndsAWaitingRequest)
{
    PromptRecorder prompts;
    BrantryWindow tool;
    HttpStub stub;
    ASSERT_GT(stub.port(), 0);
    tool.enter(stub.port());
    tool.window().show();
    tool.window().reloadDevices();
    prompts.clear();
    sendSlowRequest(tool, stub, [](QProgressDialog *busy) {
        QPushButton *cancel = busy->findChild<QPushButton *>();
        // An ASSERT in a lambda leaves only the lambda, not the test around it.
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
        cancel->click();
    });
    stub.release(); // the stub's request thread ends
    EXPECT_EQ(tool.window().busyDialog(), nullptr);
    // No HTTP status was received, so the code is "0" as for a broken connection, but a cancel by
    // the user must not bring up an error box.
    EXPECT_EQ(tool.form().cmdReplyCodeLineEdit->text(), QStringLiteral("0"));
    EXPECT_TRUE(prompts.requests().isEmpty()) << promptTexts(prompts).join('\n').toStdString();
}
