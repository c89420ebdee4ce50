// The result list as a file that spreadsheets open: CSV (RFC 4180) or tab-separated text. (English
// names: a feature beyond the window's original set.)
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"
#include "runtime/text.h"

// One host of the list as the file has it: the program's texts in GBK, the names and the maker
// whole in UTF-8, and so the note (a user's own words need not fit GBK); the time the device was
// first seen (ISO 8601), empty when unknown; what the host was found to serve ("HTTP, SSH"), empty
// when nothing was (or it was not looked at).
struct ListFileRow {
    Text address, mac;
    platform::UnicodeText name;
    Text speed;
    platform::UnicodeText maker, own_name;
    std::string note, first_seen;
    Text services;
};

enum class ListFileFormat { Csv, Tsv };

// The format a file's name asks for: ".tsv" (any case) tab-separated, anything else CSV.
ListFileFormat FormatForFileName(const std::string& path);

// The file's bytes: UTF-8 after a byte-order mark (so that spreadsheets read the Chinese right), a
// header row, then one line per row in order. CSV lines end in CRLF and a cell holding a comma, a
// quote or a line break is quoted, its quotes doubled; tab-separated lines end in LF and a tab or
// line break in a cell becomes a blank. A cell that a spreadsheet would run as a formula (it
// begins with = + - @, a tab or CR: a name a host gave itself may) begins with an apostrophe.
std::string ListFileContents(const std::vector<ListFileRow>& rows, ListFileFormat format);
