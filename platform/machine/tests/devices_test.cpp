// The simulated PC's devices as a process reaches them: port-range caps served on the port bus
// (the CRT cursor, the UARTs, the PS/2 controller, PCI configuration), and the machine's memory,
// boot tags, key script and clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine/boot_tags.hpp"
#include "platform/machine/machine.hpp"
#include "platform/machine/port_ranges.hpp"
#include "platform/machine/scan_codes.hpp"

namespace {

using namespace Vorn::Machine;
using Vorn::Invocation::Error_Kind;
using Vorn::Invocation::Word;

// A machine and a way to invoke port caps on it as a process does.
class Machine_Devices : public testing::Test {
  protected:
    std::unique_ptr<Pc> pc;

    virtual Machine_Options Options() { return {}; }

    // Made here, once the fixture's options can be asked for.
    void SetUp() override {
        pc = std::make_unique<Pc>(Options());
        std::string error;
        ASSERT_TRUE(pc->Start(error)) << error;
    }
    Pc& Machine() { return *pc; }

    static Port_Range Range(Word access, Word width, Word first, Word last) {
        Error_Kind error{};
        const auto range = Make_Port_Range(access, width, first, last, error);
        EXPECT_TRUE(range) << first << ".." << last;
        return range.value_or(Port_Range{});
    }
    Port_Answer Send(const Port_Range& range, std::initializer_list<Word> words) {
        const std::vector<Word> sent(words);
        Port_Request request;
        request.Words = sent;
        return Serve_Port_Request(Machine().Ports(), range, request);
    }
    // One read: the offset sent when given, else nothing sent and one word asked for.
    Word In(const Port_Range& range, std::optional<Word> offset = std::nullopt) {
        std::vector<Word> sent;
        if (offset)
            sent.push_back(*offset);
        Port_Request request;
        request.Words = sent;
        request.Reply_Words = 1;
        const Port_Answer answer = Serve_Port_Request(Machine().Ports(), range, request);
        EXPECT_EQ(answer.Error, Error_Kind::OK);
        EXPECT_EQ(answer.Word_Count, 1);
        return answer.Words[0];
    }
};

TEST_F(Machine_Devices, PortRangesAreMadeOnlyFromWordsThatDescribeOne) {
    struct Case {
        Word access, width, first, last;
        bool made;
    };
    const Case cases[] = {
        {1, 0, 0x3F8, 0x3F8, true},   {2, 0, 0x3FD, 0x3FD, true},   {3, 0, 0x3D4, 0x3D5, true},
        {4, 1, 0x1F0, 0x1F7, true},   {4, 2, 0xCFC, 0xCFC, true},   {3, 2, 0, 0xFFFF, true},
        {0, 0, 0x60, 0x60, false},    {5, 0, 0x60, 0x60, false},    {2, 3, 0x60, 0x60, false},
        {2, 0, 0x64, 0x60, false},    {2, 0, 0x60, 0x10000, false}, {2, 0, 0x10000, 0x10000, false},
        {2, 0xFFFFFFFF, 0, 0, false},
    };
    for (const Case& c : cases) {
        Error_Kind error{};
        const auto range = Make_Port_Range(c.access, c.width, c.first, c.last, error);
        EXPECT_EQ(range.has_value(), c.made) << c.access << " " << c.width << " " << c.first;
        EXPECT_EQ(error, c.made ? Error_Kind::OK : Error_Kind::REQUEST_ERROR);
    }
}

TEST_F(Machine_Devices, CrtCursorIsSetByOneBatchAndReadThroughTheDataRegister) {
    // The VGA console's cursor update: four writes in one invocation on the index/data pair,
    // then reading registers 14 and 15 back through a read cap of the data register.
    const Port_Range pair = Range(3, 0, 0x3D4, 0x3D5);
    const Port_Range data = Range(2, 0, 0x3D5, 0x3D5);
    ASSERT_EQ(Send(pair, {0 | 14 << 8, 1 | 0x07 << 8, 0 | 15 << 8, 1 | 0xCF << 8}).Error,
              Error_Kind::OK);
    EXPECT_EQ(Machine().Crt().Cursor(), 1999);
    Send(pair, {0 | 14 << 8});
    EXPECT_EQ(In(data), 0x07u);
    Send(pair, {0 | 15 << 8});
    EXPECT_EQ(In(data), 0xCFu);
    // A 16-bit write to the index port sets index and data at once.
    const Port_Range wide = Range(3, 1, 0x3D4, 0x3D5);
    ASSERT_EQ(Send(wide, {0 | 0x2A0E << 8}).Error, Error_Kind::OK);
    EXPECT_EQ(Machine().Crt().Cursor(), 0x2ACF);
}

TEST_F(Machine_Devices, PortRequestsOutsideTheirRangeOrWidthAreRefusedAndMoveNothing) {
    const Port_Range pair = Range(3, 0, 0x3D4, 0x3D5);
    Machine().Crt().Set_Cursor(0x0102);
    struct Case {
        const char* what;
        Port_Range range;
        std::vector<Word> words;
        Error_Kind error;
    };
    const std::vector<Case> cases{
        {"an offset past the range", pair, {0 | 14 << 8, 2 | 0x55 << 8}, Error_Kind::NO_ACCESS},
        {"a value wider than 8 bits",
         pair,
         {0 | 14 << 8, 1 | 0x155 << 8},
         Error_Kind::REQUEST_ERROR},
        {"a one-port value wider than 8 bits",
         Range(1, 0, 0x3D5, 0x3D5),
         {0x1FF},
         Error_Kind::REQUEST_ERROR},
        {"a write with nothing to write", pair, {}, Error_Kind::MISSING_DATA},
        {"a 32-bit offset form past the range",
         Range(1, 2, 0xCFC, 0xCFC),
         {0xFFFFFF04, 0x12345678, 0, 0, 0},
         Error_Kind::NO_ACCESS},
    };
    for (const Case& c : cases) {
        Port_Request request;
        request.Words = c.words;
        EXPECT_EQ(Serve_Port_Request(Machine().Ports(), c.range, request).Error, c.error) << c.what;
    }
    // The batch with a bad word wrote nothing of its good ones before it.
    EXPECT_EQ(Machine().Crt().Cursor(), 0x0102);

    // Reads: an offset past a one-port range, a write on a read cap, a read on a write cap, a
    // buffer on a read cap that is not writable, and a block that is not whole 16-bit transfers.
    const Port_Range status = Range(2, 0, 0x3FD, 0x3FD);
    Port_Request past;
    const std::vector<Word> one{1};
    past.Words = one;
    past.Reply_Words = 1;
    EXPECT_EQ(Serve_Port_Request(Machine().Ports(), status, past).Error, Error_Kind::NO_ACCESS);
    past.Reply_Words = 0;
    EXPECT_EQ(Serve_Port_Request(Machine().Ports(), status, past).Error,
              Error_Kind::INVALID_OPERATION);
    past.Reply_Words = 1;
    EXPECT_EQ(Serve_Port_Request(Machine().Ports(), Range(1, 0, 0x3F8, 0x3F8), past).Error,
              Error_Kind::INVALID_OPERATION);
    Port_Request sent;
    sent.Has_Buffer = true;
    EXPECT_EQ(Serve_Port_Request(Machine().Ports(), status, sent).Error,
              Error_Kind::INVALID_OPERATION);
    Port_Request odd;
    odd.Has_Buffer = true;
    odd.Writable = true;
    odd.Buffer_Length = 3;
    EXPECT_EQ(Serve_Port_Request(Machine().Ports(), Range(4, 1, 0x1F0, 0x1F7), odd).Error,
              Error_Kind::REQUEST_ERROR);
    odd.Buffer_Length = Max_Block + 2;
    EXPECT_EQ(Serve_Port_Request(Machine().Ports(), Range(4, 1, 0x1F0, 0x1F7), odd).Error,
              Error_Kind::REQUEST_ERROR);
    // A writable buffer on a write cap is refused too.
    Port_Request back;
    back.Has_Buffer = true;
    back.Writable = true;
    back.Buffer_Length = 4;
    EXPECT_EQ(Serve_Port_Request(Machine().Ports(), Range(3, 0, 0x3F8, 0x3FF), back).Error,
              Error_Kind::INVALID_OPERATION);
}

class Machine_Serial : public Machine_Devices {
  protected:
    std::string log = testing::TempDir() + "serial_" + std::to_string(getpid()) + ".log";
    Machine_Options Options() override {
        Machine_Options options;
        std::remove(log.c_str());
        options.Serial_Log = log;
        return options;
    }
    void TearDown() override { std::remove(log.c_str()); }
};

TEST_F(Machine_Serial, UartSendsToTheSerialLogAndShowsTheTransmitterEmpty) {
    // The serial mirror's way: poll line status for bit 16#20#, then up to 8 bare bytes a batch.
    const Port_Range com1 = Range(1, 0, 0x3F8, 0x3F8);
    const Port_Range com1_status = Range(2, 0, 0x3FD, 0x3FD);
    const Port_Range com2 = Range(1, 0, 0x2F8, 0x2F8);
    EXPECT_EQ(In(com1_status) & 0x60, 0x60u);
    ASSERT_EQ(Send(com1, {'h', 'e', 'l', 'l', 'o', ' '}).Error, Error_Kind::OK);
    ASSERT_EQ(Send(com2, {'2'}).Error, Error_Kind::OK);
    // The offset form at offset 0 sends the same.
    ASSERT_EQ(Send(com1, {'!' << 8, '\n'}).Error, Error_Kind::OK);
    EXPECT_EQ(Machine().Serial_Output(), "hello 2!\n");
    std::ifstream file(log);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(), "hello 2!\n");
    // A block of bytes from a buffer.
    const std::string block = "block\n";
    Port_Request request;
    request.Has_Buffer = true;
    request.Sent = {reinterpret_cast<const std::uint8_t*>(block.data()), block.size()};
    ASSERT_EQ(Serve_Port_Request(Machine().Ports(), com1, request).Error, Error_Kind::OK);
    EXPECT_EQ(Machine().Serial_Output(), "hello 2!\nblock\n");
}

