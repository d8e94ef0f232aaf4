#pragma once

// A shell root with the backup manager's stand-in core plug-in (or without
// it), the backup plug-in initialised on it, backuppeer.py as the manager's
// object when asked for, prompts answered by a recorder, and the page made as
// the shell makes it, by name through the view manager.

#include "client/plugins/pelkbackup/kivpluginpelkbackup.h"
#include "client/plugins/pelkbackup/pelkbackupconfigurationview.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/plugins/pelkbackup/backupmanagerpeer.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QDir>
#include <QLibrary>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tolmarc::test {

// Video channels 0 and 2 archived, 1 live only.
inline const char *kYardSchema
    = "<device name=\"Pelk yard\"><types><type id=\"video\" liveMask=\"111\" archMask=\"101\">"
      "<item number=\"0\" name=\"Gate\"/><item number=\"1\" name=\"Lane\"/>"
      "<item number=\"2\" name=\"Yard\"/></type></types></device>";

class BackupFixture : public ::testing::Test
{
protected:
    // options: further arguments for the core and the shell's option table.
    explicit BackupFixture(bool withManager = true, const QStringList &options = {})
        : m_fixture(std::make_unique<KivFixture>(options,
            [withManager](const QString &path) {
                if (withManager)
                    installBackupManager(path);
            }))
        , m_plugin(new QKivPluginPelkBackup(&m_fixture->shell()))
    {
        m_initialized = m_plugin->initialize(QString(), &m_fixture->shell());
        // The types' code stays mapped after the core unloads its plug-ins,
        // until the registry that holds them is gone (a library is not
        // unloaded when its QLibrary goes).
        if (withManager)
            QLibrary(m_fixture->applicationPath() + "/coreplugins/pelkbackupmanagerplugin.so")
                .load();
    }
    ~BackupFixture() override
    {
        QPopupRunner::setMenuResponder({});
        QPopupRunner::setDialogResponder({});
        m_peer.reset();
    }

    KivInterface *shell() { return &m_fixture->shell(); }
    QConsoleServices services() { return m_fixture->services(); }
    IfApp *app() { return &m_fixture->app(); }

    bool startPeer(const QStringList &options = {"--paused"})
    {
        m_peer = std::make_unique<BackupManagerPeer>(app(), options);
        return m_peer->isReady();
    }
    std::unique_ptr<QPelkBackupConfigurationView> open(const QHash<QString, QVariant> &context = {})
    {
        QWidget *made = shell()->viewManager()->createView(
            nullptr, QStringLiteral("PelkBackupConfig"), nullptr, nullptr, context);
        auto *view = qobject_cast<QPelkBackupConfigurationView *>(made);
        EXPECT_NE(view, nullptr);
        if (!view)
            delete made;
        return std::unique_ptr<QPelkBackupConfigurationView>(view);
    }
    // A registered, active recorder device of the schema.
    void addDevice(const QString &id, const char *schema = kYardSchema)
    {
        QIfHolder<IfDeviceInfo> device;
        ASSERT_TRUE(app()->deviceManager()->device(id, device.slot()));
        ASSERT_TRUE(device->readXml(QString::fromUtf8(schema)));
        device->setActive(true);
    }
    QString folder(const QString &name)
    {
        const QString path = m_root.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    QStringList messages() const
    {
        QStringList texts;
        for (const QPromptRequest &request : prompts.requests())
            texts << request.text;
        return texts;
    }

    std::unique_ptr<KivFixture> m_fixture;
    QKivPluginPelkBackup *m_plugin;
    bool m_initialized = false;
    std::unique_ptr<BackupManagerPeer> m_peer;
    PromptRecorder prompts;
    QTemporaryDir m_root;
};

class BackupWithoutManager : public BackupFixture
{
protected:
    BackupWithoutManager()
        : BackupFixture(false)
    { }
};

} // namespace tolmarc::test
