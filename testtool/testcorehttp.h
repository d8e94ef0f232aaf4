#pragma once

// The single window of the HTTP API test tool: it connects to a server's HTTP
// API with an account, lists the server's devices and a device's objects,
// shows the XML template of any registered command or message, sends it and
// shows the reply, and streams the notifications of an object.
//
// Every request but the notification stream runs in a local event loop while
// a busy dialog is shown, so each step reads as synchronous. Message boxes go
// through the shell's prompt service. GUI thread only.

#include <QByteArray>
#include <QMainWindow>
#include <QNetworkReply>
#include <QPointer>
#include <QProgressDialog>
#include <QSslError>
#include <QString>

#include <memory>

class KivInterface;
class QAuthenticator;

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenuBar;
class QNetworkAccessManager;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QUrl;
class QVBoxLayout;
class QXmlComboBox;
struct IfMsg;

// The widgets of the window, under the object names they carry.
struct QTestCoreHttpForm
{
    QWidget *centralWidget = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QMenuBar *menuBar = nullptr;
    QToolBar *mainToolBar = nullptr;
    QStatusBar *statusBar = nullptr;

    QHBoxLayout *horizontalLayout_2 = nullptr;
    QLabel *label_4 = nullptr;
    QLineEdit *hostLineEdit = nullptr;
    QLabel *label_5 = nullptr;
    QLineEdit *portLineEdit = nullptr;
    QLabel *label_8 = nullptr;
    QLineEdit *loginLineEdit = nullptr;
    QLabel *label_9 = nullptr;
    QLineEdit *passwordLineEdit = nullptr;
    QCheckBox *httpsCheckBox = nullptr;
    QPushButton *reloadDevicesPushButton = nullptr;

    QHBoxLayout *horizontalLayout_4 = nullptr;
    QLabel *label_2 = nullptr;
    QXmlComboBox *deviceComboBox = nullptr;
    QLabel *label_7 = nullptr;
    QXmlComboBox *objectComboBox = nullptr;

    QTabWidget *tabWidget = nullptr;
    QWidget *cmdTab = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *label = nullptr;
    QComboBox *cmdComboBox = nullptr;
    QPushButton *sendCmdPushButton = nullptr;
    QPushButton *clearCmdPushButton = nullptr;
    QLabel *label_6 = nullptr;
    QLineEdit *cmdUriLineEdit = nullptr;
    QLabel *cmdRequestLabel = nullptr;
    QPlainTextEdit *cmdRequestTextEdit = nullptr;
    QLabel *cmdReplyLabel = nullptr;
    QLineEdit *cmdReplyCodeLineEdit = nullptr;
    QPlainTextEdit *cmdReplyTextEdit = nullptr;

    QWidget *notifyTab = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QLabel *label_10 = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QLineEdit *msgUriLineEdit = nullptr;
    QPushButton *monitorButton = nullptr;
    QPlainTextEdit *monitorTextEdit = nullptr;
    QHBoxLayout *horizontalLayout_5 = nullptr;
    QLabel *label_3 = nullptr;
    QLineEdit *msgStatusLineEdit = nullptr;
};

class QTestCoreHttp : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int kMonitorParagraphs = 500;

    // shell: not owned; it outlives every request the window sends (the
    // window's destruction uses it no more).
    explicit QTestCoreHttp(KivInterface *shell, QWidget *parent = nullptr);
    ~QTestCoreHttp() override;

    const QTestCoreHttpForm &form() const { return *m_form; }
    // The busy dialog while a request is pending; null otherwise.
    QProgressDialog *busyDialog() const { return m_busy; }
    // Follows the reply as the notification stream, as Monitor does with the
    // reply of its GET: its data is appended as it comes, its end shows the
    // status. The previous stream reply is closed and scheduled for deletion,
    // and so is this one when the window is done with it.
    void followStream(QNetworkReply *reply);

public slots:
    void clearCmdFields();
    void currentCmdChanged(const QString &name);
    void currentDeviceChanged(const QString &device);
    void sendCmd();
    void reloadDevices();
    void refreshUri();
    void monitor();
    void monitorRead();
    void showMsgStatus();
    void authenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    // A certificate the system does not trust: its SHA-256 fingerprint is
    // shown, and once the user trusts it, it is kept per server (host and
    // port) and accepted from then on.
    void sslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

public:
    // The file that keeps the trusted fingerprints, below the user's
    // configuration folder.
    static QString trustFile();

private:
    void buildForm();
    // The URL of a URI text (path and query, as shown) on the form's host
    // and port, with the scheme the HTTPS box asks for.
    QUrl requestUrl(const QString &uri) const;
    QByteArray postApiRequest(const QString &uri, const QByteArray &body, int &status);
    static QByteArray serializeToXml(IfMsg *message);

    KivInterface *m_shell;
    std::unique_ptr<QTestCoreHttpForm> m_form;
    QPointer<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_stream;
    QPointer<QProgressDialog> m_busy;
};
