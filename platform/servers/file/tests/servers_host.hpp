// The host side of the tests of the file, records, directory and kinds servers: a host kernel
// on which a test launches the servers with the caps they take (a clock of the test's own, the
// host platform's cap-set server, launchers of the servers' programs), and runs probe programs
// that drive them through the generated clients.
//
// Hand-overs are tested the way the system's Replacer makes them: a new version is launched with
// the running one as Previous, the old one is ended, and the caps clients held are made to reach
// the new version, which serves the same objects under the same identifiers. The test finds the
// identifiers in the state the server hands over and makes caps on the new process's endpoints
// with them (Kernel::Endpoint_Cap), standing in for the Replacer's move of the endpoints.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "library/interfaces/streams/reader.hpp"
#include "library/interfaces/time/clock.hpp"
#include "library/launch/run_command_line.hpp"
#include "platform/kernel/host_kernel.hpp"
#include "testing/standins/standin_host.hpp"

namespace Vorn::Testing::Server_Tests {

using Host_Kernel::Host_Cap;
using Host_Kernel::Message;
using Host_Kernel::Process_Id;
using Host_Kernel::Received;
using Invocation::Word;
using Bytes = std::vector<std::uint8_t>;

namespace Clock_Ids = Interfaces::Time::Clock;
namespace Reader_Ids = Interfaces::Streams::Reader;

// The test's clock: each Realtime call gives the next second from Clock_Start.
constexpr std::uint64_t Clock_Start = 1'700'000'000'000'000'000u;
constexpr std::uint64_t Clock_Step = 1'000'000'000u;

// A whole state as library/replacement writes it: its header, then the server's own part.
struct Parsed_State {
    bool Read = false;
    std::vector<std::uint32_t> Identifiers;
    std::vector<std::string> Cap_Names;
    std::uint32_t Held_Calls = 0;
    Bytes Own;
};

inline Parsed_State Parse_State(const Bytes& bytes) {
    Parsed_State state;
    std::size_t at = 0;
    const auto word = [&](std::uint32_t& value) {
        if (bytes.size() - at < 4)
            return false;
        value = std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
                std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
        at += 4;
        return true;
    };
    std::uint32_t magic = 0, version = 0, count = 0;
    if (!word(magic) || !word(version) || magic != 0x5245504C || version != 2 || !word(count))
        return state;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t id = 0;
        if (!word(id))
            return state;
        state.Identifiers.push_back(id);
    }
    if (!word(count))
        return state;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t first = 0, last = 0, index = 0;
        if (!word(first) || !word(last) || bytes.size() - at < last)
            return state;
        state.Cap_Names.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(at + last));
        at += last;
        if (!word(index))
            return state;
    }
    if (!word(state.Held_Calls) || bytes.size() - at < std::size_t{state.Held_Calls} * 66)
        return state;
    at += std::size_t{state.Held_Calls} * 66;
    state.Own.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    state.Read = true;
    return state;
}

class Servers_Host : public Standins::Standin_Host {
  protected:
    Servers_Host() { clock_ = Make_Clock(); }

    struct Server {
        Process_Id Process = 0;
        bool Success = false;
        std::string Failure;
        std::vector<Host_Cap> Results;
    };

    // Starts the program and makes its launch call with the caps under their names, in order,
    // and the strings.
    Server Start(const std::string& name, const std::string& executable,
                 const std::vector<std::pair<std::string, Host_Cap>>& caps,
                 const std::vector<std::pair<std::string, std::string>>& strings = {},
                 Host_Cap bank = 0) {
        Server server;
        Host_Kernel::Process_Options options;
        options.Name = name;
        options.Executable = executable;
        options.Bank = bank;
        std::string error;
        server.Process = kernel.Create_Process(options, error);
        EXPECT_NE(server.Process, 0u) << error;
        if (server.Process == 0)
            return server;
        Command_Manifests::Launch_Plan plan;
        Message launch;
        for (const auto& [cap_name, cap] : caps) {
            plan.Lines.push_back("c " + cap_name);
            launch.Caps.push_back(cap);
        }
        for (const auto& [string_name, text] : strings) {
            plan.Lines.push_back("s " + string_name);
            plan.Strings.push_back(Command_Manifests::Planned_String{string_name, text});
        }
        launch.Has_Buffer = true;
        launch.Writable = true;
        launch.Buffer = Command_Manifests::Launch_Data(plan);
        const Received reply = Call(kernel.Launch_Cap(server.Process), std::move(launch));
        if (reply.Is_Error) {
            server.Failure = "ended without answering its launch call";
            return server;
        }
        const auto outcome =
            Command_Manifests::Read_Reply(reply.Words, reply.Caps.size(), reply.Buffer);
        server.Success = outcome.Success;
        server.Failure = outcome.Failure;
        server.Results = reply.Caps;
        return server;
    }

