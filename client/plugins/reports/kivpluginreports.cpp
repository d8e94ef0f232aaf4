#include "client/plugins/reports/kivpluginreports.h"

#include "messages/report_messages/reportmessages.h"

QKivPluginReports::QKivPluginReports(QObject *parent)
    : QKivBuiltinPlugin("Reports", &registerReportMessages, parent)
{ }
