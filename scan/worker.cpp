// The worker loop. It touches no window: addresses and rows go through the request channel, and
// the only shared data it writes is the slot of the octet it was handed, before it publishes it.
#include "scan/worker.h"

#include <memory>

#include "platform/modules/iphlpapi.h"
#include "platform/sockets/winsock.h"
#include "runtime/bound_functions.h"
#include "scan/channel.h"
#include "scan/scan_state.h"

platform::DWORD 扫描线程(void* parameter) {
    const std::unique_ptr<扫描线程输入> input(static_cast<扫描线程输入*>(parameter));
    ByteArray hardware_address = 取空白字节集(6);
    ByteArray address_bytes;
    for (;;) {
        const std::optional<std::int32_t> next = 发送扫描请求(请求_下一地址);
        // Not delivered: the window is gone and the program is ending; stop without touching anything.
        if (!next || *next == 0) return 0;
        const auto current = static_cast<std::uint32_t>(*next);

        platform::ULONG length = 6;
        if (外部函数<platform::SendARPFunction>(外部函数_SendARP)(current, 0, hardware_address.data(), &length) !=
            platform::NO_ERROR)
            continue;

        address_bytes = 到字节集(current);
        文本槽表& ip_table = *input->IP表;
        文本槽表& mac_table = *input->MAC表;
        for (int i = 1; i <= 6; ++i) {
            const std::uint8_t byte = 字节集成员(hardware_address, i);
            const int slot = 字节集成员(address_bytes, 4);
            if (byte < 16) mac_table[slot] = 连接文本(mac_table[slot], "0");
            mac_table[slot] = 连接文本(mac_table[slot], 取十六进制文本(byte), "-");
        }
        const int slot = 字节集成员(address_bytes, 4);
        ip_table[slot] = 指针到文本(外部函数<winsock::InetNtoaFunction>(外部函数_inet_ntoa)(current));
        mac_table[slot] = 取文本左边(mac_table[slot], 17);

        if (!发送扫描请求(请求_发布结果, slot)) return 0;
    }
}
