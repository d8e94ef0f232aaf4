/*
 * Connects three parts: the navigation bar, the page engine and two groups of global settings.
 * Addresses from the address line, the bookmarks menu and the restored page all pass through
 * connectWithUrl() to the engine, which answers with signals that update the buttons, the address
 * line and the stored page. Bookmarks live in m_favorites; a change there is followed by
 * updateFavoritesMenu() and by marking their settings group modified. load() and save() serve both
 * groups and tell them apart by comparing with m_favoritesSettings.
 */
#include "client/window/browserviewwidget.h"

#include "client/shell/adminmanager.h"
#include "client/shell/apploginterface.h"
#include "client/shell/cmdlineinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsmanager.h"
#include "client/widgets/browserengine.h"
#include "client/widgets/popuprunner.h"
#include "client/window/browserfavoritesaction.h"
#include "client/window/browserfavoritesdialog.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

const QString kFavoritesGroup = QStringLiteral("browserFavorites");
const QString kFavoritesKey = QStringLiteral("favorites");
const QString kHideKey = QStringLiteral("hideButtonsOnLogout");
const QString kCurrentPageKey = QStringLiteral("currentPageUrl");

// Appends the new button to the layout, so the order of the calls is the order on the bar. With an
// empty icon name the button relies on a text set by the caller.
QToolButton *toolButton(
    QWidget *parent, const char *name, const QString &icon, const QString &toolTip, QLayout *layout)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    if (!icon.isEmpty())
        button->setIcon(QIcon(icon));
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    layout->addWidget(button);
    return button;
}

} // namespace

// The order of the numbered steps matters: the slots use m_engine without a check, loading the
// bookmarks rebuilds m_menu, and restoring the last page needs an engine whose signals are already
// connected.
QBrowserViewWidget::QBrowserViewWidget(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("QBrowserViewWidgetClass"));
    resize(535, 387);
    setWindowTitle(QStringLiteral("QBrowserViewWidget"));

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);

    m_buttons = new QWidget(this);
    m_buttons->setObjectName(QStringLiteral("buttonsWidget"));
    auto *barBox = new QVBoxLayout(m_buttons);
    barBox->setObjectName(QStringLiteral("verticalLayout_2"));
    barBox->setSpacing(6);
    barBox->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    bar->setObjectName(QStringLiteral("horizontalLayout"));
    bar->setSpacing(6);
    barBox->addLayout(bar);

    m_back = toolButton(
        m_buttons, "backToolButton", QStringLiteral(":/icons/back.png"), tr("Back"), bar);
    m_forward = toolButton(
        m_buttons, "forwardToolButton", QStringLiteral(":/icons/forward.png"), tr("Forward"), bar);
    m_refresh = toolButton(m_buttons, "refreshToolButton",
        QStringLiteral(":/icons/browser_refresh.png"), tr("Reload"), bar);
    m_stop = toolButton(
        m_buttons, "stopToolButton", QStringLiteral(":/icons/browser_stop.png"), tr("Stop"), bar);
    m_url = new QLineEdit(m_buttons);
    m_url->setObjectName(QStringLiteral("urlLineEdit"));
    m_url->setToolTip(tr("URL"));
    bar->addWidget(m_url);
    m_addFavorite = toolButton(m_buttons, "favoritesToolButton",
        QStringLiteral(":/icons/favorites.png"), tr("Add bookmark"), bar);
    m_config = toolButton(
        m_buttons, "configToolButton", QStringLiteral(":/icons/config.png"), QString(), bar);
    m_config->setText(QStringLiteral("..."));
    m_goTo = toolButton(m_buttons, "goToToolButton", QString(), QString(), bar);
    m_goTo->setText(tr("Bookmarks"));
    layout->addWidget(m_buttons);

    auto *host = new QWidget(this);
    host->setObjectName(QStringLiteral("activeXWidget"));
    host->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->hide();
    layout->addWidget(m_status);

    // 1. The page area.
    m_engine = createEngine(host);
    m_engine->setObjectName(QStringLiteral("WebBrowser"));
    hostLayout->addWidget(m_engine->widget());

    // 2. Connections.
    connect(&services.admin(), &QAdminManager::loginChanged, this,
        &QBrowserViewWidget::updateMenuHiddenState);
    // editingFinished comes on Return and also when the line loses focus, so leaving the line
    // navigates too.
    connect(
        m_url, &QLineEdit::editingFinished, this, qOverload<>(&QBrowserViewWidget::connectWithUrl));
    connect(m_back, &QToolButton::clicked, this, &QBrowserViewWidget::back);
    connect(m_forward, &QToolButton::clicked, this, &QBrowserViewWidget::forward);
    connect(m_refresh, &QToolButton::clicked, this, &QBrowserViewWidget::refresh);
    connect(m_addFavorite, &QToolButton::clicked, this,
        qOverload<>(&QBrowserViewWidget::addToFavorites));
    connect(m_config, &QToolButton::clicked, this, &QBrowserViewWidget::showConfigMenu);
    connect(m_engine, &QBrowserEngine::commandStateChange, this,
        &QBrowserViewWidget::on_WebBrowser_CommandStateChange);
    connect(m_engine, &QBrowserEngine::navigateComplete, this,
        &QBrowserViewWidget::on_WebBrowser_NavigateComplete);
    connect(m_engine, &QBrowserEngine::navigationRefused, this,
        &QBrowserViewWidget::onNavigationRefused);

    // 3. The bookmarks menu.
    m_menu = new QMenu(tr("Bookmarks"), this);
    m_menu->setObjectName(QStringLiteral("favoritesMenu"));
    m_goTo->setMenu(m_menu);
    m_goTo->setPopupMode(QToolButton::InstantPopup);
    m_goTo->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));

    // 4. The bookmarks of the server.
    m_favoritesSettings = services.settings().globalSettings(kFavoritesGroup);
    if (m_favoritesSettings) {
        // m_favoritesSettings is already assigned and this view is its observer before loading
        // starts, because load() recognises the bookmarks group by that pointer.
        m_favoritesSettings->setObserver(this);
        m_favoritesSettings->loadNow();
    } else {
        // Without a bookmarks group the menu is still built, with no bookmarks but with the manage
        // entry.
        updateFavoritesMenu();
    }

    // 5. The navigation bar, the view's own settings and the last page.
    updateMenuHiddenState();
    loadSettings();
    loadCurrentPage();
}

