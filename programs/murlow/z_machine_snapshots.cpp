// Saving and restoring the game's state inside the process.
#include "programs/murlow/z_machine_snapshots.hpp"

#include "library/kernel/errors.hpp"

namespace Vorn::Z_Machine::Snapshots {

// Keeps one copy of a story's dynamic memory, stacks and resume address. Save replaces it, and
// Restore copies it back and leaves it in place, so the same snapshot can be restored again.
void Snapshot::Save(const Memory::Story_Memory& memory, const Stacks::Routine_Stacks& stacks,
                    std::uint32_t address) {
    // Only the first save sizes the buffer and allocates the stacks; later ones reuse both.
    if (!stacks_) {
        dynamic_.resize(memory.Dynamic_Length());
        stacks_ = std::make_unique<Stacks::Routine_Stacks>();
    }
    memory.Save_Dynamic(dynamic_);
    *stacks_ = stacks;
    address_ = address;
}

std::uint32_t Snapshot::Restore(Memory::Story_Memory& memory,
                                Stacks::Routine_Stacks& stacks) const {
    if (!stacks_)
        throw Vorn::Program_Error("a restore without a snapshot");
    memory.Restore_Dynamic(dynamic_);
    stacks = *stacks_;
    return address_;
}

} // namespace Vorn::Z_Machine::Snapshots
