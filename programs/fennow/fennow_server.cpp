// Fennow's objects and its start: the null stream, the null directory and the one context.
#include "programs/fennow/fennow_server.hpp"

#include <algorithm>
#include <array>

#include "library/clock/clock.hpp"
#include "library/interfaces/common/tree_client.hpp"
#include "library/interfaces/files/directory_client.hpp"
#include "library/interfaces/files/file_client.hpp"
#include "library/interfaces/files/fixed_directory_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/streams/readable_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/stream_client.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Fennow_Server {

namespace {

namespace Stream_Unit = Vorn::Interfaces::Streams::Stream::Server;
namespace Directory_Unit = Vorn::Interfaces::Files::Kinded_Writable_Directory::Server;
namespace Streams = Vorn::Interfaces::Streams;
namespace Files = Vorn::Interfaces::Files;
namespace Common = Vorn::Interfaces::Common;
using namespace Directory_Types;

// Size in bytes of the one buffer that Start hands to the system call layer.
constexpr std::size_t Invoke_Buffer_Size = 4096;

// The whole state of the program. Null_Object and Null_Directory work through State() rather than
// through references of their own, so one instance has to serve every method here. Attach and
// Cap_Of are given Context and the two objects from this struct, so keep them together at one
// fixed address.
struct Fennow_State {
    Vorn::Server::Server_Context Context;
    // Start passes on this array's raw pointer and size, so it must outlive the serving; being
    // part of the static state gives it that lifetime.
    std::array<std::uint8_t, Invoke_Buffer_Size> Invoke_Buffer{};
    // Stays 0 when Start gets no clock cap; otherwise it is set once there and not refreshed
    // afterwards.
    std::uint64_t Launch_Time = 0;
    bool Started = false;
    Null_Object Stream;
    Null_Directory Directory;
};

// The state is built on the first call, not at program load, so it doesn't depend on the order in
// which other files' globals are constructed. Each later call returns the same object.
Fennow_State& State() {
    static Fennow_State state;
    return state;
}

// Being noreturn lets methods with a return type end in this call without a return statement. The
// operation leads the message: Rename gives "rename: the null directory is empty, and can't
// change".
[[noreturn]] void Refuse(std::string_view operation) {
    throw Refused(std::string(operation) + ": the null directory is empty, and can't change");
}

// The id selects which view of the one stream object is wanted, so the reader, writer and stream
// caps all reach the same Null_Object.
Cap Stream_Cap_For(std::uint64_t interface_id) {
    return Stream_Unit::Cap_Of(State().Context, State().Stream, interface_id);
}

// The same scheme for the directory: each view is a cap on the single Null_Directory, differing
// only in the interface id.
Cap Directory_Cap_For(std::uint64_t interface_id) {
    return Directory_Unit::Cap_Of(State().Context, State().Directory, interface_id);
}

} // namespace

Vorn::Server::Server_Context& Context() {
    return State().Context;
}

std::uint64_t Launch_Time() {
    return State().Launch_Time;
}

// The null stream ------------------------------------------------------------------------------

Cap Null_Object::Reader_Cap() {
    return Stream_Cap_For(Streams::Reader::Reader_Interface);
}

std::uint64_t Null_Object::Read(std::span<std::uint8_t> data) {
    // The whole span is cleared although the result is 0: a 16-byte span comes back as 16 zero
    // bytes, and still returns 0. An empty span is left as it is.
    std::fill(data.begin(), data.end(), std::uint8_t{0});
    return 0;
}

Cap Null_Object::Writer_Cap() {
    return Stream_Cap_For(Streams::Writer::Writer_Interface);
}

// Accepts data of any length and drops it; nothing is stored, so a write can't affect a later
// Read.
void Null_Object::Write(std::span<const std::uint8_t>) {}

Cap Null_Object::Stream_Cap() {
    return Stream_Cap_For(Streams::Stream::Stream_Interface);
}

// The null directory ---------------------------------------------------------------------------

Cap Null_Directory::Tree_Cap() {
    return Directory_Cap_For(Common::Tree::Tree_Interface);
}

// With a count of 0 no index is in range, which is why the methods taking an index refuse without
// looking at it.
std::int32_t Null_Directory::Entry_Count() {
    return 0;
}

std::string Null_Directory::Entry_Name(std::int32_t) {
    Refuse("entry name");
}

Tree_Entry_Kind Null_Directory::Entry_Kind_Of(std::int32_t) {
    Refuse("entry kind");
}

// A lookup is answered, not refused: any name, even an empty one, gives 0 and no exception.
std::int32_t Null_Directory::Find_Entry(std::string_view) {
    return 0;
}

Tree_Client Null_Directory::Get_Branch(std::int32_t) {
    Refuse("get branch");
}

Readable_Client Null_Directory::Get_Leaf(std::int32_t) {
    Refuse("get leaf");
}

Cap Null_Directory::Timestamped_Cap() {
    return Directory_Cap_For(Files::Timestamped::Timestamped_Interface);
}

std::uint64_t Null_Directory::Created() {
    // Created and Modified give the same value, as the directory can't change after launch.
    return State().Launch_Time;
}

