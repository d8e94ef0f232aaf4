/*
 * Paints one archive player's time range as rows of bands and turns mouse input back into requests
 * to that player. A range change makes a round trip: setMapRange asks the player, its
 * mapRangeChanged signal starts the two animations, and their steps repaint the widget. Device
 * notifications rebuild the band list, doLayout gives the bands their rectangles, and painting
 * fills in the event rectangles that tooltips look up later. Layout, hit tests and drawing share
 * one logical coordinate system with time along x. The managers, the archive and its number must
 * be set before onDeviceChanged builds bands from them.
 */
#include "client/archive/archmapbar.h"

#include "client/archive/archmapwidgets.h"
#include "client/shell/archiveinterface.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/windowmanager.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/timefunctions.h"
#include "media/ifarchive.h"
#include "media/ifchannels.h"
#include "media/videostream.h"

#include <QApplication>
#include <QDateTime>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QVector>
#include <QWheelEvent>

#include <algorithm>

QArchMapAnimation::QArchMapAnimation(QObject *parent)
    : QVariantAnimation(parent)
{
    setDuration(kDurationMs);
    setEasingCurve(QEasingCurve::OutCubic);
    place(0);
}

void QArchMapAnimation::place(qint64 value)
{
    stop();
    // With equal ends the interpolation yields value at whatever progress the animation was
    // stopped, so current() follows without a run.
    setStartValue(QVariant::fromValue<qint64>(value));
    setEndValue(QVariant::fromValue<qint64>(value));
}

void QArchMapAnimation::moveTo(qint64 value)
{
    // Read before the ends change, because current() is interpolated from them. A move that
    // interrupts another thus goes on from the value on screen.
    const qint64 from = current();
    stop();
    // A start of 0 means that no range was set yet; starting there would sweep the bar from 1970
    // to the present.
    setStartValue(QVariant::fromValue<qint64>(from <= 0 ? value : from));
    setEndValue(QVariant::fromValue<qint64>(value));
    start();
}

QVariant QArchMapAnimation::interpolated(
    const QVariant &from, const QVariant &to, qreal progress) const
{
    // Qt's built-in interpolators do not cover LongLong. Only the difference passes through
    // double, so progress 1 lands on b; from 1000 to 2000, progress 0.5 gives 1500.
    if (from.userType() == QMetaType::LongLong && to.userType() == QMetaType::LongLong) {
        const qint64 a = from.toLongLong();
        const qint64 b = to.toLongLong();
        return QVariant::fromValue<qint64>(a + qint64(double(b - a) * progress));
    }
    return QVariantAnimation::interpolated(from, to, progress);
}

QArchMapBar::QArchMapBar(QWidget *owner_, IfTaskQueue *gui)
    : owner(owner_)
    , image(kImageWidth, 1, QImage::Format_RGB888)
    , callbacks(gui)
{
    image.fill(QColor::fromRgba(kNoRecording));
}

QArchMapBar::~QArchMapBar()
{
    callbacks.clear();
    clearEvents();
}

void QArchMapBar::clearEvents()
{
    // The band owns its events. The rectangles go with them, because both lists are paired by
    // index.
    qDeleteAll(events);
    events.clear();
    eventRects.clear();
}

void QArchMapBar::bindChannel(IfObjectManager *objects, const QString &path)
{
    map = nullptr;
    callbacks.clear();
    channelPath = path;
    if (!objects)
        return;
    channel = objects->object<IfVideoChannel>(path);
    if (channel)
        name = channel->name();
    const int cut = path.indexOf(QLatin1String(".."));
    // Keeps the path from its first double dot on: "abc..7" gives "map..7", and a path without one
    // gives just "map".
    mapPath = QStringLiteral("map") + (cut >= 0 ? path.mid(cut) : QString());
    map = objects->object<IfArchiveMap>(mapPath);
    if (map) {
        callbacks.connect(map->changeNotify(), this, &QArchMapBar::refreshImage);
        refreshImage();
    }
}

