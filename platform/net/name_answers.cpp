// The NetBIOS node-status and multicast-DNS reverse queries and their readers, field by field.
#include "platform/net/name_answers.h"

#include <algorithm>

#include "platform/text/gbk.h"
#include "platform/text/utf8.h"

namespace platform::net {
namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::uint16_t kTypePointer = 12;
constexpr std::uint16_t kTypeNodeStatus = 0x21;
constexpr std::uint16_t kClassInternet = 1;
constexpr std::uint16_t kUnicastResponse = 0x8000;  // in a question's class
constexpr std::uint16_t kCacheFlush = 0x8000;       // in a record's class
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxName = 255;
constexpr int kMaxPointers = 32;
// A NetBIOS name entry of a node-status answer: 15 bytes of name, the suffix, two bytes of flags.
constexpr std::size_t kNodeNameEntry = 18;
constexpr std::uint16_t kGroupName = 0x8000;

std::uint16_t u16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put_header(std::vector<std::uint8_t>& out, std::uint16_t id) {
    put16(out, id);
    put16(out, 0);  // a standard query, no recursion wanted
    put16(out, 1);  // one question
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
}

void put_label(std::vector<std::uint8_t>& out, const std::string& label) {
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
}

// The header of an answer to `id`, and where its first question starts; counts of each section.
struct Answer {
    std::uint16_t questions = 0;
    std::size_t records = 0;  // answers, authorities and additionals together
};
std::optional<Answer> read_header(const std::uint8_t* message, std::size_t length, std::uint16_t id) {
    if (!message || length < kHeaderSize || u16(message) != id) return std::nullopt;
    const std::uint16_t flags = u16(message + 2);
    const bool response = (flags & 0x8000) != 0;
    const unsigned opcode = (flags >> 11) & 0xF, rcode = flags & 0xF;
    if (!response || opcode != 0 || rcode != 0) return std::nullopt;
    return Answer{u16(message + 4), static_cast<std::size_t>(u16(message + 6)) + u16(message + 8) + u16(message + 10)};
}

// A resource record's fixed part, after its name.
struct Record {
    DomainName name;
    std::uint16_t type = 0, record_class = 0;
    std::size_t data = 0, data_length = 0;  // where its data lies in the message
};

// Walks the questions, then hands each record to `each` until it returns true; false where the
// message is malformed before that.
template <typename Each>
bool walk_records(const std::uint8_t* message, std::size_t length, const Answer& header, Each each) {
    std::size_t at = kHeaderSize;
    for (unsigned i = 0; i < header.questions; ++i) {
        const auto name = ReadDomainName(message, length, at);
        if (!name || length - name->end < 4) return false;
        at = name->end + 4;
    }
    for (std::size_t i = 0; i < header.records; ++i) {
        auto name = ReadDomainName(message, length, at);
        if (!name || length - name->end < 10) return false;
        Record record;
        const std::uint8_t* fixed = message + name->end;
        record.type = u16(fixed);
        record.record_class = u16(fixed + 2);
        record.data_length = u16(fixed + 8);
        record.data = name->end + 10;
        if (length - record.data < record.data_length) return false;
        at = record.data + record.data_length;
        record.name = std::move(*name);
        if (each(record)) return true;
    }
    return false;
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
        return lower(x) == lower(y);
    });
}

std::vector<std::string> reverse_labels(Ipv4 address) {
    return {std::to_string(address.Octet(3)),
            std::to_string(address.Octet(2)),
            std::to_string(address.Octet(1)),
            std::to_string(address.Octet(0)),
            "in-addr",
            "arpa"};
}

}  // namespace

std::optional<DomainName> ReadDomainName(const std::uint8_t* message, std::size_t length, std::size_t offset) {
    if (!message) return std::nullopt;
    DomainName name;
    std::optional<std::size_t> end;
    std::size_t at = offset, run_start = offset, total = 0;
    int pointers = 0;
    for (;;) {
        if (at >= length) return std::nullopt;
        const std::uint8_t first = message[at];
        if (first == 0) {
            name.end = end.value_or(at + 1);
            return name;
        }
        if ((first & 0xC0) == 0xC0) {
            if (length - at < 2) return std::nullopt;
            const std::size_t target = static_cast<std::size_t>(first & 0x3F) << 8 | message[at + 1];
            // Only to a place before the run of labels that holds the pointer: every jump goes
            // further back, so none can lead to itself.
            if (target >= run_start || ++pointers > kMaxPointers) return std::nullopt;
            if (!end) end = at + 2;
            at = run_start = target;
            continue;
        }
        if ((first & 0xC0) != 0) return std::nullopt;  // the extended label types of old drafts
        const std::size_t size = first;
        if (size > kMaxLabel || length - at - 1 < size) return std::nullopt;
        total += 1 + size;
        if (total + 1 > kMaxName) return std::nullopt;
        name.labels.emplace_back(reinterpret_cast<const char*>(message + at + 1), size);
        at += 1 + size;
    }
}

