/*
 * Builds a window that composes API requests, sends them over HTTP or HTTPS and shows the replies.
 * Connect makes a fresh network manager and loads the device list, and choosing a device loads its
 * objects. Device, object and command together give the URIs that Send and Monitor use, both still
 * editable by hand. Posts go through postApiRequest, which waits in a nested event loop, while a
 * monitor reply stays open and its data is appended as it arrives. Until Connect has made
 * m_network, nothing is sent.
 */
#include "testtool/testcorehttp.h"

#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/xmlcombobox.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifmsg.h"
#include "core/iomanager.h"
#include "core/objectpath.h"
#include "framework/ioxml.h"

#include <QAuthenticator>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDomDocument>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

const QString kErrorTitle = QStringLiteral("Error");
// Name of a dynamic property set on the reply itself. A new reply does not have it and so reads as
// 0, which gives every request its own count.
const char *const kRetryCount = "retryCount";
// The form's account is given once per reply: a wrong password then costs
// one failed login at the server, not several, so that a typo does not lock
// the account.
constexpr int kMaxAuthenticationAnswers = 1;
const QString kAuthorizationFailed = QStringLiteral("authorization failed !");

// A URI of the API: the path, then the items with their values
// percent-encoded, so that no name can add items or end the query.
QString apiUri(const QString &path, const QList<QPair<QString, QString>> &items)
{
    // The value is encoded before it enters the query, so a device named a&b on /api/schema gives
    // /api/schema?device=a%26b and stays one item.
    QUrlQuery query;
    for (const auto &item : items)
        query.addQueryItem(item.first, QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
    return path + QLatin1Char('?') + query.query(QUrl::FullyEncoded);
}

// The request and reply fields are read as the server writes them: no group
// prefixes, no namespace declarations, one element per line.
template <class Write> QByteArray writeXml(Write write)
{
    // The stream writes UTF-8 into this buffer, so callers must turn the result into text with
    // fromUtf8.
    QByteArray xml;
    QXmlStreamWriter stream(&xml);
    stream.setAutoFormatting(true);
    QIoXmlWriter writer(stream);
    write(writer);
    return xml;
}

} // namespace

// The shell is borrowed and may be null. The command list then stays empty, no template is loaded,
// and the form still opens.
QTestCoreHttp::QTestCoreHttp(KivInterface *shell, QWidget *parent)
    : QMainWindow(parent)
    , m_shell(shell)
    , m_form(std::make_unique<QTestCoreHttpForm>())
{
    buildForm();

    QList<QByteArray> names;
    if (IfApp *app = m_shell ? m_shell->app() : nullptr)
        if (IfIoManager *registry = app->ioManager())
            names = registry->typeNames();
    std::sort(names.begin(), names.end());
    // Filled before the signals are connected: the first name added becomes the current one, and
    // its template is loaded once, by the call at the end of the constructor.
    for (const QByteArray &name : qAsConst(names))
        m_form->cmdComboBox->addItem(QString::fromLatin1(name));

    QTestCoreHttpForm &f = *m_form;
    connect(f.clearCmdPushButton, &QPushButton::clicked, this, &QTestCoreHttp::clearCmdFields);
    connect(f.deviceComboBox, &QXmlComboBox::currentItemChanged, this,
        &QTestCoreHttp::currentDeviceChanged);
    connect(f.cmdComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        [this](int index) { currentCmdChanged(m_form->cmdComboBox->itemText(index)); });
    connect(f.sendCmdPushButton, &QPushButton::clicked, this, &QTestCoreHttp::sendCmd);
    connect(f.monitorButton, &QPushButton::clicked, this, &QTestCoreHttp::monitor);
    connect(f.reloadDevicesPushButton, &QPushButton::clicked, this, &QTestCoreHttp::reloadDevices);
    connect(f.objectComboBox, &QXmlComboBox::currentItemChanged, this, &QTestCoreHttp::refreshUri);

    // The name shown at start gets its template, as any name chosen later
    // does, so that what the form shows is what Send sends.
    if (f.cmdComboBox->currentIndex() >= 0)
        currentCmdChanged(f.cmdComboBox->currentText());
}

// The manager and the replies it owns are children of this window and go with it. Nothing here may
// use m_shell, because main deletes the shell before the window.
QTestCoreHttp::~QTestCoreHttp()
{
    if (m_stream)
        m_stream->deleteLater();
}