void QArchMapBar::refreshImage()
{
    if (!map)
        return;
    mapBegin = map->beginTime();
    mapEnd = map->endTime();
    // QVector zero-fills, so cells that read() leaves untouched come out as no recording.
    QVector<int> cells(kImageWidth);
    map->read(cells.data(), kImageWidth);
    // A cell is either 0 or a ready colour. Painting spreads the cells evenly from mapBegin to
    // mapEnd, so over 25 hours one of the 1500 stands for 60 seconds.
    for (int i = 0; i < kImageWidth; ++i)
        image.setPixelColor(
            i, 0, QColor::fromRgba(cells[i] == 0 ? kNoRecording : quint32(cells[i])));
    if (owner)
        owner->update();
}

QArchMapBarWidget::QArchMapBarWidget(const QConsoleServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_labelFont(QApplication::font())
    , m_deviceCallbacks(&services.taskScheduler())
{
    m_labelFont.setPixelSize(10);
    for (QArchMapAnimation *animation : {&m_begin, &m_end})
        connect(animation, &QVariantAnimation::valueChanged, this,
            static_cast<void (QWidget::*)()>(&QWidget::update));
    connect(&services.current(), &QCurrentItem::videoChannelChanged, this,
        &QArchMapBarWidget::onCurrentVideoChannelChanged);
    QWindowManager &windows = services.windows();
    for (const QString &name : windows.windows())
        if (QWindowState *state = windows.windowStateObject(name))
            connect(state, &QWindowState::currentViewChanged, this,
                &QArchMapBarWidget::onCurrentViewChanged);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMouseTracking(true);
    updateTransform();
}

QArchMapBarWidget::~QArchMapBarWidget()
{
    m_deviceCallbacks.clear();
    deleteBands();
}

// The QPointer turns null when the player object is destroyed, so callers test the result on each
// use.
ArchivePlayerInterface *QArchMapBarWidget::player() const
{
    return qobject_cast<ArchivePlayerInterface *>(m_player.data());
}

void QArchMapBarWidget::setDeviceManager(IfDeviceManager *devices)
{
    if (m_devices)
        m_deviceCallbacks.remove(m_devices->notifier());
    m_devices = devices;
    if (m_devices)
        m_deviceCallbacks.connect(m_devices->notifier(), this, &QArchMapBarWidget::onDeviceNotify);
}

// Set this before the number: followArchivePlayer looks the player up here and does nothing for a
// number that has not changed.
void QArchMapBarWidget::setArchive(ArchiveInterface *archive)
{
    m_archive = archive;
}

void QArchMapBarWidget::setObjectManager(IfObjectManager *objects)
{
    m_objects = objects;
}

bool followArchivePlayer(ArchiveInterface *archive, int number, QObject *receiver,
    QPointer<QObject> &player, int &archiveNumber)
{
    // The caller keeps its connections; connecting again would run its slots twice per signal.
    if (number == archiveNumber)
        return false;
    if (player)
        QObject::disconnect(player, nullptr, receiver, nullptr);
    player = nullptr;
    // Stays -1 for a number out of range: with three players, number 3 leaves the receiver with no
    // player.
    archiveNumber = -1;
    if (archive && number >= 0 && number < archive->playerCount()) {
        player = archive->playerObject(number);
        archiveNumber = number;
    }
    return true;
}

void QArchMapBarWidget::setArchiveNumber(int number)
{
    if (followArchivePlayer(m_archive, number, this, m_player, m_archiveNumber)) {
        if (m_player) {
            connect(m_player, SIGNAL(mapRangeChanged(qint64, qint64)), this,
                SLOT(onMapRangeChanged(qint64, qint64)));
            connect(m_player, SIGNAL(syncingChanged()), this, SLOT(onSyncingChanged()));
            connect(m_player, SIGNAL(stateChanged()), this, SLOT(onStateChanged()));
            connect(m_player, SIGNAL(eventListChanged()), this, SLOT(setEventsForMapBars()));
        }
    }
    // Runs for an unchanged number too. The range is placed before the position, since
    // takePosition asks for a new range when the position lies outside the one it finds.
    if (ArchivePlayerInterface *p = player()) {
        m_begin.place(p->mapBegin());
        m_end.place(p->mapEnd());
        takePosition(p->position());
        onStateChanged();
    } else {
        m_begin.place(0);
        m_end.place(0);
        takePosition(0);
    }
    update();
}

void QArchMapBarWidget::setOrientation(int orientation)
{
    // 2 turns the bar vertical; every other value counts as horizontal.
    m_orientation = orientation == 2 ? 2 : 1;
    updateTransform();
    doLayout();
    update();
}

bool QArchMapBarWidget::isAnimating() const
{
    return m_begin.state() == QAbstractAnimation::Running
        || m_end.state() == QAbstractAnimation::Running;
}

void QArchMapBarWidget::setMapRange(qint64 begin, qint64 end)
{
    if (ArchivePlayerInterface *p = player())
        p->setMapRange(begin, end);
}

void QArchMapBarWidget::onMapRangeChanged(qint64 begin, qint64 end)
{
    m_begin.moveTo(begin);
    m_end.moveTo(end);
}

// Runs the position timer while the player moves and stops it otherwise; an error leaves the timer
// as it is.
void QArchMapBarWidget::onStateChanged()
{
    ArchivePlayerInterface *p = player();
    if (p) {
        takePosition(p->position());
        switch (p->state()) {
        case ArchivePlayerInterface::PlayForward:
        case ArchivePlayerInterface::PlayBack:
        case ArchivePlayerInterface::FastForward:
        case ArchivePlayerInterface::FastBack:
            // Going from play to fast forward arrives here with a timer running; without this its
            // id would be lost and it would tick on.
            if (m_positionTimer)
                killTimer(m_positionTimer);
            m_positionTimer = startTimer(kPositionTimerMs, Qt::CoarseTimer);
            break;
        case ArchivePlayerInterface::Error:
            break;
        default:
            if (m_positionTimer)
                killTimer(m_positionTimer);
            // 0 marks no timer, since startTimer returns 0 only on failure.
            m_positionTimer = 0;
        }
    } else if (m_positionTimer) {
        killTimer(m_positionTimer);
        m_positionTimer = 0;
    }
    updateStatusText();
}

void QArchMapBarWidget::onSyncingChanged()
{
    if (ArchivePlayerInterface *p = player()) {
        takePosition(p->position());
        updateStatusText();
    }
}

void QArchMapBarWidget::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_positionTimer)
        return QWidget::timerEvent(event);
    ArchivePlayerInterface *p = player();
    if (!p)
        return;
    takePosition(p->position());
    // While data is awaited, the text set by updateStatusText has to stay.
    if (p->isSyncing())
        return;
    const QString text = m_position > 0 ? timeToStringWithSeconds(m_position) : QString();
    if (text != m_statusText) {
        m_statusText = text;
        emit showMessage(m_statusText);
    }
}

