// Decoding of port-cap invocations into transfers on the bus.
#include "platform/machine/port_ranges.hpp"

namespace Vorn::Machine {

namespace {

// Turns one invocation of a port cap into accesses on the bus. Make_Port_Range checks the cap's
// raw words once, and the decoding relies on the result: First not above Last and a known width.
// Serve_Port_Request bounds the number of words, then the range's access alone picks Read or
// Write. Both decode the sent words into a fixed array before they touch the bus, while buffers
// stream through the first port once their length is checked.
constexpr Word Offset_32_Marker = 0xFFFF'FF00;

struct Transfer {
    Port Where = 0;
    std::uint32_t Value = 0;
};

Port_Answer Failure(Error_Kind error) {
    Port_Answer answer;
    answer.Error = error;
    return answer;
}

// The port at an offset of the range, when it lies inside it.
std::optional<Port> At(const Port_Range& range, Word offset) {
    // The offset is compared with the range's span, so no sum can wrap before the check. For ports
    // 0x3F8-0x3FF the span is 7: offset 7 passes and 8 does not.
    if (offset > Word{range.Last} - range.First)
        return std::nullopt;
    return static_cast<Port>(range.First + offset);
}

// A write word of an 8- or 16-bit range as (offset, value).
std::optional<std::pair<Word, std::uint32_t>> Write_Word(const Port_Range& range, Word word) {
    const std::uint32_t mask = Mask(range.Width);
    if (range.First == range.Last) {
        // The plain reading goes first, which decides between the two forms: 0x4100 on a 16-bit
        // port is the value 0x4100, but on an 8-bit port it is too wide and means 0x41 at offset
        // 0. There 0x4101 fits neither form.
        if (word <= mask)
            return std::pair<Word, std::uint32_t>{0, word};
        // The offset form at offset 0: the value from bit 8, within the width.
        if ((word & 0xFF) == 0 && (word >> 8) <= mask)
            return std::pair<Word, std::uint32_t>{0, word >> 8};
        return std::nullopt;
    }
    // Only the value is checked here; the caller passes the offset to At. With 8 bits, 0x4103
    // splits into offset 3 and value 0x41.
    if ((word >> 8) > mask)
        return std::nullopt;
    return std::pair<Word, std::uint32_t>{word & 0xFF, word >> 8};
}

Port_Answer Read(Port_Bus& bus, const Port_Range& range, const Port_Request& request) {
    Port_Answer answer;
    if (request.Has_Buffer) {
        if (!request.Writable || !request.Words.empty())
            return Failure(Error_Kind::INVALID_OPERATION);
        const unsigned size = Bytes(range.Width);
        if (request.Buffer_Length % size != 0 || request.Buffer_Length > Max_Block)
            return Failure(Error_Kind::REQUEST_ERROR);
        answer.Bytes.resize(request.Buffer_Length);
        // Every transfer reads the same port, and its bytes are stored lowest first: a 16-bit
        // value 0x1234 becomes 0x34, 0x12. A zero length reads nothing and succeeds.
        for (std::size_t at = 0; at < answer.Bytes.size(); at += size) {
            const std::uint32_t value = bus.In(range.First, range.Width);
            for (unsigned i = 0; i < size; ++i)
                answer.Bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        return answer;
    }
    if (request.Reply_Words == 0)
        return Failure(Error_Kind::INVALID_OPERATION);
    std::array<Port, Invocation::Max_Words> ports{};
    int count = 0;
    if (request.Words.empty()) {
        count = request.Reply_Words;
        ports.fill(range.First);
    } else {
        for (const Word offset : request.Words) {
            const auto port = At(range, offset);
            if (!port)
                return Failure(Error_Kind::NO_ACCESS);
            ports[static_cast<std::size_t>(count++)] = *port;
        }
    }
    // Reading can change a device, as when it takes a byte from a queue, so the reads start only
    // after every offset has passed. They run in the order of the words, and a repeated offset
    // reads its port again.
    for (int i = 0; i < count; ++i)
        answer.Words[static_cast<std::size_t>(i)] =
            bus.In(ports[static_cast<std::size_t>(i)], range.Width);
    answer.Word_Count = count;
    return answer;
}

Port_Answer Write(Port_Bus& bus, const Port_Range& range, const Port_Request& request) {
    if (request.Has_Buffer) {
        if (request.Writable || !request.Words.empty() || request.Reply_Words != 0)
            return Failure(Error_Kind::INVALID_OPERATION);
        const unsigned size = Bytes(range.Width);
        if (request.Sent.size() % size != 0)
            return Failure(Error_Kind::REQUEST_ERROR);
        for (std::size_t at = 0; at < request.Sent.size(); at += size) {
            std::uint32_t value = 0;
            // Lowest byte first, the same order in which Read fills a buffer.
            for (unsigned i = 0; i < size; ++i)
                value |= std::uint32_t{request.Sent[at + i]} << (8 * i);
            if (bus.Out(range.First, range.Width, value) == Write_Outcome::REFUSED)
                return Failure(Error_Kind::REQUEST_ERROR);
        }
        return {};
    }
    if (request.Reply_Words != 0)
        return Failure(Error_Kind::INVALID_OPERATION);
    if (request.Words.empty())
        return Failure(Error_Kind::MISSING_DATA);
    std::array<Transfer, Invocation::Max_Words> transfers{};
    std::size_t count = 0;
    // Both the count of five and the marker are needed: 0xFFFFFF04 in a shorter batch is an
    // ordinary value. With five words it selects offset 4, and the second word is written there.
    if (range.Width == Width::Bits_32 && request.Words.size() == 5 &&
        (request.Words[0] & Offset_32_Marker) == Offset_32_Marker) {
        const auto port = At(range, request.Words[0] & 0xFF);
        if (!port)
            return Failure(Error_Kind::NO_ACCESS);
        transfers[count++] = {*port, request.Words[1]};
    } else if (range.Width == Width::Bits_32) {
        // A 32-bit value leaves no room for an offset in its word, so each one goes to the first
        // port in turn.
        for (const Word value : request.Words)
            transfers[count++] = {range.First, value};
    } else {
        for (const Word word : request.Words) {
            const auto decoded = Write_Word(range, word);
            if (!decoded)
                return Failure(Error_Kind::REQUEST_ERROR);
            const auto port = At(range, decoded->first);
            if (!port)
                return Failure(Error_Kind::NO_ACCESS);
            transfers[count++] = {*port, decoded->second};
        }
    }
    // Writes made before a refusal stay made; the answer does not tell how many there were.
    for (std::size_t i = 0; i < count; ++i) {
        if (bus.Out(transfers[i].Where, range.Width, transfers[i].Value) == Write_Outcome::REFUSED)
            return Failure(Error_Kind::REQUEST_ERROR);
    }
    return {};
}

} // namespace

std::optional<Port_Range> Make_Port_Range(Word access, Word width, Word first, Word last,
                                          Error_Kind& error) {
    // The bounds are tested on the full words, before the casts below narrow them; otherwise
    // 0x10060 would pass as port 0x60.
    if (access < 1 || access > 4 || width > 2 || first > 0xFFFF || last > 0xFFFF || last < first) {
        error = Error_Kind::REQUEST_ERROR;
        return std::nullopt;
    }
    error = Error_Kind::OK;
    return Port_Range{static_cast<Port>(first), static_cast<Port>(last),
                      static_cast<std::uint8_t>(access), static_cast<Vorn::Machine::Width>(width)};
}

Port_Answer Serve_Port_Request(Port_Bus& bus, const Port_Range& range,
                               const Port_Request& request) {
    // Must come before Read and Write, whose arrays hold Max_Words entries and are filled without
    // a further check on the words sent.
    if (request.Words.size() > Invocation::Max_Words)
        return Failure(Error_Kind::TOO_MANY_WORDS);
    return range.Reads() ? Read(bus, range, request) : Write(bus, range, request);
}

} // namespace Vorn::Machine