// Must run before the constructor fills the command list or connects anything, since it creates
// the widgets that both use. Rows and tab pages made without a parent get one when addLayout or
// addTab takes them.
void QTestCoreHttp::buildForm()
{
    QTestCoreHttpForm &f = *m_form;
    setObjectName(QStringLiteral("QTestCoreHttp"));
    setWindowTitle(QStringLiteral("Http API Test"));
    resize(879, 588);

    // Returns the pointer with its own type, so that a widget can be created, named and assigned
    // in one expression.
    auto named = [](auto *object, const char *name) {
        object->setObjectName(QString::fromLatin1(name));
        return object;
    };
    auto label = [&](const char *name, const QString &text, QWidget *parent) {
        return named(new QLabel(text, parent), name);
    };

    f.menuBar = named(new QMenuBar(this), "menuBar");
    setMenuBar(f.menuBar);
    f.mainToolBar = named(new QToolBar(this), "mainToolBar");
    addToolBar(Qt::TopToolBarArea, f.mainToolBar);
    f.statusBar = named(new QStatusBar(this), "statusBar");
    setStatusBar(f.statusBar);

    f.centralWidget = named(new QWidget(this), "centralWidget");
    QWidget *central = f.centralWidget;
    f.verticalLayout_2 = named(new QVBoxLayout(central), "verticalLayout_2");
    f.verticalLayout_2->setSpacing(6);
    f.verticalLayout_2->setContentsMargins(11, 11, 11, 11);

    // Connection row.
    f.horizontalLayout_2 = named(new QHBoxLayout(), "horizontalLayout_2");
    f.horizontalLayout_2->setSpacing(6);
    f.label_4 = label("label_4", QStringLiteral("Host :"), central);
    f.hostLineEdit = named(new QLineEdit(QStringLiteral("localhost"), central), "hostLineEdit");
    f.label_5 = label("label_5", QStringLiteral("Port :"), central);
    f.portLineEdit = named(new QLineEdit(QStringLiteral("8080"), central), "portLineEdit");
    f.label_8 = label("label_8", QStringLiteral("Login :"), central);
    f.loginLineEdit = named(new QLineEdit(central), "loginLineEdit");
    f.label_9 = label("label_9", QStringLiteral("Password :"), central);
    f.passwordLineEdit = named(new QLineEdit(central), "passwordLineEdit");
    f.passwordLineEdit->setEchoMode(QLineEdit::Password);
    f.httpsCheckBox = named(new QCheckBox(QStringLiteral("HTTPS"), central), "httpsCheckBox");
    f.reloadDevicesPushButton
        = named(new QPushButton(QStringLiteral("Connect"), central), "reloadDevicesPushButton");
    // The casts give the braced list a single element type; the loop could not deduce one from
    // pointers to different widget classes. The order in the list is the order on screen.
    for (QWidget *widget : {static_cast<QWidget *>(f.label_4),
             static_cast<QWidget *>(f.hostLineEdit), static_cast<QWidget *>(f.label_5),
             static_cast<QWidget *>(f.portLineEdit), static_cast<QWidget *>(f.label_8),
             static_cast<QWidget *>(f.loginLineEdit), static_cast<QWidget *>(f.label_9),
             static_cast<QWidget *>(f.passwordLineEdit), static_cast<QWidget *>(f.httpsCheckBox)})
        f.horizontalLayout_2->addWidget(widget);
    // The stretch takes up the spare width and so keeps the Connect button at the right edge.
    f.horizontalLayout_2->addStretch();
    f.horizontalLayout_2->addWidget(f.reloadDevicesPushButton);
    f.verticalLayout_2->addLayout(f.horizontalLayout_2);

    // Target row.
    IconManagerInterface *icons = m_shell ? m_shell->iconManager() : nullptr;
    f.horizontalLayout_4 = named(new QHBoxLayout(), "horizontalLayout_4");
    f.label_2 = label("label_2", QStringLiteral("Device : "), central);
    f.deviceComboBox = named(new QXmlComboBox(central, icons), "deviceComboBox");
    f.label_7 = label("label_7", QStringLiteral("Object :"), central);
    f.objectComboBox = named(new QXmlComboBox(central, icons), "objectComboBox");
    f.horizontalLayout_4->addWidget(f.label_2);
    f.horizontalLayout_4->addWidget(f.deviceComboBox);
    f.horizontalLayout_4->addWidget(f.label_7);
    f.horizontalLayout_4->addWidget(f.objectComboBox, 1);
    f.verticalLayout_2->addLayout(f.horizontalLayout_4);

    f.tabWidget = named(new QTabWidget(central), "tabWidget");

    // The Command tab.
    f.cmdTab = named(new QWidget(), "cmdTab");
    f.verticalLayout = named(new QVBoxLayout(f.cmdTab), "verticalLayout");
    f.verticalLayout->setSpacing(6);
    f.verticalLayout->setContentsMargins(11, 11, 11, 11);
    f.horizontalLayout = named(new QHBoxLayout(), "horizontalLayout");
    f.label = label("label", QStringLiteral("Command name :"), f.cmdTab);
    f.cmdComboBox = named(new QComboBox(f.cmdTab), "cmdComboBox");
    f.cmdComboBox->setMaxVisibleItems(50);
    f.cmdComboBox->setIconSize(QSize(20, 20));
    f.sendCmdPushButton
        = named(new QPushButton(QStringLiteral("Send command"), f.cmdTab), "sendCmdPushButton");
    f.clearCmdPushButton
        = named(new QPushButton(QStringLiteral("Clear"), f.cmdTab), "clearCmdPushButton");
    f.horizontalLayout->addWidget(f.label);
    f.horizontalLayout->addWidget(f.cmdComboBox, 1);
    f.horizontalLayout->addWidget(f.sendCmdPushButton);
    f.horizontalLayout->addWidget(f.clearCmdPushButton);
    f.verticalLayout->addLayout(f.horizontalLayout);
    f.label_6 = label("label_6", QStringLiteral("URI"), f.cmdTab);
    f.cmdUriLineEdit = named(new QLineEdit(f.cmdTab), "cmdUriLineEdit");
    f.cmdRequestLabel = label(
        "cmdRequestLabel", QStringLiteral("Request template ( edit before use )"), f.cmdTab);
    f.cmdRequestTextEdit = named(new QPlainTextEdit(f.cmdTab), "cmdRequestTextEdit");
    // Without wrapping, a long element stays on one line and the indentation of the XML remains
    // readable.
    f.cmdRequestTextEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    f.cmdReplyLabel = label("cmdReplyLabel", QStringLiteral("Response"), f.cmdTab);
    f.cmdReplyCodeLineEdit = named(new QLineEdit(f.cmdTab), "cmdReplyCodeLineEdit");
    f.cmdReplyTextEdit = named(new QPlainTextEdit(f.cmdTab), "cmdReplyTextEdit");
    f.cmdReplyTextEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    f.cmdReplyTextEdit->setReadOnly(true);
    for (QWidget *widget :
        {static_cast<QWidget *>(f.label_6), static_cast<QWidget *>(f.cmdUriLineEdit),
            static_cast<QWidget *>(f.cmdRequestLabel), static_cast<QWidget *>(f.cmdRequestTextEdit),
            static_cast<QWidget *>(f.cmdReplyLabel), static_cast<QWidget *>(f.cmdReplyCodeLineEdit),
            static_cast<QWidget *>(f.cmdReplyTextEdit)})
        f.verticalLayout->addWidget(widget);
    f.tabWidget->addTab(f.cmdTab, QStringLiteral("Command"));

    // The Notifies tab.
    f.notifyTab = named(new QWidget(), "notifyTab");
    f.verticalLayout_3 = named(new QVBoxLayout(f.notifyTab), "verticalLayout_3");
    f.verticalLayout_3->setSpacing(6);
    f.verticalLayout_3->setContentsMargins(11, 11, 11, 11);
    f.label_10 = label("label_10", QStringLiteral("URI"), f.notifyTab);
    f.verticalLayout_3->addWidget(f.label_10);
    f.horizontalLayout_3 = named(new QHBoxLayout(), "horizontalLayout_3");
    f.msgUriLineEdit = named(new QLineEdit(f.notifyTab), "msgUriLineEdit");
    f.monitorButton
        = named(new QPushButton(QStringLiteral("Monitor"), f.notifyTab), "monitorButton");
    f.horizontalLayout_3->addWidget(f.msgUriLineEdit);
    f.horizontalLayout_3->addWidget(f.monitorButton);
    f.verticalLayout_3->addLayout(f.horizontalLayout_3);
    f.monitorTextEdit = named(new QPlainTextEdit(f.notifyTab), "monitorTextEdit");
    f.monitorTextEdit->setReadOnly(true);
    // A stream can run for hours. Beyond this number of paragraphs the text edit drops its oldest
    // ones, so memory use stays bounded.
    f.monitorTextEdit->setMaximumBlockCount(kMonitorParagraphs);
    f.verticalLayout_3->addWidget(f.monitorTextEdit);
    f.horizontalLayout_5 = named(new QHBoxLayout(), "horizontalLayout_5");
    f.label_3 = label("label_3", QStringLiteral("HTTP status code:"), f.notifyTab);
    f.msgStatusLineEdit = named(new QLineEdit(f.notifyTab), "msgStatusLineEdit");
    f.msgStatusLineEdit->setReadOnly(true);
    f.horizontalLayout_5->addWidget(f.label_3);
    f.horizontalLayout_5->addWidget(f.msgStatusLineEdit);
    f.verticalLayout_3->addLayout(f.horizontalLayout_5);
    f.tabWidget->addTab(f.notifyTab, QStringLiteral("Notifies"));
    f.tabWidget->setCurrentIndex(0);

    f.verticalLayout_2->addWidget(f.tabWidget);
    setCentralWidget(central);
}

