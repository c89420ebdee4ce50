// LoadLibraryA, GetProcAddress and FreeLibrary over our stand-in libraries.
//
// A Windows library name ("IPHLPAPI.DLL", case-insensitive) maps to a shared object in the program's
// library folder (<folder of the executable>/../lib/ostrevalen/iphlpapi.so). A missing or broken
// file fails exactly as a missing DLL does, and a function the library does not export is not found.
#pragma once

#include <string>

#include "platform/types.h"

namespace platform {

HMODULE LoadLibraryA(const char* name);
void* GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

// The folder that holds the stand-in libraries.
std::string LibraryFolder();
// How many times LoadLibraryA has opened a library so far (tests check that binding happens once).
long LibraryLoadCount();

}  // namespace platform