TEST_F(Machine_Devices, UartLoopbackDivisorAndInterrupts) {
    const Port_Range com1 = Range(3, 0, 0x3F8, 0x3FF);
    const Port_Range com1_in = Range(4, 0, 0x3F8, 0x3FF);
    std::vector<Word> vectors;
    Machine().Interrupts().Deliver = [&](Word vector) { vectors.push_back(vector); };
    // The divisor latch takes the data register's writes: nothing is sent.
    Send(com1, {3 | 0x83 << 8, 0 | 0x01 << 8, 1 | 0x00 << 8, 3 | 0x03 << 8});
    EXPECT_EQ(Machine().Serial_Output(), "");
    // Loopback: a sent byte comes back as received data (line status bit 0).
    Send(com1, {4 | 0x1B << 8, 0 | 'x' << 8});
    EXPECT_EQ(Machine().Serial_Output(), "");
    EXPECT_EQ(In(com1_in, 5) & 0x01, 0x01u);
    EXPECT_EQ(In(com1_in, 0), Word{'x'});
    EXPECT_EQ(In(com1_in, 5) & 0x01, 0x00u);
    // The transmitter-empty interrupt, through OUT2: COM1 is line 4, vector 36.
    Send(com1, {4 | 0x08 << 8, 1 | 0x02 << 8});
    EXPECT_EQ(vectors, std::vector<Word>{36});
    EXPECT_EQ(In(com1_in, 2) & 0x0F, 0x02u); // identity: transmitter empty, taken by this read
    EXPECT_EQ(In(com1_in, 2) & 0x0F, 0x01u); // nothing pending
    Send(com1, {0 | 'y' << 8});
    EXPECT_EQ(vectors, (std::vector<Word>{36, 36}));
    EXPECT_EQ(Machine().Serial_Output(), "y");
}

