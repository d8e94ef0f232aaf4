#pragma once

// A shell root with the scheduler's console module and the archive plug-in
// initialised on it, the local archive engine (localarchiveengine.h) when
// asked for, prompts answered by a recorder, and the views made as the
// shell makes them, by name through the view manager.

#include "localarchiveengine.h"

#include "client/plugins/archive/kivpluginarchive.h"
#include "client/scheduler/schedulerkivmodule.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "client/window/kivmodule.h"
#include "core/app.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tolmarc::test {

inline QPromptAnswer folderAnswer(const QString &path)
{
    QPromptAnswer answer;
    answer.accepted = !path.isEmpty();
    answer.text = path;
    return answer;
}

inline QPromptAnswer numberAnswer(int number, bool accepted = true)
{
    QPromptAnswer answer;
    answer.accepted = accepted;
    answer.number = number;
    return answer;
}

class ArchiveFixture : public ::testing::Test
{
protected:
    explicit ArchiveFixture(bool withEngine = true)
        : m_modules({qSchedulerKivModule()})
        , m_fixture(std::make_unique<KivFixture>())
        , m_plugin(new QKivPluginArchive(&m_fixture->shell()))
    {
        m_plugin->initialize(QString(), &m_fixture->shell());
        if (withEngine)
            engine = std::make_unique<LocalArchiveEngine>(&m_fixture->app());
    }
    ~ArchiveFixture() override
    {
        QPopupRunner::setMenuResponder({});
        QPopupRunner::setDialogResponder({});
    }

    KivInterface *shell() { return &m_fixture->shell(); }
    QConsoleServices services() { return m_fixture->services(); }
    IfApp *app() { return &m_fixture->app(); }

    template <class View> std::unique_ptr<View> open(const QString &name)
    {
        QWidget *made = shell()->viewManager()->createView(nullptr, name, nullptr, nullptr, {});
        auto *view = qobject_cast<View *>(made);
        EXPECT_NE(view, nullptr) << name.toStdString();
        if (!view)
            delete made;
        return std::unique_ptr<View>(view);
    }
    // A new folder below the test's temporary folder.
    QString folder(const QString &name)
    {
        const QString path = m_root.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    QKivModules m_modules;
    std::unique_ptr<KivFixture> m_fixture;
    QKivPluginArchive *m_plugin;
    std::unique_ptr<LocalArchiveEngine> engine;
    PromptRecorder prompts;
    QTemporaryDir m_root;
};

class ArchiveWithoutEngine : public ArchiveFixture
{
protected:
    ArchiveWithoutEngine()
        : ArchiveFixture(false)
    { }
};

} // namespace tolmarc::test
