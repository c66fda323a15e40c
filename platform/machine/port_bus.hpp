// The simulated PC's I/O port space: 65536 ports, each either served by one device model or
// floating. A read of a floating port gives all ones and a write to one is dropped, as on an
// ISA bus. Accesses are 8, 16 or 32 bits wide and name their first port; a device sees the
// port and the width as they came, so that a 32-bit register answers a 32-bit access whole.
#pragma once

#include <cstdint>
#include <vector>

namespace Vorn::Machine {

using Port = std::uint16_t;

enum class Width : std::uint8_t { Bits_8 = 0, Bits_16 = 1, Bits_32 = 2 };

// The bytes of an access of the width: 1, 2 or 4.
constexpr unsigned Bytes(Width width) {
    return 1u << static_cast<unsigned>(width);
}
// The largest value of the width.
constexpr std::uint32_t Mask(Width width) {
    return width == Width::Bits_32 ? 0xFFFF'FFFFu : (1u << (8 * Bytes(width))) - 1;
}

// What a write did: taken, or refused by the device (a register that does not take the value).
enum class Write_Outcome : std::uint8_t { TAKEN, REFUSED };

class Port_Device {
  public:
    virtual ~Port_Device() = default;
    // The value at port, of the width; only the width's bits count.
    virtual std::uint32_t In(Port port, Width width) = 0;
    // The value is within the width.
    virtual Write_Outcome Out(Port port, Width width, std::uint32_t value) = 0;
};

class Port_Bus {
  public:
    // The device answers ports first..last (first <= last). A port already served stays with
    // its device: false, and nothing changes.
    bool Attach(Port first, Port last, Port_Device& device);

    std::uint32_t In(Port port, Width width);
    Write_Outcome Out(Port port, Width width, std::uint32_t value);

  private:
    struct Range {
        Port First = 0;
        Port Last = 0;
        Port_Device* Device = nullptr;
    };
    Port_Device* Device_At(Port port) const;

    std::vector<Range> ranges_{};
};

} // namespace Vorn::Machine
