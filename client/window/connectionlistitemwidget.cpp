/*
 * Draws one tile of the list and turns clicks on it into signals; the tile itself neither connects
 * nor deletes. m_addTile, fixed by the constructor used, selects between the tile of an address
 * and the one for adding a profile. Two animations drive the painting: alpha fades an address tile
 * in after the show delay, buttonAlpha follows the pointer in and out. Their setters store the
 * value and call update(), and paintEvent() reads it.
 */
#include "client/window/connectionlistitemwidget.h"

#include "client/shell/adminmanager.h"
#include "client/shell/adminmanagerinterface.h"
#include "client/shell/iconmanager.h"
#include "client/widgets/popuprunner.h"

#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>

namespace {
const int kClickDistance = 10;

QIcon shellIcon(const QConsoleServices &services, const char *name)
{
    return services.icons().icon(QLatin1String(name));
}
} // namespace

QConnectionListItemWidget::QConnectionListItemWidget(const QConsoleServices &services,
    QListWidget *list, const QConnectionAddress &address, int showDelayMs)
    : QWidget(list)
    , m_services(services)
    , m_list(list)
    , m_addTile(false)
    , m_address(address)
{
    if (!address.imagePath.isEmpty()) {
        // Squeezed to 300 by 150 whatever its proportions. An unreadable file leaves m_image null,
        // and paintEvent() fills the tile with grey instead.
        const QPixmap loaded(address.imagePath);
        if (!loaded.isNull())
            m_image = loaded.scaled(300, 150, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    m_deletePixmap = shellIcon(services, "delete").pixmap(32, 32);
    setUp(showDelayMs);
}

QConnectionListItemWidget::QConnectionListItemWidget(
    const QConsoleServices &services, QListWidget *list, int showDelayMs)
    : QWidget(list)
    , m_services(services)
    , m_list(list)
    , m_addTile(true)
{
    m_image = shellIcon(services, "item_add").pixmap(96, 96);
    setUp(showDelayMs);
}

void QConnectionListItemWidget::setUp(int showDelayMs)
{
    setObjectName(QStringLiteral("connectAddressBookItemWidget"));
    setMinimumSize(5, 5);
    // Property names are strings, checked only at run time: they must match the class's
    // properties, or the animation changes nothing.
    m_alphaAnimation = new QPropertyAnimation(this, "alpha", this);
    m_alphaAnimation->setDuration(600);
    m_alphaAnimation->setStartValue(0.0);
    m_alphaAnimation->setEndValue(1.0);
    m_buttonAnimation = new QPropertyAnimation(this, "buttonAlpha", this);
    m_buttonAnimation->setDuration(300);
    m_buttonAnimation->setStartValue(0.0);
    m_buttonAnimation->setEndValue(1.0);
    QTimer::singleShot(showDelayMs, this, &QConnectionListItemWidget::showItem);
}

void QConnectionListItemWidget::setAlpha(double alpha)
{
    // qFuzzyCompare() is of no use near 0, so both sides are shifted by 1.
    if (qFuzzyCompare(alpha + 1, m_alpha + 1))
        return;
    m_alpha = alpha;
    update();
}

void QConnectionListItemWidget::setButtonAlpha(double alpha)
{
    if (qFuzzyCompare(alpha + 1, m_buttonAlpha + 1))
        return;
    m_buttonAlpha = alpha;
    update();
}

QRect QConnectionListItemWidget::deleteButtonRect() const
{
    // An empty rectangle contains no point, so the add tile never emits deleteTriggered().
    if (m_addTile)
        return QRect();
    // A tile of 300 by 150 has its button at (268, 118), 8 pixels from the right and bottom edges.
    return QRect(width() - 32, height() - 32, 24, 24);
}

void QConnectionListItemWidget::showItem()
{
    m_alphaAnimation->start();
}

void QConnectionListItemWidget::mousePressEvent(QMouseEvent *event)
{
    m_pressPos = event->pos();
    if (event->button() == Qt::RightButton) {
        showContextMenu(event->globalPos());
    } else if (event->button() == Qt::LeftButton) {
        if (m_buttonAlpha != 0)
            setButtonAlpha(0);
    }
    // The list remembers the row a drag starts from.
    QWidget::mousePressEvent(event);
}

void QConnectionListItemWidget::showContextMenu(const QPoint &globalPos)
{
    QMenu menu(this);
    QAction *edit = menu.addAction(shellIcon(m_services, "config"), tr("Edit properties ..."));
    // The connection screen may be replaced while the menu runs.
    const QPointer<QConnectionListItemWidget> self(this);
    // self is tested before m_addTile, as a tile deleted meanwhile has no members to read.
    if (QPopupRunner::execMenu(&menu, globalPos) != edit || !self || m_addTile)
        return;
    if (m_services.admin().logInInteractive(m_list))
        emit configTriggered(m_address);
}

void QConnectionListItemWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // The distance is horizontal plus vertical: a move of 6 and 3 makes 9 and is still a click, 6
    // and 4 makes 10 and is not.
    const bool click = event->button() == Qt::LeftButton && rect().contains(event->pos())
        && (event->pos() - m_pressPos).manhattanLength() < kClickDistance;
    if (!click) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (deleteButtonRect().contains(event->pos())) {
        emit deleteTriggered(m_address);
        return;
    }
    setButtonAlpha(1);
    if (m_addTile)
        emit addItemTriggered();
    else
        emit connectTriggered(m_address);
}

void QConnectionListItemWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    // QWidget's version would run mousePressEvent() again.
    event->ignore();
}

