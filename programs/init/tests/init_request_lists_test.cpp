// Cap-request lists as init reads them: lines and their decisions as a table, the list's
// limits and comments, and the refusal line's escaping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/init/init_request_lists.hpp"

namespace {

using namespace Vorn::Init::Request_Lists;
using Kind = Request_Kind;

// One row of the table. The defaults are what the commonest rows expect, so a row spells out just
// the fields in which it differs, and a refused row needs no more than its line and its kind.
struct Line_Case {
    std::string Line;
    Kind Expected;
    int Count = 0;
    std::vector<std::uint32_t> Numbers{};
    bool Privileged = true;
    Port_Width Width = Port_Width::BITS_8;
    bool Needs_Device = false;
};

TEST(Init_Request_Lines, EachLineIsDecidedByItsNameAndCountOfNumbers) {
    const std::vector<Line_Case> cases{
        {"create-endpoint", Kind::CREATE_ENDPOINT, 0, {}, false},
        {"create-signal", Kind::CREATE_SIGNAL, 0, {}, false},
        {"rescind-endpoint", Kind::RESCIND_ENDPOINT},
        {"get-ticks", Kind::GET_TICKS},
        {"timer", Kind::TIMER},
        {"register-interrupt 46", Kind::REGISTER_INTERRUPT, 1, {46}},
        {"device-page 0xb8", Kind::DEVICE_PAGE, 1, {184}},
        {"device-pages 32 17", Kind::DEVICE_PAGES, 2, {32, 17}},
        {"framebuffer", Kind::FRAMEBUFFER},
        {"port-in-8 0x60", Kind::PORT_IN, 1, {0x60}},
        {"port-in-8\t0x1F0  0X1f7", Kind::PORT_IN_RANGE, 2, {0x1F0, 0x1F7}},
        {"port-out-8 1016", Kind::PORT_OUT, 1, {1016}},
        {"port-out-8 0x3F8 0x3FF", Kind::PORT_OUT_RANGE, 2, {0x3F8, 0x3FF}},
        {"pci-device 0x8086 0x7010 0", Kind::PCI_DEVICE, 3, {0x8086, 0x7010, 0}},
        {"pci-interrupt", Kind::PCI_INTERRUPT, 0, {}, true, Port_Width::BITS_8, true},
        {"pci-port-in-16 4", Kind::PCI_PORT_IN, 1, {4}, true, Port_Width::BITS_16, true},
        {"pci-port-out-32 4", Kind::PCI_PORT_OUT, 1, {4}, true, Port_Width::BITS_32, true},
        {"pci-port-in-8 0", Kind::PCI_PORT_IN, 1, {0}, true, Port_Width::BITS_8, true},
        {"bank 1024 16", Kind::BANK, 2, {1024, 16}},
        {"boot-tag 1", Kind::BOOT_TAG, 1, {1}},
        {"boot-tag 8", Kind::BOOT_TAG, 1, {8}},
        // The largest values: a digit is still taken while the value is at most 16#FFFFFF#.
        {"device-page 0xFFFFFFF", Kind::DEVICE_PAGE, 1, {0xFFFFFFF}},
        {"device-page 167772159", Kind::DEVICE_PAGE, 1, {167772159}},
        // Refused: no form of that name and count, a malformed number, a fourth number.
        {"register-interrupt", Kind::REFUSED},
        {"device-page 1 2", Kind::REFUSED},
        {"boot-tag 2", Kind::REFUSED},
        {"create-endpoint 5", Kind::REFUSED},
        {"Create-Endpoint", Kind::REFUSED},
        {"port-in-16 0x60", Kind::REFUSED},
        {"device-page 0x", Kind::REFUSED},
        {"device-page 0xg", Kind::REFUSED},
        {"device-page 12a", Kind::REFUSED},
        {"device-page -1", Kind::REFUSED},
        {"device-page 0x10000000", Kind::REFUSED},
        {"device-page 1677721600", Kind::REFUSED},
        {"pci-device 1 2 3 4", Kind::REFUSED},
        {"bank 1 2 3 4 5", Kind::REFUSED},
        {"a-name-of-more-than-thirty-two-characters-long", Kind::REFUSED},
    };
    for (const Line_Case& c : cases) {
        const Request request = Decide(c.Line);
        EXPECT_EQ(request.Kind, c.Expected) << c.Line;
        // A refused line is compared by kind alone; what the request's other fields hold then is
        // left open.
        if (c.Expected == Kind::REFUSED)
            continue;
        // The count is compared apart from the numbers because the loop below looks at no more
        // numbers than the row lists: a row with too few would otherwise pass unnoticed.
        EXPECT_EQ(request.Count, c.Count) << c.Line;
        for (std::size_t i = 0; i < c.Numbers.size(); ++i)
            EXPECT_EQ(request.Numbers[i], c.Numbers[i]) << c.Line << " number " << i;
        EXPECT_EQ(request.Privileged, c.Privileged) << c.Line;
        EXPECT_EQ(request.Width, c.Width) << c.Line;
        EXPECT_EQ(request.Needs_Pci_Device, c.Needs_Device) << c.Line;
    }
}

// Reads the text to its end and gives each shown line in order. The lines are copied into strings,
// since the one Line is filled anew by every call to Next. If kinds is given, one kind is appended
// for each line shown, so the two lists run side by side.
std::vector<std::string> Shown_Lines(const std::string& text, std::vector<Kind>* kinds = nullptr) {
    std::vector<std::string> shown;
    Line_Reader reader(text);
    Line line;
    while (reader.Next(line)) {
        shown.emplace_back(line.Shown);
        if (kinds != nullptr)
            kinds->push_back(line.Decided.Kind);
    }
    return shown;
}

TEST(Init_Request_Lists, CommentsCarriageReturnsAndEmptyLinesAreSkipped) {
    std::vector<Kind> kinds;
    const auto shown = Shown_Lines("# the console's caps\n"
                                   "\n"
                                   "   \t\n"
                                   "  device-page 0xb8  # the text page\n"
                                   "create-signal\r\n"
                                   "\t# only a comment\n"
                                   "timer#no blank before the comment\n"
                                   "port-out-8 0x3F8",
                                   &kinds);
    // A shown line ends at its comment sign or carriage return, but its blanks stay, both the
    // leading ones and those before the comment. The last line counts although no newline ends it.
    EXPECT_EQ(shown, (std::vector<std::string>{"  device-page 0xb8  ", "create-signal", "timer",
                                               "port-out-8 0x3F8"}));
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::DEVICE_PAGE, Kind::CREATE_SIGNAL, Kind::TIMER,
                                        Kind::PORT_OUT}));
}

