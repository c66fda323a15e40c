// vorn run's stand-in servers.
#include "tools/vorn/vorn_run_services.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "library/interfaces/files/directory.hpp"
#include "library/interfaces/files/directory_names.hpp"
#include "library/interfaces/files/kind_registry.hpp"
#include "library/interfaces/files/kinded_writable_directory.hpp"
#include "library/interfaces/files/writable_file.hpp"
#include "library/interfaces/records/sequence.hpp"
#include "library/launch/elf_section.hpp"

namespace Vorn::Vorn_Run {

namespace {

namespace M = Command_Manifests;
using Host_Kernel::Host_Cap;
using Host_Kernel::Message;
using Host_Kernel::Received;

// The method slots of Files.Directory (and so of the files server's Kinded_Directory root)
// that find an entry by its name and give an entry's Files.File.
constexpr Invocation::Word Find_Entry_Slot = Interfaces::Files::Directory::Find_Entry_Slot;
constexpr Invocation::Word Get_Ordinary_File_Slot =
    Interfaces::Files::Directory::Get_Ordinary_File_Slot;

// Files.Kind_Registry's ancestor 1: Files.Kind_Table.
constexpr Invocation::Word Kind_Table_Ancestor = 1;
// Files.Kinded_Writable_Directory's ancestors 3 and 4: the read-only directory (which the
// directory server gives as Kinded_Directory) and the fixed one.
constexpr Invocation::Word Directory_Ancestor = 3;
constexpr Invocation::Word Fixed_Directory_Ancestor = 4;
constexpr Invocation::Word Get_Directory_Slot = Interfaces::Files::Directory::Get_Directory_Slot;
namespace Names_Ids = Interfaces::Files::Directory_Names;

constexpr int Default_Time_Limit_Ms = 60000;

// Compares names without regard to the case of the ASCII letters, whatever the locale. Both ends
// are given to std::equal, so names of different lengths differ and neither is read past its end.
bool Same_Name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto fold = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return fold(x) == fold(y);
    });
}

// The roles served by name, with the stand-in and its result cap.
struct Named_Role {
    std::string_view Name;
    Role_Service Service;
};
constexpr Named_Role Named_Roles[] = {
    {"Time.Clock_Service", {Stand_In::CLOCK, 0}},
    {"Time.Timer_Service", {Stand_In::CLOCK, 1}},
    {"Time.Clock_Admin_Service", {Stand_In::CLOCK, 2}},
    {"Files.Current_Writable_Directory", {Stand_In::FILES, 0}},
    {"Files.Current_Directory", {Stand_In::FILES, 1}},
    {"Files.Current_Fixed_Directory", {Stand_In::FILES, 2}},
    {"Files.Named_Directories", {Stand_In::FILES, 3}},
    {"Screens.Console", {Stand_In::TERMINAL, 0}},
    {"Network.Status_Service", {Stand_In::NETWORK, 0}},
    {"Network.Remote_Hosts_Service", {Stand_In::NETWORK, 1}},
    {"Network.Resolver_Service", {Stand_In::RESOLVER, 0}},
    {"Network.HTTP_Service", {Stand_In::HTTP, 0}},
};
// The roles served by their interface, whatever their names.
struct Interface_Role {
    std::string_view Interface;
    Role_Service Service;
};
constexpr Interface_Role Interface_Roles[] = {
    {"Files.Kind_Registry", {Stand_In::KINDS, 0}},
    {"Files.Kind_Table", {Stand_In::KINDS, 1}},
    {"Screens.Terminal", {Stand_In::TERMINAL, 0}},
};

// An argument vorn run gives from a host file.
bool Is_File_Argument(const M::Argument& a) {
    return a.Type == M::Argument_Type::INTERFACE && !a.Out && a.Interface == "Files.File";
}

// Makes target a copy of fd for as long as it lives (the stand-in started meanwhile inherits
// it), then puts the old one back.
class Fd_Swap {
  public:
    Fd_Swap(int fd, int target) : target_(target) {
        if (fd == target || fd < 0)
            return;
        saved_ = fcntl(target, F_DUPFD_CLOEXEC, 10);
        dup2(fd, target);
    }
    ~Fd_Swap() {
        if (saved_ < 0)
            return;
        dup2(saved_, target_);
        close(saved_);
    }
    Fd_Swap(const Fd_Swap&) = delete;
    Fd_Swap& operator=(const Fd_Swap&) = delete;

  private:
    int target_;
    int saved_ = -1;
};

} // namespace

