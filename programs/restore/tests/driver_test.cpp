// restore's main sequence over a model of its caps: the outcome words init gets, the erase
// confirmation typed as scan codes, and the update's failure paths.
#include <gtest/gtest.h>

#include <deque>

#include "programs/restore/confirmation.hpp"
#include "programs/restore/driver.hpp"
#include "programs/restore/tests/log_fixtures.hpp"
#include "programs/restore/tests/memory_media.hpp"

namespace Restore_Tests {
namespace {

namespace Driver = Restore::Driver;

// Stands in for the machine under Install_Driver. A test sets the public fields first, runs the
// driver once, then reads Outcomes, Events, Stops and Lines. Devices, files and console output
// stay in memory and belong to the model.
class Model_System : public Driver::System {
  public:
    // The console is already open here, so lines are recorded even before the driver calls
    // Open_Console, which attaches the same sink again.
    Model_System() : heap_(region_) {
        console_.Open(sink_);
        // One default image serves twice: as the present content of the boot partition and, below,
        // as the boot.fat to be installed. It is therefore copied and not moved.
        Fat_Image image = Make_Fat_Image({});
        boot_ = std::make_unique<Memory_Device>(4096, image.Bytes);
        tree_.Add_File("/vorn/install/boot/grub-b.cfg", Menu("# vorn-boot-set b 0.5.0-dev\n"));
        tree_.Add_File("/vorn/install/boot/boot-set.tar", std::vector<std::uint8_t>(9000, 'N'));
        tree_.Add_File("/vorn/install/boot/boot.img", std::vector<std::uint8_t>(512, 0xB1));
        tree_.Add_File("/vorn/install/boot/core.img", std::vector<std::uint8_t>(3000, 0xC0));
        tree_.Add_File("/vorn/install/boot/boot.fat", image.Bytes);
    }
    // Pads the text with newlines to 4096 bytes. The text must not be longer, since the copy does
    // not check the size.
    static std::vector<std::uint8_t> Menu(const std::string& text) {
        std::vector<std::uint8_t> menu(4096, '\n');
        std::copy(text.begin(), text.end(), menu.begin());
        return menu;
    }

    // What a test sets.
    std::string Command_Line;
    Memory_Log Log;
    // Has_Keyboard returns this; when it is false an erase cannot be confirmed.
    bool Keyboard = true;
    std::deque<std::uint8_t> Keys; // scan codes, one per status poll that finds a byte
    bool Restores = true;
    bool Swap_And_Log = true;

    // What the sequence did.
    std::vector<std::uint32_t> Outcomes;
    // Holds the order across different kinds of calls, which Outcomes alone cannot show. Console
    // output and Stop are not entered here.
    std::vector<std::string> Events; // calls on caps, in order
    int Stops = 0;
    std::vector<std::string> Lines() const { return sink_.Lines(); }
    Memory_Device& Boot() { return *boot_; }
    Memory_Tree& Tree() { return tree_; }

    Restore::Console::Writer& Console() override { return console_; }
    void Open_Console() override { console_.Open(sink_); }
    // Blanks around both the command line and the word make this a whole-word search: in
    // "self-tests erase-hd0" the word "erase" is not found, because " erase " does not occur. Only
    // blanks part words here.
    bool Has_Action(std::string_view word) override {
        const std::string padded = " " + Command_Line + " ";
        return padded.find(" " + std::string(word) + " ") != std::string::npos;
    }
    bool Has_Swap_And_Log() override { return Swap_And_Log; }
    void Add_Log_Device() override { Events.push_back("log device"); }
    void Activate_Storage() override { Events.push_back("storage"); }
    void Create_System_Image() override { Events.push_back("system image"); }
    Restore::Log::Reader& Log_Reader() override { return Log; }
    Restore::Log::Heap& Heap() override { return heap_; }
    bool Has_Keyboard() override { return Keyboard; }
    // Status 1 says that a byte is waiting, with no other bit set, so a byte never looks like one
    // from the mouse. The read itself never fails in this model.
    bool Read_Status(std::uint8_t& status) override {
        status = Keys.empty() ? 0 : 1;
        return true;
    }
    // Keys must not be empty here, as front() on an empty deque is undefined. The driver has to
    // see status 1 before each read.
    std::uint8_t Read_Data() override {
        const std::uint8_t code = Keys.front();
        Keys.pop_front();
        return code;
    }
    // Returns at once, so the driver polls again. From the 101st call on, each call queues an
    // enter, so a sequence that waits for unexpected input ends with a failed check instead of
    // hanging the test.
    void Wait_For_Key() override {
        ++waits_;
        if (waits_ > 100) // nobody types: the test's keys ran out
            Keys.push_back(28);
    }
    // The driver gets plain pointers to members; the model keeps ownership and must outlive the
    // run.
    Restore::Boot_Disk::Block_Device* Whole_Disk() override { return &disk_; }
    Restore::Boot_Disk::Block_Device* Core_Partition() override { return &core_; }
    Restore::Boot_Disk::Block_Device* Boot_Partition() override { return boot_.get(); }
    Restore::Media::Media& Open_Media() override { return media_; }
    // The attempt is recorded before the result is known, so a failing restore also shows up in
    // Events.
    bool Restore_Processes(std::uint64_t entry) override {
        Events.push_back("restore " + std::to_string(entry));
        return Restores;
    }
    void Before_Resume() override { Events.push_back("before resume"); }
    void Resume_Processes() override { Events.push_back("resume"); }
    void Install_System() override { Events.push_back("install system"); }
    void Install_Commands_Again() override { Events.push_back("commands again"); }
    // Stored twice: the number alone for checks on values, and the event for its place among the
    // other calls.
    void Send_Outcome(Driver::Outcome outcome) override {
        Outcomes.push_back(static_cast<std::uint32_t>(outcome));
        Events.push_back("outcome " + std::to_string(static_cast<std::uint32_t>(outcome)));
    }
    // Unlike a real stop this returns, so control comes back through Install_Driver to the test,
    // which can count the calls.
    void Stop() override { ++Stops; }

