#pragma once

// Moved to the media layer's test support, where server tests reach it too.
#include "tests/support/media/servedobject.h"
