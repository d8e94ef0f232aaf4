#include "client/video/videodisplayfactory.h"

#include "client/shell/cmdlineinterface.h"
#include "client/shell/factoryinterfaces.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/videodisplay.h"
#include "core/taskscheduler.h"

#include <memory>

namespace {

const QString kGroup = QStringLiteral("videoSettings");
const QString kKey = QStringLiteral("keepAspectRatio");

} // namespace

QVideoDisplayFactory::~QVideoDisplayFactory()
{
    shutdown();
    for (QCoreTaskScheduler *thread : qAsConst(m_videoThreads))
        thread->requestStop();
    for (QCoreTaskScheduler *thread : qAsConst(m_videoThreads)) {
        thread->clear();
        thread->stop();
        delete thread;
    }
    m_videoThreads.clear();
}

void QVideoDisplayFactory::init(KivInterface *shell)
{
    m_shell = shell;
    m_keepAspectRatio = false;
    if (SettingsManagerInterface *settings = shell ? shell->settingsManager() : nullptr) {
        std::unique_ptr<LocalSettingsInterface> group(settings->localSettings(kGroup));
        if (group)
            m_keepAspectRatio = group->value(kKey, false).toBool();
    }
}

void QVideoDisplayFactory::shutdown()
{
    delete std::exchange(m_rendererFactory, nullptr);
    qDeleteAll(m_layerFactories);
    m_layerFactories.clear();
}

void QVideoDisplayFactory::setKeepAspectRatio(bool keep)
{
    if (keep == m_keepAspectRatio)
        return;
    m_keepAspectRatio = keep;
    if (SettingsManagerInterface *settings = m_shell ? m_shell->settingsManager() : nullptr) {
        std::unique_ptr<LocalSettingsInterface> group(settings->localSettings(kGroup));
        if (group)
            group->setValue(kKey, keep);
    }
    emit aspectRatioChanged(keep);
}

void QVideoDisplayFactory::setRendererFactory(VideoRendererFactoryInterface *factory)
{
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
    CmdLineInterface *options = m_shell ? m_shell->cmdLine() : nullptr;
    const bool multiple
        = options ? options->value(QStringLiteral("video.multipleThreads"), true).toBool() : true;
    const QString window = context.value(QStringLiteral("window")).toString();
    const QString name = multiple && desktopOpenGL && window.startsWith(QStringLiteral("window.n"))
        ? window
        : QStringLiteral("other");
    QCoreTaskScheduler *&thread = m_videoThreads[name];
    if (!thread) {
        bool ok = false;
        int priority
            = options ? options->value(QStringLiteral("video.threadPriority"), 3).toInt(&ok) : 3;
        if (!ok || priority < QThread::IdlePriority || priority > QThread::InheritPriority)
            priority = QThread::NormalPriority;
        thread = new QCoreTaskScheduler;
        thread->setObjectName(QStringLiteral("video.") + name);
        thread->start();
        thread->setPriority(static_cast<QThread::Priority>(priority));
    }
    return thread;
}

VideoDisplayInterfaceEx *QVideoDisplayFactory::createDisplay(KivInterface *shell,
    GridLayoutSettingsInterface *settings, QWidget *widget, const QHash<QString, QVariant> &context)
{
    if (!m_rendererFactory)
        return nullptr;
    VideoRendererInterface *made = m_rendererFactory->createRenderer(widget);
    auto *renderer = dynamic_cast<VideoRendererGlInterface *>(made);
    if (!renderer) {
        delete made;
        return nullptr;
    }
    QCoreTaskScheduler *thread = videoThread(context, renderer->isDesktopOpenGL());
    auto *display = new QVideoDisplay(shell, thread, renderer, settings, widget, context);
    for (VideoLayerFactoryInterface *factory : qAsConst(m_layerFactories))
        display->addLayer(factory->create(shell, widget, display));
    return display;
}

QAspectRatioAction::QAspectRatioAction(
    KivInterface *shell, const QString &, const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_shell(shell)
{
    auto *factory = shell ? qobject_cast<QVideoDisplayFactory *>(
                        dynamic_cast<QObject *>(shell->videoDisplayFactory()))
                          : nullptr;
    if (factory) {
        aspectRatioChanged(factory->keepAspectRatio());
        connect(factory, &QVideoDisplayFactory::aspectRatioChanged, this,
            &QAspectRatioAction::aspectRatioChanged);
    }
    connect(this, &QAction::triggered, this, &QAspectRatioAction::changeAspectRatio);
}

void QAspectRatioAction::aspectRatioChanged(bool keep)
{
    IconManagerInterface *icons = m_shell ? m_shell->iconManager() : nullptr;
    if (icons)
        setIcon(icons->icon(QStringLiteral("aspect_ratio"), keep ? 2 : 1));
    setText(keep ? tr("Ignore image aspect ratio") : tr("Keep image aspect ratio"));
}

void QAspectRatioAction::changeAspectRatio()
{
    if (VideoDisplayFactoryInterface *factory = m_shell ? m_shell->videoDisplayFactory() : nullptr)
        factory->setKeepAspectRatio(!factory->keepAspectRatio());
}
