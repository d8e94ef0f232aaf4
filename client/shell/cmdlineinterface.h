#pragma once

// The shell's option table as every service and view sees it: read-only,
// filled once at start from "kiv.ini" beside the executable and from the
// command line. Readers convert the stored texts themselves and give their
// own default.

#include <QHash>
#include <QString>
#include <QVariant>

class CmdLineInterface
{
public:
    /** Slot 0. */
    virtual ~CmdLineInterface() = default;
    /** Slot 1: a copy of the table; presence switches are tested with contains. */
    virtual QHash<QString, QVariant> options() const = 0;
    /** Slot 2: the stored value when the name is present (also an empty one), else the default. */
    virtual QVariant value(
        const QString &name, const QVariant &defaultValue = QVariant()) const = 0;
};
