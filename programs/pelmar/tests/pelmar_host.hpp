// The host side of the surface console's tests: a simulated PC (for the serial line and the
// boot options), a host kernel, Glemmer as the boot surface and Pelmar started on it with its
// caps at their numbers, driven from the host through its published Session_Console and the
// surface's Inject; the surfaces' pixels read back as pictures. A display server of the test's
// own stands in for Kettrel where a test needs one that misbehaves: its launcher, Display and
// Display_Lock are host endpoints, and its surfaces are further Glemmer surfaces.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/interfaces/processes/launch.hpp"
#include "library/interfaces/screens/display.hpp"
#include "library/interfaces/screens/display_lock.hpp"
#include "library/interfaces/screens/session_console.hpp"
#include "library/interfaces/screens/terminal.hpp"
#include "library/interfaces/screens/test_surface.hpp"
#include "platform/kernel/host_kernel.hpp"
#include "platform/machine/machine.hpp"
#include "tools/pictures/pictures.hpp"
#include "tools/vorn/vorn_pelmar.hpp"

namespace Vorn::Pelmar::Testing {

using Host_Kernel::Host_Cap;
using Host_Kernel::Kernel;
using Host_Kernel::Message;
using Host_Kernel::Process_Id;
using Host_Kernel::Received;
using Invocation::Word;
namespace Terminal = Interfaces::Screens::Terminal;
namespace Session_Console = Interfaces::Screens::Session_Console;
namespace Test_Surface = Interfaces::Screens::Test_Surface;

constexpr int Time_Limit_Ms = 20000;
constexpr Word Exception_Raised = static_cast<Word>(Invocation::Error_Kind::EXCEPTION_RAISED);
constexpr Word Invalid_Operation = static_cast<Word>(Invocation::Error_Kind::INVALID_OPERATION);

inline Message Words(std::vector<Word> words) {
    Message message;
    message.Words = std::move(words);
    return message;
}

inline Message Bytes(std::string_view text) {
    Message message;
    message.Has_Buffer = true;
    message.Buffer.assign(text.begin(), text.end());
    return message;
}

inline Message Room(std::size_t bytes) {
    Message message;
    message.Has_Buffer = true;
    message.Writable = true;
    message.Buffer.assign(bytes, 0xEE);
    return message;
}

inline Message With_Caps(std::vector<Host_Cap> caps) {
    Message message;
    message.Caps = std::move(caps);
    return message;
}

// A Glemmer surface and its methods.
struct Memory_Surface {
    Process_Id Process = 0;
    Host_Cap Surface = 0; // its Test_Surface interface cap
    std::vector<Host_Cap> Methods;
};

// What the test's display server was asked and answers.
struct Display_Server {
    // How its launch answers: with the Display (and Display_Lock) caps, without a Display, or
    // with an error.
    enum class Launch_Answer { DISPLAY, NO_DISPLAY, ERROR };
    Launch_Answer Answer = Launch_Answer::DISPLAY;
    bool Give_Lock = false;
    bool Refuse_Surfaces = false;
    Word Count = 1; // what Surface_Count answers
    // The surfaces Create_Surface and Create_Lock_Surface hand out, in order.
    std::vector<Host_Cap> Surfaces;
    std::size_t Next = 0;

    int Launches = 0;
    // A process started in each bank the launcher was given, as the display server would be:
    // it ends when the bank is destroyed.
    std::vector<Process_Id> In_Bank;
    std::vector<std::vector<Word>> Surface_Sizes, Lock_Surface_Sizes;
    Host_Cap Request_Signal = 0;
    int Unlocks = 0;
    Host_Cap Launcher = 0; // its Processes.Launch
    Host_Cap Cap_Set = 0;  // a cap given as its cap-set service
};

class Pelmar_Host : public ::testing::Test {
  protected:
    ~Pelmar_Host() override {
        kernel.reset(); // the processes end before the machine they use
        machine.reset();
    }

