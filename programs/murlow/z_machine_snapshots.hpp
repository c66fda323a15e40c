// The one in-memory snapshot that the story's save and restore use instead of save files.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "programs/murlow/z_machine_memory.hpp"
#include "programs/murlow/z_machine_stacks.hpp"

namespace Vorn::Z_Machine::Snapshots {

class Snapshot {
  public:
    // Takes dynamic memory, the stacks and the address to resume at; a later save replaces
    // the earlier one.
    void Save(const Memory::Story_Memory& memory, const Stacks::Routine_Stacks& stacks,
              std::uint32_t address);
    // Requires a snapshot; puts memory and stacks back and gives the saved address.
    std::uint32_t Restore(Memory::Story_Memory& memory, Stacks::Routine_Stacks& stacks) const;
    bool Has_Snapshot() const { return stacks_ != nullptr; }

  private:
    std::vector<std::uint8_t> dynamic_;
    std::unique_ptr<Stacks::Routine_Stacks> stacks_;
    std::uint32_t address_ = 0;
};

} // namespace Vorn::Z_Machine::Snapshots
