// The kernel tests' fixture: a kernel in the test's process, agents (platform/kernel/tests/
// agent.cpp) started as its processes and driven from the host, and the records they invoke.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "library/interfaces/processes/signalled.hpp"
#include "platform/kernel/host_kernel.hpp"
#include "platform/kernel/tests/agent_protocol.hpp"
#include "platform/kernel/wire.hpp"

namespace Vorn::Kernel_Tests {

using Host_Kernel::Host_Cap;
using Host_Kernel::Kernel;
using Host_Kernel::Message;
using Host_Kernel::Process_End;
using Host_Kernel::Process_Id;
using Host_Kernel::Received;
using Interfaces::Processes::Signalled::Signal_Endpoint;
using Invocation::Cap;
using Invocation::Error_Kind;
using Invocation::Invocation_Flag;
using Invocation::Invocation_Record;
using Invocation::Word;
using Kernel_Agent::Op;

constexpr std::size_t Record_Size = sizeof(Invocation_Record);
constexpr Word Heap_Base_Page = Host_Wire::Heap_Window_Base / Host_Wire::Page_Size;

inline void Want(Invocation_Record& r, int words, int caps) {
    if (words > 0) {
        Invocation::Set_Flag(r, Invocation_Flag::RECV_WORDS);
        Invocation::Set_Last_Recv_Word(r, words - 1);
    }
    if (caps > 0) {
        Invocation::Set_Flag(r, Invocation_Flag::RECV_CAPS);
        Invocation::Set_Last_Recv_Cap(r, caps - 1);
    }
}

inline Invocation_Record Record(Word control, Cap cap, std::vector<Word> words,
                                std::vector<Cap> caps) {
    Invocation_Record r{};
    r.Control = control;
    r.Capability = cap;
    for (const Word w : words)
        Invocation::Send_Word(r, w);
    for (const Cap c : caps)
        Invocation::Send_Cap(r, c);
    return r;
}

// A call that waits for its reply, taking the given numbers of words and caps.
inline Invocation_Record Call(Cap cap, std::vector<Word> words = {}, std::vector<Cap> caps = {},
                              int take_words = 0, int take_caps = 0) {
    Invocation_Record r = Record(Invocation::Call_Control, cap, std::move(words), std::move(caps));
    Want(r, take_words, take_caps);
    return r;
}

// A send that queues its message and goes on (no reply cap).
inline Invocation_Record Send(Cap cap, std::vector<Word> words = {}) {
    return Record(Invocation::Flag_Bit(Invocation_Flag::SEND) |
                      Invocation::Flag_Bit(Invocation_Flag::BLOCK),
                  cap, std::move(words), {});
}

inline Invocation_Record Receive(Cap cap, int take_words = 8, int take_caps = 4) {
    Invocation_Record r{};
    r.Control = Invocation::Receive_Control;
    r.Capability = cap;
    Want(r, take_words, take_caps);
    return r;
}

inline Invocation_Record Reply(Cap cap, std::vector<Word> words = {}, std::vector<Cap> caps = {}) {
    return Record(Invocation::Reply_Control, cap, std::move(words), std::move(caps));
}

// Points the record's buffer at offset 0 of the agent's data area.
inline Invocation_Record With_Buffer(Invocation_Record r, Word length, bool writable) {
    Invocation::Set_Flag(r, Invocation_Flag::SEND_BUFFER);
    if (writable)
        Invocation::Set_Flag(r, Invocation_Flag::WRITABLE_BUFFER);
    r.Buffer_Address = 0;
    r.Buffer_Length = length;
    return r;
}

inline std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}
inline std::string Text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

inline std::uint32_t Error_Of(const Invocation_Record& r) {
    return Invocation::Error_Code(r);
}
constexpr std::uint32_t Code(Error_Kind e) {
    return static_cast<std::uint32_t>(e);
}

inline std::vector<Word> Words_Of(const Invocation_Record& r) {
    std::vector<Word> words;
    Invocation::For_Each_Sent_Word(r, [&](Word w) { words.push_back(w); });
    return words;
}

class Host_Kernel_Test : public testing::Test {
  protected:
    struct Agent {
        Process_Id id = 0;
        Host_Cap launch = 0;
    };

    struct Outcome {
        bool done = false;
        bool failed = false; // the instruction itself failed (the agent is gone)
        std::uint32_t error = 0;
        Word status = 0;
        Word data_area = 0;
        Invocation_Record given{};
        Invocation_Record out{};
        std::vector<std::uint8_t> bytes{};
    };
    using Pending = std::shared_ptr<Outcome>;