// Opened stays false for a path that cannot be opened, is not a regular file or cannot be mapped;
// Found and Error then say nothing. Callers test Opened first, and after that Error or Found.
Command_Section Read_Command_Section(const std::string& path) {
    Command_Section result;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return result;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return result;
    }
    result.Opened = true;
    // The file is mapped, not read: the pages the section search touches are all that come in.
    const auto size = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of 0, so an empty file is not mapped and the search runs over no
    // bytes. The mapping outlives the descriptor, which can be closed straight away.
    void* mapped = size == 0 ? nullptr : mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) {
        result.Opened = false;
        return result;
    }
    const M::Elf_Section section = M::Find_Section(
        {static_cast<const std::uint8_t*>(mapped), mapped == nullptr ? 0 : size}, ".vorn_command");
    result.Found = section.Found;
    result.Error = section.Error;
    // The text is copied while the file is still mapped, since the section's bytes lie in the
    // mapping that munmap removes.
    result.Text.assign(reinterpret_cast<const char*>(section.Bytes.data()), section.Bytes.size());
    if (mapped != nullptr)
        munmap(mapped, size);
    return result;
}

// The first word may itself be an option, so it is put back in front of the rest. For --root /srv
// echo hi the loop takes two words, echo becomes the program and hi its only argument. Options
// after the program's name belong to the program and are not looked at here.
Run_Line Take_Run_Options(std::string_view first, std::span<const std::string> rest) {
    std::vector<std::string> words;
    words.emplace_back(first);
    words.insert(words.end(), rest.begin(), rest.end());
    Run_Line line;
    bool rooted = false;
    std::size_t i = 0;
    // A lone - or an empty word ends the options and is taken as the program's name; the empty one
    // is refused below.
    for (; i < words.size() && words[i].size() > 1 && words[i][0] == '-'; ++i) {
        const std::string& word = words[i];
        if (word == "--fast-time") {
            line.Fast_Time = true;
            continue;
        }
        // rfind with position 0 tests only the start of the word, so --root=/srv passes and
        // --rooted does not.
        if (word != "--root" && word.rfind("--root=", 0) != 0)
            throw M::Command_Line_Error("vorn run has no option " + word);
        if (rooted)
            throw M::Command_Line_Error("--root is given twice");
        rooted = true;
        if (word == "--root") {
            if (i + 1 >= words.size())
                throw M::Command_Line_Error("--root needs a folder");
            // The folder is the next word whatever it looks like, and the step over it keeps the
            // loop from reading it as an option.
            line.Root = words[++i];
        } else {
            line.Root = word.substr(7);
        }
        if (line.Root.empty())
            throw M::Command_Line_Error("--root needs a folder");
        // Checked here for every program, whether or not it has a files role, so that a root
        // that cannot be served is one line on the command line and not a stand-in's failure.
        struct stat status {};
        if (stat(line.Root.c_str(), &status) != 0)
            throw M::Command_Line_Error("--root " + line.Root + ": no such folder");
        if (!S_ISDIR(status.st_mode))
            throw M::Command_Line_Error("--root " + line.Root + " is not a folder");
    }
    if (i >= words.size())
        throw M::Command_Line_Error("no program to run");
    line.Program = words[i];
    if (line.Program.empty())
        throw M::Command_Line_Error("the program's name is empty");
    line.Arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
    return line;
}

std::string_view Program_Of(Stand_In server) {
    switch (server) {
    case Stand_In::CLOCK:
        return "clock";
    case Stand_In::KINDS:
        return "kinds";
    case Stand_In::FILES:
        return "directory";
    case Stand_In::TERMINAL:
        return "terminal";
    case Stand_In::NETWORK:
        return "network";
    case Stand_In::RESOLVER:
        return "resolver";
    case Stand_In::HTTP:
        return "http";
    }
    return {};
}

std::optional<Role_Service> Service_Of(const M::Role& role) {
    if (role.Kind != M::Role_Kind::CAP)
        return std::nullopt;
    for (const Named_Role& named : Named_Roles)
        if (Same_Name(role.Name, named.Name))
            return named.Service;
    for (const Interface_Role& by_interface : Interface_Roles)
        if (role.Interface == by_interface.Interface)
            return by_interface.Service;
    return std::nullopt;
}

Services::Services(Host_Kernel::Kernel& kernel, Settings settings, System_Caps system_caps)
    : kernel_(kernel), settings_(std::move(settings)), system_caps_(std::move(system_caps)) {}

// The processes are ended through the kernel, which must therefore still be there: the kernel has
// to outlive this object.
Services::~Services() {
    Stop();
}

