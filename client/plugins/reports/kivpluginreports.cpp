#include "client/plugins/reports/kivpluginreports.h"

#include "client/plugins/reports/reportdataview.h"
#include "client/plugins/reports/reportsconfigview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/shell/viewnames.h"
#include "messages/report_messages/reportmessages.h"

QKivPluginReports::QKivPluginReports(QObject *parent)
    : QKivBuiltinPlugin("Reports", &registerReportMessages, parent)
{ }

bool QKivPluginReports::initialize(const QString &pluginPath, KivInterface *shell)
{
    if (!QKivBuiltinPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    ViewManagerInterface *views = &services.viewManager();
    const QString reports = QStringLiteral("Reports");
    views->addCategory(reports, tr("Reports"), QStringLiteral("reports"));
    auto *data = new QGenericViewFactory<QReportDataView>(shell, 15);
    if (!views->registerView(QLatin1String(QViewNames::kReportDataView), reports, tr("Reports"),
            QStringLiteral("reports"), data))
        delete data;
    auto *config = new QGenericViewFactory<QReportsConfigView>(shell, 0);
    if (!views->registerView(
            QStringLiteral("ReportsConfigView"), QString(), QString(), QString(), config))
        delete config;
    return true;
}
