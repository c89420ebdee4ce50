// The export table of a stand-in library: what GetProcAddress finds in it, by exact name.
//
// Each stand-in library defines `ostrevalen_exports` with this macro. Looking functions up in a
// table of our own, rather than by C symbol, keeps names such as inet_addr from colliding with the
// C library's functions of the same name.
#pragma once

namespace platform {

struct ExportEntry {
    const char* name;  // null ends the table
    void* address;
};

}  // namespace platform

#define OSTREVALEN_EXPORT_TABLE \
    extern "C" __attribute__((visibility("default"))) const platform::ExportEntry* ostrevalen_exports()
