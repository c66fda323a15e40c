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

bool Rest_Watch::Runs_On(const Host_Kernel::Kernel& kernel, Machine::Pc& machine, bool rest_ends) {
    // The rounds of waiting (each up to 200 ms of the host's time) keys may sit untaken.
    constexpr int Still_Limit = 5;
    // The machine time fast time may skip while no key is taken: a system whose drivers poll (a
    // keyboard without its interrupt) always has a timer due, and is at rest after that long.
    constexpr std::int64_t Idle_Skip_Ns = 60'000'000'000;
    if (kernel.Saved_Processes() == 0)
        return false;
    if (!rest_ends)
        return true;
    const std::size_t keys = machine.Remaining_Key_Lines().size();
    const std::int64_t skipped = machine.Time().Skipped_Ns();
    if (keys != keys_left_ || !marked_) {
        keys_left_ = keys;
        still_rounds_ = 0;
        skip_mark_ = skipped;
        marked_ = true;
        return true;
    }
    if (skipped - skip_mark_ >= Idle_Skip_Ns)
        return false;
    if (!kernel.Waiting()) {
        still_rounds_ = 0;
        return true;
    }
    return keys != 0 && ++still_rounds_ < Still_Limit;
}

} // namespace Vorn::Vorn_Boot
