/*
 * Keeps display options and owns the factories handed to it until they are replaced or shut down.
 * init reads the options once, and a missing shell, settings manager or command line leaves the
 * defaults standing.
 */
#include "client/window/videodisplayfactory.h"

#include "client/shell/cmdlineinterface.h"
#include "client/shell/factoryinterfaces.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"

#include <memory>

QVideoDisplayFactory::~QVideoDisplayFactory()
{
    shutdown();
}

void QVideoDisplayFactory::init(KivInterface *shell)
{
    m_shell = shell;
    if (SettingsManagerInterface *settings = shell ? shell->settingsManager() : nullptr) {
        // The settings group belongs to the caller, so it is freed at the end of this block.
        std::unique_ptr<LocalSettingsInterface> group(
            settings->localSettings(QStringLiteral("videoSettings")));
        if (group)
            m_keepAspectRatio = group->value(QStringLiteral("keepAspectRatio"), false).toBool();
    }
    if (CmdLineInterface *options = shell ? shell->cmdLine() : nullptr) {
        m_multipleThreads = options->value(QStringLiteral("video.multipleThreads"), true).toBool();
        // A value that isn't a number, such as "high", clears ok and gives 3 instead of the 0 that
        // toInt returns.
        bool ok = false;
        const int priority = options->value(QStringLiteral("video.threadPriority"), 3).toInt(&ok);
        m_threadPriority = ok ? priority : 3;
    }
}

// Leaves nothing behind to delete twice, so the destructor may run it again after an explicit
// call.
void QVideoDisplayFactory::shutdown()
{
    delete std::exchange(m_renderer, nullptr);
    for (const QList<VideoLayerFactoryInterface *> &factories : qAsConst(m_layers))
        qDeleteAll(factories);
    m_layers.clear();
}

void QVideoDisplayFactory::setRendererFactory(VideoRendererFactoryInterface *factory)
{
    // Without this check, setting the same factory again would delete it and keep the dangling
    // pointer.
    if (factory == m_renderer)
        return;
    delete m_renderer;
    m_renderer = factory;
}

void QVideoDisplayFactory::addLayerFactory(int order, VideoLayerFactoryInterface *factory)
{
    if (factory)
        m_layers[order].append(factory);
}

VideoDisplayInterface *QVideoDisplayFactory::createDisplay(
    KivInterface *, GridLayoutSettingsInterface *, QWidget *, const QHash<QString, QVariant> &)
{
    return nullptr;
}

// The map iterates by ascending order: A added at 5, B at 1 and C at 5 come out as B, A, C.
QList<VideoLayerFactoryInterface *> QVideoDisplayFactory::layerFactories() const
{
    QList<VideoLayerFactoryInterface *> all;
    for (const QList<VideoLayerFactoryInterface *> &factories : m_layers)
        all += factories;
    return all;
}
