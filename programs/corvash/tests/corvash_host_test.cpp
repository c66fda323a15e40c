// Corvash on the host kernel, started as init starts it (cap 1 the create-endpoint cap, cap 2
// the exit cap, no cap set). The test plays init: it fetches the Create and stop caps by
// endpoint id, builds cap sets, starts a boot module with a set's Get_Cap cap as its cap 2,
// and stops Corvash.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "library/interfaces/caps/constructor.hpp"
#include "library/interfaces/common/resource.hpp"
#include "platform/kernel/host_kernel.hpp"

namespace {

using namespace Vorn;
using Host_Kernel::Host_Cap;
using Host_Kernel::Kernel;
using Host_Kernel::Message;
using Host_Kernel::Process_End;
using Host_Kernel::Process_Id;
using Host_Kernel::Received;
using Invocation::Endpoint_Id;
using Invocation::Error_Kind;
using Invocation::Word;

constexpr Endpoint_Id Create_Endpoint_Id = Interfaces::Caps::Constructor::Create_Endpoint;
constexpr Endpoint_Id Stop_Endpoint_Id = Interfaces::Common::Resource::Release_Endpoint;

struct Set_Caps {
    Host_Cap Interface = 0;
    Host_Cap Append = 0, Get_Cap = 0, Length = 0;
};

class Corvash_On_Host_Kernel : public testing::Test {
  protected:
    Kernel kernel;
    std::map<Process_Id, Process_End> ends;
    std::vector<std::string> reports;
    Host_Cap create_endpoint = 0, exit_cap = 0;
    Process_Id corvash = 0;
    Host_Cap create = 0, stop = 0;

    void SetUp() override {
        kernel.Report = [this](std::string_view text) { reports.emplace_back(text); };
        kernel.On_End = [this](const Process_End& end) { ends[end.Process] = end; };
        create_endpoint = kernel.Create_Endpoint_Cap();
        exit_cap = kernel.Exit_Cap();
        corvash = Start("corvash", CORVASH_PROGRAM, {create_endpoint, exit_cap});
        // As init does, the caps are fetched by endpoint id, trying until Corvash has
        // declared them.
        kernel.Run_Until(
            [&] {
                if (create == 0)
                    create = kernel.Endpoint_Cap(corvash, Create_Endpoint_Id, 0);
                if (stop == 0)
                    stop = kernel.Endpoint_Cap(corvash, Stop_Endpoint_Id, 0);
                return create != 0 && stop != 0;
            },
            10000);
        ASSERT_NE(create, 0u);
        ASSERT_NE(stop, 0u);
    }

    Process_Id Start(const std::string& name, const char* program, std::vector<Host_Cap> caps) {
        Host_Kernel::Process_Options options;
        options.Name = name;
        options.Executable = program;
        options.Initial_Caps = std::move(caps);
        std::string error;
        const Process_Id id = kernel.Create_Process(options, error);
        EXPECT_NE(id, 0u) << error;
        return id;
    }

    Received Call(Host_Cap target, std::vector<Word> words = {}, std::vector<Host_Cap> caps = {}) {
        Received answer;
        bool done = false;
        Message message;
        message.Words = std::move(words);
        message.Caps = std::move(caps);
        kernel.Host_Call(target, message, [&](Received& in) {
            answer = std::move(in);
            done = true;
        });
        EXPECT_TRUE(kernel.Run_Until([&] { return done; }, 10000));
        return answer;
    }

    // What init does for a module: a new set, then its three method caps.
    Set_Caps Make_Set() {
        const Received made = Call(create);
        EXPECT_FALSE(made.Is_Error);
        Set_Caps set;
        if (made.Caps.empty() || made.Caps[0] == 0)
            return set;
        const Received methods = Call(made.Caps[0]);
        EXPECT_EQ(methods.Caps.size(), 3u);
        if (methods.Caps.size() == 3)
            set = {made.Caps[0], methods.Caps[0], methods.Caps[1], methods.Caps[2]};
        return set;
    }

    Word Length(const Set_Caps& set) {
        const Received answer = Call(set.Length);
        EXPECT_FALSE(answer.Is_Error);
        return answer.Words.empty() ? 0 : answer.Words[0];
    }

