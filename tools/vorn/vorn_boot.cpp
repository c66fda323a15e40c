// vorn boot: options, the machine folder, and one boot after another until init exits or a
// restart ends a --once run.
#include "tools/vorn/vorn_boot.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/kernel/host_kernel.hpp"
#include "platform/machine/disk_layout.hpp"
#include "platform/machine/machine.hpp"
#include "platform/servers/store/kept_regions.hpp"
#include "tools/pictures/pictures.hpp"
#include "tools/vorn/vorn_boot_checkpoint.hpp"
#include "tools/vorn/vorn_boot_loader.hpp"
#include "tools/vorn/vorn_boot_screen.hpp"
#include "tools/vorn/vorn_boot_set.hpp"
#include "tools/vorn/vorn_keys.hpp"
#include "tools/vorn/vorn_output.hpp"

namespace Vorn::Vorn_Boot {

namespace {

using Vorn_Output::Write_All;

struct Options {
    std::string Machine_Folder{};
    std::string Install_Media{};
    std::string Boot_Set{};
    std::string Command_Line{};
    std::string Keys{};
    std::string Screen{};
    std::uint32_t Framebuffer_Width = 0;
    std::uint32_t Framebuffer_Height = 0;
    std::uint32_t Memory_MiB = 256;
    bool Fast_Time = false;
    bool Once = false;
    bool Power_Off = false;
    // Test switches: the deliberate defects asked for, and their names for the boot's lines.
    Host_Kernel::Kernel_Defects Defects{};
    std::uint16_t Defect_Command_Bits = 0;
    std::vector<std::string> Defect_Names{};
};

constexpr const char* Usage_Text =
    "usage: vorn boot [--machine DIR] [--install-media IMG] [--boot-set PATH] [--cmdline TEXT]\n"
    "                 [--keys FILE] [--fast-time] [--framebuffer WxH] [--memory MiB]\n"
    "                 [--screen FILE.png] [--once] [--trace]\n"
    "       vorn boot --power-off [--machine DIR]\n"
    "test option, for testing the self tests: --kernel-defect NAME (repeatable), a deliberate\n"
    "defect of the kernel or the machine: derive-depth-9, page-0-granted,\n"
    "command-bit-100-writable or swap-leaves-first\n";

// The deliberate defects by name: each turns on one test switch.
struct Defect_Switch {
    const char* Name;
    void (*Turn_On)(Options&);
};
constexpr Defect_Switch Defect_Switches[] = {
    {"derive-depth-9", [](Options& o) { o.Defects.Derive_Depth_9 = true; }},
    {"page-0-granted", [](Options& o) { o.Defects.Page_0_Granted = true; }},
    {"command-bit-100-writable", [](Options& o) { o.Defect_Command_Bits |= 0x100; }},
    {"swap-leaves-first", [](Options& o) { o.Defects.Swap_Leaves_First = true; }},
};

bool Turn_On_Defect(const std::string& name, Options& options) {
    for (const Defect_Switch& defect : Defect_Switches) {
        if (name == defect.Name) {
            defect.Turn_On(options);
            options.Defect_Names.push_back(name);
            return true;
        }
    }
    return false;
}

// "a, b, c or d": the defects' names.
std::string Defect_List() {
    std::string list;
    const std::size_t count = std::size(Defect_Switches);
    for (std::size_t i = 0; i < count; ++i)
        list += (i == 0           ? ""
                 : i + 1 == count ? " or "
                                  : ", ") +
                std::string(Defect_Switches[i].Name);
    return list;
}

// A power-off asked for by `vorn boot --power-off` (SIGUSR2 to the running vorn boot, whose
// process id the machine folder holds while it runs).
volatile std::sig_atomic_t power_off_asked = 0;

void On_Power_Off(int) {
    power_off_asked = 1;
}

std::string Pid_File(const std::string& machine_folder) {
    return machine_folder + "/vorn-boot.pid";
}

// A whole number of at most 9 digits, at least 1.
bool Number(const std::string& text, std::uint32_t& value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = static_cast<std::uint32_t>(std::stoul(text));
    return value != 0;
}

bool Parse(std::span<const std::string> arguments, Options& options, std::string& error) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        const auto value = [&](std::string& into) {
            if (i + 1 >= arguments.size()) {
                error = option + " needs a value";
                return false;
            }
            into = arguments[++i];
            return true;
        };
        std::string text;
        if (option == "--fast-time") {
            options.Fast_Time = true;
        } else if (option == "--once") {
            options.Once = true;
        } else if (option == "--power-off") {
            options.Power_Off = true;
        } else if (option == "--machine") {
            if (!value(options.Machine_Folder))
                return false;
        } else if (option == "--install-media") {
            if (!value(options.Install_Media))
                return false;
        } else if (option == "--boot-set") {
            if (!value(options.Boot_Set))
                return false;
        } else if (option == "--cmdline") {
            if (!value(options.Command_Line))
                return false;
        } else if (option == "--keys") {
            if (!value(options.Keys))
                return false;
        } else if (option == "--screen") {
            if (!value(options.Screen))
                return false;
        } else if (option == "--memory") {
            if (!value(text) || !Number(text, options.Memory_MiB) || options.Memory_MiB > 3072) {
                error = "--memory takes a size in MiB from 1 to 3072";
                return false;
            }
        } else if (option == "--kernel-defect") {
            if (!value(text))
                return false;
            if (!Turn_On_Defect(text, options)) {
                error = "no kernel defect \"" + text + "\" (--kernel-defect takes " +
                        Defect_List() + ")";
                return false;
            }
        } else if (option == "--framebuffer") {
            const std::size_t x = value(text) ? text.find('x') : std::string::npos;
            if (x == std::string::npos || !Number(text.substr(0, x), options.Framebuffer_Width) ||
                !Number(text.substr(x + 1), options.Framebuffer_Height) ||
                options.Framebuffer_Width > 4096 || options.Framebuffer_Height > 4096) {
                error = "--framebuffer takes WIDTHxHEIGHT, each from 1 to 4096";
                return false;
            }
        } else {
            error = "no option " + option;
            return false;
        }
    }
    return true;
}

