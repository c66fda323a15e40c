// vorn boot's side of checkpoints (vorn_boot_checkpoint.hpp).
#include "tools/vorn/vorn_boot_checkpoint.hpp"

#include "platform/machine/disk_layout.hpp"

namespace Vorn::Vorn_Boot {

void Set_Up_Checkpoints(Host_Kernel::Kernel& kernel, const std::string& machine_folder) {
    namespace Layout = Machine::Disk_Layout;
    const Layout::Partition& log = Layout::Of(Layout::Role::LOG);
    kernel.Set_Checkpoint_Log(machine_folder + "/hd0.img", log.Byte_Offset(), log.Bytes());
    kernel.Set_Program_Store(machine_folder + "/programs");
}

bool Runs_On_Without_Init(const Host_Kernel::Kernel& kernel, const Machine::Pc& machine,
                          bool fast_time) {
    if (kernel.Saved_Processes() == 0)
        return false;
    return !fast_time || !kernel.Waiting() || !machine.Remaining_Key_Lines().empty();
}

} // namespace Vorn::Vorn_Boot