// Picks the text by precedence: error, notice, waiting, then the position. Unlike the timer path
// it emits even when the text is the same.
void QArchMapBarWidget::updateStatusText()
{
    ArchivePlayerInterface *p = player();
    // Why the last seek or read came to nothing, when the player says.
    const QString notice = p ? m_player->property("notice").toString() : QString();
    if (!p)
        m_statusText.clear();
    else if (p->state() == ArchivePlayerInterface::Error)
        m_statusText = notice.isEmpty() ? tr("Error !") : tr("Error !") + QLatin1Char(' ') + notice;
    else if (!notice.isEmpty())
        m_statusText = notice; // the seek's answer came: no longer waiting
    else if (p->isSyncing())
        m_statusText = tr("Waiting for data ...");
    else if (m_position < 1)
        m_statusText.clear();
    else
        m_statusText = timeToStringWithSeconds(m_position);
    emit showMessage(m_statusText);
}

void QArchMapBarWidget::onCurrentVideoChannelChanged()
{
    doLayout();
    updateStatusText();
}

void QArchMapBarWidget::onCurrentViewChanged()
{
    // doLayout asks the streams for consumers at the moment it runs, so it is put off for a while
    // after the switch. With this as context, a pending call dies with the widget.
    QTimer::singleShot(kRebuildDelayMs, this, &QArchMapBarWidget::onCurrentVideoChannelChanged);
}