class Machine_Keyboard : public Machine_Devices {
  protected:
    Machine_Options Options() override {
        Machine_Options options;
        options.Key_Lines = {"Erase", "second", "third"};
        return options;
    }
    // What restore's key loop reads: codes while status bit 0 is set, with their status, up to
    // the release of Enter, where it stops reading.
    std::vector<std::pair<Word, Word>> Drain() {
        const Port_Range status = Range(2, 0, 0x64, 0x64);
        const Port_Range data = Range(2, 0, 0x60, 0x60);
        std::vector<std::pair<Word, Word>> read;
        for (Word s = In(status); (s & 1) != 0; s = In(status)) {
            read.emplace_back(In(data), s);
            if (read.back().first == 0x9C)
                break;
        }
        return read;
    }
    static std::vector<Word> Codes(const std::vector<std::pair<Word, Word>>& read) {
        std::vector<Word> codes;
        for (const auto& [code, status] : read)
            codes.push_back(code);
        return codes;
    }
};

TEST_F(Machine_Keyboard, KeyLinesArriveAsSetOneScanCodesOneLineEach) {
    std::vector<Word> vectors;
    Machine().Interrupts().Deliver = [&](Word vector) { vectors.push_back(vector); };
    // Shift around the capital, make and break of each key, Enter last.
    const std::vector<Word> erase{0x2A, 0x12, 0x92, 0xAA, 0x13, 0x93, 0x1E,
                                  0x9E, 0x1F, 0x9F, 0x12, 0x92, 0x1C, 0x9C};
    const auto first = Drain();
    EXPECT_EQ(Codes(first), erase);
    for (const auto& [code, status] : first)
        EXPECT_EQ(status & 0x20, 0u) << code; // keyboard bytes, not the mouse's
    // IRQ 1 (vector 33) for each byte that reached the buffer.
    EXPECT_EQ(vectors.size(), erase.size());
    EXPECT_EQ(vectors.front(), 33u);
    // The next line was taken by a console, so the keyboard gets the one after it.
    EXPECT_EQ(Machine().Take_Key_Line(), "second");
    const auto third = Codes(Drain());
    ASSERT_FALSE(third.empty());
    EXPECT_EQ(third.front(), 0x14u); // t
    EXPECT_EQ(Drain().size(), 0u);
    EXPECT_EQ(Machine().Take_Key_Line(), std::nullopt);
}

