// Request lists and device grants from arbitrary bytes: the list reader and the line decisions,
// the refusal messages, the allowance table fed with the numbers the lines carry, and the
// framebuffer tag read from the same bytes. Nothing may read or write out of bounds, and what
// the reader and the table answer must keep their rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "programs/init/init_allowances.hpp"
#include "programs/init/init_request_lists.hpp"

namespace {

using namespace Vorn::Init;

void Require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    Request_Lists::List_Text text;
    for (std::size_t at = 0; at < bytes.size(); at += Request_Lists::Read_Size)
        text.Append(bytes.subspan(at, std::min(Request_Lists::Read_Size, bytes.size() - at)));
    Require(text.Text().size() == std::min(size, Request_Lists::Max_Text));

    Allowances::Allowance_Table table;
    Request_Lists::Line_Reader lines(text.Text());
    Request_Lists::Line line;
    std::array<char, 1200> message{};
    std::int32_t owner = 1000;
    while (lines.Next(line)) {
        Require(line.Shown.find('\n') == std::string_view::npos);
        const auto shown = Request_Lists::Refusal_Message(line.Shown, message);
        Require(!shown.empty() && shown.back() == '\n');
        for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
            const auto c = static_cast<unsigned char>(shown[i]);
            Require((c >= 0x20 && c != 0x7F) || c == '\t');
        }
        const Request_Lists::Request& request = line.Decided;
        Require(request.Count >= 0 && request.Count <= Request_Lists::Max_Numbers);
        if (request.Kind == Request_Lists::Request_Kind::REFUSED)
            continue;
        const std::uint32_t first = request.Numbers[0];
        const std::uint32_t last = request.Count > 1 ? request.Numbers[1] : first;
        const auto kind = static_cast<Allowances::Grant_Kind>(request.Numbers[2] % 3);
        const std::int32_t who = owner + static_cast<std::int32_t>(first % 4);
        if (first <= last && table.Request_Allowed(kind, who, first, last)) {
            // A grant stays its owner's: nobody else may have an overlapping range of it.
            for (const Allowances::Allowance& entry : table.Entries())
                Require(entry.Kind != kind || entry.Owner == who || entry.Last < first ||
                        entry.First > last);
        }
        Require(table.Entries().size() <= Allowances::Max_Allowances);
        ++owner;
    }

    const auto framebuffer = Allowances::Read_Framebuffer_Tag(
        size > 0, size >= 4 ? std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 : 0,
        bytes.subspan(0, std::min<std::size_t>(size, Allowances::Framebuffer_Tag_Size)));
    const auto pages = Allowances::Framebuffer_Pages(framebuffer);
    if (pages.Valid)
        Require(pages.Count != 0 && std::uint64_t{pages.First} + pages.Count <= 0x100000);
    if (size >= 8) {
        const std::uint32_t base =
            std::uint32_t{data[4]} | std::uint32_t{data[5]} << 8 | std::uint32_t{data[6]} << 16;
        const std::uint32_t count = std::uint32_t{data[7]} << (data[3] % 24);
        const auto ports = Allowances::Bar_Ports((data[2] & 1) != 0, base, count);
        if (ports.Valid)
            Require(ports.Count != 0 && std::uint64_t{ports.First} + ports.Count <= 0x10000);
    }
    return 0;
}
