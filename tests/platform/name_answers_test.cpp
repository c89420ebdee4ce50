// The readers of the hosts' own name answers, from byte tables: answers laid out as Samba's nmbd and
// Avahi send them, each cut short at every length, pointer loops, oversized and unprintable names,
// and answers that are not for this query.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/name_answers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace platform::net;

void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void put_bytes(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }
void put_name(Bytes& b, const std::vector<std::string>& labels) {
    for (const std::string& label : labels) {
        b.push_back(static_cast<std::uint8_t>(label.size()));
        put_bytes(b, label);
    }
    b.push_back(0);
}
Bytes header(unsigned id, unsigned flags, unsigned questions, unsigned answers) {
    Bytes b;
    put16(b, id);
    put16(b, flags);
    put16(b, questions);
    put16(b, answers);
    put16(b, 0);
    put16(b, 0);
    return b;
}

// This file's plain literals are GB18030, as all of the program's are; u8 ones stay UTF-8.
std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

constexpr std::uint16_t kId = 0x4A21;
constexpr Ipv4 kHost(192, 168, 0, 40);
const std::vector<std::string> kReverse = {"40", "0", "168", "192", "in-addr", "arpa"};

// One node-status entry: 15 bytes of name padded with blanks, the suffix, the flags.
void put_entry(Bytes& b, const std::string& name, std::uint8_t suffix, unsigned flags) {
    std::string padded = name;
    padded.resize(15, ' ');
    put_bytes(b, padded);
    b.push_back(suffix);
    put16(b, flags);
}

