#pragma once

#include "core/appmodule.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class QApp;

namespace tolmarc::test {

// The application object of a test: three temporary folders (the
// application's, the log's and the settings'), the arguments a program
// passes, and the layer modules installed while the fixture lives. The
// application objects it builds are deleted before the modules are removed
// and the folders go.
// The entries of the log file "log1.txt" in folder as "source: message" (the
// message alone when it has no source).
QStringList logFileTexts(const QString &folder);

class AppFixture
{
public:
    // modules: one factory per layer, lowest first (see QAppModules).
    explicit AppFixture(std::vector<QAppModuleFactory> modules = {});
    ~AppFixture();
    AppFixture(const AppFixture &) = delete;
    AppFixture &operator=(const AppFixture &) = delete;

    // "Tolmarc", "-log_path", logPath(), "-settings_path", settingsPath(),
    // followed by extra.
    QStringList arguments(const QStringList &extra = {}) const;
    // A new application object of applicationPath() and arguments(extra),
    // owned by the caller, who deletes it before the fixture goes.
    std::unique_ptr<QApp> make(const QStringList &extra = {}) const;

    // The fixture's own application object: build deletes the previous one
    // first; reset deletes it.
    QApp &build(const QStringList &extra = {});
    void reset();
    QApp *app() const { return m_app.get(); }

    QString applicationPath() const { return m_appDir.path(); }
    QString logPath() const { return m_logDir.path(); }
    QString settingsPath() const { return m_settingsDir.path(); }

    // The entries of the log file "log1.txt" as "source: message" (or the
    // message alone), without time stamps and categories.
    QStringList logTexts() const;

private:
    QTemporaryDir m_appDir;
    QTemporaryDir m_logDir;
    QTemporaryDir m_settingsDir;
    QAppModules m_modules;
    std::unique_ptr<QApp> m_app;
};

} // namespace tolmarc::test