void QArchMapBarWidget::onDeviceNotify(IfUnknownObject *, int code)
{
    if (code != 32)
        onDeviceChanged();
}

void QArchMapBarWidget::deleteBands()
{
    qDeleteAll(m_bands);
    m_bands.clear();
}

void QArchMapBarWidget::onDeviceChanged()
{
    deleteBands();
    IfTaskQueue *gui = &m_services.taskScheduler();
    if (m_devices) {
        for (const QString &id : m_devices->deviceIds()) {
            QIfHolder<IfDeviceInfo> info;
            if (!m_devices->device(id, info.slot()) || !info)
                continue;
            const QStringList paths = info->channelPaths(QStringLiteral("video"), m_archiveNumber);
            if (paths.isEmpty())
                continue;
            auto *header = new QArchMapBar(this, gui);
            // isHeader() tests for a title, so an unnamed device needs a placeholder or its header
            // would count as a channel band.
            header->title = info->name().isEmpty() ? QStringLiteral("?") : info->name();
            // The header goes in ahead of its channels; doLayout relies on this order to find
            // headers with nothing under them.
            m_bands.append(header);
            for (const QString &path : paths) {
                auto *band = new QArchMapBar(this, gui);
                m_bands.append(band);
                band->bindChannel(m_objects, path);
            }
        }
    }
    doLayout();
    updateStatusText();
    setEventsForMapBars();
}

void QArchMapBarWidget::setEventsForMapBars()
{
    ArchivePlayerInterface *p = player();
    QList<QArchMapBarEvent *> all = p ? p->events(QString()) : QList<QArchMapBarEvent *>();
    for (QArchMapBar *band : qAsConst(m_bands)) {
        band->clearEvents();
        if (!p)
            continue;
        band->events.reserve(all.size());
        // Each band deletes its own events, hence the copies: two shared events and three bands
        // make six, and the originals are deleted below.
        for (const QArchMapBarEvent *event : qAsConst(all))
            band->events.append(new QArchMapBarEvent(*event));
        // The band takes over this second list without copying it.
        band->events.append(p->events(band->channelPath));
    }
    qDeleteAll(all);
    update();
}

static bool isDisplayed(IfVideoChannel *channel)
{
    if (!channel)
        return false;
    for (int i = 0; i < channel->streamCount(); ++i)
        if (IfVideoStream *stream = channel->stream(i))
            if (stream->hasFirstConsumers())
                return true;
    return false;
}

void QArchMapBarWidget::doLayout()
{
    QList<QArchMapBar *> shown;
    for (QArchMapBar *band : qAsConst(m_bands)) {
        // An empty rectangle hides a band from bandAt and paintBand, so bands left out below need
        // no other mark there.
        band->rect = QRect();
        if (band->isHeader()) {
            // Two headers in a row mean that the first has no displayed channel: header A, header
            // B, channel b1 leaves B and b1. A header left at the very end is removed after the
            // loop.
            if (!shown.isEmpty() && shown.last()->isHeader())
                shown.removeLast();
            shown.append(band);
        } else if (isDisplayed(band->channel.get())) {
            shown.append(band);
        }
    }
    if (!shown.isEmpty() && shown.last()->isHeader())
        shown.removeLast();

    const QString currentChannel = m_services.current().videoChannel();
    int sum = 0;
    QArchMapBar *selected = nullptr;
    for (QArchMapBar *band : qAsConst(m_bands)) {
        band->current = false;
        band->shown = false;
    }
    for (QArchMapBar *band : qAsConst(shown)) {
        band->shown = true;
        const bool current = !band->isHeader() && band->channelPath == currentChannel;
        const int height = band->isHeader() || current ? kCurrentHeight : kBandHeight;
        // Rows are one pixel apart. A header, the current channel and another one are 20, 20 and
        // 10 high and start at 0, 21 and 42, with a sum of 53.
        band->rect = QRect(m_logical.left(), m_logical.top() + sum, m_logical.width(), height);
        band->current = current;
        if (current)
            selected = band;
        sum += height + 1;
    }
    // When turned, the stack grows across the widget, so the minimum moves to the width and the
    // old one is released.
    if (m_orientation == 2) {
        setMinimumHeight(0);
        setMinimumWidth(sum);
    } else {
        setMinimumWidth(0);
        setMinimumHeight(sum);
    }
    update();
    if (selected)
        emit ensureVisibleSelectedBarAt(m_transform.map(QPoint(0, selected->rect.center().y())));
}