// Both saves run here and not in the base class, because a virtual call made from the base
// destructor would no longer reach this class's save(). The bookmarks group belongs to this view,
// so it is deleted here, after its last save.
QBrowserViewWidget::~QBrowserViewWidget()
{
    if (m_favoritesSettings)
        m_favoritesSettings->saveNow();
    saveSettings();
    delete std::exchange(m_favoritesSettings, nullptr);
}

// A group without stored values gives an empty bookmark map or a hide option of false, so loading
// replaces the old state and does not merge with it.
void QBrowserViewWidget::load(GlobalSettingsInterface *settings)
{
    if (!settings)
        return;
    if (settings == m_favoritesSettings) {
        m_favorites = settings->value(kFavoritesKey).toMap();
        updateFavoritesMenu();
    } else {
        m_hideOnLogout = settings->value(kHideKey, false).toBool();
        updateMenuHiddenState();
    }
    settings->validate();
}

// Values are written between lock() and commit(); if the lock is not granted, nothing is written
// and the values stay in the members.
void QBrowserViewWidget::save(GlobalSettingsInterface *settings)
{
    if (!settings || !settings->lock())
        return;
    if (settings == m_favoritesSettings)
        settings->setValue(kFavoritesKey, m_favorites);
    else
        settings->setValue(kHideKey, m_hideOnLogout);
    settings->commit();
}

void QBrowserViewWidget::connectWithUrl(const QString &url)
{
    m_engine->navigate(url);
}

void QBrowserViewWidget::connectWithUrl()
{
    connectWithUrl(m_url->text());
}

