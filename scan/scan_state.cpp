// The sweep's globals and their start-up and release.
#include "scan/scan_state.h"

ByteArray 扫描_当前地址;
std::shared_ptr<文本槽表> 扫描_IP表;
std::shared_ptr<文本槽表> 扫描_MAC表;
std::unordered_set<unsigned> 扫描_本次工作线程;

void 扫描_初始化状态() {
    扫描_当前地址.clear();
    // Tables of 0 elements, not null pointers: an access before the first start then meets an
    // index out of range.
    扫描_IP表 = std::make_shared<文本槽表>(0);
    扫描_MAC表 = std::make_shared<文本槽表>(0);
    扫描_本次工作线程.clear();
}

void 扫描_释放状态() {
    扫描_当前地址.clear();
    扫描_IP表.reset();
    扫描_MAC表.reset();
    扫描_本次工作线程.clear();
}
