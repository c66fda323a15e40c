// Init's kernel tests on a test install, against the model kernel with the kernel caps they use
// modelled as the kernel keeps them: derived caps in a tree that a rescind revokes below the
// rescinded cap, device-page runs mapped into init, the IDE controller's configuration space
// and the process table in pieces. A sound kernel passes every check; each deliberate defect
// gives exactly its own FAIL lines.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "programs/init/tests/model_world.hpp"

namespace {

using namespace Vorn::Init_Model;
using Strings = std::vector<std::string>;
using Step = std::function<Restore_Call(World&)>;

Strings Lines(const std::string& text) {
    Strings lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// What a modelled kernel does wrong.
struct Defects {
    std::size_t Deepest = 8; // derivations allowed below a cap that was not derived
    bool Rescind_Revokes = true;
    bool Ram_Pages = false; // kernel cap 41 grants page 0
    bool Table_Readable = true;
    bool Pages_In_Use = true; // the memory observer counts some physical pages in use
};

std::vector<Word> Words_64(std::initializer_list<std::uint64_t> values) {
    std::vector<Word> words;
    for (const std::uint64_t value : values) {
        words.push_back(static_cast<Word>(value));
        words.push_back(static_cast<Word>(value >> 32));
    }
    return words;
}

// A handler for an interface's objects: the method-cap fetch answers methods made once, each
// with its handler, in slot order.
Handler Interface_Of(Machine& k, std::string name, std::vector<Handler> methods) {
    auto made = std::make_shared<std::vector<Object>>();
    return [&k, name, methods, made](const Call& call) {
        if (made->empty()) {
            for (std::size_t i = 0; i < methods.size(); ++i)
                made->push_back(k.Make(name + " " + std::to_string(i), methods[i]));
        }
        if (call.Words.size() != 3 || call.Words[0] != 0 || call.Words[1] >= made->size())
            return Answer::Fail(Vorn::Invocation::Error_Kind::INVALID_OPERATION);
        const std::size_t first = call.Words[1];
        const std::size_t count = std::min<std::size_t>(call.Words[2], made->size() - first);
        return Answer::Of_Caps(
            std::vector<Object>(made->begin() + first, made->begin() + first + count));
    };
}

// Kernel caps 6, 7, 27, 41 and 43 as the kernel keeps them, on a world's model kernel.
class Kernel_Model {
  public:
    Kernel_Model(World& world, Defects defects) : world_(world), defects_(defects) {
        Machine& k = world.Kernel();
        k.Set_Handler(k.Kernel_Cap(27), [this](const Call& call) { return Derive(call); });
        k.Set_Handler(k.Kernel_Cap(6), [this](const Call& call) { return Rescind(call); });
        k.Set_Handler(k.Kernel_Cap(7), [this](const Call& call) {
            if (call.Caps.size() != 1 || call.Caps[0] == 0)
                return Answer::Fail();
            world_.Kernel().Forget(call.Caps[0]);
            return Answer{};
        });
        k.Set_Handler(k.Kernel_Cap(41), [this](const Call& call) { return Page_Run(call); });
        k.Set_Handler(k.Kernel_Cap(43), [this](const Call& call) { return Table(call); });
        Observers();
    }
    ~Kernel_Model() {
        for (const auto& [address, bytes] : mapped_)
            munmap(reinterpret_cast<void*>(address), bytes);
    }
    Kernel_Model(const Kernel_Model&) = delete;
    Kernel_Model& operator=(const Kernel_Model&) = delete;

  private:
    struct Derived {
        Object Origin = 0; // the cap's object that was not derived
        Object Parent = 0;
        std::size_t Depth = 0;
        bool Revoked = false;
    };

    Answer Derive(const Call& call) {
        if (call.Caps.size() != 1 || call.Caps[0] == 0)
            return Answer::Fail();
        const Object from = call.Caps[0];
        const auto parent = derived_.find(from);
        Derived d{from, from, 1};
        if (parent != derived_.end())
            d = Derived{parent->second.Origin, from, parent->second.Depth + 1};
        if (d.Depth > defects_.Deepest)
            return Answer::Fail();
        Machine& k = world_.Kernel();
        const Object object = k.Make("derived from " + k.Name(from));
        derived_[object] = d;
        k.Set_Handler(object, [this, object](const Call& c) {
            const Derived& self = derived_.at(object);
            if (self.Revoked)
                return Answer::Fail(Vorn::Invocation::Error_Kind::INVALID_CAPABILITY);
            return world_.Kernel().Dispatch(self.Origin, c);
        });
        return Answer::Of_Caps({object});
    }

    // Every cap derived below the rescinded one is revoked; the cap itself goes on working.
    Answer Rescind(const Call& call) {
        if (call.Caps.size() != 1 || call.Caps[0] == 0)
            return Answer::Fail();
        if (!defects_.Rescind_Revokes)
            return Answer{};
        for (auto& [object, d] : derived_) {
            for (Object up = d.Parent; up != 0;) {
                if (up == call.Caps[0]) {
                    d.Revoked = true;
                    break;
                }
                const auto next = derived_.find(up);
                up = next == derived_.end() ? 0 : next->second.Parent;
            }
        }
        return Answer{};
    }

    // Device pages lie between the end of RAM below the first megabyte and its end; invoked with
    // nothing, the run is mapped into init at its own address.
    Answer Page_Run(const Call& call) {
        const Word first = call.Word_At(0);
        const Word count = call.Word_At(1);
        const bool devices = first >= 0x9C && count != 0 && count <= 0x100 - first;
        if (!devices && !(defects_.Ram_Pages && first == 0 && count != 0))
            return Answer::Fail();
        const Object run = world_.Kernel().Make(
            "pages " + std::to_string(first) + " " + std::to_string(count),
            [this, first, count](const Call& c) {
                if (!c.Words.empty() || first == 0)
                    return Answer::Fail();
                const std::uintptr_t address = std::uintptr_t{first} * 4096;
                const std::size_t bytes = std::size_t{count} * 4096;
                void* at = mmap(reinterpret_cast<void*>(address), bytes, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
                if (at != reinterpret_cast<void*>(address))
                    return Answer::Fail();
                mapped_[address] = bytes;
                return Answer{};
            });
        return Answer::Of_Caps({run});
    }

    // The table in pieces of two records: idle, init and three modules; init's caps invoked is
    // what the model counted of its calls.
    Answer Table(const Call& call) {
        if (!defects_.Table_Readable || call.Offered < 4096)
            return Answer::Fail();
        struct Row {
            std::uint64_t Id;
            const char* Name;
            std::uint32_t Faults;
            std::uint64_t Ticks;
        };
        const std::vector<Row> rows{{1, "idle", 0, 400},
                                    {2, "init", 12, 50},
                                    {3, "console", 3, 20},
                                    {4, "mem", 40, 30},
                                    {5, "store", 9, 25}};
        const std::size_t from = call.Word_At(0);
        if (from >= rows.size())
            return Answer::Fail();
        const std::size_t count = std::min<std::size_t>(2, rows.size() - from);
        Bytes bytes(count * 64, 0);
        for (std::size_t i = 0; i < count; ++i) {
            const Row& row = rows[from + i];
            std::uint8_t* at = bytes.data() + i * 64;
            const std::uint64_t invoked = row.Id == 2 ? world_.Kernel().Trace().size() : 7;
            std::memcpy(at, &row.Id, 8);
            std::memcpy(at + 8, row.Name, std::strlen(row.Name));
            std::memcpy(at + 28, &row.Faults, 4);
            std::memcpy(at + 32, &row.Ticks, 8);
            std::memcpy(at + 40, &invoked, 8);
        }
        const std::size_t next = from + count == rows.size() ? 0 : from + count;
        Answer answer =
            Answer::Of_Words({static_cast<Word>(count), static_cast<Word>(next), 1000, 0});
        answer.Buffer = bytes;
        return answer;
    }

    // mem's memory observer, the store's observer and observe's statistics, counting the
    // table's processes: pages mapped by object id, banks below the root for all but idle.
    void Observers() {
        Machine& k = world_.Kernel();
        const std::uint64_t all = 16384;
        const std::uint64_t free = defects_.Pages_In_Use ? 9000 : all;
        k.Handle_Named("memory observer",
                       Interface_Of(k, "memory observer",
                                    {[](const Call& c) {
                                         return Answer::Of_Words(Words_64({c.Word_64(0) * 10}));
                                     },
                                     [=](const Call&) {
                                         return Answer::Of_Words(Words_64({all, free, 120}));
                                     }}));
        k.Handle_Named("store observer",
                       Interface_Of(k, "store observer",
                                    {[](const Call& c) {
                                         const Word found = c.Word_64(0) >= 2 ? 1 : 0;
                                         return Answer::Of_Words({found, found});
                                     },
                                     [](const Call&) {
                                         return Answer::Of_Words(Words_64({500, 20, 7, 9}));
                                     }}));
        auto ticks = std::make_shared<std::uint64_t>(1000);
        k.Handle_Named("statistics",
                       Interface_Of(k, "statistics",
                                    {[ticks](const Call&) {
                                         *ticks += 10;
                                         return Answer::Of_Words(Words_64({*ticks, *ticks / 2}));
                                     },
                                     [](const Call&) {
                                         return Answer::Of_Words({5, 1, 64});
                                     },
                                     [=](const Call&) {
                                         return Answer::Of_Words(Words_64({all, free, 120}));
                                     },
                                     [](const Call&) {
                                         return Answer::Of_Words(Words_64({500, 20}));
                                     },
                                     [](const Call&) {
                                         return Answer::Of_Words(Words_64({7, 9}));
                                     }}));
    }

    World& world_;
    Defects defects_;
    std::map<Object, Derived> derived_;
    std::map<std::uintptr_t, std::size_t> mapped_;
};

// A cap set server (a Bank_Constructor making Releasable_Cap_Sets) as restore hands it over.
Object Cap_Set_Server(World& world) {
    Machine& k = world.Kernel();
    const Object create = k.Make("cap sets create", [&world](const Call&) {
        Machine& m = world.Kernel();
        auto caps = std::make_shared<std::vector<Object>>();
        const Object append = m.Make("set append", [caps](const Call& c) {
            if (c.Caps.size() != 1)
                return Answer::Fail();
            caps->push_back(c.Caps[0]);
            return Answer{};
        });
        const Object get = m.Make("set get", [caps](const Call& c) {
            const Word position = c.Word_At(0);
            if (position < 1 || position > caps->size())
                return Answer::Fail();
            return Answer::Of_Caps({(*caps)[position - 1]});
        });
        const Object length = m.Make("set length", [caps](const Call&) {
            return Answer::Of_Words({static_cast<Word>(caps->size())});
        });
        const Object release = m.Make("set release", [caps](const Call&) {
            caps->clear();
            return Answer{};
        });
        return Answer::Of_Caps({m.Make_Interface("cap set", {append, get, length, release})});
    });
    return k.Make_Interface("cap set server", {create, k.Make("cap sets create in")});
}

// A test install with the holders, Vetrum and the probes among the programs and restore's caps
// handed over (a cap set server that works, the rest named), run to its end.
struct Install_Options {
    std::set<std::string> Absent{}; // programs the registry does not know
    bool Cap_Set_Server = true;
};

struct Test_Install {
    World Boot;
    Kernel_Model Kernel;

    static World::Config Prepared(World::Config config, const Install_Options& options) {
        config.Install_Build = true;
        config.Command_Line = "self-tests";
        config.Programs.insert({"Vetrum", "Kelvane", "Tolvern", "Sorvane", "Quellin", "Drovan"});
        for (const std::string& program : options.Absent)
            config.Programs.erase(program);
        return config;
    }
    Test_Install(World::Config config, Defects defects, const Install_Options& options = {})
        : Boot(Prepared(std::move(config), options)), Kernel(Boot, defects) {
        auto named = [](Word code, Strings names) {
            return [code, names](World& w) {
                Restore_Call call{{0, code}};
                for (const std::string& name : names)
                    call.Caps.push_back(w.Named(name));
                return call;
            };
        };
        std::vector<Step> script{
            [](World& w) {
                return Restore_Call{{1},
                                    {w.Stream("exec requests", ""), w.Stream("exec image", "e")}};
            },
            [](World& w) {
                return Restore_Call{
                    {1},
                    {w.Stream("registry requests", ""), w.Stream("registry image", "r")},
                    true,
                    "command"};
            },
            named(97, {"clock admin", "clock"}),
            named(91, {"resolver"}),
            named(92, {"remote hosts", "network status"}),
            named(96, {"screen"}),
            [](World&) { return Restore_Call{{0}}; }};
        if (options.Cap_Set_Server)
            script.insert(script.begin() + 2, [](World& w) {
                return Restore_Call{{0, 95}, {Cap_Set_Server(w)}};
            });
        Boot.Restore_Sends(script);
        Boot.Boot();
    }
};

// The lines of init's output that the four kernel tests wrote, with their failure lines.
Strings Kernel_Test_Lines(World::Config config, Defects defects) {
    const Test_Install install(std::move(config), defects);
    Strings kept;
    for (const std::string& line : Lines(install.Boot.Transcript)) {
        for (const char* test : {"derive test", "dma test", "process readings test", "pci test"}) {
            if (line.starts_with(test) || line == "init: " + std::string(test) + " failed")
                kept.push_back(line);
        }
    }
    return kept;
}

Strings Failures(const Strings& lines) {
    Strings failed;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(failed), [](const std::string& l) {
        return l.ends_with(": FAIL") || l.ends_with(" failed");
    });
    return failed;
}

const Strings Sound_Lines{
    "derive test: capabilities are derived: ok",
    "derive test: they work: ok",
    "derive test: the rescinded capability goes on working: ok",
    "derive test: what was derived from it does not: ok",
    "derive test: its sibling and its parent go on working: ok",
    "derive test: a revoked capability is deleted with the Delete flag: ok",
    "derive test: so is a valid one: ok",
    "derive test: and their numbers are free: ok",
    "derive test: the retired Delete_Cap cap still deletes: ok",
    "derive test: derived to a depth of eight, and no more: ok",
    "derive test: the deepest one works: ok",
    "derive test: derived to a depth of eight, and no more: ok",
    "derive test: the deepest one works: ok",
    "derive test: deleting a parent leaves its child working: ok",
    "derive test: a parent in a cap set leaves its child working: ok",
    "derive test: the parent taken from the set works: ok",
    "derive test: rescinding it revokes the child: ok",
    "dma test: pages granted: ok",
    "dma test: mapped pages hold what was written: ok",
    "dma test: overlapping grant refused: ok",
    "dma test: range past the first megabyte refused: ok",
    "dma test: RAM refused: ok",
    "process readings test: a call with no buffer is refused: ok",
    "process readings test: the table is read to its end: ok",
    "process readings test: there are processes: ok",
    "process readings test: idle is there: ok",
    "process readings test: init is there: ok",
    "process readings test: init has invoked caps: ok",
    "process readings test: ticks were charged: ok",
    "process readings test: no more ticks charged than counted: ok",
    "pci test: IDE controller found: ok",
    "pci test: no second IDE controller: ok",
    "pci test: vendor id read back: ok",
    "pci test: BAR 4 is 16 I/O ports: ok",
    "pci test: command register written back unchanged: ok",
    "pci test: other command bits refused: ok",
    "pci test: device granted: ok",
    "pci test: BAR 4 ports refused, since ata has them (#1233): ok",
    "pci test: device refused to another owner: ok",
};

TEST(Init_Kernel_Tests, ASoundKernelPassesEveryCheckInOrder) {
    EXPECT_EQ(Kernel_Test_Lines({}, {}), Sound_Lines);
}

TEST(Init_Kernel_Tests, EachKernelDefectGivesExactlyItsFailLines) {
    struct Case {
        std::string Name;
        Defects Kernel;
        World::Config Machine;
        Strings Failed;
    };
    World::Config writable_command{};
    writable_command.Command_Writable = 0xFFFF;
    const std::vector<Case> cases{
        {"derive depth 9 allowed",
         {.Deepest = 9},
         {},
         {"derive test: derived to a depth of eight, and no more: FAIL",
          "derive test: the deepest one works: FAIL",
          "derive test: derived to a depth of eight, and no more: FAIL",
          "derive test: the deepest one works: FAIL", "init: derive test failed"}},
        {"a rescind that revokes nothing",
         {.Rescind_Revokes = false},
         {},
         {"derive test: what was derived from it does not: FAIL",
          "derive test: rescinding it revokes the child: FAIL", "init: derive test failed"}},
        {"page 0 granted",
         {.Ram_Pages = true},
         {},
         {"dma test: RAM refused: FAIL", "init: dma test failed"}},
        {"command bit 16#100# writable",
         {},
         writable_command,
         {"pci test: other command bits refused: FAIL", "init: pci test failed"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Failures(Kernel_Test_Lines(c.Machine, c.Kernel)), c.Failed) << c.Name;
}

TEST(Init_Kernel_Tests, ThePiix4ControllerIsFoundThroughTheSecondLookUp) {
    World::Config piix4{};
    piix4.Ide_Device = 0x7111;
    EXPECT_EQ(Kernel_Test_Lines(piix4, {}), Sound_Lines);
}

TEST(Init_Kernel_Tests, WithoutAControllerOrATableTheirTestsEndAtTheirFirstFailure) {
    World::Config no_ide{};
    no_ide.Ide_Controller = false;
    const Strings lines = Kernel_Test_Lines(no_ide, {.Table_Readable = false});
    const Strings process(
        std::find(lines.begin(), lines.end(), "process readings test: the table is read: FAIL"),
        lines.end());
    EXPECT_EQ(process, (Strings{"process readings test: the table is read: FAIL",
                                "init: process readings test failed",
                                "pci test: IDE controller found: FAIL", "init: pci test failed"}));
}

// A launch as "program in bank: role = cap, ...".
std::string Shown(const Launch_Call& call) {
    std::string shown = call.Program + " in " + call.Bank + ":";
    for (std::size_t i = 0; i < call.Roles.size(); ++i)
        shown += " " + call.Roles[i] + " = " + (i < call.Caps.size() ? call.Caps[i] : "?") + ",";
    return shown;
}

Strings Launched(const World& world, const std::set<std::string>& programs) {
    Strings shown;
    for (const Launch_Call& call : world.Launch_Calls) {
        if (programs.count(call.Program) != 0)
            shown.push_back(Shown(call));
    }
    return shown;
}

const std::set<std::string> Holders{"Kelvane", "Tolvern", "Sorvane", "Vetrum", "Quellin", "Drovan"};

// The lines of the tests of that name ("statistics test") and their failure lines.
Strings Test_Lines(const World& world, std::initializer_list<std::string> tests) {
    Strings kept;
    for (const std::string& line : Lines(world.Transcript)) {
        for (const std::string& test : tests) {
            if (line.starts_with(test + ": ") || line == "init: " + test + " failed")
                kept.push_back(line);
        }
    }
    return kept;
}

TEST(Init_Observer_Tests, SoundSourcesPassEveryCheckInOrder) {
    const Test_Install install({}, {});
    EXPECT_EQ(Test_Lines(install.Boot, {"observer sources test", "statistics test"}),
              (Strings{"observer sources test: mem has a Memory_Observer: ok",
                       "observer sources test: the store has a Store_Observer: ok",
                       "observer sources test: the process table is read: ok",
                       "observer sources test: processes have pages mapped: ok",
                       "observer sources test: processes have taken page faults: ok",
                       "observer sources test: some process has a bank: ok",
                       "observer sources test: every process bank has a parent: ok",
                       "observer sources test: a process with no object id has no pages: ok",
                       "observer sources test: physical memory has pages: ok",
                       "observer sources test: some physical pages are in use: ok",
                       "observer sources test: dirty pages are no more than all: ok",
                       "observer sources test: the root bank has pages: ok",
                       "observer sources test: the root bank has regions: ok",
                       "observer sources test: the store has read or written: ok",
                       "statistics test: observe is running: ok",
                       "statistics test: the clock has ticked: ok",
                       "statistics test: idle has no more ticks than the clock: ok",
                       "statistics test: the times only go up: ok",
                       "statistics test: there are processes: ok",
                       "statistics test: no more are ready than there are: ok",
                       "statistics test: observe is running, so one is ready: ok",
                       "statistics test: no more processes than the limit: ok",
                       "statistics test: physical memory has pages: ok",
                       "statistics test: some physical pages are in use: ok",
                       "statistics test: dirty pages are no more than all: ok",
                       "statistics test: the root bank has pages: ok",
                       "statistics test: the root bank has regions: ok",
                       "statistics test: the store has read or written: ok"}));
}

TEST(Init_Observer_Tests, WithoutObserveTheStatisticsTestPrintsOnlyItsFirstCheck) {
    const Test_Install install({}, {.Pages_In_Use = false}, {.Absent = {"observe"}});
    EXPECT_EQ(
        Test_Lines(install.Boot, {"statistics test"}),
        (Strings{"statistics test: observe is running: FAIL", "init: statistics test failed"}));
    // Memory with no page in use fails its one check in the sources test.
    EXPECT_EQ(Failures(Test_Lines(install.Boot, {"observer sources test"})),
              (Strings{"observer sources test: some physical pages are in use: FAIL",
                       "init: observer sources test failed"}));
}

TEST(Init_Holders, EachStartsInItsBankWithItsRolesInOrder) {
    Test_Install install({}, {});
    // Banks are shown with their limit and size in hexadecimal.
    EXPECT_EQ(
        Launched(install.Boot, Holders),
        (Strings{
            "Kelvane in bank 2 (6400, 128): c Caps.Create_Endpoint = k5, c Streams.Standard_Output "
            "= output stream,",
            "Tolvern in bank 3 (800, 128): c Caps.Create_Endpoint = k5, c Streams.Standard_Output "
            "= "
            "output stream,",
            "Sorvane in no cap: c Caps.Create_Endpoint = k5, c Streams.Standard_Output = output "
            "stream, c Caps.Rescind_Cap = k6, c Parent = derived from commands, c Child = derived "
            "from derived from commands,",
            "Vetrum in no cap: c Streams.Standard_Output = output stream, c Caps.Create_Endpoint = "
            "k5, c Commands.Find_Command = commands, c Time.Clock_Service = clock, c "
            "Storage.Storage_Service = bank 4 (10, 8), c Screens.Screen_Service = screen, c "
            "Caps.Create_Signal = k29, c Caps.Cap_Set_Service = cap set server, c "
            "Processes.Replace_Process = mem replacer, c Time.Timer_Service = timer, c "
            "Network.Remote_Hosts_Service = remote hosts, c Network.Status_Service = network "
            "status, c Network.Resolver_Service = resolver, c Network.HTTP_Service = http service,",
            "Quellin in no cap: c Caps.Create_Endpoint = k5, c Streams.Standard_Output = output "
            "stream, c Commands.Find_Command = commands, c Caps.Cap_Set_Service = cap set server,",
            "Drovan in no cap: c Caps.Create_Endpoint = k5, c Streams.Standard_Output = output "
            "stream, c Caps.Create_Signal = k29, c Time.Timer_Service = timer,"}));
    const Strings lines = Lines(install.Boot.Transcript);
    for (const std::string& line : lines) {
        EXPECT_FALSE(line.ends_with("did not start")) << line;
        EXPECT_NE(line, "init: self tests failed");
    }
    // Init keeps none of the caps it derived for Sorvane.
    for (const std::string& name : install.Boot.Kernel().Held_Names())
        EXPECT_FALSE(name.starts_with("derived from")) << name;
}

TEST(Init_Holders, AMissingOrFailingStartWritesItsLineAndTheOthersStillStart) {
    World::Config config{};
    config.Failing = {"Kelvane", "Vetrum"};
    const Test_Install install(config, {}, {.Absent = {"Drovan"}, .Cap_Set_Server = false});
    Strings failed;
    for (const std::string& line : Lines(install.Boot.Transcript)) {
        if (line.ends_with("did not start") || line == "init: self tests failed")
            failed.push_back(line);
    }
    EXPECT_EQ(failed, (Strings{"init: Kelvane did not start", "init: self tests failed",
                               "init: Quellin did not start", "init: Drovan did not start"}));
    // Quellin is not launched without the cap set server; Tolvern and Sorvane start.
    EXPECT_EQ(Launched(install.Boot, {"Quellin"}).size(), 0U);
    EXPECT_EQ(Launched(install.Boot, {"Tolvern", "Sorvane"}).size(), 2U);
}

} // namespace
