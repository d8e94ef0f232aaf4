#include "core/ifapp.h"
#include "core/thing.h"
