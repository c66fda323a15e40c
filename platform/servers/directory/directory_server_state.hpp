// The directory server's own part of its saved state: its times, the identifiers of the objects
// it serves, and its entries in their order. A file or a subdirectory is a server of its own;
// the state carries the whole saved state of each, so that a directory started from a saved
// state starts its files and subdirectories from theirs, while a new version taking over finds
// the running ones among the caps handed over (named after the entry's serial number). The
// state is outside input when it is read: Decode refuses what is not such a state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/servers/file/file_server_state.hpp"

namespace Vorn::Directory_Server::State {

using File_Server::State::Byte_View;
using File_Server::State::Bytes;
using File_Server::State::Identifier;
using File_Server::State::State_Error;
using File_Server::State::Time;

enum class Entry_Type : std::uint8_t {
    FILE = 1,      // an ordinary file, a server of its own
    DIRECTORY = 2, // a subdirectory, a server of its own
    LINK = 3,      // another directory linked in under a name; not this directory's own
    SPECIAL = 4,   // a special file: a stream
};

struct Entry {
    std::uint32_t Serial = 0; // names the entry's caps; unique in the directory
    std::string Name;
    Entry_Type Type = Entry_Type::FILE;
    std::uint64_t Kind = 0; // a file's kind
    bool Read_Only = false;
    // The times of a link or a special file; a file or a subdirectory keeps its own.
    Time Created = 0;
    Time Modified = 0;
    // The saved state of a file's or a subdirectory's server.
    Bytes Saved;
};

struct Directory_State {
    Identifier Directory_Id = 0;
    Identifier Control_Id = 0;
    Time Created = 0;
    Time Modified = 0;
    std::uint32_t Next_Serial = 1;
    std::vector<Entry> Entries;
};

// A name is at most this long, as the host's.
constexpr std::size_t Max_Name_Length = 255;
constexpr std::uint32_t Format = 0x44495231; // "DIR1"

Bytes Encode(const Directory_State& state);
// State_Error for bytes that are not such a state: another format, counts or lengths that the
// bytes do not hold, an unknown entry type, a name no entry can have, two entries of one name
// or one serial, a serial at or past the next one, identifiers 0 or alike.
Directory_State Decode(Byte_View bytes);

} // namespace Vorn::Directory_Server::State
