// The files family's clients in one process and its in-memory file system in another, on the
// host kernel; each test runs one case of files_cases.cpp.
#include <gtest/gtest.h>

#include "testing/harness/test_pair.hpp"

namespace {

using Vorn::Testing::Harness::Server_And_Client;

// In the server's root the entries are numbered in the order the server adds them, so "notes.txt"
// is 1 and "console" is 4.
TEST(Files_Clients, DirectoryListsItsEntriesWithKindsSizesAndTimes) {
    VORN_EXPECT_CASE(Server_And_Client(), "directory_lists_its_entries_with_kinds_sizes_and_times");
}

TEST(Files_Clients, EntriesComeOutAsNewClientsOfTheirOwn) {
    VORN_EXPECT_CASE(Server_And_Client(), "entries_come_out_as_new_clients_of_their_own");
}

// The server's Memory_Directory refuses a rename to a name already in the directory, and the
// deletion of a directory that still has entries.
TEST(Files_Clients, WritableDirectoryCreatesRenamesAndDeletes) {
    VORN_EXPECT_CASE(Server_And_Client(), "writable_directory_creates_renames_and_deletes");
}

// The server gives a version its own copy of the file's bytes, and Commit copies them back; until
// then the file itself still reads as before.
TEST(Files_Clients, NewVersionChangesTheFileOnlyWhenCommitted) {
    VORN_EXPECT_CASE(Server_And_Client(), "new_version_changes_the_file_only_when_committed");
}

TEST(Files_Clients, EntryIndexesBelowOneAreRefusedBeforeSending) {
    VORN_EXPECT_CASE(Server_And_Client(), "entry_indexes_below_one_are_refused_before_sending");
}

TEST(Files_Clients, TextsThatDoNotFitAreRefusedBeforeSending) {
    VORN_EXPECT_CASE(Server_And_Client(), "texts_that_do_not_fit_are_refused_before_sending");
}

// The server keeps just the stream's cap in a special file's node, so such an entry has no bytes
// of its own.
TEST(Files_Clients, SpecialFilesStandForStreams) {
    VORN_EXPECT_CASE(Server_And_Client(), "special_files_stand_for_streams");
}

TEST(Files_Clients, KindsTravelAsTwoWordsAndLaunchersAsCaps) {
    VORN_EXPECT_CASE(Server_And_Client(), "kinds_travel_as_two_words_and_launchers_as_caps");
}

TEST(Files_Clients, NamedDirectoriesAreFoundByName) {
    VORN_EXPECT_CASE(Server_And_Client(), "named_directories_are_found_by_name");
}

TEST(Files_Clients, ResultsWithShapesOfTheirOwn) {
    VORN_EXPECT_CASE(Server_And_Client(), "results_with_shapes_of_their_own");
}

} // namespace
