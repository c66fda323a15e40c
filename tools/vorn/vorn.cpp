// vorn: the host command. It runs the host kernel in this process and starts Vorn programs
// on it.
//
//   vorn demo              a server and a client: the client calls, the server answers, and
//                          what the client got is shown
//   vorn start PROGRAM...  starts the programs and waits until all have ended
//   vorn run [--root DIR] PROGRAM [ARGUMENT...]
//                          launches the program by its command manifest, with the terminal as
//                          its standard streams, and ends with its exit status
//   vorn run oskel [OPTION...]
//                          the text console on a machine of its own, its screen shown live
//                          (tools/vorn/vorn_console.hpp has the options)
//   vorn run pelmar [OPTION...]
//                          the surface console on a memory surface, its picture kept
//                          (tools/vorn/vorn_pelmar.hpp has the options)
//   vorn run glemmer [--size WxH] [--screen FILE.png]
//                          the memory surface on its own, its picture kept
//   vorn boot [OPTION...]  boots the simulated PC (tools/vorn/vorn_boot.hpp has the options)
//
// SIGUSR1 to vorn simulates a restart of the machine (processes and their saved memory stay,
// unsaved memory is zeroed, calls in flight fail, every process gets the Restored notice).
//
// Programs write through the console, an endpoint vorn serves: each call's buffer is one line
// of text for standard output. With --trace (before or right after the command word) every
// invocation of the programs is printed on standard error.
#include <unistd.h>

#include <csignal>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/host_kernel.hpp"
#include "tools/vorn/vorn_boot.hpp"
#include "tools/vorn/vorn_console.hpp"
#include "tools/vorn/vorn_glemmer.hpp"
#include "tools/vorn/vorn_pelmar.hpp"
#include "tools/vorn/vorn_run.hpp"
#include "tools/vorn/vorn_trace.hpp"

namespace {

using namespace Vorn;
using Host_Kernel::Host_Cap;
using Host_Kernel::Kernel;
using Host_Kernel::Message;
using Host_Kernel::Process_Id;
using Host_Kernel::Received;

constexpr Invocation::Endpoint_Id Console_Endpoint = 0xC0'4501'E000'0001ull;

int Usage() {
    std::fputs("usage: vorn [--trace] demo\n"
               "       vorn [--trace] start PROGRAM...\n"
               "       vorn [--trace] run [--root DIR] PROGRAM [ARGUMENT...]\n"
               "       vorn [--trace] boot [OPTION...]\n",
               stderr);
    return 2;
}

// build/install/, beside the build/bin/ that holds vorn.
std::string Install_Dir() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "install/";
    std::string path(self, static_cast<std::size_t>(n));
    path = path.substr(0, path.rfind('/'));
    return path.substr(0, path.rfind('/') + 1) + "install/";
}

std::string Program_Path(const std::string& name) {
    return name.find('/') != std::string::npos ? name : Install_Dir() + name;
}

// The console: each call's buffer is printed as one line.
Host_Cap Console(Kernel& kernel) {
    return kernel.Create_Host_Endpoint(Console_Endpoint, 0, [&kernel](Received& in) {
        std::string_view text(reinterpret_cast<const char*>(in.Buffer.data()), in.Buffer.size());
        text = text.substr(0, text.find('\0'));
        std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
        std::fflush(stdout);
        for (const Host_Cap c : in.Caps)
            kernel.Release(c);
        if (in.Reply != 0)
            kernel.Host_Reply(in.Reply, {});
    });
}

Process_Id Start(Kernel& kernel, const std::string& name, const std::string& program) {
    Host_Kernel::Process_Options options;
    options.Name = name;
    options.Executable = Program_Path(program);
    std::string error;
    const Process_Id id = kernel.Create_Process(options, error);
    if (id == 0)
        std::fprintf(stderr, "vorn: %s\n", error.c_str());
    return id;
}

int Demo() {
    Kernel kernel;
    const Host_Cap console = Console(kernel);
    bool failed = false;
    kernel.On_End = [&](const Host_Kernel::Process_End& end) {
        if (end.Reason != Host_Kernel::End_Reason::EXITED &&
            end.Reason != Host_Kernel::End_Reason::DESTROYED) {
            std::fprintf(
                stderr, "vorn demo: %s %.*s (status %d)\n", kernel.Name(end.Process).c_str(),
                static_cast<int>(Image(end.Reason).size()), Image(end.Reason).data(), end.Status);
            failed = true;
        }
    };

    std::puts("vorn demo: a server and a client, two Vorn processes on the host kernel");
    std::fflush(stdout);
    const Process_Id server = Start(kernel, "demo-server", "vorn_demo_server");
    if (server == 0)
        return 1;
    bool serving = false;
    Message server_start;
    server_start.Caps = {kernel.Create_Endpoint_Cap(), console};
    kernel.Host_Call(kernel.Launch_Cap(server), server_start,
                     [&](Received& in) { serving = !in.Is_Error; });
    if (!kernel.Run_Until([&] { return serving || failed; }, 10000) || !serving) {
        std::fputs("vorn demo: the server did not start\n", stderr);
        return 1;
    }
    const Host_Cap greeting = kernel.Published(server);
    if (greeting == 0) {
        std::fputs("vorn demo: the server published no endpoint\n", stderr);
        return 1;
    }

    const Process_Id client = Start(kernel, "demo-client", "vorn_demo_client");
    if (client == 0)
        return 1;
    bool answered = false;
    bool client_ok = false;
    Message client_start;
    client_start.Words = {20, 22};
    client_start.Caps = {greeting, console};
    kernel.Host_Call(kernel.Launch_Cap(client), client_start, [&](Received& in) {
        answered = true;
        client_ok = !in.Is_Error && !in.Words.empty() && in.Words[0] == 0;
    });
    if (!kernel.Run_Until([&] { return (answered && !kernel.Alive(client)) || failed; }, 10000) ||
        !client_ok) {
        std::fputs("vorn demo: the client did not finish\n", stderr);
        return 1;
    }
    kernel.Destroy(server);
    kernel.Run_Until([&] { return kernel.Live_Processes() == 0; }, 1000);
    return failed ? 1 : 0;
}