// Leaves the URI alone, so that after Clear the same target can be used with a body typed by hand.
void QTestCoreHttp::clearCmdFields()
{
    m_form->cmdReplyCodeLineEdit->clear();
    m_form->cmdReplyTextEdit->clear();
    m_form->cmdRequestTextEdit->clear();
}

// Creates an empty object of the named type and lets it write its own fields as XML, which becomes
// the template to edit. The old request and reply are cleared first, so a type that cannot be
// created leaves no text of the previous one behind.
void QTestCoreHttp::currentCmdChanged(const QString &name)
{
    clearCmdFields();
    IfApp *app = m_shell ? m_shell->app() : nullptr;
    IfIoManager *registry = app ? app->ioManager() : nullptr;
    QIfHolder<IfMsgBase> created;
    // The Latin-1 copy of the name lives only until this condition has been evaluated, so its
    // pointer is good for the call and no longer. The conversion mirrors the fromLatin1 used to
    // fill the list.
    if (!registry || !registry->createByName(name.toLatin1().constData(), created.slot())
        || !created) {
        QPrompt::critical(this, kErrorTitle, QStringLiteral("Can't create this command !"));
        return;
    }
    // The command interface is asked for first, so an object that answers to both is treated as a
    // command and shows only its request fields.
    if (QIfHolder<IfCmd> command = created.query<IfCmd>()) {
        m_form->cmdReplyLabel->setText(QStringLiteral("Reply"));
        const QByteArray xml
            = writeXml([&](QIoXmlWriter &writer) { command->writeRequestXml(writer); });
        m_form->cmdRequestTextEdit->setPlainText(QString::fromUtf8(xml));
        refreshUri();
    } else if (QIfHolder<IfMsg> message = created.query<IfMsg>()) {
        m_form->cmdReplyLabel->setText(QStringLiteral("This is message, no reply expected"));
        m_form->cmdRequestTextEdit->setPlainText(QString::fromUtf8(serializeToXml(message.get())));
        refreshUri();
    } else {
        QPrompt::critical(this, kErrorTitle, QStringLiteral("Unknown command !"));
    }
}

