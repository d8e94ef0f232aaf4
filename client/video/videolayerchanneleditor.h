#pragma once

// The overlay layer through which an administrator puts cameras into a grid
// layout on the picture: a camera dragged as its "video." path darkens the
// picture and previews live in the view under the pointer, and is assigned
// to that view on drop; a view dragged onto another view of the same layout
// swaps the two (streams and contexts too), onto another layout's view it
// assigns the channel there.
//
// Threads: events on the GUI thread under the display's mutex; drawing, the
// preview subscription and the preview frames on the video thread.

#include "client/shell/consoleservices.h"
#include "client/shell/videodisplayinterface.h"
#include "client/video/animatedvalue.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>

class QCoreCallback;
class QDrag;
class QVideoUtils;
class VideoRendererInterface;
class VideoRendererTextureRGBInterface;
struct IfVideoChannel;

class QVideoLayerChannelEditor : public QObject, public VideoLayerInterface
{
    Q_OBJECT
    Q_INTERFACES(VideoLayerInterface)

public:
    QVideoLayerChannelEditor(
        const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display);
    ~QVideoLayerChannelEditor() override;

    bool handleEvent(QEvent *event) override;
    QList<QAction *> contextActions(const QPoint &, int) override { return {}; }
    void start(IfTaskScheduler *scheduler) override;
    void render() override;
    void viewsChanged() override;
    void stop() override;

    // The stream a channel of this many streams is previewed from, and the
    // one a drop assigns.
    static int previewStream(int streamCount);
    static int dropStream(int streamCount);

    // The preview render draws while a camera is dragged over the display
    // (under the display mutex): the camera and stream previewed, where its
    // picture stands now and the veil over the views.
    QString previewedPath() const { return m_previewPath; }
    int previewedStream() const { return m_previewStream; }
    QRectF previewRect() const { return m_previewRect.rect(); }
    double veil() const { return m_veil.value(); }

private:
    void startDrag(int view);
    void updatePreview(const QString &path);
    void stopPreview();
    void onPreviewFrame(IfFrame *frame, int code);
    IfVideoChannel *findChannel(const QString &path);

    const QConsoleServices m_services;
    QWidget *m_widget;
    VideoDisplayInterfaceEx *m_display;
    VideoRendererInterface *m_renderer;
    std::unique_ptr<QVideoUtils> m_utils;
    std::unique_ptr<VideoRendererTextureRGBInterface> m_texture;
    AnimatedRect m_previewRect;
    AnimatedValue m_veil;
    QString m_dragPath;
    QString m_previewPath;
    IfVideoChannel *m_previewChannel = nullptr;
    int m_previewStream = 0;
    QPoint m_pressPos;
    bool m_pressPending = false;
    int m_pressedView = -1;
    // Last: gone before what its callbacks touch.
    std::unique_ptr<QCoreCallback> m_callbacks;
};