std::uint64_t Null_Directory::Modified() {
    return State().Launch_Time;
}

// The plain Directory view is the kinded one: its methods are the Directory's in the same
// slots, with Entry_Kind after them.
Cap Null_Directory::Directory_Cap() {
    return Directory_Cap_For(Files::Kinded_Directory::Kinded_Directory_Interface);
}

File_Kind Null_Directory::Entry_File_Kind(std::int32_t) {
    Refuse("entry file kind");
}

std::int32_t Null_Directory::Entry_Size(std::int32_t) {
    Refuse("entry size");
}

std::uint64_t Null_Directory::Entry_Created(std::int32_t) {
    Refuse("entry created");
}

std::uint64_t Null_Directory::Entry_Modified(std::int32_t) {
    Refuse("entry modified");
}

File_Client Null_Directory::Get_Ordinary_File(std::int32_t) {
    Refuse("get ordinary file");
}

Directory_Client Null_Directory::Get_Directory(std::int32_t) {
    Refuse("get directory");
}

Reader_Client Null_Directory::Get_Special_Reader(std::int32_t) {
    Refuse("get special reader");
}

Cap Null_Directory::Fixed_Directory_Cap() {
    return Directory_Cap_For(Files::Fixed_Directory::Fixed_Directory_Interface);
}

Writable_File_Client Null_Directory::Get_Writable_File(std::int32_t) {
    Refuse("get writable file");
}

Fixed_Directory_Client Null_Directory::Get_Fixed_Directory(std::int32_t) {
    Refuse("get fixed directory");
}

Stream_Client Null_Directory::Get_Special_File(std::int32_t) {
    Refuse("get special file");
}

// The plain Writable_Directory view is the directory's own interface: its first 25 methods
// are the Writable_Directory's in the same slots.
Cap Null_Directory::Writable_Directory_Cap() {
    return Directory_Cap_For(Files::Kinded_Writable_Directory::Kinded_Writable_Directory_Interface);
}

Writable_Directory_Client Null_Directory::Get_Writable_Directory(std::int32_t) {
    Refuse("get writable directory");
}

Writable_File_Client Null_Directory::Create_File(std::string_view) {
    Refuse("create file");
}

Writable_Directory_Client Null_Directory::Create_Directory(std::string_view) {
    Refuse("create directory");
}

void Null_Directory::Rename(std::string_view, std::string_view) {
    Refuse("rename");
}

// Refuses before considering the name, so deleting an absent file is an error here and not a
// silent success.
void Null_Directory::Delete_File(std::string_view) {
    Refuse("delete file");
}

void Null_Directory::Delete_Directory(std::string_view) {
    Refuse("delete directory");
}

// The stub made a stream client on the cap sent; nothing of it is kept.
void Null_Directory::Add_Special_File(std::string_view, Stream_Object&) {
    Refuse("add special file");
}

Cap Null_Directory::Kinded_Directory_Cap() {
    return Directory_Cap_For(Files::Kinded_Directory::Kinded_Directory_Interface);
}

// Refuses with the same text as Entry_Kind_Of, so the message alone doesn't tell which of the two
// was called.
std::uint64_t Null_Directory::Entry_Kind(std::int32_t) {
    Refuse("entry kind");
}

Cap Null_Directory::Kinded_Writable_Directory_Cap() {
    return Directory_Cap_For(Files::Kinded_Writable_Directory::Kinded_Writable_Directory_Interface);
}

Writable_File_Client Null_Directory::Create_File_Of_Kind(std::string_view, std::uint64_t) {
    Refuse("create file");
}

// Start and serving ----------------------------------------------------------------------------

Served_Caps Start(Cap clock) {
    Fennow_State& state = State();
    if (state.Started)
        throw Vorn::Program_Error("Fennow_Server.Start: called twice");
    // Set before the remaining steps, so if one of them throws, a second Start is still refused
    // and can't attach the objects twice.
    state.Started = true;
    Vorn::System_Calls::Use_Buffer(state.Invoke_Buffer.data(), state.Invoke_Buffer.size());
    // A zero cap means no clock: the block is skipped and both directory timestamps read 0.
    // Otherwise the clock must be set before Realtime is asked for the time.
    if (clock != 0) {
        Vorn::Clock::Set_Clock(clock);
        state.Launch_Time = Vorn::Clock::Realtime();
    }
    // The stream first, so that it has the first identifier.
    Stream_Unit::Attach(state.Context, state.Stream, 0);
    Directory_Unit::Attach(state.Context, state.Directory, 0);
    // The caps are made last, once both objects are attached to the context. The directory goes
    // out under its widest view, the kinded writable one, and the order here must match the fields
    // of Served_Caps.
    return {state.Stream.Stream_Cap(), state.Directory.Kinded_Writable_Directory_Cap()};
}

void Run() {
    // Start has to come first, since it attaches the objects to this context and registers the
    // invoke buffer.
    Vorn::Server::Start_Server(State().Context);
}

} // namespace Vorn::Fennow_Server
