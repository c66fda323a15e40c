// Stack and frame operations with the limits a story can reach.
#include "programs/murlow/z_machine_stacks.hpp"

#include "library/kernel/errors.hpp"
#include "programs/murlow/z_machine.hpp"

namespace Vorn::Z_Machine::Stacks {

// Keeps the evaluation stack and the routine frames in step: a call records the word count as the
// new frame's base, and a return cuts the stack back to it. Limits that a story can reach raise
// Machine_Error, misuse by the caller raises Program_Error.
void Routine_Stacks::Full() {
    throw Machine_Error("the evaluation stack is full");
}

void Routine_Stacks::Empty() {
    throw Machine_Error("the evaluation stack is empty");
}

void Routine_Stacks::Bad_Local(unsigned n) const {
    // Local 0 comes here too, because n - 1 wraps in Check_Local.
    if (n < 1 || n > Most_Locals)
        throw Vorn::Program_Error("a local number outside 1 .. 15");
    throw Machine_Error("local" + Image(n) + " of a routine with" +
                        Image(frames_[depth_].Local_Count) + " locals");
}

void Routine_Stacks::Call_Routine(const Frame& frame) {
    // Depth 256 is the last index of frames_; index 0 is the main routine's.
    if (depth_ == Deepest_Call)
        throw Machine_Error("routine calls are nested too deeply");
    if (frame.Local_Count > Most_Locals)
        throw Vorn::Program_Error("a frame with more than 15 locals");
    ++depth_;
    frames_[depth_] = frame;
    frames_[depth_].Stack_Base = count_;
}

Frame Routine_Stacks::Pop_Frame() {
    if (depth_ == 0)
        throw Vorn::Program_Error("a pop of the main routine's frame");
    const Frame frame = frames_[depth_];
    // Drops whatever words the routine left on the stack.
    count_ = frame.Stack_Base;
    frames_[depth_] = Frame{};
    --depth_;
    return frame;
}

void Routine_Stacks::Reset() {
    count_ = 0;
    depth_ = 0;
    frames_[0] = Frame{};
}

Frame Return_From_Routine(Routine_Stacks& stacks) {
    if (stacks.Depth() == 0)
        throw Machine_Error("a return from the main routine");
    return stacks.Pop_Frame();
}

} // namespace Vorn::Z_Machine::Stacks
