// The fixture's base: a file that only the base itself includes.
#pragma once

#include "base/shared.h"
