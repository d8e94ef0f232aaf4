#pragma once

// Texts of command result codes.

#include <QString>

namespace QCmdUtils {

// The translated text of a result code; "Unknown error !" for 0 and every
// code without a text of its own (code 2 has "Unknown error!").
QString resultText(qint32 code);

} // namespace QCmdUtils