// Takes the options that name host files out of the arguments and keeps them in files_ for Plan;
// the other words are returned in their order for Translate. It has to know which options take a
// value, or it could mistake a value for a file option.
std::vector<std::string> Services::Take_Files(const M::Command_Manifest& manifest,
                                              std::span<const std::string> arguments) {
    // Option_Name is applied to both sides, so the typed name and the manifest's name are compared
    // in one form. Result arguments are passed over.
    const auto find_long = [&](std::string_view name) -> const M::Argument* {
        for (const M::Argument& a : manifest.Arguments)
            if (!a.Out && M::Option_Name(a.Name) == M::Option_Name(name))
                return &a;
        return nullptr;
    };
    const auto find_short = [&](char letter) -> const M::Argument* {
        for (const M::Argument& a : manifest.Arguments)
            if (!a.Out && a.Short == letter)
                return &a;
        return nullptr;
    };
    // An option whose value is the next word, which therefore is no option itself.
    const auto takes_next = [](const M::Argument* a) {
        // An unknown option gives null here, so only the word itself is kept and the next word is
        // looked at on its own.
        return a != nullptr &&
               (a->Type == M::Argument_Type::NATURAL || a->Type == M::Argument_Type::STRING);
    };

    std::vector<std::string> rest;
    bool options = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // The value is copied without being looked at. If --title takes a string, then in --title
        // --input the second word is the title and no file option.
        const auto keep_next = [&] {
            if (i + 1 < arguments.size())
                rest.push_back(arguments[++i]);
        };
        // Plain words, a lone - and whatever follows -- are kept as they are.
        if (!options || word.size() < 2 || word[0] != '-') {
            rest.push_back(word);
            continue;
        }
        if (word == "--") {
            options = false;
            rest.push_back(word);
            continue;
        }
        if (word.rfind("--", 0) == 0) {
            // In --input=a.txt the equals sign is at 7, so the name is the 5 letters from 2 on.
            // Without one, npos as the length takes the rest of the word.
            const std::size_t equals = word.find('=');
            const std::string name =
                word.substr(2, equals == std::string::npos ? equals : equals - 2);
            const M::Argument* a = find_long(name);
            if (a == nullptr || !Is_File_Argument(*a)) {
                rest.push_back(word);
                if (equals == std::string::npos && takes_next(a))
                    keep_next();
                continue;
            }
            std::string path;
            if (equals != std::string::npos)
                path = word.substr(equals + 1);
            else if (i + 1 < arguments.size())
                path = arguments[++i];
            // Catches both --input= and an --input that is the last word.
            if (path.empty())
                throw M::Command_Line_Error(word + " needs a file");
            // The manifest's name is compared, so two spellings of one option count as the same
            // argument.
            for (const auto& [given, _] : files_)
                if (given == a->Name)
                    throw M::Command_Line_Error(a->Name + " is given twice");
            files_.emplace_back(a->Name, path);
            continue;
        }
        // Short letters: the first that takes a value takes the rest of the word or the next.
        rest.push_back(word);
        // The word is already kept whole; the loop only finds out whether the next word is a
        // value. With v a switch and n a number, -vn 5 keeps 5 as well, while in -n5 the value is
        // in the word and the next word is looked at for itself. An unknown letter ends the
        // search.
        for (std::size_t k = 1; k < word.size(); ++k) {
            const M::Argument* a = find_short(word[k]);
            if (a == nullptr)
                break;
            if (a->Short_Value || a->Type == M::Argument_Type::BOOLEAN)
                continue;
            if (k + 1 == word.size() && takes_next(a))
                keep_next();
            break;
        }
    }
    return rest;
}

std::size_t Services::Need(Stand_In kind, const std::string& root, const std::string& serving) {
    for (std::size_t i = 0; i < servers_.size(); ++i)
        if (servers_[i].Kind == kind && servers_[i].Root == root)
            return i;
    Server server;
    server.Kind = kind;
    server.Root = root;
    server.Serving = serving;
    servers_.push_back(std::move(server));
    return servers_.size() - 1;
}

// Each role or file served here adds one entry to given_ and one c line to the plan, in the same
// order. Start later gives one cap for each entry in that order, which is what joins the caps to
// their lines.
void Services::Plan(const M::Command_Manifest& manifest, M::Launch_Plan& plan) {
    // A line has the form c NAME, so the name begins at 2. Roles that Translate or
    // Give_Server_Roles already provided are left alone.
    const auto given = [&](std::string_view name) {
        return std::any_of(plan.Lines.begin(), plan.Lines.end(), [&](const std::string& line) {
            return line.size() > 2 && line[0] == 'c' && Same_Name(line.substr(2), name);
        });
    };
    for (const M::Role& role : manifest.Roles) {
        const std::optional<Role_Service> service = Service_Of(role);
        if (!service || given(role.Name))
            continue;
        const std::string root = service->Server == Stand_In::FILES ? settings_.Root : "";
        given_.push_back({Need(service->Server, root, role.Name), service->Result, {}, {}});
        plan.Lines.push_back("c " + role.Name);
    }
    for (const auto& [name, path] : files_) {
        // The folder is served with the file's own name in it: links are followed here, as
        // the files server follows none.
        std::error_code error;
        const std::filesystem::path file = std::filesystem::weakly_canonical(path, error);
        // The file is looked up in place 1 of the server's Results, the read-only view of its
        // folder. If /tmp/a.txt is a link to /data/b.txt, the folder served is /data and the name
        // looked up b.txt, while messages still show /tmp/a.txt.
        Given file_given{servers_.size(), 1, file.filename().string(), path};
        if (!error && file.has_parent_path() && !file_given.File.empty())
            file_given.Server = Need(Stand_In::FILES, file.parent_path().string(), name);
        given_.push_back(std::move(file_given));
        plan.Lines.push_back("c " + name);
    }
    // The directories' files of another kind (record files) are started through the kinds.
    const bool directories = std::any_of(servers_.begin(), servers_.end(),
                                         [](const Server& s) { return s.Kind == Stand_In::FILES; });
    // Ready holds the directory servers back until this one has started, so the kinds are
    // registered before a directory is launched.
    if (directories)
        Need(Stand_In::KINDS, "", "the kinds of the directories' files");
}

