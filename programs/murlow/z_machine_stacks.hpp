// The evaluation stack and the routine frames of a running story: one fixed-size value, so
// that a snapshot is a plain copy.
#pragma once

#include <array>
#include <cstdint>

namespace Vorn::Z_Machine::Stacks {

inline constexpr unsigned Stack_Size = 1024;
inline constexpr unsigned Deepest_Call = 256;
inline constexpr unsigned Most_Locals = 15;

struct Frame {
    std::uint32_t Return_Address = 0;
    // 0 the stack, 1 .. 15 a local, 16 .. 255 a global.
    std::uint8_t Store_Variable = 0;
    std::array<std::uint16_t, Most_Locals> Locals{};
    std::uint8_t Local_Count = 0;
    // The stack's count when the frame was pushed: the routine can take no word below it.
    std::uint16_t Stack_Base = 0;
};

class Routine_Stacks {
  public:
    // Inline, as the interpreter uses them for nearly every instruction; the failures are out
    // of line.
    void Push(std::uint16_t word) {
        if (count_ == Stack_Size) [[unlikely]]
            Full();
        values_[count_++] = word;
    }
    std::uint16_t Pop() {
        Check_Top();
        return values_[--count_];
    }
    std::uint16_t Peek() const {
        Check_Top();
        return values_[count_ - 1];
    }
    void Set_Top(std::uint16_t word) {
        Check_Top();
        values_[count_ - 1] = word;
    }

    // Locals 1 .. 15 of the current routine.
    std::uint16_t Local(unsigned n) const {
        Check_Local(n);
        return frames_[depth_].Locals[n - 1];
    }
    void Set_Local(unsigned n, std::uint16_t word) {
        Check_Local(n);
        frames_[depth_].Locals[n - 1] = word;
    }

    // Pushes a frame for a called routine; its Stack_Base is set here.
    void Call_Routine(const Frame& frame);
    // Requires a frame above the main routine's.
    Frame Pop_Frame();
    const Frame& Current_Frame() const { return frames_[depth_]; }

    void Reset();

    unsigned Count() const { return count_; }
    unsigned Depth() const { return depth_; }

  private:
    // A routine can never take words that its caller pushed.
    void Check_Top() const {
        if (count_ <= frames_[depth_].Stack_Base) [[unlikely]]
            Empty();
    }
    void Check_Local(unsigned n) const {
        if (n - 1 >= frames_[depth_].Local_Count) [[unlikely]]
            Bad_Local(n);
    }
    [[noreturn]] static void Full();
    [[noreturn]] static void Empty();
    [[noreturn]] void Bad_Local(unsigned n) const;

    std::array<std::uint16_t, Stack_Size> values_{};
    std::uint16_t count_ = 0;
    std::array<Frame, Deepest_Call + 1> frames_{};
    std::uint16_t depth_ = 0;
};

// The frame of the routine being returned from; in the main routine it raises Machine_Error.
Frame Return_From_Routine(Routine_Stacks& stacks);

} // namespace Vorn::Z_Machine::Stacks
