// The boot surface's state, its objects and its start (screen_server.hpp).
#include "platform/servers/screen/screen_server.hpp"

#include <array>
#include <memory>
#include <optional>
#include <span>

#include "library/interfaces/devices/event_listener_server.hpp"
#include "library/interfaces/devices/event_source_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/screens/surface_server.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/storage/region_access_client.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/reader_server.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "library/memory/shared_regions.hpp"
#include "library/server/server.hpp"
#include "library/surfaces/surface_events.hpp"
#include "platform/servers/screen/screen_framebuffer.hpp"

namespace Vorn::Screen_Driver::Server {

namespace {

namespace SC = System_Calls;
namespace Events = Surface_Events;
namespace Screens = Interfaces::Screens;
namespace Surface_Unit = Screens::Surface::Server;
namespace Reader_Unit = Interfaces::Streams::Reader::Server;
namespace Listener_Unit = Interfaces::Devices::Event_Listener::Server;
namespace Frame = Framebuffer;
using Interfaces::Storage::Region::Client::Region_Client;
using Interfaces::Storage::Region_Access::Client::Region_Access_Client;
using Interfaces::Streams::Reader::Client::Reader_Client;
using Invocation::Word;

constexpr std::size_t Invoke_Buffer_Size = 4096;
// A key word holds the key code in its low 24 bits and three modifier bits above them: 0x0200001E
// splits into code 0x1E and modifiers 2.
constexpr Word Key_Code_Mask = 0xFFFFFF;
constexpr int Modifier_Shift = 24;
constexpr Word Modifier_Mask = 7;

class Surface_Object final : public Surface_Unit::Surface_Interface {
  public:
    Cap Resource_Cap() override;
    // The boot surface is the machine's screen: it is never given up.
    void Release() override {}
    Cap Surface_Cap() override;
    Screens::Surface::Surface_Size Get_Size() override;
    Region_Access_Client Get_Buffer() override;
    void Damage(Word x, Word y, Word width, Word height) override;
    void Notify(Cap item) override;
    Reader_Client Events() override;
    // The pointer is on the screen, at its centre: the machine moves no pointer over it.
    Screens::Surface::Pointer_State Get_Pointer() override;
    void Set_Cursor(Screens::Surface::Cursor_Kind) override {}
};

class Event_Stream final : public Reader_Unit::Reader_Interface {
  public:
    Cap Reader_Cap() override;
    std::uint64_t Read(std::span<std::uint8_t> data) override;
};

class Key_Listener final : public Listener_Unit::Event_Listener_Interface {
  public:
    Cap Event_Listener_Cap() override;
    void Handle_Event(Word word) override;
};

// The one state that the three served objects and the free functions share. Start fills it in
// order: the description first, then the mapped framebuffer, then the region sized from the
// description. The objects live inside it, so they last as long as the context they are attached
// to.
struct Screen_State {
    Vorn::Server::Server_Context Context;
    std::array<std::uint8_t, Invoke_Buffer_Size> Invoke_Buffer{};
    Frame::Description Framebuffer{};
    std::uint8_t* Framebuffer_Pixels = nullptr; // null when the pages could not be mapped
    std::unique_ptr<Region_Client> Region;      // the surface's pixels
    // Taken from Region once in Make_Buffer; Get_Buffer wraps this same cap for each caller.
    Cap Access_Cap = 0;
    std::uintptr_t Buffer_Address = 0;
    // 0 means that no client asked to be notified. Read then holds a request while the queue is
    // empty, and Signal does nothing.
    Cap Notify_Cap = 0;
    Events::Event_Queue Queue;
    Surface_Object Surface;
    Event_Stream Stream;
    Key_Listener Listener;
};

// Built on the first call and kept until the process ends, so the addresses handed to the context
// and to the system calls stay valid.
Screen_State& State() {
    static Screen_State state;
    return state;
}

// Tells the client that set a notify cap that there is something to read, without waiting:
// a cap whose server never answers cannot stop the screen.
void Signal() {
    const Cap notify = State().Notify_Cap;
    if (notify == 0)
        return;
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, notify);
    // Without BLOCK the invocation returns even if nobody is receiving; the event stays in the
    // queue for a later read either way.
    Invocation::Clear_Flag(record, Invocation::Invocation_Flag::BLOCK);
    Invocation::Clear_Flag(record, Invocation::Invocation_Flag::CREATE_REPLY_CAP);
    SC::Invoke_Capability(record);
}

// The framebuffer tag, asked of its cap (one word and up to 32 bytes).
std::optional<Frame::Description> Read_Framebuffer_Tag() {
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, Caps::Framebuffer_Tag);
    // The record must say what it can take back, a buffer and one word, before it is invoked.
    SC::Receive_Buffer(record, Frame::Tag_Size);
    SC::Receive_Words(record, 1);
    SC::Invoke_Capability(record);
    if (Invocation::Failed(record))
        return std::nullopt;
    std::array<std::uint8_t, Frame::Tag_Size> tag{};
    // Only the bytes that arrived are passed on, so a short answer is refused by Read_Tag's length
    // check instead of being read as zeros.
    const std::size_t got = SC::Copy_Received_Buffer(tag.size(), tag);
    return Frame::Read_Tag(std::span(tag).first(got));
}

