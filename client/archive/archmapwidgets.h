#pragma once

// The widgets around the archive time bar: the time scale under it, the
// preview tooltip window that shows the recorder's picture of the moment
// under the pointer, and the full map widget that puts the bar into a scroll
// area above the scale.
//
// GUI thread only; the snapshot command's completion reaches the preview
// through a callback holder on the shell's GUI scheduler.

#include "client/archive/archmapbar.h"
#include "core/corecallback.h"

#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <QWidget>

class ArchiveInterface;
class QLabel;
class QScrollArea;
struct IfCmd;
struct IfDeviceManager;
struct IfObjectManager;

class QArchMapScaleWidget : public QWidget
{
    Q_OBJECT

public:
    static const QVector<qint64> &tickSteps();

    explicit QArchMapScaleWidget(QWidget *parent = nullptr);

    void setArchive(ArchiveInterface *archive);
    void setArchiveNumber(int number);
    int archiveNumber() const { return m_archiveNumber; }
    bool isAnimating() const;

    // The tick step drawScale takes for a range over a width.
    static qint64 stepFor(qint64 range, int width);
    // The first tick after begin: local multiples of the step.
    static qint64 firstTick(qint64 begin, qint64 step);
    QString tickLabel(qint64 tick, qint64 step) const;
    QString formatWithSeconds() const { return m_withSeconds; }
    QString formatWithoutSeconds() const { return m_withoutSeconds; }

    // Draws the scale for the range (a, b) over the rectangle.
    void drawScale(QPainter &painter, const QRect &area, qint64 a, qint64 b) const;

public slots:
    void onMapRangeChanged(qint64 begin, qint64 end);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_archiveNumber = -1;
    ArchiveInterface *m_archive = nullptr;
    QRect m_area;
    QString m_withSeconds;
    QString m_withoutSeconds;
    QPointer<QObject> m_player;
    QArchMapAnimation m_begin;
    QArchMapAnimation m_end;
};

class QArchMapPreviewWidget : public QFrame
{
    Q_OBJECT

public:
    QArchMapPreviewWidget(const QConsoleServices &services, QWidget *parent);
    ~QArchMapPreviewWidget() override;

    // From the bar on every pointer move over a band: the global pointer
    // position, the band's channel path and the time under the pointer.
    void hover(const QPoint &global, const QString &channelPath, qint64 time);
    void hidePreview();

    // Where the window goes for a global point on a screen's geometry.
    static QPoint placement(const QPoint &global, const QSize &size, const QRect &screen);

    int delay() const { return m_delay; }
    qint64 pendingTime() const { return m_pendingTime; }
    QString pendingPath() const { return m_pendingPath; }
    bool isRequesting() const { return !m_command.isNull(); }

private slots:
    void onShow();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutLabels();
    void request(const QString &path, qint64 time);
    void onDone();
    QString livePath(const QString &path) const;

    const QConsoleServices m_services;
    qint64 m_shownTime = 0;
    qint64 m_pendingTime = 0;
    QString m_shownPath;
    QString m_pendingPath;
    QIfHolder<IfCmd> m_command;
    QCoreCallback m_callbacks;
    QTimer m_timer;
    QLabel *m_picture;
    QLabel *m_text;
    int m_delay;
    int m_quality;
};

class QArchMapFullWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kScaleHeight = 35;

    explicit QArchMapFullWidget(QWidget *parent = nullptr);

    void initialize(const QConsoleServices &services, IfDeviceManager *devices,
        IfObjectManager *objects, ArchiveInterface *archive, int number);
    void setOrientation(int orientation);

    QArchMapBarWidget *bar() const { return m_bar; }

signals:
    void showMessage(const QString &text);

public slots:
    void onShowMessage(const QString &text);
    void onEnsureVisibleSelectedBarAt(const QPoint &point);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QScrollArea *m_scroll;
    QArchMapBarWidget *m_bar = nullptr;
    QArchMapScaleWidget *m_scale = nullptr;
};