TEST(Init_Request_Lists, OnlyTheFirst1024BytesAreKeptAndACutLineIsDecidedAsCut) {
    // 1008 bytes of comment line, then a request cut by the limit inside its number.
    const std::string filler = "#" + std::string(1006, '.') + "\n";
    // The filler is 1 + 1006 + 1 = 1008 bytes, which leaves 16 of the 1024, exactly the length of
    // "device-page 0x12". The rest of the number and the whole second request lie beyond the
    // limit.
    const std::string list = filler + "device-page 0x12345\ncreate-endpoint\n";
    List_Text text;
    const auto bytes = reinterpret_cast<const std::uint8_t*>(list.data());
    std::size_t kept = 0;
    // The list arrives in pieces of Read_Size, the last one being whatever is left. Append gives
    // the number of bytes it kept, so the sum stops at the limit although the list is 1044 bytes
    // long.
    for (std::size_t at = 0; at < list.size(); at += Read_Size)
        kept += text.Append({bytes + at, std::min(Read_Size, list.size() - at)});
    EXPECT_EQ(kept, Max_Text);
    ASSERT_EQ(text.Text().size(), Max_Text);
    std::vector<Kind> kinds;
    const auto shown = Shown_Lines(std::string(text.Text()), &kinds);
    EXPECT_EQ(shown, (std::vector<std::string>{"device-page 0x12"}));
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_EQ(kinds[0], Kind::DEVICE_PAGE);
    EXPECT_EQ(Decide(shown[0]).Numbers[0], 0x12u);
}

TEST(Init_Request_Lists, ARefusalEchoesTheLineWithItsControlBytesWrittenOut) {
    std::array<char, 4096> out{};
    // A tab is echoed as it is, while other control bytes become a backslash, an x and two
    // hexadecimal digits. The last line holds a zero byte, so its string is built with its length
    // of 8; without that it would end at the zero.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"boot-tag 2", "init: refused cap request: boot-tag 2\n"},
        {"  tab\there", "init: refused cap request:   tab\there\n"},
        {std::string("x\x1b[2J\x7f\0y", 8), "init: refused cap request: x\\x1b[2J\\x7f\\x00y\n"},
    };
    // All cases write into the same array, so each message is compared before the next one is
    // made.
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(Refusal_Message(line, out), expected);

    // A message that does not fit is cut, never split inside an escape, and ends its line.
    std::array<char, 32> small{};
    // The words before the line take 27 bytes, one escape 4 and the newline 1, which fills the 32
    // exactly. The second escape has no room and is left out whole.
    const std::string_view cut = Refusal_Message("\x01\x02\x03", small);
    EXPECT_EQ(cut, "init: refused cap request: \\x01\n");
}

} // namespace