// Gives a name for each server and not for each kind: two folders give directory twice. The order
// is that of the kinds, as in Start.
std::vector<std::string> Services::Needed() const {
    std::vector<std::string> programs;
    for (int kind = 0; kind <= static_cast<int>(Last_Stand_In); ++kind)
        for (const Server& server : servers_)
            if (server.Kind == static_cast<Stand_In>(kind))
                programs.emplace_back(Program_Of(server.Kind));
    return programs;
}

int Services::Time_Limit() const {
    return settings_.Time_Limit_Ms >= 0 ? settings_.Time_Limit_Ms : Default_Time_Limit_Ms;
}

// Makes a call and runs the kernel until the answer is in, so other processes go on meanwhile.
// True means only that an answer came: it may be an error, and callers must look at Is_Error and
// at the number of words or caps before they use it.
bool Services::Call(Host_Cap target, Message message, Received& reply) {
    bool done = false;
    kernel_.Host_Call(target, std::move(message), [&](Received& in) {
        reply = in;
        done = true;
    });
    return kernel_.Run_Until([&] { return done; }, Time_Limit()) && done;
}

std::string Services::Who(const Server& server) {
    return "vorn: " + std::string(Program_Of(server.Kind)) + ", which serves " + server.Serving +
           ", ";
}

// Reads the stand-in's manifest and makes its process, which starts up and then waits for its
// launch call: the stand-ins and the program start up side by side.
bool Services::Create(Server& server, std::string& failure) {
    const std::string executable =
        settings_.Install_Directory + "/" + std::string(Program_Of(server.Kind));
    const Command_Section section = Read_Command_Section(executable);
    if (!section.Opened) {
        failure = Who(server) + "is not there (" + executable + ")";
        return false;
    }
    try {
        // A missing section is thrown as a manifest error, so that it and a manifest that does not
        // parse end in the same message.
        if (!section.Found)
            throw M::Manifest_Error(0,
                                    section.Error.empty() ? "no command manifest" : section.Error);
        server.Manifest = M::Parse(section.Text);
    } catch (const M::Manifest_Error& e) {
        failure = Who(server) + "has no usable command manifest: " + e.what();
        return false;
    }
    Host_Kernel::Process_Options options;
    options.Name = server.Manifest.Name;
    options.Executable = executable;
    std::string error;
    {
        // The terminal stand-in serves the terminal it inherits: vorn's own.
        const bool terminal = server.Kind == Stand_In::TERMINAL;
        // The three swaps last only to the end of this block, just long enough for the new process
        // to inherit the descriptors. They need names: unnamed ones would be undone before the
        // process is made.
        Fd_Swap input(terminal ? settings_.Input_Fd : -1, 0);
        Fd_Swap output(terminal ? settings_.Output_Fd : -1, 1);
        Fd_Swap errors(terminal ? settings_.Error_Fd : -1, 2);
        server.Process = kernel_.Create_Process(options, error);
    }
    if (server.Process == 0) {
        failure = Who(server) + "cannot be started: " + error;
        return false;
    }
    return true;
}

// Whether the stand-ins that serve the server's own cap roles have started (or are not run).
bool Services::Ready(const Server& server) const {
    // The directory servers depend on the kinds whether or not their manifest says so, because the
    // files they start go through them.
    if (server.Kind == Stand_In::FILES)
        for (const Server& other : servers_)
            if (other.Kind == Stand_In::KINDS && !other.Started)
                return false;
    for (const M::Role& role : server.Manifest.Roles) {
        const std::optional<Role_Service> service = Service_Of(role);
        if (!service)
            continue;
        for (const Server& other : servers_)
            if (&other != &server && other.Kind == service->Server && other.Root.empty() &&
                !other.Started)
                return false;
    }
    return true;
}

