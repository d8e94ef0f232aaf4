#pragma once

// The POS text over live video: every display gets one layer, which draws
// the text lines that the shown frames carry (their text attachment, newest
// line last) as a box with a dark, semi-transparent background over the
// tile, in the place, size and colour of the shared VideoLayerPosConfig.
// The text is shown only on tiles larger than the configured grid's cells,
// and painted into the tile's texture only when it, the box size or the
// tile geometry changed.
//
// Threads: onFrame, render, resized, viewsChanged and stop on the display's
// video thread under the display's mutex; handleEvent and contextActions on
// the GUI thread.

#include "client/shell/factoryinterfaces.h"
#include "client/shell/videodisplayinterface.h"
#include "core/ifunknown.h"

#include <QFont>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QVector>

#include <array>
#include <memory>

class VideoLayerPosConfig;
class VideoRendererInterface;
class VideoRendererTextureRGBInterface;
struct IfFrameTextAttachment;

class QVideoLayerPos : public QObject, public VideoLayerInterface
{
    Q_OBJECT
    Q_INTERFACES(VideoLayerInterface)

public:
    struct Preset
    {
        int lineHeight;
        QFont font;
    };

    QVideoLayerPos(KivInterface *shell, QWidget *widget, VideoDisplayInterfaceEx *display,
        VideoLayerPosConfig *config);
    ~QVideoLayerPos() override;

    bool handleEvent(QEvent *) override { return false; }
    QList<QAction *> contextActions(const QPoint &, int) override { return {}; }
    void start(IfTaskScheduler *) override;
    void onFrame(int view, IfFrame *frame) override;
    void render() override;
    void resized() override;
    void viewsChanged() override;
    void stop() override;

    // The grid factor of a "maxLayout" value: the text shows on tiles
    // strictly larger than the display times the factor.
    static double sizeFactor(int maxLayout);
    // The font preset for a tile height.
    static int presetFor(int tileHeight);
    const Preset &preset(int index) const { return m_presets[index]; }

    // What render draws (under the display mutex): a view's texture (null
    // when none) and how often its box was painted.
    VideoRendererTextureRGBInterface *texture(int view) const;
    int paintCount(int view) const;
    // The lines of the text the view's last frame carried.
    QStringList lines(int view) const;

private:
    struct Channel
    {
        QIfHolder<IfFrameTextAttachment> text;
        std::shared_ptr<VideoRendererTextureRGBInterface> texture;
        // The box the texture was made for: the renderer may allocate
        // more, and the texture reports the uploaded picture's size.
        QSize box;
        bool dirty = false;
        int paints = 0;
    };

    void paintText(Channel &channel, QStringList lines, const Preset &preset);

    KivInterface *const m_shell;
    QWidget *const m_widget;
    VideoDisplayInterfaceEx *const m_display;
    // Asked at creation and again on start: the display makes its
    // renderer when its video thread starts.
    VideoRendererInterface *m_renderer;
    VideoLayerPosConfig *const m_config;
    QVector<Channel> m_channels;
    std::array<Preset, 4> m_presets;
};

// Registered by the POS plug-in with the display factory; holds the shared
// configuration without owning it.
class QVideoLayerPosFactory : public VideoLayerFactoryInterface
{
public:
    explicit QVideoLayerPosFactory(VideoLayerPosConfig *config)
        : m_config(config)
    { }
    // Null for a display without a tile widget.
    VideoLayerInterface *create(
        KivInterface *shell, QWidget *source, VideoDisplayInterfaceEx *display) override;

private:
    VideoLayerPosConfig *const m_config;
};
