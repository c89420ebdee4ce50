// Tests include what they test, from any layer: the check leaves them out.
#include "base/private.h"
#include "upper/window.h"
