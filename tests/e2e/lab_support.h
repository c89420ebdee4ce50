// What the end-to-end tests know of the test network they run in.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace lab {

// Skips the test unless this process runs inside the lab's scanner namespace; the machine's own
// network is never swept. Returns false (after GTEST_SKIP) when not.
bool inside_lab(std::string& why_not);

// The hosts that exist on the lab: dotted IP -> MAC text in XX-XX-XX-XX-XX-XX form.
std::map<std::string, std::string> hosts();

// Packets sent by the scanner's lab interface so far.
long transmitted_packets();

}  // namespace lab
