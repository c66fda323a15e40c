// File streams of the stream layer against a provider that keeps real files: commit on close,
// release at the end of the program, the errno of each failure, seeking and giving bytes back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "library/kernel/errors.hpp"
#include "library/runtime/crtl.hpp"
#include "library/runtime/crtl_stdio.hpp"
#include "library/runtime/file_streams.hpp"

using namespace Vorn;
namespace io = Vorn::Crtl::Stdio;
using File_Streams::File_Mode;
using File_Streams::Open_Result;
using io::Stream;

namespace {

// Files by name; a stream being written holds a new version that only a committing close
// makes the file's content.
class Files final : public File_Streams::File_Provider {
  public:
    // The version is the content this stream sees: a copy of the file when reading or appending,
    // empty when writing. Changes stay in it until a committing close.
    struct Open_File {
        std::string name;
        File_Mode mode = File_Mode::READ_FILE;
        std::string version;
        std::size_t read_at = 0;
    };

    Open_Result Open(Stream stream, std::string_view name, File_Mode mode) override {
        std::string key(name);
        // The prefix is tested first, so a locked name is refused in every mode, whether or not
        // the file exists.
        if (key.starts_with("locked"))
            return Open_Result::NOT_ALLOWED;
        if (mode == File_Mode::READ_FILE && !files.contains(key))
            return Open_Result::NOT_FOUND;
        streams[stream] = Open_File{key, mode, mode == File_Mode::WRITE_FILE ? "" : files[key], 0};
        return Open_Result::OPENED;
    }
    bool Exists(std::string_view name) override { return files.contains(std::string(name)); }
    // The stream keeps its name but gets a fresh version, so anything written and not committed is
    // dropped. The count lets a test tell a reopening from reading on.
    Open_Result Reset(Stream stream, File_Mode mode) override {
        ++resets;
        Open_File& file = streams.at(stream);
        file.mode = mode;
        file.read_at = 0;
        file.version = mode == File_Mode::WRITE_FILE ? "" : files[file.name];
        return Open_Result::OPENED;
    }
    int Read(Stream stream, std::span<std::uint8_t, 1024> buffer) override {
        ++reads;
        // Claims 2000 bytes for a 1024-byte buffer and leaves the buffer untouched, to show that
        // the stream layer checks the count.
        if (over_deliver)
            return 2000;
        Open_File& file = streams.at(stream);
        // At the end of the version nothing is left, so n is 0, which the caller takes as the end
        // of the file.
        std::size_t n = std::min(buffer.size(), file.version.size() - file.read_at);
        std::copy_n(file.version.begin() + static_cast<std::ptrdiff_t>(file.read_at), n,
                    buffer.begin());
        file.read_at += n;
        return static_cast<int>(n);
    }
    bool Write(Stream stream, std::span<const std::uint8_t> bytes) override {
        // Recorded before the refusal, so the list holds attempted writes as well as those that
        // were done.
        writes.push_back(bytes.size());
        if (refuse_writes)
            return false;
        streams.at(stream).version.append(bytes.begin(), bytes.end());
        return true;
    }
    File_Streams::File_Size Size(Stream stream) override {
        return {static_cast<std::int64_t>(streams.at(stream).version.size()), size_known};
    }
    bool Close(Stream stream, bool commit) override {
        closes.push_back({stream, commit});
        // Copied out before the erase, because the name and version are still needed for the
        // commit. The stream is gone afterwards even when the commit is refused.
        Open_File file = streams.at(stream);
        streams.erase(stream);
        if (commit && !refuse_commits)
            files[file.name] = file.version;
        return !(commit && refuse_commits);
    }

