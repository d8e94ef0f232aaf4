#include "widgets/persons.h"
#include "window/kiv.h"
