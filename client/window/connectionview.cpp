/*
 * Places the tile list, header and clock by hand and carries a chosen address to the connection
 * manager. A choice in the list reaches connectAddress(), which completes the address in a form if
 * necessary; postConnect() stores it in m_pending and queuedConnect() opens the connection from a
 * zero timer. A newly added profile takes the same path through addressAdded(). One timer drives
 * the clock, and updateLayout() recomputes the geometry on each resize and whenever the list
 * reports changed content.
 */
#include "client/window/connectionview.h"

#include "client/shell/adminmanager.h"
#include "client/shell/adminmanagerinterface.h"
#include "client/shell/consolerootinterface.h"
#include "client/shell/dealerdatainterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/connectioneditwidget.h"
#include "client/widgets/connectionmanager.h"
#include "client/window/connectionlistwidget.h"
#include <QTimerEvent>

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
const int kTopHeight = 52;
const int kBottomHeight = 150;
const int kSmallView = 700;

QFont lightFont(int pointSize)
{
    QFont font(QStringLiteral("Segoe UI Light"));
    font.setPointSize(pointSize);
    return font;
}
} // namespace

QConnectionView::QConnectionView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_services(services)
{
    // Comes first, since the lines below use the widgets it creates.
    buildForm();
    m_list->attach(services);
    const QPixmap logo = services.dealerData().pixmap(QStringLiteral("logo_header"));
    // Without a logo the label stays empty. Otherwise the picture is scaled to the header's height
    // and its width follows in proportion.
    if (!logo.isNull())
        m_logo->setPixmap(logo.scaledToHeight(kTopHeight, Qt::SmoothTransformation));
    // The window state is read once, while the screen is being built.
    m_exitButton->setVisible(window()->isFullScreen());
    connect(m_exitButton, &QToolButton::clicked, this, &QConnectionView::exit);
    connect(m_list, &QConnectionListWidget::connectAddress, this, &QConnectionView::connectAddress);
    connect(m_list, &QConnectionListWidget::addressAdded, this, &QConnectionView::addressAdded);
    connect(m_list, &QConnectionListWidget::contentChanged, this, &QConnectionView::updateLayout);
    // The id is kept so that timerEvent() can tell this timer from those of the base class. The
    // first tick comes after a second, so the labels are filled by hand below.
    m_clockTimer = startTimer(1000);
    updateClock();
    updateLayout();
}

void QConnectionView::buildForm()
{
    setObjectName(QStringLiteral("connectView"));

    m_top = new QWidget(this);
    m_top->setObjectName(QStringLiteral("connectTop"));
    auto *topLayout = new QHBoxLayout(m_top);
    topLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    topLayout->setSpacing(6);
    topLayout->setContentsMargins(2, 1, 2, 1);
    m_logo = new QLabel(m_top);
    m_logo->setObjectName(QStringLiteral("logoConnectView"));
    m_exitButton = new QToolButton(m_top);
    m_exitButton->setObjectName(QStringLiteral("connectExitButton"));
    m_exitButton->setFont(lightFont(12));
    m_exitButton->setIcon(QIcon(QStringLiteral(":/icons/close.png")));
    m_exitButton->setIconSize(QSize(64, 64));
    m_exitButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_exitButton->setAutoRaise(true);
    topLayout->addWidget(m_logo);
    topLayout->addStretch();
    topLayout->addWidget(m_exitButton);

    m_bottom = new QWidget(this);
    m_bottom->setObjectName(QStringLiteral("connectBottom"));
    m_bottom->setFixedHeight(kBottomHeight);
    auto *bottomLayout = new QHBoxLayout(m_bottom);
    bottomLayout->setObjectName(QStringLiteral("horizontalLayout"));
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    auto *clock = new QWidget(m_bottom);
    clock->setObjectName(QStringLiteral("connectClock"));
    clock->setMinimumWidth(350);
    auto *clockLayout = new QVBoxLayout(clock);
    clockLayout->setObjectName(QStringLiteral("verticalLayout"));
    clockLayout->setSpacing(4);
    clockLayout->setContentsMargins(
        clockLayout->contentsMargins().left(), 8, clockLayout->contentsMargins().right(), 8);
    m_time = new QLabel(clock);
    m_time->setObjectName(QStringLiteral("connectTime"));
    m_time->setFont(lightFont(48));
    m_time->setAlignment(Qt::AlignCenter);
    m_date = new QLabel(clock);
    m_date->setObjectName(QStringLiteral("connectDate"));
    m_date->setFont(lightFont(18));
    m_date->setAlignment(Qt::AlignCenter);
    clockLayout->addWidget(m_time);
    clockLayout->addWidget(m_date);
    bottomLayout->addStretch();
    bottomLayout->addWidget(clock);
    bottomLayout->addStretch();

    m_background = new QWidget(this);
    m_background->setObjectName(QStringLiteral("connectBackground"));
    // A child of the background, so its geometry is relative to m_background and not to the view.
    m_list = new QConnectionListWidget(m_background);
    m_list->setObjectName(QStringLiteral("addressList"));
}

