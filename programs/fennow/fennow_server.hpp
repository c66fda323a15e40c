// Fennow_Server: the two objects that hold nothing. The null stream reads as end of file and
// drops what is written; the null directory has no entries and refuses every change. One
// context serves both for the life of the process; the only state is the time of the launch.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "library/interfaces/files/kinded_writable_directory_server.hpp"
#include "library/interfaces/streams/stream_server.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

namespace Vorn::Fennow_Server {

using Vorn::Invocation::Cap;

// How the null directory refuses an operation: "<operation>: the null directory is empty, and
// can't change". The stub answers it with EXCEPTION_RAISED; the message stays here.
struct Refused : std::runtime_error {
    explicit Refused(const std::string& message) : std::runtime_error(message) {}
};

class Null_Object final : public Vorn::Interfaces::Streams::Stream::Server::Stream_Interface {
  public:
    Cap Reader_Cap() override;
    // Zeroes the buffer and places nothing: end of file, every time.
    std::uint64_t Read(std::span<std::uint8_t> data) override;
    Cap Writer_Cap() override;
    // Takes every byte and keeps none.
    void Write(std::span<const std::uint8_t> data) override;
    Cap Stream_Cap() override;
};

namespace Directory_Types {
using Tree_Client = Vorn::Interfaces::Common::Tree::Client::Tree_Client;
using Tree_Entry_Kind = Vorn::Interfaces::Common::Tree::Tree_Entry_Kind;
using Readable_Client = Vorn::Interfaces::Streams::Readable::Client::Readable_Client;
using File_Kind = Vorn::Interfaces::Files::Directory::File_Kind;
using File_Client = Vorn::Interfaces::Files::File::Client::File_Client;
using Directory_Client = Vorn::Interfaces::Files::Directory::Client::Directory_Client;
using Reader_Client = Vorn::Interfaces::Streams::Reader::Client::Reader_Client;
using Writable_File_Client = Vorn::Interfaces::Files::Writable_File::Client::Writable_File_Client;
using Fixed_Directory_Client =
    Vorn::Interfaces::Files::Fixed_Directory::Client::Fixed_Directory_Client;
using Stream_Client = Vorn::Interfaces::Streams::Stream::Client::Stream_Client;
using Writable_Directory_Client =
    Vorn::Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client;
using Stream_Object = Vorn::Interfaces::Streams::Stream::Stream_Object;
} // namespace Directory_Types

// Answers from a table alone: counts and searches 0, both times the launch time, the cap
// operations their interface caps, everything else refused whatever its arguments. Its
// Directory view is the Kinded_Directory cap and its Writable_Directory view its own interface
// cap, so that clients of those interfaces get the kinded methods in the same slots.
class Null_Directory final : public Vorn::Interfaces::Files::Kinded_Writable_Directory::Server::
                                 Kinded_Writable_Directory_Interface {
  public:
    Cap Tree_Cap() override;
    std::int32_t Entry_Count() override;
    std::string Entry_Name(std::int32_t entry) override;
    Directory_Types::Tree_Entry_Kind Entry_Kind_Of(std::int32_t entry) override;
    std::int32_t Find_Entry(std::string_view name) override;
    Directory_Types::Tree_Client Get_Branch(std::int32_t entry) override;
    Directory_Types::Readable_Client Get_Leaf(std::int32_t entry) override;
    Cap Timestamped_Cap() override;
    std::uint64_t Created() override;
    std::uint64_t Modified() override;
    Cap Directory_Cap() override;
    Directory_Types::File_Kind Entry_File_Kind(std::int32_t entry) override;
    std::int32_t Entry_Size(std::int32_t entry) override;
    std::uint64_t Entry_Created(std::int32_t entry) override;
    std::uint64_t Entry_Modified(std::int32_t entry) override;
    Directory_Types::File_Client Get_Ordinary_File(std::int32_t entry) override;
    Directory_Types::Directory_Client Get_Directory(std::int32_t entry) override;
    Directory_Types::Reader_Client Get_Special_Reader(std::int32_t entry) override;
    Cap Fixed_Directory_Cap() override;
    Directory_Types::Writable_File_Client Get_Writable_File(std::int32_t entry) override;
    Directory_Types::Fixed_Directory_Client Get_Fixed_Directory(std::int32_t entry) override;
    Directory_Types::Stream_Client Get_Special_File(std::int32_t entry) override;
    Cap Writable_Directory_Cap() override;
    Directory_Types::Writable_Directory_Client Get_Writable_Directory(std::int32_t entry) override;
    Directory_Types::Writable_File_Client Create_File(std::string_view name) override;
    Directory_Types::Writable_Directory_Client Create_Directory(std::string_view name) override;
    void Rename(std::string_view old_name, std::string_view new_name) override;
    void Delete_File(std::string_view name) override;
    void Delete_Directory(std::string_view name) override;
    void Add_Special_File(std::string_view name, Directory_Types::Stream_Object& stream) override;
    Cap Kinded_Directory_Cap() override;
    std::uint64_t Entry_Kind(std::int32_t entry) override;
    Cap Kinded_Writable_Directory_Cap() override;
    Directory_Types::Writable_File_Client Create_File_Of_Kind(std::string_view name,
                                                              std::uint64_t kind) override;
};

struct Served_Caps {
    Cap Stream = 0;
    Cap Directory = 0;
};

Vorn::Server::Server_Context& Context();
// Nanoseconds since 1970-01-01T00:00:00 when the program started; 0 without a clock.
std::uint64_t Launch_Time();

// Registers the invoke buffer, reads the launch time from the clock (none when the cap is 0),
// attaches the stream and then the directory, and gives their interface caps. Called once.
Served_Caps Start(Cap clock);
// The server loop; does not return.
[[noreturn]] void Run();

} // namespace Vorn::Fennow_Server