int Start_Programs(const std::vector<std::string>& programs) {
    Kernel kernel;
    const Host_Cap console = Console(kernel);
    int status = 0;
    kernel.On_End = [&](const Host_Kernel::Process_End& end) {
        const bool clean = (end.Reason == Host_Kernel::End_Reason::EXITED ||
                            end.Reason == Host_Kernel::End_Reason::STOPPED) &&
                           end.Status == 0;
        if (!clean) {
            std::fprintf(stderr, "vorn: %s %.*s (status %d)\n", kernel.Name(end.Process).c_str(),
                         static_cast<int>(Image(end.Reason).size()), Image(end.Reason).data(),
                         end.Status);
            status = 1;
        }
    };
    Invocation::Word index = 0;
    for (const std::string& program : programs) {
        const Process_Id id = Start(kernel, program, program);
        if (id == 0)
            return 1;
        // The start call: the primitive caps and the console, and the program's place in the
        // command line.
        Message start;
        start.Words = {index++};
        start.Caps = {kernel.Create_Endpoint_Cap(), kernel.Create_Signal_Cap(),
                      kernel.Rescind_Cap(), console};
        kernel.Host_Call(kernel.Launch_Cap(id), start, [&kernel](Received& in) {
            for (const Host_Cap c : in.Caps)
                kernel.Release(c);
        });
    }
    while (kernel.Live_Processes() > 0 && kernel.Run_Once(-1)) {
    }
    return status;
}

int Run_Program(const std::string& program, const std::vector<std::string>& arguments) {
    // Oskel takes no launch call: it runs on a machine of its own (tools/vorn/vorn_console.hpp).
    if (program == "oskel") {
        Vorn_Console::Run_Settings console;
        console.Install_Directory = Install_Dir();
        if (!console.Install_Directory.empty() && console.Install_Directory.back() == '/')
            console.Install_Directory.pop_back();
        return Vorn_Console::Run(arguments, console);
    }
    // Nor does Pelmar: it runs on a memory surface (tools/vorn/vorn_pelmar.hpp).
    if (program == "pelmar") {
        Vorn_Pelmar::Run_Settings pelmar;
        pelmar.Install_Directory = Install_Dir();
        if (!pelmar.Install_Directory.empty() && pelmar.Install_Directory.back() == '/')
            pelmar.Install_Directory.pop_back();
        return Vorn_Pelmar::Run(arguments, pelmar);
    }
    // Nor does Glemmer: it publishes its surface (tools/vorn/vorn_glemmer.hpp).
    if (program == "glemmer") {
        Vorn_Glemmer::Run_Settings glemmer;
        glemmer.Install_Directory = Install_Dir();
        if (!glemmer.Install_Directory.empty() && glemmer.Install_Directory.back() == '/')
            glemmer.Install_Directory.pop_back();
        return Vorn_Glemmer::Run(arguments, glemmer);
    }
    Vorn_Run::Run_Settings settings;
    settings.Install_Directory = Install_Dir();
    if (!settings.Install_Directory.empty() && settings.Install_Directory.back() == '/')
        settings.Install_Directory.pop_back();
    return Vorn_Run::Run(program, arguments, settings);
}

int Boot_Machine(const std::vector<std::string>& arguments) {
    Vorn_Boot::Boot_Settings settings;
    // build/install/ -> build
    const std::string install = Install_Dir();
    const std::size_t slash = install.rfind('/', install.size() - 2);
    settings.Build_Directory = slash == std::string::npos ? "." : install.substr(0, slash);
    return Vorn_Boot::Boot(arguments, settings);
}

} // namespace

int main(int argc, char** argv) {
    argc = Vorn_Trace::Take_Option(argc, argv);
    Host_Kernel::Restart_On_Signal(SIGUSR1);
    if (argc < 2)
        return Usage();
    const std::string_view command = argv[1];
    if (command == "demo" && argc == 2)
        return Demo();
    if (command == "start" && argc > 2)
        return Start_Programs({argv + 2, argv + argc});
    if (command == "boot")
        return Boot_Machine({argv + 2, argv + argc});
    if (command == "run" && argc > 2)
        return Run_Program(argv[2], {argv + 3, argv + argc});
    return Usage();
}
