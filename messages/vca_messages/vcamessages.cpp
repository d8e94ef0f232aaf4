/*
 * Expands the definition macros for the five declared types and for registerVcaMessages, which
 * registers them.
 */
#include "messages/vca_messages/vcamessages.h"

Q_IO_DEFINE_MESSAGE(QVcaEventNotify)
Q_IO_DEFINE_COMMAND(QVcaQuery)
Q_IO_DEFINE_COMMAND(QVcaGetInfo)
Q_IO_DEFINE_COMMAND(QVcaSetSchedulerEvent)
Q_IO_DEFINE_COMMAND(QVcaGetSchedulerEvent)

Q_IO_DEFINE_GROUP(registerVcaMessages)
