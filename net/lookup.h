// The reverse name lookup of a dotted address.
#pragma once

#include "runtime/text.h"

// The host's name, at most 255 bytes; empty when the text is no address, the sockets library cannot
// be started, or no name is found. Every lookup pairs its own sockets start-up with a clean-up.
Text 取机器名称(const Text& address);
