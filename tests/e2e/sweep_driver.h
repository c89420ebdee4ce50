// Drives the real window (in-process, offscreen) through sweeps of the lab, as a person would.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace lab::driver {

using Rows = std::vector<std::vector<std::string>>;
using Clock = std::chrono::steady_clock;

// How long the list must stay unchanged after "扫描完毕!" before a sweep counts as finished: the
// last probes of silent addresses are still running when the last address is handed out. (Nor
// does it count as finished while a worker still waits for its host's echo and lookup.)
std::chrono::milliseconds settle_time();

// Runs the program on this thread while `drive` acts on it from another; the window is closed after.
void run_program(const std::function<void()>& drive);

// Types an address and a worker count (pasted) and presses the start button.
void start(const std::string& address, const std::string& workers);

// Waits for "扫描完毕!" and then for the list to settle; returns the rows.
Rows wait_for_sweep(std::chrono::seconds limit = std::chrono::seconds(60));

// Each lab host exactly once, with its MAC, and nothing else.
void expect_exactly_the_lab_hosts(const Rows& rows);

}  // namespace lab::driver
