#pragma once

// The page of the server's HTTP server ("HttpConfigView", object
// "object.network.http" of its owner): on or off, port, interface, HTTPS, the
// static pages and the API, and the two state texts the server reports. It
// reads the settings when it opens and sends them on its host's Apply, then
// reads them again so that the state texts follow the change.
//
// Apply sends only what was read: after a failed read the form holds no
// server settings (port empty, server off), and sending it would switch the
// server's HTTP server off; such a page sends nothing until a read succeeds.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QCheckBox;
class QLabel;
class QLineEdit;
struct IfObjectProxy;

class QHttpConfigView : public QWidget
{
    Q_OBJECT

public:
    QHttpConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QHttpConfigView() override;

    // Reads the server's settings into the form; false when it failed.
    bool loadConfiguration();
    // Whether the form holds the server's settings (a read succeeded).
    bool isLoaded() const { return m_loaded; }

public slots:
    void applyChanges();

private:
    void buildForm();

    const QConsoleServices m_services;
    QIfHolder<IfObjectProxy> m_proxy;
    bool m_loaded = false;
    QCheckBox *m_enabledBox = nullptr;
    QLineEdit *m_portEdit = nullptr;
    QLineEdit *m_hostEdit = nullptr;
    QCheckBox *m_httpsBox = nullptr;
    QLabel *m_state1 = nullptr;
    QLabel *m_state2 = nullptr;
    QCheckBox *m_wwwBox = nullptr;
    QCheckBox *m_apiBox = nullptr;
};
