// The routine of every worker thread: take an address, probe it with ARP, publish an answer.
#pragma once

#include "platform/types.h"

// `parameter` is the 扫描线程输入 of the start that created the worker; the worker owns it.
platform::DWORD 扫描线程(void* parameter);