    std::map<std::string, std::string> files;
    std::map<Stream, Open_File> streams;
    std::vector<std::size_t> writes;
    std::vector<std::pair<Stream, bool>> closes;
    int resets = 0;
    int reads = 0;
    bool refuse_writes = false;
    bool refuse_commits = false;
    bool size_known = true;
    bool over_deliver = false;
};

// Each test gets a new provider, while the table of open streams is shared by the whole program.
struct File_Stream_Test : ::testing::Test {
    void SetUp() override {
        auto owned = std::make_unique<Files>();
        // The stream layer takes ownership in the next line. This plain pointer lets the tests
        // look inside the provider, and holds only while that provider stays set.
        files = owned.get();
        File_Streams::Set_Provider(std::move(owned));
        Crtl::Set_Errno(0);
    }
    void TearDown() override {
        // Tests expect particular handles, such as 4 for the first file, so no stream may stay
        // open into the next test. This runs before the next SetUp changes the provider, so each
        // stream closes against the one that opened it.
        for (Stream s = File_Streams::First_File_Stream; s <= File_Streams::Last_File_Stream; ++s)
            if (File_Streams::Is_Open(s))
                io::fclose(s);
    }
    // Returns the stream still open, so the caller decides whether to commit it. The text may
    // still be in the buffer.
    Stream Write_File(std::string_view name, std::string_view text, std::string_view mode = "w") {
        Stream s = io::fopen(name, mode);
        EXPECT_NE(s, 0);
        EXPECT_EQ(io::fwrite(text.data(), 1, text.size(), s), text.size());
        return s;
    }
    std::string Read_All(Stream s) {
        std::string text;
        // c is an int so that a byte of 255 is not mistaken for End_Of_File, which is negative.
        for (int c = io::fgetc(s); c != io::End_Of_File; c = io::fgetc(s))
            text.push_back(static_cast<char>(c));
        return text;
    }
    Files* files = nullptr;
};

} // namespace

TEST_F(File_Stream_Test, AFileMarkedForCommitIsCommittedWhenClosed) {
    std::string text(1500, 'x');
    Stream s = Write_File("notes", text);
    // Of the 1500 bytes, 1024 went out when the buffer filled. The other 476 reach the provider
    // only in fclose, before the commit.
    EXPECT_EQ(files->writes, (std::vector<std::size_t>{1024})); // fully buffered
    File_Streams::Commit_On_Close(s);
    EXPECT_EQ(io::fclose(s), 0);
    EXPECT_EQ(files->files.at("notes"), text);
    EXPECT_FALSE(File_Streams::Is_Open(s));

    // Closed without the mark, a file is ended without commit.
    Stream again = Write_File("notes", "other");
    EXPECT_EQ(io::fclose(again), 0);
    EXPECT_EQ(files->files.at("notes"), text);
}

TEST_F(File_Stream_Test, AFileLeftOpenAtTheEndIsReleasedAndItsBufferedOutputLost) {
    Stream s = Write_File("log", "buffered, never written");
    File_Streams::Commit_On_Close(s);
    File_Streams::Release_All();
    ASSERT_EQ(files->closes.size(), 1u);
    // The release closes without commit although the stream was marked, so a program that ends
    // early does not replace the file with half of its output.
    EXPECT_EQ(files->closes[0], std::make_pair(s, false));
    EXPECT_TRUE(File_Streams::Is_Released(s));
    EXPECT_EQ(io::fopen("next", "w"), s + 1); // the released handle stays in use

    // Closing a released stream succeeds without calling the provider again: the count of closes
    // stays 1. Only now is the handle free, and the next open gets it.
    EXPECT_EQ(io::fclose(s), 0);
    EXPECT_TRUE(files->writes.empty());
    EXPECT_FALSE(files->files.contains("log"));
    EXPECT_EQ(files->closes.size(), 1u);
    EXPECT_EQ(io::fopen("again", "w"), s);
}

TEST_F(File_Stream_Test, ACommittingCloseAfterAFailedWriteReportsTheFailure) {
    files->refuse_writes = true;
    Stream s = io::fopen("full", "w");
    // 1100 bytes pass the 1024-byte buffer, so the refused write happens inside fwrite and not
    // later at the close.
    std::string text(1100, 'y');
    // The buffer fills and its write is refused: the call is not reported as done.
    EXPECT_EQ(io::fwrite(text.data(), 1, text.size(), s), 0u);
    EXPECT_EQ(Crtl::Errno(), 5);
    EXPECT_TRUE(io::ferror(s));
    // The error sticks: later writes and flushes fail as well, until the stream is closed.
    EXPECT_EQ(io::fputc('z', s), -1);
    EXPECT_EQ(io::fflush(s), -1);
    File_Streams::Commit_On_Close(s);
    // Cleared so that the 5 seen below can only come from fclose.
    Crtl::Set_Errno(0);
    EXPECT_EQ(io::fclose(s), -1);
    EXPECT_EQ(Crtl::Errno(), 5);
    // The failed write turns the marked close into one without commit, so no cut-off file is kept.
    // The handle is given up all the same.
    EXPECT_EQ(files->closes.back(), std::make_pair(s, false));
    EXPECT_FALSE(files->files.contains("full"));
    EXPECT_FALSE(File_Streams::Is_Open(s));

    // A commit the provider refuses is reported the same way.
    files->refuse_writes = false;
    files->refuse_commits = true;
    Stream t = Write_File("full", "ok");
    File_Streams::Commit_On_Close(t);
    EXPECT_EQ(io::fclose(t), -1);
    EXPECT_EQ(Crtl::Errno(), 5);
    EXPECT_FALSE(File_Streams::Is_Open(t));
}

