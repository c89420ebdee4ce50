// The routines of the worker threads: take an address, probe it with ARP, publish an answer.
#pragma once

#include "platform/types.h"

// `parameter` is the 扫描线程输入 of the start that created the worker; the worker owns it.
platform::DWORD 扫描线程(void* parameter);

// The sweep's one more worker: lists each host that answers after its worker's SendARP gave up, as
// any other row, until the sweep's late listening is over; then, as every worker, hears that no
// address is left (so the sweep is over only once it is).
platform::DWORD 扫描线程_迟到应答(void* parameter);
