// The makers of network hardware by MAC address prefix, from the IEEE registry files that Debian
// ships in ieee-data: MA-L (24-bit prefixes), MA-M (28-bit), MA-S and IAB (36-bit). The longest
// prefix that matches wins.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <unordered_map>

#include "platform/types.h"
#include "runtime/text.h"

class MacRegistry {
public:
    // Reads the registry files of `folder` (oui.csv, mam.csv, oui36.csv, iab.csv); a missing file
    // adds nothing, and a line that is not a registry entry is skipped.
    static MacRegistry Load(const std::string& folder);

    // Adds the entries of one registry file in the IEEE's CSV form (Registry,Assignment,
    // Organization Name,Organization Address).
    void add_csv(std::istream& in);

    std::size_t size() const;

    // What to show of a MAC address given as text ("0A-1B-2C-3D-4E-5F"): its maker as the registry
    // writes it (UTF-8: makers' names are in many scripts, and GBK holds few of their letters); for
    // a locally administered address 本地管理地址; nothing for a multicast address, an unknown prefix
    // or a text that is no MAC address.
    platform::UnicodeText describe(const Text& mac_text) const;

private:
    // By prefix length in hex digits (6, 7, 9): the prefix's value -> the maker (UTF-8).
    std::array<std::unordered_map<std::uint64_t, std::string>, 3> makers_;
};
