/*
 * Hooks the reports views into the console: the constructor hands the message registration to the
 * base class, and initialize() adds the category before the table view that names it.
 */
#include "client/plugins/reports/kivpluginreports.h"

#include "client/plugins/reports/reportdataview.h"
#include "client/plugins/reports/reportsconfigview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/shell/viewnames.h"
#include "client/widgets/viewregistration.h"
#include "messages/report_messages/reportmessages.h"

QKivPluginReports::QKivPluginReports(QObject *parent)
    : QKivBuiltinPlugin("Reports", &registerReportMessages, parent)
{ }

bool QKivPluginReports::initialize(const QString &pluginPath, KivInterface *shell)
{
    // The base class goes first: its failure ends the call before any view is registered, and
    // services() is read only after it succeeded.
    if (!QKivBuiltinPlugin::initialize(pluginPath, shell))
        return false;
    const QConsoleServices &services = *this->services();
    ViewManagerInterface *views = &services.viewManager();
    const QString reports = QStringLiteral("Reports");
    views->addCategory(reports, tr("Reports"), QStringLiteral("reports"));
    qRegisterView(*views, QLatin1String(QViewNames::kReportDataView), reports, tr("Reports"),
        QStringLiteral("reports"), new QGenericViewFactory<QReportDataView>(shell, 15));
    qRegisterPage<QReportsConfigView>(*views, shell, QStringLiteral("ReportsConfigView"));
    return true;
}
