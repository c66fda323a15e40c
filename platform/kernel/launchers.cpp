// Launchers (Processes.Launch of one executable: each launch makes a new process of it) and the
// host's launcher maker (launcher_maker.hpp), which makes launchers of the programs of one
// directory.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"
#include "platform/kernel/launcher_maker.hpp"

namespace Vorn::Host_Kernel {

namespace {

std::string Describe_Launcher(const State& kernel, const Object& o) {
    return "the launcher of " + kernel.launchers[Launcher_Ref{o.index}].name;
}

void Retain_Launcher(State& kernel, const Object& o) {
    kernel.launchers.Retain(Launcher_Ref{o.index});
}

void Release_Launcher(State& kernel, const Object& o) {
    const Launcher_Ref l{o.index};
    if (kernel.launchers.Release(l))
        kernel.launchers.Free(l);
}

bool Launcher_Live(const State& kernel, const Object& o) {
    return kernel.launchers.Has(Launcher_Ref{o.index});
}

void Launcher_Method(Request& c, Endpoint_Id id) {
    namespace L = Vorn::Interfaces::Processes::Launch;
    State& k = c.kernel;
    const Launcher& launcher = k.launchers[Launcher_Ref{c.object.index}];
    if (id == L::Metadata_Endpoint) {
        const std::string& text = launcher.metadata;
        k.Answer_Bytes(c.caller, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                       true);
        return;
    }
    if (id != L::Launch_Endpoint && id != L::Launch_Command_Endpoint) {
        c.Error(Error_Kind::INVALID_OPERATION);
        return;
    }
    // The new process is charged to the bank sent: a Storage.Bank of this kernel.
    const Object* bank = c.Argument(0, Kind::BANK);
    if (bank == nullptr) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    if (!k.storage.Bank_Live(bank->index)) {
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    // Past the process limit the launch gives no process: a null Process_Control cap.
    if (k.At_Process_Limit()) {
        k.Send_Answer(c.caller, Answer{});
        return;
    }
    Process_Options options;
    options.Name = launcher.name;
    options.Executable = launcher.executable;
    // Launch starts a program that takes no launch call: its cap 2 makes its endpoints.
    options.Create_Endpoint_Second = id == L::Launch_Endpoint;
    std::string why;
    const Process_Id made = k.Create(options, why, bank->index);
    if (made == 0) {
        k.Say(k.Who(c.caller) + ": the launcher of " + options.Name + " cannot start it: " + why);
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    Process& process = *k.Find(made);
    if (id == L::Launch_Endpoint) {
        // It takes no launch call: its Published_Interface waits until it publishes, first
        // waits in a receive, or ends (Process::unpublished_start).
        process.unpublished_start = true;
        c.Give(Object{Kind::PROCESS_CONTROL, process.id.Value(), 0});
    } else
        c.Give(Object{Kind::ENDPOINT, process.launch_endpoint.Value(), 0});
}

std::string Describe_Maker(const State& kernel, const Object& o) {
    return "the launcher maker of " + kernel.makers[Maker_Ref{o.index}];
}

// Word 0 the length of a file name, the buffer that name and then the metadata. Only a plain
// executable file of the maker's directory.
void Make_Launcher(Request& c) {
    namespace M = Launcher_Maker;
    const Word* words = c.words;
    if (c.count < 1 || !c.Has_Buffer() || words[0] == 0 || words[0] > M::Max_Name ||
        words[0] > c.length || c.length - words[0] > M::Max_Metadata) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    const std::string name(reinterpret_cast<const char*>(c.payload), words[0]);
    const std::string executable = c.kernel.makers[Maker_Ref{c.object.index}] + "/" + name;
    struct stat info {};
    const bool plain = name != "." && name != ".." &&
                       name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
    if (!plain || stat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        access(executable.c_str(), X_OK) != 0) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    std::string metadata(reinterpret_cast<const char*>(c.payload) + words[0], c.length - words[0]);
    // A launcher nobody takes goes with the cap that was not installed.
    const Launcher_Ref l = c.kernel.New_Launcher(name, executable, std::move(metadata));
    c.Give(Object{Kind::LAUNCHER, l.Value(), 0});
}

} // namespace

const Kind_Operations Launcher_Kind{
    .Describe = Describe_Launcher,
    .Interfaces = &Kernel_Interfaces::Launch,
    .Retain = Retain_Launcher,
    .Release = Release_Launcher,
    .Live = Launcher_Live,
    .Method = Launcher_Method,
};

const Kind_Operations Launch_Maker_Kind{
    .Describe = Describe_Maker,
    .Invoke = Make_Launcher,
};

Launcher_Ref State::New_Launcher(std::string name, std::string executable, std::string metadata) {
    return launchers.Make(Launcher{std::move(name), std::move(executable), std::move(metadata)});
}

} // namespace Vorn::Host_Kernel
