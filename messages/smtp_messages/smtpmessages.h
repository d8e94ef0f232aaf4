#pragma once

// The command types of the mail group, in registration order.

#include "framework/iotype.h"
#include "messages/smtp_messages/smtprecords.h"

Q_IO_COMMAND(QSmtpGetConfiguration, IfSmtpGetConfiguration, "SmtpGetConfiguration",
    QSmtpGetConfigurationReq, QSmtpGetConfigurationRes, "{E15BB949-F2EA-41FE-A57C-072B37FB45A9}")
Q_IO_COMMAND(QSmtpSetConfiguration, IfSmtpSetConfiguration, "SmtpSetConfiguration",
    QSmtpSetConfigurationReq, QSmtpSetConfigurationRes, "{8027A855-96DD-4F1F-BC94-FE01E6454316}")
Q_IO_COMMAND(QSmtpSendMail, IfSmtpSendMail, "SmtpSendMail", QSmtpSendMailReq, QSmtpSendMailRes,
    "{D64DBB40-7222-4C51-9C16-3D57B3D14CBE}")
Q_IO_COMMAND(QSmtpSetSchedulerMail, IfSmtpSetSchedulerMail, "SmtpSetSchedulerMail",
    QSmtpSetSchedulerMailReq, QSmtpSetSchedulerMailRes, "{83A9A0D6-3D67-4DB1-839B-945B81410653}")
Q_IO_COMMAND(QSmtpGetSchedulerMail, IfSmtpGetSchedulerMail, "SmtpGetSchedulerMail",
    QSmtpGetSchedulerMailReq, QSmtpGetSchedulerMailRes, "{80D4DC88-181A-409A-9BAE-3F262F52BE2B}")

// Registers the five types above, in this order; ids or names already in
// the registry are refused there and the rest still registered. Null
// registry: nothing happens.
//
// Called by all three programs: TolmarcConfig from the mail plug-in
// QKivPluginSmtp when the shell initialises it, Brantry at start-up with its
// other groups, Tolmarc when its mail plug-in QCorePluginSmtp initialises.
void registerSmtpMessages(IfIoManager *registry);
