// The saved list's bytes: the byte-order mark, the header, RFC 4180 quoting or tab-separated
// cells, UTF-8 from the program's GBK, and cells that a spreadsheet would run as formulas.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/text/gbk.h"
#include "scan/list_file.h"

namespace {

// The file is UTF-8 and this file's literals are GBK, as every literal of the program is.
const std::string kBom = "\xEF\xBB\xBF";
std::string utf8(const Text& gbk) { return platform::GbkToUtf8(gbk); }
const std::string kHeader = utf8("IP地址,MAC地址,机器名,连接速度,厂商,其他名称,备注,首次发现,服务\r\n");

std::string csv(const std::vector<ListFileRow>& rows) { return ListFileContents(rows, ListFileFormat::Csv); }

ListFileRow row(const Text& name, const Text& maker = "", const Text& other = "") {
    return {"192.168.0.1", "02-00-00-00-00-01", {utf8(name)}, "0.01", {utf8(maker)}, {utf8(other)}};
}

TEST(ListFile, CsvWithItsHeaderAndQuotingWhereACellNeedsIt) {
    EXPECT_EQ(csv({row("pc1.lab.test", "本地管理地址", "")}),
              kBom + kHeader + utf8("192.168.0.1,02-00-00-00-00-01,pc1.lab.test,0.01,本地管理地址,,,,\r\n"));
    struct Case {
        Text maker;
        std::string written;
    };
    for (const Case& c : std::vector<Case>{{"TP-LINK TECHNOLOGIES CO.,LTD.", "\"TP-LINK TECHNOLOGIES CO.,LTD.\""},
                                           {"Say \"hi\"", "\"Say \"\"hi\"\"\""},
                                           {"two\r\nlines", "\"two\r\nlines\""},
                                           {"plain", "plain"}}) {
        const std::string expected = kBom + kHeader + "192.168.0.1,02-00-00-00-00-01,,0.01," + c.written + ",,,,\r\n";
        EXPECT_EQ(csv({row("", c.maker)}), expected) << c.written;
    }
}

TEST(ListFile, TabSeparatedForATsvName) {
    EXPECT_EQ(FormatForFileName("/home/u/a.TSV"), ListFileFormat::Tsv);
    EXPECT_EQ(FormatForFileName("/home/u/a.csv"), ListFileFormat::Csv);
    EXPECT_EQ(FormatForFileName("/home/u/tsv"), ListFileFormat::Csv);
    EXPECT_EQ(ListFileContents({row("", "A,\"B\"\tC\nD", "NAS")}, ListFileFormat::Tsv),
              kBom + utf8("IP地址\tMAC地址\t机器名\t连接速度\t厂商\t其他名称\t备注\t首次发现\t服务\n") +
                  "192.168.0.1\t02-00-00-00-00-01\t\t0.01\tA,\"B\" C D\tNAS\t\t\t\n");
}

TEST(ListFile, ACellThatWouldRunAsAFormulaBeginsWithAnApostrophe) {
    for (const char* hostile : {"=HYPERLINK(\"http://x/\")", "+1", "-1+1", "@SUM(A1)"}) {
        const std::string file = csv({row("", "", hostile)});
        std::string other = file.substr(file.rfind(",0.01,") + 7);  // after the empty maker
        if (other.front() == '"') other.erase(0, 1);                // quoted for its quotes
        EXPECT_EQ(other.front(), '\'') << hostile;
    }
    EXPECT_EQ(csv({row("host-1")}).find('\''), std::string::npos);  // a dash inside is nothing
}

// The note is the user's own UTF-8, written as typed (characters GBK lacks among them), and quoted
// or made harmless like any other cell; the first sighting follows it, and what the host serves
// comes last.
TEST(ListFile, TheNoteTheFirstSightingAndTheServicesComeLast) {
    ListFileRow noted = row("pc1.lab.test");
    noted.note = "J\xC3\xB6rg's \xF0\x9F\x99\x82, desk";
    noted.first_seen = "2026-12-22T08:15:02+00:00";
    noted.services = "HTTP, SSH, 打印";
    EXPECT_EQ(csv({noted}),
              kBom + kHeader +
                  "192.168.0.1,02-00-00-00-00-01,pc1.lab.test,0.01,,,\"J\xC3\xB6rg's \xF0\x9F\x99\x82, desk\","
                  "2026-12-22T08:15:02+00:00," +
                  utf8("\"HTTP, SSH, 打印\"\r\n"));
    noted.note = "=cmd";
    EXPECT_NE(ListFileContents({noted}, ListFileFormat::Tsv)
                  .find("\t'=cmd\t2026-12-22T08:15:02+00:00\t" + utf8("HTTP, SSH, 打印\n")),
              std::string::npos);
}

TEST(ListFile, OneLinePerRowInOrder) {
    EXPECT_EQ(csv({}), kBom + kHeader);
    const std::string file = csv({row("a"), row("b"), row("c")});
    EXPECT_LT(file.find(",a,"), file.find(",b,"));
    EXPECT_LT(file.find(",b,"), file.find(",c,"));
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 4);
}

// Names that GBK cannot hold, the resolver's, a host's own and a maker's, are written as their owners
// wrote them.
TEST(ListFile, NamesBeyondGbkAreWrittenByteForByte) {
    const auto unicode = [](const char8_t* text) { return platform::UnicodeText{reinterpret_cast<const char*>(text)}; };
    const std::vector<ListFileRow> rows = {
        {"192.168.0.4", "02-00-00-00-00-04", unicode(u8"Jörg-PC.lan"), "0.01", {}, {}},
        {"192.168.0.24", "02-00-00-00-00-18", {}, "0", {}, unicode(u8"Jörgs-iPhone-🙂.local")},
        {"192.168.0.25", "68-A4-0E-00-00-19", {}, "0.02", unicode(u8"BSH Hausgeräte GmbH"), {}},
    };
    EXPECT_EQ(csv(rows),
              kBom + kHeader +
                  reinterpret_cast<const char*>(u8"192.168.0.4,02-00-00-00-00-04,Jörg-PC.lan,0.01,,,,,\r\n"
                                                u8"192.168.0.24,02-00-00-00-00-18,,0,,Jörgs-iPhone-🙂.local,,,\r\n"
                                                u8"192.168.0.25,68-A4-0E-00-00-19,,0.02,BSH Hausgeräte GmbH,,,,\r\n"));
    EXPECT_EQ(
        ListFileContents(rows, ListFileFormat::Tsv),
        kBom + utf8("IP地址\tMAC地址\t机器名\t连接速度\t厂商\t其他名称\t备注\t首次发现\t服务\n") +
            reinterpret_cast<const char*>(u8"192.168.0.4\t02-00-00-00-00-04\tJörg-PC.lan\t0.01\t\t\t\t\t\n"
                                          u8"192.168.0.24\t02-00-00-00-00-18\t\t0\t\tJörgs-iPhone-🙂.local\t\t\t\n"
                                          u8"192.168.0.25\t68-A4-0E-00-00-19\t\t0.02\tBSH Hausgeräte GmbH\t\t\t\t\n"));
}

}  // namespace
