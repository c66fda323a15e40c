// The servers' replacement on an update over a model of the Replacer and the new versions'
// commands: which restored servers are replaced, and the line of each one left unchanged.
#include <gtest/gtest.h>

#include <map>

#include "programs/restore/server_replacement.hpp"
#include "programs/restore/tests/memory_media.hpp"

namespace Restore_Tests {
namespace {

namespace Replacing = Restore::Server_Replacement;
using Replacing::Cap;

// How one restored server behaves when it is replaced.
struct Server {
    bool Replaceable = true;
    // The "previous cap" line is what marks a command as able to take over from an old version.
    // Without it the server is left alone before any replacement is started, as with records
    // below.
    std::string Description = "vorn-command 1\nprevious cap 3\n";
    // Any value but 0 makes Start_Replacement refuse, and the number appears in the printed line.
    std::uint32_t Start_Error = 0;
    // With 3 the first two polls answer no and the third yes.
    int Polls_Until_Ready = 3; // -1: never
    bool Launches = true;
    bool Launch_Fails = false;
    // A word other than 0 counts as not taking over, even while Takes_Over is true; user below
    // shows this.
    std::uint32_t Launch_Word = 0;
    bool Takes_Over = true;
};

// Replaceable_Of chooses a server, and the calls after it answer for that one until the next
// lookup. The model therefore relies on servers being replaced one at a time, each finished before
// the next is looked up.
class Model_Replacer final : public Replacing::Replacer_Caps {
  public:
    bool Replacer = true;
    bool Replacer_Interface = true;
    std::map<std::uint64_t, Server> Servers; // by process id
    // Records the calls in order, with their caps as numbers, so the tests can check the sequence
    // as well as the printed lines.
    std::vector<std::string> Calls;
    // Counts polls over all servers, whereas polls_ starts again with each replacement.
    int Polls = 0;

    bool Has_Replacer() override { return Replacer; }
    // The cap returned is the process id itself, which makes the recorded calls easy to trace back
    // to a server. 0 means that there is nothing to replace, and leaves the earlier choice in
    // place.
    Cap Replaceable_Of(std::uint64_t id) override {
        const auto found = Servers.find(id);
        if (found == Servers.end() || !found->second.Replaceable)
            return 0;
        current_ = &found->second;
        return static_cast<Cap>(id);
    }
    std::size_t Description(Cap command, std::span<char> text) override {
        Calls.push_back("description of " + std::to_string(command));
        const std::string& d = current_->Description;
        // Copies no more than the caller's buffer holds and returns the length copied, so a long
        // description is cut and not written past the end.
        const std::size_t length = std::min(d.size(), text.size());
        std::copy_n(d.begin(), length, text.begin());
        return length;
    }
    bool Open_Replacer() override { return Replacer_Interface; }
    Replacing::Started Start_Replacement(Cap replaceable) override {
        Calls.push_back("replace " + std::to_string(replaceable));
        polls_ = 0;
        // Every replacement gets the same cap, 500, so counting "end 500" counts the replacements
        // ended. A refusal gives cap 0 along with the error.
        return {current_->Start_Error == 0 ? Cap{500} : Cap{0}, current_->Start_Error};
    }
    bool Ready(Cap) override {
        ++Polls;
        // A negative setting answers no without touching polls_, so the caller has to give up by
        // its own limit.
        return current_->Polls_Until_Ready >= 0 && ++polls_ >= current_->Polls_Until_Ready;
    }
    Replacing::Launched Launch_New_Version(Cap command, Cap, Cap replaceable) override {
        Calls.push_back("launch " + std::to_string(command) + " with previous " +
                        std::to_string(replaceable));
        Replacing::Launched launched;
        // Launching and reporting success are separate: a server can launch and still fail by its
        // first word or by Taken_Over.
        launched.Launch_Cap = current_->Launches;
        launched.Failed = current_->Launch_Fails;
        launched.Words = 1;
        launched.First_Word = current_->Launch_Word;
        return launched;
    }
    bool Taken_Over(Cap) override { return current_->Takes_Over; }
    void End(Cap replacement) override { Calls.push_back("end " + std::to_string(replacement)); }
    void Release(Cap) override {}

  private:
    Server* current_ = nullptr;
    int polls_ = 0;
};

// The name field has a fixed 16 characters, filled up with blanks. A longer name loses its end
// without any error, which the last case of this file depends on.
Restore::Checkpoint_Restore::Restored_Process Process(std::uint64_t id, const std::string& name) {
    Restore::Checkpoint_Restore::Restored_Process process;
    process.Id = id;
    std::fill(process.Name.begin(), process.Name.end(), ' ');
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 16), process.Name.begin());
    return process;
}

// Here the name's length is kept next to it, where Process pads with blanks, so matching the two
// has to allow for both forms.
Restore::Installation::Reinstalled Command(const std::string& name, Cap launch) {
    Restore::Installation::Reinstalled command;
    std::copy(name.begin(), name.end(), command.Name.begin());
    command.Name_Length = name.size();
    command.Launch = launch;
    return command;
}