// A node-status answer as Samba's nmbd sends it: no question, the wildcard name, then the group
// names and the unique ones in the order it registered them, and 46 bytes of statistics.
Bytes node_status(const std::vector<std::tuple<std::string, std::uint8_t, unsigned>>& entries, unsigned id = kId) {
    Bytes b = header(id, 0x8400, 0, 1);
    Bytes query = NodeStatusQuery(id);
    b.insert(b.end(), query.begin() + 12, query.end() - 4);  // the encoded "*" name
    put16(b, 0x21);
    put16(b, 1);
    put16(b, 0);
    put16(b, 0);  // TTL
    Bytes data;
    data.push_back(static_cast<std::uint8_t>(entries.size()));
    for (const auto& [name, suffix, flags] : entries) put_entry(data, name, suffix, flags);
    data.insert(data.end(), 46, 0);
    data[data.size() - 46] = 0x02;  // the MAC address opens the statistics
    put16(b, static_cast<unsigned>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

const std::vector<std::tuple<std::string, std::uint8_t, unsigned>> kSambaNames = {{"WORKGROUP", 0x00, 0x8400},
                                                                                  {"FILESERVER", 0x00, 0x0400},
                                                                                  {"FILESERVER", 0x03, 0x0400},
                                                                                  {"FILESERVER", 0x20, 0x0400},
                                                                                  {"WORKGROUP", 0x1E, 0x8400}};

// A PTR answer as Avahi sends a unicast reply: the question repeated, the answer's name a pointer
// to it, the target's first label spelled out and ".local" a pointer too when it can be.
Bytes reverse_answer(const std::vector<std::string>& target, unsigned id = kId,
                     const std::vector<std::string>& asked = kReverse) {
    Bytes b = header(id, 0x8400, 1, 1);
    put_name(b, asked);
    put16(b, 12);
    put16(b, 1);
    put16(b, 0xC00C);  // the answer's name: the question's
    put16(b, 12);
    put16(b, 0x8001);  // cache flush
    put16(b, 0);
    put16(b, 10);
    Bytes data;
    put_name(data, target);
    put16(b, static_cast<unsigned>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::optional<std::string> read_status(const Bytes& b, std::uint16_t id = kId) {
    return ReadNodeStatusAnswer(b.data(), b.size(), id);
}
std::optional<std::string> read_reverse(const Bytes& b, std::uint16_t id = kId, Ipv4 host = kHost) {
    return ReadReversePointerAnswer(b.data(), b.size(), id, host);
}

TEST(NameQueries, AreTheStandardOnes) {
    const Bytes status = NodeStatusQuery(kId);
    Bytes expected = header(kId, 0, 1, 0);
    put_name(expected, {"CK" + std::string(30, 'A')});
    put16(expected, 0x21);
    put16(expected, 1);
    EXPECT_EQ(status, expected);

    const Bytes reverse = ReversePointerQuery(kId, kHost);
    expected = header(kId, 0, 1, 0);
    put_name(expected, kReverse);
    put16(expected, 12);
    put16(expected, 0x8001);  // the unicast-response bit
    EXPECT_EQ(reverse, expected);
}

TEST(NodeStatus, TheWorkstationNameIsTheFirstUniqueNameWithSuffixZero) {
    EXPECT_EQ(read_status(node_status(kSambaNames)), "FILESERVER");
    // Only group names, or none with suffix 0x00: no name.
    EXPECT_EQ(read_status(node_status({{"WORKGROUP", 0x00, 0x8400}, {"PC", 0x20, 0x0400}})), std::nullopt);
    EXPECT_EQ(read_status(node_status({})), std::nullopt);
}

TEST(NodeStatus, NamesAreMadePrintable) {
    EXPECT_EQ(read_status(node_status({{std::string("A\x01\x1b[2J\xff", 7), 0x00, 0x0400}})), "A??[2J?");
}

// A NetBIOS name is in its sender's code page: here that of the Chinese Windows PCs, 936 (nmbd with
// "dos charset = CP936" too). What is no GBK shows as '?', and the name is made fit to show.
TEST(NodeStatus, NamesAreReadInCodePage936) {
    struct Case {
        std::string wire, shown;
    };
    const Case cases[] = {
        {"\xB2\xE2\xCA\xD4\xBB\xFA", utf8(u8"测试机")},
        {"PC-\xB2\xE2\xCA\xD4", utf8(u8"PC-测试")},
        {"\x80"
         "1",
         utf8(u8"€1")},
        {"A\xFF"
         "B",
         "A?B"},
        {"\xB2 X", "? X"},  // a lead byte before a blank, which cannot trail
        {"AB\xB2", "AB?"},  // a lead byte whose trail byte the 15 bytes left out
        {"\xAA\xA1", "?"},  // the user-defined area
        {"\xB2\xE2\x1b[2J", utf8(u8"测") + "?[2J"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_status(node_status({{c.wire, 0x00, 0x0400}})), c.shown) << c.wire;
}

TEST(NodeStatus, AnythingButAnAnswerToThisQueryIsNoName) {
    const Bytes good = node_status(kSambaNames);
    for (std::size_t size = 0; size < good.size(); ++size)
        EXPECT_EQ(ReadNodeStatusAnswer(good.data(), size, kId), std::nullopt) << size;
    EXPECT_EQ(read_status(good, kId + 1), std::nullopt);
    Bytes query_not_answer = good;
    query_not_answer[2] &= 0x7F;
    EXPECT_EQ(read_status(query_not_answer), std::nullopt);
    Bytes error = good;
    error[3] |= 0x03;  // name error
    EXPECT_EQ(read_status(error), std::nullopt);
    // More names claimed than the record holds.
    Bytes overclaimed = good;
    overclaimed[12 + 34 + 10] = 200;
    EXPECT_EQ(read_status(overclaimed), std::nullopt);
}

TEST(ReversePointer, TheNameOfTheAddressAskedFor) {
    EXPECT_EQ(read_reverse(reverse_answer({"printer", "local"})), "printer.local");
    // A target that ends in a pointer to the question's labels.
    Bytes compressed = header(kId, 0x8400, 1, 1);
    put_name(compressed, kReverse);
    put16(compressed, 12);
    put16(compressed, 0x8001);
    put16(compressed, 0xC00C);
    put16(compressed, 12);
    put16(compressed, 1);
    put16(compressed, 0);
    put16(compressed, 10);
    put16(compressed, 6 + 2);
    put_bytes(compressed, "\x05phone");
    put16(compressed, 0xC000 | (12 + 3 + 2));  // "168.192.in-addr.arpa" of the question
    EXPECT_EQ(read_reverse(compressed), "phone.168.192.in-addr.arpa");
    // Case does not matter in the record's name.
    std::vector<std::string> upper = kReverse;
    upper[4] = "IN-ADDR";
    EXPECT_EQ(read_reverse(reverse_answer({"nas", "local"}, kId, upper)), "nas.local");
}

TEST(ReversePointer, AnythingButAnAnswerForThisAddressIsNoName) {
    const Bytes good = reverse_answer({"printer", "local"});
    for (std::size_t size = 0; size < good.size(); ++size)
        EXPECT_EQ(ReadReversePointerAnswer(good.data(), size, kId, kHost), std::nullopt) << size;
    EXPECT_EQ(read_reverse(good, kId + 1), std::nullopt);
    EXPECT_EQ(read_reverse(good, kId, Ipv4(192, 168, 0, 41)), std::nullopt);
    EXPECT_EQ(read_reverse(reverse_answer({})), std::nullopt);  // the root name
}

TEST(ReversePointer, APointerLoopEndsTheReadAtOnce) {
    struct Case {
        const char* what;
        Bytes message;
    };
    std::vector<Case> cases;
    {  // the target points at itself
        Bytes b = reverse_answer({"x"});
        b.resize(b.size() - 3);
        put16(b, 0xC000 | static_cast<unsigned>(b.size()));
        cases.push_back({"a pointer to itself", b});
    }
    {  // two labels, then a pointer back to the first of them
        Bytes b = reverse_answer({"x"});
        const std::size_t start = b.size() - 3;
        b.resize(start);
        put_bytes(b,
                  "\x01"
                  "a"
                  "\x01"
                  "b");
        put16(b, 0xC000 | static_cast<unsigned>(start));
        b[start - 1] = 6;  // the record's length
        cases.push_back({"a pointer back into its own labels", b});
    }
    {  // a pointer forward
        Bytes b = reverse_answer({"x"});
        b.resize(b.size() - 3);
        put16(b, 0xC000 | static_cast<unsigned>(b.size() + 2));
        b.push_back(0);
        cases.push_back({"a pointer forward", b});
    }
    for (const Case& c : cases) EXPECT_EQ(read_reverse(c.message), std::nullopt) << c.what;
    // The reader itself, at the question: a pointer there may only go before the question.
    Bytes b = header(kId, 0x8400, 1, 0);
    put16(b, 0xC00C);
    EXPECT_EQ(ReadDomainName(b.data(), b.size(), 12), std::nullopt);
}

TEST(ReversePointer, AnOversizedNameIsCutAndAnUnprintableOneMadePrintable) {
    // Four labels of 60 bytes: a valid name of 245 bytes, cut to 63 with an ellipsis.
    const std::string long_label(60, 'n');
    const auto cut = read_reverse(reverse_answer({long_label, long_label, long_label, long_label}));
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, long_label + "\xE2\x80\xA6");
    EXPECT_EQ(cut->size(), kMaxShownName);
    // A label over 63 bytes, or a name over 255: malformed.
    EXPECT_EQ(read_reverse(reverse_answer({std::string(64, 'n')})), std::nullopt);
    EXPECT_EQ(read_reverse(reverse_answer({long_label, long_label, long_label, long_label, "abcdefghijk"})),
              std::nullopt);
    // Control characters, a right-to-left override, bytes that are no UTF-8 and a dot inside a label.
    EXPECT_EQ(read_reverse(reverse_answer({std::string("a\x07\x1b[31m\xE2\x80\xAE"
                                                       "b\xC0\xAFz",
                                                       14),
                                           "lo.cal"})),
              "a??[31m?b??z.lo?cal");
}

// A host's multicast-DNS name is UTF-8 and stays so, characters that GBK lacks included.
TEST(ReversePointer, NamesAreKeptInUtf8AsTheHostWroteThem) {
    for (const char8_t* label : {u8"客厅的电视", u8"Jörgs-iPhone-🙂", u8"Αθήνα", u8"דני"}) {
        EXPECT_EQ(read_reverse(reverse_answer({utf8(label), "local"})), utf8(label) + ".local") << utf8(label);
    }
}

TEST(ShownName, CutsAtACharacterAndNeverPastTheLimit) {
    const std::string chinese = utf8(u8"电");  // 3 bytes
    std::string many;
    for (int i = 0; i < 30; ++i) many += chinese;
    const std::string shown = ShownName(many);
    EXPECT_LE(shown.size(), kMaxShownName);
    EXPECT_EQ(shown, many.substr(0, 60) + "\xE2\x80\xA6");
    EXPECT_EQ(ShownName(std::string(63, 'a')), std::string(63, 'a'));
    EXPECT_EQ(ShownName(std::string(64, 'a')), std::string(60, 'a') + "\xE2\x80\xA6");
    EXPECT_EQ(ShownName("\xED\xA0\x80"), "???");  // a surrogate
    // The characters hidden in notes are hidden in names: a word joiner, an invisible separator, a
    // soft hyphen, an Arabic letter mark, a zero-width space.
    EXPECT_EQ(ShownName("pay\xE2\x81\xA0pal\xE2\x81\xA3x\xC2\xAD\xD8\x9C\xE2\x80\x8B"), "pay?pal?x???");
    std::string faces;
    for (int i = 0; i < 16; ++i) faces += utf8(u8"🙂");  // 4 bytes each
    EXPECT_EQ(ShownName(faces), faces.substr(0, 60) + "\xE2\x80\xA6");
}

}  // namespace
