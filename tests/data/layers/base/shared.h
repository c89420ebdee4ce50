// The fixture's base: the one file the lower layer may include.
#pragma once
