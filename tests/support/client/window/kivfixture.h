#pragma once

// The console's shell root for a test: a started core with the console's
// three core plug-ins and a QKiv on temporary folders (the application
// folder, the log folder and the settings root of an AppFixture). The shell
// goes first, then the core is stopped and deleted, then the folders.

#include "client/shell/consoleservices.h"
#include "tests/support/appfixture.h"

#include <QStringList>

#include <functional>
#include <memory>

class QApp;
class QKiv;

namespace tolmarc::test {

class KivFixture
{
public:
    // extra: further arguments for the core and the shell's option table;
    // prepare: runs on the application folder before the core is built.
    explicit KivFixture(const QStringList &extra = {},
        const std::function<void(const QString &applicationPath)> &prepare = {});
    ~KivFixture();
    KivFixture(const KivFixture &) = delete;
    KivFixture &operator=(const KivFixture &) = delete;

    QApp &app() const { return *m_app; }
    QKiv &shell() const { return *m_shell; }
    // The console services of the shell, as the view factories hand them to
    // what they make (the shell has them all).
    QConsoleServices services() const;
    // Deletes the shell now (its destructor's steps run), leaving the core.
    void deleteShell();
    // A new shell on the same core and folders after the old one went, as a
    // restart of the console would build it.
    void rebuildShell(const QStringList &extra = {});

    const AppFixture &folders() const { return m_folders; }
    QString applicationPath() const { return m_folders.applicationPath(); }
    QString settingsPath() const { return m_folders.settingsPath(); }
    // The core log's entries as "source: message" (see AppFixture::logTexts).
    QStringList logTexts() const { return m_folders.logTexts(); }

private:
    AppFixture m_folders;
    std::unique_ptr<QApp> m_app;
    std::unique_ptr<QKiv> m_shell;
};

} // namespace tolmarc::test
