// The list's commands, on the user-interface thread.
#include "app/list_commands.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/exit_paths.h"
#include "devices/known_devices.h"
#include "platform/file_replace.h"
#include "platform/text/gbk.h"
#include "platform/list_view.h"
#include "platform/message_box.h"
#include "platform/save_dialog.h"
#include "platform/window.h"
#include "scan/host_services.h"
#include "scan/list_file.h"
#include "ui/control_names.h"

namespace {

// Carries out two commands on the result list: saving its rows to a file and opening a row's
// address as a web page. Saving goes from a suggested name through the file dialog, then reads the
// rows, formats them and replaces the chosen file; a failure ends in a message box. Both commands
// look the list control up when they run and take addresses and names from its cells, while notes
// and first-seen times come from KnownDeviceFacts.
platform::HWND result_list() { return platform::FindControl(控件::显示_扫描结果); }

// "192.168.0.0-扫描结果.csv" for a list of 192.168.0.0/24.
Text suggested_file_name(const Text& first_address) {
    const std::size_t last_dot = first_address.rfind('.');
    const Text network = last_dot == Text::npos ? Text("扫描") : 连接文本(first_address.substr(0, last_dot), ".0");
    return 连接文本(network, "-扫描结果.csv");
}

std::vector<ListFileRow> listed_rows(platform::HWND list) {
    std::vector<ListFileRow> rows;
    for (int row = 0; row < platform::ListViewRowCount(list); ++row) {
        const bool own_name = platform::ListViewItemIsSecondary(list, row, ListColumn::Name);
        const platform::UnicodeText name = platform::ListViewGetItemUnicode(list, row, ListColumn::Name);
        const DeviceFacts device = KnownDeviceFacts(list, row);
        rows.push_back({platform::ListViewGetItemText(list, row, ListColumn::Address),
                        platform::ListViewGetItemText(list, row, ListColumn::Mac),
                        own_name ? platform::UnicodeText() : name,
                        platform::ListViewGetItemText(list, row, ListColumn::Speed),
                        platform::ListViewGetItemDescriptionUnicode(list, row, ListColumn::Mac),
                        own_name ? name : platform::UnicodeText(), device.note, device.first_seen,
                        ServiceNames(RowServices(list, row).value_or(0))});
    }
    return rows;
}

// What the user can do about it, then the call and the system's own words for the error.
Text why_it_failed(const platform::Fault& failure) {
    Text what;
    switch (failure.error) {
        case EACCES:
        case EPERM: what = "没有写入这个文件夹的权限"; break;
        case EROFS: what = "这个文件夹只能读取，不能写入"; break;
        case ENOSPC:
        case EDQUOT: what = "磁盘空间已满"; break;
        case ENOENT:
        case ENOTDIR: what = "这个文件夹已不存在"; break;
        default: what = "写入文件时出错"; break;
    }
    const char* name = strerrorname_np(failure.error);
    const char* words = strerrordesc_np(failure.error);
    return 连接文本(what, "（", failure.call, ": ", name ? name : "?", " ", words ? words : "", "）");
}

}  // namespace

void SaveList(int) {
    const platform::HWND list = result_list();
    // Besides skipping an empty save, this guards the read of row 0 that supplies the suggested
    // file name.
    if (platform::ListViewRowCount(list) == 0) return;
    const std::optional<std::string> path = platform::GetSaveFileName(
        "保存列表", suggested_file_name(platform::ListViewGetItemText(list, 0, ListColumn::Address)),
        "CSV 文件 (*.csv);;TSV 文件 (*.tsv);;所有文件 (*)", "csv");
    if (!path) return;
    // The rows listed when the user chose the file: a sweep may have gone on while the dialog was open.
    const std::string contents = ListFileContents(listed_rows(list), FormatForFileName(*path));
    // A value here is the failure; success yields none and shows no message.
    if (const auto failure = platform::ReplaceFileContents(*path, contents)) {
        const Text text = 连接文本("列表没有保存到 ", platform::Utf8ToGbk(*path), "\n", why_it_failed(*failure),
                                   "\n原有的文件没有改动。");
        platform::MessageBoxA(nullptr, text.c_str(), "保存列表失败", platform::MB_OK | platform::MB_ICONERROR);
    }
}

namespace {

// The row's address, when it is a row of the list.
std::optional<Text> row_address(int row) {
    const platform::HWND list = result_list();
    if (row < 0 || row >= platform::ListViewRowCount(list)) return std::nullopt;
    const Text address = platform::ListViewGetItemText(list, row, ListColumn::Address);
    if (address.empty()) return std::nullopt;
    return address;
}

std::optional<Text> page_of(int row) {
    const std::optional<Text> address = row_address(row);
    if (!address) return std::nullopt;
    return PageAddress(*address, RowServices(result_list(), row));
}

bool offers(int row, platform::early::Service service) {
    const std::optional<OpenPorts> open = row_address(row) ? RowServices(result_list(), row) : std::nullopt;
    return open && Offers(*open, service);
}

}  // namespace

void OpenHostPage(int row) {
    if (const std::optional<Text> page = page_of(row)) 打开网址(*page, "", 0);
}

void OpenHostShare(int row) {
    if (offers(row, platform::early::Service::Smb)) 打开网址(连接文本("smb://", *row_address(row), "/"), "", 0);
}

void OpenHostShell(int row) {
    if (offers(row, platform::early::Service::Ssh)) 打开网址(连接文本("ssh://", *row_address(row)), "", 0);
}

bool CanOpenHostPage(int row) { return page_of(row).has_value(); }
bool CanOpenHostShare(int row) { return offers(row, platform::early::Service::Smb); }
bool CanOpenHostShell(int row) { return offers(row, platform::early::Service::Ssh); }
