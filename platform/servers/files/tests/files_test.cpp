// vorn_files on the host kernel: the test starts the server the way vorn run does (its launch
// call built from the manifest in its executable and a command line, with a clock of the
// test's own as Time.Clock_Service), takes its result caps and runs the probe
// (files_probe.cpp), which drives the server through the generated clients and reports each
// check. Over a host folder the test also looks at the folder itself: what a path that leaves
// it would reach stays untouched, and a server killed while it commits leaves a file whole.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "library/interfaces/common/transactional.hpp"
#include "library/launch/command_manifest.hpp"
#include "library/launch/elf_section.hpp"
#include "library/launch/run_command_line.hpp"
#include "library/lists/core_files.hpp"
#include "library/lists/lists_format.hpp"
#include "platform/kernel/host_kernel.hpp"
#include "platform/servers/files/tests/files_probe_scenarios.hpp"
#include "testing/standins/standin_host.hpp"

namespace {

namespace fs = std::filesystem;
namespace Scenario = Vorn::Files_Server::Probe_Scenarios;
namespace M = Vorn::Command_Manifests;
namespace Core = Vorn::Interfaces::Core::Files;
using Vorn::Host_Kernel::Host_Cap;
using Vorn::Host_Kernel::Message;
using Vorn::Host_Kernel::Received;
using Vorn::Invocation::Word;
using Vorn::Testing::Standins::Time_Limit_Ms;
using Report = Vorn::Testing::Standins::Probe_Report;

// Time.Clock: the interface and its three methods' endpoint ids.
constexpr std::uint64_t Clock_Interface = 0x12DEF1C9'8AE57CEAull;
constexpr std::uint64_t Monotonic_Endpoint = 0xC73E86CF'A1563F07ull;
constexpr std::uint64_t Realtime_Endpoint = 0xBB0D1B44'A85E6467ull;
constexpr std::uint64_t Trusted_Endpoint = 0x276B7E33'98155260ull;

// A folder of the test's own, removed at the end.
class Folder {
  public:
    // mkdtemp fills in the X's inside pattern itself and returns a pointer into it, so pattern
    // must be a writable string and path_ takes its copy before the string goes.
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "vorn-files-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor. remove_all
    // deletes a symbolic link itself and not what it points to, so links planted by a test do not
    // lead the cleanup elsewhere.
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// An existing file is replaced. The stream closes on return, so the bytes are in the file before a
// server is started over it.
void Write_File(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A file that is missing or cannot be opened reads as an empty string, so a comparison with
// expected text fails instead of throwing.
std::string Read_File(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every name below the folder, links not followed.
std::set<std::string> Tree_Of(const fs::path& folder) {
    // Names are relative to the folder: for "/tmp/x" the prefix is 7, the length 6 and the slash,
    // and "/tmp/x/root/inner" becomes "root/inner". Directories are in the set as well as files.
    std::set<std::string> names;
    const std::size_t prefix = folder.string().size() + 1;
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it)
        names.insert(it->path().string().substr(prefix));
    return names;
}

// Fixture that plays the system around the server: it builds the launch call, serves the clock
// from this process and starts the probe. gtest makes a new one for each test, so the clock begins
// again at Clock_Start, but servers started one after another in the same test share it.
class Files_Server : public Vorn::Testing::Standins::Standin_Host {
  protected:
    Files_Server() {
        // Whatever the kernel reports becomes a test failure, even if each check of the probe
        // passes.
        kernel.Report = [](std::string_view text) { ADD_FAILURE() << text; };
        // Made in the body and not as a member initializer: Clock() fills methods_, which is
        // declared after clock_ and would not be constructed yet.
        clock_ = Clock();
    }

    // Creates the process only; its work begins with the call made later on its launch cap. An id
    // of 0 means failure, which is recorded here and still returned.
    Vorn::Host_Kernel::Process_Id Start(const char* name, const char* executable) {
        Vorn::Host_Kernel::Process_Options options;
        options.Name = name;
        options.Executable = executable;
        std::string error;
        const auto process = kernel.Create_Process(options, error);
        EXPECT_NE(process, 0u) << error;
        return process;
    }

    // Starts vorn_files with the command line, and the test's clock as its Clock_Service.
    std::vector<Host_Cap> Start_Server(const std::vector<std::string>& arguments) {
        std::ifstream in(VORN_FILES, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as the
        // declaration of a function.
        const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
        const auto section = M::Find_Section(file, ".vorn_command");
        EXPECT_TRUE(section.Found) << section.Error;
        const auto manifest =
            M::Parse({reinterpret_cast<const char*>(section.Bytes.data()), section.Bytes.size()});
        M::Launch_Plan plan = M::Translate(manifest, arguments);
        Message launch;
        // Caps go in the plan's order, because a cap is known by its place. A source other than
        // CREATE_ENDPOINT gets the rescind cap.
        for (const auto& cap : plan.Caps)
            launch.Caps.push_back(cap.Source == M::Cap_Source::CREATE_ENDPOINT
                                      ? kernel.Create_Endpoint_Cap()
                                      : kernel.Rescind_Cap());
        // vorn run gives no cap of a server's; the test gives its clock after the system caps.
        plan.Lines.insert(plan.Lines.begin() + static_cast<std::ptrdiff_t>(plan.Caps.size()),
                          "c Time.Clock_Service");
        // The clock's line and its cap must have the same index, plan.Caps.size(): with 3 caps in
        // the plan, the line is inserted at 3 and this push makes the cap number 3 too.
        launch.Caps.push_back(clock_);
        for (const auto& word : plan.Words)
            launch.Words.push_back(word.Value);
        launch.Has_Buffer = true;
        launch.Writable = true;
        // Built only now, since the data has to include the clock's line inserted above.
        launch.Buffer = M::Launch_Data(plan);

        server = Start("vorn_files", VORN_FILES);
        const Received reply = Call(kernel.Launch_Cap(server), std::move(launch));
        EXPECT_FALSE(reply.Is_Error);
        // Two failures are told apart: the call itself ending in an error, and a call that was
        // answered but whose reply says the launch did not succeed.
        const auto outcome = M::Read_Reply(reply.Words, reply.Caps.size(), reply.Buffer);
        EXPECT_TRUE(outcome.Success) << outcome.Failure;
        // ASSERT macros need a function returning void, so this can only record the failure.
        // Callers therefore assert the size again before they index the caps.
        EXPECT_EQ(reply.Caps.size(), 4u);
        return reply.Caps;
    }

    // Builds the launch call without making it, for a test that must act while the probe is still
    // running. Word 0 is the scenario and word 1 the size; the zeroed, writable buffer is the room
    // for the report.
    Message Probe_Call(Word scenario, std::vector<Host_Cap> caps, Word size) {
        Message run;
        run.Words = {scenario, size};
        run.Caps = std::move(caps);
        run.Has_Buffer = true;
        run.Writable = true;
        run.Buffer.assign(Report_Size, 0);
        return run;
    }

    // This hides the base's function of the same name, so the base's must be called with its class
    // name. Scenarios that need no size get 0.
    Report Run_Probe(Word scenario, std::vector<Host_Cap> caps, Word size = 0) {
        return Standin_Host::Run_Probe(VORN_FILES_PROBE, std::move(caps), {scenario, size});
    }

    // A stream that answers every call with Stream_Answer.
    Host_Cap Stream() { return Marker(Scenario::Stream_Answer, stream_calls_); }

    // The server started last; a second Start_Server in a test overwrites it, so a server to be
    // destroyed must be destroyed before that.
    Vorn::Host_Kernel::Process_Id server = 0;

  private:
    // Caps that came with the call are released whether or not a reply is wanted, so they do not
    // pile up over a test. A Reply of 0 means that no one is to be answered.
    void Answer(Received& in, Message message) {
        for (const Host_Cap cap : in.Caps)
            kernel.Release(cap);
        if (in.Reply != 0)
            kernel.Host_Reply(in.Reply, std::move(message));
    }

    // The test's Time.Clock: each Realtime call gives the next second from Clock_Start.
    Host_Cap Clock() {
        // The inner handler copies this and endpoint, because it is called long after Clock() has
        // returned.
        const auto method = [this](std::uint64_t endpoint) {
            return kernel.Create_Host_Endpoint(endpoint, 0, [this, endpoint](Received& in) {
                Message answer;
                if (endpoint == Trusted_Endpoint) {
                    answer.Words = {1};
                } else {
                    // Monotonic and Realtime both come here and share ticks_, so a call to either
                    // moves the time on. The first call gives 1'700'000'000 seconds in
                    // nanoseconds, the second 1'700'000'001, and no two calls give the same time.
                    const std::uint64_t t = Scenario::Clock_Start + ticks_++ * Scenario::Clock_Step;
                    // The 64-bit time goes as two words, the low half first.
                    answer.Words = {static_cast<Word>(t), static_cast<Word>(t >> 32)};
                }
                Answer(in, std::move(answer));
            });
        };
        // The order is part of the answer below, which hands the methods out by index: 0
        // Monotonic, 1 Realtime, 2 Trusted.
        methods_ = {method(Monotonic_Endpoint), method(Realtime_Endpoint),
                    method(Trusted_Endpoint)};
        // Gives out method caps in pages: word 0 must be 0, word 1 is the first index and word 2
        // the count, with 0 and 4 for words left out. {0, 1, 1} gives Realtime alone, and {0}
        // gives all three, as the loop stops at the end of methods_. A first index past the end
        // gives no caps and no error.
        return kernel.Create_Host_Endpoint(Clock_Interface, 0, [this](Received& in) {
            Message answer;
            const Word first = in.Words.size() > 1 ? in.Words[1] : 0;
            const Word count = in.Words.size() > 2 ? in.Words[2] : 4;
            if (!in.Words.empty() && in.Words[0] != 0) {
                answer.Is_Error = true;
                answer.Error = Vorn::Invocation::Error_Kind::INVALID_OPERATION;
            }
            for (Word i = first; !answer.Is_Error && i < methods_.size() && i < first + count; ++i)
                answer.Caps.push_back(methods_[i]);
            Answer(in, std::move(answer));
        });
    }

    Host_Cap clock_ = 0;
    int stream_calls_ = 0;
    std::vector<Host_Cap> methods_;
    // Never set back, so times keep rising across a server's restart within a test.
    std::uint64_t ticks_ = 0;
};

TEST_F(Files_Server, ATreeIsMadeListedRenamedAndDeleted) {
    const auto results = Start_Server({});
    ASSERT_EQ(results.size(), 4u);
    // The probe gets all four result caps in the server's order, then the stream as the fifth.
    const Report report =
        Run_Probe(Scenario::Tree, {results[0], results[1], results[2], results[3], Stream()});
    Expect_Passed(report,
                  {"entries are numbered in the order they were made",
                   "a deleted entry's place closes up and a new one comes last",
                   "a renamed entry keeps its place", "a rename never replaces an entry",
                   "kinds: text lines, the kind asked for, none for a directory",
                   "refused: a name with a /", "refused: an empty name",
                   "the server goes on after refusals", "a directory with entries is not deleted",
                   "times come from the clock", "the read-only root serves reads and nothing else",
                   "the fixed root rewrites files and adds none",
                   "named directories are the root's directories",
                   "a special file stands for the stream it was given",
                   "an emptied directory is deleted"});
    // Checked last, since the refused calls before it must not have ended the server.
    EXPECT_TRUE(kernel.Alive(server));
}

TEST_F(Files_Server, AVersionIsCommittedOrRolledBack) {
    const auto results = Start_Server({});
    ASSERT_EQ(results.size(), 4u);
    // Only the first result cap is given, so whatever the probe opens here it reaches through that
    // one.
    Expect_Passed(Run_Probe(Scenario::Versions, {results[0]}),
                  {"a version is private until it is committed", "a committed version is the file",
                   "a reader keeps the bytes it opened", "a released version is gone",
                   "a rolled-back version takes the file's bytes back",
                   "a writer on the file commits when it is released",
                   "a version of a deleted file is not committed", "a big file goes through whole",
                   "a file of another kind is a plain file, without lines",
                   "versions beyond the bound go, the least recently used first",
                   "files beyond the bound get new caps when they are asked for again"});
}

TEST_F(Files_Server, TextLinesAreEditedKeepingTheirLineEnds) {
    const auto results = Start_Server({});
    ASSERT_EQ(results.size(), 4u);
    Expect_Passed(Run_Probe(Scenario::Lines, {results[0]}),
                  {"lines of text 1", "lines of text 2", "lines of text 3",
                   "a version's lines are edited with their own line ends",
                   "the file keeps its lines until the commit",
                   "refused: an insert two past the end", "refused: a delete of a missing line",
                   "refused: a replace with a line feed",
                   "a committed file's lines are not edited"});
}

TEST_F(Files_Server, ARecordFileInTheFolderIsReadRowByRow) {
    Folder folder;
    // The file is built by hand as the header, made from the type id and field table, followed
    // directly by the rows' bytes. The rows must match that table, which is why both come from
    // Core.
    Vorn::Lists::Bytes list =
        Vorn::Lists::Format::Header(Core::Record_Type_Id, Core::Field_Table());
    const std::vector<Core::File_Info> rows = {
        {"alpha", Core::File_Kind::ORDINARY_FILE, 10, 1, 2},
        {"beta", Core::File_Kind::DIRECTORY, 0, 3, 4},
        {"gamma", Core::File_Kind::ORDINARY_FILE, 300, 5, 6},
    };
    for (const Core::File_Info& row : rows) {
        const auto bytes = Core::To_Bytes(row);
        list.insert(list.end(), bytes.begin(), bytes.end());
    }
    Write_File(folder.Path() / "listing", std::string(list.begin(), list.end()));

    const auto results = Start_Server({"--root", folder.Path().string()});
    ASSERT_EQ(results.size(), 4u);
    Expect_Passed(Run_Probe(Scenario::Records, {results[0]}),
                  {"a record file found in the folder is a record sequence",
                   "the fields are those of the list's table", "rows are read one by one",
                   "a row's bytes come whole, or cut to the buffer",
                   "refused: a string read as a number",
                   "a version's rows are appended, set and deleted, then committed",
                   "an empty record file holds no list yet"});
    // The committed rows are the folder's file now.
    const std::string written = Read_File(folder.Path() / "listing");
    // None of the prepared rows is named epsilon, so the name can only have come through the
    // server, and alpha's absence shows that a prepared row was really dropped from the file and
    // not just hidden.
    EXPECT_NE(written.find("epsilon"), std::string::npos);
    EXPECT_EQ(written.find("alpha"), std::string::npos);
}

TEST_F(Files_Server, NoPathLeavesTheFolder) {
    Folder outside;
    Folder folder;
    Write_File(outside.Path() / "secret", "secret bytes");
    // The root is one level down, so that what lies above it is still in the test's own folder,
    // where a climb with .. can be noticed.
    const fs::path root = folder.Path() / "root";
    fs::create_directory(root);
    fs::create_directory(root / "inner");
    Write_File(root / "plain", "plain bytes");
    Write_File(folder.Path() / "secret", "above the root");
    fs::create_directory_symlink(outside.Path(), root / Scenario::Link_Out);
    // A relative link is resolved from the directory it lies in, so this one leads from root to
    // the folder above it.
    fs::create_directory_symlink("..", root / Scenario::Link_Up);
    // A FIFO is neither a file nor a directory, and opening one to read can block until a writer
    // comes, so a server that took it for a file could hang.
    ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);
    const std::set<std::string> outside_before = Tree_Of(outside.Path());

    const auto results = Start_Server({"--root", root.string()});
    ASSERT_EQ(results.size(), 4u);
    Expect_Passed(Run_Probe(Scenario::Escape, {results[0], results[1], results[2], results[3]}),
                  {"links, and what is not a file or a directory, are no entries",
                   "refused: a file made over a link", "refused: a directory made over a link",
                   "refused: a rename onto a link", "refused: a rename out of the folder",
                   "refused: a rename of a link", "refused: a delete of a link",
                   "refused: a climb with ..", "refused: a named directory through a link",
                   "the folder's own entries are served"});

    EXPECT_EQ(Tree_Of(outside.Path()), outside_before);
    EXPECT_EQ(Read_File(outside.Path() / "secret"), "secret bytes");
    EXPECT_EQ(Read_File(folder.Path() / "secret"), "above the root");
    // The exact set shows both sides: root/inner/made is the one name added, and a file written
    // through the link up would appear here beside secret.
    EXPECT_EQ(Tree_Of(folder.Path()),
              (std::set<std::string>{"root", "secret", "root/inner", "root/inner/made",
                                     "root/plain", "root/outside", "root/up", "root/pipe"}));
    // The names above would be the same if a link had been replaced by a file or directory called
    // outside or up, so the kind is checked too.
    EXPECT_TRUE(fs::is_symlink(root / Scenario::Link_Out));
    // The file began as "plain bytes": the probe's writes do reach the folder, so the refusals are
    // not those of a server that writes nothing.
    EXPECT_EQ(Read_File(root / "plain"), "changed");
}

TEST_F(Files_Server, AServerKilledDuringACommitLeavesTheOldBytesOrTheNewWhole) {
    constexpr Word Size = 512 * 1024;
    // One folder serves all the rounds, so a round starts from whatever bytes the last one left, A
    // or B.
    Folder folder;
    const fs::path big = folder.Path() / Scenario::Big_File;
    Write_File(big, std::string(Size, 'A'));
    // The moment of the kill is the server's own progress: just as it takes the n-th Commit
    // call, which it is then carrying out when it ends.
    int commits_taken = 0;
    // Gives a name to the Commit endpoint alone, so that the sink below can find its calls in the
    // trace text.
    kernel.Trace.Names = [](Vorn::Host_Kernel::Endpoint_Id id) -> std::string_view {
        return id == Vorn::Interfaces::Common::Transactional::Commit_Endpoint ? "Commit" : "";
    };
    // A line counts only if it has all three parts: this server, a call being taken, and Commit.
    // Calls taken by the probe or on other endpoints are passed over.
    kernel.Trace.Sink = [&](std::string_view line) {
        if (line.find("(vorn_files) ") != std::string_view::npos &&
            line.find(": took a call on ") != std::string_view::npos &&
            line.find(" Commit identifier ") != std::string_view::npos)
            ++commits_taken;
    };
    // A fixed seed gives the same kill points in every run, so a failing round can be repeated.
    std::mt19937 random(20261231);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto results = Start_Server({"--root", folder.Path().string()});
        ASSERT_EQ(results.size(), 4u);
        const auto probe = Start("files-probe", VORN_FILES_PROBE);
        bool ended = false;
        Received got;
        // Does not wait for the probe: the reply arrives in the callback while Run_Until runs the
        // kernel. The callback writes to this round's locals, so the round has to see ended before
        // it is over.
        kernel.Host_Call(kernel.Launch_Cap(probe),
                         Probe_Call(Scenario::Commit_Loop, {results[0]}, Size), [&](Received& in) {
                             got = in;
                             ended = true;
                         });
        // The count runs on over the whole test, so commits from an earlier round would otherwise
        // bring the kill too soon.
        commits_taken = 0;
        // The remainder is 0, 1 or 2, so the kill falls on the first, second or third commit.
        const int kill_at = 1 + static_cast<int>(random() % 3);
        // Waiting for ended as well stops at once if the probe gives up early; the next check then
        // prints its report instead of a bare timeout.
        ASSERT_TRUE(
            kernel.Run_Until([&] { return ended || commits_taken >= kill_at; }, Time_Limit_Ms));
        ASSERT_FALSE(ended) << Read_Report(got).Text;
        kernel.Destroy(server);
        // With its server gone the probe must still finish and report, and not hang on the commit
        // that was never answered.
        ASSERT_TRUE(kernel.Run_Until([&] { return ended; }, Time_Limit_Ms));
        const Report loop = Read_Report(got);
        // The commit under way at the kill is not counted by the probe: with kill_at 3 it must
        // report 2.
        EXPECT_NE(loop.Text.find("commits before the server ended: " + std::to_string(kill_at - 1)),
                  std::string::npos)
            << loop.Text;

        const std::string bytes = Read_File(big);
        ASSERT_EQ(bytes.size(), Size);
        // Whole strings are compared, so a file of the right size holding some A and some B fails.
        EXPECT_TRUE(bytes == std::string(Size, 'A') || bytes == std::string(Size, 'B'));
        // Nothing half written is left: killed between naming its new bytes and renaming them
        // over the file, a server leaves a whole copy, which is no one's to delete but the
        // user's (the test's here).
        for (const std::string& name : Tree_Of(folder.Path())) {
            // Tree_Of returned a finished set, so removing files in this loop does not disturb a
            // directory walk.
            if (name == Scenario::Big_File)
                continue;
            EXPECT_TRUE(name.starts_with(".vorn-files-")) << name;
            const std::string copy = Read_File(folder.Path() / name);
            EXPECT_TRUE(copy == std::string(Size, 'A') || copy == std::string(Size, 'B')) << name;
            // Removed so that the exact comparison below, and the next round, start with the big
            // file alone.
            fs::remove(folder.Path() / name);
        }

        // A new server over the same folder serves the file whole.
        results = Start_Server({"--root", folder.Path().string()});
        ASSERT_EQ(results.size(), 4u);
        Expect_Passed(Run_Probe(Scenario::After_Restart, {results[0]}, Size),
                      {"after the crash the file is whole: the old bytes or the new"});
        // Starting over the folder and reading the file must not leave further names behind.
        EXPECT_EQ(Tree_Of(folder.Path()), std::set<std::string>{Scenario::Big_File});
        // Ends the round's second server, so the next round's server has the folder to itself.
        kernel.Destroy(server);
    }
}

TEST_F(Files_Server, AUsersFilesAreEntriesWhateverTheirNamesAndNoneIsDeleted) {
    Folder folder;
    // Names like the server's own temporaries are a user's names too.
    const std::vector<std::pair<std::string, std::string>> users = {
        {".vorn-files-1-1", "first"}, {".vorn-files-notes", "second"}};
    // Written before the server starts, so it meets these names at startup, when a cleanup by
    // prefix would delete them.
    for (const auto& [name, text] : users)
        Write_File(folder.Path() / name, text);
    const auto results = Start_Server({"--root", folder.Path().string()});
    ASSERT_EQ(results.size(), 4u);
    Expect_Passed(Run_Probe(Scenario::Host_Names, {results[0]}),
                  {"a user's files are listed, whatever their names", "a name of 250 bytes",
                   "a name of 253 bytes", "a name of 254 bytes", "a name of 255 bytes",
                   "refused: a name of 256 bytes", "the user's files are still there"});
    std::set<std::string> expected = {".vorn-files-1-1", ".vorn-files-notes"};
    // The 256-byte name is left out because it must be refused; 255 bytes is the usual longest
    // file name on Linux.
    for (const std::size_t length : {250u, 253u, 254u, 255u})
        expected.insert(std::string(length, 'n'));
    EXPECT_EQ(Tree_Of(folder.Path()), expected);
    // Being listed is not enough: the bytes must be the old ones, which a temporary written under
    // the same name would have replaced.
    for (const auto& [name, text] : users)
        EXPECT_EQ(Read_File(folder.Path() / name), text) << name;
    EXPECT_EQ(Read_File(folder.Path() / std::string(255, 'n')), "255");
}

TEST_F(Files_Server, AWriteTheHostRefusesLeavesNoNewFileAndTheOldBytesOfAnOldOne) {
    Folder folder;
    Write_File(folder.Path() / "kept", "old bytes");
    // The host refuses to write a file past 64 KiB to the server (and only to it).
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise its
    // own limit again afterwards without privileges.
    rlimit small = before;
    small.rlim_cur = 64 * 1024;
    // By default SIGXFSZ kills a process that writes past the limit. An ignored signal stays
    // ignored in a program started from here, so the write fails with an error the server can
    // answer.
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto results = Start_Server({"--root", folder.Path().string()});
    // Limit and handler are put back before the results are asserted, since a failed ASSERT
    // returns at once and would leave the test process limited. The server keeps the limit it was
    // started with, and the probe starts without it.
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, old_handler);
    ASSERT_EQ(results.size(), 4u);
    Expect_Passed(Run_Probe(Scenario::Refused_Writes, {results[0]}),
                  {"a new file whose first write is refused is gone",
                   "an old file whose write is refused keeps its bytes",
                   "a new file whose write fits is there"});
    // The exact set also rules out a temporary left behind by a refused write, not just the
    // refused file itself.
    EXPECT_EQ(Tree_Of(folder.Path()), (std::set<std::string>{"kept", "small"}));
    EXPECT_EQ(Read_File(folder.Path() / "kept"), "old bytes");
    EXPECT_EQ(Read_File(folder.Path() / "small"), "fits");
}

} // namespace
