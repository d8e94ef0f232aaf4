#include "client/plugins/smtp/kivpluginsmtp.h"

#include "messages/smtp_messages/smtpmessages.h"

QKivPluginSmtp::QKivPluginSmtp(QObject *parent)
    : QKivBuiltinPlugin("Smtp", &registerSmtpMessages, parent)
{ }
