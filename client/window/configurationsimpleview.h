#pragma once

// One configuration page with the apply bar, without tree, title or locking.
// The view's name is "ConfigViewSimple" + "." + the page's view type; the
// page is created once and lives as long as the host. It follows the same
// contract as the configuration view: a page that wants the apply bar sets
// the property "applyButton" of its parent and connects the parent's apply().
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/window/configurationhost.h"

class QConfigurationSimpleView : public QConfigurationHost
{
    Q_OBJECT

public:
    QConfigurationSimpleView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);

    QString pageType() const { return m_pageType; }

private:
    QString m_pageType;
};