  private:
    // Members are built in this order, and some need earlier ones: heap_ takes region_, and media_
    // takes tree_ and console_. Moving a user above what it uses would hand it an object not yet
    // built.
    Recording_Sink sink_;
    Restore::Console::Writer console_;
    Fixed_Heap_Region region_{64};
    Restore::Log::Heap heap_;
    Memory_Tree tree_;
    Restore::Media::Media media_{tree_, console_};
    Memory_Device disk_{512, 8};
    Memory_Device core_{512, 64};
    std::unique_ptr<Memory_Device> boot_;
    int waits_ = 0;
};

// Gives press and release for each character and a final enter without its release, so "" is just
// {28}. The first code that maps to the character is taken, and a character without a key is
// skipped silently.
std::vector<std::uint8_t> Typed(const std::string& text) {
    std::vector<std::uint8_t> codes;
    for (char c : text) {
        for (std::uint8_t code = 0; code < 128; ++code) {
            if (Restore::Confirmation::Character_Of(code) == c) {
                codes.push_back(code);
                codes.push_back(static_cast<std::uint8_t>(code | 0x80));
                break;
            }
        }
    }
    codes.push_back(28);
    return codes;
}

bool Has_Line(const Model_System& system, const std::string& line) {
    // Lines returns a new vector on each call, so it is kept in a local; begin and end from two
    // calls would belong to different vectors. The comparison is with whole lines, not parts of
    // them.
    const std::vector<std::string> lines = system.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The outcome word 0 stands for a newly installed system and is sent only after the install. The
// boot loader files come from the model's tree: 3000 bytes of core.img take 6 blocks of 512.
TEST(RestoreDriver, AnEmptyLogInstallsANewSystem) {
    Model_System system;
    Driver::Install_Driver(system);
    EXPECT_EQ(system.Outcomes, std::vector<std::uint32_t>{0});
    EXPECT_EQ(system.Stops, 1);
    EXPECT_EQ(system.Events, (std::vector<std::string>{"log device", "storage", "system image",
                                                       "install system", "outcome 0"}));
    const std::vector<std::string> expected{"restore: adding log device",
                                            "restore: log: 0 entries",
                                            "restore: activating storage",
                                            "restore: creating system image",
                                            "restore: writing boot loader",
                                            "restore: wrote the MBR",
                                            "restore: wrote core.img: 6 blocks",
                                            "restore: wrote boot.fat: 5120 blocks",
                                            "restore: done"};
    EXPECT_EQ(system.Lines(), expected);
}

// Outcome 1 goes out before the restored processes resume. When the restore fails, the driver
// falls back to a full install and init gets 0 and no 1.
TEST(RestoreDriver, ACheckpointIsRestoredOrElseANewSystemInstalled) {
    Model_System restored;
    restored.Log.Entries.push_back(Make_Entry({}).Pages);
    Driver::Install_Driver(restored);
    EXPECT_EQ(restored.Outcomes, std::vector<std::uint32_t>{1});
    EXPECT_EQ(restored.Events, (std::vector<std::string>{"log device", "storage", "restore 107",
                                                         "outcome 1", "before resume", "resume"}));
    EXPECT_TRUE(Has_Line(restored, "restore: restored processes are running"));

    Model_System failed;
    failed.Log.Entries.push_back(Make_Entry({}).Pages);
    failed.Restores = false;
    Driver::Install_Driver(failed);
    EXPECT_EQ(failed.Outcomes, std::vector<std::uint32_t>{0});
    EXPECT_TRUE(Has_Line(failed, "restore: cannot restore the checkpoint"));
    EXPECT_TRUE(Has_Line(failed, "restore: installing instead"));
    EXPECT_TRUE(Has_Line(failed, "restore: creating system image"));
}

// Version 13 differs from the 14 that the fixture has by default. Such a log is neither restored
// nor overwritten: no outcome is sent, and the last line points to the erasing entry as the user's
// own choice.
TEST(RestoreDriver, AnUnreadableLogStopsAPlainBoot) {
    Model_System system;
    Entry_Fixture old;
    old.Kernel_Version = 13;
    system.Log.Entries.push_back(Make_Entry(old).Pages);
    Driver::Install_Driver(system);
    EXPECT_TRUE(system.Outcomes.empty());
    EXPECT_EQ(system.Stops, 1);
    EXPECT_EQ(system.Lines().back(),
              "restore: or choose the install media's entry that erases hd0");
}

// Each case has a checkpoint on the disk, so erasing would lose something and the word has to be
// typed exactly.
TEST(RestoreDriver, EraseNeedsTheTypedWord) {
    struct Case {
        std::string what;
        bool keyboard;
        std::vector<std::uint8_t> keys;
        bool erased;
    };
    // The enter is taken off so that the line stays open. The codes then type "erasw", remove the
    // w, add an e and enter, which leaves "erase".
    std::vector<std::uint8_t> typo = Typed("erasw");
    typo.pop_back();                          // no enter yet
    typo.insert(typo.end(), {14, 14 | 0x80}); // backspace
    const std::vector<std::uint8_t> rest = Typed("e");
    typo.insert(typo.end(), rest.begin(), rest.end());
    const std::vector<Case> cases{
        {"erase", true, Typed("erase"), true},
        {"a typo removed by backspace", true, typo, true},
        {"a blank after it", true, Typed("erase "), false},
        {"a letter too many", true, Typed("erasee"), false},
        {"nothing typed", true, Typed(""), false},
        {"no keyboard", false, {}, false},
    };
    for (const Case& c : cases) {
        Model_System system;
        // The extra word in front shows that the action is found anywhere on the command line.
        system.Command_Line = "self-tests erase-hd0";
        system.Log.Entries.push_back(Make_Entry({}).Pages);
        system.Keyboard = c.keyboard;
        system.Keys.assign(c.keys.begin(), c.keys.end());
        Driver::Install_Driver(system);
        EXPECT_EQ(system.Stops, 1) << c.what;
        // What the disk holds is reported in every case, whether or not the erase is then
        // confirmed.
        EXPECT_TRUE(Has_Line(system, "restore: hd0 has a checkpoint at 107: kernel tables version "
                                     "14, interfaces 0.5 level 448"))
            << c.what;
        if (c.erased) {
            EXPECT_TRUE(Has_Line(system, "restore: erasing hd0")) << c.what;
            EXPECT_EQ(system.Outcomes, std::vector<std::uint32_t>{0}) << c.what;
            // The checkpoint must not be restored once its erasure was confirmed; the run is a new
            // install with outcome 0.
            EXPECT_EQ(std::count(system.Events.begin(), system.Events.end(), "restore 107"), 0)
                << c.what;
        } else {
            EXPECT_TRUE(Has_Line(system, "restore: hd0 is unchanged.  Restart the machine to "
                                         "boot something else"))
                << c.what;
            EXPECT_TRUE(system.Outcomes.empty()) << c.what;
            // A refusal has to come before storage is activated, so that the message that hd0 is
            // unchanged holds.
            EXPECT_EQ(std::count(system.Events.begin(), system.Events.end(), "storage"), 0)
                << c.what;
        }
    }
}

// No keys are queued. If the driver did ask, the model would in the end supply a bare enter, the
// erase would be refused and the outcome 0 would be missing, so the test would fail and not hang.
TEST(RestoreDriver, EraseOnADiskWithoutACheckpointInstallsWithoutAsking) {
    Model_System system;
    system.Command_Line = "erase-hd0";
    Driver::Install_Driver(system);
    EXPECT_EQ(system.Outcomes, std::vector<std::uint32_t>{0});
    EXPECT_FALSE(Has_Line(system, "restore: erasing hd0"));
}

// An update has two outcome words: 2 once the checkpoint is restored, before anything resumes, and
// 3 after the commands were installed again in the running system. The new version in the message
// is the one in the first line of the menu file that the constructor adds.
TEST(RestoreDriver, AnUpdateSendsTwoThenThree) {
    Model_System system;
    system.Command_Line = "update-hd0";
    system.Log.Entries.push_back(Make_Entry({}).Pages);
    Driver::Install_Driver(system);
    EXPECT_EQ(system.Outcomes, (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(system.Events,
              (std::vector<std::string>{"log device", "storage", "restore 107", "outcome 2",
                                        "before resume", "resume", "commands again", "outcome 3"}));
    EXPECT_TRUE(Has_Line(system, "restore: hd0 boots Vorn 0.5.0-dev, and its menu has Previous: "
                                 "Vorn 0.4.1"));
}

// Three refusals, none of which sends an outcome: no checkpoint, a boot partition without the
// second slot, and a checkpoint that cannot be restored. In the last case, unlike on a plain boot,
// the driver does not install instead, because an update must keep the system on the disk.
TEST(RestoreDriver, UpdatesThatCannotBeDone) {
    Model_System no_checkpoint;
    no_checkpoint.Command_Line = "update-hd0";
    Driver::Install_Driver(no_checkpoint);
    EXPECT_TRUE(no_checkpoint.Outcomes.empty());
    EXPECT_EQ(no_checkpoint.Lines().back(),
              "restore: hd0 has no checkpoint to update; install Vorn instead");

    Model_System one_set;
    one_set.Command_Line = "update-hd0";
    one_set.Log.Entries.push_back(Make_Entry({}).Pages);
    Fat_Layout layout;
    layout.Omit_Slot_B = true;
    // Replaces the partition's content in place; this must happen before the driver runs and reads
    // it.
    one_set.Boot().Bytes() = Make_Fat_Image(layout).Bytes;
    Driver::Install_Driver(one_set);
    EXPECT_TRUE(one_set.Outcomes.empty());
    EXPECT_EQ(one_set.Lines().back(), "restore: hd0 is unchanged");
    EXPECT_TRUE(Has_Line(one_set, "restore: It can only be installed again"));

    Model_System unrestorable;
    unrestorable.Command_Line = "update-hd0";
    unrestorable.Log.Entries.push_back(Make_Entry({}).Pages);
    unrestorable.Restores = false;
    Driver::Install_Driver(unrestorable);
    EXPECT_TRUE(unrestorable.Outcomes.empty());
    EXPECT_EQ(unrestorable.Lines().back(),
              "restore: this boot set can't restore hd0's checkpoint, so hd0 is unchanged");
}

// boot-set.tar has 9000 bytes, so with reads failing after 4096 the copy starts well and breaks
// off midway. The checkpoint is already restored by then, so init gets 1, as on a plain boot, and
// neither 2 nor 3. The processes resume once and the commands are not installed again.
TEST(RestoreDriver, AFailedBootSetWriteOnAnUpdateResumesTheRestoredSystem) {
    Model_System system;
    system.Command_Line = "update-hd0";
    system.Log.Entries.push_back(Make_Entry({}).Pages);
    system.Tree().Fail_Reads_After("/vorn/install/boot/boot-set.tar", 4096);
    Driver::Install_Driver(system);
    EXPECT_EQ(system.Outcomes, std::vector<std::uint32_t>{1});
    EXPECT_TRUE(Has_Line(system, "restore: the boot set was not written; hd0 still boots Vorn "
                                 "0.4.1"));
    EXPECT_TRUE(Has_Line(system, "restore: the update was not applied; hd0 goes on with the "
                                 "restored system"));
    EXPECT_EQ(std::count(system.Events.begin(), system.Events.end(), "resume"), 1);
    EXPECT_EQ(std::count(system.Events.begin(), system.Events.end(), "commands again"), 0);
}

// The whole output is this one line, so the check comes before the log device is announced or the
// log is read.
TEST(RestoreDriver, NoSwapOrLogPartitionStops) {
    Model_System system;
    system.Swap_And_Log = false;
    Driver::Install_Driver(system);
    EXPECT_TRUE(system.Outcomes.empty());
    EXPECT_EQ(system.Lines(), std::vector<std::string>{"restore: hd0 has no swap or log "
                                                       "partition; nothing to restore or install "
                                                       "to"});
}

} // namespace
} // namespace Restore_Tests
