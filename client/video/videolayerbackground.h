#pragma once

// The lowest layer of a video display: what lies behind each view's picture.
// A view without a camera shows the branding camera picture, fitted and
// centred on the picture's own background colour; a view with a camera is
// black, and while its stream delivers a status text instead of pictures the
// text drifts up and down on a translucent white band.
//
// Built on the GUI thread with the display; the textures live between start
// and stop on the video thread, where everything else runs under the display
// mutex. handleEvent and contextActions touch no state.

#include "client/shell/consoleservices.h"
#include "client/shell/videodisplayinterface.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QVector>

#include <memory>

class VideoRendererInterface;
class VideoRendererTextureRGBInterface;

class QVideoLayerBackground : public QObject, public VideoLayerInterface
{
    Q_OBJECT
    Q_INTERFACES(VideoLayerInterface)

public:
    QVideoLayerBackground(
        const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display);
    ~QVideoLayerBackground() override;

    bool handleEvent(QEvent *) override { return false; }
    QList<QAction *> contextActions(const QPoint &, int) override { return {}; }
    void start(IfTaskScheduler *scheduler) override;
    void onFrame(int view, IfFrame *frame) override;
    void render() override;
    void resized() override { }
    void viewsChanged() override;
    void stop() override;

    // A status text frame's message: UTF-16 units within the frame's used
    // size, up to the first zero unit; an odd trailing byte is ignored.
    static QString statusText(IfFrame *frame);
    // 20 points below 21 characters, else 10.
    static int textPointSize(const QString &text);
    // The band of a view and where its label is drawn in it.
    static QRect bandRect(const QRect &view, int offset);
    static QRect labelRect(const QRect &band);

    // The status labels render draws (under the display mutex): whether a
    // view has one, how far it has scrolled and its text; and the colour
    // the views without a picture are filled with.
    bool hasLabel(int view) const;
    int labelOffset(int view) const;
    QString labelText(int view) const;
    QColor fillColour() const { return m_fillColour; }

private:
    struct TextLabel
    {
        int offset = 0;
        int direction = 1;
        std::unique_ptr<VideoRendererTextureRGBInterface> texture;
        QString text;
    };

    QImage m_labelImage;
    QPointer<QWidget> m_displayWidget;
    std::vector<TextLabel> m_textLabels;
    VideoRendererInterface *m_renderer;
    VideoDisplayInterfaceEx *m_display;
    std::unique_ptr<VideoRendererTextureRGBInterface> m_pictureTexture;
    std::unique_ptr<VideoRendererTextureRGBInterface> m_smallPictureTexture;
    QImage m_picture;
    QImage m_smallPicture;
    QColor m_fillColour;
    const QConsoleServices m_services;
};
