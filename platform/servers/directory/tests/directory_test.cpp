// "directory" on the host kernel, with "file", "records" and "kinds" behind it: the probe starts
// them through launchers as the self tests' registry does and runs the directory, version, kind,
// times and record tests, the refusals and init's use; a running directory is handed over to a
// new version through the Replacer while the probe holds its files and subdirectories, which
// reach the new version through the same caps; a tree is saved and restored
// with its files' bytes, kinds and times; damaged states are refused.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "library/interfaces/common/transactional.hpp"
#include "library/lists/core_files.hpp"
#include "library/lists/lists_format.hpp"

#include "library/interfaces/streams/reader.hpp"
#include "library/interfaces/streams/stream.hpp"
#include "platform/servers/directory/directory_server_state.hpp"
#include "platform/servers/directory/tests/directory_probe_scenarios.hpp"
#include "platform/servers/file/tests/file_probe_scenarios.hpp"
#include "platform/servers/file/tests/servers_host.hpp"

namespace {

using namespace Vorn::Testing::Server_Tests;
namespace Scenario = Vorn::Directory_Server::Probe_Scenarios;
namespace State = Vorn::Directory_Server::State;
namespace File_State = Vorn::File_Server::State;
namespace Stream_Ids = Vorn::Interfaces::Streams::Stream;
using Report = Vorn::Testing::Standins::Probe_Report;
using Vorn::Testing::Standins::Time_Limit_Ms;

// The fixture of all tests below. GoogleTest builds a new one for every test, so the launchers and
// the null stream made in the constructor are shared by the probes and servers of one test and
// never by two tests.
class Directory_Server : public Servers_Host {
  protected:
    Directory_Server() {
        file_launcher_ = kernel.Launcher_Cap("file", VORN_FILE, "");
        directory_launcher_ = kernel.Launcher_Cap("directory", VORN_DIRECTORY, "");
        kinds_launcher_ = kernel.Launcher_Cap("kinds", VORN_KINDS, "");
        records_launcher_ = kernel.Launcher_Cap("records", VORN_RECORDS, "");
        null_stream_ = Null_Stream();
    }

    // Starts with a 0 in every slot and fills them by the enum's index, so the order is the one
    // the probe reads. The directory and replacer slots stay 0 unless given; Control is not set
    // here, and the replacement test puts it in itself.
    std::vector<Host_Cap> Probe_Caps(Host_Cap directory = 0, Host_Cap replacer = 0) {
        std::vector<Host_Cap> caps(Scenario::Slot_Count, 0);
        caps[Scenario::Create_Endpoint] = kernel.Create_Endpoint_Cap();
        caps[Scenario::Cap_Sets] = Cap_Sets(VORN_CAP_SETS);
        caps[Scenario::Clock] = Clock();
        caps[Scenario::File_Launcher] = file_launcher_;
        caps[Scenario::Directory_Launcher] = directory_launcher_;
        caps[Scenario::Kinds_Launcher] = kinds_launcher_;
        caps[Scenario::Records_Launcher] = records_launcher_;
        caps[Scenario::Null_Stream] = null_stream_;
        caps[Scenario::Replacer] = replacer;
        caps[Scenario::Directory] = directory;
        return caps;
    }

    // The scenario is put in front, which moves the given words up by one: After_Kill with {Size}
    // launches the probe with {14, 262144}, so the size is its word 1.
    Report Probe(Word scenario, Host_Cap directory = 0, std::vector<Word> words = {}) {
        words.insert(words.begin(), scenario);
        return Run_Probe(VORN_DIRECTORY_PROBE, Probe_Caps(directory), words);
    }

