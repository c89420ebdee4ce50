// Slot tables and byte arrays with the checked, 1-based access that every computed index goes through.
//
// A bad index is a run-time error: below 1 is code 4, above the element count code 1. The element
// count is read at each access, since the table may have been replaced in between.
#pragma once

#include <new>
#include <vector>

#include "runtime/error_report.h"
#include "runtime/text.h"

// Returns the 0-based position of a 1-based index into a table of `count` elements, or reports the
// run-time error and does not return.
int 运行时_检查下标(int index, std::size_t count);

template <typename T>
class 槽表 {
public:
    槽表() = default;
    explicit 槽表(int count) {
        if (count <= 0) return;
        try {
            elements_.resize(static_cast<std::size_t>(count));
        } catch (const std::bad_alloc&) {
            运行时_报告内存不足(static_cast<long long>(count) * static_cast<long long>(sizeof(T)));
        }
    }

    int 成员数() const { return static_cast<int>(elements_.size()); }

    T& operator[](int index) { return elements_[运行时_检查下标(index, elements_.size())]; }
    const T& operator[](int index) const { return elements_[运行时_检查下标(index, elements_.size())]; }

private:
    std::vector<T> elements_;
};

// Checked 1-based access to one byte of a byte array.
inline std::uint8_t& 字节集成员(ByteArray& bytes, int index) { return bytes[运行时_检查下标(index, bytes.size())]; }

// A byte array of `count` zero bytes, or the exhausted-heap report.
ByteArray 取空白字节集(int count);
