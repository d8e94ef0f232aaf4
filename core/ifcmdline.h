#pragma once

// The option table of a program: named values read once at start from
// "/core.ini" (group "CORE") and then from the command line. Read-only after
// loading, so reads from any thread need no lock. Callers always give their own
// default.

#include "core/ifunknown.h"

#include <QVariant>

struct IfCmdLine : IfUnknownInterface
{
    Q_IF_ID("{9A626B41-79B6-4DE5-99B4-8B21CB36E650}")

    /** Slot 1. */
    virtual bool contains(const QString &name) = 0;
    /** Slot 2: the stored value, or the default when the name is absent. */
    virtual QVariant value(const QString &name, const QVariant &defaultValue = QVariant()) = 0;
};
