// Reads the lab's description and checks that the test runs inside it.
#include "tests/e2e/lab_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lab {

bool inside_lab(std::string& why_not) {
    const char* name = std::getenv("OSTREVALEN_LAB_NS");
    if (!name) {
        why_not = "not run inside the test network (OSTREVALEN_LAB_NS unset): skipped";
        return false;
    }
    struct stat own {}, lab {};
    if (stat("/proc/self/ns/net", &own) != 0 || stat((std::string("/run/netns/") + name).c_str(), &lab) != 0 ||
        own.st_ino != lab.st_ino || own.st_dev != lab.st_dev) {
        why_not = std::string("not inside the lab namespace ") + name + ": skipped";
        return false;
    }
    return true;
}

std::map<std::string, std::string> hosts() {
    std::map<std::string, std::string> result;
    const char* file = std::getenv("OSTREVALEN_LAB_HOSTS");
    std::ifstream in(file ? file : "");
    std::string ip, mac;
    while (in >> ip >> mac) result[ip] = mac;
    return result;
}

long transmitted_packets() {
    std::ifstream in("/sys/class/net/eth0/statistics/tx_packets");
    long packets = -1;
    in >> packets;
    return packets;
}

}  // namespace lab
