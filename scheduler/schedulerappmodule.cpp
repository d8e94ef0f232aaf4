/*
 * Wraps the item factory in an application module that owns it. The module keeps the factory in a
 * unique_ptr and gives QApp only the raw pointer, between build and teardown at the
 * ConnectionManagerReady point. Registration, load and save do nothing while the factory does not
 * exist.
 */
#include "scheduler/schedulerappmodule.h"

#include "core/app.h"
#include "scheduler/scheduleritemfactory.h"

#include <QCoreApplication>

namespace {

void addBuiltinCategories(IfSchedulerItemFactory *factory)
{
    // QT_TRANSLATE_NOOP only marks the texts for the translation tools; the lookup happens in the
    // loop below, in the language installed at that moment.
    const char *const categories[][2] = {
        {"inputs", QT_TRANSLATE_NOOP("QApp", "Input")},
        {"outputs", QT_TRANSLATE_NOOP("QApp", "Output")},
        {"time", QT_TRANSLATE_NOOP("QApp", "Time")},
        {"ptz", QT_TRANSLATE_NOOP("QApp", "PTZ")},
        {"system", QT_TRANSLATE_NOOP("QApp", "System")},
        {"video", QT_TRANSLATE_NOOP("QApp", "Video")},
    };
    for (const auto &category : categories)
        factory->addCategory(
            QString::fromLatin1(category[0]), QCoreApplication::translate("QApp", category[1]));
}

class QSchedulerAppModule final : public IfAppModule
{
public:
    explicit QSchedulerAppModule(std::vector<QSchedulerKindRegistrar> kinds)
        : m_kinds(std::move(kinds))
    { }

    void build(QApp &app, QAppPoint point) override
    {
        if (point != QAppPoint::ConnectionManagerReady)
            return;
        m_itemFactory = std::make_unique<QSchedulerItemFactory>(&app);
        app.setSchedulerItemFactory(m_itemFactory.get());
    }

    void teardown(QApp &app, QAppPoint point) override
    {
        if (point != QAppPoint::ConnectionManagerReady)
            return;
        // The application's pointer is cleared before the factory is destroyed, so QApp never
        // holds a pointer to a deleted object.
        app.setSchedulerItemFactory(nullptr);
        m_itemFactory.reset();
    }

    void registerTypes(QApp &app) override
    {
        if (!m_itemFactory)
            return;
        addBuiltinCategories(m_itemFactory.get());
        for (QSchedulerKindRegistrar registrar : m_kinds) {
            if (registrar)
                registrar(&app, m_itemFactory.get());
        }
    }

    void load(QApp &) override
    {
        if (m_itemFactory)
            m_itemFactory->attachFactories();
    }

    void save(QApp &) override
    {
        if (m_itemFactory)
            m_itemFactory->detachFactories();
    }

private:
    std::vector<QSchedulerKindRegistrar> m_kinds;
    std::unique_ptr<QSchedulerItemFactory> m_itemFactory;
};

} // namespace

QAppModuleFactory qSchedulerAppModule(std::vector<QSchedulerKindRegistrar> kinds)
{
    // The lambda keeps its own copy of the list and copies it again for each module, so it can be
    // called repeatedly and the modules share nothing.
    return [kinds] { return std::make_unique<QSchedulerAppModule>(kinds); };
}
