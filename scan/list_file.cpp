// Writing the list's rows as CSV or tab-separated text.
#include "scan/list_file.h"

#include <algorithm>
#include <cctype>

#include "platform/gbk.h"

namespace {

std::string as_written(const Text& cell, 列表格式 format) {
    std::string text = platform::GbkToUtf8(cell);
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        text.insert(text.begin(), '\'');
    if (format == 列表格式::TSV) {
        std::replace_if(
            text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
        return text;
    }
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

void add_line(std::string& out, const std::vector<Text>& cells, 列表格式 format) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) out += format == 列表格式::TSV ? '\t' : ',';
        out += as_written(cells[i], format);
    }
    out += format == 列表格式::TSV ? "\n" : "\r\n";
}

}  // namespace

列表格式 文件名的格式(const std::string& path) {
    if (path.size() < 4) return 列表格式::CSV;
    std::string end = path.substr(path.size() - 4);
    std::transform(end.begin(), end.end(), end.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return end == ".tsv" ? 列表格式::TSV : 列表格式::CSV;
}

std::string 列表文件内容(const std::vector<列表行>& rows, 列表格式 format) {
    std::string out = "\xEF\xBB\xBF";
    add_line(out, {"IP地址", "MAC地址", "机器名", "连接速度", "厂商", "其他名称"}, format);
    for (const 列表行& row : rows)
        add_line(out, {row.IP地址, row.MAC地址, row.机器名, row.连接速度, row.厂商, row.其他名称}, format);
    return out;
}