// Fetches the schema of the device, has a device object parse it, and fills the object list with
// the items that this object builds. Any answer other than 200 leaves the previous object list in
// place.
void QTestCoreHttp::currentDeviceChanged(const QString &device)
{
    if (device.isEmpty()) {
        QDomDocument empty;
        m_form->objectComboBox->setContent(empty.createElement(QStringLiteral("item")));
        return;
    }
    // postApiRequest leaves the status untouched when there is no manager or the reply was deleted
    // while waiting. Starting from 0 makes the check for 200 cover those cases too.
    int status = 0;
    const QByteArray reply = postApiRequest(
        apiUri(QStringLiteral("/api/schema"), {{QStringLiteral("device"), device}}), QByteArray(),
        status);
    if (status != 200)
        return;
    IfApp *app = m_shell ? m_shell->app() : nullptr;
    IfDeviceManager *devices = app ? app->deviceManager() : nullptr;
    QIfHolder<IfDeviceInfo> info;
    // This device object exists only to read the schema and list its items. Its fixed name must
    // match the one in the suffix below, or the labels would keep it.
    if (!devices || !devices->createDevice(QStringLiteral("deviceName"), info.slot()) || !info)
        return;
    info->readXml(QString::fromUtf8(reply));
    QDomDocument document;
    QDomElement items = document.createElement(QStringLiteral("item"));
    document.appendChild(items);
    info->buildItems(QString(), items, true, 1, -1, false, QString());
    const QString suffix = QStringLiteral("..deviceName");
    // Gives a label to items that have an object but no text: abc..deviceName is shown as abc,
    // while the object attribute keeps the full path for refreshUri. Only the direct children of
    // the root are visited.
    for (QDomElement item = items.firstChildElement(); !item.isNull();
         item = item.nextSiblingElement()) {
        const QString object = item.attribute(QStringLiteral("object"));
        if (item.attribute(QStringLiteral("text")).isEmpty() && !object.isEmpty())
            item.setAttribute(QStringLiteral("text"), QString(object).remove(suffix));
    }
    m_form->objectComboBox->setContent(items);
    // With nothing selected the first object is taken, so that a URI can be formed at once. If the
    // list has no object either, the selection stays empty and refreshUri clears the command URI.
    if (m_form->objectComboBox->selectedObject().isEmpty())
        m_form->objectComboBox->setSelectedObject(m_form->objectComboBox->objectAt(0));
    refreshUri();
}