TEST_F(File_Stream_Test, OpeningFailuresSetTheirErrno) {
    files->files["present"] = "x";
    struct Case {
        std::string name;
        std::string mode;
        int code;
    };
    // The third name is 1025 characters long and gets its own errno, 36, though the provider would
    // have accepted it.
    for (const Case& c : {Case{"absent", "r", 2}, Case{"locked-file", "w", 13},
                          Case{std::string(1025, 'n'), "w", 36}}) {
        Crtl::Set_Errno(0);
        EXPECT_EQ(io::fopen(c.name, c.mode), 0) << c.name;
        EXPECT_EQ(Crtl::Errno(), c.code) << c.name;
    }
    // File streams have the handles 4 to 11, so eight can be open at once and the ninth open fails
    // with 24. The same file may be open several times.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(io::fopen("present", "r"), 4 + i);
    EXPECT_EQ(io::fopen("present", "r"), 0);
    EXPECT_EQ(Crtl::Errno(), 24);

    // Frees the eight streams while their provider is still set. The second TearDown at the end of
    // the test then finds nothing open.
    TearDown();
    File_Streams::Set_Provider(nullptr);
    // Without a provider, opening fails with the same errno as an absent file.
    EXPECT_EQ(io::fopen("present", "r"), 0);
    EXPECT_EQ(Crtl::Errno(), 2);
    EXPECT_FALSE(io::file_exists("present"));
}

TEST_F(File_Stream_Test, BadHandlesAndOverflowingSizes) {
    char buffer[8];
    Crtl::Set_Errno(0);
    // Handle 7 is in the file range but not open, and 12 below is past its end. Both are reported
    // through errno, not thrown.
    EXPECT_EQ(io::fgetc(7), -1);
    EXPECT_EQ(Crtl::Errno(), 9);
    EXPECT_EQ(io::fputc('a', 12), -1);
    EXPECT_EQ(io::fflush(0), 0);
    EXPECT_EQ(io::fileno(5), -1);
    EXPECT_EQ(io::fdopen(3), 0);
    // File descriptors count from 0 and streams from 1, so descriptor 1 is stream 2.
    EXPECT_EQ(io::fdopen(1), 2);
    // A negative handle or a character above 255 is an error of the caller and is thrown, unlike a
    // handle that is merely closed.
    EXPECT_THROW(io::fgetc(-1), Range_Error);
    EXPECT_THROW(io::fputc(256, 2), Range_Error);

    Stream s = Write_File("data", "");
    Crtl::Set_Errno(0);
    // The product is 0x100010000, which cut to 32 bits would be only 0x10000. The call is refused
    // before a byte of the 8-byte buffer reaches the provider.
    EXPECT_EQ(io::fwrite(buffer, 0x10000, 0x10001, s), 0u);
    EXPECT_EQ(Crtl::Errno(), 22);
    Crtl::Set_Errno(0);
    EXPECT_EQ(io::fread(buffer, 0x10000, 0x10001, s), 0u);
    EXPECT_EQ(Crtl::Errno(), 22);
    EXPECT_TRUE(files->writes.empty());
}

TEST_F(File_Stream_Test, AppendingStartsAtTheEndAndTakesNoOtherSeek) {
    files->files["journal"] = "12345";
    Stream s = io::fopen("journal", "r+");
    // "r+" gives an appending stream, whose position starts at the length of the existing content,
    // here 5.
    EXPECT_EQ(File_Streams::Mode(s), File_Mode::APPEND_FILE);
    EXPECT_EQ(io::ftell(s), 5);
    // Seeking to the end is accepted because the stream is there already. Any other target would
    // move away from the end and is refused with 22.
    EXPECT_EQ(io::fseek(s, 0, io::Seek_End), 0);
    EXPECT_EQ(io::fseek(s, 0, io::Seek_Set), -1);
    EXPECT_EQ(Crtl::Errno(), 22);
    io::fputc('6', s);
    File_Streams::Commit_On_Close(s);
    EXPECT_EQ(io::fclose(s), 0);
    EXPECT_EQ(files->files.at("journal"), "123456");
}

