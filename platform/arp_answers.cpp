// The ARP answers shared between the ARP and ICMP stand-ins; this library is the one both link.
#include "platform/arp_answers.h"

#include <chrono>
#include <mutex>
#include <unordered_map>

namespace platform::arp_answers {
namespace {

using Clock = std::chrono::steady_clock;

// The kernel holds an entry as confirmed (REACHABLE) for 15 to 45 s after the last answer; an
// answer of ours is taken for at most the shortest of those.
constexpr auto kFresh = std::chrono::seconds(15);
// Past this many addresses the stale ones are forgotten (a sweep adds at most 254).
constexpr std::size_t kKept = 4096;

struct Held {
    Answer answer;
    Clock::time_point when;
};

struct Table {
    std::mutex mutex;
    std::unordered_map<std::uint32_t, Held> by_address;
};

Table& table() {
    static Table kept;
    return kept;
}

}  // namespace

void Remember(std::uint32_t address, const Answer& answer) {
    Table& kept = table();
    const auto now = Clock::now();
    std::lock_guard lock(kept.mutex);
    if (kept.by_address.size() >= kKept)
        std::erase_if(kept.by_address, [&](const auto& entry) { return now - entry.second.when > kFresh; });
    kept.by_address[address] = Held{answer, now};
}

std::optional<Answer> Recent(std::uint32_t address) {
    Table& kept = table();
    std::lock_guard lock(kept.mutex);
    const auto found = kept.by_address.find(address);
    if (found == kept.by_address.end() || Clock::now() - found->second.when > kFresh) return std::nullopt;
    return found->second.answer;
}

}  // namespace platform::arp_answers
