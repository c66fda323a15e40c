// The boot: init started as the first process with its kernel caps at the numbers it knows them
// by, and the kinds of the caps only init holds for starting the system: process creation from a
// boot-module number (kernel cap 1) and the low-memory window (kernel cap 2).
#include <algorithm>

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"
#include "platform/kernel/machine_room.hpp"

namespace Vorn::Host_Kernel {

namespace {

// Init's kernel caps by number; the machine's device caps (machine_room.cpp) fill 13, 21 to 26
// and 41 when a machine is attached.
struct Numbered_Cap {
    std::uint32_t number;
    Kind kind;
};

constexpr Numbered_Cap Init_Caps[] = {
    {1, Kind::MODULE_LAUNCH},
    {2, Kind::LOW_MEMORY},
    {5, Kind::CREATE_ENDPOINT},
    {6, Kind::RESCIND},
    // Init hands 12 to the timer module alone: a rescind cap, so that the module can take back
    // the caps of a spent timer's handle before a new timer gets it.
    {12, Kind::RESCIND},
    {7, Kind::DELETE_SENT},
    {8, Kind::EXIT},
    {17, Kind::BANK},
    {27, Kind::DERIVE},
    {29, Kind::CREATE_SIGNAL},
    {30, Kind::HOLD_CALLS},
    {31, Kind::RELEASE_CALLS},
    {32, Kind::SWAP_PROCESSES},
    {33, Kind::PROCESS_STATE},
    {43, Kind::READINGS},
    // The checkpoint module's caps (checkpoint.cpp).
    {14, Kind::CHECKPOINT},
    {15, Kind::CHECKPOINT_PAGES},
    {35, Kind::CHECKPOINT_DONE},
    // Restore's caps 8, 9, 10, 13 and 26 (restore.cpp), and the store's lookup.
    {18, Kind::RESTORE_PROCESS},
    {19, Kind::RESUME_PROCESS},
    {20, Kind::RESTORE_INTERRUPT},
    {28, Kind::RESTORE_DERIVATIONS},
    {34, Kind::INTERFACE_LOOKUP},
    {36, Kind::STORAGE_LOOKUP},
    // mem's caps (memory_caps.cpp) and the process builder's (image_processes.cpp).
    {3, Kind::BOOT_HEAPS},
    {4, Kind::PAGE_READINGS},
    {11, Kind::IMAGE_MAKER},
};

// The object of kernel cap number; NONE for a number this kernel has nothing behind.
Object Kernel_Cap_Object(std::uint32_t number) {
    for (const Numbered_Cap& cap : Init_Caps) {
        if (cap.number == number)
            return Object{cap.kind, cap.kind == Kind::BANK ? Storage::Prime_Bank : 0, 0};
    }
    return Device_Kernel_Cap(number);
}

std::string Describe_Module_Launch(const State&, const Object&) {
    return "process creation from a boot module";
}

std::string Base_Name(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Words (Module, Word_2, Owner) and up to four caps, which become caps 1, 2, ... of the new
// process (a null or dead one leaves its number empty). The answer is the new process's object,
// whose (id low, id high, index) form gives what the module declared; no cap when the process
// limit is reached. A number the boot set does not hold is refused. Until the module first
// receives, a fetch of an id it has not declared yet waits for it (Process::starting).
void Launch_Module(Request& c) {
    State& k = c.kernel;
    if (c.count != 3) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    const auto module = k.boot_modules.find(c.words[0]);
    if (module == k.boot_modules.end()) {
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    if (k.At_Process_Limit()) {
        k.Send_Answer(c.caller, Answer{});
        return;
    }
    Process_Options options;
    options.Name = Base_Name(module->second);
    options.Executable = module->second;
    options.Transient = true; // every boot starts its modules afresh
    const std::vector<Node_Ref> initial(c.sent.begin(), c.sent.begin() + c.sent_count);
    std::string why;
    const Process_Id made = k.Create(options, why, 0, &initial);
    if (made == 0) {
        k.Say(k.Who(c.caller) + ": boot module " + std::to_string(c.words[0]) +
              " cannot start: " + why);
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    Process& process = *k.Find(made);
    process.word_2 = c.words[1];
    process.owner = c.words[2];
    process.starting = true;
    c.Give(Object{Kind::PROCESS, process.id.Value(), 0});
}

std::string Describe_Low_Memory(const State&, const Object&) {
    return "the low-memory window";
}

// Two words, the first byte of the low memory the system may use and the byte past it (init
// sends 16#1000# and 16#9F000#): page-aligned, within the first megabyte, not empty; told once.
void Record_Low_Memory(Request& c) {
    State& k = c.kernel;
    constexpr Word megabyte = 0x10'0000;
    const Word first = c.count == 2 ? c.words[0] : 0;
    const Word end = c.count == 2 ? c.words[1] : 0;
    if (c.count != 2 || first == 0 || first >= end || end > megabyte ||
        first % Wire::Page_Size != 0 || end % Wire::Page_Size != 0) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    if (k.low_memory_end != 0) {
        c.Error(Error_Kind::NO_ACCESS);
        return;
    }
    k.low_memory_first = first;
    k.low_memory_end = end;
    c.Ok();
}

} // namespace

void State::Answer_Fetches(Process& module, bool all) {
    std::vector<Process::Held_Fetch> waiting;
    waiting.swap(module.held_fetches);
    for (const Process::Held_Fetch& fetch : waiting) {
        // A fetcher that ended (or whose record serves another process now) is not answered.
        if (!processes.Has(fetch.fetcher))
            continue;
        Process& fetcher = processes[fetch.fetcher];
        if (fetcher.public_id != fetch.fetcher_id || fetcher.run != Run::RUNNING)
            continue;
        const bool declared = std::any_of(module.declared.begin(), module.declared.end(),
                                          [&](const auto& d) { return d.first == fetch.id; });
        if (!declared && !all) {
            module.held_fetches.push_back(fetch);
            continue;
        }
        Answer a;
        if (const Endpoint_Ref e = Declared_Endpoint(module, fetch.id, fetch.index))
            Give(fetcher, a, {{Object{Kind::ENDPOINT, e.Value(), 0}, Node_Ref{}}});
        Send_Answer(fetcher, a);
    }
}

void State::Answer_Publish_Waiters(Process& p) {
    p.unpublished_start = false;
    std::vector<std::pair<Process_Ref, Process_Id>> waiting;
    waiting.swap(p.publish_waiters);
    for (const auto& [caller, caller_id] : waiting) {
        if (!processes.Has(caller))
            continue;
        Process& waiter = processes[caller];
        if (waiter.public_id != caller_id || waiter.run != Run::RUNNING)
            continue;
        Answer a;
        if (Live(p.published))
            Give(waiter, a, {{caps[p.published].object, p.published}});
        Send_Answer(waiter, a);
    }
}

const Kind_Operations Module_Launch_Kind{
    .Describe = Describe_Module_Launch,
    .Invoke = Launch_Module,
};

const Kind_Operations Low_Memory_Kind{
    .Describe = Describe_Low_Memory,
    .Invoke = Record_Low_Memory,
};

void Kernel::Set_Boot(const Boot_Options& options) {
    state_->boot_modules = options.Modules;
    state_->process_limit = options.Process_Limit;
    state_->defects = options.Defects;
    state_->caps.Allow_One_Level_Too_Many(options.Defects.Derive_Depth_9);
}

Host_Cap Kernel::Kernel_Cap(std::uint32_t number) {
    const Object o = Kernel_Cap_Object(number);
    return o.kind == Kind::NONE ? 0 : state_->Host_Cap_On(o);
}

Process_Id Kernel::Boot(const Boot_Options& options, std::string& error) {
    const auto init = options.Modules.find(1);
    if (init == options.Modules.end()) {
        error = "the boot set has no module 1 (init)";
        return 0;
    }
    Set_Boot(options);
    Process_Options process;
    process.Name = "init";
    process.Executable = init->second;
    process.Arguments = options.Arguments;
    process.Transient = true;
    std::vector<Host_Cap> held;
    for (std::uint32_t number = 1; number <= Last_Kernel_Cap; ++number)
        held.push_back(Kernel_Cap(number));
    process.Initial_Caps = held;
    const Process_Id id = Create_Process(process, error);
    for (const Host_Cap cap : held)
        Release(cap);
    // Init is object 2 of the process readings; object 1 is the idle process.
    if (Process* p = state_->Find(id))
        p->object_id = Init_Object_Id;
    return id;
}

} // namespace Vorn::Host_Kernel