// Invoking the pages' cap with nothing maps them at their own physical address.
std::uint8_t* Map_Framebuffer(const Frame::Description& framebuffer) {
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, Caps::Framebuffer_Pages);
    SC::Invoke_Capability(record);
    // A failure here does not stop the start: the null pointer makes Copy return at once, so the
    // surface is still served but Damage shows nothing.
    if (Invocation::Failed(record))
        return nullptr;
    return reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(framebuffer.Address));
}

// Reserves one packed picture from the server's own bank and maps it here. At 640 x 480 that is
// 640 * 480 * 4 = 1228800 bytes. It must run before Pixels or Get_Buffer is used, as both rest on
// the region and its mapping.
void Make_Buffer(Word width, Word height) {
    Screen_State& state = State();
    Interfaces::Storage::Bank::Client::Bank_Client bank(SC::Own_Bank::Cap());
    state.Region.reset(new Region_Client(
        bank.Reserve_Storage(std::uint64_t{width} * height * sizeof(Frame::Pixel))));
    state.Access_Cap = state.Region->Region_Access_Cap();
    state.Buffer_Address = Shared_Regions::Map(*state.Region, true);
}

// The server's own view of the region whose access cap clients get. Its length comes from the same
// width and height that Make_Buffer reserved, so the description must not change after the start.
std::span<const Frame::Pixel> Pixels() {
    const Screen_State& state = State();
    return {reinterpret_cast<const Frame::Pixel*>(state.Buffer_Address),
            std::size_t{state.Framebuffer.Width} * state.Framebuffer.Height};
}

// Keys to the listener (its cap sent to the event source, which keeps it); nothing when there
// is no event source or it refuses.
void Listen_To_Keyboard() {
    Screen_State& state = State();
    // The listener is attached to the context before its cap is sent out, so that events sent to
    // that cap find an object to handle them.
    Listener_Unit::Attach(state.Context, state.Listener);
    try {
        Interfaces::Devices::Event_Source::Client::Event_Source_Client source(Caps::Keyboard);
        source.Add_Listener(state.Listener);
        source.Close();
    } catch (const std::exception&) {
    }
}

} // namespace

// The surface -------------------------------------------------------------------------------------

Cap Surface_Object::Resource_Cap() {
    // Resource_Cap and Surface_Cap name the same object under two interfaces; only the interface
    // identifier differs.
    return Surface_Unit::Cap_Of(State().Context, *this, Screens::Surface::Resource_Interface);
}

Cap Surface_Object::Surface_Cap() {
    return Surface_Unit::Cap_Of(State().Context, *this, Screens::Surface::Surface_Interface);
}

// This is also the layout of the shared buffer: its rows are Width pixels long with no padding,
// whatever the framebuffer's pitch is.
Screens::Surface::Surface_Size Surface_Object::Get_Size() {
    return {State().Framebuffer.Width, State().Framebuffer.Height};
}

Region_Access_Client Surface_Object::Get_Buffer() {
    return Region_Access_Client::To_Client(State().Access_Cap);
}

// The box has the same coordinates in the buffer and on the screen. Clients may pass any numbers:
// Copy cuts the box to the picture, and one that starts outside copies nothing. The copy is
// finished when the call returns.
void Surface_Object::Damage(Word x, Word y, Word width, Word height) {
    const Screen_State& state = State();
    Frame::Copy(Pixels(), state.Framebuffer.Width, state.Framebuffer.Height, {x, y, width, height},
                state.Framebuffer_Pixels, state.Framebuffer);
}

