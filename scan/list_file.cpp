// Writing the list's rows as CSV or tab-separated text.
#include "scan/list_file.h"

#include <algorithm>
#include <cctype>

#include "platform/text/gbk.h"

namespace {

// A cell in UTF-8 as the format writes it.
std::string as_written(std::string text, ListFileFormat format) {
    // The apostrophe goes in before tabs are blanked and before quoting: once blanked, a leading
    // tab would no longer match, and once quoted, the cell would get its apostrophe outside the
    // quotes. In CSV the cell =1,2 becomes '=1,2 and then "'=1,2".
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        text.insert(text.begin(), '\'');
    if (format == ListFileFormat::Tsv) {
        std::replace_if(
            text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
        return text;
    }
    // Text with none of these four characters goes out bare; otherwise a"b is written as "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

void add_line(std::string& out, const std::vector<std::string>& cells, ListFileFormat format) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) out += format == ListFileFormat::Tsv ? '\t' : ',';
        out += as_written(cells[i], format);
    }
    out += format == ListFileFormat::Tsv ? "\n" : "\r\n";
}

}  // namespace

ListFileFormat FormatForFileName(const std::string& path) {
    // A shorter name would make size() - 4 wrap round to a huge position, and substr would throw.
    if (path.size() < 4) return ListFileFormat::Csv;
    std::string end = path.substr(path.size() - 4);
    // tolower is undefined for negative values, which bytes above 0x7F would be as signed chars.
    std::transform(end.begin(), end.end(), end.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return end == ".tsv" ? ListFileFormat::Tsv : ListFileFormat::Csv;
}

std::string ListFileContents(const std::vector<ListFileRow>& rows, ListFileFormat format) {
    std::string out = "\xEF\xBB\xBF";
    const auto utf8 = [](const Text& text) { return platform::GbkToUtf8(text); };
    add_line(out,
             {utf8("IP地址"), utf8("MAC地址"), utf8("机器名"), utf8("连接速度"), utf8("厂商"), utf8("其他名称"),
              utf8("备注"), utf8("首次发现"), utf8("服务")},
             format);
    for (const ListFileRow& row : rows)
        add_line(out,
                 {utf8(row.address), utf8(row.mac), row.name.utf8, utf8(row.speed), row.maker.utf8, row.own_name.utf8,
                  row.note, row.first_seen, utf8(row.services)},
                 format);
    return out;
}