std::string ShownName(const std::string& text) {
    std::string shown;
    std::size_t cut_at = 0;  // the length before the last character that still leaves room for "…"
    const std::string ellipsis = "\xE2\x80\xA6";
    for (std::size_t at = 0; at < text.size();) {
        const platform::utf8::Character character = platform::utf8::Read(text, at);
        if (!character.valid || platform::utf8::Hidden(character.code_point)) {
            shown += '?';
            at += character.valid ? character.size : 1;
        } else {
            shown.append(text, at, character.size);
            at += character.size;
        }
        if (shown.size() <= kMaxShownName - ellipsis.size()) cut_at = shown.size();
        if (shown.size() > kMaxShownName) {
            shown.resize(cut_at);
            return shown + ellipsis;
        }
    }
    return shown;
}

std::vector<std::uint8_t> NodeStatusQuery(std::uint16_t id) {
    std::vector<std::uint8_t> query;
    put_header(query, id);
    // "*" padded with zeros to 16 bytes, each byte written as two letters from 'A'.
    std::string encoded;
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t byte = i == 0 ? '*' : 0;
        encoded += static_cast<char>('A' + (byte >> 4));
        encoded += static_cast<char>('A' + (byte & 0x0F));
    }
    put_label(query, encoded);
    query.push_back(0);
    put16(query, kTypeNodeStatus);
    put16(query, kClassInternet);
    return query;
}

std::optional<std::string> ReadNodeStatusAnswer(const std::uint8_t* message, std::size_t length, std::uint16_t id) {
    const auto header = read_header(message, length, id);
    if (!header) return std::nullopt;
    std::optional<std::string> found;
    walk_records(message, length, *header, [&](const Record& record) {
        if (record.type != kTypeNodeStatus || record.record_class != kClassInternet || record.data_length < 1)
            return false;
        const std::uint8_t* data = message + record.data;
        const std::size_t names = data[0];
        if (record.data_length - 1 < names * kNodeNameEntry) return true;  // the one node-status record is bad
        for (std::size_t i = 0; i < names; ++i) {
            const std::uint8_t* entry = data + 1 + i * kNodeNameEntry;
            if (entry[15] != 0x00 || (u16(entry + 16) & kGroupName) != 0) continue;
            std::string name(reinterpret_cast<const char*>(entry), 15);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
            if (!name.empty()) found = ShownName(GbkToUtf8(name, "?"));
            return true;
        }
        return true;
    });
    return found;
}

std::vector<std::uint8_t> ReversePointerQuery(std::uint16_t id, Ipv4 address) {
    std::vector<std::uint8_t> query;
    put_header(query, id);
    for (const std::string& label : reverse_labels(address)) put_label(query, label);
    query.push_back(0);
    put16(query, kTypePointer);
    put16(query, kClassInternet | kUnicastResponse);
    return query;
}

std::optional<std::string> ReadReversePointerAnswer(const std::uint8_t* message, std::size_t length, std::uint16_t id,
                                                    Ipv4 address) {
    const auto header = read_header(message, length, id);
    if (!header) return std::nullopt;
    const std::vector<std::string> asked = reverse_labels(address);
    std::optional<std::string> found;
    walk_records(message, length, *header, [&](const Record& record) {
        if (record.type != kTypePointer || (record.record_class & ~kCacheFlush) != kClassInternet) return false;
        if (!std::equal(asked.begin(), asked.end(), record.name.labels.begin(), record.name.labels.end(),
                        equal_ignoring_case))
            return false;
        const auto target = ReadDomainName(message, length, record.data);
        if (!target || target->labels.empty() || target->end > record.data + record.data_length) return false;
        std::string text;
        for (const std::string& label : target->labels) {
            if (!text.empty()) text += '.';
            std::string shown = label;
            std::replace(shown.begin(), shown.end(), '.', '?');
            text += shown;
        }
        found = ShownName(text);
        return true;
    });
    return found;
}

}  // namespace platform::net
