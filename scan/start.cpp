// Resets the sweep for the typed network and starts the chosen number of workers; or, for an
// address that names no network this machine can sweep, says why and sweeps nothing.
#include "scan/start.h"

#include "devices/known_devices.h"
#include "platform/modules/iphlpapi.h"
#include "platform/attached_network.h"
#include "platform/modules/kernel32.h"
#include "platform/list_view.h"
#include "platform/net/ipv4.h"
#include "platform/window.h"
#include "platform/sockets/winsock.h"
#include "runtime/bound_functions.h"
#include "scan/outcome.h"
#include "scan/scan_state.h"
#include "scan/worker.h"
#include "ui/control_names.h"

namespace {

// A start that sweeps nothing still ends the sweep before it, whose rows and workers would belong
// to no address shown; the reason stays on the status line, and the address box gets the focus,
// where the address is put right.
void refuse(const Text& reason) {
    扫描_本次工作线程.clear();
    platform::ListViewDeleteAllItems(platform::FindControl(控件::显示_扫描结果));
    platform::SetWindowTextA(platform::FindControl(控件::显示_提示信息), reason);
    platform::SetFocus(platform::FindControl(控件::编辑框1));
}

}  // namespace

void 功能_主要功能_被单击() {
    const Text address_text = platform::GetWindowTextA(platform::FindControl(控件::编辑框1));
    // An empty text is passed as a null address.
    const std::uint32_t address =
        外部函数<winsock::InetAddrFunction>(外部函数_inet_addr)(address_text.empty() ? nullptr : address_text.c_str());
    // No address, or a network with no link from here: a sweep would send nothing, and its
    // 扫描完毕! would read as a network without hosts.
    if (address == platform::kInaddrNone) return refuse(InvalidAddressText(address_text));
    const platform::net::Ipv4 network = platform::net::Ipv4::FromNetworkOrder(address);
    if (!platform::NetworkIsAttached(network)) return refuse(NotAttachedText(network));
    扫描_当前地址 = 到字节集(address);
    字节集成员(扫描_当前地址, 4) = 0;

    // Workers of an earlier start keep the tables they were given; these are the new start's.
    扫描_IP表 = std::make_shared<文本槽表>(255);
    扫描_MAC表 = std::make_shared<文本槽表>(255);
    扫描_本次工作线程.clear();
    platform::ListViewDeleteAllItems(platform::FindControl(控件::显示_扫描结果));

    // The ARP stand-in is told the addresses the workers will be handed (x.y.z.1 to x.y.z.255): it
    // asks them ahead, and listens late for the slow among them.
    ByteArray first = 扫描_当前地址, last = 扫描_当前地址;
    字节集成员(first, 4) = 1;
    字节集成员(last, 4) = 255;
    // A library without the call (a broken installation) lacks SendARP too, which its workers report.
    auto* begin_sweep = 可选外部函数<platform::BeginARPSweepFunction>(外部函数_BeginARPSweep);
    const platform::DWORD sweep = begin_sweep ? begin_sweep(取字节集整数(first), 取字节集整数(last)) : 0;

    const std::int32_t count = 到整数(platform::GetWindowTextA(platform::FindControl(控件::编辑框2)));
    auto* create_thread = 外部函数<platform::CreateThreadFunction>(外部函数_CreateThread);
    const auto start_worker = [&](platform::ThreadRoutine routine) {
        auto* input = new 扫描线程输入{扫描_IP表, 扫描_MAC表, sweep};
        platform::DWORD thread_id = 0;
        if (create_thread(nullptr, 0, routine, input, 0, &thread_id)) 扫描_本次工作线程.insert(thread_id);
        else delete input;  // a thread that could not be created is not noticed otherwise
    };
    // The known devices' thread before the workers': under a process limit the workers take what
    // threads are left, and the memory still has its own.
    KnownDevicesSweepBegun(network);
    for (std::int32_t i = 1; i <= count; ++i) start_worker(&扫描线程);
    // One more, counted among the sweep's workers: the sweep is over once its late answers are in.
    if (!扫描_本次工作线程.empty()) start_worker(&扫描线程_迟到应答);
    if (扫描_本次工作线程.empty()) SweepWhole();
}

void SweepOnReturn() {
    if (扫描_本次工作线程.empty()) 功能_主要功能_被单击();
}