// Sends the URI and the body exactly as the fields show them, including edits by hand; the device,
// object and command boxes are not read again here.
void QTestCoreHttp::sendCmd()
{
    const QString uri = m_form->cmdUriLineEdit->text();
    if (uri.isEmpty()) {
        QPrompt::critical(this, kErrorTitle,
            QStringLiteral("URI can not be empty ! Select correct device, object and command."));
        return;
    }
    int status = 0;
    const QByteArray reply
        = postApiRequest(uri, m_form->cmdRequestTextEdit->toPlainText().toUtf8(), status);
    QDomDocument document;
    // The reply is parsed only to indent it evenly. A body that is not well-formed XML leaves the
    // reply field empty, and the status code is then what tells the outcome.
    if (document.setContent(QString::fromUtf8(reply)))
        m_form->cmdReplyTextEdit->setPlainText(document.toString(1));
    else
        m_form->cmdReplyTextEdit->clear();
    // Shows 0 when no HTTP answer came at all, for example before the first Connect or when the
    // connection was refused.
    m_form->cmdReplyCodeLineEdit->setText(QString::number(status));
}

void QTestCoreHttp::reloadDevices()
{
    // The stream's reply goes with its manager.
    delete m_network.data();
    // A new manager has no cached account and no open connection, so a changed login or password
    // takes effect. Deleting the old one also destroys its replies, which wakes a postApiRequest
    // still waiting for one of them.
    m_network = new QNetworkAccessManager(this);
    // The authenticator must be filled in before the signal returns, because the manager reads it
    // right afterwards; a queued call would come too late. The same holds for ignoring TLS errors
    // in the next connection.
    connect(m_network.data(), &QNetworkAccessManager::authenticationRequired, this,
        &QTestCoreHttp::authenticationRequired, Qt::DirectConnection);
    connect(m_network.data(), &QNetworkAccessManager::sslErrors, this, &QTestCoreHttp::sslErrors);

    int status = 0;
    const QByteArray reply
        = postApiRequest(QStringLiteral("/api/deviceList"), QByteArray(), status);
    // After a failed Connect the lists keep their old content. Unless the user cancelled the
    // request, postApiRequest has already shown the reason.
    if (status != 200)
        return;
    QDomDocument document;
    document.setContent(QString::fromUtf8(reply));
    QXmlComboBox *devices = m_form->deviceComboBox;
    devices->setContent(document.documentElement());
    {
        // The choice is reported once, below.
        const QSignalBlocker blocker(devices);
        devices->setCurrentIndex(-1);
    }
    // Called directly because the blocker kept the box from reporting its change. An empty
    // selection empties the object list without a request.
    currentDeviceChanged(devices->selectedObject());
    QPrompt::information(this, QStringLiteral("Http"),
        QStringLiteral("Server connected successfully. You can select target device and object."));
}

