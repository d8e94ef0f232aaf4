#pragma once

// The archive time bar: for one archive player, a time range and one band per
// video channel shown in a tile, grouped under one header band per device.
// A band shows where the archive holds recordings (the channel's recording
// map), the player's marked intervals, the playback position and the drag
// selection. A click makes a band's channel current and seeks there, a drag
// zooms, the wheel moves the range, and a resting pointer shows a preview of
// the recording. Range changes are animated towards what the player
// announces; the range itself belongs to the player.
//
// GUI thread only; the device manager's and the maps' notifications reach it
// queued on the shell's GUI scheduler.

#include "client/shell/archiveinterface.h"
#include "client/shell/consoleservices.h"
#include "core/corecallback.h"
#include "core/ifunknown.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QTransform>
#include <QVariantAnimation>
#include <QWidget>

class QArchMapPreviewWidget;
struct IfArchiveMap;
struct IfDeviceManager;
struct IfObjectManager;
struct IfVideoChannel;
struct IfUnknownObject;

// Animates qint64 values (QVariant LongLong) as from + (to - from) x progress,
// truncated; other types as the base class does.
class QArchMapAnimation : public QVariantAnimation
{
    Q_OBJECT

public:
    static constexpr int kDurationMs = 400;

    explicit QArchMapAnimation(QObject *parent = nullptr);

    qint64 current() const { return currentValue().toLongLong(); }
    qint64 target() const { return endValue().toLongLong(); }
    // Both ends at once, no animated move.
    void place(qint64 value);
    // From the current value (value itself when that is not positive) to value.
    void moveTo(qint64 value);

protected:
    QVariant interpolated(const QVariant &from, const QVariant &to, qreal progress) const override;
    void updateCurrentValue(const QVariant &) override { }
};

// One band of the bar; owned by the bar.
struct QArchMapBar
{
    static constexpr int kImageWidth = 1500;
    static constexpr quint32 kNoRecording = 0xFF0000C4;

    explicit QArchMapBar(QWidget *owner, IfTaskQueue *gui);
    ~QArchMapBar();
    QArchMapBar(const QArchMapBar &) = delete;
    QArchMapBar &operator=(const QArchMapBar &) = delete;

    bool isHeader() const { return !title.isEmpty(); }
    // Binds the band to a channel path (archive form) through the object
    // manager: its display name and its recording map.
    void bindChannel(IfObjectManager *objects, const QString &path);
    // Reads the map into the image; repaints the owner.
    void refreshImage();
    void clearEvents();

    QRect rect;
    // Laid out: a header with a shown band below, or a channel a tile shows.
    bool shown = false;
    bool current = false;
    bool showLabel = true;
    QString mapPath;
    QString title;
    QWidget *owner;
    QImage image;
    qint64 mapBegin = 0;
    qint64 mapEnd = 0;
    QString name;
    QString channelPath;
    QCoreCallback callbacks;
    QIfHolder<IfArchiveMap> map;
    QIfHolder<IfVideoChannel> channel;
    QList<QArchMapBarEvent *> events;
    QList<QRect> eventRects;
};

// Makes player follow the archive's player of that number, none outside the
// archive's range: the receiver's connections to the old player are dropped.
// True when the number differs from the one followed, so that the caller
// connects to the new player.
bool followArchivePlayer(ArchiveInterface *archive, int number, QObject *receiver,
    QPointer<QObject> &player, int &archiveNumber);

class QArchMapBarWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBandHeight = 10;
    static constexpr int kCurrentHeight = 20;
    static constexpr int kClickPixels = 5;
    static constexpr qint64 kShortestDragMs = 1000;
    static constexpr int kPositionTimerMs = 100;
    static constexpr int kRebuildDelayMs = 500;

    explicit QArchMapBarWidget(const QConsoleServices &services, QWidget *parent = nullptr);
    ~QArchMapBarWidget() override;

    void setDeviceManager(IfDeviceManager *devices);
    void setArchive(ArchiveInterface *archive);
    void setObjectManager(IfObjectManager *objects);
    void setArchiveNumber(int number);
    void setOrientation(int orientation);

    int archiveNumber() const { return m_archiveNumber; }
    int orientation() const { return m_orientation; }
    QString statusText() const { return m_statusText; }
    qint64 shownPosition() const { return m_position; }
    qint64 shownBegin() const { return m_begin.current(); }
    qint64 shownEnd() const { return m_end.current(); }
    const QList<QArchMapBar *> &bands() const { return m_bands; }
    QRect logicalRect() const { return m_logical; }
    const QTransform &transform() const { return m_transform; }
    bool isAnimating() const;

    // The x of a time and the time of an x over the shown range (logical).
    int xOfTime(qint64 time) const;
    qint64 timeOfX(int x) const;
    // The first shown band whose rectangle, one pixel taller, holds the
    // logical point; null when none.
    QArchMapBar *bandAt(const QPoint &logical) const;
    // The tooltip text at a logical point while not dragging.
    QString tooltipAt(const QPoint &logical) const;

signals:
    void showMessage(const QString &text);
    void ensureVisibleSelectedBarAt(const QPoint &point);

public slots:
    void setMapRange(qint64 begin, qint64 end);
    void onMapRangeChanged(qint64 begin, qint64 end);
    void onCurrentVideoChannelChanged();
    void onCurrentViewChanged();
    void onSyncingChanged();
    void onDeviceChanged();
    void onStateChanged();
    void setEventsForMapBars();
    void doLayout();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void onDeviceNotify(IfUnknownObject *object, int code);
    void deleteBands();
    void updateTransform();
    void updateStatusText();
    void takePosition(qint64 position);
    void paintBand(QPainter &painter, QArchMapBar &band, qint64 a, qint64 b);
    void setDefaultRange();
    QString timeText(qint64 time) const;
    QPoint logicalPoint(const QPoint &widgetPoint) const;
    ArchivePlayerInterface *player() const;

    const QConsoleServices m_services;
    QFont m_labelFont;
    QPointer<QObject> m_player;
    ArchiveInterface *m_archive = nullptr;
    QList<QArchMapBar *> m_bands;
    QTransform m_transform;
    int m_orientation = 1;
    QArchMapAnimation m_begin;
    QArchMapAnimation m_end;
    IfDeviceManager *m_devices = nullptr;
    IfObjectManager *m_objects = nullptr;
    QCoreCallback m_deviceCallbacks;
    QArchMapPreviewWidget *m_preview = nullptr;
    int m_positionTimer = 0;
    int m_archiveNumber = -1;
    int m_dragStartX = 0;
    int m_dragEndX = 0;
    bool m_dragging = false;
    qint64 m_position = 0;
    QRect m_logical;
    QString m_statusText;
    bool m_defaultRangePending = false;
};