// The server's launch call: its plan, with its own cap roles from the stand-ins already
// running (the files server's clock).
bool Services::Launch_Call(Server& server, Message& launch, std::string& failure) {
    const M::Command_Manifest& manifest = server.Manifest;
    try {
        std::vector<std::string> arguments;
        // A directory server without a root gets no option at all.
        if (!server.Root.empty())
            arguments = {"--host-folder", server.Root};
        M::Launch_Plan plan = M::Translate(manifest, arguments);
        // Each cap put here goes with one c line added to the plan, in the same order. They are
        // sent after the plan's own caps, as their lines come after the lines of Translate.
        std::vector<Host_Cap> extra;
        // http starts a reader program for each reader of a document.
        if (server.Kind == Stand_In::HTTP) {
            extra.push_back(kernel_.Launcher_Cap("http_reader",
                                                 settings_.Install_Directory + "/http_reader", ""));
            plan.Lines.push_back("c Reader_Launch");
        }
        // The directory server starts its files and subdirectories through their launchers.
        if (server.Kind == Stand_In::FILES) {
            for (const char* program : {"file", "directory"}) {
                extra.push_back(
                    kernel_.Launcher_Cap(program, settings_.Install_Directory + "/" + program, ""));
                // The comparison needs a std::string: two char pointers would be compared by
                // address and not by text.
                plan.Lines.push_back(std::string("c ") + (program == std::string("file")
                                                              ? "File_Launch"
                                                              : "Directory_Launch"));
            }
        }
        for (const M::Role& role : manifest.Roles) {
            // The clock's time comes from the kernel (the machine's clock, with fast time).
            if (Same_Name(role.Name, "Time.Ticks")) {
                extra.push_back(kernel_.Device_Kernel_Cap(13));
                plan.Lines.push_back("c " + role.Name);
                continue;
            }
            const std::optional<Role_Service> service = Service_Of(role);
            if (!service)
                continue;
            // The first started server with a result in the wanted place is taken. When there is
            // none, no line is added either, so lines and caps stay in step.
            for (const Server& running : servers_)
                if (running.Started && running.Kind == service->Server && running.Root.empty() &&
                    static_cast<std::size_t>(service->Result) < running.Results.size() &&
                    running.Results[static_cast<std::size_t>(service->Result)] != 0) {
                    extra.push_back(running.Results[static_cast<std::size_t>(service->Result)]);
                    plan.Lines.push_back("c " + role.Name);
                    break;
                }
        }
        for (const M::Planned_Word& w : plan.Words)
            launch.Words.push_back(w.Value);
        for (const M::Planned_Cap& c : plan.Caps)
            launch.Caps.push_back(system_caps_(c.Source));
        launch.Caps.insert(launch.Caps.end(), extra.begin(), extra.end());
        launch.Has_Buffer = true;
        launch.Writable = true;
        // The buffer is made only now, since the lines added above have to be in it.
        launch.Buffer = M::Launch_Data(plan);
        return true;
    } catch (const M::Manifest_Error& e) {
        failure = Who(server) + "has no usable command manifest: " + e.what();
    } catch (const M::Command_Line_Error& e) {
        failure = Who(server) + "cannot be launched: " + e.what();
    }
    return false;
}

// What the server answered to its launch call (nothing when it did not in time).
bool Services::Launched(Server& server, const std::optional<Received>& reply,
                        std::string& failure) {
    const std::string who = Who(server);
    if (!reply) {
        failure = who + "did not answer its launch call in time";
        return false;
    }
    if (reply->Is_Error) {
        // The error answer can come before the kernel has reported the process's end. Waiting
        // until the process is gone lets the hook set in Start put the reason in ends_, where the
        // loop below finds it.
        kernel_.Run_Until([&] { return !kernel_.Alive(server.Process); }, Time_Limit());
        std::string how;
        for (const Host_Kernel::Process_End& end : ends_)
            if (end.Process == server.Process)
                how = " (" + std::string(Host_Kernel::Image(end.Reason)) + ", status " +
                      std::to_string(end.Status) + ")";
        failure = who + "ended without answering its launch call" + how;
        return false;
    }
    const M::Launch_Outcome outcome =
        M::Read_Reply(reply->Words, reply->Caps.size(), reply->Buffer);
    if (!outcome.Success) {
        failure = who + "failed: " + outcome.Failure;
        return false;
    }
    server.Results = reply->Caps;
    if (server.Kind == Stand_In::FILES)
        Shape_Directory_Results(server);
    // The kinds server answers with its registry and its Replaceable interface: a role of the
    // table gets the registry's parent, its ancestor 1, in the second's place.
    if (server.Kind == Stand_In::KINDS && !server.Results.empty() && server.Results[0] != 0) {
        Message ask;
        ask.Words = {Kind_Table_Ancestor};
        Received table;
        if (server.Results.size() > 1)
            kernel_.Release(server.Results[1]);
        // Brings the list to just two places, the registry and its table. A table that cannot be
        // had is 0, and Launch_Call then leaves out the roles that want it.
        server.Results.resize(2, 0);
        server.Results[1] =
            Call(server.Results[0], std::move(ask), table) && !table.Is_Error && !table.Caps.empty()
                ? table.Caps[0]
                : 0;
    }
    if (server.Kind == Stand_In::KINDS)
        Add_Kinds(server);
    // Set last: Ready and Launch_Call take a started server's Results as final, and a directory
    // server must not be launched before the kinds are added.
    server.Started = true;
    return true;
}

