/*
 * Turns typed text into a checked http or https URL, loads it in a Qt WebEngine page and reports
 * the result through signals. The scheme test runs at two points: browserAddress applies it to
 * what navigate receives, and the page applies it again to navigations that start inside the page.
 * Both refusals end in navigationRefused. A second engine with the same interface only shows a
 * text, and webViewSandbox computes which way the web view may run, leaving the choice of engine
 * to its caller.
 */
#include "client/widgets/browserengine.h"

#include <QLabel>
#include <QRegularExpression>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

QUrl QBrowserEngine::browserAddress(const QString &text)
{
    const QString address = text.trimmed();
    if (address.isEmpty())
        return QUrl();
    QUrl url(address, QUrl::StrictMode);
    // "host:8080/path" reads as the scheme "host"; a port after the colon
    // tells it apart from a scheme.
    static const QRegularExpression hostAndPort(QStringLiteral("^[A-Za-z0-9.-]+:[0-9]+(/.*)?$"),
        QRegularExpression::DotMatchesEverythingOption);
    if (url.scheme().isEmpty() || hostAndPort.match(address).hasMatch())
        url = QUrl(QStringLiteral("http://") + address, QUrl::StrictMode);
    // A text such as "http:/a" has an allowed scheme but no host, so the scheme test alone would
    // let it through.
    if (!url.isValid() || !isAllowedScheme(url) || url.host().isEmpty())
        return QUrl();
    return url;
}

bool QBrowserEngine::isAllowedScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

namespace {

// Follows only http and https navigations, of the page and of its frames.
class QHttpOnlyPage : public QWebEnginePage
{
    Q_OBJECT

public:
    using QWebEnginePage::QWebEnginePage;

signals:
    void refused(const QString &address);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (QBrowserEngine::isAllowedScheme(url))
            return true;
        // Carries the URL of the blocked link, whereas navigate reports the text as it was typed.
        emit refused(url.toString());
        return false;
    }
};

class QWebEngineBrowser : public QBrowserEngine
{
    Q_OBJECT

public:
    // The view is a child of parent, not of this engine, so the widget's lifetime follows parent;
    // the page belongs to the view.
    explicit QWebEngineBrowser(QWidget *parent)
        : QBrowserEngine(parent)
        , m_view(new QWebEngineView(parent))
        , m_page(new QHttpOnlyPage(m_view))
    {
        m_view->setPage(m_page);
        connect(m_page, &QHttpOnlyPage::refused, this, &QBrowserEngine::navigationRefused);
        connect(m_page, &QWebEnginePage::loadFinished, this, &QWebEngineBrowser::onLoadFinished);
    }

    QWidget *widget() override { return m_view; }

    bool navigate(const QString &address) override
    {
        const QUrl url = browserAddress(address);
        if (!url.isValid()) {
            emit navigationRefused(address);
            return false;
        }
        m_page->load(url);
        return true;
    }
    void goBack() override { m_page->triggerAction(QWebEnginePage::Back); }
    void goForward() override { m_page->triggerAction(QWebEnginePage::Forward); }
    void refresh() override { m_page->triggerAction(QWebEnginePage::Reload); }
    void stop() override { m_page->triggerAction(QWebEnginePage::Stop); }
    QString locationUrl() const override { return m_page->url().toString(); }
    QString locationName() const override { return m_page->title(); }

private:
    // The success flag is unused, so navigateComplete follows a failed load too. Both command
    // states go out before it.
    void onLoadFinished(bool)
    {
        QWebEngineHistory *history = m_page->history();
        emit commandStateChange(CommandForward, history->canGoForward());
        emit commandStateChange(CommandBack, history->canGoBack());
        emit navigateComplete(m_page->url().toString());
    }

    // Declared before m_page, whose initializer already uses it as parent.
    QWebEngineView *const m_view;
    QHttpOnlyPage *const m_page;
};

// Loads nothing; its widget shows the text.
class QTextBrowserEngine : public QBrowserEngine
{
    Q_OBJECT

public:
    QTextBrowserEngine(QWidget *parent, const QString &text)
        : QBrowserEngine(parent)
        , m_label(new QLabel(text, parent))
    {
        m_label->setObjectName(QStringLiteral("webViewRefusedLabel"));
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setWordWrap(true);
        m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

    QWidget *widget() override { return m_label; }
    // Refuses without emitting navigationRefused, unlike the web engine.
    bool navigate(const QString &) override { return false; }
    void goBack() override { }
    void goForward() override { }
    void refresh() override { }
    void stop() override { }
    QString locationUrl() const override { return QString(); }
    QString locationName() const override { return QString(); }

private:
    QLabel *const m_label;
};

} // namespace

QBrowserEngine *createWebEngineBrowser(QWidget *parent)
{
    return new QWebEngineBrowser(parent);
}

QBrowserEngine *createTextBrowser(QWidget *parent, const QString &text)
{
    return new QTextBrowserEngine(parent, text);
}

QWebViewSandbox webViewSandbox(bool runningAsRoot, bool noSandboxOption)
{
    if (!runningAsRoot)
        return QWebViewSandbox::Sandboxed;
    // The variable counts only as a nonzero integer: "1" selects Unsandboxed, while "0" or "true"
    // reads as 0.
    if (noSandboxOption || qEnvironmentVariableIntValue("QTWEBENGINE_DISABLE_SANDBOX") != 0
        || qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS")
               .contains(QLatin1String("--no-sandbox")))
        return QWebViewSandbox::Unsandboxed;
    return QWebViewSandbox::Refused;
}

QString webViewRootText()
{
    // A free function has no translation context of its own, so the lookup uses QObject's, with
    // "QBrowserEngine" as the disambiguation.
    return QObject::tr("The web view cannot run as root: its sandbox does not start for the "
                       "root user.\n\nStart the console as an ordinary user, or start it "
                       "with the option \"-browser.noSandbox 1\" to run the web view without "
                       "its sandbox.",
        "QBrowserEngine");
}

#include "browserengine.moc"
