#pragma once

// The shell's video display factory: the renderer factory and the overlay
// layer factories by order (equal orders in arrival order), both owned, and
// the display options. Displays themselves come with the video views, so
// createDisplay answers null for now.
//
// GUI thread only.
//
// The least that the window layer needs of it for now: the video layer
// (client/video) replaces it through its shell module (kivmodule.h), and this
// file goes.

#include "client/shell/videodisplayinterface.h"

#include <QList>
#include <QMap>

class QVideoDisplayFactory : public VideoDisplayFactoryInterface
{
public:
    QVideoDisplayFactory() = default;
    ~QVideoDisplayFactory() override;
    QVideoDisplayFactory(const QVideoDisplayFactory &) = delete;
    QVideoDisplayFactory &operator=(const QVideoDisplayFactory &) = delete;

    // Reads "videoSettings"/"keepAspectRatio" (false) and the options
    // video.multipleThreads (true) and video.threadPriority (3).
    void init(KivInterface *shell);
    // Deletes the renderer factory and every layer factory.
    void shutdown();

    void setKeepAspectRatio(bool keep) override { m_keepAspectRatio = keep; }
    bool keepAspectRatio() override { return m_keepAspectRatio; }
    void setRendererFactory(VideoRendererFactoryInterface *factory) override;
    void addLayerFactory(int order, VideoLayerFactoryInterface *factory) override;
    VideoDisplayInterface *createDisplay(KivInterface *shell, GridLayoutSettingsInterface *settings,
        QWidget *widget, const QHash<QString, QVariant> &context) override;

    bool multipleThreads() const { return m_multipleThreads; }
    int threadPriority() const { return m_threadPriority; }
    VideoRendererFactoryInterface *rendererFactory() const { return m_renderer; }
    // The layer factories in the order a new display asks them.
    QList<VideoLayerFactoryInterface *> layerFactories() const;

private:
    KivInterface *m_shell = nullptr;
    bool m_keepAspectRatio = false;
    bool m_multipleThreads = true;
    int m_threadPriority = 3;
    VideoRendererFactoryInterface *m_renderer = nullptr;
    QMap<int, QList<VideoLayerFactoryInterface *>> m_layers;
};
