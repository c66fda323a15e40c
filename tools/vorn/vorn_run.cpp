// Running one program the way vorn run does.
#include "tools/vorn/vorn_run.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "library/interfaces/streams/reader.hpp"
#include "library/interfaces/streams/writer.hpp"
#include "library/launch/command_manifest.hpp"
#include "library/launch/run_command_line.hpp"
#include "platform/kernel/host_kernel.hpp"
#include "platform/machine/machine.hpp"
#include "tools/vorn/vorn_output.hpp"
#include "tools/vorn/vorn_run_services.hpp"

namespace Vorn::Vorn_Run {

namespace {

namespace M = Command_Manifests;
using Host_Kernel::Host_Cap;
using Host_Kernel::Message;
using Host_Kernel::Received;

// The endpoint ids of the terminal's stream endpoints (the Streams.Reader and Streams.Writer
// read and write methods); the programs only invoke the caps.
constexpr Host_Kernel::Endpoint_Id Read_Endpoint = Interfaces::Streams::Reader::Read_Endpoint;
constexpr Host_Kernel::Endpoint_Id Write_Endpoint = Interfaces::Streams::Writer::Write_Endpoint;

// Status 2 marks a command line that does not fit: a bad option of vorn run, a folder in place of
// a program, or arguments the manifest refuses. A program that is missing or has no manifest gives
// 1.
constexpr int Command_Line_Status = 2;

using Vorn_Output::Write_All;

// Run reads the manifest and makes the launch plan; Launch starts the process, sends the call and
// waits. The terminal's streams are host endpoints whose handlers, like the kernel's hooks, hold
// this, so a Runner must stay in its place while its kernel lives.
class Runner {
  public:
    Runner(std::string_view name, const Run_Settings& settings, const std::string& root,
           bool fast_time)
        : name_(name), settings_(settings), machine_(Machine_Options(fast_time)),
          services_(kernel_,
                    {settings.Install_Directory, root, settings.Input_Fd, settings.Output_Fd,
                     settings.Error_Fd, settings.Time_Limit_Ms},
                    [this](M::Cap_Source source) { return Cap_For(source); }) {
        // With fast time the kernel runs on a machine's clock, which jumps to the next timer
        // whenever every process waits: a program's sleeps and time limits cost nothing.
        std::string error;
        if (fast_time && machine_.Start(error))
            kernel_.Attach_Machine(machine_);
        // A machine's limit of processes at once (no boot set): a launch past it gives no
        // process, as under vorn boot.
        Host_Kernel::Boot_Options limits;
        limits.Process_Limit = 256;
        kernel_.Set_Boot(limits);
    }

