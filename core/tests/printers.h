#pragma once

// GoogleTest printers for Qt texts, so failed expectations show readable values.

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{';
    for (int i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list.at(i).toStdString() << '"';
    *os << '}';
}

// One text of all lines, for comparing lists of lines with a readable failure
// (the printers above are not reliably picked when another test program file
// prints the same types without them).
inline std::string lines(const QStringList &list)
{
    return list.join(QLatin1Char('\n')).toStdString();
}