// Vertical maps logical (x, y) to widget (width - y, x): time runs downwards and the first band
// lies at the right edge. A widget 60 wide and 200 high gets a logical area of 200 by 60, where
// (10, 5) lands at (55, 10).
void QArchMapBarWidget::updateTransform()
{
    m_transform.reset();
    if (m_orientation == 2) {
        m_transform.translate(width(), 0);
        m_transform.rotate(90);
    }
    m_logical = m_transform.inverted().mapRect(rect());
}

void QArchMapBarWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateTransform();
    doLayout();
}

int QArchMapBarWidget::xOfTime(qint64 time) const
{
    const qint64 a = m_begin.current();
    const qint64 b = m_end.current();
    if (b - a <= 0)
        return m_logical.left();
    // Multiplies in 64 bits before dividing: 1000 pixels over 10000 ms put 2500 ms at x 250. Times
    // outside the range fall outside the logical area.
    return int(m_logical.left() + qint64(m_logical.width()) * (time - a) / (b - a));
}

// Inverse of xOfTime up to rounding: a day over 1000 pixels gives 86400 ms per pixel. With both
// ends at 0 it returns 0, which the tooltips read as no time.
qint64 QArchMapBarWidget::timeOfX(int x) const
{
    const qint64 a = m_begin.current();
    const qint64 b = m_end.current();
    if (m_logical.width() <= 0)
        return a;
    return a + qint64(x - m_logical.left()) * (b - a) / m_logical.width();
}

QArchMapBar *QArchMapBarWidget::bandAt(const QPoint &logical) const
{
    // The extra row covers the gap that doLayout leaves between bands.
    for (QArchMapBar *band : m_bands)
        if (!band->rect.isEmpty() && band->rect.adjusted(0, 0, 0, 1).contains(logical))
            return band;
    return nullptr;
}

QString QArchMapBarWidget::timeText(qint64 time) const
{
    return QDateTime::fromMSecsSinceEpoch(time).toString(Qt::TextDate);
}

QString QArchMapBarWidget::tooltipAt(const QPoint &logical) const
{
    QArchMapBar *band = bandAt(logical);
    QString text;
    if (band) {
        QString interval;
        // Rectangles exist only after a paint, so fresh events may still lack them and both sizes
        // bound the search. Where events overlap, the first in the list wins.
        for (int i = 0; i < band->eventRects.size() && i < band->events.size(); ++i)
            if (band->eventRects.at(i).contains(logical)) {
                interval = band->events.at(i)->text;
                break;
            }
        text = band->name + QLatin1Char(' ') + interval;
    }
    const qint64 time = timeOfX(logical.x());
    if (time != 0) {
        if (!text.isEmpty())
            text += QStringLiteral(" : ");
        text += timeText(time);
    }
    return text;
}

QPoint QArchMapBarWidget::logicalPoint(const QPoint &widgetPoint) const
{
    return m_transform.inverted().map(widgetPoint);
}

void QArchMapBarWidget::takePosition(qint64 position)
{
    if (position == m_position)
        return;
    // Compares with the targets, because during an animation the current values would bring the
    // same request again at each timer tick.
    const qint64 tb = m_begin.target();
    const qint64 te = m_end.target();
    if (position > 0 && (position < tb || position > te) && te > tb) {
        // Keeps the length and centres the position: range 1000 to 5000 with position 6000 asks
        // for 4000 to 8000.
        const qint64 half = (te - tb) / 2;
        setMapRange(position - half, position + half);
    }
    const bool moved = m_position <= 0 || position <= 0 || xOfTime(position) != xOfTime(m_position);
    m_position = position;
    if (moved)
        update();
}

