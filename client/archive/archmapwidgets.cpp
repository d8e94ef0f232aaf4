/*
 * Supplies the widgets around the band bar: a tick scale, a hover preview, and a container that
 * stacks the bar, inside a scroll area, above the scale. The scale follows the player through its
 * own pair of animations, so it glides together with the bar. The preview lets the pointer rest
 * first, then runs one snapshot command at a time; positions hovered meanwhile overwrite a single
 * pending slot, which is sent once the command is done. The container has no bar or scale until
 * initialize() has run, so setOrientation and resizeEvent test for them.
 */
#include "client/archive/archmapwidgets.h"

#include "client/shell/archiveinterface.h"
#include "client/shell/cmdlineinterface.h"
#include "client/shell/kivinterface.h"
#include "core/cmdutils.h"
#include "core/ifapp.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/iomanager.h"
#include "core/objectpath.h"
#include "core/timefunctions.h"
#include "framework/cmd.h"
#include "framework/generalmessages.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

// Scale.

const QVector<qint64> &QArchMapScaleWidget::tickSteps()
{
    // Milliseconds in rising order, from 10 ms to 31 days; on a tie stepFor keeps the smaller
    // step.
    static const QVector<qint64> steps {10, 20, 100, 500, 1000, 5000, 15000, 30000, 60000, 300000,
        900000, 1800000, 3600000, 7200000, 21600000, 43200000, 86400000, 172800000, 604800000,
        2678400000LL};
    return steps;
}

QArchMapScaleWidget::QArchMapScaleWidget(QWidget *parent)
    : QWidget(parent)
{
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    if (format.contains(QLatin1Char('s'))) {
        m_withSeconds = format;
        // The longer pattern has to go first: taking ":s" out of "h:mm:ss" would leave "h:mms".
        m_withoutSeconds
            = QString(format).remove(QStringLiteral(":ss")).remove(QStringLiteral(":s"));
    } else {
        m_withSeconds = timeFormatWithSeconds(format);
        m_withoutSeconds = format;
    }
    for (QArchMapAnimation *animation : {&m_begin, &m_end})
        connect(animation, &QVariantAnimation::valueChanged, this,
            static_cast<void (QWidget::*)()>(&QWidget::update));
}

void QArchMapScaleWidget::setArchive(ArchiveInterface *archive)
{
    m_archive = archive;
}

void QArchMapScaleWidget::setArchiveNumber(int number)
{
    if (followArchivePlayer(m_archive, number, this, m_player, m_archiveNumber) && m_player)
        connect(m_player, SIGNAL(mapRangeChanged(qint64, qint64)), this,
            SLOT(onMapRangeChanged(qint64, qint64)));
    if (auto *p = qobject_cast<ArchivePlayerInterface *>(m_player.data())) {
        // place() and not moveTo(), so that another player's range appears at once and does not
        // glide in from the old one.
        m_begin.place(p->mapBegin());
        m_end.place(p->mapEnd());
    } else {
        m_begin.place(0);
        m_end.place(0);
    }
    update();
}

bool QArchMapScaleWidget::isAnimating() const
{
    return m_begin.state() == QAbstractAnimation::Running
        || m_end.state() == QAbstractAnimation::Running;
}

void QArchMapScaleWidget::onMapRangeChanged(qint64 begin, qint64 end)
{
    m_begin.moveTo(begin);
    m_end.moveTo(end);
}

void QArchMapScaleWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_area = rect();
}

void QArchMapScaleWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::lightGray);
    painter.fillRect(rect(), Qt::black);
    drawScale(painter, m_area, m_begin.current(), m_end.current());
}

qint64 QArchMapScaleWidget::stepFor(qint64 range, int width)
{
    // Aims at one tick per 150 pixels, or at two per range below a width of 300, where n could be
    // 0. At width 600 a day gives n = 4 and a target of 6 hours, which is in the table.
    const int n = width / 150;
    const qint64 target = n > 1 ? range / n : range / 2;
    qint64 best = tickSteps().first();
    for (qint64 step : tickSteps())
        if (std::llabs(step - target) < std::llabs(best - target))
            best = step;
    return best;
}

qint64 QArchMapScaleWidget::firstTick(qint64 begin, qint64 step)
{
    // Rounds in local time so that ticks fall on local hours and midnights, whatever the offset
    // from UTC.
    const qint64 local = msecsUtcToLocal(begin);
    qint64 tick = local / step * step;
    // The tick lies strictly after begin: with a step of one hour, 10:20 gives 11:00 and so does
    // 10:00 sharp.
    if (tick <= local)
        tick += step;
    return msecsLocalToUtc(tick);
}

