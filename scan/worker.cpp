// The worker loop. It touches no window: addresses and rows go through the request channel, and
// the only shared data it writes is the slot of the octet it was handed, before it publishes it.
#include "scan/worker.h"

#include <memory>

#include "platform/modules/iphlpapi.h"
#include "platform/sockets/winsock.h"
#include "runtime/bound_functions.h"
#include "scan/channel.h"
#include "scan/scan_state.h"

namespace {

// Writes the answering host's address and MAC texts into its start's slot; the slot.
int 写入结果槽(扫描线程输入& input, std::uint32_t current, ByteArray& hardware_address) {
    ByteArray address_bytes = 到字节集(current);
    文本槽表& ip_table = *input.IP表;
    文本槽表& mac_table = *input.MAC表;
    const int slot = 字节集成员(address_bytes, 4);
    for (int i = 1; i <= 6; ++i) {
        const std::uint8_t byte = 字节集成员(hardware_address, i);
        if (byte < 16) mac_table[slot] = 连接文本(mac_table[slot], "0");
        mac_table[slot] = 连接文本(mac_table[slot], 取十六进制文本(byte), "-");
    }
    ip_table[slot] = 指针到文本(外部函数<winsock::InetNtoaFunction>(外部函数_inet_ntoa)(current));
    mac_table[slot] = 取文本左边(mac_table[slot], 17);
    return slot;
}

platform::DWORD 扫描循环(扫描线程输入& input) {
    ByteArray hardware_address = 取空白字节集(6);
    for (;;) {
        const std::optional<std::int32_t> next = 发送扫描请求(请求_下一地址);
        // Not delivered: the window is gone and the program is ending; stop without touching anything.
        if (!next || *next == 0) return 0;
        const auto current = static_cast<std::uint32_t>(*next);

        platform::ULONG length = 6;
        if (外部函数<platform::SendARPFunction>(外部函数_SendARP)(current, 0, hardware_address.data(), &length) !=
            platform::NO_ERROR)
            continue;
        if (!发送扫描请求(请求_发布结果, 写入结果槽(input, current, hardware_address))) return 0;
    }
}

}  // namespace

platform::DWORD 扫描线程(void* parameter) {
    const std::unique_ptr<扫描线程输入> input(static_cast<扫描线程输入*>(parameter));
    return 扫描循环(*input);
}

platform::DWORD 扫描线程_迟到应答(void* parameter) {
    const std::unique_ptr<扫描线程输入> input(static_cast<扫描线程输入*>(parameter));
    ByteArray hardware_address = 取空白字节集(6);
    // Without the call (a broken installation) this is one more worker, whose SendARP says what is missing.
    auto* take_late = 可选外部函数<platform::TakeLateARPFunction>(外部函数_TakeLateARP);
    while (take_late) {
        platform::IPAddr current = 0;
        platform::ULONG length = 6;
        // Returns once the hand-out is over and nothing is listened for, or a new sweep began.
        if (take_late(input->扫描编号, &current, hardware_address.data(), &length) != platform::NO_ERROR) break;
        if (!发送扫描请求(请求_发布结果, 写入结果槽(*input, current, hardware_address))) return 0;
    }
    // By now every address was handed out: this hears that none is left, as every worker does.
    return 扫描循环(*input);
}