void QConnectionListItemWidget::enterEvent(QEvent *event)
{
    m_buttonAnimation->stop();
    m_buttonAnimation->setDirection(QAbstractAnimation::Forward);
    m_buttonAnimation->start();
    QWidget::enterEvent(event);
}

void QConnectionListItemWidget::leaveEvent(QEvent *event)
{
    // Started from a stop, a backward run begins at the end value: the fade-out sets out from 1.0
    // even if the fade-in was cut short.
    m_buttonAnimation->stop();
    m_buttonAnimation->setDirection(QAbstractAnimation::Backward);
    m_buttonAnimation->start();
    QWidget::leaveEvent(event);
}

void QConnectionListItemWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRect r = rect().adjusted(5, 5, -5, -5);
    if (m_addTile) {
        // 0.2 at rest keeps the tile faintly visible; it is opaque from a buttonAlpha of 0.8.
        painter.setOpacity(qMin(m_buttonAlpha + 0.2, 1.0));
        painter.fillRect(r, QColor(32, 32, 32));
        painter.drawPixmap(QRect(30, 30, 96, 96), m_image);
        painter.fillRect(r, QColor(0, 0, 0, 160));
        painter.setPen(QColor(80, 80, 80));
        painter.drawText(r.adjusted(115, 5, -15, -5), Qt::AlignCenter | Qt::TextWordWrap,
            tr("Add new profile ..."));
        return;
    }
    painter.setOpacity(m_alpha);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(frame, QColor(0, 0, 0, int(m_buttonAlpha * 128)));
    painter.setPen(QColor(64, 64, 64, int(m_buttonAlpha * 255)));
    painter.drawPath(frame);
    if (m_image.isNull())
        painter.fillRect(r, QColor(128, 128, 128));
    else
        painter.drawPixmap(r, m_image);
    if (!m_address.description.isEmpty()) {
        // The lower third, taken as the remainder so that rounding leaves no gap: a height of 140
        // puts the band 93 down and makes it 47 high.
        const QRect band(
            r.left(), r.top() + r.height() * 2 / 3, r.width(), r.height() - r.height() * 2 / 3);
        painter.fillRect(band, QColor(0, 0, 0, 160));
        painter.setPen(Qt::white);
        painter.drawText(band.adjusted(15, 5, -15, -5),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_address.description);
    }
    // Replaces the m_alpha set above, not multiplied with it: the button follows the pointer
    // alone.
    painter.setOpacity(m_buttonAlpha);
    painter.drawPixmap(deleteButtonRect(), m_deletePixmap);
}
