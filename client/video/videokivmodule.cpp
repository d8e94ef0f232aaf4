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

class QVideoKivModule : public IfKivModule
{
public:
    void bind(QKiv &, QShellCatalogue::Bindings &bindings) override
    {
        bindings.renderer = [] { return new QVideoRendererGlFactory; };
        bindings.layers.insert(QStringLiteral("QVideoLayerBackground"),
            [] { return new QVideoLayerFactoryDefault<QVideoLayerBackground>; });
        bindings.layers.insert(QStringLiteral("QVideoLayerCamera"),
            [] { return new QVideoLayerFactoryDefault<QVideoLayerCamera>; });
        bindings.layers.insert(QStringLiteral("QVideoLayerText"),
            [] { return new QVideoLayerFactoryDefault<QVideoLayerText>; });
        bindings.layers.insert(QStringLiteral("QVideoLayerContextInfo"),
            [] { return new QVideoLayerFactoryDefault<QVideoLayerContextInfo>; });
        bindings.layers.insert(QStringLiteral("QVideoLayerActions"),
            [] { return new QVideoLayerFactoryDefault<QVideoLayerActions>; });
        bindings.layers.insert(QStringLiteral("QVideoLayerChannelEditor"),
            [] { return new QVideoLayerFactoryDefault<QVideoLayerChannelEditor>; });
        bindings.layers.insert(QStringLiteral("QVideoLayerGridEditor"),
            [] { return new QVideoLayerFactoryDefault<QVideoLayerGridEditor>; });
        bindings.layers.insert(QStringLiteral("QVideoLayerPtz"),
            [] { return new QVideoLayerFactoryDefault<QVideoLayerPtz>; });
        bindings.layers.insert(QStringLiteral("QVideoLayerZoom"),
            [] { return new QVideoLayerFactoryDefault<QVideoLayerZoom>; });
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
        if (point != QKivPoint::ServicesStarted)
            return;
        m_factory = std::make_unique<QVideoDisplayFactory>();
        m_factory->init(&shell);
        shell.setVideoDisplayFactory(m_factory.get(), m_factory.get());
    }

    void teardown(QKiv &shell, QKivPoint point) override
    {
        if (point != QKivPoint::ServicesStarted || !m_factory)
            return;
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
    return [] { return std::make_unique<QVideoKivModule>(); };
}
