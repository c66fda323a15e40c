// The stand-in servers of vorn run: which of a program's roles they serve, starting the ones a
// program needs through their own launch calls, the program's file arguments served from host
// files, and stopping them all when the program is done.
//
//   vorn run [--root DIR] PROGRAM [ARGUMENTS]
//
// Roles served: "Time.Clock_Service", "Time.Timer_Service" and "Time.Clock_Admin_Service" (clock),
// a role of interface Files.Kind_Registry or Files.Kind_Table (kinds), the directory roles
// "Files.Current_Writable_Directory", "Files.Current_Directory", "Files.Current_Fixed_Directory"
// and "Files.Named_Directories" (the directory server, over DIR with --root, else in memory,
// its files and subdirectories servers of their own; the directories by name served by vorn),
// "Screens.Console" and any role of interface Screens.Terminal (terminal, on vorn's own
// terminal), "Network.Status_Service" and "Network.Remote_Hosts_Service" (network, the simulated
// network), "Network.Resolver_Service" (resolver) and "Network.HTTP_Service" (http, with the
// http_reader program as its Reader_Launch). Any other role goes out not given, so the program sees
// a null cap, unless the runner's own server roles give it (the bank, the command finder, the cap
// set server). An argument of interface Files.File is given as a host file ("--story FILE"): a
// directory server over the file's folder serves it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/launch/command_manifest.hpp"
#include "library/launch/run_command_line.hpp"
#include "platform/kernel/host_kernel.hpp"

namespace Vorn::Vorn_Run {

// The command line of vorn run, its own options taken off the front.
struct Run_Line {
    std::string Root;       // --root DIR: the host folder served as the program's directories
    bool Fast_Time = false; // --fast-time: the kernel's clock jumps to the next timer when all wait
    std::string Program;
    std::vector<std::string> Arguments;
};

// Reads "--root DIR" (or "--root=DIR") and "--fast-time" before the program's name;
// Command_Line_Error for a vorn run option it does not know, --root without its folder or given
// twice, or no program.
Run_Line Take_Run_Options(std::string_view first, std::span<const std::string> rest);

// The command manifest section (".vorn_command") of an executable. Only the parts of the file
// that say where the section is, and the section, are read: an executable is mostly code and
// debugging data that vorn run never needs.
struct Command_Section {
    bool Opened = false; // the file could be read
    bool Found = false;  // the file is an ELF file with the section
    std::string Error;   // why the file is no ELF file vorn run can read, when it is not
    std::string Text;    // the section's bytes
};
Command_Section Read_Command_Section(const std::string& path);

// The stand-ins, in the order they are started (the clock first: the files server takes it).
enum class Stand_In : std::uint8_t { CLOCK, KINDS, FILES, TERMINAL, NETWORK, RESOLVER, HTTP };
constexpr Stand_In Last_Stand_In = Stand_In::HTTP;

// The program of a stand-in in the install directory ("clock", "directory").
std::string_view Program_Of(Stand_In server);

struct Role_Service {
    Stand_In Server = Stand_In::CLOCK;
    int Result = 0; // the stand-in's result cap
};

// What serves the role; nothing for a role no stand-in serves.
std::optional<Role_Service> Service_Of(const Command_Manifests::Role& role);

class Services {
  public:
    using Host_Cap = Host_Kernel::Host_Cap;
    // The caps of the stand-ins' own stream and system roles, as the program's are made.
    using System_Caps = std::function<Host_Cap(Command_Manifests::Cap_Source)>;

    struct Settings {
        std::string Install_Directory;
        std::string Root; // empty: the directories are a tree in memory
        int Input_Fd = 0; // the terminal the terminal stand-in serves
        int Output_Fd = 1;
        int Error_Fd = 2;
        int Time_Limit_Ms = -1; // for each stand-in's answer; -1: a minute
    };

    Services(Host_Kernel::Kernel& kernel, Settings settings, System_Caps system_caps);
    ~Services(); // stops every stand-in still running
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // The command line without the program's file arguments ("--story FILE",
    // "--story=FILE"), which are kept to be served. Command_Line_Error for one without its
    // file or given twice.
    std::vector<std::string> Take_Files(const Command_Manifests::Command_Manifest& manifest,
                                        std::span<const std::string> arguments);

    // Adds to the plan a cap line for every role of the manifest that a stand-in serves and
    // that the plan does not give yet, and one for every file argument kept; their caps come
    // from Start, after the caps of the plan's own.
    void Plan(const Command_Manifests::Command_Manifest& manifest,
              Command_Manifests::Launch_Plan& plan);

    // The programs of the stand-ins the plan needs, in the order Start starts them, one per
    // server (a files server per folder of file arguments after the one of the directories).
    std::vector<std::string> Needed() const;

    // Starts the stand-ins the plan needs and finds the files; the caps of the lines Plan
    // added, in order. False with the reason when a stand-in fails or a file is not there.
    bool Start(std::vector<Host_Cap>& caps, std::string& failure);

    // Ends every stand-in started.
    void Stop();

    // The help of the file arguments vorn run takes, empty when the program has none.
    static std::string File_Help(const Command_Manifests::Command_Manifest& manifest);

  private:
    struct Server {
        Stand_In Kind = Stand_In::CLOCK;
        std::string Root;    // files: the folder served, empty for the tree in memory
        std::string Serving; // the role or argument it is started for, for messages
        Command_Manifests::Command_Manifest Manifest;
        Host_Kernel::Process_Id Process = 0;
        std::vector<Host_Cap> Results;
        bool Started = false;
    };
    struct Given {
        std::size_t Server = 0;
        int Result = 0;
        std::string File; // a file argument: its name in the server's folder
        std::string Path; // and the host file as given
    };

    std::size_t Need(Stand_In kind, const std::string& root, const std::string& serving);
    static std::string Who(const Server& server);
    bool Create(Server& server, std::string& failure);
    bool Ready(const Server& server) const;
    bool Launch_Call(Server& server, Host_Kernel::Message& launch, std::string& failure);
    void Shape_Directory_Results(Server& server);
    void Add_Kinds(const Server& kinds);
    Host_Cap Directory_Names(Host_Cap directory);
    bool Launched(Server& server, const std::optional<Host_Kernel::Received>& reply,
                  std::string& failure);
    bool Launch_All(std::string& failure);
    bool Call(Host_Cap target, Host_Kernel::Message message, Host_Kernel::Received& reply);
    Host_Cap Find_File(Host_Cap directory, const std::string& name);
    int Time_Limit() const;

    Host_Kernel::Kernel& kernel_;
    Settings settings_;
    System_Caps system_caps_;
    std::vector<std::pair<std::string, std::string>> files_; // argument name, host path
    std::vector<Server> servers_;
    std::vector<Given> given_;
    std::vector<Host_Kernel::Process_End> ends_;
};

} // namespace Vorn::Vorn_Run
