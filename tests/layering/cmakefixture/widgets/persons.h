#pragma once

#include "records/records.h"
