// The shared state of a sweep.
//
// The two tables are shared between the start that made them and the workers of that start: each
// worker keeps its own start's tables alive and writes only into them, so a new start can replace
// the tables while older workers still run, and no slot is ever written by workers of two starts.
#pragma once

#include <memory>
#include <unordered_set>

#include "runtime/tables.h"
#include "runtime/text.h"

using 文本槽表 = 槽表<Text>;

// Bytes 1 to 3: the network typed by the user; byte 4: the last octet handed out (0 before the first
// hand-out, 255 at the end). Absent until the first start. User-interface thread only.
extern ByteArray 扫描_当前地址;
// Slot k: the dotted IP text and the MAC text of the answering host with last octet k.
extern std::shared_ptr<文本槽表> 扫描_IP表;
extern std::shared_ptr<文本槽表> 扫描_MAC表;
// The thread ids of the current start's workers that have not yet been told that no address is
// left: only they are handed addresses and publish rows, and the sweep is whole once none is left.
// User-interface thread only.
extern std::unordered_set<unsigned> 扫描_本次工作线程;

// What a worker receives from the start that created it.
struct 扫描线程输入 {
    std::shared_ptr<文本槽表> IP表;
    std::shared_ptr<文本槽表> MAC表;
    unsigned 扫描编号 = 0;  // the sweep as the ARP stand-in numbered it, for its late answers
};

// Empty tables of 0 elements and no current address, as at start-up.
void 扫描_初始化状态();
// Releases the state (the program's clean-up); workers still running keep their own tables.
void 扫描_释放状态();
