#pragma once

// The console's built-in plug-in "Reports", for the reports: it registers the
// report message group and, on initialize, the category "Reports" with the
// report table view "ReportDataView" and the reports configuration page
// "ReportsConfigView" (opened by name only). unregister leaves them
// registered.

#include "client/shell/builtinplugin.h"

class QKivPluginReports : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginReports(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
};
