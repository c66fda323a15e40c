// The text-file provider: writing through versions committed only on a normal close, reading,
// moving between the two on one stream, and the answers for what cannot be opened.
#include <array>
#include <cstring>
#include <string>

#include "library/paths/paths_text_files.hpp"
#include "library/runtime/crtl_stdio.hpp"
#include "library/runtime/file_streams.hpp"
#include "testing/loopback/paths_fixture.hpp"

namespace Vorn::Paths_Tests {

using namespace Testing;
namespace {

using Fake_Files::Access;
using File_Streams::File_Mode;
using File_Streams::Open_Result;
namespace Stdio = Crtl::Stdio;

// Opens a current directory with a few known files and checks after each test that no stream left
// a cap behind. Provider calls take stream numbers that the tests pick themselves, while the Stdio
// calls get theirs from fopen.
class Text_Files : public Paths_Fixture {
  protected:
    // The order matters: the directory is bound and used once before the caps are counted, so that
    // caps which stay open anyway belong to the baseline.
    void SetUp() override {
        Paths_Fixture::SetUp();
        Files->Add_File("a.txt", "alpha");
        Files->Add_File("ten", "0123456789");
        Files->Add_File("log", "old;");
        Files->Add_Directory("sub");
        Files->Add_File("dev/keys", "typed", Fake_Files::Node_Kind::SPECIAL_FILE);
        Bind("Files.Current_Writable_Directory", "", Access::WRITABLE);
        ASSERT_TRUE(Paths::Text_Files::Installed());
        Provider().Exists("a.txt"); // the current directory's client opens once
        Live = Loopback::Live_Caps();
    }

    void TearDown() override {
        // Compared before the base class tears down, while the caps of the fixture are still
        // counted as they were in SetUp.
        EXPECT_EQ(Loopback::Live_Caps(), Live) << "a stream's client was left open";
        Paths_Fixture::TearDown();
    }

    static File_Streams::File_Provider& Provider() { return File_Streams::Provider(); }

    // Stops at a count of zero or less, so a failed read ends the text just as the end of the file
    // does.
    static std::string Read_All(File_Streams::Stream stream) {
        std::array<std::uint8_t, File_Streams::Buffer_Size> buffer;
        std::string text;
        for (int count; (count = Provider().Read(stream, buffer)) > 0;)
            text.append(reinterpret_cast<const char*>(buffer.data()), std::size_t(count));
        return text;
    }

