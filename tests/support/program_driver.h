// Runs the whole program in-process (offscreen) while a driver thread uses its window.
#pragma once

#include <functional>

namespace test_support {

// Runs the program's main routine on this thread while `drive` acts on the window from another;
// the window is closed after `drive` (the close opens the maker's page in a recording opener).
void run_program(const std::function<void()>& drive);

}  // namespace test_support