// Derives both URIs from the current selections. Channel number 3 of group G on device D gives
// /api/monitor?device=D&object=G&number=3, while a plain object path has no number item. The
// command URI carries the same items behind /api/ and the command name.
void QTestCoreHttp::refreshUri()
{
    const QString command = m_form->cmdComboBox->currentText();
    const QString device = m_form->deviceComboBox->selectedObject();
    const QString objectText = m_form->objectComboBox->selectedObject();
    if (device.isEmpty() || objectText.isEmpty()) {
        m_form->cmdUriLineEdit->clear();
        return;
    }
    IfApp *app = m_shell ? m_shell->app() : nullptr;
    IfDeviceManager *devices = app ? app->deviceManager() : nullptr;
    if (!devices)
        return;
    const QString deviceKey = QStringLiteral("device");
    const QString objectKey = QStringLiteral("object");
    // The channel form is tested first, so a text that both tests accept gets the number item.
    if (devices->isChannelPath(objectText)) {
        const QChannelPath path = devices->parseChannelPath(objectText);
        const QString number = QString::number(path.channelNumber);
        const QList<QPair<QString, QString>> items {
            {deviceKey, device}, {objectKey, path.groupKey}, {QStringLiteral("number"), number}};
        // Without a command only the command URI is left as it is; the monitor URI does not depend
        // on one and is still set.
        if (!command.isEmpty())
            m_form->cmdUriLineEdit->setText(apiUri(QStringLiteral("/api/") + command, items));
        m_form->msgUriLineEdit->setText(apiUri(QStringLiteral("/api/monitor"), items));
    } else if (devices->isObjectPath(objectText)) {
        const QObjectPath path = devices->parseObjectPath(objectText);
        const QList<QPair<QString, QString>> items {
            {deviceKey, device}, {objectKey, path.objectName}};
        if (!command.isEmpty())
            m_form->cmdUriLineEdit->setText(apiUri(QStringLiteral("/api/") + command, items));
        m_form->msgUriLineEdit->setText(apiUri(QStringLiteral("/api/monitor"), items));
    } else {
        QPrompt::critical(this, kErrorTitle, QStringLiteral("Invalid object %1").arg(objectText));
    }
}

// Opens the monitor URI with a GET and returns at once; the data comes later through monitorRead.
// Unlike Send it shows no busy dialog, and the window stays usable while the stream runs.
void QTestCoreHttp::monitor()
{
    if (!m_network)
        return;
    m_form->monitorTextEdit->clear();
    m_form->msgStatusLineEdit->clear();
    QNetworkRequest request(requestUrl(m_form->msgUriLineEdit->text()));
    if (m_form->httpsCheckBox->isChecked()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Set explicitly so that certificate problems stop the connection unless sslErrors ignores
        // them.
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
    }
    followStream(m_network->get(request));
}

// Makes the reply the one stream being followed and drops the one before it. A null reply just
// stops following.
void QTestCoreHttp::followStream(QNetworkReply *reply)
{
    if (m_stream && m_stream != reply) {
        // Disconnected first: both slots read m_stream, so a late signal of the old reply would be
        // taken for one of the new stream.
        disconnect(m_stream.data(), nullptr, this, nullptr);
        m_stream->close();
        // Deleted later rather than at once, since the call may come from within one of the
        // reply's own signals.
        m_stream->deleteLater();
    }
    m_stream = reply;
    if (!reply)
        return;
    // Connecting after the GET loses nothing, because the reply delivers its data only once
    // control is back in the event loop.
    connect(reply, &QNetworkReply::readyRead, this, &QTestCoreHttp::monitorRead);
    connect(reply, &QNetworkReply::finished, this, &QTestCoreHttp::showMsgStatus);
}

void QTestCoreHttp::monitorRead()
{
    if (!m_stream)
        return;
    // Each arrival starts a paragraph of its own, so the breaks shown follow how the data came in
    // and not necessarily where one message ends.
    m_form->monitorTextEdit->appendPlainText(QString::fromUtf8(m_stream->readAll()));
}

