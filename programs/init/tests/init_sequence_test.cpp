// Init's boot sequences against the model kernel and modules: each test runs the whole of init
// in the test process and checks what came out of it (its output stream, the modules it
// launched with their caps, what it answered restore) against what a boot must do.
#include <gtest/gtest.h>

#include <algorithm>

#include "library/interfaces/modules/checkpoint.hpp"
#include "library/interfaces/modules/pci.hpp"
#include "library/interfaces/time/timer.hpp"
#include "programs/init/tests/model_world.hpp"

namespace {

using namespace Vorn::Init_Model;
using Strings = std::vector<std::string>;
namespace M = Vorn::Interfaces::Modules;

// The error word in restore's answer when a request fails, such as a launch of a program that is
// not installed or a library copy that was not kept. A request that worked is answered with 0.
constexpr Word Request_Error = 5;

using Step = std::function<Restore_Call(World&)>;

// A call of bare words and no caps. Word 0 alone decides what it means: 1 is a restored system, 2
// and then 3 an update, 0 a fresh install when the install build runs.
Step Outcome(std::vector<Word> words) {
    return [words](World&) { return Restore_Call{words}; };
}

// Starts exec: the caps are a stream of cap requests, one to a line, and the image stream. Both
// streams are made from the world handed in when the step runs, so one script can be built before
// its world exists.
Step Exec_Start(std::string requests, std::string image) {
    return [requests, image](World& w) {
        // Word 0 announces the image's length in bytes. A test whose stream must differ from the
        // announced length has to build its call by hand.
        return Restore_Call{{static_cast<Word>(image.size())},
                            {w.Stream("exec requests", requests), w.Stream("exec image", image)}};
    };
}

// The same words and caps as exec's start, told apart by the program name "command". It starts the
// registry once; with the registry running, init takes the same call for a launch request.
Step Registry_Start(std::string requests, std::string image) {
    return [requests, image](World& w) {
        return Restore_Call{
            {static_cast<Word>(image.size())},
            {w.Stream("registry requests", requests), w.Stream("registry image", image)},
            true,
            "command"};
    };
}

// Word 1 holds the action and word 2 the flags. The caps come in a fixed order: the stream of cap
// requests, the program's first cap, then the extra ones.
Step Launch_Request(std::string name, Word action, Word flags, std::string requests = "",
                    std::vector<std::string> extra = {}) {
    return [=](World& w) {
        Restore_Call call{{0, action, flags},
                          {w.Stream(name + " requests", requests), w.Named(name + " first cap")},
                          true,
                          name};
        // An empty name becomes cap 0, which keeps its place in the list, so the caps after it do
        // not move up. It shows as "no cap" in what exec receives.
        for (const std::string& cap : extra)
            call.Caps.push_back(cap.empty() ? 0 : w.Named(cap));
        return call;
    };
}

// A library copy is action 2 in word 1, and word 0 is the announced length. Giving that length
// apart from the content lets a test send a stream shorter or longer than promised.
Step Copy(std::string path, std::string content, Word announced) {
    return [=](World& w) {
        return Restore_Call{{announced, 2}, {w.Stream(path + " content", content)}, true, path};
    };
}

// Announces the content's true length, so the copy fails only for its path or for something in the
// world.
Step Copy(std::string path, std::string content) {
    return Copy(path, content, static_cast<Word>(content.size()));
}

// Gives init caps of servers that restore started. The code in word 1 says which ones, and each
// cap is known by its position, so a missing one is written as "" and sent as 0.
Step Hand_Over(Word code, std::vector<std::string> caps) {
    return [=](World& w) {
        Restore_Call call{{0, code}};
        // The name "console" stands for the world's own terminal, the one that reads the
        // configured keys and fills Terminal_Out. Another name makes a plain named object that
        // cannot carry the first user's dialogue.
        for (const std::string& cap : caps) {
            if (cap == "console")
                call.Caps.push_back(w.Terminal());
            else
                call.Caps.push_back(cap.empty() ? 0 : w.Named(cap));
        }
        return call;
    };
}

// Splits at line feeds without them. A final line feed adds no empty line, but an empty line in
// the middle is kept: "a\n\nb\n" gives "a", "" and "b". Empty text gives no lines.
Strings Lines(const std::string& text) {
    Strings lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // Text that does not end in a line feed still yields its last line. For "ab" the end is 2
        // and the next start is 3, past the size, which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Finds the first launch of the module, or null when it was not launched, so a caller checks the
// pointer before using it. The pointer leads into the world's own list and must not outlive it.
const Launch* Launch_Of(const World& world, const std::string& module) {
    for (const Launch& launch : world.Launches) {
        if (launch.Module == module)
            return &launch;
    }
    return nullptr;
}

// The launched modules' names in launch order, used to make a failed count readable.
Strings Modules_Launched(const World& world) {
    Strings modules;
    for (const Launch& launch : world.Launches)
        modules.push_back(launch.Module);
    return modules;
}

// ---- the other build: restored, updated, no system

TEST(Init_Boot, TheOtherBuildLaunchesEveryModuleWithItsCapsThenRestoresAndExits) {
    // The default configuration is the other build, with no partitions; the tests of the install
    // build ask for it with Install_Build.
    World world({});
    // Outcome 1 says that restore brought a system back, so init launches the checkpoint module
    // and exits without building any program.
    world.Restore_Sends({Outcome({1})});
    ASSERT_EQ(world.Boot(), Ending::EXITED);

    EXPECT_EQ(world.Transcript, "init: restored from a checkpoint; exiting\n");
    EXPECT_EQ(world.Low_Memory, (std::vector<Word>{0x1000, 0x9F000}));
    // One launch as it must come out. The caps are compared as a whole list, so their order and
    // the "no cap" places count too: a module finds a cap by its position.
    struct Expected {
        std::string Module;
        Word Number, Word_2, Owner;
        Strings Caps;
    };
    // The rows stand in launch order, which is not the order of the module numbers: corvash is
    // number 12 and comes first. A module's heap caps carry its owner number, as "heap 7" does for
    // the store with owner 7. The last two fields of a ports cap are the first and last port in
    // hexadecimal.
    const std::vector<Expected> expected{
        {"corvash", 12, 5, 14, {"k8"}},
        {"console",
         2,
         12,
         3,
         {"page b8", "ports 3 0 3d4 3d5", "ports 1 0 3f8 3f8", "ports 2 0 3fd 3fd", "no cap",
          "no cap", "ports 1 0 2f8 2f8", "ports 2 0 2fd 2fd"}},
        {"mem",
         3,
         2,
         4,
         {"console 1", "k3", "k4", "k9", "k17", "k30", "k31", "k32", "k33", "k36", "k37", "k38",
          "k39", "k40", "k42", "k29"}},
        {"timer", 11, 5, 13, {"console 1", "k12", "k13"}},
        {"pci",
         4,
         12,
         5,
         {"console 1", "ports 1 2 cf8 cf8", "ports 1 2 cfc cfc", "ports 2 2 cfc cfc"}},
        {"ata",
         5,
         5,
         6,
         {"console 1", "pci", "interrupt 2e", "interrupt 2f", "ports 3 0 1f0 1f7",
          "ports 1 0 3f6 3f6", "ports 2 0 1f0 1f7", "ports 2 1 1f0 1f7", "ports 1 1 1f0 1f7",
          "timer wait", "ports 4 0 c000 c00f", "ports 3 0 c000 c00f", "ports 3 2 c000 c00f",
          "pages 20 11"}},
        {"store", 6, 5, 7, {"console 1", "k17", "k36", "k29", "heap 7", "heap bounds 7"}},
        {"process builder", 10, 5, 12, {"k6", "console 1", "mem builder memory", "k11", "k17"}},
        {"partition table", 8, 10, 10, {"console 1", "hd0", "k8"}},
        {"page log", 14, 13, 16, {"console 1", "k16", "store 4", "mem page log memory"}},
        {"restore",
         7,
         10,
         9,
         {"console 1", "no cap", "no cap", "store 2", "endpoint f9777d4e899911f6", "page log 1",
          "page log 3", "k18", "k19", "k20", "storage restore", "mem memory restore", "k28", "k8",
          "mem restore memory", "heap 9"}},
        {"checkpoint",
         13,
         14,
         15,
         {"console 1", "timer wait", "k14", "k15", "mem checkpoint memory", "page log 2", "store 3",
          "k35", "page log 5", "k29", "heap 15", "heap bounds 15"}},
    };
    // This must stop the test on a difference, since the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(world.Launches.size(), expected.size())
        << testing::PrintToString(Modules_Launched(world));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Launch& got = world.Launches[i];
        const Expected& want = expected[i];
        EXPECT_EQ(got.Module, want.Module);
        EXPECT_EQ(got.Number, want.Number) << want.Module;
        EXPECT_EQ(got.Word_2, want.Word_2) << want.Module;
        EXPECT_EQ(got.Owner, want.Owner) << want.Module;
        EXPECT_EQ(got.Caps, want.Caps) << want.Module;
    }
    // mem got its two caps with sends that do not wait; the console module was told the boot
    // is over; restore's outcome was answered and Corvash stopped.
    EXPECT_EQ(world.Mem_Received, (Strings{"mem process banks receiver: process banks",
                                           "mem page log receiver: page log"}));
    EXPECT_EQ(world.Console_3_Calls, (Strings{"nothing"}));
    // The size is asserted first because the next line reads element 0.
    ASSERT_EQ(world.Restore_Answers.size(), 1u);
    EXPECT_TRUE(world.Restore_Answers[0].Replied);
    EXPECT_TRUE(world.Corvash_Stopped);
    EXPECT_FALSE(world.Restarted);
}

// Seven boots of the other build. Six begin with a call that is no restore outcome and must end
// with the install media line, without a checkpoint module and with nothing built. The seventh
// shows that a cap beside a valid outcome changes nothing.
TEST(Init_Boot, WithoutASystemTheOtherBuildTellsToBootTheInstallMedia) {
    // Anything but a first call whose word 0 is 1 or 2, with or without caps.
    const std::vector<Step> first_calls{Outcome({}),
                                        Outcome({0}),
                                        Outcome({3}),
                                        Outcome({0x101}),
                                        Exec_Start("create-endpoint\n", "an image"),
                                        [](World& w) {
                                            // Word 0 is 0 here and the 1 is in word 1, where it
                                            // must not be read as an outcome.
                                            return Restore_Call{{0, 1, 0}, {w.Named("a cap")}};
                                        }};
    for (std::size_t i = 0; i < first_calls.size(); ++i) {
        // A world keeps its transcript, launches and answers for the length of one boot, so each
        // first call gets a new one.
        World world({});
        world.Restore_Sends({first_calls[i]});
        ASSERT_EQ(world.Boot(), Ending::EXITED) << "call " << i;
        EXPECT_EQ(world.Transcript, "init: no system on this disk; boot the install media\n")
            << "call " << i;
        EXPECT_TRUE(world.Corvash_Stopped);
        EXPECT_EQ(Launch_Of(world, "checkpoint"), nullptr) << "call " << i;
        // The exec image in the fifth call must not be built: starting programs from restore
        // belongs to the install build.
        EXPECT_TRUE(world.Built.empty()) << "call " << i;
    }
    // Caps on a first call with word 0 of 1 still restore: the other build takes no requests.
    World world({});
    // The cap goes with word 0 of 1, so the call is an outcome and the cap is ignored.
    world.Restore_Sends({[](World& w) { return Restore_Call{{1, 0, 0}, {w.Named("a cap")}}; }});
    ASSERT_EQ(world.Boot(), Ending::EXITED);
    EXPECT_EQ(world.Transcript, "init: restored from a checkpoint; exiting\n");
}

// An update takes two outcomes: 2 boots on as for a restored system, and 3 later says that the
// update is complete. Both are answered, and the restart waits for the checkpoint module's word.
TEST(Init_Boot, AnUpdateRestartsFromHd0OnceTheCheckpointModuleConfirms) {
    World world({});
    world.Restore_Sends({Outcome({2}), Outcome({3})});
    ASSERT_EQ(world.Boot(), Ending::RESTARTED);
    EXPECT_EQ(Lines(world.Transcript), (Strings{"init: restored from a checkpoint; exiting",
                                                "update complete; restarting from hd0"}));
    ASSERT_EQ(world.Restore_Answers.size(), 2u);
    EXPECT_TRUE(world.Restore_Answers[0].Replied && world.Restore_Answers[1].Replied);
    EXPECT_EQ(world.Checkpoint_Polls, 1);
    // The last wait before the restart is one of 3000 units, apart from the 1000-unit waits
    // between polls of the checkpoint module.
    EXPECT_EQ(world.Sleeps.back(), 3000u);
}

// The same two outcomes as a confirmed update, but the checkpoint module's answer stays 0. Init
// must then leave the machine running, since a restart would rely on a checkpoint that nobody
// confirmed.
TEST(Init_Boot, WithoutAConfirmedCheckpointAnUpdateExitsAfterFivePolls) {
    World world({.Checkpoint_Answer = 0});
    world.Restore_Sends({Outcome({2}), Outcome({3})});
    ASSERT_EQ(world.Boot(), Ending::EXITED);
    // The restart line is written before the polls begin, so it appears even though no restart
    // follows; the last line takes it back.
    EXPECT_EQ(Lines(world.Transcript), (Strings{"init: restored from a checkpoint; exiting",
                                                "update complete; restarting from hd0",
                                                "init: no checkpoint; not restarting"}));
    EXPECT_EQ(world.Checkpoint_Polls, 5);
    // Five polls go with five waits of 1000 units. Counting that one length keeps other waits of
    // the boot out of the sum.
    EXPECT_EQ(std::count(world.Sleeps.begin(), world.Sleeps.end(), 1000u), 5);
    EXPECT_FALSE(world.Restarted);
}

// ---- a module that does not publish

TEST(Init_Boot, AnInterfaceThatNeverComesEndsTheBootWithItsFatalLine) {
    // One interface that is withheld for the whole boot, and how far init gets without it.
    struct Case {
        std::uint64_t Id;
        std::size_t Launches; // modules launched before the boot ended
        std::size_t Sleeps;   // waits of 500 units between the tries
    };
    // The launch counts follow from the launch order: pci is the fifth module and checkpoint the
    // twelfth. Five tries have four gaps between them, hence four waits.
    const std::vector<Case> cases{
        // Before the timer module runs the tries come at once; after it, with waits.
        {M::Pci::Pci_Interface, 5, 4},
        {M::Checkpoint::Checkpoint_Interface, 12, 4},
    };
    for (const Case& c : cases) {
        World world({.Unpublished = {{c.Id, 0}}});
        world.Restore_Sends({Outcome({1})});
        ASSERT_EQ(world.Boot(), Ending::EXITED);
        // Just the last line is compared, because the checkpoint case may have written others
        // before it.
        EXPECT_EQ(Lines(world.Transcript).back(), "init: failed to copy endpoint; giving up");
        EXPECT_EQ(world.Launches.size(), c.Launches);
        // std::count gives a signed number, so the expected size is cast to compare like with
        // like.
        EXPECT_EQ(std::count(world.Sleeps.begin(), world.Sleeps.end(), 500u),
                  static_cast<long>(c.Sleeps));
    }
    // Corvash's stop cap, before any console: no line at all, and the boot ends.
    World silent({.Unpublished = {{0xB8856059'36B79A62ull, 0}}});
    // No restore script is needed, as the boot ends after the first launch, long before restore
    // would run.
    ASSERT_EQ(silent.Boot(), Ending::EXITED);
    EXPECT_EQ(silent.Transcript, "");
    EXPECT_EQ(silent.Launches.size(), 1u);
}

// Checks both limits from each side: an interface that comes on the last permitted try completes
// the boot, and one that comes a try later does not.
TEST(Init_Boot, ALateInterfaceIsTriedSeventeenTimesBeforeTheTimerAndFiveAfter) {
    const std::uint64_t wait = Vorn::Interfaces::Time::Timer::Set_Timer_Endpoint;
    for (const int tries : {17, 18}) {
        // The number is the try on which the interface first appears: 17 is the last one that
        // succeeds here, and 18 comes too late.
        World world({.Late = {{{wait, 0}, tries}}});
        world.Restore_Sends({Outcome({1})});
        world.Boot();
        const bool came = tries <= 17;
        // The whole transcript is compared, so the late case fails this equality whatever init
        // wrote in its place.
        EXPECT_EQ(world.Transcript == "init: restored from a checkpoint; exiting\n", came) << tries;
    }
    for (const int tries : {5, 6}) {
        World world({.Late = {{{M::Pci::Pci_Interface, 0}, tries}}});
        world.Restore_Sends({Outcome({1})});
        world.Boot();
        // Four waits in both cases: success on the fifth try comes after four of them, and init
        // gives up after the fifth try without waiting again.
        EXPECT_EQ(std::count(world.Sleeps.begin(), world.Sleeps.end(), 500u), 4);
        const bool came = tries <= 5;
        EXPECT_EQ(world.Transcript == "init: restored from a checkpoint; exiting\n", came) << tries;
    }
}

// ---- partitions

TEST(Init_Boot, OnePartitionServerPerKnownTypeTheFirstOfEachWins) {
    // Each entry is a type, a first block and a number of blocks. The last block is first + count
    // - 1: the first data partition runs from 135168 (0x21000) to 659455 (0xa0fff). The second
    // data entry loses to the first, and the type 1, 2, 3, 4 gets no server. The entry near the
    // top of the range wraps: 2^64 - 6 plus 10 is 4, below its own start. A refused log entry does
    // not use up its type, so the third one is served.
    const std::vector<Partition> partitions{
        {Bios_Boot_Type, 2048, 2048},
        {Efi_System_Type, 4096, 131072},
        {Data_Partition_Type, 135168, 524288},
        {Data_Partition_Type, 700000, 100},
        {{1, 2, 3, 4}, 800000, 100},
        {Log_Partition_Type, 659456, 0},                 // no blocks: refused
        {Log_Partition_Type, ~std::uint64_t{0} - 5, 10}, // past the last block: refused
        {Log_Partition_Type, 659456, 1048576},
    };
    for (const bool install : {false, true}) {
        World world({.Install_Build = install, .Partitions = partitions});
        world.Restore_Sends({Outcome({1})});
        world.Boot();
        // Without the install build the BIOS boot and EFI system partitions get no server, though
        // both are in the table.
        Strings expected{"partition 11: 21000 to a0fff in 4096",
                         "partition 17: a1000 to 1a0fff in 512"};
        // The install build adds servers for the two boot partitions and partition 18, which has
        // no entry in the table: blocks 0 and 1 lie before the first partition.
        if (install)
            expected = {"partition 19: 800 to fff in 512", "partition 20: 1000 to 20fff in 4096",
                        "partition 11: 21000 to a0fff in 4096",
                        "partition 17: a1000 to 1a0fff in 512", "partition 18: 0 to 1 in 512"};
        EXPECT_EQ(world.Built, expected) << (install ? "install build" : "other build");
        const Launch* restore = Launch_Of(world, "restore");
        ASSERT_NE(restore, nullptr);
        // The other build gives restore 16 caps and the install build appends 12, making 28. The
        // first 16 keep their positions, so restore finds them at the same places in both builds.
        EXPECT_EQ(restore->Caps.size(), install ? 28u : 16u);
        // Places 1 and 2 belong to the data and log partitions. They hold "no cap" when the disk
        // has neither.
        EXPECT_EQ(restore->Caps[1], "partition 11");
        EXPECT_EQ(restore->Caps[2], "partition 17");
        if (install) {
            // The 12 caps of the install build in order; one of them is a "no cap" that holds its
            // place.
            EXPECT_EQ(Strings(restore->Caps.begin() + 16, restore->Caps.end()),
                      (Strings{"install media", "page log 4", "partition 18", "partition 19",
                               "partition 20", "timer wait", "ports 2 0 64 64", "ports 2 0 60 60",
                               "no cap", "k34", "mem replacer", "k29"}));
        }
    }
}

// ---- the install build: a fresh install

std::set<std::string> Programs_With(std::set<std::string> more) {
    // Setting Programs in a configuration replaces the whole default set, so this starts from a
    // copy of the defaults and adds to it. Without them the servers that init itself launches
    // would be missing.
    std::set<std::string> programs = World::Config{}.Programs;
    programs.insert(more.begin(), more.end());
    return programs;
}

// A whole install as restore drives it. Exec must start first, since later launches go through it,
// and outcome 0 ends the requests. A step's place here is also the index of its answer: Missing is
// 5 and bin/short is 7. Pelmar asks for a framebuffer with flag 0x80 and is skipped, as this world
// has none.
std::vector<Step> Fresh_Install_Script() {
    return {Exec_Start("create-endpoint\nport-out-8 0x80 # a debug port\nboot-tag 2\n",
                       std::string(5000, 'x')),
            Registry_Start("create-endpoint\n", "registry image"),
            Launch_Request("Calden", 1, 0x20, "create-signal\n"),
            Launch_Request("Oskel", 0, 0x200, "port-in-8 0x60\n"),
            Launch_Request("Pelmar", 0, 0x80),
            Launch_Request("Missing", 0, 0),
            Copy("display/settings/theme", "dark\n"),
            Copy("bin/short", "abc", 5),
            Hand_Over(95, {"cap set server"}),
            Hand_Over(97, {"clock admin", "clock"}),
            Hand_Over(91, {"resolver"}),
            Hand_Over(92, {"remote hosts", "network status"}),
            Hand_Over(96, {"screen"}),
            Hand_Over(99, {"console lock", "input stream", "console", "sessions"}),
            Outcome({0})};
}

// Follows one fresh install from exec's image to the restart, and checks the transcript, the
// dialogue, the files, the servers' caps and the answers. Many expected names, such as "dir 5",
// depend on the order in which things are made, so a change to the script can move them.
TEST(Init_Install, AFreshInstallStartsTheServersCreatesTheUserAndRestarts) {
    // The keys play out the whole dialogue: a name with a blank is refused, alice is taken, secret
    // and secreT differ, two empty lines are an empty password, and two equal passwords are
    // accepted. The last line feed is the enter that reboots.
    World world({.Install_Build = true,
                 .Keys = "bad name\nalice\nsecret\nsecreT\n\n\nsecret\nsecret\n\n",
                 .Programs = Programs_With({"Oskel"})});
    world.Restore_Sends(Fresh_Install_Script());
    ASSERT_EQ(world.Boot(), Ending::RESTARTED);
    // Refusals and failed requests each leave a line and the install goes on. Pelmar leaves none,
    // because a launch skipped for want of a framebuffer is not an error.
    EXPECT_EQ(
        Lines(world.Transcript),
        (Strings{"init: refused cap request: boot-tag 2",
                 "init: refused cap request: port-in-8 0x60", "init: cannot install Missing",
                 "init: library: copied 3 bytes of 5", "init: cannot copy bin/short to the library",
                 "received input stream cap", "completed initial install", "creating user alice",
                 "auth: login checked", "rights: policy checked", "launching the console lock",
                 "launching the console supervisor", "install complete; restarting from hd0"}));
    // The dialogue goes to the terminal and not to the transcript. Echo must be off before each
    // password prompt and on again before anything else is written, also after a refused pair.
    EXPECT_EQ(world.Terminal_Out,
              "\nCreate the first user.\nUser name: "
              "A user name is from 1 to 64 letters, digits, '_', '-' and '.'.\nUser name: "
              "<echo off>Password: \nPassword again: \n<echo on>The passwords are not the same.\n"
              "<echo off>Password: \nPassword again: \n<echo on>The password is empty.\n"
              "<echo off>Password: \nPassword again: \n<echo on>"
              "\nThe system is installed. Press enter to reboot.\n");
    // Exec and the registry were built from their images with their grants and init's caps;
    // the launches went to exec with their caps in a cap set.
    EXPECT_EQ(world.Built,
              (Strings{"partition 18: 0 to 1 in 512",
                       "exec in bank 1 (0, 0): k5 ports 1 0 80 80 console 1 builder "
                       "region 100000000 of bank 1 (0, 0) bank 1 (0, 0) builder 2 k17",
                       "command in bank 1 (0, 0): k5 console 1 builder region 100000000 of "
                       "bank 1 (0, 0) bank 1 (0, 0)"}));
    // Whole pages, the last one padded with zeros.
    Bytes image(5000, 'x');
    // 5000 bytes need two pages of 4096, so the region holds 8192 bytes and the last 3192 are
    // zero.
    image.resize(8192, 0);
    EXPECT_EQ(world.Images["exec"], image);
    // Missing reaches exec too; it is exec's failure that init reports. Oskel's one request was
    // refused, so its list looks like that of a program that asked for nothing.
    EXPECT_EQ(world.Exec_Launches,
              (Strings{"Calden: Calden first cap k29", "Oskel: Oskel first cap no cap",
                       "Missing: Missing first cap no cap"}));
    // The library, the system directory and the user's home.
    EXPECT_EQ(world.Directories["dir 1"].Links,
              (std::map<std::string, std::string>{{"bin", "dir 4"}, {"display", "dir 2"}}));
    // The path display/settings/theme makes one directory inside the other, so settings is linked
    // from display and not from the root.
    EXPECT_EQ(world.Directories["dir 2"].Links,
              (std::map<std::string, std::string>{{"settings", "dir 3"}}));
    const Model_File& theme = world.Directories["dir 3"].Files["theme"];
    EXPECT_EQ(std::string(theme.Content.begin(), theme.Content.end()), "dark\n");
    EXPECT_TRUE(theme.Read_Only);
    EXPECT_TRUE(world.Directories["dir 4"].Files.empty()) << "the short copy was not kept";
    Model_Directory& system = world.Directories["dir 5"];
    // The system directory reaches the library through a link to the same directory, not through a
    // copy of it.
    EXPECT_EQ(system.Links, (std::map<std::string, std::string>{
                                {"library", "dir 1"}, {"null-directory", "null directory"}}));
    EXPECT_EQ(system.Files["null"].Special, "null stream");
    // The text before the bracket has 30 characters and the closing bracket with its line feed 2,
    // so a size of 39 leaves exactly 7 between the brackets. Their value is left open.
    const std::string version(system.Files["version"].Content.begin(),
                              system.Files["version"].Content.end());
    EXPECT_TRUE(version.starts_with("Vorn Version 0.5.0-dev (max) [") && version.size() == 39 &&
                version.ends_with("]\n"))
        << version;
    EXPECT_TRUE(system.Files["version"].Read_Only && system.Files["views"].Read_Only);
    const Model_File& greeting = world.Directories["home alice"].Files[".orvelrc"];
    EXPECT_EQ(std::string(greeting.Content.begin(), greeting.Content.end()),
              "echo Welcome to Vorn\n");
    EXPECT_EQ(world.Kinds_Added, (Strings{"5cc86ab0e92c239b command records"}));
    // The servers' launch calls: roles in order with their caps.
    const auto roles_of = [&](const std::string& program) {
        Strings roles;
        for (const Launch_Call& call : world.Launch_Calls) {
            if (call.Program != program)
                continue;
            // A further launch of the same program replaces the roles gathered so far, so the
            // result describes its last launch. A program that was not launched gives an empty
            // list.
            roles.clear();
            // A role without a cap at its index shows as "?", so a launch call with too few caps
            // fails the comparison instead of reading past the list.
            for (std::size_t i = 0; i < call.Roles.size(); ++i)
                roles.push_back(call.Roles[i] + " = " +
                                (i < call.Caps.size() ? call.Caps[i] : "?"));
        }
        return roles;
    };
    EXPECT_EQ(roles_of("rights"),
              (Strings{"c Caps.Create_Endpoint = k5", "c Streams.Standard_Output = console 1",
                       "c Time.Clock_Admin_Service = clock admin",
                       "c Processes.System_Observer_Service = observer 7020"}));
    // The supervisor's caps gather what the earlier steps produced: the handed-over console,
    // clock, resolver and network caps, and the servers init started itself. The system directory
    // is passed as a view of dir 5.
    EXPECT_EQ(
        roles_of("supervisor"),
        (Strings{"c Screens.Console = console", "c Caps.Create_Endpoint = k5",
                 "c Caps.Rescind_Cap = k6", "c Caps.Create_Signal = k29",
                 "c Commands.Find_Command = commands", "c Time.Timer_Service = timer",
                 "c Time.Clock_Service = clock", "c Users.Rights_Service = rights",
                 "c Files.System_Directory = dir 5 view 4",
                 "c Network.Remote_Hosts_Service = remote hosts",
                 "c Network.Status_Service = network status",
                 "c Network.Resolver_Service = resolver", "c Network.HTTP_Service = http service",
                 "c Processes.System_Statistics_Service = statistics",
                 "c Processes.Observing_Service = observing", "c Auth = auth",
                 "c Sessions = sessions", "c Lock = lock"}));
    EXPECT_EQ(world.Users_Made, (Strings{"alice secret"}));
    // Despite its name, the first number is an index into the answers: 5 is the launch of Missing
    // and 7 the short copy of bin/short.
    for (const auto& [name, reply] :
         std::vector<std::pair<int, std::uint32_t>>{{5, Request_Error}, {7, Request_Error}})
        EXPECT_EQ(world.Restore_Answers[static_cast<std::size_t>(name)].Error, reply) << name;
    EXPECT_FALSE(world.Restore_Answers.back().Replied)
        << "a fresh install's outcome stays unanswered";
}

// ---- restore's requests one by one: every script starts exec, and ends with outcome 0

// Exec's start, the command registry's unless told otherwise, the requests and outcome 0.
std::vector<Step> Install_Script(std::vector<Step> requests, bool registry = true) {
    // Exec takes answer 0 and the registry, when present, answer 1. The requests' answers
    // therefore begin at index 2 with the registry and at index 1 without it, which the checks
    // below count on.
    std::vector<Step> script{Exec_Start("", "exec image")};
    if (registry)
        script.push_back(Registry_Start("", "registry image"));
    script.insert(script.end(), requests.begin(), requests.end());
    // Outcome 0 ends the requests and sends init on to its own install steps, so even a test of a
    // single request runs the rest of the install.
    script.push_back(Outcome({0}));
    return script;
}

// The transcript up to the fresh install's own lines.
Strings Request_Lines(const World& world) {
    Strings lines = Lines(world.Transcript);
    // The line has to stand alone to be found. If it is missing, the search gives the end and the
    // whole transcript comes back, which makes a comparison fail with everything in view.
    const auto end = std::find(lines.begin(), lines.end(), "completed initial install");
    return Strings(lines.begin(), end);
}

// Three launches share one boot, which shows that what one list was granted stays taken for the
// next. Flag 0x20 is the privilege: First gets get-ticks with it, and Plain, without it, is
// refused.
TEST(Init_Cap_Requests, EachListIsAnsweredUnderTheAllowanceTableAndItsPrivilege) {
    World world({.Install_Build = true,
                 .Framebuffer = true,
                 .Programs = Programs_With({"First", "Second", "Plain"})});
    // First claims ports 0x2E0 to 0x2E7 and device pages 156 to 158, so Second is refused port
    // 0x2E4 and page 157 but gets port 0x2E8, the next one up. Interrupt 46 is 0x2e, which ata
    // already holds, while 50 (0x32) is free.
    world.Restore_Sends(Install_Script(
        {Launch_Request("First", 0, 0x20,
                        "create-endpoint\n"
                        "pci-port-in-16 4\n" // no device claimed yet
                        "pci-device 0x8086 0x7010 0\n"
                        "pci-port-in-16 4\n"
                        "pci-port-out-32 4\n"
                        "pci-port-in-8 6\n" // no BAR 6
                        "pci-interrupt\n"
                        "port-in-8 0x2E0 0x2E7\n"
                        "device-pages 156 3\n"
                        "framebuffer\n"
                        "boot-tag 8\n"
                        "bank 1024 16\n"
                        "bank 0 16\n"
                        "timer\n"
                        "get-ticks\n"
                        "rescind-endpoint\n"),
         Launch_Request("Second", 0, 0x20,
                        "pci-device 0x8086 0x7010 0\n" // the first one's
                        "port-in-8 0x2E4\n"            // inside the first one's range
                        "port-out-8 0x2E8\n"
                        "device-page 157\n"
                        "register-interrupt 46\n" // ata's
                        "register-interrupt 50\n"),
         Launch_Request("Plain", 0, 0, "create-endpoint\ncreate-signal\nget-ticks\n")}));
    world.Boot();
    // Refusals come in the order of the requests: six lines for First, four for Second and one for
    // Plain. A refusal does not stop its list, as the requests after it are still answered.
    EXPECT_EQ(
        Request_Lines(world),
        (Strings{"init: refused cap request: pci-port-in-16 4",
                 // The IDE controller's ports and its interrupt line are ata's.
                 "init: refused cap request: pci-port-in-16 4",
                 "init: refused cap request: pci-port-out-32 4",
                 "init: refused cap request: pci-port-in-8 6",
                 "init: refused cap request: pci-interrupt", "init: refused cap request: bank 0 16",
                 "init: refused cap request: pci-device 0x8086 0x7010 0",
                 "init: refused cap request: port-in-8 0x2E4",
                 "init: refused cap request: device-page 157",
                 "init: refused cap request: register-interrupt 46",
                 "init: refused cap request: get-ticks"}));
    // Granted caps follow the first cap in request order, and a refused one leaves no gap. A
    // program that counts on positions therefore sees later caps move up. The numbers turn to
    // hexadecimal: page 156 is 9c and bank size 1024 is 400.
    EXPECT_EQ(world.Exec_Launches,
              (Strings{"First: First first cap k5 ide controller ports 4 0 2e0 2e7 pages 9c 3 "
                       "framebuffer pages fd000 300 boot tag 8 bank 2 (400, 16) timer k13 k6",
                       "Second: Second first cap ports 1 0 2e8 2e8 interrupt 32",
                       "Plain: Plain first cap k5 k29"}));
}

// A list holds at most 24 granted caps. The limit also covers the launch's extra caps, which come
// after the granted ones and are dropped here without a line of their own.
TEST(Init_Cap_Requests, TheTwentyFifthCapOfAListIsRefused) {
    std::string list;
    for (int i = 0; i < 25; ++i)
        list += "create-signal\n";
    World world({.Install_Build = true, .Programs = Programs_With({"Many"})});
    world.Restore_Sends(Install_Script({Launch_Request("Many", 0, 0, list, {"extra"})}));
    world.Boot();
    EXPECT_EQ(Request_Lines(world), (Strings{"init: refused cap request: create-signal"}));
    ASSERT_EQ(world.Exec_Launches.size(), 1u);
    // 24 granted; the extra cap finds no room either.
    EXPECT_EQ(Lines(world.Exec_Launches[0] + "\n").size(), 1u);
    // Counts the signal caps by name in the text of the launch; each search begins one character
    // after the last hit.
    std::size_t count = 0;
    for (std::size_t at = world.Exec_Launches[0].find("k29"); at != std::string::npos;
         at = world.Exec_Launches[0].find("k29", at + 1))
        ++count;
    EXPECT_EQ(count, 24u);
    EXPECT_EQ(world.Exec_Launches[0].find("extra"), std::string::npos);
}

// Flag 0x80 asks for a framebuffer and 0x200 for its absence. Text and Pixels thus take turns
// between the two rounds, and Never, with both flags, is launched in neither.
TEST(Init_Requests, LaunchesFollowTheirActionTheFramebufferFlagsAndTheirExtraCaps) {
    for (const bool framebuffer : {false, true}) {
        World world({.Install_Build = true,
                     .Framebuffer = framebuffer,
                     .Programs = Programs_With({"Text", "Pixels", "Never", "Odd"})});
        // Text sends three extra caps and two get through, so "four" must not appear. The empty
        // first extra of Pixels stays as "no cap" ahead of "three". The registry is left out, so
        // the answers to the requests begin at index 1.
        world.Restore_Sends(
            Install_Script({Launch_Request("Text", 0, 0x200, "", {"two", "three", "four"}),
                            Launch_Request("Pixels", 1, 0x80, "", {"", "three"}),
                            Launch_Request("Never", 0, 0x280), Launch_Request("Odd", 7, 0)},
                           false));
        world.Boot();
        const std::string which = framebuffer ? "with a framebuffer" : "without";
        Strings launched{framebuffer ? "Pixels: Pixels first cap no cap three"
                                     : "Text: Text first cap two three"};
        // Action 7 is unknown, yet the program is launched first and the action looked at
        // afterwards. Odd therefore appears in both rounds.
        launched.push_back("Odd: Odd first cap no cap");
        EXPECT_EQ(world.Exec_Launches, launched) << which;
        // The bad action's line has no line feed of its own.
        EXPECT_TRUE(world.Transcript.starts_with("init: bad actioncompleted initial install\n"))
            << which << ": " << world.Transcript;
        // Action 0 answers the program's first method; action 1 the registry's second cap and the
        // program; a skipped launch and a bad action answer nothing.
        const std::vector<Strings> answers{
            framebuffer ? Strings{} : Strings{"Text launch"},
            framebuffer ? Strings{"no cap", "command Pixels"} : Strings{}, Strings{}, Strings{}};
        // The offset of 1 passes over exec's own start. Even the skipped and the bad request are
        // replied to, with error 0 and no caps, so restore is not left waiting.
        for (std::size_t i = 0; i < answers.size(); ++i) {
            EXPECT_TRUE(world.Restore_Answers[i + 1].Replied) << which << " " << i;
            EXPECT_EQ(world.Restore_Answers[i + 1].Error, 0u) << which << " " << i;
            EXPECT_EQ(world.Restore_Answers[i + 1].Caps, answers[i]) << which << " " << i;
        }
    }
}

TEST(Init_Requests, TheExecTestsReportEachStepAndTheForwardThroughTheOldLaunchCap) {
    // Code 93 carries the step's number in word 2 and the image to test with as its one cap.
    auto copy_step = [](Word step) {
        return [step](World& w) {
            return Restore_Call{{0, 93, step}, {w.Named("copy_test image")}};
        };
    };
    // Code 94 hands init a new Calden, which it tries to reach through the launch cap kept from an
    // earlier Calden.
    auto forward = [](World& w) { return Restore_Call{{0, 94}, {w.Named("new Calden")}}; };
    {
        World world({.Install_Build = true});
        // The five steps that work give a single PASS line, written after step 5. The forward test
        // has no earlier Calden to go through and fails.
        world.Restore_Sends(Install_Script(
            {copy_step(1), copy_step(2), copy_step(3), copy_step(4), copy_step(5), forward},
            false));
        world.Boot();
        EXPECT_EQ(Request_Lines(world),
                  (Strings{"init: exec copy test: PASS",
                           "init: exec forward test: FAIL: nothing from restore"}));
    }
    {
        // Step 3 fails: reported by its last digit, and no PASS after step 5. Calden launched
        // with action 0 is not the forward test's Calden; with action 1 it is.
        World world({.Install_Build = true, .Failing = {"update copy_test"}});
        // Step 13 is reported as 3, since 13 leaves 3 when divided by 10. The first forward fails
        // after Calden's launch with action 0, and the second passes after the launch with action
        // 1. The registry starts in the middle, which the script's order allows.
        world.Restore_Sends(Install_Script(
            {copy_step(1), copy_step(13), copy_step(5), Launch_Request("Calden", 0, 0), forward,
             Registry_Start("", "registry image"), Launch_Request("Calden", 1, 0), forward},
            false));
        world.Boot();
        EXPECT_EQ(Request_Lines(world),
                  (Strings{"init: exec copy test: FAIL: update 1 failed",
                           "init: exec copy test: FAIL: update 3 failed",
                           "init: exec copy test: FAIL: update 5 failed",
                           "init: exec forward test: FAIL: nothing from restore",
                           "init: exec forward test: PASS"}));
    }
}

// Code 98 replaces init's output while it runs. The lines that follow go to the new console, and
// the modules and programs that use the console must learn of it as well.
TEST(Init_Requests, ANewConsoleTakesOverInitsOutputAndIsPassedToTheConsoleModuleAndExec) {
    World world({.Install_Build = true});
    world.Restore_Sends(Install_Script({[](World& w) {
        // The write method marks its text with "new: " and stores it apart from the transcript, so
        // the two outputs cannot be confused. It holds the world by reference, which lasts for the
        // boot.
        const Object write = w.Kernel().Make("new output", [&w](const Call& call) {
            w.Terminal_Out += "new: " + call.Text();
            return Answer{};
        });
        return Restore_Call{{0, 98}, {w.Kernel().Make_Interface("new console", {write})}};
    }}));
    world.Boot();
    // Nothing was written before the hand-over, so a transcript that is not empty means that init
    // still used the old output.
    EXPECT_EQ(world.Transcript, "");
    EXPECT_TRUE(world.Terminal_Out.starts_with("new: completed initial install\n"))
        << world.Terminal_Out;
    // The console module is told before exec.
    EXPECT_EQ(world.Console_3_Calls, (Strings{"new console", "exec: new console"}));
    const Launch* checkpoint = Launch_Of(world, "checkpoint");
    ASSERT_NE(checkpoint, nullptr);
    // Checkpoint is launched after restore's requests, so its first cap is already the new
    // console, where the other build gives "console 1".
    EXPECT_EQ(checkpoint->Caps[0], "new console");
}

TEST(Init_Requests, ACommandCallAfterTheRegistryIsAnActionRequest) {
    World world({.Install_Build = true});
    // The second call has one word, the image's length, and no action, which reads as action 0.
    // Its image stream stands where a launch has the program's first cap, which is why "registry
    // image" shows up below.
    world.Restore_Sends(Install_Script({Registry_Start("", "second registry")}));
    world.Boot();
    EXPECT_EQ(std::count_if(world.Built.begin(), world.Built.end(),
                            [](const std::string& b) { return b.starts_with("command"); }),
              1);
    // Action 0 of the second: a launch of the program named "command".
    EXPECT_EQ(world.Exec_Launches, (Strings{"command: registry image no cap"}));
}

// ---- the library

// The files each library directory holds, as "directory path: name (bytes)", and the links.
Strings Library_Listing(World& world) {
    // For each directory the files come first and the links after them, so the expected lists must
    // keep that order. Home directories are left out by the "dir " prefix.
    Strings listing;
    for (const auto& [name, directory] : world.Directories) {
        if (!name.starts_with("dir "))
            continue;
        for (const auto& [file, content] : directory.Files)
            listing.push_back(name + ": " + file + " (" + std::to_string(content.Content.size()) +
                              (content.Read_Only ? ", read-only)" : ")"));
        for (const auto& [link, to] : directory.Links)
            listing.push_back(name + ": " + link + " -> " + to);
    }
    return listing;
}

TEST(Init_Library, CopiesMakeEachDirectoryOnceAndKeepOnlyWholeFiles) {
    // The failure is set for the file c in dir 2, which is where directory a ends up: the root is
    // 1, and a is the first one made below it.
    World world({.Install_Build = true, .Failing = {"read back dir 2/c"}});
    // The first two copies share a and a/b, which must be made once. Then come the ways to lose a
    // copy: damaged, too short, too long, a path that ends in a slash, dot and empty parts, a name
    // of 65 characters and an empty path.
    world.Restore_Sends(Install_Script({
        Copy("a/b/one", "1111"),
        Copy("a/b/two", "22"),
        Copy("a/c", "damaged on the way"), // reads back otherwise: not kept
        Copy("a/short", "abc", 4),
        Copy("a/long", "abcde", 4),
        Copy("top", std::string(5000, 't')),
        Copy("a/", "x"),
        Copy("a/../etc", "x"),
        Copy("a/./d", "x"),
        Copy("a//d", "x"),
        Copy("a/..", "x"),
        Copy(std::string(65, 'p'), "x"),
        Copy("", "x"),
    }));
    // Failed copies do not stop the install, which still ends in a restart.
    ASSERT_EQ(world.Boot(), Ending::RESTARTED);
    // A failure gives its reason and then the path, apart from the 65-character name and the empty
    // path, which give the path line alone. In a/.. the dots are the file's name and not a
    // directory to pass through, so the reason differs from that of a/../etc.
    EXPECT_EQ(
        Request_Lines(world),
        (Strings{"init: library: the copy does not read back as it was written",
                 "init: cannot copy a/c to the library", "init: library: copied 3 bytes of 4",
                 "init: cannot copy a/short to the library", "init: library: copied 5 bytes of 4",
                 "init: cannot copy a/long to the library",
                 "init: library: a path can't end with /", "init: cannot copy a/ to the library",
                 "init: library: cannot launch or link a directory",
                 "init: cannot copy a/../etc to the library",
                 "init: library: cannot launch or link a directory",
                 "init: cannot copy a/./d to the library",
                 "init: library: cannot launch or link a directory",
                 "init: cannot copy a//d to the library", "init: library: cannot create the file",
                 "init: cannot copy a/.. to the library",
                 "init: cannot copy " + std::string(65, 'p') + " to the library",
                 "init: cannot copy  to the library"}));
    // Nothing remains of a/c, a/short and a/long: dir 2 holds just its link to b. The files kept
    // are read-only.
    EXPECT_EQ(
        Library_Listing(world),
        (Strings{"dir 1: top (5000, read-only)", "dir 1: a -> dir 2", "dir 2: b -> dir 3",
                 "dir 3: one (4, read-only)", "dir 3: two (2, read-only)",
                 // dir 4 is the system directory, made after the copies.
                 "dir 4: null (0)", "dir 4: version (39, read-only)", "dir 4: views (0, read-only)",
                 "dir 4: library -> dir 1", "dir 4: null-directory -> null directory"}));
    // Copies answer restore: an error for each one that failed.
    for (std::size_t i = 1; i <= 13; ++i)
        EXPECT_EQ(world.Restore_Answers[i + 1].Error, i <= 2 || i == 6 ? 0u : Request_Error) << i;
}

TEST(Init_Library, TheSixteenthDirectoryIsMadeAndTheSeventeenthRefused) {
    std::vector<Step> copies;
    // Each copy needs a new directory, so the table grows by one entry a copy until it is full at
    // d15.
    for (int i = 1; i <= 16; ++i)
        copies.push_back(Copy("d" + std::to_string(i) + "/file", "x"));
    World world({.Install_Build = true});
    world.Restore_Sends(Install_Script(copies));
    world.Boot();
    // The root and 15 directories fill the table; the 16th named directory is the 17th.
    EXPECT_EQ(Request_Lines(world), (Strings{"init: library: cannot launch or link a directory",
                                             "init: cannot copy d16/file to the library"}));
}

// ---- the first user

TEST(Init_First_User, TheDialogueCutsLongInputAndEndsWhenTheConsoleDoes) {
    // One typed dialogue and its result. An empty Made means that no user may be created at all.
    struct Case {
        std::string Keys;
        std::string Made; // the user made, "" for none
        std::string Line; // the line of init's output after the dialogue
    };
    // Each is longer than its limit: the name by one character over 64, the password by two over
    // 128.
    const std::string long_name(65, 'n');
    const std::string long_password(130, 'p');
    // In the second case the password is typed in full and then as its first 128 characters. The
    // two agree because the first entry was cut as well. The last three cases run out of keys: at
    // the first prompt, before the password is repeated, and after a refused name.
    const std::vector<Case> cases{
        {long_name + "\nsecret\nsecret\n\n", long_name.substr(0, 64) + " secret",
         "creating user " + long_name.substr(0, 64)},
        {"bob\n" + long_password + "\n" + long_password.substr(0, 128) + "\n\n",
         "bob " + long_password.substr(0, 128), "creating user bob"},
        {"", "", "init: no console to ask for the first user on"},
        {"bob\nsecret\n", "", "init: no console to ask for the first user on"},
        {"with blank\n", "", "init: no console to ask for the first user on"},
    };
    for (const Case& c : cases) {
        World world({.Install_Build = true, .Keys = c.Keys});
        // The terminal is the third cap of code 99; without it the dialogue would have no keys to
        // read.
        world.Restore_Sends(
            Install_Script({Hand_Over(99, {"console lock", "input", "console", ""})}));
        world.Boot();
        EXPECT_EQ(world.Users_Made, c.Made.empty() ? Strings{} : Strings{c.Made}) << c.Keys;
        const Strings lines = Lines(world.Transcript);
        // The line is looked for anywhere, since the lines of servers that cannot start surround
        // it.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.Line), lines.end())
            << c.Keys << ": " << world.Transcript;
    }
}

// ---- a fresh install without the servers

TEST(Init_Install, WithoutAFindCapEveryStartFailsWithItsOwnLineAndTheInstallEnds) {
    // Checkpoint_Answer 0 makes the end differ as well: with no checkpoint confirmed, the install
    // must exit and not restart.
    World world({.Install_Build = true, .Checkpoint_Answer = 0});
    // With no registry there is nothing to find programs with, and of the four caps just the
    // console lock is present. Every later step has to cope with a missing cap.
    world.Restore_Sends(Install_Script({Hand_Over(99, {"console lock", "", "", ""})}, false));
    ASSERT_EQ(world.Boot(), Ending::EXITED);
    // The order of these lines is the order of the install's steps. Each step reports its own
    // failure and the next one is still tried, down to the restart that is refused.
    EXPECT_EQ(Lines(world.Transcript), (Strings{"did not receive input stream cap",
                                                "completed initial install",
                                                "init: unable to find 'find'",
                                                "init: no cap set server",
                                                "init: no clock",
                                                "init: unable to start http",
                                                "init: unable to start observe",
                                                "init: unable to start kinds",
                                                "init: unable to start auth",
                                                "init: unable to start rights",
                                                "init: unable to create the library directory",
                                                "init: unable to create the system directory",
                                                "init: no console to ask for the first user on",
                                                "launching the console lock",
                                                "init: unable to launch the console lock",
                                                "launching the console supervisor",
                                                "init: unable to launch the console supervisor",
                                                "install complete; restarting from hd0",
                                                "init: no checkpoint; not restarting",
                                                "init: exiting"}));
}

TEST(Init_Install, TheSelfTestsWordMakesATestInstall) {
    // The word has to stand by itself between blanks or at an end of the line, in small letters. A
    // longer word that begins or ends with it does not count.
    const std::vector<std::pair<std::string, bool>> cases{
        {"self-tests", true},   {"quiet self-tests serial-console", true},
        {"self-testsx", false}, {"Self-tests", false},
        {"xself-tests", false}, {"", false},
    };
    for (const auto& [line, test_install] : cases) {
        World world({.Install_Build = true, .Command_Line = line});
        world.Restore_Sends(Install_Script({}));
        world.Boot();
        const Strings lines = Lines(world.Transcript);
        const bool said =
            std::find(lines.begin(), lines.end(), "init: a test install") != lines.end();
        // This is checked for the lines without the word too, so a test install that starts by
        // mistake is caught.
        EXPECT_EQ(said, test_install) << line;
        if (test_install) {
            const auto at = std::find(lines.begin(), lines.end(), "running self tests");
            ASSERT_NE(at, lines.end());
            // The model derives nothing: the derive test is the first to run, and fails.
            EXPECT_EQ(*(at + 1), "derive test: capabilities are derived: FAIL");
            // The search starts at the self tests' first line, so an earlier line cannot satisfy
            // it.
            EXPECT_NE(std::find(at, lines.end(), "init: derive test failed"), lines.end());
        }
    }
}

// ---- what init takes of Corvash and of restore's images

TEST(Init_Corvash, InitTakesOnlyTheSetOfEachCreateAndKeepsNoSetsMethodCaps) {
    World world({.Install_Build = true});
    // The launch asks for a signal so that init has a cap to put in a set, and action 1 takes it
    // along the longer of the two answers.
    world.Restore_Sends(Install_Script({Launch_Request("Calden", 1, 0, "create-signal\n")}));
    world.Boot();
    // Corvash's Create answers the set and an owner cap; init takes the set alone, and deletes
    // its copies of each set and of the set's methods once the launch has its caps.
    for (const std::string& name : world.Kernel().Held_Names()) {
        // Looks at the caps init still holds after the boot; a name that begins with "set " is a
        // copy it failed to delete.
        EXPECT_FALSE(name.starts_with("set ")) << name;
    }
    EXPECT_TRUE(world.Corvash_Stopped);
}

// The announced 5000 bytes give a region of two pages, 8192 bytes. The stream has 20000, and the
// read must end at the region's end and not write beyond it.
TEST(Init_Requests, AnImageLongerThanAnnouncedStopsAtTheRegionsLastPage) {
    World world({.Install_Build = true});
    // The call is built by hand because Exec_Start announces the true length.
    world.Restore_Sends({[](World& w) {
                             return Restore_Call{{5000},
                                                 {w.Stream("exec requests", ""),
                                                  w.Stream("exec image", std::string(20000, 'y'))}};
                         },
                         Outcome({0})});
    world.Boot();
    EXPECT_EQ(world.Images["exec"].size(), 8192u);
}

// Runs the install with and without a settings file in the library. With one, the sessions
// interface must receive the settings directory through its sixteenth method; without one, init
// says so and passes no cap.
TEST(Init_Install, TheDisplaySettingsGoToTheSessionsSixteenthMethod) {
    for (const bool settings : {true, false}) {
        World world({.Install_Build = true});
        // Shared between the test and the model's methods, because the step is copied into the
        // script and runs later, during the boot.
        auto got = std::make_shared<std::string>();
        std::vector<Step> requests;
        if (settings)
            requests.push_back(Copy("display/settings/font", "console\n"));
        requests.push_back([got](World& w) {
            std::vector<Object> methods;
            // Sixteen methods are made so that a call to a wrong one is answered without being
            // recorded.
            for (int i = 1; i <= 16; ++i)
                methods.push_back(w.Kernel().Make("sessions " + std::to_string(i),
                                                  [&w, got, i](const Call& call) {
                                                      // Records the name of the cap that reached method
                                                      // 16. A call without caps leaves the string as it
                                                      // was.
                                                      if (i == 16 && !call.Caps.empty())
                                                          *got = w.Kernel().Name(call.Caps[0]);
                                                      return Answer{};
                                                  }));
            // The sessions interface is the fourth cap of code 99. The console before it is 0,
            // which still has to be sent to keep that position.
            return Restore_Call{{0, 99},
                                {w.Named("console lock"), w.Named("input"), 0,
                                 w.Kernel().Make_Interface("sessions", methods)}};
        });
        world.Restore_Sends(Install_Script(requests));
        world.Boot();
        const Strings lines = Lines(world.Transcript);
        const bool missing = std::find(lines.begin(), lines.end(),
                                       "init: no display settings in the library") != lines.end();
        EXPECT_EQ(missing, !settings);
        // The settings directory's tree view: the first ancestor of the library directory.
        EXPECT_EQ(*got, settings ? "dir 3 view 1" : "");
    }
}

} // namespace
