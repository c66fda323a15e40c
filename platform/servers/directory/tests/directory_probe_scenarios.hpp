// What the directory server's host test and its probe agree on: the scenarios the probe runs
// (word 0 of its launch call) and the caps it is given, in order.
#pragma once

#include <cstdint>

namespace Vorn::Directory_Server::Probe_Scenarios {

// The caps of every scenario, in this order; those a scenario does not use may be 0.
enum Cap_Slot : std::uint32_t {
    Create_Endpoint = 0, // the create-endpoint cap the servers the probe starts are given
    Cap_Sets = 1,        // the cap-set service
    Clock = 2,           // the test's clock
    File_Launcher = 3,   // the launchers of "file", "directory", "kinds" and "records"
    Directory_Launcher = 4,
    Kinds_Launcher = 5,
    Records_Launcher = 6,
    Null_Stream = 7, // a stream that reads nothing and takes every write
    Replacer = 8,    // the Replacer
    Directory = 9,   // a directory the test started
    Control = 10,    // its Processes.Replaceable
    Slot_Count = 11,
};

enum : std::uint32_t {
    Directory_Test = 1,
    Version_Test = 2,
    Kind_Test = 3,
    Times_Test = 4,
    Records_Test = 5,
    Refusals = 6,
    Init_Use = 7,
    // The replace directory test, through the Replacer.
    Replace = 8,
    // A tree written into the directory given, then read back from a directory restored from
    // its saved state.
    Write_Tree = 9,
    Read_Tree = 10,
    // Adds the file and records kinds to the kinds registry given as the directory.
    Setup_Kinds = 11,
    // Over a host folder: the folder the test prepared, read, written, renamed and deleted in.
    Host_Tree = 12,
    // Over a host folder: commits the file "big" (word 1 bytes of A, then of B, in turn) until
    // its server ends; then, from a new directory, that it is whole.
    Commit_Loop = 13,
    After_Kill = 14,
    // Over a host folder whose host refuses writes past 64 KiB: a new file whose first write is
    // refused is gone, an old one keeps its bytes.
    Refused_Writes = 15,
};

// Names in the host folder the test prepares.
constexpr const char* Link_Out = "outside";
constexpr const char* Link_Up = "up";
constexpr const char* Big_File = "big";

} // namespace Vorn::Directory_Server::Probe_Scenarios