void QArchMapBarWidget::setDefaultRange()
{
    m_defaultRangePending = false;
    if (m_begin.current() != 0 || m_end.current() != 0)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Rounds down in local time, as a zone offset of half an hour would shift the full hours. The
    // range reaches 23 hours back and one ahead: at 14:37 it runs from 15:00 yesterday to 15:00
    // today.
    const qint64 hour = msecsLocalToUtc(msecsUtcToLocal(now) / 3600000 * 3600000);
    setMapRange(hour - 82800000, hour + 3600000);
}

void QArchMapBarWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::lightGray);
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const qint64 a = m_begin.current();
    const qint64 b = m_end.current();
    if (a != b) {
        painter.setTransform(m_transform);
        painter.setFont(m_labelFont);
        for (QArchMapBar *band : qAsConst(m_bands))
            paintBand(painter, *band, a, b);
        if (m_dragStartX != m_dragEndX) {
            QColor colour = palette().color(foregroundRole());
            colour.setAlpha(120);
            painter.fillRect(QRect(QPoint(std::min(m_dragStartX, m_dragEndX), m_logical.top()),
                                 QPoint(std::max(m_dragStartX, m_dragEndX), m_logical.bottom())),
                colour);
        }
        if (m_position > 0) {
            const int x = xOfTime(m_position);
            painter.setPen(Qt::darkRed);
            painter.setBrush(Qt::white);
            painter.drawRect(QRect(x - 1, m_logical.top(), 2, m_logical.height()));
        }
    } else if (a == 0 && player() && !m_defaultRangePending) {
        // Set from the event loop: the announcement reaches every view of the
        // player, and a paint event is no place for what they do with it.
        m_defaultRangePending = true;
        // The flag just set keeps further paints from queueing this call again before it has run.
        QTimer::singleShot(0, this, &QArchMapBarWidget::setDefaultRange);
    }
}

// Needs b to differ from a, which paintEvent checks, since x() divides by the difference. It also
// rebuilds the band's eventRects, because their place depends on the range shown.
void QArchMapBarWidget::paintBand(QPainter &painter, QArchMapBar &band, qint64 a, qint64 b)
{
    const QRect r = band.rect;
    if (r.isEmpty())
        return;
    if (band.isHeader()) {
        QLinearGradient gradient(r.topLeft(), r.bottomLeft());
        gradient.setColorAt(0, QColor(64, 64, 64));
        gradient.setColorAt(1, QColor(32, 32, 32));
        painter.fillRect(r, gradient);
        painter.setPen(Qt::lightGray);
        painter.drawText(r, Qt::AlignCenter, band.title);
        return;
    }
    auto x = [&](qint64 t) {
        return int(r.left() + qint64(r.right() - r.left()) * (t - a) / (b - a));
    };
    // Stays visible wherever the map's time span does not reach.
    painter.fillRect(r, Qt::blue);
    if (band.map && band.mapEnd > band.mapBegin) {
        const int x1 = x(band.mapBegin);
        const int x2 = x(band.mapEnd);
        painter.drawImage(QRect(x1, r.top(), x2 - x1, r.height()), band.image);
    }
    band.eventRects.clear();
    for (const QArchMapBarEvent *event : qAsConst(band.events)) {
        if (event->begin < b && event->end > a) {
            int x1 = x(std::max(event->begin, a));
            int x2 = x(std::min(event->end, b));
            // Widens short events so that they can be seen and hit: x1 and x2 both at 100 become
            // 99 and 101, three pixels as QRect includes both ends.
            if (x2 - x1 <= 1)
                x1 -= 1;
            if (x2 - x1 < 2)
                x2 += 1;
            const QRect area(QPoint(x1, r.top() - 1), QPoint(x2, r.bottom() + 1));
            painter.fillRect(area, event->color);
            band.eventRects.append(area);
        } else {
            // An empty placeholder keeps each rectangle at the index of its event.
            band.eventRects.append(QRect());
        }
    }
    if (r.height() > 8 && band.showLabel) {
        // A quarter of the band, at most 150: a band 800 wide gets 150, while one 200 wide gets 50
        // and so no label.
        const int width = std::min(r.width() / 4, 150);
        if (width > 50) {
            const QRect box(r.left(), r.top() - 1, width, r.height() + 2);
            painter.fillRect(box, Qt::black);
            painter.setPen(Qt::lightGray);
            painter.drawText(box.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, band.name);
        }
    }
    if (band.current)
        painter.fillRect(r, QColor(255, 255, 255, 96));
}

void QArchMapBarWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // hideEvent deleted the bands, so each showing builds them again.
    QTimer::singleShot(kRebuildDelayMs, this, &QArchMapBarWidget::onDeviceChanged);
}

void QArchMapBarWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_preview)
        m_preview->hidePreview();
    // A hidden bar keeps no bands and so no map notifications; doLayout then drops the minimum
    // size to 0.
    deleteBands();
    doLayout();
}

void QArchMapBarWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (m_preview)
        m_preview->hidePreview();
}

void QArchMapBarWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_dragStartX = m_dragEndX = logicalPoint(event->pos()).x();
}

void QArchMapBarWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint logical = logicalPoint(event->pos());
    QArchMapBar *band = bandAt(logical);
    if (!m_preview) {
        m_preview = new QArchMapPreviewWidget(m_services, this);
        m_preview->setObjectName(QStringLiteral("mapPreview"));
    }
    if (!band)
        m_preview->hidePreview();
    else
        m_preview->hover(event->globalPos(), band->channelPath, timeOfX(logical.x()));
    QString text;
    if (m_dragging) {
        m_dragEndX = logical.x();
        const qint64 t1 = timeOfX(m_dragStartX);
        const qint64 t2 = timeOfX(m_dragEndX);
        QStringList parts;
        if (t1 != 0)
            parts << timeText(t1);
        if (t2 != 0)
            parts << timeText(t2);
        text = parts.join(QStringLiteral(" - "));
        update();
    } else {
        text = tooltipAt(logical);
    }
    // Peer texts (names, interval texts) as plain text.
    QToolTip::showText(event->globalPos(),
        text.isEmpty() ? QString() : QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped()), this);
}

void QArchMapBarWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    const QPoint logical = logicalPoint(event->pos());
    m_dragEndX = logical.x();
    // Up to 5 pixels of movement still count as a click. The seek goes to where the button went
    // down, not to where it came up.
    if (std::abs(m_dragEndX - m_dragStartX) <= kClickPixels) {
        QArchMapBar *band = bandAt(logical);
        if (band)
            m_services.current().setVideoChannel(band->channelPath);
        if (ArchivePlayerInterface *p = player())
            p->seek(timeOfX(m_dragStartX));
    } else {
        const qint64 t1 = timeOfX(m_dragStartX);
        const qint64 t2 = timeOfX(m_dragEndX);
        // Drags of one second or less do not zoom, and a drag to the left is put in order.
        if (std::abs(t2 - t1) > kShortestDragMs)
            setMapRange(std::min(t1, t2), std::max(t1, t2));
    }
    // Equal ends mean no selection to paintEvent.
    m_dragStartX = m_dragEndX = 0;
    m_dragging = false;
    update();
}

void QArchMapBarWidget::wheelEvent(QWheelEvent *event)
{
    // Builds on the targets, so quick turns add up while the animation still runs.
    const qint64 a = m_begin.target();
    const qint64 b = m_end.target();
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() : event->pixelDelta();
    // A common wheel notch is 120 units and so moves the range by a tenth: 24 hours shift by 2.4
    // hours.
    const qint64 d = (b - a) * delta.y() / 1200;
    if (d != 0)
        setMapRange(a + d, b + d);
}
