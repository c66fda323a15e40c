// "file" and "records" on the host kernel: launched with the roles the self tests give them, driven
// by the probe through the generated clients (the file tests, the writer, untouched-buffer, line,
// times and record tests as the self tests run them, and the refusals), handed over to a new
// version through the Replacer with their readers, writers, version and times, saved and
// restored, and refused damaged states. The objects a new version takes over are checked in the
// state it gives in its turn, and through the caps on the old version, which reach it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/servers/file/file_server_state.hpp"
#include "platform/servers/file/tests/file_probe_scenarios.hpp"
#include "platform/servers/file/tests/servers_host.hpp"

namespace {

namespace Scenario = Vorn::File_Server::Probe_Scenarios;
namespace State = Vorn::File_Server::State;
using Vorn::Testing::Server_Tests::Bytes;
using Vorn::Testing::Server_Tests::Host_Cap;
using Vorn::Testing::Server_Tests::Parse_State;
using Vorn::Testing::Server_Tests::Received;
using Vorn::Testing::Server_Tests::Word;
using Report = Vorn::Testing::Standins::Probe_Report;

class File_Server : public Vorn::Testing::Server_Tests::Servers_Host {
  protected:
    // A fresh server with the roles Tests.Registry.Start_File_Server gives it.
    Server Start_File(const char* executable = VORN_FILE, Host_Cap saved = 0) {
        std::vector<std::pair<std::string, Host_Cap>> caps = {
            {"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
            {"Caps.Cap_Set_Service", Cap_Sets(VORN_CAP_SETS)},
            {"Time.Clock_Service", Clock()}};
        if (saved != 0)
            caps.emplace_back("Saved", saved);
        return Start("file", executable, caps);
    }

    Report Probe(Word scenario, std::vector<Host_Cap> caps, std::vector<Word> words = {}) {
        words.insert(words.begin(), scenario);
        return Run_Probe(VORN_FILE_PROBE, std::move(caps), std::move(words));
    }

    // The whole state the server's Replaceable gives.
    Bytes State_Of(Host_Cap control) {
        const Received got =
            Run_Probe_For_Bytes(VORN_FILE_PROBE, {control}, {Scenario::State}, 256 * 1024);
        EXPECT_FALSE(got.Is_Error);
        EXPECT_EQ(got.Words.size(), 2u);
        if (got.Is_Error || got.Words.size() != 2 || got.Words[0] != 0)
            return {};
        return Bytes(got.Buffer.begin(),
                     got.Buffer.begin() + std::min<std::size_t>(got.Words[1], got.Buffer.size()));
    }

    // The file server's own part of its state.
    State::File_State File_State_Of(Host_Cap control) {
        const auto parsed = Parse_State(State_Of(control));
        EXPECT_TRUE(parsed.Read);
        return State::Decode(parsed.Own);
    }

    // What a new version or a restored server must hold of the old one's state: the same objects
    // under the same identifiers, the reader where it was, the bytes and the times.
    static void Expect_Same(const State::File_State& before, const State::File_State& after) {
        EXPECT_EQ(after.File_Id, before.File_Id);
        EXPECT_EQ(after.File.Data, before.File.Data);
        EXPECT_EQ(after.File.Created, before.File.Created);
        EXPECT_EQ(after.File.Modified, before.File.Modified);
        ASSERT_TRUE(after.Open_Version.has_value());
        ASSERT_TRUE(before.Open_Version.has_value());
        EXPECT_EQ(after.Open_Version->Id, before.Open_Version->Id);
        EXPECT_EQ(after.Open_Version->Contents.Data, before.Open_Version->Contents.Data);
        ASSERT_EQ(after.Readers.size(), before.Readers.size());
        for (std::size_t i = 0; i < after.Readers.size(); ++i) {
            EXPECT_EQ(after.Readers[i].Id, before.Readers[i].Id);
            EXPECT_EQ(after.Readers[i].On, before.Readers[i].On);
            EXPECT_EQ(after.Readers[i].Position, before.Readers[i].Position);
        }
        ASSERT_EQ(after.Writers.size(), before.Writers.size());
        for (std::size_t i = 0; i < after.Writers.size(); ++i) {
            EXPECT_EQ(after.Writers[i].Id, before.Writers[i].Id);
            EXPECT_EQ(after.Writers[i].On, before.Writers[i].On);
        }
    }

    static std::vector<Word> Times_Of(const State::File_State& state) {
        return {static_cast<Word>(state.File.Created), static_cast<Word>(state.File.Created >> 32),
                static_cast<Word>(state.File.Modified),
                static_cast<Word>(state.File.Modified >> 32)};
    }
};

TEST_F(File_Server, TheFileTestsOfTheSelfTestsPassOnAFreshFileEach) {
    struct Case {
        const char* Title;
        Word Scenario;
        const char* Executable;
    };
    const std::vector<Case> cases = {
        {"file test", Scenario::Text_File, VORN_FILE},
        {"writer test", Scenario::Writers, VORN_FILE},
        {"untouched buffer test", Scenario::Untouched, VORN_FILE},
        {"lines and line edit tests", Scenario::Lines, VORN_FILE},
        {"times of a file and its version", Scenario::Times, VORN_FILE},
        {"refusals", Scenario::Refusals, VORN_FILE},
        {"records test", Scenario::Records, VORN_RECORDS},
        {"direct record files", Scenario::Direct, VORN_RECORDS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        const Server server = Start_File(c.Executable);
        ASSERT_TRUE(server.Success) << server.Failure;
        ASSERT_EQ(server.Results.size(), 2u);
        const Report report = Probe(c.Scenario, {server.Results[0]});
        EXPECT_TRUE(report.Answered);
        EXPECT_EQ(report.Failures, 0u) << report.Text;
        EXPECT_FALSE(report.Text.empty());
        EXPECT_TRUE(kernel.Alive(server.Process));
    }
}

TEST_F(File_Server, WithoutAClockOrACapSetServiceAFileIsServedWithTheHostsTimes) {
    // As the file holder and the home holder launch it: Clock_Service null.
    for (const Word scenario : {Scenario::Writers, Scenario::Times}) {
        const Server server = Start("file", VORN_FILE,
                                    {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                     {"Caps.Cap_Set_Service", 0},
                                     {"Time.Clock_Service", 0}});
        ASSERT_TRUE(server.Success) << server.Failure;
        ASSERT_EQ(server.Results.size(), 2u);
        const Report report = Probe(scenario, {server.Results[0]});
        EXPECT_TRUE(report.Answered);
        EXPECT_EQ(report.Failures, 0u) << report.Text;
    }
}

TEST_F(File_Server, ANewVersionTakesOverTheReaderTheWritersTheVersionAndTheTimes) {
    const Server first = Start_File();
    ASSERT_TRUE(first.Success) << first.Failure;
    Expect_Passed(Probe(Scenario::Before, {first.Results[0]}), {"the reader did not start"});
    const State::File_State before = File_State_Of(first.Results[1]);
    ASSERT_EQ(before.Readers.size(), 1u);
    EXPECT_EQ(before.Readers[0].Position, 2u);
    ASSERT_EQ(before.Writers.size(), 2u);

    // The new version is given the running one and nothing else; the Replacer retires the old
    // one and the caps on it reach the new version, its Replaceable too.
    const Server replacer = Start("replacer", VORN_REPLACER,
                                  {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                   {"Processes.Kernel_Replacer", kernel.Kernel_Cap(32)}});
    ASSERT_TRUE(replacer.Success) << replacer.Failure;
    const Host_Cap launcher = kernel.Launcher_Cap("file", VORN_FILE, "");
    Expect_Passed(Probe(Scenario::Hand_Over, {replacer.Results[0], first.Results[1], launcher}),
                  {"the replacement commits"});
    EXPECT_FALSE(kernel.Alive(first.Process));

    Expect_Same(before, File_State_Of(first.Results[1]));
    // The file is the same file, with its version still open; the clock and the cap-set service
    // came from the old version.
    Expect_Passed(Probe(Scenario::After, {first.Results[0]}, Times_Of(before)),
                  {"the file's times changed in the handover", "the bytes are the old version's",
                   "the version is still open", "the file is written after the handover"});
    // And it is replaced again, through the same caps.
    Expect_Passed(Probe(Scenario::Hand_Over, {replacer.Results[0], first.Results[1], launcher}),
                  {"the replacement commits"});
}

TEST_F(File_Server, ASavedStateStartsAServerWithItsObjectsAndADamagedOneIsRefused) {
    const Server first = Start_File();
    ASSERT_TRUE(first.Success) << first.Failure;
    Expect_Passed(Probe(Scenario::Before, {first.Results[0]}), {"the reader did not start"});
    const Bytes saved = State_Of(first.Results[1]);
    const auto parsed = Parse_State(saved);
    ASSERT_TRUE(parsed.Read);
    kernel.Destroy(first.Process);

    const Server restored = Start_File(VORN_FILE, Saved(saved));
    ASSERT_TRUE(restored.Success) << restored.Failure;
    const State::File_State before = State::Decode(parsed.Own);
    Expect_Same(before, File_State_Of(restored.Results[1]));
    Expect_Passed(Probe(Scenario::After, {restored.Results[0]}, Times_Of(before)),
                  {"the bytes are the old version's", "the version is still open"});

    // What the server refuses to start from, each with its reason; none leaves a server.
    const std::size_t own = saved.size() - parsed.Own.size();
    const auto with_own = [&](Bytes part) {
        Bytes state_bytes(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(own));
        state_bytes.insert(state_bytes.end(), part.begin(), part.end());
        return state_bytes;
    };
    State::File_State records = State::Decode(parsed.Own);
    records.Shown_As = State::Flavour::RECORDS;
    State::File_State no_version = State::Decode(parsed.Own);
    no_version.Open_Version.reset();
    Bytes huge = parsed.Own;
    // The file's length word (after the frame, the flavour, the identifier and the two times).
    huge[8 + 1 + 4 + 16] = 0xFF;
    huge[8 + 1 + 4 + 16 + 3] = 0x7F;
    struct Case {
        const char* Title;
        Bytes State;
        const char* Message;
    };
    const std::vector<Case> cases = {
        {"a state cut short", Bytes(saved.begin(), saved.end() - 3), "file: the state ends early"},
        {"not a file server's", with_own({1, 2, 3, 4, 5, 6, 7, 8}),
         "file: not a state of a file server"},
        {"a record file's", with_own(State::Encode(records)), "file: a state of a record file"},
        {"a writer of a version that is not there", with_own(State::Encode(no_version)),
         "file: a reader or writer of a version that is not there"},
        {"a length the state does not hold", with_own(huge), "file: the state ends early"},
        {"bytes after the end", with_own([&] {
             Bytes b = parsed.Own;
             b.push_back(0);
             b.push_back(9);
             return b;
         }()),
         "file: the state goes on after its end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        const Server refused = Start_File(VORN_FILE, Saved(c.State));
        EXPECT_FALSE(refused.Success);
        EXPECT_NE(refused.Failure.find(c.Message), std::string::npos) << refused.Failure;
        EXPECT_TRUE(refused.Results.empty());
    }

    // A version to take over and a saved state at once.
    const Server running = Start_File();
    const Server both = Start("file", VORN_FILE,
                              {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                               {"Previous", running.Results[1]},
                               {"Saved", Saved(saved)}});
    EXPECT_FALSE(both.Success);
    EXPECT_NE(both.Failure.find("Vorn.Replacement: both a version to take over and a saved state"),
              std::string::npos)
        << both.Failure;
    EXPECT_TRUE(kernel.Alive(running.Process));
}

} // namespace