// The kinds the directories' files may have: a file of the file kind and a record file, each
// served by its program in the install directory (as the self tests register them).
void Services::Add_Kinds(const Server& kinds) {
    const Host_Cap registry = kinds.Results.empty() ? 0 : kinds.Results[0];
    if (registry == 0)
        return;
    Message ask;
    // Asks for a page of the interface's methods: 0 for the interface itself, then the first slot,
    // then how many. One method is asked for, so a good answer has exactly one cap.
    ask.Words = {0, Interfaces::Files::Kind_Registry::Add_Kind_Slot, 1};
    Received method;
    if (!Call(registry, std::move(ask), method) || method.Is_Error || method.Caps.size() != 1)
        return;
    const std::pair<std::uint64_t, const char*> added[] = {
        {Interfaces::Files::Writable_File::Writable_File_Interface, "file"},
        {Interfaces::Records::Sequence::Sequence_Interface, "records"}};
    for (const auto& [kind, program] : added) {
        Message add;
        // The kind is a 64-bit number sent in two words, the low part first. For 0x700000002 the
        // second word is 7.
        add.Words = {static_cast<Invocation::Word>(kind),
                     static_cast<Invocation::Word>(kind >> 32)};
        add.Caps = {kernel_.Launcher_Cap(program, settings_.Install_Directory + "/" + program, "")};
        Received done;
        Call(method.Caps[0], std::move(add), done);
    }
    kernel_.Release(method.Caps[0]);
}

// The directory server answers with its directory, its Replaceable and its Directory_Admin; the
// roles take the directory, its read-only and its fixed views, and the directories by name.
void Services::Shape_Directory_Results(Server& server) {
    const Host_Cap root = server.Results.empty() ? 0 : server.Results[0];
    // Only the directory itself is kept from the answer; the other caps serve no role and are
    // released before their places are used anew.
    for (std::size_t i = 1; i < server.Results.size(); ++i)
        kernel_.Release(server.Results[i]);
    // There are four places even when there is no directory, so that the places named in
    // Named_Roles exist and hold 0.
    server.Results.assign(4, 0);
    server.Results[0] = root;
    if (root == 0)
        return;
    // Words with a single number k ask for ancestor k of the interface, unlike the three words
    // that ask for methods. A view that is refused or not answered is 0.
    const auto ancestor = [&](Invocation::Word k) -> Host_Cap {
        Message ask;
        ask.Words = {k};
        Received got;
        return Call(root, std::move(ask), got) && !got.Is_Error && !got.Caps.empty() ? got.Caps[0]
                                                                                     : 0;
    };
    server.Results[1] = ancestor(Directory_Ancestor);
    server.Results[2] = ancestor(Fixed_Directory_Ancestor);
    // The names are served over the read-only view; if that is 0, Directory_Names gives 0 as well.
    server.Results[3] = Directory_Names(server.Results[1]);
}