Screens::Surface::Pointer_State Surface_Object::Get_Pointer() {
    const Frame::Description& framebuffer = State().Framebuffer;
    // Half of each side, rounded down: a 640 x 480 screen gives (320, 240).
    return {true, static_cast<std::int32_t>(framebuffer.Width / 2),
            static_cast<std::int32_t>(framebuffer.Height / 2), 0};
}

void Surface_Object::Notify(Cap item) {
    Screen_State& state = State();
    // The server owns the notify cap it holds, so a replaced one is deleted. Setting the same cap
    // again must not delete it, as it is about to be kept; an item of 0 just drops the old cap.
    if (state.Notify_Cap != 0 && state.Notify_Cap != item)
        SC::Delete_Cap(state.Notify_Cap);
    state.Notify_Cap = item;
    // Events queued before the cap was set gave no signal to it, so the client is told now;
    // otherwise it would not hear of them until the next key.
    if (item != 0 && !Events::Is_Empty(state.Queue))
        Signal();
}

Reader_Client Surface_Object::Events() {
    return Reader_Client::To_Client(State().Stream.Reader_Cap());
}

// The events
// ---------------------------------------------------------------------------------------

Cap Event_Stream::Reader_Cap() {
    return Reader_Unit::Cap_Of(State().Context, *this,
                               Interfaces::Streams::Reader::Reader_Interface);
}

// A read has two ways to wait. With no notify cap, a read of an empty queue is held until
// Handle_Event unblocks the endpoint. With one set, the read is answered at once even when nothing
// is queued, since the client waits for the signal instead.
std::uint64_t Event_Stream::Read(std::span<std::uint8_t> data) {
    Screen_State& state = State();
    if (data.empty())
        throw Refused("screen: a read of surface events needs a buffer");
    if (Events::Is_Empty(state.Queue) && state.Notify_Cap == 0) {
        Vorn::Server::Block_Current_Request(state.Context);
        return 0;
    }
    // The answer is Take's result plus one, so a result of 0 is sent as 1.
    return static_cast<std::uint64_t>(Events::Take(state.Queue, data) + 1);
}

Cap Key_Listener::Event_Listener_Cap() {
    return Listener_Unit::Cap_Of(State().Context, *this,
                                 Interfaces::Devices::Event_Listener::Event_Listener_Interface);
}

// The event is queued before anyone is woken: a read that resumed with the queue still empty would
// be held again. Held reads are unblocked first, then the notify cap, if set, is signalled.
void Key_Listener::Handle_Event(Word word) {
    Screen_State& state = State();
    Events::Add(state.Queue, Events::Key_Event, word & Key_Code_Mask,
                word >> Modifier_Shift & Modifier_Mask, 0);
    Vorn::Server::Unblock_Endpoint(state.Context, Interfaces::Streams::Reader::Read_Endpoint);
    Signal();
}

// Start
// ---------------------------------------------------------------------------------------------

void Start() {
    Screen_State& state = State();
    // The create-endpoint cap and the invoke buffer are set up before the first invocation below.
    // The buffer is part of the static state, so it outlasts this function's locals.
    SC::Use_Capabilities(Caps::Create_Endpoint, 0, 0, 0);
    SC::Use_Buffer(state.Invoke_Buffer.data(), state.Invoke_Buffer.size());
    const std::optional<Frame::Description> framebuffer = Read_Framebuffer_Tag();
    // Nothing has been published yet, so the exception leaves Start and reaches main's handler
    // without any client having seen the surface.
    if (!framebuffer)
        throw Refused("screen: the machine has no framebuffer of 32-bit pixels");
    state.Framebuffer = *framebuffer;
    state.Framebuffer_Pixels = Map_Framebuffer(state.Framebuffer);
    Make_Buffer(state.Framebuffer.Width, state.Framebuffer.Height);
    Reader_Unit::Attach(state.Context, state.Stream, 0);
    Listen_To_Keyboard();
    // Publishing comes after the pixels, the stream and the listener are ready, so a client's
    // first call already finds a size and a buffer. Start_Server then takes the calls and does not
    // return.
    Surface_Unit::Attach_And_Publish(state.Context, state.Surface);
    Vorn::Server::Start_Server(state.Context);
}

} // namespace Vorn::Screen_Driver::Server
