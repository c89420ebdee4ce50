// The one include against the table: the lower layer reaches up.
#include "lower/reader.h"

#include "upper/window.h"
