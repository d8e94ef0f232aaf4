#pragma once

// The shell's video display factory: it holds the renderer factory, the
// overlay layer factories by order key (ascending; among equal keys the one
// added last first), the video threads on which displays run (one per shell
// window, "window.n...", and one shared "other"), and the user's choice to
// keep the pictures' aspect ratio, which it persists in the local group
// "videoSettings" and announces.
//
// GUI thread only; the video threads it makes live until it is destroyed.

#include "client/shell/consoleservices.h"
#include "client/shell/videodisplayinterface.h"

#include <QAction>
#include <QHash>
#include <QMultiMap>
#include <QObject>

#include <memory>

class KivInterface;
class QCoreTaskScheduler;

class QVideoDisplayFactory : public QObject, public VideoDisplayFactoryInterface
{
    Q_OBJECT
    Q_INTERFACES(VideoDisplayFactoryInterface)

public:
    QVideoDisplayFactory() = default;
    // Drops every thread's waiting tasks, then stops and deletes it.
    ~QVideoDisplayFactory() override;

    // Resolves the shell's console services, which every display is given
    // (none is made over a shell that lacks one; the first attempt logs it),
    // and reads "videoSettings"/"keepAspectRatio" (false), without a signal.
    void init(KivInterface *shell);
    // Deletes the renderer factory and every layer factory.
    void shutdown();

    void setKeepAspectRatio(bool keep) override;
    bool keepAspectRatio() override { return m_keepAspectRatio; }
    void setRendererFactory(VideoRendererFactoryInterface *factory) override;
    void addLayerFactory(int order, VideoLayerFactoryInterface *factory) override;
    // A display over the services of the shell given to init (the one the
    // console's views pass); none without them or without a renderer.
    VideoDisplayInterfaceEx *createDisplay(KivInterface *shell,
        GridLayoutSettingsInterface *settings, QWidget *widget,
        const QHash<QString, QVariant> &context) override;

    VideoRendererFactoryInterface *rendererFactory() const { return m_rendererFactory; }
    // In the order a new display asks them.
    QList<VideoLayerFactoryInterface *> layerFactories() const { return m_layerFactories.values(); }
    // The thread a display of the context runs on, made on first use.
    QCoreTaskScheduler *videoThread(const QHash<QString, QVariant> &context, bool desktopOpenGL);
    QStringList videoThreadNames() const { return m_videoThreads.keys(); }
    // The console services displays are given; null before init or over a
    // shell that lacks one.
    const QConsoleServices *services() const;

signals:
    void aspectRatioChanged(bool keep);

private:
    std::unique_ptr<QConsoleServicesSource> m_services;
    bool m_keepAspectRatio = true;
    VideoRendererFactoryInterface *m_rendererFactory = nullptr;
    QHash<QString, QCoreTaskScheduler *> m_videoThreads;
    QMultiMap<int, VideoLayerFactoryInterface *> m_layerFactories;
};

// "AspectRatioAction": toggles the factory's choice; its text names what a
// click will do.
class QAspectRatioAction : public QAction
{
    Q_OBJECT

public:
    QAspectRatioAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

public slots:
    void aspectRatioChanged(bool keep);
    void changeAspectRatio();

private:
    const QConsoleServices m_services;
};
