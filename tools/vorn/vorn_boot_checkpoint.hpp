// vorn boot's side of checkpoints: every boot's kernel writes its checkpoints into hd0's log
// partition and keeps the programs of saved processes in the machine's program store
// (MACHINE/programs), where a later boot's restore finds both; and a restored system runs on
// after init has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kernel/host_kernel.hpp"
#include "platform/machine/machine.hpp"

namespace Vorn::Vorn_Boot {

// The machine's checkpoint log (hd0's log partition) and program store, for this boot's kernel.
void Set_Up_Checkpoints(Host_Kernel::Kernel& kernel, const std::string& machine_folder);

// After init ended: whether the run goes on. It does while a process a checkpoint saves lives
// (a restored system, or one init left running), except that with fast time and no person at
// the host's keyboard, a machine where every process waits and no timer is due has come to
// rest once no key is left to type, or once the keys left have not been taken for a few rounds
// of waiting (no driver reads the keyboard), or once fast time has skipped a minute with no key
// taken (a driver that polls).
class Rest_Watch {
  public:
    // Asked once a round of the kernel's run; rest_ends is false where nothing but a saved
    // process's end stops the run (no fast time, or a person at the host's keyboard).
    bool Runs_On(const Host_Kernel::Kernel& kernel, Machine::Pc& machine, bool rest_ends);

  private:
    std::size_t keys_left_ = 0;
    int still_rounds_ = 0;
    bool marked_ = false;
    std::int64_t skip_mark_ = 0; // the clock's skipped time when a key was last taken
};

} // namespace Vorn::Vorn_Boot
