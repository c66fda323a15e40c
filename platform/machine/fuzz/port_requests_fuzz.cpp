// Fuzzes port-range caps: ranges made from arbitrary words and arbitrary invocations of them,
// served on a bus of the machine's device models. Every port of the bus is watched: a transfer
// may only reach a port inside the range it was made through, with the range's width, and an
// answer may only carry what its request asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/machine/crt_controller.hpp"
#include "platform/machine/interrupt_lines.hpp"
#include "platform/machine/pci_configuration.hpp"
#include "platform/machine/port_ranges.hpp"
#include "platform/machine/ps2_controller.hpp"
#include "platform/machine/serial_port.hpp"

namespace {

using namespace Vorn::Machine;

void Require(bool condition) {
    if (!condition)
        std::abort();
}

const Port_Range* current = nullptr;

// A port that answers all ones, for the ports no device model serves.
struct Floating : Port_Device {
    std::uint32_t In(Port, Width width) override { return Mask(width); }
    Write_Outcome Out(Port, Width, std::uint32_t) override { return Write_Outcome::TAKEN; }
};

// Passes transfers on to a device after checking them against the range being served.
struct Guard : Port_Device {
    explicit Guard(Port_Device& inner) : device(inner) {}
    void Check(Port port, Width width) {
        Require(current != nullptr);
        Require(port >= current->First && port <= current->Last);
        Require(width == current->Width);
    }
    std::uint32_t In(Port port, Width width) override {
        Check(port, width);
        return device.In(port, width);
    }
    Write_Outcome Out(Port port, Width width, std::uint32_t value) override {
        Check(port, width);
        Require(value <= Mask(width));
        return device.Out(port, width, value);
    }
    Port_Device& device;
};

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::uint32_t Take(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count && size > 0; ++i, ++data, --size)
            value |= std::uint32_t{*data} << (8 * i);
        return value;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Interrupt_Lines interrupts;
    Crt_Controller crt;
    Serial_Port com1(Serial_Port::Com1, Serial_Port::Com1_Line, interrupts);
    Serial_Port com2(Serial_Port::Com2, Serial_Port::Com2_Line, interrupts);
    Ps2_Controller keyboard(interrupts);
    Pci_Configuration pci;
    Floating floating;
    Guard guards[] = {Guard(crt),      Guard(com1), Guard(com2),
                      Guard(keyboard), Guard(pci),  Guard(floating)};
    Port_Bus bus;
    bus.Attach(0x3D4, 0x3D5, guards[0]);
    bus.Attach(0x3F8, 0x3FF, guards[1]);
    bus.Attach(0x2F8, 0x2FF, guards[2]);
    bus.Attach(0x60, 0x60, guards[3]);
    bus.Attach(0x64, 0x64, guards[3]);
    bus.Attach(0xCF8, 0xCFF, guards[4]);
    // Every other port floats.
    const Port gaps[][2] = {{0x0000, 0x005F}, {0x0061, 0x0063}, {0x0065, 0x02F7}, {0x0300, 0x03D3},
                            {0x03D6, 0x03F7}, {0x0400, 0x0CF7}, {0x0D00, 0xFFFF}};
    for (const auto& gap : gaps)
        Require(bus.Attach(gap[0], gap[1], guards[5]));

    Input in{data, size};
    while (in.size > 0) {
        Error_Kind error{};
        const Word access = in.Take(1) % 6, width = in.Take(1) % 4;
        const Word first = in.Take(3) & 0x1FFFF, last = in.Take(3) & 0x1FFFF;
        const auto range = Make_Port_Range(access, width, first, last, error);
        Require(range.has_value() == (error == Error_Kind::OK));
        const int requests = static_cast<int>(in.Take(1) % 8) + 1;
        for (int r = 0; r < requests && range; ++r) {
            const std::uint32_t shape = in.Take(1);
            std::vector<Word> words(shape % 10);
            for (Word& w : words)
                w = (shape & 0x80) != 0 ? in.Take(4) : in.Take(2);
            std::vector<std::uint8_t> sent(in.Take(1) * 4 % 300);
            for (std::uint8_t& b : sent)
                b = static_cast<std::uint8_t>(in.Take(1));
            Port_Request request;
            request.Words = words;
            request.Reply_Words = static_cast<int>(shape >> 4 & 7);
            request.Has_Buffer = (shape & 0x10) != 0 && (shape & 0x20) != 0;
            request.Writable = (shape & 0x40) != 0;
            request.Sent = sent;
            request.Buffer_Length = in.Take(3);
            current = &*range;
            const Port_Answer answer = Serve_Port_Request(bus, *range, request);
            current = nullptr;
            Require(answer.Word_Count >= 0 && answer.Word_Count <= 8);
            if (answer.Error != Error_Kind::OK) {
                Require(answer.Word_Count == 0 && answer.Bytes.empty());
                continue;
            }
            Require(range->Reads() || (answer.Word_Count == 0 && answer.Bytes.empty()));
            Require(answer.Bytes.empty() || answer.Bytes.size() == request.Buffer_Length);
            Require(answer.Bytes.size() <= Max_Block);
        }
    }
    return 0;
}
