// vorn boot's side of checkpoints: every boot's kernel writes its checkpoints into hd0's log
// partition and keeps the programs of saved processes in the machine's program store
// (MACHINE/programs), where a later boot's restore finds both; and a restored system runs on
// after init has ended.
#pragma once

#include <string>

#include "platform/kernel/host_kernel.hpp"
#include "platform/machine/machine.hpp"

namespace Vorn::Vorn_Boot {

// The machine's checkpoint log (hd0's log partition) and program store, for this boot's kernel.
void Set_Up_Checkpoints(Host_Kernel::Kernel& kernel, const std::string& machine_folder);

// After init ended: whether the run goes on. It does while a process a checkpoint saves lives
// (a restored system, or one init left running), except that with fast time a machine where
// every process waits, no key is left to type and no timer is due has come to rest.
bool Runs_On_Without_Init(const Host_Kernel::Kernel& kernel, const Machine::Pc& machine,
                          bool fast_time);

} // namespace Vorn::Vorn_Boot
