#pragma once

// The overlay layer that names the input context just chosen: each time the
// shell's input device context is set, a dark band with the context's name
// and a one-line hint crosses the middle of the display and fades away.
// Choosing the PTZ context also makes a steerable camera current. Inert when
// the option "showInputContexInfo" is false.
//
// Threads: inputContextChanged on the GUI thread hands the repaint to a
// task on the video thread; render there. The display's mutex guards the
// stored context.

#include "client/shell/consoleservices.h"
#include "client/shell/inputcontext.h"
#include "client/shell/videodisplayinterface.h"
#include "client/video/animatedvalue.h"

#include <QObject>
#include <QString>

#include <memory>

class QCoreTask;
class VideoRendererInterface;
class VideoRendererTextureRGBInterface;

class QVideoLayerContextInfo : public QObject, public VideoLayerInterface
{
    Q_OBJECT
    Q_INTERFACES(VideoLayerInterface)

public:
    QVideoLayerContextInfo(
        const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display);
    ~QVideoLayerContextInfo() override;

    bool handleEvent(QEvent *) override { return false; }
    QList<QAction *> contextActions(const QPoint &, int) override { return {}; }
    void start(IfTaskScheduler *scheduler) override;
    void render() override;
    void stop() override;

    static QString title(int context);
    static QString hint(int context);

    bool isEnabled() const { return m_enabled; }
    // The banner as render draws it (under the display mutex): its
    // visibility now and the title of its last painting.
    double visibility() const;
    QString paintedTitle() const { return m_paintedTitle; }
    // The band render fills; empty when nothing is shown.
    QRect bandRect() const;

public slots:
    void inputContextChanged(InputContext context);

private:
    void repaint();

    const QConsoleServices m_services;
    QWidget *m_widget;
    VideoDisplayInterfaceEx *m_display;
    VideoRendererInterface *m_renderer;
    bool m_enabled = true;
    bool m_started = false;
    int m_context = 0;
    AnimatedValue m_visibility;
    QString m_paintedTitle;
    QSize m_textureSize {400, 200};
    std::unique_ptr<VideoRendererTextureRGBInterface> m_texture;
    std::unique_ptr<QCoreTask> m_task;
};
