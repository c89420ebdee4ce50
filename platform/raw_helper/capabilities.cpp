// Capabilities through libcap.
#include "platform/raw_helper/capabilities.h"

#include <sys/capability.h>

namespace platform::raw_helper {

bool RaiseNetRaw() {
    // Starts from the process's current sets, since cap_set_proc replaces all three at once:
    // capabilities already held stay as they are.
    cap_t raised = cap_get_proc();
    if (!raised) return false;
    const cap_value_t net_raw[] = {CAP_NET_RAW};
    cap_flag_value_t permitted = CAP_CLEAR;
    // Only the copy changes until cap_set_proc, so a failure at any earlier step leaves the
    // process untouched.
    const bool ok = cap_get_flag(raised, CAP_NET_RAW, CAP_PERMITTED, &permitted) == 0 && permitted == CAP_SET &&
                    cap_set_flag(raised, CAP_EFFECTIVE, 1, net_raw, CAP_SET) == 0 && cap_set_proc(raised) == 0;
    cap_free(raised);
    return ok;
}

bool DropCapabilities() {
    cap_t none = cap_init();  // every flag of every capability clear
    if (!none) return false;
    const bool dropped = cap_set_proc(none) == 0;
    cap_free(none);
    // A cap_t does not carry the ambient set, hence the separate call; a kernel without one counts
    // as success.
    return dropped && (!CAP_AMBIENT_SUPPORTED() || cap_reset_ambient() == 0);
}

}  // namespace platform::raw_helper