void QTestCoreHttp::showMsgStatus()
{
    if (!m_stream)
        return;
    // The stream has ended (the server closed it, or it failed): the status
    // line says so beside the reply's status.
    const int status = m_stream->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Gives a text such as 200 OK. With no reason phrase a space is left at the end, which trimmed
    // removes below.
    QString text = QStringLiteral("%1 %2").arg(status).arg(
        m_stream->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    // Only a failure without any HTTP status is replaced by the error text. A 404 also counts as
    // an error here, but its status line says more.
    if (m_stream->error() != QNetworkReply::NoError && status == 0)
        text = m_stream->errorString();
    m_form->msgStatusLineEdit->setText(text.trimmed() + QStringLiteral(" - stream ended"));
}

// On the first challenge the count is 0, so the account from the form is given and the count
// becomes 1. If the server refuses it, the second challenge leaves the authenticator unchanged,
// and the manager gives up on the request.
void QTestCoreHttp::authenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    if (!reply || !authenticator)
        return;
    const int count = reply->property(kRetryCount).toInt();
    if (count < kMaxAuthenticationAnswers) {
        // Qt retries a refused account only when the authenticator changed:
        // clearing it first makes the same account a new answer.
        authenticator->setUser(QString());
        authenticator->setPassword(QString());
        authenticator->setUser(m_form->loginLineEdit->text());
        authenticator->setPassword(m_form->passwordLineEdit->text());
        reply->setProperty(kRetryCount, count + 1);
        return;
    }
    // Refused: the reply ends with 401, and its end says why.
}

// Compares the server's certificate with the fingerprint stored for that host and port, and asks
// the user when there is none or it differs. Every return without ignoreSslErrors lets the
// handshake fail, and the request then ends with a TLS error.
void QTestCoreHttp::sslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    if (!reply)
        return;
    const QSslCertificate certificate = reply->sslConfiguration().peerCertificate();
    // Without a certificate there is no fingerprint to compare or to store, so the user is not
    // asked.
    if (certificate.isNull())
        return;
    // The port is part of the identity: the same host on another port is asked about and
    // remembered separately.
    const QString server
        = QStringLiteral("%1:%2").arg(reply->url().host()).arg(reply->url().port());
    // The 32 bytes of the hash become upper-case hex pairs joined by colons, 95 characters in all.
    // The same text is shown, stored and compared.
    const QString fingerprint
        = QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
    QSettings trusted(trustFile(), QSettings::IniFormat);
    trusted.beginGroup(QStringLiteral("trustedCertificates"));
    // Keys of QSettings take no ":" or "/": the server's name is kept as a
    // value beside its fingerprint.
    const QString key = QString::fromLatin1(server.toUtf8().toHex());
    // The key is host and port in hex, so a:1 is looked up as 613a31. A known server that presents
    // another certificate does not match and leads to the question again; a Yes then overwrites
    // the old entry.
    if (trusted.value(key).toString() == fingerprint) {
        reply->ignoreSslErrors(errors);
        return;
    }
    QStringList reasons;
    // The user sees all the reasons, because a Yes ignores every error in this list and not just
    // an unknown issuer.
    for (const QSslError &error : errors)
        reasons << error.errorString();
    const QString question
        = QStringLiteral("The certificate of %1 is not trusted:\n%2\n\nIssued to: %3\n"
                         "SHA-256 fingerprint:\n%4\n\nTrust this certificate for this server?")
              .arg(server, reasons.join(QLatin1Char('\n')),
                  certificate.subjectInfo(QSslCertificate::CommonName).join(QStringLiteral(", ")),
                  fingerprint);
    if (QPrompt::question(this, QStringLiteral("Untrusted certificate"), question,
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Stored before the reply is looked at: the connection may have ended while the question was
    // open, and the answer then still counts for the next request.
    trusted.setValue(key, fingerprint);
    trusted.sync();
    // The question runs its own event loop, so the reply may have finished by now, and there is
    // nothing left to continue.
    if (reply->isRunning())
        reply->ignoreSslErrors(errors);
}

// The generic location carries no application name, so the folder is spelled out here and does not
// depend on the names set in main.
QString QTestCoreHttp::trustFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Tolmarc/brantry-certificates.ini");
}