    void Boot(std::string command_line = "serial-console pointer-trace") {
        Machine::Machine_Options options;
        options.Fast_Time = true;
        options.Command_Line = std::move(command_line);
        machine = std::make_unique<Machine::Pc>(options);
        std::string error;
        ASSERT_TRUE(machine->Start(error)) << error;
        kernel = std::make_unique<Kernel>();
        kernel->Attach_Machine(*machine);
        kernel->Report = [this](std::string_view text) { reports += std::string(text) + "\n"; };
        kernel->On_End = [this](const Host_Kernel::Process_End& end) { ended.push_back(end); };
        boot = Start_Surface();
        ASSERT_NE(boot.Surface, 0u);
        ASSERT_TRUE(
            Vorn_Pelmar::Start(*kernel, Programs(), started, error, Time_Limit_Ms, boot.Surface))
            << error << reports;
        session = Methods(started.Console, 26);
        ASSERT_EQ(session.size(), 26u);
    }

    static Vorn_Pelmar::Pelmar_Programs Programs() {
        const std::string install = VORN_INSTALL_DIRECTORY;
        return {install + "/pelmar", install + "/glemmer", install + "/vorn_device_caps",
                install + "/vorn_surface_pixels"};
    }

    Memory_Surface Start_Surface(Word width = 320, Word height = 200) {
        Memory_Surface made;
        Host_Kernel::Process_Options options;
        options.Name = "glemmer";
        options.Executable = Programs().Glemmer;
        options.Create_Endpoint_Second = true;
        std::string error;
        made.Process = kernel->Create_Process(options, error);
        EXPECT_NE(made.Process, 0u) << error;
        Wait([&] { return kernel->Published(made.Process) != 0; });
        made.Surface = kernel->Published(made.Process);
        made.Methods = Methods(made.Surface, 10);
        if (width != 320 || height != 200) {
            EXPECT_FALSE(Call(made.Methods[Test_Surface::Set_Size_Slot], {width, height}).Is_Error);
        }
        return made;
    }

    bool Wait(const std::function<bool()>& done) { return kernel->Run_Until(done, Time_Limit_Ms); }

    Received Call(Host_Cap cap, Message message) {
        auto got = kernel->Call_And_Wait(cap, std::move(message), Time_Limit_Ms);
        EXPECT_TRUE(got.has_value()) << "no answer" << reports;
        return got.value_or(Received{});
    }
    Received Call(Host_Cap cap, std::vector<Word> words = {}) {
        return Call(cap, Words(std::move(words)));
    }
    Received Call_Session(int slot, std::vector<Word> words = {}) {
        return Call(session[static_cast<std::size_t>(slot)], std::move(words));
    }

    // A call whose answer may be held: the answer, once it is there.
    using Pending = std::shared_ptr<std::optional<Received>>;
    Pending Begin(Host_Cap cap, Message message) {
        auto pending = std::make_shared<std::optional<Received>>();
        kernel->Host_Call(cap, std::move(message), [pending](Received& in) { *pending = in; });
        return pending;
    }
    bool Answered(const Pending& pending) {
        return Wait([&] { return pending->has_value(); });
    }
    // Pelmar takes calls and signals in order: once a later call is answered, what came before
    // was handled.
    void Settle() { Call_Session(Terminal::Get_Size_Slot); }

    // The method caps of an interface cap, four to a request.
    std::vector<Host_Cap> Methods(Host_Cap interface, int count) {
        std::vector<Host_Cap> caps;
        for (int first = 0; first < count; first += 4) {
            const auto got = Call(interface, {0, static_cast<Word>(first), 4});
            caps.insert(caps.end(), got.Caps.begin(), got.Caps.end());
        }
        return caps;
    }

    void Write(std::string_view text) {
        EXPECT_FALSE(Call(session[Terminal::Write_Slot], Bytes(text)).Is_Error) << text;
    }
    static std::string Read_Text(const Received& got) {
        EXPECT_FALSE(got.Is_Error);
        EXPECT_FALSE(got.Words.empty());
        if (got.Words.empty())
            return "";
        return {got.Buffer.begin(),
                got.Buffer.begin() + static_cast<std::ptrdiff_t>(
                                         std::min<std::size_t>(got.Words[0], got.Buffer.size()))};
    }