bool Make_Folder(const std::string& path, std::string& error) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string prefix = path.substr(0, at);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            error = prefix + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// A new hd0: a sparse image of the layout's size, partitioned by sfdisk from the layout table.
bool Make_Hd0(const std::string& path, std::string& error) {
    const std::string partial = path + ".new";
    {
        std::ofstream image(partial, std::ios::binary | std::ios::trunc);
        if (!image) {
            error = partial + ": " + std::strerror(errno);
            return false;
        }
    }
    if (truncate(partial.c_str(), static_cast<off_t>(Machine::Disk_Layout::Disk_Sectors *
                                                     Machine::Disk_Layout::Sector_Size)) != 0) {
        error = partial + ": " + std::strerror(errno);
        return false;
    }
    const std::string command = "sfdisk --quiet --no-reread --no-tell-kernel '" + partial + "'";
    std::FILE* sfdisk = popen(command.c_str(), "w");
    if (sfdisk == nullptr) {
        error = "sfdisk cannot be started";
        return false;
    }
    const std::string script = Machine::Disk_Layout::Sfdisk_Script();
    std::fwrite(script.data(), 1, script.size(), sfdisk);
    if (pclose(sfdisk) != 0) {
        error = "sfdisk did not partition " + partial;
        std::remove(partial.c_str());
        return false;
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The host's terminal as the machine's keyboard: raw input, each line typed (Enter) goes to the
// key script; the typed characters are not echoed, the machine's screen shows them.
class Host_Keyboard {
  public:
    explicit Host_Keyboard(int fd) : terminal_(fd) {}

    bool Active() const { return terminal_.Active(); }
    // Takes what was typed; false when the user asked to stop (Ctrl+C or the end of input).
    bool Poll(Machine::Pc& machine) {
        if (!terminal_.Active())
            return true;
        char bytes[64];
        const ssize_t n = read(terminal_.Fd(), bytes, sizeof bytes);
        for (ssize_t i = 0; i < n; ++i) {
            const char c = bytes[i];
            // An escape sequence of the terminal is no text; Ctrl+Alt+Delete (Delete with both
            // modifiers, "ESC [ 3 ; 7 ~") powers the machine off.
            if (!escape_.empty() || c == 27) {
                escape_.push_back(c);
                const bool ended = escape_.size() > 2 && c >= 0x40 && c <= 0x7E;
                if (ended && escape_ == "\x1b[3;7~")
                    power_off_asked = 1;
                if (ended || escape_.size() > 16 || (escape_.size() == 2 && c != '['))
                    escape_.clear();
                continue;
            }
            if (!lines_.Take(c, machine))
                return false;
        }
        return true;
    }

  private:
    Vorn_Keys::Raw_Terminal terminal_;
    Vorn_Keys::Typed_Lines lines_;
    std::string escape_{};
};

// Init's kernel caps are numbered 1 to 43.
constexpr std::uint32_t Last_Kernel_Cap = 43;

struct Boot_Outcome {
    int Status = Failed;
    std::string Message{};
    bool Restart = false;
};

class Booter {
  public:
    Booter(const Options& options, const Boot_Settings& settings, const Boot_Set& set,
           const std::string& source, std::vector<std::string> keys)
        : options_(options), settings_(settings), set_(set), source_(source),
          keys_(std::move(keys)) {}

    Boot_Outcome Boot_Once(Terminal_Screen* terminal, Host_Keyboard& keyboard);
    // The screen the last boot's restart left, when no boot after it kept its own.
    void Keep_Restart_Screen() const;

  private:
    Machine::Machine_Options Machine_Options() const {
        Machine::Machine_Options machine;
        machine.Serial_Log = options_.Machine_Folder + "/serial.log";
        machine.Command_Line = options_.Command_Line;
        machine.Framebuffer_Width = options_.Framebuffer_Width;
        machine.Framebuffer_Height = options_.Framebuffer_Height;
        machine.Memory_MiB = options_.Memory_MiB;
        machine.Fast_Time = options_.Fast_Time;
        machine.Key_Lines = keys_;
        // Under fast time a script's lines wait until the machine waits (see Boot_Once).
        machine.Pace_Keys = options_.Fast_Time && !options_.Keys.empty();
        machine.Defect_Command_Bits = options_.Defect_Command_Bits;
        return machine;
    }
    std::vector<std::string> Boot_Text() const;
    Host_Kernel::Process_Id Start_Init(Host_Kernel::Kernel& kernel, std::string& error) const;
    void Keep_Screen(const Pictures::Image& picture) const;
    void Set_Up_Budget(Host_Kernel::Kernel& kernel) const;
    void Note_Paging(const Host_Kernel::Kernel& kernel) const;

    const Options& options_;
    const Boot_Settings& settings_;
    const Boot_Set& set_;
    const std::string& source_; // where the boot set came from, a line of the boot text
    std::vector<std::string> keys_;
    std::optional<Pictures::Image> restart_screen_{};
};

// With VORN_BOOT_STATS naming a file, each boot appends a line to it: "boot PROCESSES
// MILLISECONDS", the processes it started and its wall time (for the boot benchmark).
void Note_Boot(std::size_t processes, std::chrono::steady_clock::duration took) {
    const char* path = std::getenv("VORN_BOOT_STATS");
    if (path == nullptr || *path == 0)
        return;
    std::FILE* file = std::fopen(path, "a");
    if (file == nullptr)
        return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    std::fprintf(file, "boot %zu %lld\n", processes, static_cast<long long>(ms));
    std::fclose(file);
}

std::string Base_Name(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

std::vector<std::string> Booter::Boot_Text() const {
    const std::size_t modules = set_.Modules.size();
    std::vector<std::string> lines{"Vorn PC: " + std::to_string(options_.Memory_MiB) +
                                       " MiB, hd0, COM1, COM2",
                                   "boot loader: a boot set of " + std::to_string(modules) +
                                       (modules == 1 ? " module" : " modules")};
    if (!source_.empty())
        lines.push_back("boot loader: " + source_);
    if (!options_.Command_Line.empty())
        lines.push_back("command line: " + options_.Command_Line);
    for (const auto& [number, path] : set_.Modules)
        lines.push_back("  module " + std::to_string(number) + ": " + Base_Name(path));
    lines.push_back("starting module 1");
    return lines;
}

// Module 1 as the first process, holding the kernel caps by the numbers init knows them by, the
// boot set's other modules started by number through kernel cap 1.
Host_Kernel::Process_Id Booter::Start_Init(Host_Kernel::Kernel& kernel, std::string& error) const {
    Host_Kernel::Boot_Options boot;
    boot.Modules = set_.Modules;
    boot.Process_Limit = 256; // below 300, as the process test needs
    boot.Defects = options_.Defects;
    return kernel.Boot(boot, error);
}

void Booter::Keep_Screen(const Pictures::Image& picture) const {
    std::string error;
    if (!Pictures::Write_Png(options_.Machine_Folder + "/screen.png", picture, error) ||
        (!options_.Screen.empty() && !Pictures::Write_Png(options_.Screen, picture, error)))
        Write_All(settings_.Error_Fd, "vorn boot: the screen is not kept: " + error + "\n");
}

// The machine's memory is a budget of resident pages: beyond it the saved processes' clean
// pages go to hd0's 4096-byte-block partition after each checkpoint on the disk, in its lower
// half (the upper half holds the store's kept regions).
void Booter::Set_Up_Budget(Host_Kernel::Kernel& kernel) const {
    namespace Layout = Machine::Disk_Layout;
    const Layout::Partition& swap = Layout::Of(Layout::Role::STORE);
    namespace Kept = Platform::Store::Kept_Regions;
    const std::uint64_t bytes =
        Kept::Pager_Past(swap.Bytes() / Kept::Block_Size) * std::uint64_t{Kept::Block_Size};
    std::string why;
    if (!kernel.Set_Resident_Budget(options_.Machine_Folder + "/hd0.img", swap.Byte_Offset(), bytes,
                                    std::uint64_t{options_.Memory_MiB} * 256, why))
        Write_All(settings_.Error_Fd,
                  "vorn boot: the machine's memory is not a budget of resident pages: " + why +
                      "\n");
}

void Booter::Keep_Restart_Screen() const {
    if (restart_screen_)
        Keep_Screen(*restart_screen_);
}

void Booter::Note_Paging(const Host_Kernel::Kernel& kernel) const {
    const Host_Kernel::Kernel::Paging_Counts paging = kernel.Paging();
    if (!paging.Budget || (paging.Out == 0 && paging.In == 0))
        return;
    Write_All(settings_.Error_Fd, "vorn boot: paging: " + std::to_string(paging.Out) +
                                      " pages out to hd0's swap partition, " +
                                      std::to_string(paging.In) + " back in (" +
                                      std::to_string(options_.Memory_MiB) + " MiB resident)\n");
}

Boot_Outcome Booter::Boot_Once(Terminal_Screen* terminal, Host_Keyboard& keyboard) {
    Machine::Pc machine(Machine_Options());
    std::string error;
    if (!machine.Start(error))
        return {Failed, "vorn boot: " + error, false};
    machine.Show_Boot_Text(Boot_Text());
    if (terminal != nullptr)
        terminal->New_Machine();

    Host_Kernel::Kernel kernel;
    kernel.Attach_Machine(machine);
    Set_Up_Checkpoints(kernel, options_.Machine_Folder);
    Set_Up_Budget(kernel);
    std::optional<Host_Kernel::Process_End> ended;
    const Host_Kernel::Process_Id init = Start_Init(kernel, error);
    if (init == 0)
        return {Failed, "vorn boot: init does not start: " + error, false};
    std::size_t ends = 0;
    kernel.On_End = [&](const Host_Kernel::Process_End& end) {
        ++ends;
        if (end.Process == init)
            ended = end;
    };

    bool stopped = false;
    const auto started = std::chrono::steady_clock::now();
    Rest_Watch rest;
    // With fast time and no keyboard of the host's, a machine where every process waits with no
    // timer due while the keys left sit untaken can never move again: the boot ends saying so
    // instead of waiting for ever.
    constexpr int Still_Limit = 10;
    int still_rounds = 0;
    std::size_t keys_left = machine.Remaining_Key_Lines().size();
    bool standstill = false;
    int idle_rounds = 0;
    std::int64_t last_skipped = machine.Time().Skipped_Ns();
    // A machine where a timer fires again and again (a holder that sets its timer anew each time)
    // never waits two rounds in a row: each skip to the timer is followed by the timer's work.
    // It is at a prompt, too, once it has waited Quiet_Rounds times with nothing sent to the
    // serial ports (where the console's text goes) since the line before was typed out.
    constexpr int Quiet_Rounds = 50;
    int quiet_rounds = 0;
    std::size_t serial_seen = machine.Serial_Output().size();
    // A person at the host's keyboard may type at any time: fast time never ends the run then,
    // neither at a standstill nor at rest.
    const bool rest_ends = options_.Fast_Time && !keyboard.Active();
    while ((!ended || rest.Runs_On(kernel, machine, rest_ends)) && !machine.Restart_Requested() &&
           !stopped && !standstill && power_off_asked == 0) {
        kernel.Run_Once(terminal != nullptr || keyboard.Active() ? 20 : 200);
        if (terminal != nullptr)
            terminal->Refresh(machine);
        // Asked once a round (it looks at every process), for the key pacing and the standstill.
        const bool standstill_watch = !ended && rest_ends;
        const bool waiting = (machine.Options().Pace_Keys || standstill_watch) && kernel.Waiting();
        // A script's next line is typed once the machine has waited for two rounds (every
        // process waiting, or fast time skipping to a timer): as a person types after the
        // prompt, not ahead of it.
        if (machine.Options().Pace_Keys) {
            const std::int64_t skipped = machine.Time().Skipped_Ns();
            const bool idle = waiting || skipped != last_skipped;
            idle_rounds = idle ? idle_rounds + 1 : 0;
            last_skipped = skipped;
            const std::size_t serial = machine.Serial_Output().size();
            if (serial != serial_seen || serial == 0 || !machine.Keyboard().Typed_Out())
                quiet_rounds = 0;
            else if (idle)
                ++quiet_rounds;
            serial_seen = serial;
            if (idle_rounds >= 2 || quiet_rounds >= Quiet_Rounds) {
                machine.Release_Key_Line();
                quiet_rounds = 0;
            }
        }
        stopped = !keyboard.Poll(machine);
        if (settings_.Time_Limit_Ms >= 0 && std::chrono::steady_clock::now() - started >
                                                std::chrono::milliseconds(settings_.Time_Limit_Ms))
            stopped = true;
        if (standstill_watch) {
            const std::size_t keys = machine.Remaining_Key_Lines().size();
            still_rounds = waiting && keys == keys_left ? still_rounds + 1 : 0;
            keys_left = keys;
            standstill = still_rounds >= Still_Limit;
        }
    }
    Note_Boot(ends + kernel.Live_Processes(), std::chrono::steady_clock::now() - started);
    Note_Paging(kernel);
    if (terminal != nullptr)
        terminal->Refresh(machine, Refresh_When::Now);
    // A restart that boots on keeps the screen in memory only: the next boot's end writes it.
    restart_screen_.reset();
    if (machine.Restart_Requested() && !options_.Once)
        restart_screen_ = Screen_Picture(machine);
    else
        Keep_Screen(Screen_Picture(machine));
    keys_ = machine.Remaining_Key_Lines();
    if (power_off_asked != 0 && !machine.Restart_Requested()) {
        // The system as it is now goes into hd0's log, where the next boot's restore finds it.
        std::string why;
        const std::uint64_t entry = kernel.Checkpoint(why);
        if (entry == 0)
            return {Failed, "vorn boot: powered off; no checkpoint was taken: " + why, false};
        return {Halted, "vorn boot: powered off; the system is kept in hd0's log", false};
    }
    if (machine.Restart_Requested())
        return {Restarted, "vorn boot: restart", true};
    if (stopped)
        return {Failed, "vorn boot: stopped", false};
    if (standstill)
        return {Failed,
                "vorn boot: the machine stands still: every process waits, no timer is due and "
                "no key is taken",
                false};
    if (ended->Reason == Host_Kernel::End_Reason::EXITED)
        return {Halted, "vorn boot: init exited", false};
    const std::string_view how = Host_Kernel::Image(ended->Reason);
    return {Failed,
            "vorn boot: init " + std::string(how) + " (status " + std::to_string(ended->Status) +
                ")",
            false};
}

// Whether the process has not ended yet: one that has ended but that its parent has not waited
// for yet (a zombie) has.
bool Still_Running(pid_t pid) {
    if (kill(pid, 0) != 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t name_end = line.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= line.size() ||
           line[name_end + 2] != 'Z';
}

// Asks the vorn boot running on the machine to power off and waits until it has ended.
int Power_Off(const std::string& machine_folder, const Boot_Settings& settings) {
    const std::string path = Pid_File(machine_folder);
    long pid = 0;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        if (std::fscanf(file, "%ld", &pid) != 1)
            pid = 0;
        std::fclose(file);
    }
    // A folder left by a vorn boot that did not end well may name another program by now.
    char exe[4096] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = pid > 1 ? readlink(link.c_str(), exe, sizeof exe - 1) : -1;
    const std::string program = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : "";
    if (!program.ends_with("/vorn") || kill(static_cast<pid_t>(pid), SIGUSR2) != 0) {
        Write_All(settings.Error_Fd,
                  "vorn boot: no vorn boot is running on " + machine_folder + "\n");
        return Failed;
    }
    for (int i = 0; i < 600 && Still_Running(static_cast<pid_t>(pid)); ++i)
        poll(nullptr, 0, 100);
    if (Still_Running(static_cast<pid_t>(pid))) {
        Write_All(settings.Error_Fd, "vorn boot: the machine did not power off within a minute\n");
        return Failed;
    }
    Write_All(settings.Error_Fd, "vorn boot: powered off\n");
    return Halted;
}

} // namespace

int Boot(std::span<const std::string> arguments, const Boot_Settings& settings) {
    Options options;
    std::string error;
    if (!Parse(arguments, options, error)) {
        Write_All(settings.Error_Fd, "vorn boot: " + error + "\n" + Usage_Text);
        return Bad_Usage;
    }
    if (options.Machine_Folder.empty())
        options.Machine_Folder = settings.Build_Directory + "/machine";
    if (options.Power_Off)
        return Power_Off(options.Machine_Folder, settings);
    // Without a boot set given, a machine whose hd0 holds no system boots the install media:
    // the install build's boot set, with the build's install media in the drive.
    const bool set_by_hand = !options.Boot_Set.empty();
    bool media_by_default = false;
    if (options.Boot_Set.empty()) {
        const std::string media = settings.Build_Directory + "/install-media/install-media.img";
        const std::string install_set =
            settings.Build_Directory + "/install-media/install-boot-set";
        if (access(install_set.c_str(), R_OK) == 0 && access(media.c_str(), R_OK) == 0) {
            options.Boot_Set = install_set;
            if (options.Install_Media.empty()) {
                options.Install_Media = media;
                media_by_default = true;
            }
        } else {
            options.Boot_Set = settings.Build_Directory + "/install/boot-set";
        }
    }
    const std::string hd0 = options.Machine_Folder + "/hd0.img";
    struct stat status {};
    if (!Make_Folder(options.Machine_Folder, error) ||
        (stat(hd0.c_str(), &status) != 0 && !Make_Hd0(hd0, error))) {
        Write_All(settings.Error_Fd, "vorn boot: " + error + "\n");
        return Bad_Usage;
    }
    if (!options.Install_Media.empty() && access(options.Install_Media.c_str(), R_OK) != 0) {
        Write_All(settings.Error_Fd,
                  "vorn boot: " + options.Install_Media + ": " + std::strerror(errno) + "\n");
        return Bad_Usage;
    }
    std::vector<std::string> keys;
    Boot_Choice choice;
    if ((!options.Keys.empty() && !Vorn_Keys::Read_Key_Lines(options.Keys, keys, error)) ||
        !Choose_Boot_Set(options.Machine_Folder, options.Boot_Set, set_by_hand, true, choice,
                         error)) {
        Write_All(settings.Error_Fd, "vorn boot: " + error + "\n");
        return Bad_Usage;
    }
    // A new run keeps a new serial log and console log; the disks stay.
    for (const char* log : {"/serial.log", "/console.log"}) {
        const std::string path = options.Machine_Folder + log;
        std::FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr) {
            Write_All(settings.Error_Fd, "vorn boot: " + path + ": " + std::strerror(errno) + "\n");
            return Bad_Usage;
        }
        std::fclose(file);
    }
    // The stand-ins that serve the disks and the console log find them here. The install media
    // put in by default is taken out once the machine boots hd0, as after an install on a PC.
    setenv("VORN_MACHINE", options.Machine_Folder.c_str(), 1);
    const auto insert_media = [&](const Boot_Choice& booting) {
        if (!options.Install_Media.empty() && !(media_by_default && booting.From_Hd0))
            setenv("VORN_INSTALL_MEDIA", options.Install_Media.c_str(), 1);
        else
            unsetenv("VORN_INSTALL_MEDIA");
    };

    // While it runs, the machine folder names this process for `vorn boot --power-off`.
    const std::string pid_file = Pid_File(options.Machine_Folder);
    if (std::FILE* file = std::fopen(pid_file.c_str(), "w")) {
        std::fprintf(file, "%ld\n", static_cast<long>(getpid()));
        std::fclose(file);
    }
    struct Pid_File_Remover {
        const std::string& path;
        ~Pid_File_Remover() { std::remove(path.c_str()); }
    } remover{pid_file};
    power_off_asked = 0;
    struct sigaction action {};
    action.sa_handler = On_Power_Off;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, nullptr);

    std::optional<Terminal_Screen> terminal;
    if (isatty(settings.Output_Fd))
        terminal.emplace(settings.Output_Fd);
    Host_Keyboard keyboard(options.Keys.empty() ? settings.Input_Fd : -1);
    Booter booter(options, settings, choice.Set, choice.Source, keys);
    for (const std::string& name : options.Defect_Names)
        Write_All(settings.Error_Fd,
                  "vorn boot: test switch on: the deliberate defect " + name + "\n");
    for (;;) {
        insert_media(choice);
        if (!choice.Source.empty())
            Write_All(settings.Error_Fd, "vorn boot: " + choice.Source + "\n");
        else if (media_by_default)
            Write_All(settings.Error_Fd, "vorn boot: the install media\n");
        Boot_Outcome outcome = booter.Boot_Once(terminal ? &*terminal : nullptr, keyboard);
        // After a restart the machine boots what hd0 holds now.
        if (outcome.Restart && !options.Once) {
            if (Choose_Boot_Set(options.Machine_Folder, options.Boot_Set, set_by_hand, false,
                                choice, error))
                continue;
            outcome = {Failed, "vorn boot: " + error, false};
        }
        // A restart's screen is written when no boot after it wrote its own.
        booter.Keep_Restart_Screen();
        if (terminal)
            terminal->Finish();
        Write_All(settings.Error_Fd, outcome.Message + "\n");
        return outcome.Status;
    }
}

} // namespace Vorn::Vorn_Boot
