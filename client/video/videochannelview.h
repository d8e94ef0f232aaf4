#pragma once

// The view "video": one camera channel in a plain widget, for configuration
// pages that embed it. It shows the chosen stream of the camera (the view's
// property "stream", stored under "stream" with the view's settings), an
// info line with the stream's codec, size and rates, a red frame while the
// channel is the current camera, and a 16 x 16 cell mask over the picture
// that the embedding page reads and writes (Control held while dragging
// clears cells).
//
// The frame pipeline asks the stream for pictures at the widget's size,
// converts each to 24-bit RGB on the stream's notifying thread and hands it
// to the GUI thread through a pool of two images; frames that find no free
// image are dropped.

#include "client/shell/consoleservices.h"
#include "client/shell/viewwidget.h"
#include "core/notify.h"
#include "media/frameconverter.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPixmap>
#include <QRect>

class QAction;
class QCallback;
class QVideoChannelView;
struct IfApp;
struct IfFrame;
struct IfVideoChannel;
struct IfVideoStream;

struct QVideoStreamInfo
{
    int width = 0;
    int height = 0;
    int codec = -1;
    int framesPerSecond = 0;
    qint64 bytesPerSecond = 0;
};

class QVideoChannelViewProcess final : public IfCallback
{
    Q_IF_COUNTED

public:
    // The event type posted to the view for every ready picture.
    static constexpr int kEventType = 0xFFFF;

    QVideoChannelViewProcess(QObject *view, IfApp *app, const QString &path);

    bool queryInterface(const QIfId &id, void **out) override;
    // On the stream's notifying thread: the notified object is the frame.
    void invoke(void *user, IfUnknownInterface *parameter, int code) override;

    // Registers for the stream's decoded pictures at the size; nothing while
    // running or without such a stream.
    void start(int stream, int width, int height);
    void stop();
    void resize(int width, int height);
    bool isRunning() const;
    int streamIndex() const;

    QImage takeImage();
    void returnImage(const QImage &image);
    QVideoStreamInfo streamInfo() const;

    // The view goes: nothing is posted afterwards.
    void forgetView();

    // Converts one frame into a ready picture and posts the view the event
    // (a picture or a status text; on the caller's thread): what invoke does
    // with every notified frame, and start with the stream's current one.
    void process(IfFrame *frame);

    static QString codecName(int codec);
    // The text of a status frame: UTF-16 units within the frame's size, up
    // to the first zero unit.
    static QString frameText(IfFrame *frame);

private:
    ~QVideoChannelViewProcess() override;
    qint64 consumerKey() const { return reinterpret_cast<qint64>(this); }

    IfApp *const m_app;
    IfVideoChannel *m_channel = nullptr;
    IfVideoStream *m_stream = nullptr;
    int m_streamIndex = -1;
    QObject *m_view;
    mutable QMutex m_lock;
    QList<QImage> m_free;
    QList<QImage> m_ready;
    bool m_running = false;
    QVideoStreamInfo m_info;
    QFrameConverter m_converter;
};

class QVideoChannelView : public QViewWidget
{
    Q_OBJECT
    Q_PROPERTY(bool showSelected READ showSelected WRITE setShowSelected)
    Q_PROPERTY(bool showInfo READ showInfo WRITE setShowInfo)
    Q_PROPERTY(int stream READ stream WRITE setStream)
    Q_PROPERTY(QByteArray mask READ mask WRITE setMask)
    Q_PROPERTY(bool maskEnabled READ maskEnabled WRITE setMaskEnabled)

public:
    static constexpr int kMaskSide = 16;
    static constexpr int kMaskSize = kMaskSide * kMaskSide;
    static constexpr int kDefaultStream = 2;

    QVideoChannelView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QVideoChannelView() override;

    bool showSelected() const { return m_showSelected; }
    void setShowSelected(bool on);
    bool showInfo() const { return m_showInfo; }
    void setShowInfo(bool on);
    int stream() const { return m_stream; }
    QByteArray mask() const { return m_mask; }
    void setMask(const QByteArray &mask);
    bool maskEnabled() const { return m_maskEnabled; }
    void setMaskEnabled(bool on) { m_maskEnabled = on; }

    bool isSelected() const { return m_selected; }
    QList<QAction *> streamActions() const { return m_streamActions; }
    // The stream entries the context menu offers.
    QList<QAction *> menuActions() const;
    QVideoChannelViewProcess *process() const { return m_process; }
    QPixmap composedPicture() const { return m_composed; }
    QString infoText() const;

    void save(GlobalSettingsInterface *settings) override;
    void load(GlobalSettingsInterface *settings) override;

public slots:
    void setStream(int index);
    void onCurrentVideoChanged();
    void onVideoConnected();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void recompose();
    void startLimited();
    void chooseStream(int index);
    void applySelection(const QPoint &point, Qt::KeyboardModifiers modifiers);
    QPoint cellAt(const QPoint &point) const;

    const QConsoleServices m_services;
    QString m_channelName;
    IfVideoChannel *m_channel = nullptr;
    QVideoChannelViewProcess *m_process = nullptr;
    QCallback *m_connected = nullptr;
    QList<QAction *> m_streamActions;
    bool m_showSelected = true;
    bool m_showInfo = false;
    int m_stream = kDefaultStream;
    QByteArray m_mask;
    bool m_maskEnabled = false;
    bool m_selected = false;
    QPixmap m_last;
    QPixmap m_composed;
    bool m_editing = false;
    QRect m_selection;
    QByteArray m_savedMask;
};