    // A kinds server with the file and records kinds; its table.
    Host_Cap Kinds_Table() {
        // Results[0] is the registry. It goes to the probe in the directory slot, which is where
        // Setup_Kinds expects it, and is then asked for the table that Start_Directory takes as
        // its kinds.
        const Server kinds = Start("kinds", VORN_KINDS,
                                   {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                    {"Caps.Cap_Set_Service", Cap_Sets(VORN_CAP_SETS)}});
        EXPECT_TRUE(kinds.Success) << kinds.Failure;
        Expect_Passed(Probe(Scenario::Setup_Kinds, kinds.Results[0]), {"the kinds are added"});
        // The table is the registry's ancestor 1.
        const Received table = Call(kinds.Results[0], std::vector<Word>{1});
        EXPECT_EQ(table.Caps.size(), 1u);
        // The EXPECT above does not leave the method, so an answer without caps is caught here
        // before the index and becomes cap 0.
        return table.Caps.empty() ? 0 : table.Caps[0];
    }

    // A directory with the roles Tests.Registry.Start_Directory_Server gives it, over a host
    // folder when one is named.
    Server Start_Directory(Host_Cap kinds, Host_Cap saved = 0, const std::string& folder = "") {
        // The same roles for a new, a restored and a host folder's directory; the two optional
        // parts are added below only when they are given.
        std::vector<std::pair<std::string, Host_Cap>> caps = {
            {"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
            {"Caps.Cap_Set_Service", Cap_Sets(VORN_CAP_SETS)},
            {"Time.Clock_Service", Clock()},
            {"File_Launch", file_launcher_},
            {"Directory_Launch", directory_launcher_},
            {"Kinds", kinds}};
        // Without a saved state the role is left out altogether rather than passed as cap 0.
        if (saved != 0)
            caps.emplace_back("Saved", saved);
        if (folder.empty())
            return Start("directory", VORN_DIRECTORY, caps);
        return Start("directory", VORN_DIRECTORY, caps, {{"Host_Folder", folder}});
    }

    // Gets a server's saved state through its control cap, by way of the file probe's State
    // scenario. The answer is two words, 0 for success and then the state's length, with the bytes
    // in the buffer; anything else gives empty bytes, which the caller has to check for.
    Bytes State_Of(Host_Cap control) {
        const Received got = Run_Probe_For_Bytes(
            VORN_FILE_PROBE, {control}, {Vorn::File_Server::Probe_Scenarios::State}, 256 * 1024);
        if (got.Is_Error || got.Words.size() != 2 || got.Words[0] != 0)
            return {};
        // The length is the probe's word, so it is held to the buffer's size: the copy never runs
        // past the end, and a longer state would come back cut.
        return Bytes(got.Buffer.begin(),
                     got.Buffer.begin() + std::min<std::size_t>(got.Words[1], got.Buffer.size()));
    }

  private:
    // A stream that reads nothing and takes every write: Read answers 0 bytes.
    Host_Cap Null_Stream() {
        // The single word 0 is the count of bytes read. A message that carries no reply cap is not
        // answered.
        const Host_Cap read =
            kernel.Create_Host_Endpoint(Stream_Ids::Read_Endpoint, 0, [this](Received& in) {
                Message m;
                m.Words = {0};
                if (in.Reply != 0)
                    kernel.Host_Reply(in.Reply, std::move(m));
            });
        // The written bytes are not looked at; the empty answer is what lets the writer go on.
        const Host_Cap write =
            kernel.Create_Host_Endpoint(Stream_Ids::Write_Endpoint, 0, [this](Received& in) {
                if (in.Reply != 0)
                    kernel.Host_Reply(in.Reply, Message{});
            });
        // Streams.Stream's methods in their slots, Reader's Read then Writer's Write; its
        // ancestor 1 is the Reader view, whose one method is Read.
        const Host_Cap reader = Interface({read}, 0);
        // A method's place in the list is its slot number, so read must stay at 0 and write at 1.
        // The reader has to be made first, because its cap is the ancestor given here.
        return Interface({read, write}, reader);
    }

    // An interface endpoint that answers the pages of its method caps and its one ancestor.
    Host_Cap Interface(std::vector<Host_Cap> methods, Host_Cap ancestor) {
        // Handles two kinds of call: the single word 1 asks for the ancestor, and anything else is
        // taken as a page request with the first slot in word 1 and the count in word 2. The
        // lambda keeps its own copies of methods and ancestor, since it runs long after this
        // method has returned.
        return kernel.Create_Host_Endpoint(
            ancestor != 0 ? Stream_Ids::Stream_Interface
                          : Vorn::Interfaces::Streams::Reader::Reader_Interface,
            0, [this, methods, ancestor](Received& in) {
                Message m;
                if (in.Words.size() == 1 && in.Words[0] == 1 && ancestor != 0) {
                    m.Caps = {ancestor};
                } else {
                    // Missing words count as 0, which gives an empty page. With the two stream
                    // methods, first 1 and count 5 yields just the write cap, as the loop also
                    // stops at the end of the list. The reader has no ancestor, so the single word
                    // 1 lands here too and is answered with no caps.
                    const Word first = in.Words.size() > 1 ? in.Words[1] : 0;
                    const Word count = in.Words.size() > 2 ? in.Words[2] : 0;
                    for (Word i = first; i < methods.size() && i < first + count; ++i)
                        m.Caps.push_back(methods[i]);
                }
                if (in.Reply != 0)
                    kernel.Host_Reply(in.Reply, std::move(m));
            });
    }

    // Filled once by the constructor. Probe_Caps hands out all five, and Start_Directory reuses
    // the file and directory launchers as roles of the directory itself.
    Host_Cap file_launcher_ = 0, directory_launcher_ = 0, kinds_launcher_ = 0,
             records_launcher_ = 0, null_stream_ = 0;
};

TEST_F(Directory_Server, TheDirectoryTestsOfTheSelfTestsPass) {
    struct Case {
        const char* Title;
        Word Scenario;
    };
    const std::vector<Case> cases = {
        {"directory test", Scenario::Directory_Test},
        {"version test", Scenario::Version_Test},
        {"kind test", Scenario::Kind_Test},
        {"times test", Scenario::Times_Test},
        {"records through a kinded directory", Scenario::Records_Test},
        {"refusals", Scenario::Refusals},
        {"init's use", Scenario::Init_Use},
    };
    // These scenarios get no directory, replacer or control cap: the probe starts the servers it
    // needs through the launchers. Each one runs in its own probe, so one that fails does not keep
    // the next from running.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        const Report report = Probe(c.Scenario);
        EXPECT_TRUE(report.Answered);
        EXPECT_EQ(report.Failures, 0u) << report.Text;
        // No failures alone would also be true of a probe that checked nothing, so it must have
        // reported something as well.
        EXPECT_FALSE(report.Text.empty());
    }
}

TEST_F(Directory_Server, ANewVersionTakesOverTheEntriesTheirServersTheKindsAndTheTimes) {
    const Host_Cap kinds = Kinds_Table();
    const Server first = Start_Directory(kinds);
    ASSERT_TRUE(first.Success) << first.Failure;
    // Results[0], the directory, and Results[1], its control cap, are both used below, so the test
    // stops here if the start gave a different number of caps.
    ASSERT_EQ(first.Results.size(), 3u);
    const Server replacer = Start("replacer", VORN_REPLACER,
                                  {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                   {"Processes.Kernel_Replacer", kernel.Kernel_Cap(32)}});
    ASSERT_TRUE(replacer.Success) << replacer.Failure;

    // The probe hands the directory over through the Replacer and checks it through the caps it
    // made before.
    std::vector<Host_Cap> caps = Probe_Caps(first.Results[0], replacer.Results[0]);
    // The control cap must belong to the same server as the directory cap in the other slot, since
    // the probe replaces the one and then checks the other.
    caps[Scenario::Control] = first.Results[1];
    const Report report = Run_Probe(VORN_DIRECTORY_PROBE, caps, {Scenario::Replace});
    Expect_Passed(report,
                  {"the replacement did not commit", "the entries are not the old version's",
                   "the file's size is wrong, the file lost its kind",
                   "the directory's times changed in the handover", "the new version has no kinds",
                   "the read-only file from before is wrong, the read-only directory from before "
                   "is wrong",
                   "the deleted file still answers",
                   "the entries were not deleted, the deleted directory still answers"});
    EXPECT_FALSE(kernel.Alive(first.Process)); // retired by the commit
}

TEST_F(Directory_Server, ASavedTreeComesBackWithItsFilesAndADamagedStateIsRefused) {
    const Host_Cap kinds = Kinds_Table();
    const Server first = Start_Directory(kinds);
    ASSERT_TRUE(first.Success) << first.Failure;
    Expect_Passed(Probe(Scenario::Write_Tree, first.Results[0]), {"a tree is written"});
    // Taken after the probe has written its tree and while the server still runs. The bytes are a
    // header followed by the directory's own part, which Parse_State separates.
    const Bytes saved = State_Of(first.Results[1]);
    const Parsed_State parsed = Parse_State(saved);
    ASSERT_TRUE(parsed.Read);
    const State::Directory_State state = State::Decode(parsed.Own);
    ASSERT_EQ(state.Entries.size(), 3u);
    // A file entry's saved state is itself a whole state with its own header, so it is parsed the
    // same way again before the file's part can be decoded. Its creation time is what the
    // read-back is compared with.
    const File_State::File_State memo = File_State::Decode(Parse_State(state.Entries[0].Saved).Own);
    // The first server has to be gone before the restored one is tried, so that nothing read below
    // can come from it.
    kernel.Destroy(first.Process);

    const Server restored = Start_Directory(kinds, Saved(saved));
    ASSERT_TRUE(restored.Success) << restored.Failure;
    // Launch words are 32 bits wide, so a time travels as two words, the low half first:
    // 0x100000002 becomes 2 and then 1. The three times below fill words 1 to 6, after the
    // scenario.
    const auto word = [](std::uint64_t t, int half) { return static_cast<Word>(t >> (32 * half)); };
    Expect_Passed(
        Probe(Scenario::Read_Tree, restored.Results[0],
              {word(state.Created, 0), word(state.Created, 1), word(state.Modified, 0),
               word(state.Modified, 1), word(memo.File.Created, 0), word(memo.File.Created, 1)}),
        {"the entries came back in their order", "the files came back with their bytes and kinds",
         "the times came back", "the restored directory is written and its files deleted"});

    // The own part is the tail of the saved bytes, so cutting off its size leaves the header. The
    // damaged states keep this good header, which means that a refusal comes from the directory's
    // part and not from the frame around it.
    const Bytes header(saved.begin(), saved.end() - static_cast<std::ptrdiff_t>(parsed.Own.size()));
    const auto with = [&](const State::Directory_State& own) {
        Bytes bytes = header;
        const Bytes encoded = State::Encode(own);
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
        return bytes;
    };
    // Every damaged state is a copy of the decoded good one with one thing changed, so that change
    // is the only possible reason for the refusal.
    State::Directory_State twice = state;
    twice.Entries[1].Name = twice.Entries[0].Name;
    State::Directory_State slashed = state;
    slashed.Entries[0].Name = "a/b";
    State::Directory_State late = state;
    // The next serial itself is the lowest value that is refused, as an entry's serial must be
    // below it.
    late.Entries[0].Serial = late.Next_Serial;
    State::Directory_State broken = state;
    broken.Entries[0].Saved.resize(broken.Entries[0].Saved.size() - 3);
    // A file's state whose own part its server does not read: another format word.
    State::Directory_State refused_file = state;
    {
        // The flipped byte is the first of the file's own part: in a state of 100 bytes with an
        // own part of 40 it is byte 60. The length does not change, so the directory still finds
        // the file's state whole and passes it on, and the refusal comes from the file server.
        Bytes& file_state = refused_file.Entries[0].Saved;
        const std::size_t own = File_State::Own_Part(file_state, "").size();
        file_state[file_state.size() - own] ^= 0xFF;
    }
    State::Directory_State unknown = state;
    // The state is well formed, so decoding it succeeds; it fails later, when the entry's server
    // is to be started with a kind that the table lacks.
    unknown.Entries[2].Kind = 0x1234;
    struct Case {
        const char* Title;
        Bytes State;
        const char* Message;
    };
    const std::vector<Case> cases = {
        {"a state cut short", Bytes(saved.begin(), saved.end() - 1), "directory: "},
        {"two entries of one name", with(twice), "directory: two entries named 'memo'"},
        {"a name no entry can have", with(slashed),
         "directory: an entry of a name no entry can have"},
        {"a serial past the next", with(late), "directory: an entry's serial"},
        {"a file's state cut short", with(broken),
         "directory: the saved state of 'memo' is not whole"},
        {"a file's state its server refuses", with(refused_file),
         "directory: the entries did not come back: "},
        {"a file of a kind the table does not have", with(unknown),
         "directory: the entries did not come back: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        // Uses the same kinds table as the good restore above, so the saved bytes are all that
        // differs.
        const Server refused = Start_Directory(kinds, Saved(c.State));
        EXPECT_FALSE(refused.Success);
        // Looks for the message inside the failure text rather than comparing the whole, because
        // some cases give just the beginning: the rest depends on where the cut falls or on what
        // the file server answered.
        EXPECT_NE(refused.Failure.find(c.Message), std::string::npos) << refused.Failure;
        // A start that failed must not hand out caps to a directory that is only half restored.
        EXPECT_TRUE(refused.Results.empty());
    }
}

namespace fs = std::filesystem;

// A folder of the test's own, removed at the end.
class Folder {
  public:
    Folder() {
        // mkdtemp writes the name it chose over the X's, so the pattern has to be a string of its
        // own that can be changed.
        std::string pattern = (fs::temp_directory_path() / "vorn-directory-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    // The overload with an error code is used because an exception leaving a destructor would end
    // the whole test program. remove_all deletes symbolic links themselves and does not follow
    // them, so a folder that links to another one leaves that one alone.
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// Replaces a file that exists already. The stream is a temporary, so the file is flushed and
// closed when the statement ends, before a server can look at it.
void Write_File(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected bytes fails
// for a missing file without an error of its own.
std::string Read_File(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists paths relative to the folder: the prefix counts the separator too, so for "/tmp/a" it is
// 7, and "/tmp/a/inner/deep" becomes "inner/deep". The iterator does not enter linked directories
// by default, so a link to ".." is one name and not an endless walk.
std::set<std::string> Tree_Of(const fs::path& folder) {
    std::set<std::string> names;
    const std::size_t prefix = folder.string().size() + 1;
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it)
        names.insert(it->path().string().substr(prefix));
    return names;
}

TEST_F(Directory_Server, AHostFolderIsServedThroughDirectoryAndFileServers) {
    Folder outside, folder;
    Write_File(outside.Path() / "secret", "secret bytes");
    // The served folder lies one level below the temporary one, so that the link to ".." leads out
    // of what is served but still into a folder this test owns.
    const fs::path root = folder.Path() / "root";
    fs::create_directories(root / "inner");
    Write_File(root / "plain", "plain bytes");
    Write_File(root / "inner" / "deep", "deep bytes");
    // This name starts like the copies the file server leaves next to its files, yet it belongs to
    // the user. It must not become an entry, and its bytes must be the same at the end.
    Write_File(root / ".vorn-files-user", "mine");
    {
        namespace Core = Vorn::Interfaces::Core::Files;
        // Builds a record file by hand, the format's header followed by one row, so that the probe
        // can read rows that no file server has written.
        Vorn::Lists::Bytes list =
            Vorn::Lists::Format::Header(Core::Record_Type_Id, Core::Field_Table());
        const auto row = Core::To_Bytes({"alpha", Core::File_Kind::ORDINARY_FILE, 10, 1, 2});
        list.insert(list.end(), row.begin(), row.end());
        Write_File(root / "listing", std::string(list.begin(), list.end()));
    }
    fs::create_directory_symlink(outside.Path(), root / Scenario::Link_Out);
    fs::create_directory_symlink("..", root / Scenario::Link_Up);
    // Opening a pipe for reading normally blocks until someone writes to it, so a server that
    // treated this one as a file could hang.
    ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);

    const Server directory = Start_Directory(Kinds_Table(), 0, root.string());
    ASSERT_TRUE(directory.Success) << directory.Failure;
    Expect_Passed(Probe(Scenario::Host_Tree, directory.Results[0]),
                  {"the folder's files and subfolders are the entries, links and pipes are not",
                   "a file's bytes, size and kind are the folder's",
                   "a record file of the folder is read row by row",
                   "a file written is written in the folder",
                   "a renamed file is written under its new name",
                   "a file made in a subfolder is made in the folder", "no path leaves the folder",
                   "a file deleted is gone from the folder, and its server with it",
                   "a subfolder with files is not deleted"});
    // The host folder itself is compared, not what the servers say of it: "plain" is gone,
    // "inner/made" is new, and the links and the pipe are still there although they are no
    // entries.
    EXPECT_EQ(Tree_Of(root),
              (std::set<std::string>{".vorn-files-user", "inner", "inner/deep", "inner/made",
                                     "listing", Scenario::Link_Out, Scenario::Link_Up, "pipe"}));
    EXPECT_EQ(Read_File(root / "inner" / "made"), "new");
    EXPECT_EQ(Read_File(root / ".vorn-files-user"), "mine");
    EXPECT_EQ(Read_File(outside.Path() / "secret"), "secret bytes");
    // Checks the other side of the link: nothing was created, renamed or deleted in the folder it
    // points to.
    EXPECT_EQ(Tree_Of(outside.Path()), std::set<std::string>{"secret"});
}

TEST_F(Directory_Server, AFileServerKilledDuringACommitLeavesItsHostFileWhole) {
    constexpr Word Size = 256 * 1024;
    Folder folder;
    const fs::path big = folder.Path() / Scenario::Big_File;
    Write_File(big, std::string(Size, 'A'));
    const Host_Cap kinds = Kinds_Table();
    // The moment of the kill is the file server's progress: as it takes its n-th Commit call.
    int commits_taken = 0;
    Vorn::Host_Kernel::Process_Id file = 0;
    // Names just the Commit endpoint in the trace. The sink below searches for that name, so
    // without this it would never count a commit.
    kernel.Trace.Names = [](Vorn::Host_Kernel::Endpoint_Id id) -> std::string_view {
        return id == Vorn::Interfaces::Common::Transactional::Commit_Endpoint ? "Commit" : "";
    };
    kernel.Trace.Sink = [&](std::string_view line) {
        // "process N (file) receive ...: took a call on endpoint ... Commit identifier I"
        if (line.starts_with("process ") && line.find(" (file) ") != std::string_view::npos &&
            line.find(": took a call on ") != std::string_view::npos &&
            line.find(" Commit identifier ") != std::string_view::npos) {
            ++commits_taken;
            // The process number begins after the 8 characters of "process " and ends at the next
            // space: in "process 12 (file)" that space is at 10, which leaves "12". This is the
            // process the test kills.
            file = static_cast<Vorn::Host_Kernel::Process_Id>(
                std::stoul(std::string(line.substr(8, line.find(' ', 8) - 8))));
        }
    };
    // Round n kills at the n-th commit, so the kill falls after 0, 1 and 2 finished ones. The
    // folder is kept between rounds, and a round may begin with either letter in the file.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Server directory = Start_Directory(kinds, 0, folder.Path().string());
        ASSERT_TRUE(directory.Success) << directory.Failure;
        Vorn::Host_Kernel::Process_Options options;
        options.Name = "probe";
        options.Executable = VORN_DIRECTORY_PROBE;
        std::string error;
        // The probe is launched by hand here because the test has to act while the launch call is
        // still open: it starts the call, runs the kernel up to the commit, kills the file server
        // and only then waits for the report.
        const auto probe = kernel.Create_Process(options, error);
        ASSERT_NE(probe, 0u) << error;
        Message run;
        run.Words = {Scenario::Commit_Loop, Size};
        run.Caps = Probe_Caps(directory.Results[0]);
        run.Has_Buffer = true;
        run.Writable = true;
        run.Buffer.assign(Report_Size, 0);
        std::optional<Received> ended;
        kernel.Host_Call(kernel.Launch_Cap(probe), std::move(run),
                         [&](Received& in) { ended = in; });
        // Commits from earlier rounds or from the directory's start must not bring the kill
        // forward, so counting starts just before the kernel is run.
        commits_taken = 0;
        // Also stops when the probe ends early; otherwise a loop that failed at once would show up
        // only as a timeout. The next line tells the two apart and prints the probe's report.
        ASSERT_TRUE(kernel.Run_Until([&] { return ended.has_value() || commits_taken >= round; },
                                     Time_Limit_Ms));
        ASSERT_FALSE(ended.has_value()) << Read_Report(*ended).Text;
        ASSERT_TRUE(kernel.Alive(file));
        // No kernel step runs between the count reaching the round and this call, so the server
        // dies with the commit taken but not answered.
        kernel.Destroy(file);
        ASSERT_TRUE(kernel.Run_Until([&] { return ended.has_value(); }, Time_Limit_Ms));
        // The commit during which the server was killed must not be counted as done by the probe:
        // in round 1 it reports 0, in round 3 it reports 2.
        EXPECT_NE(Read_Report(*ended).Text.find("commits before the server ended: " +
                                                std::to_string(round - 1)),
                  std::string::npos)
            << Read_Report(*ended).Text;
        kernel.Destroy(directory.Process);

        const std::string bytes = Read_File(big);
        // A mix of both letters or a shorter file would mean that the commit could be seen half
        // done. Both outcomes are right, since the kill may come before or after the exchange.
        EXPECT_TRUE(bytes == std::string(Size, 'A') || bytes == std::string(Size, 'B'));
        // Anything else is a whole copy: killed between naming its new bytes and exchanging
        // them, or between the exchange and the old bytes' going.
        for (const std::string& name : Tree_Of(folder.Path())) {
            if (name == Scenario::Big_File)
                continue;
            EXPECT_TRUE(name.starts_with(".vorn-files-")) << name;
            const std::string copy = Read_File(folder.Path() / name);
            EXPECT_TRUE(copy == std::string(Size, 'A') || copy == std::string(Size, 'B')) << name;
            // Cleared away so that the next round finds only its own leftovers, and so that the
            // new directory below starts without them.
            fs::remove(folder.Path() / name);
        }
        const Server again = Start_Directory(kinds, 0, folder.Path().string());
        ASSERT_TRUE(again.Success) << again.Failure;
        Expect_Passed(Probe(Scenario::After_Kill, again.Results[0], {Size}),
                      {"after the kill the file is whole: the old bytes or the new"});
        // The next round starts a directory over the same folder, so this one has to end first.
        kernel.Destroy(again.Process);
    }
}

TEST_F(Directory_Server, AWriteTheHostRefusesLeavesNoNewFileAndTheOldBytesOfAnOldOne) {
    Folder folder;
    Write_File(folder.Path() / "kept", "old bytes");
    const Server directory = Start_Directory(Kinds_Table(), 0, folder.Path().string());
    ASSERT_TRUE(directory.Success) << directory.Failure;
    // The host refuses to write a file past 64 KiB to the file servers started meanwhile (the
    // probe's launches start them), and only to them.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Only the soft limit is lowered. The hard one stays as it was, which is what lets the process
    // raise its limit again afterwards without privileges.
    rlimit small = before;
    small.rlim_cur = 64 * 1024;
    // By default SIGXFSZ ends a process that writes past the limit. Ignored, the write fails with
    // an error instead, and a new process inherits both the limit and the ignored signal, so the
    // file server gets to handle the refusal.
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Report report = Probe(Scenario::Refused_Writes, directory.Results[0]);
    // Limit and signal are put back before the report is judged, so that neither a failing check
    // nor the test program's own output runs under the small limit. The directory server was
    // started before the change and never had it.
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, old_handler);
    Expect_Passed(report, {"a new file whose first write is refused is gone",
                           "an old file whose write is refused keeps its bytes",
                           "a new file whose write fits is there"});
    // The refused new file must be missing from the host folder, and no partial copy may be left
    // beside the two files.
    EXPECT_EQ(Tree_Of(folder.Path()), (std::set<std::string>{"kept", "small"}));
    EXPECT_EQ(Read_File(folder.Path() / "kept"), "old bytes");
    EXPECT_EQ(Read_File(folder.Path() / "small"), "fits");
}

} // namespace
