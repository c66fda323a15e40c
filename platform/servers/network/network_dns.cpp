// DNS message reading and writing (RFC 1035 section 4), with every length checked against the
// bytes that are there.
#include "platform/servers/network/network_dns.hpp"

namespace Vorn::Platform::Network::Dns {

namespace {

// Turns the bytes of a DNS message into a Message and back. Reading goes through one Reader, whose
// position moves forward over the header, the questions and the three record sections, and the
// first field that fails makes the whole read fail. Names come out as dotted text with their
// pointers resolved, so a Message no longer depends on offsets in the bytes it came from. Writing
// appends to one growing vector, which is dropped on failure, and encodes each name in full
// through Name_Data.
constexpr std::size_t Header_Size = 12;
// A name can be reached through at most this many pointers; each must point before the
// previous one, so a loop is impossible, but the bound keeps the walk short as well.
constexpr int Max_Pointers = 64;

// The position never passes the end of the bytes. After a failed read it may already have moved,
// so the callers give up instead of trying again.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Comparing with what is left, rather than adding count to the position, cannot overflow; the
    // subtraction cannot wrap because the position stays within the bytes.
    bool Has(std::size_t count) const { return count <= bytes_.size() - position_; }
    std::size_t Position() const { return position_; }

    std::optional<std::uint16_t> Word() {
        if (!Has(2))
            return std::nullopt;
        const auto value =
            static_cast<std::uint16_t>(bytes_[position_] << 8 | bytes_[position_ + 1]);
        position_ += 2;
        return value;
    }

    std::optional<std::uint32_t> Long() {
        const auto high = Word();
        const auto low = high ? Word() : std::nullopt;
        if (!low)
            return std::nullopt;
        return std::uint32_t{*high} << 16 | *low;
    }

    std::optional<std::vector<std::uint8_t>> Bytes(std::size_t count) {
        if (!Has(count))
            return std::nullopt;
        std::vector<std::uint8_t> data(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                                       bytes_.begin() +
                                           static_cast<std::ptrdiff_t>(position_ + count));
        position_ += count;
        return data;
    }

    // The name at the reader's position, which moves past its bytes in the message (a pointer
    // ends them); the labels are expanded whatever pointers they go through.
    std::optional<std::string> Name() {
        const auto name = Name_At(position_, &position_);
        return name;
    }

