// Reading the IEEE registry files and looking up the maker of an address.
#include "net/mac_registry.h"

#include <fstream>
#include <optional>
#include <vector>

#include "platform/text/gbk.h"

namespace {

// Loads address blocks and their makers from CSV files and names the maker of a MAC address. Load
// feeds the files to add_csv, which splits each line and puts the block into one of three maps by
// its registry and its length in hex digits; describe then searches the maps from the longest
// prefix to the shortest. kDigits, table_of and makers_ share the table numbers 0 to 2 and must
// change together.
constexpr int kDigits[] = {6, 7, 9};  // MA-L, MA-M, MA-S and IAB

// The fields of one CSV line; quoted fields may hold commas and doubled quotes.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Tested before the closing quote, since a doubled quote stands for one: "A ""B"", C"
            // is the single field A "B", C.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back().push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back().push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back().push_back(c);
        }
    }
    return fields;
}

std::optional<std::uint64_t> hex_value(const std::string& digits) {
    std::uint64_t value = 0;
    for (char c : digits) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

int table_of(const std::string& registry, std::size_t digits) {
    if (registry == "MA-L" && digits == 6) return 0;
    if (registry == "MA-M" && digits == 7) return 1;
    if ((registry == "MA-S" || registry == "IAB") && digits == 9) return 2;
    return -1;
}

}  // namespace

MacRegistry MacRegistry::Load(const std::string& folder) {
    MacRegistry registry;
    for (const char* file : {"oui.csv", "mam.csv", "oui36.csv", "iab.csv"}) {
        std::ifstream in(folder + "/" + file);
        if (in) registry.add_csv(in);
    }
    return registry;
}

void MacRegistry::add_csv(std::istream& in) {
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> fields = fields_of(line);
        if (fields.size() < 3 || fields[2].empty()) continue;
        const int table = table_of(fields[0], fields[1].size());
        const std::optional<std::uint64_t> prefix = hex_value(fields[1]);
        // A header line drops out here, as its first field names no table.
        if (table < 0 || !prefix) continue;
        // emplace keeps the maker already there when a prefix comes again, so the order of the
        // files in Load decides.
        makers_[static_cast<std::size_t>(table)].emplace(*prefix, fields[2]);
    }
}

std::size_t MacRegistry::size() const { return makers_[0].size() + makers_[1].size() + makers_[2].size(); }

platform::UnicodeText MacRegistry::describe(const Text& mac_text) const {
    // Six two-digit groups joined by '-' (or ':').
    if (mac_text.size() != 17) return {};
    std::string digits;
    for (std::size_t i = 0; i < mac_text.size(); ++i) {
        if (i % 3 == 2) {
            if (mac_text[i] != '-' && mac_text[i] != ':') return {};
        } else {
            digits.push_back(mac_text[i]);
        }
    }
    const std::optional<std::uint64_t> address = hex_value(digits);
    if (!address) return {};
    const auto first = static_cast<unsigned>(*address >> 40);
    if (first & 0x01) return {};  // multicast
    // An address set locally comes from no maker's block, so the tables are not asked.
    if (first & 0x02) return {platform::GbkToUtf8("本地管理地址")};
    for (int table = 2; table >= 0; --table) {
        // An address has twelve hex digits: nine leave 4 * 3 = 12 bits to shift off, six leave 24.
        // The longest prefix goes first because a small block can lie inside a larger one under
        // another name.
        const int shift = 4 * (12 - kDigits[table]);
        const auto found = makers_[static_cast<std::size_t>(table)].find(*address >> shift);
        if (found != makers_[static_cast<std::size_t>(table)].end()) return {found->second};
    }
    return {};
}