    bool Ended(Process_Id id) {
        return kernel.Run_Until([&] { return ends.count(id) != 0; }, 10000);
    }
};

// A host endpoint that counts the calls on it, by the word each carried.
struct Counter {
    std::map<Word, Word> identifiers; // call word -> identifier it came with
    std::vector<Word> words;
};

Host_Cap Counting_Endpoint(Kernel& kernel, Endpoint_Id id, Word identifier, Counter& counter) {
    return kernel.Create_Host_Endpoint(id, identifier, [&kernel, &counter](Received& in) {
        counter.words = in.Words;
        if (!in.Words.empty())
            counter.identifiers[in.Words[0]] = in.Identifier;
        if (in.Reply != 0)
            kernel.Host_Reply(in.Reply, {});
    });
}

TEST_F(Corvash_On_Host_Kernel, InitsBootSequenceGivesAModuleItsCapsAndStopEndsTheService) {
    Counter report, tokens;
    const Host_Cap report_cap = Counting_Endpoint(kernel, 0xA1, 0, report);
    const std::vector<Host_Cap> token_caps = {Counting_Endpoint(kernel, 0xA2, 101, tokens),
                                              Counting_Endpoint(kernel, 0xA2, 102, tokens)};

    // The module's set: report, exit and two endpoints; a second set stays apart from it.
    const Set_Caps set = Make_Set();
    ASSERT_NE(set.Get_Cap, 0u);
    for (const Host_Cap cap : {report_cap, exit_cap, token_caps[0], token_caps[1]})
        EXPECT_FALSE(Call(set.Append, {}, {cap}).Is_Error);
    const Set_Caps other = Make_Set();
    EXPECT_FALSE(Call(other.Append, {}, {report_cap}).Is_Error);
    EXPECT_EQ(Length(set), 4u);
    EXPECT_EQ(Length(other), 1u);

    // The module gets the set's Get_Cap cap as its cap 2, reads its four caps and uses them.
    const Process_Id module = Start("module", CAP_SET_MODULE, {create_endpoint, set.Get_Cap});
    ASSERT_TRUE(Ended(module));
    EXPECT_EQ(ends[module].Reason, Host_Kernel::End_Reason::EXITED);
    EXPECT_EQ(ends[module].Status, 0);
    EXPECT_EQ(report.words, (std::vector<Word>{4, 1}));
    EXPECT_EQ(tokens.identifiers, (std::map<Word, Word>{{3, 101}, {4, 102}}));

    // Stop: answered, then Corvash ends through its exit cap.
    const Received stopped = Call(stop);
    EXPECT_FALSE(stopped.Is_Error);
    EXPECT_TRUE(stopped.Words.empty());
    EXPECT_TRUE(stopped.Caps.empty());
    ASSERT_TRUE(Ended(corvash));
    EXPECT_EQ(ends[corvash].Reason, Host_Kernel::End_Reason::EXITED);
    EXPECT_EQ(ends[corvash].Status, 0);

    // Nothing is served after the stop.
    for (const Host_Cap cap : {create, stop, set.Get_Cap, other.Length}) {
        const Received after = Call(cap, {1});
        EXPECT_TRUE(after.Is_Error);
        EXPECT_EQ(after.Error, static_cast<std::uint32_t>(Error_Kind::CLOSED));
    }
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(Corvash_On_Host_Kernel, MalformedCallsGetErrorRepliesWhileCorvashGoesOnServing) {
    const Set_Caps set = Make_Set();
    const Host_Cap interface = set.Interface;
    Counter sink;
    EXPECT_FALSE(Call(set.Append, {}, {Counting_Endpoint(kernel, 0xA3, 0, sink)}).Is_Error);

    struct Case {
        const char* what;
        Host_Cap target;
        std::vector<Word> words;
        Error_Kind error;
    };
    const std::vector<Case> cases = {
        {"a first method slot past the last", interface, {0, 3}, Error_Kind::INVALID_OPERATION},
        {"an entry past the set's count", set.Get_Cap, {2}, Error_Kind::REQUEST_ERROR},
        {"entry 0", set.Get_Cap, {0}, Error_Kind::REQUEST_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Received answer = Call(c.target, c.words);
        EXPECT_TRUE(answer.Is_Error);
        EXPECT_EQ(answer.Error, static_cast<std::uint32_t>(c.error));
        EXPECT_TRUE(answer.Caps.empty());
        EXPECT_EQ(Length(set), 1u);
    }
    // The interface request asking for slot 1 alone gives only the Get_Cap cap, which works.
    const Received one = Call(interface, {0, 1, 1});
    ASSERT_EQ(one.Caps.size(), 1u);
    const Received entry = Call(one.Caps[0], {1});
    ASSERT_EQ(entry.Caps.size(), 1u);
    EXPECT_NE(entry.Caps[0], 0u);
    EXPECT_TRUE(kernel.Alive(corvash));
    EXPECT_TRUE(reports.empty()) << reports.front();
}

} // namespace
