#pragma once

#include "tests/support/qtprinters.h"

// One text of all lines, for comparing lists of lines with a readable failure.
inline std::string lines(const QStringList &list)
{
    return list.join(QLatin1Char('\n')).toStdString();
}
