// Glemmer's state, its two objects and its start.
#include "programs/glemmer/glemmer_server.hpp"

#include <array>
#include <memory>

#include "library/interfaces/objects.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/storage/region_access_client.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "library/memory/shared_regions.hpp"
#include "library/surfaces/surface_events.hpp"

namespace Vorn::Glemmer_Server {

namespace {

namespace SC = Vorn::System_Calls;
namespace Events = Vorn::Surface_Events;
namespace Surface_Unit = Vorn::Interfaces::Screens::Test_Surface::Server;
namespace Reader_Unit = Vorn::Interfaces::Streams::Reader::Server;
namespace Screens = Vorn::Interfaces::Screens;
using Vorn::Interfaces::Storage::Region::Client::Region_Client;
using Vorn::Interfaces::Storage::Region_Access::Client::Region_Access_Client;
using Vorn::Interfaces::Streams::Reader::Client::Reader_Client;

constexpr std::size_t Invoke_Buffer_Size = 4096;
constexpr std::uint64_t Pixel_Size = 4;

// The unit's state: one surface per process.
struct Glemmer_State {
    Vorn::Server::Server_Context Context;
    std::array<std::uint8_t, Invoke_Buffer_Size> Invoke_Buffer{};
    Word Width = 0;
    Word Height = 0;
    std::unique_ptr<Region_Client> Region; // the region that holds the pixels
    Cap Access_Cap = 0;                    // its Region_Access cap, given out by Get_Buffer
    std::uintptr_t Buffer_Address = 0;     // where it is mapped; 0 while nothing is
    Cap Notify_Cap = 0;
    Events::Event_Queue Queue;
    Glemmer Surface;
    Event_Stream Stream;
};

Glemmer_State& State() {
    static Glemmer_State state;
    return state;
}

// A region the program gives up: unmapped, released, its caps deleted. A refusal to release
// is not the caller's concern once the new buffer is in place.
void Give_Up(Region_Client& region, std::uintptr_t address) {
    if (address != 0)
        Vorn::Shared_Regions::Unmap(address);
    try {
        region.Release_And_Close();
    } catch (const Vorn::Interfaces::Objects::Invocation_Error&) {
        region.Close();
    }
}

// Tells the client that set a notify cap that there is something to read. The signal is sent
// without waiting for an answer, so that a cap that names an endpoint whose server never
// answers cannot stop the surface.
void Signal() {
    const Cap notify = State().Notify_Cap;
    if (notify == 0)
        return;
    Vorn::Invocation::Invocation_Record record;
    SC::Initialize_Send(record, notify);
    Vorn::Invocation::Clear_Flag(record, Vorn::Invocation::Invocation_Flag::BLOCK);
    Vorn::Invocation::Clear_Flag(record, Vorn::Invocation::Invocation_Flag::CREATE_REPLY_CAP);
    SC::Invoke_Capability(record);
}

// An event is queued: the held reads run again, then the notify cap is signalled.
void Event_Queued() {
    Vorn::Server::Unblock_Endpoint(State().Context,
                                   Vorn::Interfaces::Streams::Reader::Read_Endpoint);
    Signal();
}

Cap Surface_Cap_For(std::uint64_t interface_id) {
    return Surface_Unit::Cap_Of(State().Context, State().Surface, interface_id);
}

} // namespace

Vorn::Server::Server_Context& Context() {
    return State().Context;
}

void Allocate_Surface(Word width, Word height) {
    Glemmer_State& state = State();
    if (width == 0 || height == 0)
        throw Refused("a surface has at least one pixel each way");
    const std::uint64_t size = std::uint64_t{width} * height * Pixel_Size;

    Vorn::Interfaces::Storage::Bank::Client::Bank_Client bank(SC::Own_Bank::Cap());
    std::unique_ptr<Region_Client> region(new Region_Client(bank.Reserve_Storage(size)));
    Cap access = 0;
    std::uintptr_t address = 0;
    try {
        access = region->Region_Access_Cap();
        address = Vorn::Shared_Regions::Map(*region, true);
    } catch (...) {
        Give_Up(*region, 0);
        throw;
    }

    if (state.Region)
        Give_Up(*state.Region, state.Buffer_Address);
    state.Region = std::move(region);
    state.Access_Cap = access;
    state.Buffer_Address = address;
    state.Width = width;
    state.Height = height;
}

// The surface --------------------------------------------------------------------------------

Cap Glemmer::Resource_Cap() {
    return Surface_Cap_For(Screens::Test_Surface::Resource_Interface);
}

void Glemmer::Release() {}

Cap Glemmer::Surface_Cap() {
    return Surface_Cap_For(Screens::Test_Surface::Surface_Interface);
}

Screens::Surface::Surface_Size Glemmer::Get_Size() {
    return {State().Width, State().Height};
}

Region_Access_Client Glemmer::Get_Buffer() {
    return Region_Access_Client::To_Client(State().Access_Cap);
}

void Glemmer::Damage(Word, Word, Word, Word) {}

void Glemmer::Notify(Cap item) {
    Glemmer_State& state = State();
    if (state.Notify_Cap != 0 && state.Notify_Cap != item)
        SC::Delete_Cap(state.Notify_Cap);
    state.Notify_Cap = item;
}

Reader_Client Glemmer::Events() {
    return Reader_Client::To_Client(State().Stream.Reader_Cap());
}

Screens::Surface::Pointer_State Glemmer::Get_Pointer() {
    return {};
}

void Glemmer::Set_Cursor(Screens::Surface::Cursor_Kind) {}

Cap Glemmer::Screen_Cap() {
    return Surface_Cap_For(Screens::Test_Surface::Screen_Interface);
}

Cap Glemmer::Test_Surface_Cap() {
    return Surface_Cap_For(Screens::Test_Surface::Test_Surface_Interface);
}

void Glemmer::Inject(Word kind, Word word_1, Word word_2, Word word_3) {
    if (kind < Events::Key_Event || kind > Events::Close_Event)
        throw Refused("an event's kind is from 1 to 6, not " + std::to_string(kind));
    Events::Add(State().Queue, kind, word_1, word_2, word_3);
    Event_Queued();
}

void Glemmer::Set_Size(Word width, Word height) {
    Allocate_Surface(width, height);
    Events::Add(State().Queue, Events::Resize_Event, width, height, 0);
    Event_Queued();
}

// The event stream ---------------------------------------------------------------------------

Cap Event_Stream::Reader_Cap() {
    return Reader_Unit::Cap_Of(State().Context, *this,
                               Vorn::Interfaces::Streams::Reader::Reader_Interface);
}

std::uint64_t Event_Stream::Read(std::span<std::uint8_t> data) {
    Glemmer_State& state = State();
    // Without a buffer no event can ever be delivered; holding such a read, or answering it
    // as if the stream were empty, would only mislead the caller.
    if (data.empty())
        throw Refused("a read of the event stream needs a buffer");
    if (Events::Is_Empty(state.Queue) && state.Notify_Cap == 0) {
        Vorn::Server::Block_Current_Request(state.Context);
        return 0;
    }
    return static_cast<std::uint64_t>(Events::Take(state.Queue, data) + 1);
}

// Start --------------------------------------------------------------------------------------

void Start() {
    Glemmer_State& state = State();
    SC::Use_Buffer(state.Invoke_Buffer.data(), state.Invoke_Buffer.size());
    Allocate_Surface(Start_Width, Start_Height);
    Surface_Unit::Attach_And_Publish(state.Context, state.Surface);
    Reader_Unit::Attach(state.Context, state.Stream, 0);
}

void Run() {
    Vorn::Server::Start_Server(State().Context);
}

} // namespace Vorn::Glemmer_Server
