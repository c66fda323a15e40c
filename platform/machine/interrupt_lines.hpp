// The PC's sixteen interrupt lines. A device raises its line; the kernel, which delivers each
// vector (32 + line) as a signal to whoever holds its interrupt cap, listens.
#pragma once

#include <cstdint>
#include <functional>

namespace Vorn::Machine {

constexpr int Interrupt_Line_Count = 16;
constexpr std::uint32_t First_Vector = 32;
constexpr std::uint32_t Last_Vector = First_Vector + Interrupt_Line_Count - 1;

class Interrupt_Lines {
  public:
    // Called once for each raise, with the vector.
    std::function<void(std::uint32_t vector)> Deliver{};

    // A line outside 0..15 is ignored.
    void Raise(int line) {
        if (line < 0 || line >= Interrupt_Line_Count)
            return;
        ++raised_[line];
        if (Deliver)
            Deliver(First_Vector + static_cast<std::uint32_t>(line));
    }
    // How often the line was raised since the machine started.
    std::uint64_t Raised(int line) const {
        return line >= 0 && line < Interrupt_Line_Count ? raised_[line] : 0;
    }

  private:
    std::uint64_t raised_[Interrupt_Line_Count]{};
};

} // namespace Vorn::Machine
