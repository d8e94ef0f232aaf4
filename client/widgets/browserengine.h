#pragma once

// The page area of the console's web browser view: one page with its history,
// shown in a widget. The view talks to it only through this interface.
//
// Only http and https pages are shown. An address without a scheme is taken
// as http; any other scheme is refused without loading, and a page's links to
// other schemes are not followed.
//
// GUI thread only.

#include <QObject>
#include <QString>
#include <QUrl>

class QWidget;

class QBrowserEngine : public QObject
{
    Q_OBJECT

public:
    // The history commands that commandStateChange reports.
    enum Command { CommandForward = 1, CommandBack = 2 };

    using QObject::QObject;

    // The widget that shows the page; owned by the engine's creator through
    // its widget parent.
    virtual QWidget *widget() = 0;

    // Loads the address when it is an http or https address (see
    // browserAddress); false, with nothing loaded, when it is refused.
    virtual bool navigate(const QString &address) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void refresh() = 0;
    virtual void stop() = 0;

    // The address and the title of the page shown.
    virtual QString locationUrl() const = 0;
    virtual QString locationName() const = 0;

    // The address the browser loads for the text: http and https addresses
    // as they are, a text without a scheme with "http://" before it ("host",
    // "host:port/path"). Invalid for an empty text, another scheme or an
    // address without a host.
    static QUrl browserAddress(const QString &text);
    static bool isAllowedScheme(const QUrl &url);

signals:
    // After each navigation: the forward and back commands with whether they
    // are possible now.
    void commandStateChange(int command, bool enable);
    // A page finished loading.
    void navigateComplete(const QString &url);
    // An address or link was refused.
    void navigationRefused(const QString &address);
};

// The engine on Qt WebEngine. The program builds its QApplication with
// Qt::AA_ShareOpenGLContexts set, as Qt WebEngine requires.
QBrowserEngine *createWebEngineBrowser(QWidget *parent);

// An engine that loads nothing and shows a text in place of the page.
QBrowserEngine *createTextBrowser(QWidget *parent, const QString &text);

// Qt WebEngine cannot start its sandbox as root and then takes the whole
// program with it. How the web view may run: with its sandbox (not root),
// without it (root with the option browser.noSandbox, or with Qt
// WebEngine's own QTWEBENGINE_DISABLE_SANDBOX already set), or not at all.
enum class QWebViewSandbox { Sandboxed, Unsandboxed, Refused };
QWebViewSandbox webViewSandbox(bool runningAsRoot, bool noSandboxOption);
// The text shown in place of the page when the web view is refused as root.
QString webViewRootText();