// The directories of a directory by name, served by vorn itself: Get_Directory finds the entry
// and gives its Get_Directory.
Host_Cap Services::Directory_Names(Host_Cap directory) {
    if (directory == 0)
        return 0;
    const auto method = [&](Invocation::Word slot) -> Host_Cap {
        Message ask;
        ask.Words = {0, slot, 1};
        Received got;
        return Call(directory, std::move(ask), got) && !got.Is_Error && got.Caps.size() == 1
                   ? got.Caps[0]
                   : 0;
    };
    // Both methods are fetched once, and the handlers below keep them for as long as the endpoint
    // serves; they are not released here.
    const Host_Cap find = method(Find_Entry_Slot);
    const Host_Cap get = method(Get_Directory_Slot);
    const auto refuse = [this](Host_Cap reply) {
        Message error;
        error.Is_Error = true;
        error.Error = Invocation::Error_Kind::INVALID_OPERATION;
        kernel_.Host_Reply(reply, std::move(error));
    };
    // The handler makes its two calls with callbacks and returns at once. Services::Call would run
    // the kernel from inside one of the kernel's own handlers. The caller's reply cap is carried
    // from callback to callback until one of them answers it, and each path must do so just once.
    const Host_Cap get_directory = kernel_.Create_Host_Endpoint(
        Names_Ids::Get_Directory_Endpoint, 0, [this, find, get, refuse](Received& in) {
            for (const Host_Cap cap : in.Caps)
                kernel_.Release(cap);
            const Host_Cap reply = in.Reply;
            if (reply == 0)
                return;
            // The caller's buffer, the directory's name, is passed on as it came; without a buffer
            // the lookup gets an empty name.
            Message lookup;
            lookup.Has_Buffer = true;
            lookup.Buffer = in.Has_Buffer ? in.Buffer : std::vector<std::uint8_t>{};
            kernel_.Host_Call(find, std::move(lookup), [this, get, reply, refuse](Received& found) {
                // Entries are known by a number, and 0 means that there is none of that name.
                if (found.Is_Error || found.Words.empty() || found.Words[0] == 0) {
                    refuse(reply);
                    return;
                }
                Message entry;
                entry.Words = {found.Words[0]};
                // An entry that is no directory gives no cap here and is refused like a missing
                // one.
                kernel_.Host_Call(get, std::move(entry), [this, reply, refuse](Received& got) {
                    if (got.Is_Error || got.Caps.empty() || got.Caps[0] == 0) {
                        refuse(reply);
                        return;
                    }
                    Message answer;
                    answer.Caps = {got.Caps[0]};
                    kernel_.Host_Reply(reply, std::move(answer));
                    // Released only after the reply that carries it.
                    kernel_.Release(got.Caps[0]);
                });
            });
        });
    return kernel_.Create_Host_Endpoint(
        Names_Ids::Directory_Names_Interface, 0, [this, get_directory](Received& in) {
            for (const Host_Cap cap : in.Caps)
                kernel_.Release(cap);
            if (in.Reply == 0)
                return;
            Message answer;
            // The one method, Get_Directory, for a page that asks for it.
            const Invocation::Word first = in.Words.size() > 1 ? in.Words[1] : 1;
            // Missing words default to a page that holds nothing. The words 0, 0, 1 get the
            // method; 0, 1, 1 or a lone number get an answer without caps. The method's cap is
            // kept, since it is given out again to the next caller.
            const Invocation::Word count = in.Words.size() > 2 ? in.Words[2] : 0;
            if (!in.Words.empty() && in.Words[0] == 0 && first == 0 && count >= 1)
                answer.Caps = {get_directory};
            kernel_.Host_Reply(in.Reply, std::move(answer));
        });
}

// Launches the servers in waves: each wave every server whose own stand-ins have started, its
// launch calls made together and their answers taken in the order of the servers.
bool Services::Launch_All(std::string& failure) {
    // Each round starts its whole wave or ends with false, so the number of servers still to start
    // shrinks and the loop ends. If clock and kinds need nothing themselves, they make the first
    // wave and the directory servers the second.
    for (;;) {
        // These pointers lead into servers_, which must not grow while a wave is under way.
        std::vector<Server*> wave;
        for (int kind = 0; kind <= static_cast<int>(Last_Stand_In); ++kind)
            for (Server& server : servers_)
                if (server.Kind == static_cast<Stand_In>(kind) && !server.Started && Ready(server))
                    wave.push_back(&server);
        // With no server ready, either all have started or those left wait for each other, which
        // no further round would change.
        if (wave.empty()) {
            for (Server& server : servers_)
                if (!server.Started) {
                    failure = Who(server) + "needs a stand-in that cannot start";
                    return false;
                }
            return true;
        }
        // The list has its full size before the calls are made, so each callback writes to its own
        // place and nothing moves under it.
        std::vector<std::optional<Received>> replies(wave.size());
        for (std::size_t i = 0; i < wave.size(); ++i) {
            Message launch;
            if (!Launch_Call(*wave[i], launch, failure))
                return false;
            kernel_.Host_Call(kernel_.Launch_Cap(wave[i]->Process), std::move(launch),
                              [&replies, i](Received& in) { replies[i] = in; });
        }
        // The result is not looked at: a server without an answer has an empty place in replies,
        // and Launched names it in its message.
        kernel_.Run_Until(
            [&] {
                return std::all_of(replies.begin(), replies.end(),
                                   [](const auto& reply) { return reply.has_value(); });
            },
            Time_Limit());
        for (std::size_t i = 0; i < wave.size(); ++i)
            if (!Launched(*wave[i], replies[i], failure))
                return false;
    }
}

