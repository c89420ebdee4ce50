// The fixture's lower layer: it may use one file of the base.
#pragma once

#include <cstdio>

#include "base/shared.h"