// Takes scheme, host and port from the form at the moment of the call, so a change there applies
// to the next request without a new Connect.
QUrl QTestCoreHttp::requestUrl(const QString &uri) const
{
    QUrl url;
    url.setScheme(
        m_form->httpsCheckBox->isChecked() ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(m_form->hostLineEdit->text());
    url.setPort(m_form->portLineEdit->text().toInt());
    // The URI is taken as typed, its percent-encoded bytes as they are.
    const int mark = uri.indexOf(QLatin1Char('?'));
    // Only the first question mark splits the text; later ones stay in the query. Tolerant mode
    // keeps %26 as it is, whereas the default mode of setPath would turn its percent sign into
    // %25.
    url.setPath(mark < 0 ? uri : uri.left(mark), QUrl::TolerantMode);
    if (mark >= 0)
        url.setQuery(uri.mid(mark + 1), QUrl::TolerantMode);
    return url;
}

// Posts the body and waits for the end of the reply while events keep running, so slots of this
// window can be entered again before it returns. The body is returned for error statuses too. The
// status is written only if the reply still exists after the wait, so callers must set it
// beforehand.
QByteArray QTestCoreHttp::postApiRequest(const QString &uri, const QByteArray &body, int &status)
{
    if (!m_network)
        return QByteArray();
    QNetworkRequest request(requestUrl(uri));
    if (m_form->httpsCheckBox->isChecked()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
    }
    request.setRawHeader("Content-Length", QByteArray::number(body.size()));
    request.setRawHeader("Content-Type", "application/xml; charset=utf-8");
    // A guarded pointer, because the reply can be deleted during the nested loop below.
    QPointer<QNetworkReply> reply = m_network->post(request, body);
    // Waiting for a reply that has already finished could hang, since its signal may have been
    // sent before the loop is connected.
    if (!reply->isFinished()) {
        // Calls can nest, so the dialog of the outer call is remembered and put back when this one
        // is done.
        QPointer<QProgressDialog> outer = m_busy;
        QProgressDialog busy(this);
        // Keeps the user from clicking in this window while the nested loop runs; Cancel in the
        // dialog remains available.
        busy.setWindowModality(Qt::WindowModal);
        busy.setLabelText(QStringLiteral("Please wait ..."));
        busy.setCancelButtonText(QStringLiteral("Cancel"));
        // An empty range shows a bar without a percentage, as the length of the wait is unknown.
        // The zero duration below shows the dialog at once instead of after the usual few seconds.
        busy.setRange(0, 0);
        busy.setMinimumDuration(0);
        busy.show();
        m_busy = &busy;
        QEventLoop loop;
        connect(reply.data(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A new Connect deletes the manager and its replies.
        connect(reply.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
        // Aborting makes the reply emit finished, so a cancelled request leaves the loop the same
        // way as a completed one.
        connect(&busy, &QProgressDialog::canceled, reply.data(), &QNetworkReply::abort);
        loop.exec();
        busy.hide();
        m_busy = outer;
    }
    // The reply was deleted while waiting: there is nothing to read, and the status keeps the
    // caller's value.
    if (!reply)
        return QByteArray();
    // Everything needed is copied out before deleteLater, and the reply is not touched after it.
    // The message boxes below run event loops of their own.
    const QByteArray result = reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    // Tested before the general error, because a 401 is reported as a network error as well and
    // would otherwise show only the generic text. The server's text is cut to 500 characters to
    // keep the box readable.
    if (status == 401) {
        // The server's own text says why, a lock among others.
        const QString told = QString::fromUtf8(result).trimmed().left(500);
        QPrompt::critical(this, kErrorTitle,
            told.isEmpty() ? kAuthorizationFailed
                           : kAuthorizationFailed + QLatin1Char('\n') + told);
    } else if (error != QNetworkReply::NoError) {
        // A request the user cancelled in the busy dialog needs no box.
        if (error != QNetworkReply::OperationCanceledError)
            QPrompt::critical(this, kErrorTitle, errorText);
    }
    return result;
}

// Writes a message's data fields in the same layout as a command's request template. A null
// message gives an empty array.
QByteArray QTestCoreHttp::serializeToXml(IfMsg *message)
{
    if (!message)
        return QByteArray();
    return writeXml([&](QIoXmlWriter &writer) { message->writeDataXml(writer); });
}
