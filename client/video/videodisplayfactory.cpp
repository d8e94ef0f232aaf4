/*
 * Makes video displays and keeps alive the threads they run on. A display is put together in
 * createDisplay: the renderer comes first, since its kind helps choose the thread, then the
 * display over both, then one layer from each layer factory in map order. Threads are made on
 * first request, reused by name and stopped in the destructor, or by an exit handler if the
 * process ends without it. The aspect ratio choice goes round in a loop: the action asks the
 * factory to flip it, the factory stores and announces it, and the action redraws its icon and
 * text from that signal.
 */
#include "client/video/videodisplayfactory.h"

#include "client/shell/cmdlineinterface.h"
#include "client/shell/factoryinterfaces.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/videodisplay.h"
#include "core/taskscheduler.h"

#include <QMutex>
#include <QOpenGLContext>
#include <QSet>

#include <cstdlib>
#include <memory>

namespace {

const QString kGroup = QStringLiteral("videoSettings");
const QString kKey = QStringLiteral("keepAspectRatio");

// Every video thread that runs, for the end of the process: an application
// that ends without its windows (exit() when the X server went away) must
// not leave a thread drawing while Qt's own objects are destroyed.
QMutex g_runningLock;
QSet<QCoreTaskScheduler *> g_running;

void stopRunningVideoThreads()
{
    // Swapping the set out under the lock lets the waits below run without holding it, and leaves
    // nothing for a second pass to stop.
    QSet<QCoreTaskScheduler *> running;
    {
        QMutexLocker lock(&g_runningLock);
        running.swap(g_running);
    }
    // All threads are asked to stop before the first wait, so they wind down in parallel instead
    // of one after another.
    for (QCoreTaskScheduler *thread : qAsConst(running))
        thread->requestStop();
    // A thread stuck in a call of a display that is gone is not waited for long.
    for (QCoreTaskScheduler *thread : qAsConst(running))
        thread->wait(2000);
}

void noteRunning(QCoreTaskScheduler *thread)
{
    // Registered once, on the first thread. The set and its lock are constructed before that, so
    // they are destroyed after the handler has run.
    static const bool registered = [] {
        // The handlers run last registered first: Qt's storage of the current
        // GL context, which the video threads ask for, is made before, so it
        // is still there while they stop.
        QOpenGLContext::currentContext();
        return std::atexit(stopRunningVideoThreads) == 0;
    }();
    Q_UNUSED(registered);
    QMutexLocker lock(&g_runningLock);
    g_running.insert(thread);
}

void noteStopped(QCoreTaskScheduler *thread)
{
    QMutexLocker lock(&g_runningLock);
    g_running.remove(thread);
}

} // namespace

QVideoDisplayFactory::~QVideoDisplayFactory()
{
    // The factories go first; the threads stay in their map until the loops below.
    shutdown();
    for (QCoreTaskScheduler *thread : qAsConst(m_videoThreads))
        thread->requestStop();
    for (QCoreTaskScheduler *thread : qAsConst(m_videoThreads)) {
        // Must come before the delete: the exit handler would otherwise call into a destroyed
        // thread.
        noteStopped(thread);
        thread->clear();
        thread->stop();
        delete thread;
    }
    m_videoThreads.clear();
}

void QVideoDisplayFactory::init(KivInterface *shell)
{
    m_services = std::make_unique<QConsoleServicesSource>(shell);
    m_keepAspectRatio = false;
    if (const QConsoleServices *services = m_services->services(QStringLiteral("video display"))) {
        // The caller owns the returned group, and it may be null; the choice then stays false.
        std::unique_ptr<LocalSettingsInterface> group(services->settings().localSettings(kGroup));
        if (group)
            m_keepAspectRatio = group->value(kKey, false).toBool();
    }
}

void QVideoDisplayFactory::shutdown()
{
    // Pointer and map are left empty, so the destructor can call this again after an explicit
    // shutdown. From then on createDisplay returns null until a new renderer factory is set.
    delete std::exchange(m_rendererFactory, nullptr);
    qDeleteAll(m_layerFactories);
    m_layerFactories.clear();
}

void QVideoDisplayFactory::setKeepAspectRatio(bool keep)
{
    if (keep == m_keepAspectRatio)
        return;
    // Stored before the signal, so a slot that reads keepAspectRatio() sees the new value. The
    // signal is sent even when there is no settings group to save to.
    m_keepAspectRatio = keep;
    if (const QConsoleServices *services = this->services()) {
        std::unique_ptr<LocalSettingsInterface> group(services->settings().localSettings(kGroup));
        if (group)
            group->setValue(kKey, keep);
    }
    emit aspectRatioChanged(keep);
}