    // Events put into a surface, then handled by whoever reads them.
    void Inject(const Memory_Surface& surface, Word kind, Word word_1, Word word_2 = 0,
                Word word_3 = 0) {
        EXPECT_FALSE(
            Call(surface.Methods[Test_Surface::Inject_Slot], {kind, word_1, word_2, word_3})
                .Is_Error);
    }
    void Type(const Memory_Surface& surface, std::string_view text) {
        for (const char c : text)
            Inject(surface, 1, static_cast<std::uint8_t>(c));
    }
    void Ctrl_Alt_D(const Memory_Surface& surface) { Inject(surface, 1, 'd', 6); }

    Pictures::Image Picture(const Memory_Surface& surface) {
        std::string error;
        const auto image = Vorn_Pelmar::Surface_Picture(*kernel, Programs().Surface_Pixels,
                                                        surface.Surface, error);
        EXPECT_TRUE(image.has_value()) << error;
        return image.value_or(Pictures::Image{});
    }
    // The picture against the expected text (light grey unless set otherwise) in the top left
    // corner, the rest black.
    void Expect_Text(const Memory_Surface& surface, const std::vector<std::uint16_t>& words,
                     int columns, int rows, Pictures::Cursor cursor, const std::string& name) {
        const Pictures::Image got = Picture(surface);
        Pictures::Image expected = Pictures::Blank(got.Width, got.Height);
        const Pictures::Image text = Pictures::Text_Screen(words, columns, rows, cursor);
        Drawing::Canvas canvas = expected.Canvas();
        Pictures::Image copy = text;
        Drawing::Copy_To(copy.Canvas(), {0, 0, text.Width, text.Height}, canvas, 0, 0);
        EXPECT_EQ(Pictures::Difference(got, expected), "the same")
            << name << ": " << Pictures::Save_For_Test("pelmar_host_" + name, got);
    }

    std::string Serial() const { return machine->Serial_Output(); }

    // The test's display server, set up for Set_Display_Launch.
    void Serve_Display(Display_Server& display);
    void Give_Display_Launch(Display_Server& display) {
        EXPECT_FALSE(Call(session[Session_Console::Set_Display_Launch_Slot],
                          With_Caps({display.Launcher, display.Cap_Set}))
                         .Is_Error);
    }