    // The host platform's cap-set server, started once: its Caps.Bank_Constructor.
    Host_Cap Cap_Sets(const std::string& executable) {
        if (cap_sets_ != 0)
            return cap_sets_;
        const Server sets = Start("cap_sets", executable,
                                  {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                   {"Caps.Rescind_Cap", kernel.Rescind_Cap()}});
        EXPECT_TRUE(sets.Success) << sets.Failure;
        cap_sets_ = sets.Results.empty() ? 0 : sets.Results[0];
        return cap_sets_;
    }

    Host_Cap Clock() const { return clock_; }

    // A saved state kept by the test, served as a Streams.Reader.
    Host_Cap Saved(Bytes bytes) {
        auto state = std::make_shared<std::pair<Bytes, std::size_t>>(std::move(bytes), 0);
        const Host_Cap read =
            kernel.Create_Host_Endpoint(Reader_Ids::Read_Endpoint, 0, [this, state](Received& in) {
                const std::size_t room = in.Writable ? in.Buffer.size() : 0;
                const std::size_t n = std::min(room, state->first.size() - state->second);
                Message m;
                m.Words = {static_cast<Word>(n)};
                m.Has_Buffer = true;
                m.Buffer.assign(state->first.begin() + static_cast<std::ptrdiff_t>(state->second),
                                state->first.begin() +
                                    static_cast<std::ptrdiff_t>(state->second + n));
                state->second += n;
                if (in.Reply != 0)
                    kernel.Host_Reply(in.Reply, std::move(m));
            });
        return kernel.Create_Host_Endpoint(Reader_Ids::Reader_Interface, 0,
                                           [this, read](Received& in) {
                                               Message m;
                                               m.Caps = {read};
                                               if (in.Reply != 0)
                                                   kernel.Host_Reply(in.Reply, std::move(m));
                                           });
    }

    // The probe's launch reply with the bytes it put in its buffer (a state it read).
    Received Run_Probe_For_Bytes(const std::string& executable, std::vector<Host_Cap> caps,
                                 std::vector<Word> words, std::size_t room) {
        Host_Kernel::Process_Options options;
        options.Name = "probe";
        options.Executable = executable;
        std::string error;
        const auto probe = kernel.Create_Process(options, error);
        EXPECT_NE(probe, 0u) << error;
        Message run;
        run.Words = std::move(words);
        run.Caps = std::move(caps);
        run.Has_Buffer = true;
        run.Writable = true;
        run.Buffer.assign(room, 0);
        return Call(kernel.Launch_Cap(probe), std::move(run));
    }

    // A cap on the new version's endpoint of the interface, for the object it serves under the
    // identifier: what a cap the old version handed out reaches once the Replacer moved it.
    Host_Cap Moved(Process_Id process, std::uint64_t interface_id, std::uint32_t identifier) {
        const Host_Cap cap = kernel.Endpoint_Cap(process, interface_id, identifier);
        EXPECT_NE(cap, 0u) << "no endpoint " << std::hex << interface_id;
        return cap;
    }

  private:
    Host_Cap Make_Clock() {
        const auto method = [this](std::uint64_t endpoint) {
            return kernel.Create_Host_Endpoint(endpoint, 0, [this, endpoint](Received& in) {
                for (const Host_Cap cap : in.Caps)
                    kernel.Release(cap);
                Message answer;
                if (endpoint == Clock_Ids::Realtime_Is_Trusted_Endpoint) {
                    answer.Words = {1};
                } else {
                    const std::uint64_t t = Clock_Start + ticks_++ * Clock_Step;
                    answer.Words = {static_cast<Word>(t), static_cast<Word>(t >> 32)};
                }
                if (in.Reply != 0)
                    kernel.Host_Reply(in.Reply, std::move(answer));
            });
        };
        methods_ = {method(Clock_Ids::Monotonic_Endpoint), method(Clock_Ids::Realtime_Endpoint),
                    method(Clock_Ids::Realtime_Is_Trusted_Endpoint)};
        return kernel.Create_Host_Endpoint(Clock_Ids::Clock_Interface, 0, [this](Received& in) {
            Message answer;
            const Word first = in.Words.size() > 1 ? in.Words[1] : 0;
            const Word count = in.Words.size() > 2 ? in.Words[2] : 4;
            if (!in.Words.empty() && in.Words[0] != 0) {
                answer.Is_Error = true;
                answer.Error = Invocation::Error_Kind::INVALID_OPERATION;
            }
            for (Word i = first; !answer.Is_Error && i < methods_.size() && i < first + count; ++i)
                answer.Caps.push_back(methods_[i]);
            if (in.Reply != 0)
                kernel.Host_Reply(in.Reply, std::move(answer));
        });
    }

    Host_Cap clock_ = 0;
    Host_Cap cap_sets_ = 0;
    std::vector<Host_Cap> methods_;
    std::uint64_t ticks_ = 0;
};

} // namespace Vorn::Testing::Server_Tests