    static bool Write(File_Streams::Stream stream, std::string_view text) {
        return Provider().Write(stream,
                                {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }

    // The number of caps open when no stream is. A test that binds further roles sets it again at
    // its end.
    std::size_t Live = 0;
};

TEST_F(Text_Files, AFileIsCommittedOnlyWhenTheProgramClosesIt) {
    // A new file: created at once, its content only on a committing close.
    Stdio::Stream stream = Stdio::fopen("notes.txt", "w");
    ASSERT_NE(stream, Stdio::Null_Stream);
    const char line[] = "first line\n";
    EXPECT_EQ(Stdio::fwrite(line, 1, std::strlen(line), stream), std::strlen(line));
    EXPECT_EQ(Stdio::fflush(stream), 0);
    // Flushing moves the bytes from the stream's buffer into the uncommitted version; the file
    // itself stays empty.
    EXPECT_EQ(Files->Content("notes.txt"), "");
    // Must come before fclose, which otherwise drops the version, as the next part shows.
    File_Streams::Commit_On_Close(stream);
    EXPECT_EQ(Stdio::fclose(stream), 0);
    EXPECT_EQ(Files->Content("notes.txt"), "first line\n");

    // Rewriting without the commit, or a program ending with the file open, keeps the old.
    stream = Stdio::fopen("notes.txt", "w");
    Stdio::fwrite("lost", 1, 4, stream);
    // The close itself succeeds: dropping an uncommitted version isn't an error.
    EXPECT_EQ(Stdio::fclose(stream), 0);
    EXPECT_EQ(Files->Content("notes.txt"), "first line\n");
    stream = Stdio::fopen("notes.txt", "w");
    Stdio::fwrite("lost too", 1, 8, stream);
    // Stands for the end of the program: open versions are released without a commit, and the
    // stream can still be closed afterwards.
    File_Streams::Release_All();
    EXPECT_EQ(Files->Content("notes.txt"), "first line\n");
    Stdio::fclose(stream);

    // Reading it back through the stream layer.
    stream = Stdio::fopen("notes.txt", "r");
    char buffer[32] = {};
    ASSERT_NE(Stdio::fgets(buffer, sizeof buffer, stream), nullptr);
    EXPECT_STREQ(buffer, "first line\n");
    Stdio::fclose(stream);
    EXPECT_TRUE(Stdio::file_exists("notes.txt"));
    // A directory doesn't count as an existing file.
    EXPECT_FALSE(Stdio::file_exists("sub"));
}

TEST_F(Text_Files, AppendingFollowsTheOldContent) {
    // Appending never creates the file, unlike opening with WRITE_FILE.
    EXPECT_EQ(Provider().Open(4, "missing", File_Mode::APPEND_FILE), Open_Result::NOT_FOUND);
    ASSERT_EQ(Provider().Open(4, "log", File_Mode::APPEND_FILE), Open_Result::OPENED);
    EXPECT_EQ(Provider().Size(4).Size, 4);
    EXPECT_TRUE(Provider().Size(4).Known);
    EXPECT_TRUE(Write(4, "new;"));
    // The 4 bytes of "old;" and the 4 just written make 8, though the file still holds the old 4.
    EXPECT_EQ(Provider().Size(4).Size, 8); // the version's size
    EXPECT_EQ(Files->Content("log"), "old;");
    EXPECT_TRUE(Provider().Close(4, true));
    EXPECT_EQ(Files->Content("log"), "old;new;");
}

TEST_F(Text_Files, ReadingAndWritingOnOneStream) {
    ASSERT_EQ(Provider().Open(5, "ten", File_Mode::READ_FILE), Open_Result::OPENED);
    std::array<std::uint8_t, File_Streams::Buffer_Size> buffer;
    EXPECT_EQ(Provider().Read(5, buffer), 10);
    // Zero marks the end of the file and can be asked for again without an error.
    EXPECT_EQ(Provider().Read(5, buffer), 0);
    EXPECT_FALSE(Write(5, "no"));
    // Resetting to the same mode starts again from the first byte, so the whole content is read a
    // second time.
    EXPECT_EQ(Provider().Reset(5, File_Mode::READ_FILE), Open_Result::OPENED);
    EXPECT_EQ(Read_All(5), "0123456789");
    // Reopened for writing by its kept name.
    ASSERT_EQ(Provider().Reset(5, File_Mode::WRITE_FILE), Open_Result::OPENED);
    EXPECT_TRUE(Write(5, "abc"));
    // Reading back the version before it is committed.
    ASSERT_EQ(Provider().Reset(5, File_Mode::READ_FILE), Open_Result::OPENED);
    // Resetting to read keeps the version that is being written: the stream reads "abc" while the
    // file still holds the digits.
    EXPECT_EQ(Read_All(5), "abc");
    EXPECT_EQ(Files->Content("ten"), "0123456789");
    // Appending goes on in that same version, so the one commit at the close brings in "abc" and
    // "d" together.
    ASSERT_EQ(Provider().Reset(5, File_Mode::APPEND_FILE), Open_Result::OPENED);
    EXPECT_TRUE(Write(5, "d"));
    EXPECT_TRUE(Provider().Close(5, true));
    EXPECT_EQ(Files->Content("ten"), "abcd");

    ASSERT_EQ(Provider().Open(6, "dev/keys", File_Mode::READ_FILE), Open_Result::OPENED);
    EXPECT_EQ(Read_All(6), "typed");
    // A special file can be reset for reading, but its size stays unknown.
    EXPECT_EQ(Provider().Reset(6, File_Mode::READ_FILE), Open_Result::OPENED);
    EXPECT_FALSE(Provider().Size(6).Known);
    EXPECT_TRUE(Provider().Close(6, true));
}

TEST_F(Text_Files, WhatCannotBeOpened) {
    const std::string name_252(252, 'n'); // "//./" and 252 characters: 256 in canonical form
    EXPECT_EQ(Provider().Open(4, name_252, File_Mode::WRITE_FILE), Open_Result::OPENED);
    EXPECT_TRUE(Provider().Close(4, false));
    // One character more makes 257, and the answer is NOT_FOUND even when opening for writing,
    // where a missing file would be created.
    EXPECT_EQ(Provider().Open(4, name_252 + "n", File_Mode::WRITE_FILE), Open_Result::NOT_FOUND);

    // A directory is answered by mode: NOT_FOUND for reading, but NOT_ALLOWED for writing, since
    // the name is already taken.
    EXPECT_EQ(Provider().Open(4, "sub", File_Mode::READ_FILE), Open_Result::NOT_FOUND);
    EXPECT_EQ(Provider().Open(4, "//.", File_Mode::READ_FILE), Open_Result::NOT_FOUND);
    EXPECT_EQ(Provider().Open(4, "nowhere/x", File_Mode::READ_FILE), Open_Result::NOT_FOUND);
    // A path that the syntax refuses comes back as an answer; Open doesn't let the Name_Error
    // through.
    EXPECT_EQ(Provider().Open(4, "/etc/passwd", File_Mode::READ_FILE), Open_Result::NOT_FOUND);
    EXPECT_EQ(Provider().Open(4, "sub", File_Mode::WRITE_FILE), Open_Result::NOT_ALLOWED);
    EXPECT_EQ(Provider().Open(4, "dev/keys", File_Mode::WRITE_FILE), Open_Result::NOT_ALLOWED);
    // The file is there but the directory hands out no cap for it, which is told apart from a
    // missing file.
    Files->No_File_Caps = true;
    EXPECT_EQ(Provider().Open(4, "a.txt", File_Mode::READ_FILE), Open_Result::NOT_ALLOWED);
    Files->No_File_Caps = false;
    // The file is found and may be written, but the request for a new version is refused: that is
    // FAILED, not NOT_ALLOWED.
    Files->Refused = {Interfaces::Files::Writable_File::New_Version_Endpoint};
    EXPECT_EQ(Provider().Open(4, "a.txt", File_Mode::WRITE_FILE), Open_Result::FAILED);
    Files->Refused.clear();

    EXPECT_TRUE(Provider().Exists("dev/keys"));
    EXPECT_FALSE(Provider().Exists("sub"));
    EXPECT_FALSE(Provider().Exists("//."));
    // A malformed path simply doesn't exist; no error reaches the caller.
    EXPECT_FALSE(Provider().Exists("a//b"));

    // A read-only current directory: nothing is made, existing files are still rewritten in
    // a fixed one.
    Bind("Files.Current_Fixed_Directory", "", Access::FIXED);
    EXPECT_EQ(Provider().Open(4, "new", File_Mode::WRITE_FILE), Open_Result::NOT_ALLOWED);
    ASSERT_EQ(Provider().Open(4, "a.txt", File_Mode::WRITE_FILE), Open_Result::OPENED);
    EXPECT_TRUE(Write(4, "beta"));
    EXPECT_TRUE(Provider().Close(4, true));
    EXPECT_EQ(Files->Content("a.txt"), "beta");
    Bind("Files.Current_Directory", "", Access::DIRECTORY);
    // In a plain directory even an existing file can't be rewritten, unlike in the fixed one
    // above.
    EXPECT_EQ(Provider().Open(4, "a.txt", File_Mode::WRITE_FILE), Open_Result::NOT_ALLOWED);
    // The current directory was bound again after SetUp took its count, so the baseline is taken
    // anew for TearDown.
    Live = Loopback::Live_Caps();
}

TEST_F(Text_Files, AFailedCommitIsToldAndKeepsTheOldContent) {
    ASSERT_EQ(Provider().Open(4, "a.txt", File_Mode::WRITE_FILE), Open_Result::OPENED);
    EXPECT_TRUE(Write(4, "changed"));
    Files->Refused = {Interfaces::Files::Transactional_Writable_File::Commit_Endpoint};
    // The result of Close is the only sign of the lost commit, so a caller that ignores it would
    // take the text as saved. TearDown still checks that the stream's client was closed.
    EXPECT_FALSE(Provider().Close(4, true));
    EXPECT_EQ(Files->Content("a.txt"), "alpha");
}

TEST_F(Text_Files, WritingUnderStateGoesToThePackageState) {
    Files->Add_File("library/conf/settings", "library's");
    Files->Add_Directory("state");
    Bind("Files.Package_State", "state", Access::WRITABLE);
    Bind("Files.Package_Library", "library", Access::DIRECTORY);
    ASSERT_EQ(Provider().Open(7, "//state/conf/settings", File_Mode::READ_FILE),
              Open_Result::OPENED);
    EXPECT_EQ(Read_All(7), "library's");
    // The stream was reading the library's file. Resetting it to write resolves the kept name
    // again, creates "conf" in the state and opens the version there, leaving the library alone.
    ASSERT_EQ(Provider().Reset(7, File_Mode::WRITE_FILE), Open_Result::OPENED);
    EXPECT_TRUE(Write(7, "mine"));
    EXPECT_TRUE(Provider().Close(7, true));
    EXPECT_EQ(Files->Content("state/conf/settings"), "mine");
    EXPECT_EQ(Files->Content("library/conf/settings"), "library's");
    // Appending is no rewrite: a file only the library has stays read-only.
    Files->Add_File("library/conf/other", "library's");
    // An append needs the old content, which is only in the library, and it isn't copied up into
    // the state.
    EXPECT_EQ(Provider().Open(7, "//state/conf/other", File_Mode::APPEND_FILE),
              Open_Result::NOT_ALLOWED);
    // This file was rewritten above, so the state has its own copy and appending is allowed.
    ASSERT_EQ(Provider().Open(7, "//state/conf/settings", File_Mode::APPEND_FILE),
              Open_Result::OPENED);
    EXPECT_TRUE(Provider().Close(7, false));
    Live = Loopback::Live_Caps();
}

} // namespace
} // namespace Vorn::Paths_Tests
