// What the helper may still do once its sockets are open: no capability ever again, no one of the
// same user attaching to it, and a seccomp filter that lets it do what serving needs and nothing
// else.
#pragma once

namespace platform::raw_helper {

// Sets no_new_privs and makes the process undumpable (so no process of the same user may attach to
// it and use its sockets). False when either failed.
bool LockDown();

// From here on the process may read, write, send, receive, poll, tell the time, manage its memory
// (but map nothing executable) and end; nothing else: no new socket, no open, no exec, no ptrace,
// no new code. Anything else fails with EPERM.
// False when the filter could not be installed.
bool ConfineToServing();

}  // namespace platform::raw_helper
