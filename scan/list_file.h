// The result list as a file that spreadsheets open: CSV (RFC 4180) or tab-separated text.
#pragma once

#include <string>
#include <vector>

#include "runtime/text.h"

// One host of the list as the file has it. GBK.
struct 列表行 {
    Text IP地址, MAC地址, 机器名, 连接速度, 厂商, 其他名称;
};

enum class 列表格式 { CSV, TSV };

// The format a file's name asks for: ".tsv" (any case) tab-separated, anything else CSV.
列表格式 文件名的格式(const std::string& path);

// The file's bytes: UTF-8 after a byte-order mark (so that spreadsheets read the Chinese right), a
// header row, then one line per row in order. CSV lines end in CRLF and a cell holding a comma, a
// quote or a line break is quoted, its quotes doubled; tab-separated lines end in LF and a tab or
// line break in a cell becomes a blank. A cell that a spreadsheet would run as a formula (it
// begins with = + - @, a tab or CR: a name a host gave itself may) begins with an apostrophe.
std::string 列表文件内容(const std::vector<列表行>& rows, 列表格式 format);