void QVideoDisplayFactory::setRendererFactory(VideoRendererFactoryInterface *factory)
{
    // The factory is owned here; without this check, setting the same one again would delete it
    // and keep the dangling pointer.
    if (factory == m_rendererFactory)
        return;
    delete m_rendererFactory;
    m_rendererFactory = factory;
}

void QVideoDisplayFactory::addLayerFactory(int order, VideoLayerFactoryInterface *factory)
{
    // QMultiMap puts a new entry before the entries of an equal key.
    if (factory)
        m_layerFactories.insert(order, factory);
}

QCoreTaskScheduler *QVideoDisplayFactory::videoThread(
    const QHash<QString, QVariant> &context, bool desktopOpenGL)
{
    const QConsoleServices *services = this->services();
    CmdLineInterface *options = services ? &services->cmdLine() : nullptr;
    const bool multiple
        = options ? options->value(QStringLiteral("video.multipleThreads"), true).toBool() : true;
    const QString window = context.value(QStringLiteral("window")).toString();
    // With multiple threads allowed and desktop OpenGL, "window.n2" gets a thread of its own; if
    // either condition fails, or the window has another name, the display shares "other".
    const QString name = multiple && desktopOpenGL && window.startsWith(QStringLiteral("window.n"))
        ? window
        : QStringLiteral("other");
    // A reference into the hash: a missing name inserts a null entry, which the block below fills.
    // Nothing may be added to m_videoThreads while it is in use.
    QCoreTaskScheduler *&thread = m_videoThreads[name];
    if (!thread) {
        bool ok = false;
        int priority
            = options ? options->value(QStringLiteral("video.threadPriority"), 3).toInt(&ok) : 3;
        // Text that is no number, or a value such as 9 or -1, falls back to NormalPriority; so
        // does a missing command line, because ok then stays false.
        if (!ok || priority < QThread::IdlePriority || priority > QThread::InheritPriority)
            priority = QThread::NormalPriority;
        thread = new QCoreTaskScheduler;
        thread->setObjectName(QStringLiteral("video.") + name);
        thread->start();
        // QThread::setPriority has an effect only on a running thread, hence after start().
        thread->setPriority(static_cast<QThread::Priority>(priority));
        noteRunning(thread);
    }
    return thread;
}

const QConsoleServices *QVideoDisplayFactory::services() const
{
    return m_services ? m_services->services(QStringLiteral("video display")) : nullptr;
}

VideoDisplayInterfaceEx *QVideoDisplayFactory::createDisplay(KivInterface *,
    GridLayoutSettingsInterface *settings, QWidget *widget, const QHash<QString, QVariant> &context)
{
    const QConsoleServices *services = this->services();
    if (!m_rendererFactory || !services)
        return nullptr;
    VideoRendererInterface *made = m_rendererFactory->createRenderer(widget);
    // A renderer without the OpenGL interface can't serve a display, so it is deleted here, while
    // it still has no other owner.
    auto *renderer = dynamic_cast<VideoRendererGlInterface *>(made);
    if (!renderer) {
        delete made;
        return nullptr;
    }
    QCoreTaskScheduler *thread = videoThread(context, renderer->isDesktopOpenGL());
    // From here the display owns the renderer and deletes it together with its layers.
    auto *display = new QVideoDisplay(*services, thread, renderer, settings, widget, context);
    // Ascending keys decide the stacking: a layer with key 10 is added, and so drawn, before one
    // with key 20, and is offered events after it.
    for (VideoLayerFactoryInterface *factory : qAsConst(m_layerFactories))
        display->addLayer(factory->create(&services->shell(), widget, display));
    return display;
}

QAspectRatioAction::QAspectRatioAction(const QConsoleServices &services, const QString &,
    const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_services(services)
{
    // The display factory comes and goes with the video module.
    auto *factory = qobject_cast<QVideoDisplayFactory *>(
        dynamic_cast<QObject *>(services.shell().videoDisplayFactory()));
    if (factory) {
        // Called directly once, because the signal reports only later changes and the action needs
        // its first icon and text.
        aspectRatioChanged(factory->keepAspectRatio());
        connect(factory, &QVideoDisplayFactory::aspectRatioChanged, this,
            &QAspectRatioAction::aspectRatioChanged);
    }
    connect(this, &QAction::triggered, this, &QAspectRatioAction::changeAspectRatio);
}

void QAspectRatioAction::aspectRatioChanged(bool keep)
{
    setIcon(m_services.icons().icon(QStringLiteral("aspect_ratio"), keep ? 2 : 1));
    setText(keep ? tr("Ignore image aspect ratio") : tr("Keep image aspect ratio"));
}

void QAspectRatioAction::changeAspectRatio()
{
    // Looked up again at each click rather than kept from the constructor, since the factory may
    // be gone by then.
    if (VideoDisplayFactoryInterface *factory = m_services.shell().videoDisplayFactory())
        factory->setKeepAspectRatio(!factory->keepAspectRatio());
}
