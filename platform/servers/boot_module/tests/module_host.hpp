// The host side of the boot modules' tests: a host kernel on which a test starts a module the
// way init starts it (the create-endpoint cap as cap 1, a cap set's get method as cap 2, the
// module's caps in the set), fetches the interfaces the module publishes by id and index as
// init does, and calls them with the words, caps and buffers their clients send. The module's
// console 1 is a Streams.Writer of the test's that keeps every line.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "library/interfaces/streams/writer.hpp"
#include "platform/kernel/host_kernel.hpp"

namespace Vorn::Platform::Module_Tests {

using Host_Kernel::Host_Cap;
using Host_Kernel::Message;
using Host_Kernel::Process_Id;
using Host_Kernel::Received;
using Invocation::Word;

constexpr int Time_Limit_Ms = 20000;

// Its helpers are public, so that adapters of a test (a reader over a module's caps) can call.
class Module_Host : public ::testing::Test {
  public:
    Module_Host() {
        kernel.Report = [this](std::string_view text) { reports.emplace_back(text); };
        console = Make_Console();
    }

    // A Streams.Writer: its interface request answers the Write method cap; each write's bytes
    // are kept in console_text.
    Host_Cap Make_Console() {
        namespace W = Interfaces::Streams::Writer;
        const Host_Cap write =
            kernel.Create_Host_Endpoint(W::Write_Endpoint, 0, [this](Received& in) {
                console_text.append(in.Buffer.begin(), in.Buffer.end());
                Answer(in, Message{});
            });
        return kernel.Create_Host_Endpoint(W::Writer_Interface, 0, [this, write](Received& in) {
            Message answer;
            answer.Caps.push_back(write);
            Answer(in, answer);
        });
    }

    void Answer(Received& in, Message answer) {
        for (const Host_Cap cap : in.Caps)
            kernel.Release(cap);
        if (in.Reply != 0)
            kernel.Host_Reply(in.Reply, std::move(answer));
    }

    // Starts the module with these caps in its cap set (position 1 first; 0 for a cap that
    // does not exist).
    Process_Id Start_Module(const std::string& executable, std::vector<Host_Cap> caps,
                            const std::string& name = "module") {
        const Host_Cap get =
            kernel.Create_Host_Endpoint(0x5E70'CA95'0000'0001ull, 0, [this, caps](Received& in) {
                Message answer;
                const Word k = in.Words.empty() ? 0 : in.Words[0];
                if (k >= 1 && k <= caps.size() && caps[k - 1] != 0)
                    answer.Caps.push_back(caps[k - 1]);
                Answer(in, answer);
            });
        Host_Kernel::Process_Options options;
        options.Name = name;
        options.Executable = executable;
        options.Initial_Caps = {kernel.Create_Endpoint_Cap(), get};
        std::string error;
        const Process_Id process = kernel.Create_Process(options, error);
        EXPECT_NE(process, 0u) << error;
        return process;
    }

    // The cap the module published under the id at the index, waited for as init waits.
    Host_Cap Interface(Process_Id process, std::uint64_t id, Word index = 0) {
        Host_Cap cap = 0;
        kernel.Run_Until(
            [&] {
                cap = kernel.Endpoint_Cap(process, id, index);
                return cap != 0;
            },
            Time_Limit_Ms);
        EXPECT_NE(cap, 0u) << "nothing published under " << std::hex << id;
        return cap;
    }

    Received Call(Host_Cap cap, Message message) {
        auto got = kernel.Call_And_Wait(cap, std::move(message), Time_Limit_Ms);
        EXPECT_TRUE(got.has_value()) << "no answer";
        return got.value_or(Received{.Is_Error = true});
    }
    Received Call(Host_Cap cap, std::vector<Word> words) {
        Message message;
        message.Words = std::move(words);
        return Call(cap, std::move(message));
    }
    // A call that sends bytes (not writable).
    Received Call_With_Bytes(Host_Cap cap, std::vector<Word> words,
                             std::vector<std::uint8_t> bytes) {
        Message message;
        message.Words = std::move(words);
        message.Has_Buffer = true;
        message.Buffer = std::move(bytes);
        return Call(cap, std::move(message));
    }
    // A call that offers a buffer of the size for the answer.
    Received Call_For_Bytes(Host_Cap cap, std::vector<Word> words, std::size_t room) {
        Message message;
        message.Words = std::move(words);
        message.Has_Buffer = true;
        message.Writable = true;
        message.Buffer.assign(room, 0);
        return Call(cap, std::move(message));
    }
    Received Call_With_Caps(Host_Cap cap, std::vector<Word> words, std::vector<Host_Cap> caps) {
        Message message;
        message.Words = std::move(words);
        message.Caps = std::move(caps);
        return Call(cap, std::move(message));
    }

    // The method caps of an interface cap, slots First to First + Count - 1.
    std::vector<Host_Cap> Methods(Host_Cap interface_cap, Word count, Word first = 0) {
        std::vector<Host_Cap> methods;
        while (count > 0) {
            const Word part = std::min<Word>(count, 4);
            const Received got = Call(interface_cap, {0, first, part});
            EXPECT_FALSE(got.Is_Error) << "the interface request was refused";
            if (got.Is_Error)
                break;
            methods.insert(methods.end(), got.Caps.begin(), got.Caps.end());
            first += part;
            count -= part;
        }
        return methods;
    }

    static std::uint64_t Word_64(const Received& got, std::size_t i) {
        const std::uint64_t low = i < got.Words.size() ? got.Words[i] : 0;
        const std::uint64_t high = i + 1 < got.Words.size() ? got.Words[i + 1] : 0;
        return high << 32 | low;
    }
    static Word Low(std::uint64_t v) { return static_cast<Word>(v); }
    static Word High(std::uint64_t v) { return static_cast<Word>(v >> 32); }

    // Runs the kernel until the process has ended, or the time is up.
    bool Ends(Process_Id process) {
        return kernel.Run_Until([&] { return !kernel.Alive(process); }, Time_Limit_Ms);
    }

    Host_Kernel::Kernel kernel;
    std::vector<std::string> reports;
    Host_Cap console = 0;
    std::string console_text;
};

} // namespace Vorn::Platform::Module_Tests