// Each server but the first is set up to fail at a different step, so together they walk through
// the whole path: lookup, description, start, polling, launch and take-over.
TEST(ServerReplacement, EachServerIsReplacedOrSaysWhyNot) {
    Model_Replacer replacer;
    replacer.Servers[1] = Server{}; // Calden: replaced
    replacer.Servers[2] = Server{}; // directory: not installed again
    replacer.Servers[3] = Server{.Description = "vorn-command 1\nsaved cap 4\n"};
    replacer.Servers[4] = Server{.Start_Error = 12};       // file
    replacer.Servers[5] = Server{.Polls_Until_Ready = -1}; // kinds
    replacer.Servers[6] = Server{.Launches = false};       // auth
    replacer.Servers[7] = Server{.Launch_Word = 1};        // user
    replacer.Servers[8] = Server{.Takes_Over = false};     // rights
    replacer.Servers[9] = Server{.Replaceable = false};    // init: not replaceable, not counted
    const std::vector<Restore::Checkpoint_Restore::Restored_Process> processes{
        Process(1, "Calden"), Process(2, "directory"), Process(3, "records"),
        Process(4, "file"),   Process(5, "kinds"),     Process(6, "auth"),
        Process(7, "user"),   Process(8, "rights"),    Process(9, "init")};
    const std::vector<Restore::Installation::Reinstalled> reinstalled{
        Command("Calden", 11), Command("records", 13), Command("file", 14),   Command("kinds", 15),
        Command("auth", 16),   Command("user", 17),    Command("rights", 18), Command("init", 19)};
    Recording_Sink sink;
    Restore::Console::Writer console;
    console.Open(sink);
    Replacing::Replace_Servers(processes, reinstalled, replacer, console);
    // The total accounts for eight servers, one replaced and seven unchanged. init is the ninth
    // process, but it is not replaceable, so it gets no line and no count even though it was
    // installed again.
    EXPECT_EQ(sink.Lines(), (std::vector<std::string>{
                                "restore: replacing the servers",
                                "restore: replaced Calden",
                                "restore: directory was not installed again, so it is unchanged",
                                "restore: records is unchanged: its command has no Previous",
                                "restore: file is unchanged: mem refused to replace it, error 12",
                                "restore: kinds is unchanged: it never got between calls",
                                "restore: auth is unchanged: its new version did not launch",
                                "restore: user is unchanged: its new version did not take over",
                                "restore: rights is unchanged: its new version did not take over",
                                "restore: servers replaced: 1; unchanged: 7",
                            }));
    // The old version is handed over as the new one's Previous, and every replacement begun is
    // ended.
    EXPECT_EQ(replacer.Calls[0], "description of 11");
    EXPECT_EQ(replacer.Calls[1], "replace 1");
    EXPECT_EQ(replacer.Calls[2], "launch 11 with previous 1");
    EXPECT_EQ(replacer.Calls[3], "end 500");
    // Five replacements are begun: Calden, kinds, auth, user and rights. directory and records
    // stop before the start and file is refused, so there is nothing to end for those three.
    EXPECT_EQ(std::count(replacer.Calls.begin(), replacer.Calls.end(), "end 500"), 5);
    // kinds is never ready, so it alone uses up the full number of polls before it is given up.
    EXPECT_GE(replacer.Polls, Replacing::Max_Polls);
}

TEST(ServerReplacement, WithoutTheReplacerNothingIsReplaced) {
    Model_Replacer replacer;
    replacer.Replacer = false;
    replacer.Servers[1] = Server{};
    const std::vector<Restore::Checkpoint_Restore::Restored_Process> processes{
        Process(1, "Calden")};
    const std::vector<Restore::Installation::Reinstalled> reinstalled{Command("Calden", 11)};
    Recording_Sink sink;
    Restore::Console::Writer console;
    console.Open(sink);
    Replacing::Replace_Servers(processes, reinstalled, replacer, console);
    // The missing cap is reported once for all servers, with no heading and no totals.
    EXPECT_EQ(sink.Lines(),
              std::vector<std::string>{"restore: no Replacer, so the servers are unchanged"});

    // A Replacer cap that is no Replacer interface.
    Model_Replacer no_interface;
    no_interface.Replacer_Interface = false;
    no_interface.Servers[1] = Server{};
    Recording_Sink other;
    console.Open(other);
    Replacing::Replace_Servers(processes, reinstalled, no_interface, console);
    // Here the Replacer cap exists, so the work begins and the reason is given per server. Index 1
    // is the first line after the heading.
    EXPECT_EQ(other.Lines()[1], "restore: Calden is unchanged: there is no Replacer interface");
    // A name longer than 16 characters was never recorded as installed again.
    Model_Replacer long_name;
    long_name.Servers[1] = Server{};
    Recording_Sink third;
    // Opening the console on a new sink starts a fresh transcript, so the indices count from this
    // case's own heading.
    console.Open(third);
    const std::vector<Restore::Checkpoint_Restore::Restored_Process> named{
        Process(1, "a_server_of_17_ch")};
    Replacing::Replace_Servers(named, reinstalled, long_name, console);
    // Process keeps 16 of the 17 characters, so the final "h" is gone from the printed name.
    EXPECT_EQ(third.Lines()[1],
              "restore: a_server_of_17_c was not installed again, so it is unchanged");
}

} // namespace
} // namespace Restore_Tests
