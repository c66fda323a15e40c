// restore's main sequence.
#include "programs/restore/driver.hpp"

#include "programs/restore/command_line.hpp"
#include "programs/restore/confirmation.hpp"

namespace Restore::Driver {

// Decides from the action words and the log scan whether hd0 is restored, updated or installed
// anew, and carries that out. Install_Driver picks the branch; Find_Checkpoint opens the console,
// adds the log device and scans, and storage is activated only after that, before a restore or an
// installation. Where a checkpoint or unreadable entries would be erased, Ask_Confirmation must
// first get the expected word from the keyboard. Report_Done sends the outcome and stops.
// System::Stop can return under a test's model, so each path returns after it.
bool Ask_Confirmation(System& system, std::string_view prompt, std::string_view expected) {
    // Without a keyboard nobody can agree, so the answer is no and the erase branch leaves the
    // disk alone.
    if (!system.Has_Keyboard())
        return false;
    Console::Writer& console = system.Console();
    console.Put(prompt);
    // The prompt has no newline, so it would stay in the buffer while the loop waits for keys.
    console.Flush();
    Confirmation::Line line;
    for (;;) {
        std::uint8_t status = 0;
        // A failed read and a clear bit 0 are treated alike: wait, then poll again. There is no
        // time limit, so the loop ends only when enter is fed.
        if (!system.Read_Status(status) || (status & 1) == 0) {
            system.Wait_For_Key();
            continue;
        }
        const std::uint8_t code = system.Read_Data();
        const Confirmation::Effect effect = line.Feed(code, (status & 0x20) != 0);
        if (effect == Confirmation::Effect::ENTERED)
            break;
        if (effect == Confirmation::Effect::APPENDED) {
            console.Put(line.Character());
            console.Flush();
        } else if (effect == Confirmation::Effect::ERASED) {
            // The shortened text is printed again on a new line: after "era" and one erased
            // character, the next line shows "er".
            console.New_Line();
            console.Put(line.Typed());
            console.Flush();
        }
    }
    console.New_Line();
    return line.Matches(expected);
}

namespace {

// Entry 0 alone does not mean an empty log: with Unreadable set, the log holds entries that must
// not be taken for a blank disk.
struct Found {
    bool Stopped = false;    // restore has stopped
    std::uint64_t Entry = 0; // the entry to restore, 0 for none
    bool Unreadable = false; // the log holds entries this boot set cannot read
};

Found Find_Checkpoint(System& system, Log::Scanner& scanner, bool refuse_unreadable) {
    system.Open_Console();
    Console::Writer& console = system.Console();
    if (!system.Has_Swap_And_Log()) {
        console.Put_Line("restore: hd0 has no swap or log partition; nothing to restore or "
                         "install to");
        system.Stop();
        return {true, 0, false};
    }
    console.Put_Line("restore: adding log device");
    system.Add_Log_Device();
    Found found;
    found.Entry = scanner.Scan();
    found.Unreadable = scanner.Unreadable();
    // Refuses before anything is activated, since an unreadable checkpoint can give entry 0 and
    // the normal path would then install over it. The erase branch passes false because it asks
    // the user instead.
    if (refuse_unreadable && found.Unreadable) {
        console.Put_Line("restore: this boot set can't read the checkpoint on hd0, so it");
        console.Put_Line("restore: neither restores it nor installs over it.  Boot the");
        console.Put_Line("restore: release that wrote it, from hd0 or its install media,");
        console.Put_Line("restore: or choose the install media's entry that erases hd0");
        system.Stop();
        found.Stopped = true;
    }
    return found;
}

// Storage must be active already. On false the caller chooses what follows: an update stops, a
// normal boot installs a new system.
bool Restore_Checkpoint(System& system, std::uint64_t entry) {
    Console::Writer& console = system.Console();
    console.Put_Line("restore: restoring from checkpoint");
    const bool restored = system.Restore_Processes(entry);
    if (!restored)
        console.Put_Line("restore: cannot restore the checkpoint");
    return restored;
}

void Activate_Storage(System& system) {
    system.Console().Put_Line("restore: activating storage");
    system.Activate_Storage();
}

// Reports the outcome and stops; an update installs the commands again after the resume.
void Report_Done(System& system, bool restored, bool update) {
    system.Console().Put_Line("restore: done");
    if (!restored) {
        system.Send_Outcome(Outcome::INSTALLED);
        system.Stop();
        return;
    }
    // An update sends two outcomes: UPDATE_RESTORED before the processes resume, and UPDATED once
    // the commands are installed again. A plain restore sends only RESTORED.
    system.Send_Outcome(update ? Outcome::UPDATE_RESTORED : Outcome::RESTORED);
    system.Before_Resume();
    system.Resume_Processes();
    system.Console().Put_Line("restore: restored processes are running");
    if (update) {
        system.Install_Commands_Again();
        system.Send_Outcome(Outcome::UPDATED);
    }
    system.Stop();
}

void Install_New_System(System& system) {
    system.Create_System_Image();
    system.Console().Put_Line("restore: creating system image");
    Media::Media& media = system.Open_Media();
    system.Install_System();
    Boot_Disk::Write_Boot_Loader(system.Whole_Disk(), system.Core_Partition(),
                                 system.Boot_Partition(), media, system.Console());
    Report_Done(system, false, false);
}

} // namespace

void Install_Driver(System& system) {
    Log::Scanner scanner(system.Log_Reader(), system.Heap(), system.Console());
    Console::Writer& console = system.Console();
    std::uint64_t entry = 0;

    // Tested first, so erase wins if both words are present.
    if (system.Has_Action(Command_Line::Erase_Word)) {
        const Found found = Find_Checkpoint(system, scanner, false);
        if (found.Stopped)
            return;
        // With neither a checkpoint nor unreadable entries there is nothing to lose, and the
        // installation goes on without a question.
        if (found.Entry != 0 || found.Unreadable) {
            scanner.Put_Checkpoint();
            if (!Ask_Confirmation(system,
                                  "restore: type erase and press enter to erase it and install a "
                                  "new system: ",
                                  "erase")) {
                console.Put_Line("restore: hd0 is unchanged.  Restart the machine to boot "
                                 "something else");
                system.Stop();
                return;
            }
            // Nothing is erased at this point. The local entry stays 0 although a checkpoint may
            // have been found, and that sends the code below to Install_New_System.
            console.Put_Line("restore: erasing hd0");
        }
    } else if (system.Has_Action(Command_Line::Update_Word)) {
        const Found found = Find_Checkpoint(system, scanner, true);
        if (found.Stopped)
            return;
        if (found.Entry == 0) {
            console.Put_Line("restore: hd0 has no checkpoint to update; install Vorn instead");
            system.Stop();
            return;
        }
        Boot_Disk::Boot_Disk disk;
        // Checked before storage is activated and the checkpoint restored, so a boot partition
        // that cannot be read ends the update early.
        if (!Boot_Disk::Read_Boot_Partition(system.Boot_Partition(), console, disk)) {
            console.Put_Line("restore: hd0 is unchanged");
            system.Stop();
            return;
        }
        Activate_Storage(system);
        if (!Restore_Checkpoint(system, found.Entry)) {
            console.Put_Line("restore: this boot set can't restore hd0's checkpoint, so hd0 is "
                             "unchanged");
            system.Stop();
            return;
        }
        Media::Media& media = system.Open_Media();
        Boot_Disk::Block_Device* boot = system.Boot_Partition();
        // The null test must come first, because the call dereferences boot. A missing partition
        // and a failed write both end in a plain restore.
        if (boot == nullptr || !Boot_Disk::Write_Boot_Set(*boot, disk, nullptr, media, console)) {
            // The checkpoint was restored already: the restored system goes on as it was
            // rather than stay frozen with init waiting for an outcome.
            console.Put_Line("restore: the update was not applied; hd0 goes on with the "
                             "restored system");
            Report_Done(system, true, false);
            return;
        }
        Report_Done(system, true, true);
        return;
    } else {
        const Found found = Find_Checkpoint(system, scanner, true);
        if (found.Stopped)
            return;
        entry = found.Entry;
    }

    Activate_Storage(system);
    // Entry 0 means a confirmed erase or a disk with no checkpoint. A restore that fails also
    // falls through to the installation.
    if (entry != 0) {
        if (Restore_Checkpoint(system, entry)) {
            Report_Done(system, true, false);
            return;
        }
        console.Put_Line("restore: installing instead");
    }
    Install_New_System(system);
}

} // namespace Restore::Driver