QString QArchMapScaleWidget::tickLabel(qint64 tick, qint64 step) const
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(tick, Qt::LocalTime);
    const QLocale locale;
    if (step <= 1000) {
        // Ticks between full seconds show just the milliseconds: at a step of 500 the labels
        // alternate between 500ms and a full time.
        const int ms = local.time().msec();
        if (ms != 0)
            return QString::number(ms) + QStringLiteral("ms");
        return locale.toString(local.time(), m_withSeconds);
    }
    if (step <= 59999)
        return locale.toString(local.time(), m_withSeconds);
    if (step > 86399999)
        return locale.toString(local, QLocale::ShortFormat);
    // Midnight carries the date, so a scale that runs over several days shows where each begins.
    if (local.time().hour() == 0 && local.time().minute() == 0)
        return locale.toString(local, QLocale::ShortFormat);
    return locale.toString(local.time(), m_withoutSeconds);
}

static int roundedRatio(qint64 numerator, qint64 denominator)
{
    return int(std::llround(double(numerator) / double(denominator)));
}

void QArchMapScaleWidget::drawScale(QPainter &painter, const QRect &area, qint64 a, qint64 b) const
{
    if (area.isEmpty())
        return;
    QPen pen(QBrush(Qt::lightGray), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.drawLine(area.left(), area.top() + 1, area.right(), area.top() + 1);
    pen.setWidth(1);
    painter.setPen(pen);
    if (b - a <= 0)
        return;
    const int width = area.width();
    const qint64 step = stepFor(b - a, width);
    qint64 t = firstTick(a, step);
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(t, Qt::LocalTime);
    QString date;
    // The date under the scale gives what the labels lack. With steps under 500 ms they can be
    // bare milliseconds, so the time is added; from a day up they already carry dates and nothing
    // is drawn.
    if (step < 500)
        date = QLocale().toString(first, QLocale::LongFormat);
    else if (step < 86400000)
        date = QLocale().toString(first.date(), QLocale::LongFormat);
    if (!date.isEmpty())
        painter.drawText(QRect(5, area.top() + 20, width, area.height() - 20),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, date);
    // Pixels between ticks: 600 pixels, a day and a step of 6 hours give 150. The loop below moves
    // on by d, so with 0 it would never end.
    const int d = roundedRatio(qint64(width) * step, b - a);
    // A spacing below one pixel draws no ticks: the base line and the date only.
    if (d <= 0)
        return;
    // Offset of the first tick: in that example, a range starting at 10:20 has it at 12:00, 100
    // minutes in, so f is 42.
    int f = roundedRatio(qint64(width) * (t - a), b - a);
    // No wider than the spacing, so that neighbouring labels do not overlap.
    QRect box(0, area.top() + 6, std::min(70, d), area.height() - 6);
    // The short marks sit halfway between ticks. With d 150 and f 42 there is no room to the left,
    // so g starts at 117; with f 100 it starts at 25.
    int g = d / 2 < f ? f - d / 2 : f + d / 2;
    while (f < width) {
        painter.drawLine(f, area.top(), f, area.top() + 5);
        painter.drawLine(g, area.top(), g, area.top() + 2);
        box.moveLeft(f - box.width() / 2);
        painter.drawText(
            box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, tickLabel(t, step));
        f += d;
        t += step;
        g += d;
    }
}

// Preview.

QArchMapPreviewWidget::QArchMapPreviewWidget(const QConsoleServices &services, QWidget *parent)
    : QFrame(parent, Qt::ToolTip)
    , m_services(services)
    , m_callbacks(&services.taskScheduler())
    , m_picture(new QLabel(this))
    , m_text(new QLabel(this))
{
    setFrameStyle(QFrame::StyledPanel);
    m_picture->setObjectName(QStringLiteral("previewPicture"));
    m_text->setObjectName(QStringLiteral("previewText"));
    CmdLineInterface &options = services.cmdLine();
    auto option = [&options](const char *key, int fallback) {
        return options.value(QLatin1String(key), fallback).toInt();
    };
    m_delay = option("archive.previewDelay", 2000);
    m_quality = option("archive.previewQuality", -1);
    const int width = option("archive.previewCx", 500);
    const int height = option("archive.previewCy", 400);
    m_picture->setScaledContents(true);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setWordWrap(true);
    m_picture->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignCenter);
    // The channel text comes from the recorder: never read as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QArchMapPreviewWidget::onShow);
    resize(width, height);
    layoutLabels();
    hide();
}