    // The manifest must be read before the arguments can be judged, and the plan must be whole
    // before the program's process is made. A refused command line or --help therefore ends here,
    // and the program is never started.
    int Run(std::span<const std::string> arguments) {
        std::string executable = Find_Executable();
        // ".", "..", a folder: a program is a file, and a folder cannot be read as one.
        struct stat status {};
        if (stat(executable.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            return Fail("vorn run: " + name_ + " is a folder, not a program", Command_Line_Status);
        const Command_Section section = Read_Command_Section(executable);
        if (!section.Opened)
            return Fail("vorn: no program " + name_ + " (" + executable + ")", 1);
        if (!section.Error.empty())
            return Fail("vorn: " + executable + ": " + section.Error, 1);
        if (!section.Found)
            return Fail("vorn: " + name_ + " has no command manifest", 1);
        M::Command_Manifest manifest;
        try {
            manifest = M::Parse(section.Text);
        } catch (const M::Manifest_Error& e) {
            return Fail("vorn: the command manifest of " + name_ + " is wrong at line " +
                            std::to_string(e.Line()) + ": " + e.what(),
                        1);
        }
        shown_ = manifest.Name;
        M::Launch_Plan plan;
        std::vector<std::uint8_t> data;
        try {
            // Take_Files goes first because it takes the options for host files out of the
            // arguments. With --input a.txt -n 5, where Input is a Files.File argument, Translate
            // gets only -n 5, and Plan adds the line for Input later.
            plan = M::Translate(manifest, services_.Take_Files(manifest, arguments));
            if (plan.Help) {
                Write_All(settings_.Output_Fd,
                          M::Help_Text(manifest) + Services::File_Help(manifest));
                return 0;
            }
            // This comes before Plan, which skips a role that already has a line. The two calls
            // also fix the order of the added lines, which Launch repeats when it joins
            // server_caps_ and then the caps of services_ to the plan's own.
            Give_Server_Roles(manifest, plan);
            services_.Plan(manifest, plan);
            // The buffer is made from the lines last, when both passes have added theirs; a line
            // added after this would not reach the program. Launch still needs the plan itself for
            // its words and caps.
            data = M::Launch_Data(plan);
        } catch (const M::Command_Line_Error& e) {
            return Fail("vorn run: " + std::string(e.what()) + " (see vorn run " + name_ +
                            " --help)",
                        Command_Line_Status);
        }
        return Launch(executable, plan, std::move(data));
    }

  private:
    // Roles on the system's servers that the host platform's stand-ins serve: a bank of its
    // own (Storage.Bank), the command finder's lookup over the install tree (Commands.Lookup),
    // the kernel's create-signal cap (Caps.Create_Signal) and the cap set server's constructor
    // (Caps.Bank_Constructor). Each goes after the roles
    // the plan has; a stand-in that cannot be started leaves its roles not given.
    void Give_Server_Roles(const M::Command_Manifest& manifest, M::Launch_Plan& plan) {
        // The first test that matches decides. A role that matches none keeps cap 0 here, gets no
        // line, and may still be served by Services::Plan.
        for (const M::Role& role : manifest.Roles) {
            if (role.Kind != M::Role_Kind::CAP)
                continue;
            Host_Cap cap = 0;
            if (role.Interface == "Storage.Bank")
                cap = kernel_.New_Bank();
            else if (role.Interface == "Commands.Lookup")
                cap = Stand_In(finder_, "command_finder",
                               {{"Caps.Create_Endpoint", kernel_.Create_Endpoint_Cap()},
                                {"Processes.Launcher_Maker",
                                 kernel_.Launcher_Maker_Cap(settings_.Install_Directory)}},
                               {{"Directory", settings_.Install_Directory}});
            else if (role.Name == "Caps.Create_Signal")
                cap = kernel_.Create_Signal_Cap();
            else if (role.Interface == "Caps.Bank_Constructor")
                cap = Stand_In(cap_sets_, "cap_sets",
                               {{"Caps.Create_Endpoint", kernel_.Create_Endpoint_Cap()},
                                {"Caps.Rescind_Cap", kernel_.Rescind_Cap()}},
                               {});
            else if (role.Interface == "Processes.Replacer")
                cap = Stand_In(replacer_, "replacer",
                               {{"Caps.Create_Endpoint", kernel_.Create_Endpoint_Cap()},
                                {"Processes.Kernel_Replacer", kernel_.Kernel_Cap(32)}},
                               {});
            if (cap == 0)
                continue;
            // The line and the cap are added together, because the caps are sent in the order of
            // the c lines. One without the other would shift the caps that follow onto the wrong
            // roles.
            plan.Lines.push_back("c " + role.Name);
            server_caps_.push_back(cap);
        }
    }

    // The first result cap of the stand-in, started once and launched with the named caps and
    // strings; 0 when it cannot be had.
    Host_Cap Stand_In(Host_Cap& kept, const std::string& name,
                      const std::vector<std::pair<std::string, Host_Cap>>& caps,
                      const std::vector<std::pair<std::string, std::string>>& strings) {
        // The reference is to finder_, cap_sets_ or replacer_, so two roles of one interface share
        // a single process. A failed start leaves it 0, and the next such role tries again.
        if (kept != 0)
            return kept;
        Host_Kernel::Process_Options options;
        options.Name = name;
        options.Executable = settings_.Install_Directory + "/" + name;
        std::string error;
        const Host_Kernel::Process_Id process = kernel_.Create_Process(options, error);
        if (process == 0) {
            Write_All(settings_.Error_Fd, "vorn: no " + name + ": " + error + "\n");
            return 0;
        }
        M::Launch_Plan plan;
        Message launch;
        for (const auto& [role, cap] : caps) {
            plan.Lines.push_back("c " + role);
            launch.Caps.push_back(cap);
        }
        for (const auto& [argument, text] : strings) {
            plan.Lines.push_back("s " + argument);
            plan.Strings.push_back({argument, text});
        }
        launch.Has_Buffer = true;
        launch.Writable = true;
        launch.Buffer = M::Launch_Data(plan);
        std::optional<Received> reply;
        kernel_.Host_Call(kernel_.Launch_Cap(process), std::move(launch),
                          [&reply](Received& in) { reply = in; });
        kernel_.Run_Until([&] { return reply.has_value(); }, 10000);
        const bool served = reply && !reply->Is_Error && !reply->Words.empty() &&
                            reply->Words[0] == 0 && !reply->Caps.empty();
        if (!served) {
            Write_All(settings_.Error_Fd, "vorn: " + name + " did not start\n");
            return 0;
        }
        kept = reply->Caps[0];
        return kept;
    }

    int Fail(const std::string& text, int status) const {
        Write_All(settings_.Error_Fd, text + "\n");
        return status;
    }

    // A name with a slash is taken as a path as it stands, and another is looked for in the
    // install directory alone, not along PATH: echo becomes Install_Directory/echo, while ./echo
    // stays ./echo.
    std::string Find_Executable() const {
        if (name_.find('/') != std::string::npos)
            return name_;
        return settings_.Install_Directory + "/" + name_;
    }

    // The bytes are written before the answer goes out, so a program that waits for each answer
    // has its output in order. A call without a buffer writes nothing and is answered all the
    // same.
    Host_Cap Writer(int fd) {
        return kernel_.Create_Host_Endpoint(Write_Endpoint, 0, [this, fd](Received& call) {
            if (call.Has_Buffer)
                Write_All(fd,
                          {reinterpret_cast<const char*>(call.Buffer.data()), call.Buffer.size()});
            Answer(call, {});
        });
    }

    // A read is queued first and then tried with a timeout of 0, so the handler does not hold up
    // the kernel when nothing has been typed. A read that finds no input stays in pending_reads_
    // until Run_Until serves it.
    Host_Cap Reader() {
        return kernel_.Create_Host_Endpoint(Read_Endpoint, 0, [this](Received& call) {
            pending_reads_.push_back(call);
            Serve_Reads(0);
        });
    }

    // The caps that came with a call are released here, since neither the readers nor the writers
    // use them and they would otherwise pile up. A reply cap of 0 means there is nobody to answer.
    void Answer(const Received& call, Message message) {
        for (const Host_Cap cap : call.Caps)
            kernel_.Release(cap);
        if (call.Reply != 0)
            kernel_.Host_Reply(call.Reply, std::move(message));
    }

    // Answers the reads waiting for the terminal with what it has, waiting at most timeout_ms.
    void Serve_Reads(int timeout_ms) {
        while (!pending_reads_.empty()) {
            // The end of input also counts as ready, so the read below gives 0 bytes and the
            // program gets an empty answer instead of waiting on. A timeout or a failed poll
            // leaves the queue as it is.
            pollfd ready{settings_.Input_Fd, POLLIN, 0};
            if (poll(&ready, 1, timeout_ms) <= 0)
                return;
            const Received call = pending_reads_.front();
            pending_reads_.erase(pending_reads_.begin());
            // The caller's buffer sets how much is read, up to 4096 bytes: a buffer of 100 takes
            // at most 100, one of 10000 at most 4096. A call that is not writable has no room and
            // is answered with 0 bytes, leaving the input untouched.
            const std::size_t room =
                call.Writable ? std::min<std::size_t>(call.Buffer.size(), 4096) : 0;
            Message answer;
            std::vector<std::uint8_t> bytes(room);
            ssize_t n = room == 0 ? 0 : read(settings_.Input_Fd, bytes.data(), room);
            // A failed read is answered like the end of input, which also keeps the resize below
            // from getting a negative size.
            if (n < 0)
                n = 0;
            bytes.resize(static_cast<std::size_t>(n));
            answer.Words = {static_cast<Invocation::Word>(n)};
            answer.Has_Buffer = true;
            answer.Buffer = std::move(bytes);
            Answer(call, std::move(answer));
            // Only the first read may wait. Those behind it are answered only with input that is
            // already there, so one call of this method waits no longer than timeout_ms in poll.
            timeout_ms = 0;
        }
    }

    Host_Cap Cap_For(M::Cap_Source source) {
        switch (source) {
        case M::Cap_Source::STANDARD_INPUT:
            return Reader();
        case M::Cap_Source::STANDARD_OUTPUT:
            return Writer(settings_.Output_Fd);
        case M::Cap_Source::STANDARD_ERROR:
            return Writer(settings_.Error_Fd);
        case M::Cap_Source::CREATE_ENDPOINT:
            return kernel_.Create_Endpoint_Cap();
        case M::Cap_Source::RESCIND_CAP:
            return kernel_.Rescind_Cap();
        }
        return 0;
    }

    // Runs the kernel until done holds or the time is up; false when it is up. The time is the
    // clock's: a busy program takes many short rounds.
    bool Run_Until(const std::function<bool()>& done) {
        const int step = 20;
        const auto started = std::chrono::steady_clock::now();
        while (!done()) {
            // A negative limit never runs out. The clock starts anew with each call of this
            // method, so the wait for the answer and the wait for the end have the whole limit
            // each.
            if (settings_.Time_Limit_Ms >= 0 &&
                std::chrono::steady_clock::now() - started >=
                    std::chrono::milliseconds(settings_.Time_Limit_Ms))
                return false;
            // With no read pending the kernel itself may wait for a step. With one pending it gets
            // 0, and the waiting moves to the poll in Serve_Reads, so that typed input is noticed
            // at once.
            const bool busy = kernel_.Run_Once(pending_reads_.empty() ? step : 0);
            if (!pending_reads_.empty())
                Serve_Reads(step);
            if (!busy && pending_reads_.empty() && !done())
                return done();
        }
        return true;
    }

    int Launch(const std::string& executable, const M::Launch_Plan& plan,
               std::vector<std::uint8_t> data) {
        kernel_.Report = [this](std::string_view text) {
            Write_All(settings_.Error_Fd, "vorn: " + std::string(text) + "\n");
        };
        // The hooks are set before the process is made, so that an early end is not missed. Only
        // the program's own end is kept; Services::Start wraps this hook and passes the ends on to
        // it.
        kernel_.On_End = [this](const Host_Kernel::Process_End& end) {
            if (end.Process == process_)
                end_ = end;
        };
        // The program's process starts up while the stand-ins start.
        Host_Kernel::Process_Options options;
        options.Name = shown_;
        options.Executable = executable;
        std::string error;
        process_ = kernel_.Create_Process(options, error);
        if (process_ == 0)
            return Fail("vorn: " + shown_ + " cannot be started: " + error, 1);
        std::vector<Host_Cap> served;
        if (std::string failure; !services_.Start(served, failure)) {
            kernel_.Destroy(process_);
            return Fail(failure, 1);
        }

        Message launch;
        for (const M::Planned_Word& w : plan.Words)
            launch.Words.push_back(w.Value);
        for (const M::Planned_Cap& c : plan.Caps)
            launch.Caps.push_back(Cap_For(c.Source));
        // The order must be that of the lines in the plan: the caps of Translate, then those of
        // Give_Server_Roles, then those of Services::Plan.
        launch.Caps.insert(launch.Caps.end(), server_caps_.begin(), server_caps_.end());
        launch.Caps.insert(launch.Caps.end(), served.begin(), served.end());
        launch.Has_Buffer = true;
        launch.Writable = true;
        launch.Buffer = std::move(data);
        kernel_.Host_Call(kernel_.Launch_Cap(process_), std::move(launch),
                          [this](Received& reply) { reply_ = reply; });

        if (!Run_Until([this] { return reply_.has_value(); }))
            return Fail("vorn: " + shown_ + " did not answer its launch call in time", 1);
        if (!reply_)
            return Ended_Without_Answer();
        if (reply_->Is_Error) {
            // The process ended before it answered: its end says how.
            Run_Until([this] { return end_.has_value(); });
            return Ended_Without_Answer();
        }
        const M::Launch_Outcome outcome =
            M::Read_Reply(reply_->Words, reply_->Caps.size(), reply_->Buffer);
        if (!outcome.Success)
            return Fail(shown_ + ": " + outcome.Failure, outcome.Exit_Status);
        Print_Results(outcome);
        // A server goes on serving after its answer; a program ends.
        Run_Until([this] { return end_.has_value(); });
        // After a successful answer the status is 0, however the process ends later and whether or
        // not it ended within the limit.
        return 0;
    }

    int Ended_Without_Answer() const {
        // A crash gives 128 plus the signal, as shells do: signal 11 gives 139.
        if (end_ && end_->Reason == Host_Kernel::End_Reason::CRASHED) {
            const char* what = strsignal(end_->Status);
            return Fail("vorn: " + shown_ + " crashed: signal " + std::to_string(end_->Status) +
                            (what != nullptr ? std::string(" (") + what + ")" : std::string()),
                        128 + end_->Status);
        }
        std::string how = "vorn: " + shown_ + " ended without answering its launch call";
        int status = 1;
        if (end_) {
            const bool exited = end_->Reason == Host_Kernel::End_Reason::EXITED ||
                                end_->Reason == Host_Kernel::End_Reason::STOPPED;
            how += exited ? " (status " + std::to_string(end_->Status) + ")"
                          : " (" + std::string(Host_Kernel::Image(end_->Reason)) + ")";
            // A status from 1 to 255 is passed on, so an exit with 3 gives 3. An exit with 0 still
            // gives 1, because a program that never answered its launch call has not succeeded.
            if (exited && end_->Status > 0 && end_->Status < 256)
                status = end_->Status;
        }
        return Fail(how, status);
    }

    void Print_Results(const M::Launch_Outcome& outcome) const {
        std::string text;
        for (std::size_t i = 0; i < outcome.Results.size(); ++i)
            text += "result word " + std::to_string(i + 1) + ": " +
                    std::to_string(outcome.Results[i]) + "\n";
        // Caps are numbered from 0, words and items from 1. An empty cap is left out but keeps its
        // number: caps 5, 0, 7 print as result cap 0 and result cap 2.
        for (std::size_t i = 0; i < outcome.Result_Caps; ++i)
            if (reply_->Caps[i] != 0)
                text += "result cap " + std::to_string(i) + "\n";
        for (std::size_t i = 0; i < outcome.Items.size(); ++i)
            text += "result item " + std::to_string(i + 1) + ": " + outcome.Items[i] + "\n";
        Write_All(settings_.Output_Fd, text);
    }

    std::string name_;
    // The name as typed serves until the manifest is parsed, and the manifest's name after that.
    // name_ must be declared first, since this copies it.
    std::string shown_ = name_;
    static Machine::Machine_Options Machine_Options(bool fast_time) {
        Machine::Machine_Options options;
        options.Fast_Time = fast_time;
        return options;
    }

    // Held by reference: the settings must outlive the runner.
    const Run_Settings& settings_;
    Machine::Pc machine_; // before the kernel, which runs on its clock with fast time
    Host_Kernel::Kernel kernel_;
    Host_Kernel::Process_Id process_ = 0;
    // This and end_ stay empty until the kernel's callbacks fill them; the waits in Launch test
    // just that.
    std::optional<Received> reply_;
    std::optional<Host_Kernel::Process_End> end_;
    // Reads that have no answer yet, the oldest first.
    std::vector<Received> pending_reads_;
    std::vector<Host_Cap> server_caps_; // the caps of the server roles, after the plan's
    Host_Cap finder_ = 0, cap_sets_ = 0, replacer_ = 0;
    Services services_; // after the kernel: the stand-ins stop before it ends
};

} // namespace

int Run(std::string_view name, std::span<const std::string> arguments,
        const Run_Settings& settings) {
    // The options before the program's name are taken before a Runner exists, so a bad one costs
    // no kernel and no machine.
    Run_Line line;
    try {
        line = Take_Run_Options(name, arguments);
    } catch (const M::Command_Line_Error& e) {
        Write_All(settings.Error_Fd, "vorn run: " + std::string(e.what()) + "\n");
        return Command_Line_Status;
    }
    Runner runner(line.Program, settings, line.Root, line.Fast_Time);
    return runner.Run(line.Arguments);
}

} // namespace Vorn::Vorn_Run
