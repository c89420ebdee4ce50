// What the tests see and steer of the sockets library's start-ups, without a seam in the library:
// the test programs define the start-up and clean-up themselves and hand each call on to the
// library's own.
#pragma once

namespace winsock {

// How many start-ups made by this program are not yet paired with a clean-up.
int StartupCount();
// Makes the next `count` start-ups fail as a library that is not ready does (WSASYSNOTREADY).
void FailNextStartups(int count);

}  // namespace winsock
