#pragma once

#include "client/shell/consoleservices.h"

// The page of the server's database manager ("DatabaseManagerConfigView", and
// in the configuration wizard "DatabaseManagerConfigViewWizard"; object
// "object.database" of its owner): the database the server writes to, its
// state, the automatic clean-up, a clean-up at once and the import of an old
// Access event database. Every outcome is shown in the page's status line.
//
// The host's Apply (the wizard's Next) sends the connection only when it was
// read: after a failed read the fields are empty, and sending them would move
// the server to no database at all; the status line then shows
// "Unknown error !". The page's own "Apply" button still sends.
//
// The Access file is looked for on the console's machine only when the
// server runs there (its connection is on a loopback address); otherwise the
// server, which opens the file, decides.
//
// GUI thread only.

#include "core/ifunknown.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

#include <memory>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QKivPluginDatabaseManager;
struct IfCmd;
struct IfObjectProxy;

namespace Ui {
class QDatabaseManagerConfigView;
}

class QDatabaseManagerConfigView : public QWidget
{
    Q_OBJECT

public:
    QDatabaseManagerConfigView(QKivPluginDatabaseManager *plugin, const QConsoleServices &services,
        const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
        QWidget *parent);
    ~QDatabaseManagerConfigView() override;

    bool isWizard() const { return m_wizard; }

    // The Access file for the folder the user typed: "\" taken as "/", the
    // file name appended, the path cleaned.
    static QString accessFilePath(const QString &folder);
    // Whether a server reached at the address runs on this machine.
    static bool isLocalServer(const QString &address);

public slots:
    void connectDatabase();
    void cleanDatabase();
    void browsePath();
    void convertDatabase();
    void applyChanges();
    void scheduleCleanup();

private:
    void buildForm();
    void openObject(const QString &path);
    bool loadDatabase();
    void loadCleanupConfig();
    void loadStatus();
    bool run(IfCmd *command);
    void setStatus(const QString &text);

    QKivPluginDatabaseManager *const m_plugin;
    const QConsoleServices m_services;
    const QString m_name;
    QIfHolder<IfObjectProxy> m_proxy;
    bool m_wizard = false;
    bool m_loaded = false;

    std::unique_ptr<Ui::QDatabaseManagerConfigView> m_ui;
};