    Kernel kernel;
    std::vector<std::string> reports;
    std::map<Process_Id, Process_End> ends;
    Host_Cap create_endpoint = 0, create_signal = 0, rescind = 0, dropbox = 0;
    Host_Cap next_bank = 0; // the bank Start makes its agents in (0: a new one each)
    std::vector<Host_Cap> dropped;

    void SetUp() override {
        kernel.Report = [this](std::string_view text) { reports.emplace_back(text); };
        kernel.On_End = [this](const Process_End& end) { ends[end.Process] = end; };
        create_endpoint = kernel.Create_Endpoint_Cap();
        create_signal = kernel.Create_Signal_Cap();
        rescind = kernel.Rescind_Cap();
        // Caps sent here are kept by the host, so a test can hand them to another agent.
        dropbox = kernel.Create_Host_Endpoint(0xD0, 0, [this](Received& in) {
            dropped.insert(dropped.end(), in.Caps.begin(), in.Caps.end());
            in.Caps.clear();
            if (in.Reply != 0)
                kernel.Host_Reply(in.Reply, {});
        });
    }

    Agent Start(const std::string& name, std::uint32_t heap_pages = 64,
                const char* executable = KERNEL_TEST_AGENT) {
        Host_Kernel::Process_Options options;
        options.Name = name;
        options.Executable = executable;
        options.Heap_Limit_Pages = heap_pages;
        options.Bank = next_bank;
        std::string error;
        Agent agent;
        agent.id = kernel.Create_Process(options, error);
        EXPECT_NE(agent.id, 0u) << error;
        agent.launch = kernel.Launch_Cap(agent.id);
        return agent;
    }

    // An agent started the way a boot module is, with chosen caps. Its instructions come
    // through an endpoint of a keeper agent whose receive cap is the last of its caps.
    Agent Start_With_Caps(const std::string& name, std::vector<Host_Cap> caps) {
        const Agent keeper = Start(name + "-keeper");
        const Cap create = Give(keeper, create_endpoint);
        Invocation_Record two_caps = Call(create, {0x1A, 0, 0}, {}, 0, 2);
        Invocation::Clear_Flag(two_caps, Invocation_Flag::CREATE_REPLY_CAP);
        const Outcome made = Invoke(keeper, two_caps);
        EXPECT_EQ(Invocation::Sent_Cap_Count(made.out), 2);
        caps.push_back(Take(keeper, made.out.Caps[0]));
        Host_Kernel::Process_Options options;
        options.Name = name;
        options.Executable = KERNEL_TEST_AGENT;
        options.Arguments = {std::to_string(caps.size())};
        options.Initial_Caps = caps;
        std::string error;
        Agent agent;
        agent.id = kernel.Create_Process(options, error);
        EXPECT_NE(agent.id, 0u) << error;
        agent.launch = Take(keeper, made.out.Caps[1]);
        return agent;
    }

    // An agent booted as init (module 1 of the boot set), holding only its kernel caps; modules
    // 2.. of the boot set are agents too. Its instructions come on the endpoint it declares.
    Agent Boot(std::uint32_t modules = 2, std::uint32_t process_limit = 256) {
        Host_Kernel::Boot_Options options;
        for (std::uint32_t m = 1; m <= modules; ++m)
            options.Modules[m] = KERNEL_TEST_AGENT;
        options.Process_Limit = process_limit;
        return Boot(std::move(options));
    }

    // The same with the boot set given; module 1 is the agent.
    Agent Boot(Host_Kernel::Boot_Options options) {
        options.Modules[1] = KERNEL_TEST_AGENT;
        options.Arguments = {"declare"};
        std::string error;
        Agent agent;
        agent.id = kernel.Boot(options, error);
        EXPECT_NE(agent.id, 0u) << error;
        kernel.Run_Until(
            [&] {
                agent.launch = kernel.Endpoint_Cap(agent.id, Kernel_Agent::Instruction_Endpoint, 0);
                return agent.launch != 0;
            },
            5000);
        EXPECT_NE(agent.launch, 0u);
        return agent;
    }

    Pending Begin(const Agent& agent, Op op, std::vector<Word> args = {},
                  std::vector<Host_Cap> caps = {}, std::vector<std::uint8_t> buffer = {}) {
        Message m;
        m.Words.push_back(static_cast<Word>(op));
        m.Words.insert(m.Words.end(), args.begin(), args.end());
        m.Caps = std::move(caps);
        m.Has_Buffer = !buffer.empty();
        m.Buffer = std::move(buffer);
        auto outcome = std::make_shared<Outcome>();
        kernel.Host_Call(agent.launch, std::move(m), [outcome](Received& in) {
            Outcome& o = *outcome;
            o.done = true;
            o.failed = in.Is_Error;
            o.error = in.Error;
            if (in.Words.size() >= 2) {
                o.status = in.Words[0];
                o.data_area = in.Words[1];
            }
            if (in.Buffer.size() >= 2 * Record_Size) {
                std::memcpy(&o.given, in.Buffer.data(), Record_Size);
                std::memcpy(&o.out, in.Buffer.data() + Record_Size, Record_Size);
                o.bytes.assign(in.Buffer.begin() + 2 * Record_Size, in.Buffer.end());
            }
        });
        return outcome;
    }