    std::unique_ptr<Machine::Pc> machine;
    std::unique_ptr<Kernel> kernel;
    std::string reports;
    std::vector<Host_Kernel::Process_End> ended;
    Memory_Surface boot;
    Vorn_Pelmar::Started_Pelmar started;
    std::vector<Host_Cap> session; // the Session_Console's 26 method caps
};

// A host endpoint that answers an interface request (0, First, Count) with the method caps.
inline Host_Cap Serve_Methods(Kernel& kernel, std::uint64_t interface_id,
                              std::vector<Host_Cap> methods) {
    return kernel.Create_Host_Endpoint(interface_id, 0, [&kernel, methods](Received& in) {
        const std::size_t first = in.Words.size() > 1 ? in.Words[1] : 0;
        const std::size_t count = in.Words.size() > 2 ? in.Words[2] : 4;
        Message answer;
        for (std::size_t i = first; i < methods.size() && i < first + count; ++i)
            answer.Caps.push_back(methods[i]);
        kernel.Host_Reply(in.Reply, answer);
    });
}

inline void Pelmar_Host::Serve_Display(Display_Server& display) {
    Kernel& k = *kernel;
    namespace Display = Interfaces::Screens::Display;
    namespace Display_Lock = Interfaces::Screens::Display_Lock;
    namespace Launch = Interfaces::Processes::Launch;
    const auto next_surface = [&display](Received& in, Message& answer) {
        if (display.Refuse_Surfaces || display.Next >= display.Surfaces.size()) {
            answer.Is_Error = true;
            answer.Error = Invocation::Error_Kind::EXCEPTION_RAISED;
            return;
        }
        (void)in;
        answer.Caps = {display.Surfaces[display.Next++]};
    };
    const Host_Cap create = k.Create_Host_Endpoint(Display::Create_Surface_Endpoint, 0,
                                                   [&k, &display, next_surface](Received& in) {
                                                       display.Surface_Sizes.push_back(in.Words);
                                                       Message answer;
                                                       next_surface(in, answer);
                                                       k.Host_Reply(in.Reply, answer);
                                                   });
    const Host_Cap count =
        k.Create_Host_Endpoint(Display::Surface_Count_Endpoint, 0, [&k, &display](Received& in) {
            k.Host_Reply(in.Reply, Words({display.Count}));
        });
    const Host_Cap notify =
        k.Create_Host_Endpoint(Display::Notify_Requests_Endpoint, 0, [&k, &display](Received& in) {
            display.Request_Signal = in.Caps.empty() ? 0 : in.Caps[0];
            k.Host_Reply(in.Reply, {});
        });
    const Host_Cap display_cap =
        Serve_Methods(k, Display::Display_Interface, {create, count, notify});
    const Host_Cap lock_surface = k.Create_Host_Endpoint(
        Display_Lock::Create_Lock_Surface_Endpoint, 0, [&k, &display, next_surface](Received& in) {
            display.Lock_Surface_Sizes.push_back(in.Words);
            Message answer;
            next_surface(in, answer);
            k.Host_Reply(in.Reply, answer);
        });
    const Host_Cap unlock =
        k.Create_Host_Endpoint(Display_Lock::Unlock_Endpoint, 0, [&k, &display](Received& in) {
            ++display.Unlocks;
            k.Host_Reply(in.Reply, {});
        });
    const Host_Cap lock_cap =
        Serve_Methods(k, Display_Lock::Display_Lock_Interface, {lock_surface, unlock});
    // The new process's launch cap: its launch reply is the display server's answer.
    const Host_Cap launched = k.Create_Host_Endpoint(
        Host_Kernel::Launch_Endpoint, 0, [&k, &display, display_cap, lock_cap](Received& in) {
            Message answer;
            switch (display.Answer) {
            case Display_Server::Launch_Answer::DISPLAY:
                answer.Words = {0};
                answer.Caps = {display_cap, display.Give_Lock ? lock_cap : 0};
                break;
            case Display_Server::Launch_Answer::NO_DISPLAY:
                answer.Words = {0};
                answer.Caps = {0, display.Give_Lock ? lock_cap : 0};
                break;
            case Display_Server::Launch_Answer::ERROR:
                answer.Is_Error = true;
                answer.Error = Invocation::Error_Kind::EXCEPTION_RAISED;
                break;
            }
            for (const Host_Cap cap : in.Caps)
                k.Release(cap);
            k.Host_Reply(in.Reply, answer);
        });
    const Host_Cap launch_command = k.Create_Host_Endpoint(
        Launch::Launch_Command_Endpoint, 0, [this, &k, &display, launched](Received& in) {
            ++display.Launches;
            if (!in.Caps.empty() && in.Caps[0] != 0) {
                Host_Kernel::Process_Options options;
                options.Name = "display stand-in";
                options.Executable = Programs().Glemmer;
                options.Create_Endpoint_Second = true;
                options.Bank = in.Caps[0];
                std::string error;
                display.In_Bank.push_back(k.Create_Process(options, error));
            }
            k.Host_Reply(in.Reply, With_Caps({launched}));
        });
    const Host_Cap refuse = k.Create_Host_Endpoint(1, 0, [&k](Received& in) {
        Message answer;
        answer.Is_Error = true;
        answer.Error = Invocation::Error_Kind::INVALID_OPERATION;
        k.Host_Reply(in.Reply, answer);
    });
    display.Launcher = Serve_Methods(k, Launch::Launch_Interface, {refuse, launch_command, refuse});
    display.Cap_Set = refuse;
}

} // namespace Vorn::Pelmar::Testing
