// The kinds server on the host kernel: launched by its manifest as vorn run launches it and
// driven by its probe through the generated clients; handed over to a new version through the
// Replacer with its kinds and launchers, which the caps made before reach; started from a saved
// state, which knows the kinds but cannot carry their launchers; and refused damaged states.
#include "platform/servers/file/tests/file_probe_scenarios.hpp"
#include "platform/servers/file/tests/servers_host.hpp"
#include "platform/servers/kinds/kinds_state.hpp"

namespace {

using namespace Vorn::Testing::Server_Tests;
namespace State = Vorn::Platform::Kinds::State;

// Each test starts real server processes on the fixture's kernel and judges them by what a probe
// process reports back. In the results of a started server, the first cap is the registry the
// probes use and the second is the control cap, which gives the saved state and takes part in a
// replacement.
class Kinds_Server : public Servers_Host {
  protected:
    // The caps in `more` follow the two a start needs, so a test can add a saved state without
    // repeating them.
    Server Start_Kinds(std::vector<std::pair<std::string, Host_Cap>> more = {}) {
        std::vector<std::pair<std::string, Host_Cap>> caps = {
            {"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
            {"Caps.Cap_Set_Service", Cap_Sets(VORN_CAP_SETS)}};
        caps.insert(caps.end(), more.begin(), more.end());
        return Start("kinds", VORN_KINDS, caps);
    }

    // The probe receives its caps by position: the registry, the two launchers, then whatever the
    // scenario adds. The words 101 and 202 are the numbers the two marker launchers were made
    // with.
    Vorn::Testing::Standins::Probe_Report Probe(Word scenario, Host_Cap registry,
                                                std::vector<Host_Cap> more = {}) {
        std::vector<Host_Cap> caps = {registry, first_, second_};
        caps.insert(caps.end(), more.begin(), more.end());
        return Run_Probe(VORN_KINDS_PROBE, caps, {scenario, 101, 202});
    }

    // A failed probe, a wrong number of words or a nonzero first word all give empty bytes. The
    // second word is the length of the state, cut to the size of the buffer so that the copy
    // cannot run past its end.
    Bytes State_Of(Host_Cap control) {
        const Received got = Run_Probe_For_Bytes(
            VORN_FILE_PROBE, {control}, {Vorn::File_Server::Probe_Scenarios::State}, 65536);
        if (got.Is_Error || got.Words.size() != 2 || got.Words[0] != 0)
            return {};
        return Bytes(got.Buffer.begin(),
                     got.Buffer.begin() + std::min<std::size_t>(got.Words[1], got.Buffer.size()));
    }

    // Members are initialized in the order they are declared, so the counters stand before the
    // marker caps made from them.
    int first_calls = 0, second_calls = 0;
    Host_Cap first_ = Marker(101, first_calls);
    Host_Cap second_ = Marker(202, second_calls);
};

TEST_F(Kinds_Server, KeepsLaunchersByKindAndRefusesUnknownKindsAndKindsAddedTwice) {
    const auto server = Launch(VORN_KINDS, {});
    ASSERT_TRUE(server.Success) << server.Failure;
    ASSERT_EQ(server.Results.size(), 2u);
    ASSERT_NE(server.Results[0], 0u);
    ASSERT_NE(server.Results[1], 0u);
    Expect_Passed(Probe(1, server.Results[0]),
                  {"a kind registered is found", "an unknown kind is refused",
                   "kinds differ in their high words",
                   "a kind registered again is refused and keeps its launcher",
                   "the table finds what the registry added", "the table cannot add kinds",
                   "a kind without a launcher or the kind 0 is refused",
                   "the registry keeps its launchers when a caller closes its own"});
    // The probe's own report could pass on caps that merely look right; the counters show that
    // both launchers were really called.
    EXPECT_GT(first_calls, 0);
    EXPECT_GT(second_calls, 0);
    // The refusals in the scenario must be answered as errors, not end the server.
    EXPECT_TRUE(kernel.Alive(server.Process));
}

TEST_F(Kinds_Server, ANewVersionTakesOverTheKindsAndTheirLaunchers) {
    const Server first = Start_Kinds();
    ASSERT_TRUE(first.Success) << first.Failure;
    Expect_Passed(Probe(1, first.Results[0]), {"a kind registered is found"});
    const Server replacer = Start("replacer", VORN_REPLACER,
                                  {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                   {"Processes.Kernel_Replacer", kernel.Kernel_Cap(32)}});
    ASSERT_TRUE(replacer.Success) << replacer.Failure;
    // The new version is given the running one and nothing else.
    Expect_Passed(Probe(2, first.Results[0],
                        {replacer.Results[0], first.Results[1],
                         kernel.Launcher_Cap("kinds", VORN_KINDS, "")}),
                  {"the replacement commits", "the kinds and their launchers are the old version's",
                   "a kind is still not added twice"});
    // Once the replacement commits, the old process must be gone, so the answers the probe checked
    // after it cannot come from there.
    EXPECT_FALSE(kernel.Alive(first.Process));
}

TEST_F(Kinds_Server, ASavedStateGivesTheKindsAndADamagedOneIsRefused) {
    const Server first = Start_Kinds();
    ASSERT_TRUE(first.Success) << first.Failure;
    Expect_Passed(Probe(1, first.Results[0]), {"a kind registered is found"});
    const Bytes saved = State_Of(first.Results[1]);
    const Parsed_State parsed = Parse_State(saved);
    ASSERT_TRUE(parsed.Read);
    // Scenario 1 leaves three kinds in the registry, and the server's own part of the state must
    // hold them all.
    EXPECT_EQ(State::Decode(parsed.Own).Kinds.size(), 3u);

    const Server restored = Start_Kinds({{"Saved", Saved(saved)}});
    ASSERT_TRUE(restored.Success) << restored.Failure;
    Expect_Passed(Probe(3, restored.Results[0]),
                  {"a restored kind has no launcher until it is added again"});

    // The server's own bytes are the tail of the saved state, so cutting their length off the end
    // leaves the common header. Each damaged case puts other bytes behind this valid header, so
    // that the refusal comes from the kinds server's own decoding.
    const Bytes header(saved.begin(), saved.end() - static_cast<std::ptrdiff_t>(parsed.Own.size()));
    const auto with_own = [&](Bytes own) {
        Bytes bytes = header;
        bytes.insert(bytes.end(), own.begin(), own.end());
        return bytes;
    };
    struct Case {
        const char* Title;
        Bytes State;
        const char* Message;
    };
    // The first two lists of kinds are encoded properly and break only a rule about their values.
    // The last case is framed by hand: its count says 9 but no kind follows, which the encoder
    // would not produce from a list.
    const std::vector<Case> cases = {
        {"another server's", with_own({1, 2, 3, 4}), "kinds: not a state of a kinds server"},
        {"the kind 0", with_own(State::Encode({5, {0}})), "kinds: the kind 0, which names no kind"},
        {"a kind twice", with_own(State::Encode({5, {7, 7}})), "kinds: a kind given twice"},
        {"a count past its kinds",
         with_own(Vorn::File_Server::State::Frame(State::Format, {5, 0, 0, 0, 9, 0, 0, 0})),
         "kinds: the state holds fewer kinds than its count of 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        const Server refused = Start_Kinds({{"Saved", Saved(c.State)}});
        EXPECT_FALSE(refused.Success);
        EXPECT_NE(refused.Failure.find(c.Message), std::string::npos) << refused.Failure;
        // A refused start must hand out no caps, besides failing with the right message.
        EXPECT_TRUE(refused.Results.empty());
    }
}

} // namespace