// The message stays under the page until the next completed navigation hides it, and it also goes
// to the log.
void QBrowserViewWidget::onNavigationRefused(const QString &address)
{
    const QString text
        = tr("\"%1\" is not shown: only http and https pages are loaded").arg(address);
    m_status->setText(text);
    m_status->show();
    m_services.appLog().write(tr("Web browser: %1").arg(text));
}

// The effective user id and the setting "browser.noSandbox" together decide which engine is made.
// The refused case returns a text browser with an explanation behind the same interface, so the
// rest of the view needs no special case.
QBrowserEngine *QBrowserViewWidget::createEngine(QWidget *host)
{
    const bool noSandbox
        = m_services.cmdLine().value(QStringLiteral("browser.noSandbox"), false).toBool();
    AppLogInterface *log = &m_services.appLog();
    switch (webViewSandbox(::geteuid() == 0, noSandbox)) {
    case QWebViewSandbox::Refused:
        log->write(tr("Web browser: the web view does not run as root"));
        return createTextBrowser(host, webViewRootText());
    // The variable must be set before the web engine is created below. It holds for the whole
    // process, and a non-zero number already set from outside is kept.
    case QWebViewSandbox::Unsandboxed:
        // Read by Qt WebEngine when its first page starts its processes.
        if (qEnvironmentVariableIntValue("QTWEBENGINE_DISABLE_SANDBOX") == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        log->write(tr("Web browser: the web view runs as root without its sandbox"));
        break;
    case QWebViewSandbox::Sandboxed:
        break;
    }
    return createWebEngineBrowser(host);
}

void QBrowserViewWidget::back()
{
    m_engine->goBack();
}

void QBrowserViewWidget::forward()
{
    m_engine->goForward();
}

void QBrowserViewWidget::stop()
{
    m_engine->stop();
}

void QBrowserViewWidget::home() { }

void QBrowserViewWidget::refresh()
{
    m_engine->refresh();
}

void QBrowserViewWidget::on_WebBrowser_CommandStateChange(int command, bool enable)
{
    if (command == QBrowserEngine::CommandForward)
        m_forward->setEnabled(enable);
    else if (command == QBrowserEngine::CommandBack)
        m_back->setEnabled(enable);
}

// setText() does not emit editingFinished, so showing the reached address does not start another
// navigation.
void QBrowserViewWidget::on_WebBrowser_NavigateComplete(const QString &url)
{
    m_status->clear();
    m_status->hide();
    m_url->setText(url);
    saveCurrentPage();
}

void QBrowserViewWidget::saveCurrentPage()
{
    LocalSettingsInterface *local = localSettings();
    if (!local)
        return;
    const QString url = m_engine->locationUrl();
    // Skips the write when the address is the one already stored, as when the restored page
    // finishes loading or the same page is reloaded.
    if (url == m_currentPageUrl)
        return;
    local->setValue(kCurrentPageKey, url);
    m_currentPageUrl = url;
}

void QBrowserViewWidget::loadCurrentPage()
{
    LocalSettingsInterface *local = localSettings();
    if (!local)
        return;
    m_currentPageUrl = local->value(kCurrentPageKey).toString();
    if (!m_currentPageUrl.isEmpty())
        connectWithUrl(m_currentPageUrl);
}

void QBrowserViewWidget::addToFavorites()
{
    // Title and address are read before the prompt opens, so a page that changes meanwhile does
    // not alter what gets bookmarked.
    const QString title = m_engine->locationName();
    const QString url = m_engine->locationUrl();
    bool ok = false;
    const QString name = QPrompt::getText(
        this, tr("Web browser"), tr("Enter name of your bookmark:"), QLineEdit::Normal, title, &ok);
    if (!ok)
        return;
    QString error;
    if (name.isEmpty())
        error = tr("Bookmark name is empty !");
    else if (url.isEmpty())
        error = tr("URL is empty !");
    else if (m_favorites.contains(name))
        error = tr("Bookmark with this name already exists !");
    if (!error.isEmpty()) {
        QPrompt::critical(this, tr("Web browser"), error);
        return;
    }
    addToFavorites(name, url);
}

// Checks again what the prompting overload checked, since this slot can be called directly. A name
// already taken returns false and keeps its old address.
bool QBrowserViewWidget::addToFavorites(QString title, QString url)
{
    if (title.isEmpty() || url.isEmpty() || m_favorites.contains(title))
        return false;
    m_favorites.insert(title, url);
    updateFavoritesMenu();
    if (m_favoritesSettings)
        m_favoritesSettings->setModified();
    return true;
}

void QBrowserViewWidget::removeFromFavorites(QString title)
{
    if (!m_favorites.remove(title))
        return;
    updateFavoritesMenu();
    if (m_favoritesSettings)
        m_favoritesSettings->setModified();
}

// Rebuilds the whole menu. clear() deletes the old actions, which the menu owns, and their
// connections go with them, so repeated calls do not pile up handlers for loginChanged. The map
// gives case-sensitive name order: "Zoo" comes before "apple".
void QBrowserViewWidget::updateFavoritesMenu()
{
    m_menu->clear();
    m_manageAction = nullptr;
    for (auto it = m_favorites.constBegin(); it != m_favorites.constEnd(); ++it) {
        auto *action
            = new QBrowserFavoritesAction(m_services, it.key(), it.value().toString(), m_menu);
        connect(action, &QBrowserFavoritesAction::triggered, this,
            qOverload<const QString &>(&QBrowserViewWidget::connectWithUrl));
        m_menu->addAction(action);
    }
    m_menu->addSeparator();
    m_manageAction = m_menu->addAction(tr("Manage bookmarks ..."));
    m_manageAction->setObjectName(QStringLiteral("manageBookmarksAction"));
    connect(m_manageAction, &QAction::triggered, this, &QBrowserViewWidget::manageFavorites);
    // Sets the state for the present login; the connection below covers later changes.
    m_manageAction->setVisible(isAdministrator());
    connect(
        &m_services.admin(), &QAdminManager::loginChanged, m_manageAction, &QAction::setVisible);
}

void QBrowserViewWidget::manageFavorites()
{
    // Hiding the menu entry is not enough, because this public slot can also be called directly.
    if (!isAdministrator())
        return;
    QBrowserFavoritesDialog dialog(this);
    dialog.setFavorites(m_favorites);
    if (runFavoritesDialog(dialog) != QDialog::Accepted || !dialog.isChanged())
        return;
    m_favorites = dialog.favorites();
    updateFavoritesMenu();
    if (m_favoritesSettings)
        m_favoritesSettings->setModified();
}

int QBrowserViewWidget::runFavoritesDialog(QBrowserFavoritesDialog &dialog)
{
    return QPopupRunner::execDialog(&dialog);
}

void QBrowserViewWidget::showConfigMenu()
{
    if (!isAdministrator())
        return;
    QMenu menu(this);
    QAction *hide = menu.addAction(tr("Hide navigation bar when not in administrator mode"));
    hide->setCheckable(true);
    hide->setChecked(m_hideOnLogout);
    connect(hide, &QAction::triggered, this, &QBrowserViewWidget::toggleHidingButtonsOnLogout);
    QPopupRunner::execMenu(&menu, QCursor::pos());
}

void QBrowserViewWidget::toggleHidingButtonsOnLogout(bool on)
{
    // An unchanged value returns early, so the view's settings are not marked modified for
    // nothing.
    if (on == m_hideOnLogout)
        return;
    m_hideOnLogout = on;
    updateMenuHiddenState();
    setModified();
}

// Outside administrator mode the bar shows while m_hideOnLogout is false, but without the bookmark
// and configuration buttons; with true the whole bar goes. An administrator sees everything,
// whatever the option says.
void QBrowserViewWidget::updateMenuHiddenState()
{
    const bool administrator = isAdministrator();
    m_buttons->setVisible(administrator || !m_hideOnLogout);
    m_config->setVisible(administrator);
    m_addFavorite->setVisible(administrator);
}

bool QBrowserViewWidget::isAdministrator() const
{
    return m_services.admin().isLoggedIn();
}
