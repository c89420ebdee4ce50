// The checks of the slot tables and byte arrays, and zero-filled byte arrays.
#include "runtime/tables.h"

int 运行时_检查下标(int index, std::size_t count) {
    const long long position = static_cast<long long>(index) - 1;
    if (position < 0) 运行时_报告错误(运行时_错误_下标过小, 运行时_错误表(运行时_错误_下标过小));
    if (static_cast<unsigned long long>(position) >= count)
        运行时_报告错误(运行时_错误_下标过大, 运行时_错误表(运行时_错误_下标过大));
    return static_cast<int>(position);
}

ByteArray 取空白字节集(int count) {
    try {
        return ByteArray(static_cast<std::size_t>(count > 0 ? count : 0), 0);
    } catch (const std::bad_alloc&) {
        运行时_报告内存不足(count);
    }
}
