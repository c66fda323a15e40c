// restore's main sequence: at every boot it decides what happens to hd0 (restore the
// checkpoint, update the boot set and commands while keeping it, erase hd0 and install a new
// system, or install on a disk without a checkpoint), tells init the outcome with one word and
// stops. The machine around it (restore's caps) is behind the System interface, so that the
// sequence runs the same over the real caps and over a test's model.
#pragma once

#include <cstdint>
#include <string_view>

#include "programs/restore/boot_disk.hpp"
#include "programs/restore/console.hpp"
#include "programs/restore/log.hpp"

namespace Restore::Driver {

// The outcome words sent to init on its request endpoint.
enum class Outcome : std::uint32_t {
    INSTALLED = 0,
    RESTORED = 1,
    UPDATE_RESTORED = 2,
    UPDATED = 3
};

class System {
  public:
    virtual Console::Writer& Console() = 0;
    // Opens the console output on cap 1 (text put before is discarded).
    virtual void Open_Console() = 0;
    virtual bool Has_Action(std::string_view word) = 0;

    // Caps 2 and 3 (the store's and the log's partitions).
    virtual bool Has_Swap_And_Log() = 0;
    virtual void Add_Log_Device() = 0;      // cap 6 with cap 3
    virtual void Activate_Storage() = 0;    // cap 4 with cap 2
    virtual void Create_System_Image() = 0; // cap 18
    virtual Log::Reader& Log_Reader() = 0;  // cap 7
    virtual Log::Heap& Heap() = 0;          // cap 16

    // The keyboard: caps 22, 23, 24 and 28 all present.
    virtual bool Has_Keyboard() = 0;
    // The controller's status port; False when the read failed.
    virtual bool Read_Status(std::uint8_t& status) = 0;
    virtual std::uint8_t Read_Data() = 0;
    // About 30 timer units, woken by the timer's signal.
    virtual void Wait_For_Key() = 0;

    // The disks and the install media.
    virtual Boot_Disk::Block_Device* Whole_Disk() = 0;     // cap 19
    virtual Boot_Disk::Block_Device* Core_Partition() = 0; // cap 20
    virtual Boot_Disk::Block_Device* Boot_Partition() = 0; // cap 21
    virtual Media::Media& Open_Media() = 0;                // cap 17

    // The checkpoint restore and resumption.
    virtual bool Restore_Processes(std::uint64_t entry) = 0;
    virtual void Before_Resume() = 0; // cap 15
    virtual void Resume_Processes() = 0;
    // The installation from the install list and, on an update, the commands again and the
    // servers replaced.
    virtual void Install_System() = 0;
    virtual void Install_Commands_Again() = 0;

    virtual void Send_Outcome(Outcome outcome) = 0;
    // Cap 14; never returns on the target. A test's model returns, and the sequence ends.
    virtual void Stop() = 0;

  protected:
    ~System() = default;
};

// True when the user types Expected and presses enter on the PS/2 keyboard.
bool Ask_Confirmation(System& system, std::string_view prompt, std::string_view expected);

// The whole sequence; it ends in System::Stop.
void Install_Driver(System& system);

} // namespace Restore::Driver
