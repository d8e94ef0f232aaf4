#pragma once

// A scoped installer of module factories: while one lives, whoever builds the
// object that takes modules (QApp for the core's layers, the console's shell
// root for the console's layers) asks makeInstalled for one new module per
// factory, in list order. Installers may nest: the newest one alive decides,
// and the one below takes over again when it goes. An object built before
// keeps the modules it made. Build and delete an installer on one thread,
// before and after the objects that use it; makeInstalled is thread-safe.

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

template <typename Module> class QModuleInstaller
{
public:
    using Factory = std::function<std::unique_ptr<Module>()>;

    explicit QModuleInstaller(std::vector<Factory> factories)
        : m_factories(std::move(factories))
    {
        QMutexLocker locker(&lock());
        installed().push_back(&m_factories);
    }
    ~QModuleInstaller()
    {
        QMutexLocker locker(&lock());
        auto &list = installed();
        list.erase(std::remove(list.begin(), list.end(), &m_factories), list.end());
    }
    QModuleInstaller(const QModuleInstaller &) = delete;
    QModuleInstaller &operator=(const QModuleInstaller &) = delete;

    // One new module per factory of the newest installer alive, in its
    // order; empty without an installer. A null factory or module is skipped.
    static std::vector<std::unique_ptr<Module>> makeInstalled()
    {
        std::vector<Factory> factories;
        {
            QMutexLocker locker(&lock());
            if (!installed().empty())
                factories = *installed().back();
        }
        std::vector<std::unique_ptr<Module>> modules;
        for (const Factory &factory : factories) {
            if (!factory)
                continue;
            if (std::unique_ptr<Module> module = factory())
                modules.push_back(std::move(module));
        }
        return modules;
    }

private:
    static QMutex &lock()
    {
        static QMutex mutex;
        return mutex;
    }
    // The installers alive, oldest first.
    static std::vector<const std::vector<Factory> *> &installed()
    {
        static std::vector<const std::vector<Factory> *> list;
        return list;
    }

    std::vector<Factory> m_factories;
};