    Outcome Finish(const Pending& pending) {
        EXPECT_TRUE(kernel.Run_Until([&] { return pending->done; }, 10000));
        return *pending;
    }

    bool Settles(const Pending& pending) {
        kernel.Run_Until([] { return false; }, 100);
        return pending->done;
    }

    Pending Begin_Invoke(const Agent& agent, const Invocation_Record& r,
                         const std::vector<std::uint8_t>& data = {}) {
        std::vector<std::uint8_t> buffer(Record_Size);
        std::memcpy(buffer.data(), &r, Record_Size);
        buffer.insert(buffer.end(), data.begin(), data.end());
        const bool relocate =
            Invocation::Has_Flag(r, Invocation_Flag::SEND_BUFFER) && r.Buffer_Address == 0;
        return Begin(agent, Op::INVOKE, {relocate ? 1u : 0u}, {}, std::move(buffer));
    }

    Outcome Invoke(const Agent& agent, const Invocation_Record& r,
                   const std::vector<std::uint8_t>& data = {}) {
        return Finish(Begin_Invoke(agent, r, data));
    }

    // Hands host caps to an agent; returns the cap numbers they got there.
    std::vector<Cap> Give(const Agent& agent, std::vector<Host_Cap> caps) {
        const std::size_t count = caps.size();
        const Outcome o = Finish(Begin(agent, Op::GIVE, {}, std::move(caps)));
        return {o.given.Caps.begin(), o.given.Caps.begin() + static_cast<std::ptrdiff_t>(count)};
    }

    Cap Give(const Agent& agent, Host_Cap cap) {
        return Give(agent, std::vector<Host_Cap>{cap})[0];
    }

    // The agent sends one of its caps to the host, which keeps the copy.
    Host_Cap Take(const Agent& agent, Cap cap) {
        const Cap box = Give(agent, dropbox);
        const std::size_t before = dropped.size();
        const Outcome o = Invoke(agent, Call(box, {}, {cap}));
        EXPECT_EQ(Error_Of(o.out), 0u);
        EXPECT_EQ(dropped.size(), before + 1);
        return dropped.empty() ? 0 : dropped.back();
    }

    // A cap that is valid in the receiving agent: from one agent through the host.
    Cap Pass(const Agent& from, Cap cap, const Agent& to) { return Give(to, Take(from, cap)); }

    Cap Make_Endpoint(const Agent& agent, Cap create, std::uint64_t id, Word identifier) {
        const Outcome o = Invoke(
            agent, Call(create, {static_cast<Word>(id), static_cast<Word>(id >> 32), identifier},
                        {}, 0, 1));
        EXPECT_EQ(Error_Of(o.out), 0u);
        return o.out.Caps[0];
    }

    Cap Make_Receive(const Agent& agent, Cap create) {
        const Outcome o = Invoke(agent, Call(create, {0}, {}, 0, 1));
        EXPECT_EQ(Error_Of(o.out), 0u);
        return o.out.Caps[0];
    }

    // A server agent with an endpoint on its default queue and the receive cap of that queue.
    struct Server {
        Agent agent;
        Cap create = 0, endpoint = 0, receive = 0;
    };
    Server Start_Server(const std::string& name, std::uint64_t id = 0x5E, Word identifier = 1) {
        Server s;
        s.agent = Start(name);
        s.create = Give(s.agent, create_endpoint);
        s.endpoint = Make_Endpoint(s.agent, s.create, id, identifier);
        s.receive = Make_Receive(s.agent, s.create);
        return s;
    }

    // One call and reply between a client and a server, checked end to end.
    void Round_Trip(const Agent& client, Cap endpoint, const Server& server, Word value) {
        const Pending call = Begin_Invoke(client, Call(endpoint, {value}, {}, 1));
        const Outcome got = Invoke(server.agent, Receive(server.receive));
        ASSERT_EQ(Words_Of(got.out), std::vector<Word>{value});
        EXPECT_EQ(Error_Of(Invoke(server.agent, Reply(got.out.Reply_Cap, {value + 1})).out), 0u);
        EXPECT_EQ(Words_Of(Finish(call).out), std::vector<Word>{value + 1});
    }
};

} // namespace Vorn::Kernel_Tests