TEST_F(Machine_Keyboard, ControllerAndDeviceCommandsAreAnsweredBeforeTypedKeys) {
    const Port_Range command = Range(1, 0, 0x64, 0x64);
    const Port_Range data_out = Range(1, 0, 0x60, 0x60);
    struct Case {
        const char* what;
        Port_Range port;
        std::vector<Word> words;
        std::vector<std::pair<Word, Word>> answer; // code, status bit 5
    };
    Machine().Keyboard().Out(0x64, Width::Bits_8, 0xAD); // keys held back while we talk
    const std::vector<Case> cases{
        {"self test", command, {0xAA}, {{0x55, 0}}},
        {"keyboard port test", command, {0xAB}, {{0x00, 0}}},
        {"configuration read", command, {0x20}, {{0x55, 0}}},
        {"keyboard reset", data_out, {0xFF}, {{0xFA, 0}, {0xAA, 0}}},
        {"LEDs with their argument", data_out, {0xED, 0x07}, {{0xFA, 0}, {0xFA, 0}}},
        {"mouse reset", command, {0xD4}, {}},
        {"", data_out, {0xFF}, {{0xFA, 0x20}, {0xAA, 0x20}, {0x00, 0x20}}},
    };
    for (const Case& c : cases) {
        for (const Word w : c.words)
            Send(c.port, {w});
        std::vector<std::pair<Word, Word>> got;
        for (const auto& [code, status] : Drain())
            got.emplace_back(code, status & 0x20);
        EXPECT_EQ(got, c.answer) << c.what;
    }
    // Enabling the keyboard lets the typed keys through.
    Send(command, {0xAE});
    EXPECT_EQ(Codes(Drain()).size(), 14u);
}

