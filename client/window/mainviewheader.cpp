/*
 * Builds the header row and switches it between docked, sliding and floating. slideIn() and
 * slideOut() act only on an undocked header; a non-floating one animates its position and changes
 * m_hidden when the animation finishes, while a floating one is shown or hidden at once.
 * setDocked() updates the state first and then emits dockedChanged(), and placeAt() converts the
 * position when the header is a window of its own.
 */
#include "client/window/mainviewheader.h"

#include "client/shell/adminmanager.h"

#include "client/shell/dealerdatainterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/window/mainviewtoolbar.h"
#include "client/window/toolareaview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTabBar>
#include <QToolButton>

namespace {

constexpr int kHeaderHeight = 52;

} // namespace

QMainViewHeader::QMainViewHeader(const QConsoleServices &services,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, bool floating, QWidget *parent)
    : QFrame(parent)
    , m_admin(services.admin())
    , m_floating(floating)
    , m_showAnimation(new QPropertyAnimation(this, "pos", this))
    , m_hideAnimation(new QPropertyAnimation(this, "pos", this))
{
    setObjectName(QStringLiteral("MainViewHeader"));
    if (localSettings)
        localSettings->setParent(this);
    if (globalSettings)
        globalSettings->setParent(this);
    setAutoFillBackground(true);
    m_showAnimation->setDuration(300);
    m_hideAnimation->setDuration(300);
    connect(m_showAnimation, &QPropertyAnimation::finished, this, &QMainViewHeader::onShowFinished);
    connect(m_hideAnimation, &QPropertyAnimation::finished, this, &QMainViewHeader::onHideFinished);

    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("logoMainView"));
    const QPixmap logo = services.dealerData().pixmap(QStringLiteral("logo_header"));
    // Scaling keeps the proportions, so a logo of 200 x 104 becomes 100 x 52. Without a picture
    // the label stays empty.
    if (!logo.isNull())
        m_logo->setPixmap(logo.scaledToHeight(kHeaderHeight, Qt::SmoothTransformation));
    auto makeArea = [&](const QString &group) {
        auto *area = new QToolAreaView(services, QStringLiteral("ToolArea"),
            localSettings ? localSettings->group(group) : nullptr,
            globalSettings ? globalSettings->group(group) : nullptr, context, this);
        area->setObjectName(group);
        area->setHintVisible(false);
        area->setFixedHeight(32);
        // With no minimum width the tool areas can give way when the row is narrow; their equal
        // stretch in the layout shares out the spare width.
        area->setMinimumWidth(0);
        return area;
    };
    m_toolArea1 = makeArea(QStringLiteral("UsrToolBar1"));
    m_toolArea2 = makeArea(QStringLiteral("UsrToolBar2"));
    m_tabBar = new QTabBar(this);
    m_tabBar->setObjectName(QStringLiteral("MainViewTabBar"));
    m_tabBar->setDocumentMode(false);
    m_tabBar->setFixedHeight(54);
    m_editButton = new QToolButton(this);
    m_editButton->setIcon(services.icons().icon(QStringLiteral("add")));
    m_toolBar = new QMainViewToolBar(services, context, this);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_logo, 0);
    layout->addWidget(m_toolArea1, 1);
    layout->addWidget(m_tabBar, 0, Qt::AlignTop | Qt::AlignHCenter);
    layout->addWidget(m_editButton);
    layout->addWidget(m_toolArea2, 1);
    layout->addWidget(m_toolBar, 0);
    setFixedHeight(kHeaderHeight);

    connect(
        &services.admin(), &QAdminManager::loginChanged, this, &QMainViewHeader::updateLoginState);
    // loginChanged only reports later changes, so the present state is applied once by hand.
    updateLoginState();
}

void QMainViewHeader::updateLoginState()
{
    const bool admin = m_admin.isLoggedIn();
    m_tabBar->setMovable(admin);
    m_editButton->setVisible(admin);
}

void QMainViewHeader::slideOut()
{
    // m_hidden changes only at the end of an animation, so a slideIn() during a slide out returns
    // at its first test.
    if (m_docked || m_hidden)
        return;
    if (m_floating) {
        hide();
        m_hidden = true;
        return;
    }
    m_showAnimation->stop();
    // Repeated calls during the slide get this far because m_hidden is still false; a restart
    // would begin the 300 ms again each time.
    if (m_hideAnimation->state() == QAbstractAnimation::Running)
        return;
    m_hideAnimation->setStartValue(pos());
    // At y = -height() the header lies just above the parent's top edge.
    m_hideAnimation->setEndValue(QPoint(x(), -height()));
    m_hideAnimation->start();
}

void QMainViewHeader::slideIn()
{
    if (m_docked || !m_hidden)
        return;
    if (m_floating) {
        // The undocked floating header is a window, so it needs screen coordinates; the parent may
        // have moved while it was hidden.
        if (parentWidget())
            move(parentWidget()->mapToGlobal(QPoint(0, 0)));
        show();
        m_hidden = false;
        return;
    }
    m_hideAnimation->stop();
    if (m_showAnimation->state() == QAbstractAnimation::Running)
        return;
    m_showAnimation->setStartValue(pos());
    m_showAnimation->setEndValue(QPoint(x(), 0));
    m_showAnimation->start();
}

void QMainViewHeader::onShowFinished()
{
    m_hidden = false;
}

void QMainViewHeader::onHideFinished()
{
    m_hidden = true;
}

// An unchanged value returns early, so dockedChanged() is emitted for real changes only.
void QMainViewHeader::setDocked(bool docked)
{
    if (docked == m_docked)
        return;
    m_docked = docked;
    if (m_floating) {
        if (docked)
            setWindowFlags(Qt::Widget);
        else
            setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
        // setWindowFlags() hides the widget, so it has to be shown again in both cases.
        show();
        m_hidden = false;
    } else if (docked) {
        // A slide out still running would otherwise finish later and mark the docked header as
        // hidden.
        m_hideAnimation->stop();
        m_hidden = false;
    }
    m_toolBar->updateDockIcon();
    emit dockedChanged();
}

void QMainViewHeader::placeAt(int x, int y, int width, int height)
{
    QPoint at(x, y);
    // With the parent's corner at (100, 50) on the screen, placing at (0, 0) gives (100, 50).
    // Docked or non-floating headers are children and keep parent coordinates.
    if (m_floating && !m_docked && parentWidget())
        at = parentWidget()->mapToGlobal(at);
    setGeometry(QRect(at, QSize(width, height)));
}
