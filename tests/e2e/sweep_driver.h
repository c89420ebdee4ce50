// Drives the real window (in-process, offscreen) through sweeps of the lab, as a person would.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lab::driver {

using Rows = std::vector<std::vector<std::string>>;
using Clock = std::chrono::steady_clock;

// How long the list must stay unchanged after the sweep's summary before a sweep counts as
// finished: a host's own name may come after its row. (Nor does it count as finished while a
// worker still waits for its host's echo and lookup.)
std::chrono::milliseconds settle_time();

// Whether the status line sums a sweep up ("扫描完毕! 共N台主机"), as it does once the last row
// is in; and how many hosts it says were found (-1: it says no such thing).
bool summarised(const std::optional<std::string>& status);
int hosts_found(const std::optional<std::string>& status);

// Runs the program on this thread while `drive` acts on it from another; the window is closed after.
void run_program(const std::function<void()>& drive);

// Types an address and a worker count (pasted) and presses the start button.
void start(const std::string& address, const std::string& workers);

// Waits for the sweep's summary and then for the list to settle; returns the rows.
Rows wait_for_sweep(std::chrono::seconds limit = std::chrono::seconds(60));

// Each lab host exactly once, with its MAC, and nothing else.
void expect_exactly_the_lab_hosts(const Rows& rows);

}  // namespace lab::driver
