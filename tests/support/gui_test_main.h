// For tests that run the real window in-process (offscreen): the window system is started on the
// main thread before any test, and a driver thread does what a person would do.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// Runs `drive` on its own thread while `ui` runs on this (the user-interface) thread; returns when
// both have finished.
inline void with_driver(const std::function<void()>& ui, const std::function<void()>& drive) {
    std::thread driver(drive);
    ui();
    driver.join();
}

// Run by main() before it drops every capability, as the program does first thing; a test program
// that needs a privileged descriptor (a packet capture) defines it.
void before_capabilities_are_dropped();

// A folder with a recording stand-in for xdg-open, put first on PATH: every address it is asked to
// open is appended as a line to the returned file.
std::string install_recording_opener();

// The addresses recorded in `log` (from install_recording_opener), once there are `expected` of
// them or after two seconds.
std::vector<std::string> opened_pages(const std::string& log, std::size_t expected);

}  // namespace test_support