    // Walks a name from any offset without moving the reader. On success, end receives the offset
    // just past the name where it started, not where its pointers led.
    std::optional<std::string> Name_At(std::size_t at, std::size_t* end) const {
        std::string name;
        std::size_t length = 0;
        bool jumped = false;
        // Starting at the name's own offset rules out a pointer to itself or forward, and each
        // jump lowers the limit further.
        std::size_t limit = at; // a pointer must point before this
        for (int pointers = 0;;) {
            if (at >= bytes_.size())
                return std::nullopt;
            const std::uint8_t head = bytes_[at];
            if ((head & 0xC0) == 0xC0) {
                if (at + 1 >= bytes_.size() || ++pointers > Max_Pointers)
                    return std::nullopt;
                // The low 14 bits of the two bytes are an offset from the start of the message: C0
                // 0C gives 12, the first byte after the header.
                const std::size_t target =
                    static_cast<std::size_t>(head & 0x3F) << 8 | bytes_[at + 1];
                // Only the first pointer ends the name in place; later pointers and the final zero
                // byte lie elsewhere in the message.
                if (!jumped && end != nullptr)
                    *end = at + 2;
                jumped = true;
                if (target >= limit)
                    return std::nullopt;
                limit = target;
                at = target;
                continue;
            }
            // Only 00 and 11 are accepted as the top two bits, so from here on head is a plain
            // length of 0 to 63.
            if ((head & 0xC0) != 0)
                return std::nullopt;
            if (head == 0) {
                if (!jumped && end != nullptr)
                    *end = at + 1;
                return name;
            }
            if (at + 1 + head > bytes_.size())
                return std::nullopt;
            // Counts the name as it would travel uncompressed, a length byte for each label; the 1
            // added in the check is for the closing zero byte. Without this, pointers could build
            // a name that Name_Data refuses.
            length += std::size_t{head} + 1;
            if (length + 1 > Max_Name)
                return std::nullopt;
            if (!name.empty())
                name += '.';
            name.append(reinterpret_cast<const char*>(bytes_.data() + at + 1), head);
            at += 1 + std::size_t{head};
        }
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

std::optional<Resource_Record> Read_Record(Reader& reader) {
    Resource_Record record;
    auto name = reader.Name();
    // Each field is read only if the one before it was, so testing length alone proves that all of
    // them are present.
    const auto type = name ? reader.Word() : std::nullopt;
    const auto klass = type ? reader.Word() : std::nullopt;
    const auto ttl = klass ? reader.Long() : std::nullopt;
    const auto length = ttl ? reader.Word() : std::nullopt;
    if (!length)
        return std::nullopt;
    const std::size_t data_at = reader.Position();
    auto data = reader.Bytes(*length);
    if (!data)
        return std::nullopt;
    record.Name = std::move(*name);
    record.Type = *type;
    record.Class = *klass;
    record.Time_To_Live = *ttl;
    // Write copies Data unchanged, and a pointer left in it would refer to offsets of the old
    // message.
    if (record.Type == Type_NS) {
        // The data names a host, possibly through pointers: keep it expanded, and only when the
        // name ends inside the record's own bytes.
        std::size_t end = 0;
        // The reader already stands past the data, and Name_At leaves it there. A two-byte pointer
        // as data gives end = data_at + 2, which fits a length of 2.
        const auto host = reader.Name_At(data_at, &end);
        if (!host || end != data_at + *length)
            return std::nullopt;
        auto expanded = Name_Data(*host);
        if (!expanded)
            return std::nullopt;
        record.Data = std::move(*expanded);
        return record;
    }
    record.Data = std::move(*data);
    return record;
}

// Nothing is reserved from count, which is only the sender's claim: a count of 65535 in a short
// message ends at the first record that is not there.
bool Read_Records(Reader& reader, std::uint16_t count, std::vector<Resource_Record>& into) {
    for (std::uint16_t i = 0; i < count; ++i) {
        auto record = Read_Record(reader);
        if (!record)
            return false;
        into.push_back(std::move(*record));
    }
    return true;
}

void Put_Word(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

bool Put_Name(std::vector<std::uint8_t>& out, std::string_view name) {
    const auto data = Name_Data(name);
    if (!data)
        return false;
    out.insert(out.end(), data->begin(), data->end());
    return true;
}

// On false, out may already hold some of the records, so the caller must discard it.
bool Put_Records(std::vector<std::uint8_t>& out, const std::vector<Resource_Record>& records) {
    for (const Resource_Record& record : records) {
        if (record.Data.size() > 0xFFFF || !Put_Name(out, record.Name))
            return false;
        Put_Word(out, record.Type);
        Put_Word(out, record.Class);
        // The time to live travels as two words, high half first: 86400 is 0x00015180, sent as
        // 0x0001 and 0x5180.
        Put_Word(out, static_cast<std::uint16_t>(record.Time_To_Live >> 16));
        Put_Word(out, static_cast<std::uint16_t>(record.Time_To_Live));
        Put_Word(out, static_cast<std::uint16_t>(record.Data.size()));
        out.insert(out.end(), record.Data.begin(), record.Data.end());
    }
    return true;
}

// Expects a byte already in lower case; Canonical_Name folds capitals before asking.
bool Is_Host_Byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

std::optional<Message> Read(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < Header_Size || bytes.size() > 0xFFFF)
        return std::nullopt;
    Reader reader(bytes);
    Message message;
    // The six unchecked reads take exactly the 12 header bytes that the size check guarantees.
    message.Identifier = *reader.Word();
    message.Flags = *reader.Word();
    const std::uint16_t questions = *reader.Word();
    const std::uint16_t answers = *reader.Word();
    const std::uint16_t authorities = *reader.Word();
    const std::uint16_t additionals = *reader.Word();
    for (std::uint16_t i = 0; i < questions; ++i) {
        Question question;
        auto name = reader.Name();
        const auto type = name ? reader.Word() : std::nullopt;
        const auto klass = type ? reader.Word() : std::nullopt;
        if (!klass)
            return std::nullopt;
        question.Name = std::move(*name);
        question.Type = *type;
        question.Class = *klass;
        message.Questions.push_back(std::move(question));
    }
    if (!Read_Records(reader, answers, message.Answers) ||
        !Read_Records(reader, authorities, message.Authorities) ||
        !Read_Records(reader, additionals, message.Additionals))
        return std::nullopt;
    if (reader.Has(1))
        return std::nullopt; // bytes after the last record: not one message
    return message;
}

// The 512-byte limit applies to the finished message, while Read accepts up to 65535 bytes, so a
// message that was read may still be too large to write.
std::optional<std::vector<std::uint8_t>> Write(const Message& message) {
    if (message.Questions.size() > 0xFFFF || message.Answers.size() > 0xFFFF ||
        message.Authorities.size() > 0xFFFF || message.Additionals.size() > 0xFFFF)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    Put_Word(out, message.Identifier);
    Put_Word(out, message.Flags);
    Put_Word(out, static_cast<std::uint16_t>(message.Questions.size()));
    Put_Word(out, static_cast<std::uint16_t>(message.Answers.size()));
    Put_Word(out, static_cast<std::uint16_t>(message.Authorities.size()));
    Put_Word(out, static_cast<std::uint16_t>(message.Additionals.size()));
    for (const Question& question : message.Questions) {
        if (!Put_Name(out, question.Name))
            return std::nullopt;
        Put_Word(out, question.Type);
        Put_Word(out, question.Class);
    }
    if (!Put_Records(out, message.Answers) || !Put_Records(out, message.Authorities) ||
        !Put_Records(out, message.Additionals) || out.size() > Max_Message)
        return std::nullopt;
    return out;
}

// Each label is preceded by its length: "ns.vorn.test" becomes 2, ns, 4, vorn, 4, test, 0, which
// is 14 bytes. The empty name gives the single zero byte of the root.
std::optional<std::vector<std::uint8_t>> Name_Data(std::string_view name) {
    std::vector<std::uint8_t> out;
    if (name.size() > 1 && name.back() == '.')
        name.remove_suffix(1); // an absolute name: the root's empty label ends every name anyway
    while (!name.empty()) {
        const std::size_t dot = name.find('.');
        const std::string_view label = name.substr(0, dot);
        if (label.empty() || label.size() > Max_Label)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
        if (dot == std::string_view::npos)
            break;
        name.remove_prefix(dot + 1);
        // A dot with nothing after it is an empty label. The one permitted trailing dot is already
        // gone, so "a.." ends here.
        if (name.empty())
            return std::nullopt;
    }
    out.push_back(0);
    if (out.size() > Max_Name)
        return std::nullopt;
    return out;
}

std::optional<std::string> Canonical_Name(std::string_view name) {
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    // On the wire each dot turns into a length byte, and the first label's length and the closing
    // zero add two more, so at most 253 characters fit.
    if (name.empty() || name.size() + 2 > Max_Name)
        return std::nullopt;
    std::string canonical;
    std::size_t label = 0;
    for (const char c : name) {
        if (c == '.') {
            if (label == 0)
                return std::nullopt;
            label = 0;
            canonical += c;
            continue;
        }
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (!Is_Host_Byte(lower) || ++label > Max_Label)
            return std::nullopt;
        canonical += lower;
    }
    // Catches a last label that is empty, as in "a..", where one dot was dropped and another
    // remains.
    if (label == 0)
        return std::nullopt;
    return canonical;
}

std::optional<std::string> Address_Of(std::span<const std::uint8_t> data) {
    if (data.size() != 4)
        return std::nullopt;
    return std::to_string(data[0]) + '.' + std::to_string(data[1]) + '.' + std::to_string(data[2]) +
           '.' + std::to_string(data[3]);
}

} // namespace Vorn::Platform::Network::Dns