TEST_F(Machine_Devices, PciConfigurationShowsTheIdeControllerAndKeepsTheCommandRule) {
    const Port_Range address = Range(1, 2, 0xCF8, 0xCF8);
    const Port_Range data_out = Range(1, 2, 0xCFC, 0xCFC);
    const Port_Range data_in = Range(2, 2, 0xCFC, 0xCFC);
    const Port_Range bytes_in = Range(4, 0, 0xCFC, 0xCFF);
    const auto select = [&](Word device, Word offset) {
        Send(address, {0x8000'0000u | device << 11 | offset});
    };
    struct Read {
        const char* what;
        Word device, offset, value;
    };
    const Read reads[] = {
        {"IDE vendor and device", 1, 0x00, 0x7010'8086},
        {"IDE class: mass storage, IDE, bus master", 1, 0x08, 0x0101'8000},
        {"IDE BAR 0 to 3 unused", 1, 0x10, 0},
        {"host bridge", 0, 0x00, 0x1237'8086},
        {"no device 2", 2, 0x00, 0xFFFF'FFFF},
        {"IDE interrupt line and pin", 1, 0x3C, 0x0000'010E},
    };
    for (const Read& r : reads) {
        select(r.device, r.offset);
        EXPECT_EQ(In(data_in), r.value) << r.what;
    }
    // BAR 4: a 16-port I/O range at a non-zero base; sizing with all ones shows the size.
    select(1, 0x20);
    const Word bar = In(data_in);
    EXPECT_EQ(bar & 1, 1u);
    EXPECT_NE(bar & 0xFFFC, 0u);
    Send(data_out, {0xFFFF'FFFF});
    EXPECT_EQ(In(data_in), 0x0000'FFF1u);
    Send(data_out, {bar});
    EXPECT_EQ(In(data_in), bar);
    // A byte read at 16#CFD# is the dword's second byte.
    select(1, 0x00);
    EXPECT_EQ(In(bytes_in, 1), 0x80u);

    // The command register takes the bits of 16#407# and refuses a write with any other.
    select(1, 0x04);
    const Word command = In(data_in) & 0xFFFF;
    EXPECT_EQ(command & ~0x407u, 0u);
    EXPECT_EQ(Send(data_out, {command & 0x407}).Error, Error_Kind::OK);
    EXPECT_EQ(In(data_in) & 0xFFFF, command);
    EXPECT_EQ(Send(data_out, {0x100}).Error, Error_Kind::REQUEST_ERROR);
    EXPECT_EQ(In(data_in) & 0xFFFF, command);
    EXPECT_EQ(Send(data_out, {0x0001}).Error, Error_Kind::OK);
    EXPECT_EQ(In(data_in) & 0xFFFF, 0x0001u);
    // The 32-bit offset form reaches the command register's high byte at 16#CFD#: bit 10.
    const Port_Range wide_out = Range(3, 0, 0xCFC, 0xCFF);
    EXPECT_EQ(Send(wide_out, {1 | 0x04 << 8}).Error, Error_Kind::OK);
    EXPECT_EQ(In(data_in) & 0xFFFF, 0x0401u);
    EXPECT_EQ(Send(wide_out, {1 | 0x08 << 8}).Error, Error_Kind::REQUEST_ERROR);
    EXPECT_EQ(In(data_in) & 0xFFFF, 0x0401u);
    // The host bridge keeps its command register as it is and refuses the same other bits.
    select(0, 0x04);
    EXPECT_EQ(Send(data_out, {0x0407}).Error, Error_Kind::OK);
    EXPECT_EQ(In(data_in) & 0xFFFF, 0x0006u);
    EXPECT_EQ(Send(data_out, {0x100}).Error, Error_Kind::REQUEST_ERROR);
    EXPECT_EQ(In(data_in) & 0xFFFF, 0x0006u);
    // Vendor and device ids do not change.
    select(1, 0x00);
    Send(data_out, {0});
    EXPECT_EQ(In(data_in), 0x7010'8086u);
}

TEST(Boot_Tags, TagsHaveTheLayoutInitReads) {
    const auto line = Boot_Tags::Command_Line("self-tests serial-console");
    ASSERT_EQ(line.size(), 8u + 25 + 1);
    EXPECT_EQ(line[0], 1);
    EXPECT_EQ(line[4], 34);
    EXPECT_EQ(std::string(line.begin() + 8, line.end() - 1), "self-tests serial-console");
    EXPECT_EQ(line.back(), 0);

    Boot_Tags::Framebuffer framebuffer{0xE000'0000, 4096, 1024, 768, 32};
    const auto tag = Boot_Tags::Framebuffer_Tag(framebuffer);
    const auto word = [&](std::size_t at) {
        return Word{tag[at]} | Word{tag[at + 1]} << 8 | Word{tag[at + 2]} << 16 |
               Word{tag[at + 3]} << 24;
    };
    ASSERT_EQ(tag.size(), 38u);
    EXPECT_EQ(word(0), 8u);
    EXPECT_EQ(word(4), 38u);
    EXPECT_EQ(word(8), 0xE000'0000u); // the address's low half, then the high half
    EXPECT_EQ(word(12), 0u);
    EXPECT_EQ(word(16), 4096u); // pitch
    EXPECT_EQ(word(20), 1024u); // width
    EXPECT_EQ(word(24), 768u);  // height
    EXPECT_EQ(tag[28], 32);     // bits per pixel
    EXPECT_EQ(tag[29], 1);      // direct colour
}

TEST(Physical_Memory, DeviceRunsStayInsideTheFirstMegabyteAndNeverReachPageZero) {
    struct Case {
        Page_Run run;
        bool allowed;
    };
    const Case cases[] = {
        {{156, 2}, true},         {{0x01, 0x9F}, true},     {{0xB8, 1}, true},
        {{0xFF, 1}, true},        {{0x01, 0xFF}, true},     {{0, 1}, false},
        {{0xF0, 0x20}, false},    {{0x100, 1}, false},      {{5, 0}, false},
        {{2, 0xFFFFFFFF}, false}, {{0xFFFFFFFF, 2}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Device_Run_Allowed(c.run), c.allowed) << c.run.First << "+" << c.run.Count;
}

TEST(Physical_Memory, RunsAreBackedByLowMemoryOrTheFramebuffer) {
    Physical_Memory memory;
    std::string error;
    ASSERT_TRUE(memory.Create(640, 480, error)) << error;
    const auto text = memory.Backing_Of({Text_Page, 1});
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Offset, Text_Page);
    // The text buffer is page 16#B8# of low memory.
    memory.Text()[0] = 0x0741;
    EXPECT_EQ(memory.Low_Memory()[0xB8000], 0x41);
    const Page_Run framebuffer = memory.Framebuffer_Pages();
    EXPECT_EQ(framebuffer.First, Framebuffer_First_Page);
    EXPECT_EQ(framebuffer.Count, 640u * 480 * 4 / 4096);
    const auto pixels = memory.Backing_Of({framebuffer.First + 1, framebuffer.Count - 1});
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->Offset, 1u);
    EXPECT_NE(pixels->Fd, text->Fd);
    EXPECT_FALSE(memory.Backing_Of({framebuffer.First, framebuffer.Count + 1}));
    EXPECT_FALSE(memory.Backing_Of({0xFF, 2}));
    EXPECT_FALSE(memory.In_Framebuffer({0xB8, 1}));

    Physical_Memory without;
    ASSERT_TRUE(without.Create(0, 0, error)) << error;
    EXPECT_FALSE(without.Has_Framebuffer());
    EXPECT_FALSE(without.Backing_Of({Framebuffer_First_Page, 1}));
    EXPECT_TRUE(without.Pixels().empty());
}

TEST_F(Machine_Devices, BootTextFillsTheTopRowsAndLeavesTheCursorBelow) {
    const std::vector<std::string> lines{"Vorn boot loader", "booting hd0"};
    Machine().Show_Boot_Text(lines);
    const auto text = Machine().Memory().Text();
    EXPECT_EQ(text[0], 0x0756);            // 'V'
    EXPECT_EQ(text[80 + 8], 0x0700 | 'h'); // "booting hd0"
    EXPECT_EQ(text[2 * 80], 0x0720);
    EXPECT_EQ(Machine().Crt().Cursor(), 160);
    // More lines than the screen holds: the last 24, the cursor on the bottom row.
    std::vector<std::string> many;
    for (int i = 0; i < 30; ++i)
        many.push_back("line " + std::to_string(i));
    Machine().Show_Boot_Text(many);
    EXPECT_EQ(text[0], 0x0700 | 'l');
    EXPECT_EQ(text[5], 0x0700 | '6');
    EXPECT_EQ(Machine().Crt().Cursor(), 24 * 80);
    EXPECT_EQ(Machine().Boot_Tag(8), std::nullopt);
    EXPECT_EQ(Machine().Boot_Tag(2), std::nullopt);
    ASSERT_TRUE(Machine().Boot_Tag(1));
}

TEST(Scan_Codes, RestoresKeyMapReadsBackWhatIsTyped) {
    // Restore's map of set-1 codes: 2 to 11, 16 to 25, 30 to 38, 44 to 50, 57 blank.
    struct Case {
        char character;
        std::uint8_t make;
        bool shifted;
    };
    const Case cases[] = {{'1', 2, false},  {'0', 11, false}, {'q', 16, false}, {'p', 25, false},
                          {'a', 30, false}, {'l', 38, false}, {'z', 44, false}, {'m', 50, false},
                          {' ', 57, false}, {'E', 18, true},  {'!', 2, true},   {'/', 0x35, false},
                          {'?', 0x35, true}};
    for (const Case& c : cases) {
        const auto key = Scan_Codes::Position(c.character);
        ASSERT_TRUE(key) << c.character;
        EXPECT_EQ(key->Make, c.make) << c.character;
        EXPECT_EQ(key->Shifted, c.shifted) << c.character;
    }
    EXPECT_FALSE(Scan_Codes::Position('\x01'));
    EXPECT_EQ(Scan_Codes::Typing("a\x01"), (std::vector<std::uint8_t>{0x1E, 0x9E, 0x1C, 0x9C}));
    EXPECT_EQ(Scan_Codes::Key_Words("hi\x7F"), (std::vector<std::uint32_t>{'h', 'i', '\n'}));
}

TEST(Machine_Clock, FastTimeSkipsToATimerButNeverBackAndPlainTimeNever) {
    Clock fast(true);
    const std::int64_t now = fast.Now_Ns();
    fast.Skip_To(now + 10'000'000'000);
    EXPECT_GE(fast.Now_Ns(), now + 10'000'000'000);
    EXPECT_LT(fast.Now_Ns(), now + 11'000'000'000);
    EXPECT_GE(fast.Ticks(), 10'000u);
    const std::int64_t later = fast.Now_Ns();
    fast.Skip_To(now);
    EXPECT_GE(fast.Now_Ns(), later);
    EXPECT_EQ(fast.Host_Wait_Ns(now), 0);

    Clock plain(false);
    const std::int64_t start = plain.Now_Ns();
    plain.Skip_To(start + 10'000'000'000);
    EXPECT_LT(plain.Now_Ns(), start + 1'000'000'000);
    EXPECT_GT(plain.Host_Wait_Ns(start + 10'000'000'000), 9'000'000'000);
}

} // namespace