QArchMapPreviewWidget::~QArchMapPreviewWidget()
{
    // Drops the callback and cancels a command still running, so that onDone does not run while
    // the members go.
    hidePreview();
}

QString QArchMapPreviewWidget::livePath(const QString &path) const
{
    IfDeviceManager *devices = m_services.app().deviceManager();
    if (!devices)
        return path;
    QChannelPath channel = devices->parseChannelPath(path);
    // The request goes to the channel's live object; the snapshot's archive flag then asks for
    // recorded data.
    channel.archive = QChannelPath::Live;
    channel.archiveNumber = 0;
    return devices->channelPathText(channel);
}

void QArchMapPreviewWidget::hover(const QPoint &global, const QString &channelPath, qint64 time)
{
    const QString path = livePath(channelPath);
    // While hidden, each move restarts the timer, so the preview appears only once the pointer has
    // rested for m_delay.
    if (isHidden()) {
        m_pendingPath = path;
        m_pendingTime = time;
        m_timer.start(m_delay);
    } else if (path != m_shownPath || std::llabs(time - m_shownTime) > 1000) {
        // Reached for another channel or a time more than a second away. While a command runs only
        // the newest position is kept, so a fast sweep does not queue up requests.
        if (m_command) {
            m_pendingPath = path;
            m_pendingTime = time;
        } else {
            request(path, time);
        }
    }
    QScreen *screen = QGuiApplication::screenAt(global);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    move(placement(global, size(), screen ? screen->geometry() : QRect()));
}

QPoint QArchMapPreviewWidget::placement(
    const QPoint &global, const QSize &size, const QRect &screen)
{
    QRect frame(QPoint(0, 0), size);
    frame.moveLeft(global.x() - size.width() / 2);
    frame.moveTop(global.y() - 10 - size.height());
    // No room above the pointer: at y 300 a height of 400 would start at -110, so the frame goes
    // below, to 310.
    if (frame.top() < screen.top())
        frame.moveTop(global.y() + 10);
    if (frame.left() < screen.left())
        frame.moveLeft(screen.left());
    else if (frame.right() > screen.right())
        frame.moveRight(screen.right());
    return frame.topLeft();
}

void QArchMapPreviewWidget::onShow()
{
    if (isVisible() || m_pendingPath.isEmpty() || m_pendingTime == 0)
        return;
    const QString path = m_pendingPath;
    const qint64 time = m_pendingTime;
    // Emptied before the request, or onDone would find the position still pending and fetch it
    // again.
    m_pendingPath.clear();
    m_pendingTime = 0;
    request(path, time);
    show();
}

void QArchMapPreviewWidget::hidePreview()
{
    m_timer.stop();
    // Dropped before the cancel below, so that cancelling does not lead to onDone.
    m_callbacks.clear();
    m_text->clear();
    m_picture->clear();
    m_pendingPath.clear();
    m_shownPath.clear();
    m_pendingTime = 0;
    m_shownTime = 0;
    if (m_command) {
        m_command->cancel();
        m_command = nullptr;
    }
    hide();
}

void QArchMapPreviewWidget::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    layoutLabels();
}

// Also before the first show, so that the first request asks for the size
// the picture gets.
void QArchMapPreviewWidget::layoutLabels()
{
    const QRect area = contentsRect();
    // bottom() is the last row inside, so in an area of rows 0 to 399 the text covers 370 to 399
    // and the picture 0 to 369.
    m_text->setGeometry(area.left(), area.bottom() - 29, area.width(), 30);
    m_picture->setGeometry(area.left(), area.top(), area.width(), area.height() - 30);
}

void QArchMapPreviewWidget::request(const QString &path, qint64 time)
{
    if (m_command)
        return;
    IfApp *app = &m_services.app();
    IfObjectManager *objects = app->objectManager();
    QIfHolder<IfObjectProxy> proxy
        = objects ? objects->object<IfObjectProxy>(path) : QIfHolder<IfObjectProxy>();
    if (!proxy)
        return;
    QIfHolder<IfMsgBase> created;
    if (!app->ioManager() || !app->ioManager()->createById(IfSnapshotGet::kId, created.slot())
        || !created)
        return;
    QIfHolder<IfCmd> command = created.query<IfCmd>();
    QSnapshotGetRequest *snapshot = qCmdRequest<QSnapshotGet>(command.get());
    if (!snapshot)
        return;
    // State changes only once a usable command exists, so after a failure above the next hover at
    // the same place tries again.
    m_command = command;
    m_shownPath = path;
    m_shownTime = time;
    // Connected before the request is sent, so that an early answer is not missed.
    m_callbacks.connect(m_command->notify(), this, &QArchMapPreviewWidget::onDone);
    snapshot->time = time;
    snapshot->archive = true;
    snapshot->options = 0;
    snapshot->format = QStringLiteral("JPG");
    snapshot->quality = m_quality;
    snapshot->precise = false;
    snapshot->width = m_picture->width();
    snapshot->height = m_picture->height();
    proxy->request(m_command.get());
}