void QConnectionView::updateClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    // Day and month names follow the default locale; the time is in 24-hour form, such as
    // 09:05:07.
    m_date->setText(locale.toString(now.date(), QStringLiteral("dddd, d MMMM yyyy")));
    m_time->setText(now.time().toString(QStringLiteral("hh:mm:ss")));
}

void QConnectionView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_clockTimer)
        updateClock();
    else
        QViewWidget::timerEvent(event);
}

void QConnectionView::resizeEvent(QResizeEvent *event)
{
    QViewWidget::resizeEvent(event);
    updateLayout();
}

// Gives the tiles a square grid, centred between header and clock. In a view of 1280 x 900 the
// middle is 900 - 52 - 150 = 698 high. Five profiles and the add tile make 6 items, so n =
// ceil(sqrt(6)) = 3 and the grid is 3 * 310 + 20 = 950 by 3 * 160 + 40 = 520.
void QConnectionView::updateLayout()
{
    const QRect area = rect();
    // The comparison is strict: at exactly 700 x 700 the header and the clock are still shown.
    const bool small = area.width() < kSmallView || area.height() < kSmallView;
    m_top->setVisible(!small);
    m_bottom->setVisible(!small);
    QRect middle = area;
    if (!small) {
        m_top->setGeometry(0, 0, area.width(), kTopHeight);
        // buildForm() fixed the height, so the maximum height is the actual one.
        const int bottomHeight = m_bottom->maximumHeight();
        m_bottom->setGeometry(0, area.height() - bottomHeight, area.width(), bottomHeight);
        middle = QRect(0, kTopHeight, area.width(), area.height() - kTopHeight - bottomHeight);
    }
    m_background->setGeometry(middle);
    const int n = qMax(1, int(std::ceil(std::sqrt(double(m_list->count())))));
    // 310 and 160 repeat the tile size of the list widget and have to change with it; 20 and 40
    // are extra room around the tiles.
    QRect grid(0, 0, n * 310 + 20, n * 160 + 40);
    grid.moveCenter(QRect(QPoint(0, 0), middle.size()).center());
    // A grid larger than the middle is cut to it and the list scrolls: at a view height of 700
    // only 498 of the 520 pixels above remain.
    m_list->setGeometry(grid.intersected(QRect(QPoint(0, 0), middle.size())));
}

// Lets the signal handlers that led here return before the connection starts. With this as the
// timer's context, the call is dropped if the screen is destroyed first. A second choice before
// the timer fires replaces the first address.
void QConnectionView::postConnect(const QConnectionAddress &address)
{
    m_pending = address;
    QTimer::singleShot(0, this, &QConnectionView::queuedConnect);
}

void QConnectionView::connectAddress(const QConnectionAddress &address)
{
    if (address.isComplete()) {
        postConnect(address);
        return;
    }
    QConnectionEditWidget form(this);
    form.setEditMode(false);
    form.setAddress(address);
    // The completed address goes to the connection only; it is not written to the book here.
    if (form.run() == QDialog::Accepted)
        postConnect(form.address());
}

void QConnectionView::queuedConnect()
{
    // Checked again because the form can be accepted with fields still missing, and because this
    // public slot can be called with nothing pending.
    if (!m_pending.isComplete()) {
        QPrompt::warning(this, tr("KIV"),
            tr("Unable to connect! Server configuration is not complete."), QMessageBox::Ok);
        return;
    }
    // The window may replace this screen while the connection opens.
    const QConnectionAddress address = m_pending;
    // The local copy stays valid even if this object is deleted during the call, which a reference
    // to m_pending would not. For the same reason no member may be used after it.
    m_services.connection().connect(address);
}

void QConnectionView::addressAdded(const QConnectionAddress &address)
{
    // Such a profile is only stored; adding it does not start a connection.
    if (address.serverManager)
        return;
    // Set before connectAddress(), so the manager has the mark by the time the queued connection
    // opens.
    m_services.connection().setNewAddress(true);
    connectAddress(address);
}

void QConnectionView::exit()
{
    if (!m_services.admin().logInInteractive(this))
        return;
    ConsoleRootInterface &root = m_services.root();
    // Asked after the login, so an exit that has begun by then brings up no second question.
    if (root.isExiting())
        return;
    if (QPrompt::question(
            this, tr("KIV"), tr("Close the application?"), QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok)
        return;
    root.exitApplication();
}
