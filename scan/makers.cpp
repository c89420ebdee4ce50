// Reading the registry off the window's thread and describing the MAC cells with it.
#include "scan/makers.h"

#include <cstdlib>
#include <memory>

#include "net/mac_registry.h"
#include "platform/hand_over.h"
#include "platform/list_view.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "ui/control_names.h"

namespace {

// Where Debian's ieee-data puts the registry; OSTREVALEN_IEEE_DATA names another folder.
std::string registry_folder() {
    const char* folder = std::getenv("OSTREVALEN_IEEE_DATA");
    return folder && *folder ? folder : "/usr/share/ieee-data";
}

// User-interface thread only: whether the reading has started, and the registry once read.
struct Makers {
    bool reading = false;
    std::shared_ptr<const MacRegistry> registry;
};

Makers& makers() {
    static Makers state;
    return state;
}

void describe(platform::HWND list, int row, const MacRegistry& registry, const Text& mac) {
    const platform::UnicodeText maker = registry.describe(mac);
    if (!maker.utf8.empty()) platform::ListViewSetItemDescription(list, row, ListColumn::Mac, maker);
}

// Hands the registry to the user-interface thread, which describes the rows listed so far.
void read_registry() {
    auto registry = std::make_shared<const MacRegistry>(MacRegistry::Load(registry_folder()));
    platform::RunOnUserInterfaceThread([registry] {
        makers().registry = registry;
        const platform::HWND list = platform::FindControl(控件::显示_扫描结果);
        for (int row = 0; row < platform::ListViewRowCount(list); ++row)
            describe(list, row, *registry, platform::ListViewGetItemText(list, row, ListColumn::Mac));
    });
}

}  // namespace

void DescribeMacCell(platform::HWND list, int row, const Text& mac) {
    Makers& state = makers();
    if (state.registry) {
        describe(list, row, *state.registry, mac);
        return;
    }
    if (state.reading) return;
    // Tried once: without a thread to read it, the run's MACs go without their makers.
    state.reading = true;
    platform::StartThread("makers", read_registry);
}

platform::UnicodeText MakerOf(const Text& mac) {
    const Makers& state = makers();
    return state.registry ? state.registry->describe(mac) : platform::UnicodeText{};
}