// Goes from a name to a file in two steps: Find_Entry gives the entry's number, and
// Get_Ordinary_File turns the number into the file. The result is 0 when either fails. The cap of
// the file goes to the caller; the caps of the two methods are released here.
Host_Cap Services::Find_File(Host_Cap directory, const std::string& name) {
    Received find, get;
    Message ask_find, ask_get;
    ask_find.Words = {0, Find_Entry_Slot, 1};
    ask_get.Words = {0, Get_Ordinary_File_Slot, 1};
    if (!Call(directory, std::move(ask_find), find) || !Call(directory, std::move(ask_get), get))
        return 0;
    Host_Cap file = 0;
    if (!find.Is_Error && !get.Is_Error && find.Caps.size() == 1 && get.Caps.size() == 1) {
        Message lookup;
        lookup.Has_Buffer = true;
        lookup.Buffer.assign(name.begin(), name.end());
        Received index;
        if (Call(find.Caps[0], std::move(lookup), index) && !index.Is_Error &&
            !index.Words.empty() && index.Words[0] != 0) {
            Message entry;
            entry.Words = {index.Words[0]};
            Received got;
            if (Call(get.Caps[0], std::move(entry), got) && !got.Is_Error && !got.Caps.empty()) {
                file = got.Caps[0];
                // Only the first cap is the file; others in the answer would be held for nothing.
                for (std::size_t i = 1; i < got.Caps.size(); ++i)
                    kernel_.Release(got.Caps[i]);
            }
        }
    }
    for (const Host_Cap cap : find.Caps)
        kernel_.Release(cap);
    for (const Host_Cap cap : get.Caps)
        kernel_.Release(cap);
    return file;
}

bool Services::Start(std::vector<Host_Cap>& caps, std::string& failure) {
    if (servers_.empty() && given_.empty())
        return true;
    // The ends of the stand-ins, to say how one that did not answer ended.
    auto previous = kernel_.On_End;
    kernel_.On_End = [this, previous](const Host_Kernel::Process_End& end) {
        ends_.push_back(end);
        if (previous)
            previous(end);
    };

    // A file that is not there fails the run before any stand-in starts.
    for (const Given& given : given_) {
        std::error_code error;
        // Entries for roles have no path and are passed over. is_regular_file follows links, as
        // Plan did when it chose the folder, so a link to a file passes and a folder does not.
        if (!given.Path.empty() && !std::filesystem::is_regular_file(given.Path, error)) {
            failure = "vorn: no file " + given.Path;
            return false;
        }
    }
    // Every process first, so that they start up together; then the launch calls, in order.
    for (int kind = 0; kind <= static_cast<int>(Last_Stand_In); ++kind)
        for (Server& server : servers_)
            if (server.Kind == static_cast<Stand_In>(kind) && !Create(server, failure))
                return false;
    if (!Launch_All(failure))
        return false;

    // One cap for each entry in the order of Plan, since the program's lines are already fixed.
    for (const Given& given : given_) {
        const Server* server = given.Server < servers_.size() ? &servers_[given.Server] : nullptr;
        const Host_Cap result =
            server != nullptr && static_cast<std::size_t>(given.Result) < server->Results.size()
                ? server->Results[static_cast<std::size_t>(given.Result)]
                : 0;
        // A role's cap is pushed even when it is 0. Leaving it out would move the later caps up by
        // one, onto the wrong roles.
        if (given.Path.empty()) {
            caps.push_back(result);
            continue;
        }
        // For a file the result is the view of its folder, in which the file is looked up by the
        // name left after following links. Unlike a role, a file that cannot be had fails the run.
        const Host_Cap file = result != 0 ? Find_File(result, given.File) : 0;
        if (file == 0) {
            failure = "vorn: no file " + given.Path;
            return false;
        }
        caps.push_back(file);
    }
    return true;
}

// Ends the servers in the reverse of the order they were planned in. Those never made or already
// gone are skipped, so a second call does no harm.
void Services::Stop() {
    for (auto server = servers_.rbegin(); server != servers_.rend(); ++server)
        if (server->Process != 0 && kernel_.Alive(server->Process))
            kernel_.Destroy(server->Process);
}

std::string Services::File_Help(const M::Command_Manifest& manifest) {
    std::string text;
    for (const M::Argument& a : manifest.Arguments) {
        if (!Is_File_Argument(a))
            continue;
        std::string line = "  --" + M::Option_Name(a.Name) + " FILE";
        // The description starts at column 24: for Input the option text has 14 characters and
        // gets 10 spaces. A text of 24 or more puts the description on a line of its own.
        line += line.size() < 24 ? std::string(24 - line.size(), ' ') : "\n" + std::string(24, ' ');
        text += line + a.Name + " from the host file FILE\n";
    }
    // Without file arguments the result is empty, and the help shows no heading.
    return text.empty() ? text : "\nvorn run takes these caps from host files:\n" + text;
}

} // namespace Vorn::Vorn_Run
