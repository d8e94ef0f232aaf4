/*
 * Plugs the video layer into the shell in two stages. bind() only registers creators for the
 * renderer factory, the tile layers, the video view and the aspect ratio action, which run when
 * the shell asks for them. build() creates the display factory at the ServicesStarted point and
 * hands it to the shell, and teardown() undoes this at the same point. The module owns the display
 * factory throughout, while the shell just gets pointers to it.
 */
#include "client/video/videokivmodule.h"

#include "client/shell/shellfactories.h"
#include "client/video/videochannelview.h"
#include "client/video/videodisplayfactory.h"
#include "client/video/videolayeractions.h"
#include "client/video/videolayerbackground.h"
#include "client/video/videolayercamera.h"
#include "client/video/videolayerchanneleditor.h"
#include "client/video/videolayercontextinfo.h"
#include "client/video/videolayergrideditor.h"
#include "client/video/videolayerptz.h"
#include "client/video/videolayertext.h"
#include "client/video/videolayerzoom.h"
#include "client/video/videorenderergl.h"
#include "client/window/catalogue.h"
#include "client/window/kiv.h"

#include <memory>

namespace {

// A layer of the module for each display with a tile widget: given the
// console services of the module's shell, resolved at the first layer and
// kept (null over a shell that lacks one; the source logs it).
template <class Layer> class QVideoLayerFactory : public VideoLayerFactoryInterface
{
public:
    explicit QVideoLayerFactory(KivInterface *shell)
        : m_services(shell)
    { }
    VideoLayerInterface *create(
        KivInterface *, QWidget *source, VideoDisplayInterfaceEx *display) override
    {
        // A display without a tile widget gets no layer, so callers must expect null; the same
        // goes for a shell whose services can't be resolved.
        if (!source)
            return nullptr;
        // Resolved through the shell given at construction, which is why the shell passed to
        // create() is ignored.
        const QConsoleServices *services = m_services.services(QStringLiteral("video layer"));
        return services ? new Layer(*services, source, display) : nullptr;
    }

private:
    QConsoleServicesSource m_services;
};

template <class Layer> VideoLayerFactoryInterface *layerFactory(QKiv &shell)
{
    return new QVideoLayerFactory<Layer>(&shell);
}

class QVideoKivModule : public IfKivModule
{
public:
    void bind(QKiv &shell, QShellCatalogue::Bindings &bindings) override
    {
        // The layer creators below capture the shell by reference, so it must outlive the
        // bindings. The view and action creators capture nothing and get their shell with the
        // call.
        bindings.renderer = [] { return new QVideoRendererGlFactory; };
        bindings.layers.insert(QStringLiteral("QVideoLayerBackground"),
            [&shell] { return layerFactory<QVideoLayerBackground>(shell); });
        bindings.layers.insert(QStringLiteral("QVideoLayerCamera"),
            [&shell] { return layerFactory<QVideoLayerCamera>(shell); });
        bindings.layers.insert(QStringLiteral("QVideoLayerText"),
            [&shell] { return layerFactory<QVideoLayerText>(shell); });
        bindings.layers.insert(QStringLiteral("QVideoLayerContextInfo"),
            [&shell] { return layerFactory<QVideoLayerContextInfo>(shell); });
        bindings.layers.insert(QStringLiteral("QVideoLayerActions"),
            [&shell] { return layerFactory<QVideoLayerActions>(shell); });
        bindings.layers.insert(QStringLiteral("QVideoLayerChannelEditor"),
            [&shell] { return layerFactory<QVideoLayerChannelEditor>(shell); });
        bindings.layers.insert(QStringLiteral("QVideoLayerGridEditor"),
            [&shell] { return layerFactory<QVideoLayerGridEditor>(shell); });
        bindings.layers.insert(QStringLiteral("QVideoLayerPtz"),
            [&shell] { return layerFactory<QVideoLayerPtz>(shell); });
        bindings.layers.insert(QStringLiteral("QVideoLayerZoom"),
            [&shell] { return layerFactory<QVideoLayerZoom>(shell); });
        bindings.views.insert(
            QStringLiteral("video"), [](KivInterface *shell, int flags) -> ViewFactoryInterface * {
                return new QViewFactory<QVideoChannelView>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("AspectRatioAction"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QGenericActionFactory<QAspectRatioAction>(shell, flags);
            });
    }

    void build(QKiv &shell, QKivPoint point) override
    {
        // Called for other points too; the display factory must be made just once.
        if (point != QKivPoint::ServicesStarted)
            return;
        m_factory = std::make_unique<QVideoDisplayFactory>();
        m_factory->init(&shell);
        // One object fills both parameters. It is initialised before the shell can hand it out.
        shell.setVideoDisplayFactory(m_factory.get(), m_factory.get());
    }

    void teardown(QKiv &shell, QKivPoint point) override
    {
        // The null test covers a shell torn down without having reached this point in build().
        if (point != QKivPoint::ServicesStarted || !m_factory)
            return;
        // The order matters: the factory is shut down while the shell still knows it, then the
        // shell drops its pointers, and only then is the object destroyed, so the shell never
        // holds a dangling pointer.
        m_factory->shutdown();
        shell.setVideoDisplayFactory(nullptr, nullptr);
        // Its destruction stops the video threads.
        m_factory.reset();
    }

private:
    std::unique_ptr<QVideoDisplayFactory> m_factory;
};

} // namespace

QKivModuleFactory qVideoKivModule()
{
    // Each call makes a fresh module, so shells never share a display factory.
    return [] { return std::make_unique<QVideoKivModule>(); };
}
