#include "client/live/livekivmodule.h"

#include "client/live/gridlayoutactions.h"
#include "client/live/gridlayoutmanager.h"
#include "client/live/gridlayoutview.h"
#include "client/shell/shellfactories.h"
#include "client/window/catalogue.h"
#include "client/window/kiv.h"

#include <memory>

namespace {

class QLiveKivModule : public IfKivModule
{
public:
    void bind(QKiv &, QShellCatalogue::Bindings &bindings) override
    {
        bindings.views.insert(QStringLiteral("WindowMainView"),
            [](KivInterface *shell, int flags) -> ViewFactoryInterface * {
                return new QGenericViewFactory<QGridLayoutView>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("layout"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QGenericActionFactory<QGridLayoutAction>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("layoutGroup"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QGridLayoutGroupActionFactory<QGridLayoutGroupAction>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("ShowGrid"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QGridLayoutTypeActionFactory(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("NextLayout"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QGenericActionFactory<QGridLayoutNextAction>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("PrevLayout"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QGenericActionFactory<QGridLayoutPrevAction>(shell, flags);
            });
    }

    void build(QKiv &shell, QKivPoint point) override
    {
        if (point != QKivPoint::ServicesStarted)
            return;
        m_layouts = std::make_unique<QDvrGridLayoutManager>(&shell);
        m_layouts->start();
        shell.setGridLayoutManager(m_layouts.get(), m_layouts.get(), m_layouts.get());
    }

    void teardown(QKiv &shell, QKivPoint point) override
    {
        if (point != QKivPoint::ServicesStarted || !m_layouts)
            return;
        shell.setGridLayoutManager(nullptr, nullptr, nullptr);
        m_layouts.reset();
    }

private:
    std::unique_ptr<QDvrGridLayoutManager> m_layouts;
};

} // namespace

QKivModuleFactory qLiveKivModule()
{
    return [] { return std::make_unique<QLiveKivModule>(); };
}