void QArchMapPreviewWidget::onDone()
{
    if (m_command) {
        QPixmap picture;
        if (const QSnapshotGetResponse *response = qCmdResponse<QSnapshotGet>(m_command.get()))
            if (m_command->isSucceeded())
                picture.loadFromData(response->data);
        if (!picture.isNull()) {
            m_picture->setPixmap(picture);
        } else {
            // Not an empty grey box: the preview says why there is none.
            m_picture->setText(m_command->isSucceeded()
                    ? tr("No preview: the picture cannot be read")
                    : tr("No preview: %1").arg(QCmdUtils::resultText(m_command->status())));
        }
        // Shows the time the answer reports, which may differ from the one asked for since precise
        // is off; after a failure the requested time stands in.
        const qint64 time = m_command->isSucceeded()
            ? qCmdResponse<QSnapshotGet>(m_command.get())->time
            : m_shownTime;
        IfDeviceManager *devices = m_services.app().deviceManager();
        m_text->setText(timeToStringWithSeconds(time) + QLatin1Char(' ')
            + (devices ? devices->channelNameByPath(m_shownPath) : QString()));
        // The command has to be released before the pending position is sent, because request()
        // returns at once while m_command is set.
        m_callbacks.clear();
        m_command = nullptr;
    }
    if (!m_pendingPath.isEmpty() && m_pendingTime != 0) {
        const QString path = m_pendingPath;
        const qint64 time = m_pendingTime;
        m_pendingPath.clear();
        m_pendingTime = 0;
        request(path, time);
    }
}

// Full widget.

QArchMapFullWidget::QArchMapFullWidget(QWidget *parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this))
{ }

void QArchMapFullWidget::initialize(const QConsoleServices &services, IfDeviceManager *devices,
    IfObjectManager *objects, ArchiveInterface *archive, int number)
{
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    m_bar = new QArchMapBarWidget(services, nullptr);
    m_scale = new QArchMapScaleWidget(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameStyle(0);
    m_scroll->setLineWidth(0);
    m_scroll->setWidget(m_bar);
    m_bar->show();
    // Connected before the setters, so that the first status text from setArchiveNumber already
    // gets through.
    connect(m_bar, &QArchMapBarWidget::showMessage, this, &QArchMapFullWidget::onShowMessage);
    connect(m_bar, &QArchMapBarWidget::ensureVisibleSelectedBarAt, this,
        &QArchMapFullWidget::onEnsureVisibleSelectedBarAt);
    m_bar->setDeviceManager(devices);
    m_bar->setArchive(archive);
    m_bar->setObjectManager(objects);
    m_bar->setArchiveNumber(number);
    m_scale->setArchive(archive);
    m_scale->setArchiveNumber(number);
    m_bar->onDeviceChanged();
    // Places the new scale now instead of at the next resize. The event is not used, so null will
    // do.
    resizeEvent(nullptr);
}

void QArchMapFullWidget::setOrientation(int orientation)
{
    // Before initialize() the call has no effect, and the value is not kept for later.
    if (m_bar)
        m_bar->setOrientation(orientation);
}

void QArchMapFullWidget::onShowMessage(const QString &text)
{
    emit showMessage(text);
}

void QArchMapFullWidget::onEnsureVisibleSelectedBarAt(const QPoint &point)
{
    m_scroll->ensureVisible(point.x(), point.y(), 5, 5);
}

void QArchMapFullWidget::resizeEvent(QResizeEvent *)
{
    // The scale keeps a fixed strip at the bottom; the limit of 0 covers a widget lower than that
    // strip.
    m_scroll->setGeometry(0, 0, width(), std::max(0, height() - kScaleHeight));
    if (m_scale)
        m_scale->setGeometry(0, std::max(0, height() - kScaleHeight), width(), kScaleHeight);
}
