/*
 * Defines the two HTTP settings commands and their registration function through macros.
 */
#include "messages/http_messages/httpmessages.h"

Q_IO_DEFINE_COMMAND(QHttpGetConfiguration)
Q_IO_DEFINE_COMMAND(QHttpSetConfiguration)

Q_IO_DEFINE_GROUP(registerHttpMessages)
