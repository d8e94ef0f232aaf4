#pragma once

// The media frame as the core sees it: a counted object that notifiers hand
// to frame callbacks as their parameter. The media library implements it and
// adds the buffer, plane table and description operations.

#include "core/ifunknown.h"

struct IfFrame : IfUnknownObject
{
    Q_IF_ID("{EB08A3C2-5975-4C6E-B23A-71F5F1DC411B}")
};