TEST_F(File_Stream_Test, SeeksAreReachedByTheNextRead) {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text.push_back(static_cast<char>('a' + i % 26));
    files->files["letters"] = text;
    Stream s = io::fopen("letters", "r");
    ASSERT_EQ(io::fseek(s, 2500, io::Seek_Set), 0);
    EXPECT_EQ(io::ftell(s), 2500);
    EXPECT_EQ(io::fgetc(s), text[2500]);
    // The target lay ahead, so the stream got there by reading on, without reopening the file.
    EXPECT_EQ(files->resets, 0);

    // Backwards: the file is reopened and read forward to the target.
    ASSERT_EQ(io::fseek(s, -2000, io::Seek_Current), 0);
    EXPECT_EQ(io::fgetc(s), text[501]);
    EXPECT_EQ(files->resets, 1);
    EXPECT_EQ(io::ftell(s), 502);

    // Needs the size: 3000 - 1 is 2999, the last letter, and the read after it meets the end.
    ASSERT_EQ(io::fseek(s, -1, io::Seek_End), 0);
    EXPECT_EQ(io::fgetc(s), text.back());
    EXPECT_EQ(io::fgetc(s), -1);
    EXPECT_TRUE(io::feof(s));

    // An unknown origin or a negative target gives 22. A standard stream, which cannot seek at
    // all, gives 29.
    EXPECT_EQ(io::fseek(s, 0, 7), -1);
    EXPECT_EQ(Crtl::Errno(), 22);
    EXPECT_EQ(io::fseek(s, -1, io::Seek_Set), -1);
    EXPECT_EQ(io::fseek(2, 0, io::Seek_Set), -1);
    EXPECT_EQ(Crtl::Errno(), 29);

    // Measuring from the end or going back needs a size the provider knows.
    files->size_known = false;
    Crtl::Set_Errno(0);
    EXPECT_EQ(io::fseek(s, 0, io::Seek_End), -1);
    EXPECT_EQ(Crtl::Errno(), 29);
    // The position is at the end, so 10 lies behind it and counts as going back.
    EXPECT_EQ(io::fseek(s, 10, io::Seek_Set), -1);
    EXPECT_EQ(Crtl::Errno(), 29);

    // Rewinding works without a known size, and it also clears the end that was reached before.
    io::rewind(s);
    EXPECT_FALSE(io::feof(s));
    EXPECT_EQ(Read_All(s), text);
}

TEST_F(File_Stream_Test, OneByteCanBeGivenBackBeforeARead) {
    files->files["word"] = "abc";
    Stream s = io::fopen("word", "r");
    EXPECT_EQ(io::fgetc(s), 'a');
    // The byte given back need not be the one that was read: 'x' takes the place of 'a', and the
    // position goes from 1 back to 0.
    EXPECT_EQ(io::ungetc('x', s), 'x');
    EXPECT_EQ(io::ftell(s), 0);
    EXPECT_EQ(io::ungetc('y', s), -1); // a second byte is refused
    EXPECT_EQ(io::ungetc(-1, s), -1);
    EXPECT_EQ(io::fgetc(s), 'x');
    EXPECT_EQ(io::ftell(s), 1);
    char line[8];
    // The file ends without a line end, so fgets returns the "bc" it has. Only a call that gets no
    // byte at all returns null.
    EXPECT_EQ(io::fgets(line, sizeof line, s), line);
    EXPECT_STREQ(line, "bc");
    EXPECT_EQ(io::fgets(line, sizeof line, s), nullptr);
    // Giving a byte back at the end clears the end mark, so one more byte can be read before the
    // end is met again.
    EXPECT_EQ(io::ungetc('q', s), 'q');
    EXPECT_FALSE(io::feof(s));
    EXPECT_EQ(Read_All(s), "q");
}

TEST_F(File_Stream_Test, AProviderThatOverDeliversEndsTheInputWithAnError) {
    files->files["huge"] = "abc";
    Stream s = io::fopen("huge", "r");
    files->over_deliver = true;
    EXPECT_EQ(io::fgetc(s), -1);
    EXPECT_TRUE(io::ferror(s));
    EXPECT_TRUE(io::feof(s));
}

TEST_F(File_Stream_Test, ReopeningWritesOutWhatWasPendingAndStartsAgain) {
    files->files["draft"] = "old";
    Stream s = io::fopen("draft", "a");
    io::fputc('!', s);
    // The name passed here is not used: the text read below is that of "draft".
    EXPECT_EQ(io::freopen("ignored", "r", s), s);
    // The pending '!' is handed to the provider before the reopening. It was never committed, so
    // the reread gives "old" and not "old!".
    EXPECT_EQ(files->writes, (std::vector<std::size_t>{1}));
    EXPECT_EQ(Read_All(s), "old");
    EXPECT_EQ(io::freopen("ignored", "r", 9), 0);
    EXPECT_EQ(Crtl::Errno(), 9);
}
