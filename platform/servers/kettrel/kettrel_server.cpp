// The display server's objects, its drawing, its input and its hand-over.
#include "platform/servers/kettrel/kettrel_server.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "library/configuration/configuration.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/replaceable.hpp"
#include "library/interfaces/screens/display_lock_server.hpp"
#include "library/interfaces/screens/display_server.hpp"
#include "library/interfaces/screens/surface_client.hpp"
#include "library/interfaces/screens/surface_server.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/storage/region_access_client.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_reader_server.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "library/memory/shared_regions.hpp"
#include "library/replacement/replacement.hpp"
#include "library/server/server.hpp"
#include "library/surfaces/surface_events.hpp"
#include "platform/servers/kettrel/kettrel_background.hpp"
#include "platform/servers/kettrel/kettrel_layout.hpp"
#include "platform/servers/kettrel/kettrel_pixels.hpp"
#include "platform/servers/kettrel/kettrel_state.hpp"

namespace Vorn::Kettrel::Server {

namespace {

namespace SC = System_Calls;
namespace Screens = Interfaces::Screens;
namespace Surface_Unit = Screens::Surface::Server;
namespace Display_Unit = Screens::Display::Server;
namespace Lock_Unit = Screens::Display_Lock::Server;
// Events are served as Releasable_Readers, whose stub can detach a surface's reader with it;
// clients get only the Streams.Reader view.
namespace Reader_Unit = Interfaces::Streams::Releasable_Reader::Server;
namespace Events = Surface_Events;
using Interfaces::Storage::Bank::Client::Bank_Client;
using Interfaces::Storage::Region::Client::Region_Client;
using Interfaces::Storage::Region_Access::Client::Region_Access_Client;
using Interfaces::Streams::Reader::Client::Reader_Client;
using Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client;
using Invocation::Word;
using Layout::Surface_Id;
using Pixels::Box;
using Pixels::Pixel;
using Screens::Surface::Client::Surface_Client;

constexpr std::size_t Invoke_Buffer_Size = 16 * 1024;
// Surface events of kind 3: word 1 is 1 when the surface gains the focus, 0 when it loses it.
constexpr Word Focus_Event = 3;
// The signal whose handler reads the root's events; the root itself is given a notice endpoint.
constexpr int Root_Signal = 8;
constexpr std::size_t Most_Drawn_Boxes = 16;
constexpr std::uint64_t Page_Size = 4096;
// A settings leaf read whole: the image's file at most, a line for the others.
constexpr std::size_t Leaf_Piece = 4096;

struct Surface;

class Surface_Object final : public Surface_Unit::Surface_Interface {
  public:
    explicit Surface_Object(Surface& surface) : surface_(surface) {}
    Cap Resource_Cap() override;
    void Release() override;
    Cap Surface_Cap() override;
    Screens::Surface::Surface_Size Get_Size() override;
    Region_Access_Client Get_Buffer() override;
    void Damage(Word x, Word y, Word width, Word height) override;
    void Notify(Cap item) override;
    Reader_Client Events() override;
    Screens::Surface::Pointer_State Get_Pointer() override;
    void Set_Cursor(Screens::Surface::Cursor_Kind kind) override;

  private:
    Surface& surface_;
};

class Event_Reader final : public Reader_Unit::Releasable_Reader_Interface {
  public:
    explicit Event_Reader(Surface& surface) : surface_(surface) {}
    Cap Reader_Cap() override;
    std::uint64_t Read(std::span<std::uint8_t> data) override;
    Cap Resource_Cap() override;
    // Only the Streams.Reader view is handed out, so no client releases it.
    void Release() override {}
    Cap Releasable_Reader_Cap() override;

  private:
    Surface& surface_;
};

// One surface: its objects, its buffer, its events and where it is on the root.
struct Surface {
    Surface_Object Object{*this};
    Event_Reader Reader{*this};
    Surface_Id Id = 0; // the surface object's identifier, also its name on the desk
    Vorn::Server::Identifier Reader_Id = 0;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::unique_ptr<Region_Client> Region{};
    Cap Access_Cap = 0;
    std::uintptr_t Address = 0;
    Events::Event_Queue Queue{};
    Cap Notify_Cap = 0;
    Pixels::Shape Cursor = Pixels::Shape::ARROW;
    std::vector<Box> Drawn{}; // what was damaged since the buffer was made
    bool Shown = false;
    Layout::Rect Area{};
    bool Woken = false; // events were queued since its reader was last woken

    Pixels::Buffer Pixels() const {
        return {reinterpret_cast<Pixel*>(Address), Address != 0 ? Width : 0,
                Address != 0 ? Height : 0};
    }
};

class Display_Object final : public Display_Unit::Display_Interface {
  public:
    Cap Display_Cap() override;
    Surface_Client Create_Surface(Word width, Word height) override;
    Word Surface_Count() override;
    void Notify_Requests(Cap item) override;
};

class Lock_Object final : public Lock_Unit::Display_Lock_Interface {
  public:
    Cap Display_Lock_Cap() override;
    Surface_Client Create_Lock_Surface(Word width, Word height) override;
    void Unlock() override;
};

// The server's state: one display per process.
struct Kettrel {
    Vorn::Server::Server_Context Context;
    alignas(16) std::array<std::uint8_t, Invoke_Buffer_Size> Invoke_Buffer{};
    Display_Object Display;
    Lock_Object Lock;
    Bank_Client Bank;
    std::map<Surface_Id, std::unique_ptr<Surface>> Surfaces;
    std::vector<std::unique_ptr<Surface>> Released; // kept until their stub has detached them
    Layout::Desk Desk;
    Surface_Id Focus = 0; // the surface last told it has the focus
    Cap Requests_Cap = 0;

    std::uint32_t Selector = 0;
    Surface_Client Root;
    Reader_Client Root_Events;
    Region_Access_Client Root_Buffer;
    std::uintptr_t Root_Address = 0;
    std::uint32_t Root_Width = 0;
    std::uint32_t Root_Height = 0;
    Box Root_Damage{};

    std::optional<std::vector<std::uint8_t>> Colour_Leaf, Image_Leaf, Placement_Leaf;
    Background::Background Background;
    Background::Painter Painter;

    std::int32_t Pointer_X = 0;
    std::int32_t Pointer_Y = 0;
    Word Buttons = 0;
    bool Pointer_Moved = false;
    Surface_Id Grab = 0;
    bool Root_Focused = true;
    Pixels::Cursor_Overlay Cursor;

    bool Draining = false;     // held reads answer at once, for a hand-over
    bool Handing_Over = false; // the state was written: input is left to the new version
    bool Root_Pending = false; // taken over: the root is not drawn on until the first call
};

Kettrel& The() {
    static Kettrel kettrel;
    return kettrel;
}

Surface* Find(Surface_Id id) {
    const auto found = The().Surfaces.find(id);
    return found == The().Surfaces.end() ? nullptr : found->second.get();
}

// Pixels and damage --------------------------------------------------------------------------

Pixels::Buffer Root_Pixels() {
    Kettrel& k = The();
    if (k.Root_Address == 0)
        return {};
    return {reinterpret_cast<Pixel*>(k.Root_Address), k.Root_Width, k.Root_Height};
}

void Damage_Root(const Box& box) {
    The().Root_Damage = Pixels::Bounding(The().Root_Damage, box);
}

// Tells a client there is something for it, without waiting: a notify cap whose server never
// answers cannot stop the display.
void Signal(Cap cap) {
    if (cap == 0)
        return;
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, cap);
    Invocation::Clear_Flag(record, Invocation::Invocation_Flag::BLOCK);
    Invocation::Clear_Flag(record, Invocation::Invocation_Flag::CREATE_REPLY_CAP);
    SC::Invoke_Capability(record);
}

void Queue_Event(Surface& surface, Word kind, Word first, Word second, Word third) {
    Events::Add(surface.Queue, kind, first, second, third);
    surface.Woken = true;
}

Surface_Id Pointer_Target() {
    Kettrel& k = The();
    return k.Grab != 0 ? k.Grab : k.Desk.At(k.Pointer_X, k.Pointer_Y);
}

void Draw_Cursor() {
    Kettrel& k = The();
    if (k.Selector != 1 || k.Root_Address == 0)
        return;
    const Surface* under = Find(Pointer_Target());
    Damage_Root(k.Cursor.Draw(Root_Pixels(),
                              under != nullptr ? under->Cursor : Pixels::Shape::ARROW, k.Pointer_X,
                              k.Pointer_Y));
}

void Erase_Cursor() {
    Damage_Root(The().Cursor.Erase(Root_Pixels()));
}

void Move_Cursor() {
    if (The().Selector != 1)
        return;
    Erase_Cursor();
    Draw_Cursor();
}

// The part of a surface's box that shows in its area of the root.
Box Shown_Part(const Surface& surface, const Box& box) {
    return Pixels::Clip(box.X, box.Y, box.Width, box.Height,
                        std::min(surface.Width, surface.Area.Width),
                        std::min(surface.Height, surface.Area.Height));
}

void Copy_To_Root(const Surface& surface, const Box& box) {
    if (!surface.Shown)
        return;
    Damage_Root(Pixels::Copy(surface.Pixels(), Shown_Part(surface, box), Root_Pixels(),
                             surface.Area.X, surface.Area.Y));
}

// The whole root again: the background, what each shown surface has drawn, the cursor.
void Redraw_All() {
    Kettrel& k = The();
    const Pixels::Buffer root = Root_Pixels();
    if (!root.Valid())
        return;
    k.Cursor.Forget();
    for (std::uint32_t y = 0; y < root.Height; ++y)
        k.Painter.Row(0, y, std::span(root.Pixels + std::size_t{y} * root.Width, root.Width));
    for (const auto& [id, surface] : k.Surfaces)
        for (const Box& box : surface->Drawn)
            Copy_To_Root(*surface, box);
    Draw_Cursor();
    Damage_Root({0, 0, root.Width, root.Height});
}

void Add_Drawn(Surface& surface, const Box& box) {
    std::erase_if(surface.Drawn, [&](const Box& old) { return Pixels::Bounding(old, box) == box; });
    surface.Drawn.push_back(box);
    if (surface.Drawn.size() <= Most_Drawn_Boxes)
        return;
    Box all{};
    for (const Box& each : surface.Drawn)
        all = Pixels::Bounding(all, each);
    surface.Drawn = {all};
}

// Reports the root's damage, then wakes the readers of the surfaces that got events and
// signals their notify caps: a client learns of an event only once everything it follows
// from is on the root.
void Flush() {
    Kettrel& k = The();
    const Box damage = k.Root_Damage;
    k.Root_Damage = {};
    if (!damage.Empty() && k.Root.Get_Interface() != 0) {
        try {
            k.Root.Damage(damage.X, damage.Y, damage.Width, damage.Height);
        } catch (const Interfaces::Objects::Invocation_Error&) {
            // A root that went away draws nothing more; the surfaces go on.
        }
    }
    for (const auto& [id, surface] : k.Surfaces) {
        if (!surface->Woken)
            continue;
        surface->Woken = false;
        Vorn::Server::Unblock(k.Context, Interfaces::Streams::Reader::Read_Endpoint,
                              surface->Reader_Id);
        Signal(surface->Notify_Cap);
    }
}

// Buffers ---------------------------------------------------------------------------------------

void Give_Up(std::unique_ptr<Region_Client>& region, std::uintptr_t address) {
    if (address != 0)
        Shared_Regions::Unmap(address);
    if (!region)
        return;
    try {
        region->Release_And_Close();
    } catch (const Interfaces::Objects::Invocation_Error&) {
        region->Close();
    }
    region.reset();
}

// A new buffer of the size, reserved and mapped before the old one is given back, so that a
// refusal leaves the surface as it was.
void Allocate(Surface& surface, std::uint32_t width, std::uint32_t height) {
    Kettrel& k = The();
    const std::uint64_t size = std::uint64_t{width} * height * sizeof(Pixel);
    std::unique_ptr<Region_Client> region(new Region_Client(k.Bank.Reserve_Storage(size)));
    Cap access = 0;
    std::uintptr_t address = 0;
    try {
        access = region->Region_Access_Cap();
        address = Shared_Regions::Map(*region, true);
    } catch (...) {
        Give_Up(region, 0);
        throw;
    }
    Give_Up(surface.Region, surface.Address);
    surface.Region = std::move(region);
    surface.Access_Cap = access;
    surface.Address = address;
    surface.Width = width;
    surface.Height = height;
    surface.Drawn.clear();
}

// Placement -------------------------------------------------------------------------------------

void Update_Focus() {
    Kettrel& k = The();
    const Surface_Id focus = k.Desk.Focused();
    if (focus == k.Focus)
        return;
    if (Surface* old = Find(k.Focus))
        Queue_Event(*old, Focus_Event, 0, 0, 0);
    if (Surface* now = Find(focus))
        Queue_Event(*now, Focus_Event, 1, 0, 0);
    k.Focus = focus;
}

// Applies the desk: a shown surface whose area has another size gets a new buffer and a size
// event; when anything moved, appeared or went, the root is drawn again (true). Then the focus.
bool Relayout() {
    Kettrel& k = The();
    bool changed = false;
    for (const Layout::Placement& place : k.Desk.Placements()) {
        Surface* surface = Find(place.Id);
        if (surface == nullptr)
            continue;
        if (place.Shown) {
            const Layout::Rect& area = place.Area;
            if (area.Width != surface->Width || area.Height != surface->Height) {
                try {
                    Allocate(*surface, area.Width, area.Height);
                    Queue_Event(*surface, Events::Resize_Event, area.Width, area.Height, 0);
                } catch (const std::exception&) {
                    // The old buffer stays; what of it fits the area is shown.
                }
            }
            changed = changed || !surface->Shown || !(surface->Area == area);
            surface->Area = area;
        } else {
            changed = changed || surface->Shown;
        }
        surface->Shown = place.Shown;
    }
    if (changed)
        Redraw_All();
    Update_Focus();
    return changed;
}

// Surfaces made and released ----------------------------------------------------------------

enum class Surface_Role : std::uint8_t { WINDOW, LOCK };

Surface_Client Make_Surface(Word width, Word height, Surface_Role role) {
    Kettrel& k = The();
    if (width == 0 || height == 0 || width > Largest_Side || height > Largest_Side)
        throw Refused("kettrel: a surface is 1 to 16384 pixels each way");
    if (k.Surfaces.size() >= State::Max_Surfaces)
        throw Refused("kettrel: no room for another surface");
    auto surface = std::make_unique<Surface>();
    Surface_Unit::Attach(k.Context, surface->Object);
    Reader_Unit::Attach(k.Context, surface->Reader);
    surface->Id = Surface_Unit::Identifier_Of(k.Context, surface->Object);
    surface->Reader_Id = Reader_Unit::Identifier_Of(k.Context, surface->Reader);
    if (role == Surface_Role::LOCK)
        k.Desk.Set_Lock(surface->Id);
    else
        k.Desk.Add(surface->Id);
    // Its buffer is made at the size it is shown at, so that it starts without a size event;
    // one that is not shown gets the size asked for, as far as the root goes.
    Layout::Placement place{};
    for (const Layout::Placement& p : k.Desk.Placements())
        if (p.Id == surface->Id)
            place = p;
    const std::uint32_t w =
        place.Shown ? place.Area.Width : std::min(width, std::max(k.Root_Width, 1u));
    const std::uint32_t h =
        place.Shown ? place.Area.Height : std::min(height, std::max(k.Root_Height, 1u));
    try {
        Allocate(*surface, w, h);
    } catch (...) {
        k.Desk.Remove(surface->Id);
        Reader_Unit::Detach(k.Context, surface->Reader_Id);
        Surface_Unit::Detach(k.Context, surface->Id);
        throw;
    }
    surface->Shown = place.Shown;
    surface->Area = place.Area;
    const Cap cap = surface->Object.Surface_Cap();
    k.Surfaces[surface->Id] = std::move(surface);
    Relayout();
    Flush();
    return Surface_Client::To_Client(cap);
}

void Release_Surface(Surface& surface) {
    Kettrel& k = The();
    const Surface_Id id = surface.Id;
    Reader_Unit::Detach(k.Context, surface.Reader_Id);
    Give_Up(surface.Region, surface.Address);
    surface.Address = 0;
    if (surface.Notify_Cap != 0)
        SC::Delete_Cap(surface.Notify_Cap);
    surface.Notify_Cap = 0;
    k.Desk.Remove(id);
    if (k.Grab == id)
        k.Grab = 0;
    if (k.Focus == id)
        k.Focus = 0;
    const auto found = k.Surfaces.find(id);
    if (found != k.Surfaces.end()) {
        k.Released.push_back(std::move(found->second));
        k.Surfaces.erase(found);
    }
    if (!Relayout())
        Redraw_All();
    Flush();
}

// The root and its input ------------------------------------------------------------------------

void Make_Painter() {
    Kettrel& k = The();
    k.Painter = Background::Painter(k.Background, k.Root_Width, k.Root_Height);
}

// Maps the root's current buffer; a buffer smaller than the root's size says is not used.
void Map_Root() {
    Kettrel& k = The();
    k.Cursor.Forget();
    if (k.Root_Address != 0)
        Shared_Regions::Unmap(k.Root_Address);
    k.Root_Address = 0;
    k.Root_Buffer.Close();
    const Screens::Surface::Surface_Size size = k.Root.Get_Size();
    k.Root_Width = std::min(size.Width, Largest_Side);
    k.Root_Height = std::min(size.Height, Largest_Side);
    k.Desk.Set_Root(k.Root_Width, k.Root_Height);
    Make_Painter();
    if (k.Root_Width == 0 || k.Root_Height == 0)
        return;
    k.Root_Buffer.Initialize(k.Root.Get_Buffer().Get_Interface());
    const auto range = k.Root_Buffer.Get_Range();
    const std::uint64_t bytes = std::uint64_t{k.Root_Width} * k.Root_Height * sizeof(Pixel);
    if (range.Past_Last <= range.First ||
        (range.Past_Last - range.First) < (bytes + Page_Size - 1) / Page_Size)
        return;
    k.Root_Address = Shared_Regions::Map(k.Root_Buffer, true);
}

void Handle_Key(Word code, Word modifiers, Word third) {
    Kettrel& k = The();
    const Layout::Key_Binding binding =
        k.Desk.Lock() != 0 ? Layout::Key_Binding{} : Layout::Binding_Of(code, modifiers);
    switch (binding.Action) {
    case Layout::Binding::NONE:
        if (Surface* focus = Find(k.Desk.Focused()))
            Queue_Event(*focus, Events::Key_Event, code, modifiers, third);
        return;
    case Layout::Binding::FOCUS_NEXT:
        k.Desk.Focus_Next();
        break;
    case Layout::Binding::SWAP_MASTER:
        k.Desk.Swap_Master();
        break;
    case Layout::Binding::WIDEN_MASTER:
        k.Desk.Widen_Master(Layout::Widen_Step);
        break;
    case Layout::Binding::TOGGLE_ALONE:
        k.Desk.Toggle_Alone();
        break;
    case Layout::Binding::MOVE_TO:
        k.Desk.Move_Focused(binding.Workspace);
        break;
    case Layout::Binding::SHOW:
        k.Desk.Show(binding.Workspace);
        break;
    case Layout::Binding::CLOSE:
        if (Surface* focus = Find(k.Desk.Focused()))
            Queue_Event(*focus, Events::Close_Event, 0, 0, 0);
        return;
    case Layout::Binding::REQUEST_WINDOW:
        Signal(k.Requests_Cap);
        return;
    }
    Relayout();
}

void Handle_Pointer(Word x_word, Word y_word, Word buttons) {
    Kettrel& k = The();
    const Word before = k.Buttons;
    k.Pointer_X = static_cast<std::int32_t>(x_word);
    k.Pointer_Y = static_cast<std::int32_t>(y_word);
    k.Buttons = buttons;
    k.Pointer_Moved = true;
    const Surface_Id target = Pointer_Target();
    // A press over a surface focuses it and gives it the pointer until every button is up.
    if (before == 0 && buttons != 0 && k.Grab == 0 && target != 0) {
        k.Grab = target;
        k.Desk.Focus(target);
        Relayout();
    }
    if (Surface* surface = Find(target))
        Queue_Event(*surface, Events::Pointer_Event,
                    static_cast<Word>(k.Pointer_X - surface->Area.X),
                    static_cast<Word>(k.Pointer_Y - surface->Area.Y), buttons);
    if (buttons == 0)
        k.Grab = 0;
    Move_Cursor();
}

void Handle_Input(const Events::Event& event) {
    Kettrel& k = The();
    switch (event[0]) {
    case Events::Key_Event:
        Handle_Key(event[1], event[2], event[3]);
        return;
    case Events::Pointer_Event:
        Handle_Pointer(event[1], event[2], event[3]);
        return;
    case Focus_Event:
        k.Root_Focused = event[1] != 0;
        if (Surface* focus = Find(k.Desk.Focused()))
            Queue_Event(*focus, Focus_Event, k.Root_Focused ? 1 : 0, 0, 0);
        return;
    case Events::Resize_Event:
        Map_Root();
        Relayout();
        Redraw_All();
        return;
    case Events::Wheel_Event:
        if (Surface* surface = Find(Pointer_Target()))
            Queue_Event(*surface, Events::Wheel_Event, event[1], event[2], event[3]);
        return;
    case Events::Close_Event:
        for (const auto& [id, surface] : k.Surfaces)
            Queue_Event(*surface, Events::Close_Event, 0, 0, 0);
        return;
    default:
        return; // a kind this server does not know
    }
}

// The root's events, read until none are left and each handled in order (drawn and handed on
// by the caller's Flush); true when there were any.
bool Read_Root_Events() {
    Kettrel& k = The();
    if (k.Root_Events.Get_Interface() == 0)
        return false;
    bool any = false;
    try {
        std::array<std::uint8_t, 16 * Events::Event_Size> buffer{};
        for (int round = 0; round < 64; ++round) {
            const std::uint64_t got = k.Root_Events.Read(buffer);
            const std::size_t whole =
                std::min<std::uint64_t>(got, buffer.size()) / Events::Event_Size;
            for (std::size_t i = 0; i < whole; ++i) {
                Events::Event event{};
                for (std::size_t w = 0; w < event.size(); ++w)
                    event[w] = Events::Word_At(buffer, i * Events::Event_Size + 4 * w);
                Handle_Input(event);
                any = true;
            }
            if (got < buffer.size())
                break;
        }
    } catch (const std::exception&) {
        // A root that stopped answering gives no more input.
    }
    return any;
}

// Signal 8: the root has events.
void On_Root_Signal() {
    Read_Root_Events();
    try {
        Flush();
    } catch (const std::exception&) {
    }
}

// Settings ---------------------------------------------------------------------------------------

// The leaf at the key, read whole; nothing when the settings have none, and an empty leaf
// (which no setting takes) when it is larger than any setting may be.
std::optional<std::vector<std::uint8_t>> Read_Leaf(Configuration::Settings& settings,
                                                   std::string_view key, std::size_t most) {
    Releasable_Reader_Client reader;
    try {
        Configuration::Process_Leaf(settings, key, reader);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, Leaf_Piece> piece{};
    try {
        for (;;) {
            const std::uint64_t got = reader.Read(piece);
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(got, piece.size()));
            if (bytes.size() + n > most) {
                bytes.clear();
                break;
            }
            bytes.insert(bytes.end(), piece.begin(),
                         piece.begin() + static_cast<std::ptrdiff_t>(n));
            if (n == 0)
                break;
        }
        reader.Release_And_Close();
    } catch (const std::exception&) {
        reader.Close();
        bytes.clear();
    }
    return bytes;
}

void Use_Background() {
    Kettrel& k = The();
    const auto span = [](const std::optional<std::vector<std::uint8_t>>& leaf) {
        return leaf ? std::optional<std::span<const std::uint8_t>>(*leaf) : std::nullopt;
    };
    k.Background =
        Background::From_Settings(span(k.Colour_Leaf), span(k.Image_Leaf), span(k.Placement_Leaf));
    Make_Painter();
}

void Read_Settings(Cap tree) {
    Kettrel& k = The();
    if (tree == 0)
        return;
    Configuration::Settings settings(tree);
    k.Colour_Leaf = Read_Leaf(settings, "background/colour", Configuration_Text::Leaf_Buffer_Size);
    k.Image_Leaf = Read_Leaf(settings, "background/image", Background::Max_Image_File);
    k.Placement_Leaf =
        Read_Leaf(settings, "background/placement", Configuration_Text::Leaf_Buffer_Size);
    Configuration::Clear(settings);
}

// The root -------------------------------------------------------------------------------------

// Draws the root afresh: the background, and the cursor near its centre until the pointer moves.
void Take_Root() {
    Kettrel& k = The();
    k.Root_Pending = false;
    Use_Background();
    Map_Root();
    if (!k.Pointer_Moved) {
        k.Pointer_X = static_cast<std::int32_t>(k.Root_Width / 2);
        k.Pointer_Y = static_cast<std::int32_t>(k.Root_Height / 2);
    }
    Relayout();
    Redraw_All();
}

// The root's input is told of by a call on an endpoint of this process's own (the signal
// endpoint, under an identifier of its own), not by a signal: the endpoint moves to the version
// that takes this one over, so that the root, which keeps the cap, tells that version with
// nothing asked of it, and tells this one still when no version takes over.
void Give_Root_Notice() {
    Kettrel& k = The();
    const Cap notice = Vorn::Server::Create_Endpoint(Vorn::Server::Signal_Endpoint,
                                                     Vorn::Server::New_Identifier());
    if (notice == 0)
        return;
    k.Root.Notify(notice);
    SC::Delete_Cap(notice);
}

// Whether the call is for the display's own objects (or is the root's notice or a signal),
// rather than for the hand-over layer's.
bool For_The_Display(const Invocation::Invocation_Record& record) {
    Kettrel& k = The();
    const Vorn::Server::Identifier id = record.Identifier;
    if (record.Endpoint() == Vorn::Server::Signal_Endpoint ||
        id == Display_Unit::Identifier_Of(k.Context, k.Display) ||
        id == Lock_Unit::Identifier_Of(k.Context, k.Lock))
        return true;
    return std::any_of(k.Surfaces.begin(), k.Surfaces.end(), [&](const auto& entry) {
        return entry.first == id || entry.second->Reader_Id == id;
    });
}

// Hand-over --------------------------------------------------------------------------------------

std::string Cap_Name(const char* what, Surface_Id id) {
    return std::string(what) + " " + std::to_string(id);
}

void Write_State(Streams::Root_Stream& stream, Replacement::Named_Caps& caps) {
    Kettrel& k = The();
    State::Kettrel_State state;
    state.Root_Selector = k.Selector;
    state.Display_Id = Display_Unit::Identifier_Of(k.Context, k.Display);
    state.Display_Lock_Id = Lock_Unit::Identifier_Of(k.Context, k.Lock);
    state.Has_Requests = k.Requests_Cap != 0;
    state.Colour = k.Colour_Leaf;
    state.Image = k.Image_Leaf;
    state.Placement = k.Placement_Leaf;
    state.Desk = k.Desk.State();
    for (const auto& [id, surface] : k.Surfaces) {
        State::Surface_State s;
        s.Id = id;
        s.Reader_Id = surface->Reader_Id;
        s.Width = surface->Width;
        s.Height = surface->Height;
        s.Cursor = static_cast<std::uint8_t>(surface->Cursor);
        s.Has_Notify = surface->Notify_Cap != 0;
        const Events::Event_Queue& queue = surface->Queue;
        for (std::size_t i = 0; i < queue.Count; ++i)
            s.Events.push_back(queue.Events[(queue.First + i) % Events::Queue_Size]);
        state.Surfaces.push_back(std::move(s));
        Replacement::Add_Named_Cap(caps, Cap_Name("Region", id), surface->Region->Get_Interface());
        if (surface->Notify_Cap != 0)
            Replacement::Add_Named_Cap(caps, Cap_Name("Notify", id), surface->Notify_Cap);
    }
    if (k.Requests_Cap != 0)
        Replacement::Add_Named_Cap(caps, "Requests", k.Requests_Cap);
    state.Pointer_X = k.Pointer_X;
    state.Pointer_Y = k.Pointer_Y;
    state.Buttons = k.Buttons;
    state.Pointer_Moved = k.Pointer_Moved;
    state.Grab = k.Grab;
    state.Root_Focused = k.Root_Focused;
    const std::vector<std::uint8_t> bytes = State::Encode(state);
    stream.Write(bytes);
}

// What the reader took from the version it replaces, for Launch to build on.
std::optional<State::Kettrel_State> taken_state;
Replacement::Named_Caps taken_caps;

void Read_State(Streams::Root_Stream& stream, Replacement::Named_Caps& caps) {
    constexpr std::size_t Most = 3 * State::Max_Leaf + 1024 * 1024;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> piece(64 * 1024);
    for (;;) {
        const std::size_t got = stream.Read(piece);
        if (got > piece.size() || bytes.size() + got > Most)
            throw Replacement::Bad_State("kettrel: the state is larger than a display keeps");
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
        if (got < piece.size())
            break;
    }
    try {
        taken_state = State::Decode(bytes);
    } catch (const State::State_Error& error) {
        throw Replacement::Bad_State(error.what());
    }
    taken_caps = caps;
}

// The surfaces of the state taken over, on the buffers that came with it; one whose buffer did
// not come (a saved state brings no caps) is left out.
void Take_Surfaces(const State::Kettrel_State& state) {
    Kettrel& k = The();
    for (const State::Surface_State& s : state.Surfaces) {
        const Cap region = Replacement::Named_Cap(taken_caps, Cap_Name("Region", s.Id));
        auto surface = std::make_unique<Surface>();
        bool usable = region != 0;
        if (usable) {
            try {
                surface->Region = std::make_unique<Region_Client>(region);
                surface->Access_Cap = surface->Region->Region_Access_Cap();
                const auto range = surface->Region->Get_Range();
                const std::uint64_t bytes = std::uint64_t{s.Width} * s.Height * sizeof(Pixel);
                usable = range.Past_Last > range.First &&
                         range.Past_Last - range.First >= (bytes + Page_Size - 1) / Page_Size;
                if (usable)
                    surface->Address = Shared_Regions::Map(*surface->Region, true);
            } catch (const std::exception&) {
                usable = false;
            }
        }
        if (!usable) {
            if (surface->Region)
                surface->Region->Close();
            k.Desk.Remove(s.Id);
            continue;
        }
        surface->Id = s.Id;
        surface->Reader_Id = s.Reader_Id;
        surface->Width = s.Width;
        surface->Height = s.Height;
        surface->Cursor = static_cast<Pixels::Shape>(s.Cursor);
        surface->Notify_Cap =
            s.Has_Notify ? Replacement::Named_Cap(taken_caps, Cap_Name("Notify", s.Id)) : 0;
        for (const State::Event& event : s.Events)
            Events::Add(surface->Queue, event[0], event[1], event[2], event[3]);
        surface->Woken = !s.Events.empty();
        Surface_Unit::Attach(k.Context, surface->Object, s.Id);
        Reader_Unit::Attach(k.Context, surface->Reader, s.Reader_Id);
        k.Surfaces[s.Id] = std::move(surface);
    }
}

void Take_Over(const State::Kettrel_State& state) {
    Kettrel& k = The();
    k.Selector = state.Root_Selector;
    k.Colour_Leaf = state.Colour;
    k.Image_Leaf = state.Image;
    k.Placement_Leaf = state.Placement;
    k.Desk.Restore(state.Desk);
    Take_Surfaces(state);
    if (state.Grab != 0 && Find(state.Grab) != nullptr)
        k.Grab = state.Grab;
    k.Focus = k.Desk.Focused();
    k.Pointer_X = state.Pointer_X;
    k.Pointer_Y = state.Pointer_Y;
    k.Buttons = state.Buttons;
    k.Pointer_Moved = state.Pointer_Moved;
    k.Root_Focused = state.Root_Focused;
    k.Requests_Cap = state.Has_Requests ? Replacement::Named_Cap(taken_caps, "Requests") : 0;
    Display_Unit::Attach(k.Context, k.Display, state.Display_Id);
    Lock_Unit::Attach(k.Context, k.Lock, state.Display_Lock_Id);
}

void Receive_Hook(Invocation::Invocation_Record& record) {
    Kettrel& k = The();
    Replacement::Receive_Hook(record);
    k.Released.clear();
    const auto endpoint = record.Endpoint();
    // Reads held for events are answered before the state is read, so that none of them is
    // left for the new version, which takes over only calls that carry no buffer.
    if (endpoint == Interfaces::Processes::Replaceable::State_Endpoint) {
        k.Draining = true;
        for (const auto& [id, surface] : k.Surfaces)
            Vorn::Server::Unblock(k.Context, Interfaces::Streams::Reader::Read_Endpoint,
                                  surface->Reader_Id);
        k.Draining = false;
        k.Handing_Over = true;
    } else if (k.Handing_Over && For_The_Display(record)) {
        // While a replacement runs the Replacer holds back every call but the hand-over's, and
        // a committed one ends this process: a call for the display means that no new version
        // took over (it refused, died or was let go of), and this one serves on with its root.
        k.Handing_Over = false;
    }
    // Notify and Notify_Requests keep the one cap they are sent; no other call takes one.
    const bool keeps = endpoint == Screens::Surface::Notify_Endpoint ||
                       endpoint == Screens::Display::Notify_Requests_Endpoint;
    Vorn::Server::Drop_Sent_Caps(record, keeps ? 1 : 0);
    if (k.Handing_Over)
        return;
    // A version that took over draws its root at its first call. The root's events are read
    // before each call is served (the root's notice among them), so that a call that follows
    // input (a read of events after a key) finds it handled. The bytes the call brought are in
    // the invoke buffer, which the root's calls overwrite: they are kept aside and put back.
    std::span<std::uint8_t> bytes;
    if (Invocation::Has_Flag(record, Invocation::Invocation_Flag::SEND_BUFFER)) {
        const auto start = static_cast<std::uintptr_t>(record.Buffer_Address);
        const auto first = reinterpret_cast<std::uintptr_t>(k.Invoke_Buffer.data());
        if (start >= first && start < first + k.Invoke_Buffer.size())
            bytes = std::span(k.Invoke_Buffer)
                        .subspan(start - first)
                        .first(std::min<std::size_t>(record.Buffer_Length,
                                                     k.Invoke_Buffer.size() - (start - first)));
    }
    const std::vector<std::uint8_t> kept(bytes.begin(), bytes.end());
    bool drawn = false;
    if (k.Root_Pending) {
        try {
            Take_Root();
        } catch (const std::exception&) {
            // A root that went away draws nothing more; the surfaces go on.
        }
        drawn = true;
    }
    if (Read_Root_Events() || drawn) {
        try {
            Flush();
        } catch (const std::exception&) {
        }
    }
    std::copy(kept.begin(), kept.end(), bytes.begin());
}

// Objects
// ------------------------------------------------------------------------------------------

Cap Surface_Object::Resource_Cap() {
    return Surface_Unit::Cap_Of(The().Context, *this, Screens::Surface::Resource_Interface);
}

void Surface_Object::Release() {
    Release_Surface(surface_);
}

Cap Surface_Object::Surface_Cap() {
    return Surface_Unit::Cap_Of(The().Context, *this, Screens::Surface::Surface_Interface);
}

Screens::Surface::Surface_Size Surface_Object::Get_Size() {
    return {surface_.Width, surface_.Height};
}

Region_Access_Client Surface_Object::Get_Buffer() {
    return Region_Access_Client::To_Client(surface_.Access_Cap);
}

void Surface_Object::Damage(Word x, Word y, Word width, Word height) {
    const Box box = Pixels::Clip(x, y, width, height, surface_.Width, surface_.Height);
    if (box.Empty() || surface_.Address == 0)
        return;
    Add_Drawn(surface_, box);
    if (surface_.Shown && The().Root_Address != 0) {
        Erase_Cursor();
        Copy_To_Root(surface_, box);
        Draw_Cursor();
    }
    Flush();
}

void Surface_Object::Notify(Cap item) {
    if (surface_.Notify_Cap != 0 && surface_.Notify_Cap != item)
        SC::Delete_Cap(surface_.Notify_Cap);
    surface_.Notify_Cap = item;
    if (item != 0 && !Events::Is_Empty(surface_.Queue))
        Signal(item);
}

Reader_Client Surface_Object::Events() {
    return Reader_Client::To_Client(surface_.Reader.Reader_Cap());
}

Screens::Surface::Pointer_State Surface_Object::Get_Pointer() {
    Kettrel& k = The();
    const bool holds = k.Grab == surface_.Id;
    const bool over =
        k.Grab == 0 && surface_.Shown && k.Desk.At(k.Pointer_X, k.Pointer_Y) == surface_.Id;
    if (!holds && !over)
        return {};
    return {true, k.Pointer_X - surface_.Area.X, k.Pointer_Y - surface_.Area.Y, k.Buttons};
}

void Surface_Object::Set_Cursor(Screens::Surface::Cursor_Kind kind) {
    surface_.Cursor = static_cast<Pixels::Shape>(kind);
    if (Pointer_Target() == surface_.Id)
        Move_Cursor();
    Flush();
}

Cap Event_Reader::Reader_Cap() {
    return Reader_Unit::Cap_Of(The().Context, *this,
                               Interfaces::Streams::Releasable_Reader::Reader_Interface);
}

Cap Event_Reader::Resource_Cap() {
    return Reader_Unit::Cap_Of(The().Context, *this,
                               Interfaces::Streams::Releasable_Reader::Resource_Interface);
}

Cap Event_Reader::Releasable_Reader_Cap() {
    return Reader_Unit::Cap_Of(The().Context, *this,
                               Interfaces::Streams::Releasable_Reader::Releasable_Reader_Interface);
}

std::uint64_t Event_Reader::Read(std::span<std::uint8_t> data) {
    // Without a buffer no event could ever be delivered.
    if (data.empty())
        throw Refused("kettrel: a read of surface events needs a buffer");
    if (Events::Is_Empty(surface_.Queue) && surface_.Notify_Cap == 0 && !The().Draining) {
        Vorn::Server::Block_Current_Request(The().Context);
        return 0;
    }
    return static_cast<std::uint64_t>(Events::Take(surface_.Queue, data) + 1);
}

Cap Display_Object::Display_Cap() {
    return Display_Unit::Cap_Of(The().Context, *this, Screens::Display::Display_Interface);
}

Surface_Client Display_Object::Create_Surface(Word width, Word height) {
    return Make_Surface(width, height, Surface_Role::WINDOW);
}

Word Display_Object::Surface_Count() {
    return static_cast<Word>(The().Desk.Count());
}

void Display_Object::Notify_Requests(Cap item) {
    Kettrel& k = The();
    if (k.Requests_Cap != 0 && k.Requests_Cap != item)
        SC::Delete_Cap(k.Requests_Cap);
    k.Requests_Cap = item;
}

Cap Lock_Object::Display_Lock_Cap() {
    return Lock_Unit::Cap_Of(The().Context, *this, Screens::Display_Lock::Display_Lock_Interface);
}

Surface_Client Lock_Object::Create_Lock_Surface(Word width, Word height) {
    if (The().Desk.Lock() != 0)
        throw Refused("kettrel: the display has a lock surface already");
    return Make_Surface(width, height, Surface_Role::LOCK);
}

void Lock_Object::Unlock() {
    Kettrel& k = The();
    if (k.Desk.Lock() == 0)
        return;
    k.Desk.Unlock();
    Relayout();
    Flush();
}

} // namespace

Launched Launch(Cap previous, Cap saved, std::uint32_t root_selector) {
    Kettrel& k = The();
    const Replacement::Named_Caps caps =
        Replacement::Inherit_Caps(previous, Replacement::Program_Caps());
    SC::Use_Capabilities(Replacement::Named_Cap(caps, "Create_Endpoint"), 0, 0,
                         Replacement::Named_Cap(caps, "Create_Signal"));
    SC::Use_Buffer(k.Invoke_Buffer.data(), k.Invoke_Buffer.size());
    const Cap root = Replacement::Named_Cap(caps, "Root");
    if (root == 0)
        throw Refused("kettrel: no root surface to draw on");
    if (previous == 0 && saved == 0 && root_selector > 1)
        throw Refused("kettrel: Root'Selector is 0 for a surface or 1 for a screen");
    k.Bank.Initialize(SC::Own_Bank::Cap());

    Replacement::Start(previous, saved, caps, Read_State);
    if (taken_state) {
        Take_Over(*taken_state);
    } else {
        k.Selector = root_selector;
        Read_Settings(Replacement::Named_Cap(caps, "Settings"));
        Display_Unit::Attach(k.Context, k.Display);
        Lock_Unit::Attach(k.Context, k.Lock);
    }
    // Taken over from a running version, not started from a saved state.
    const bool took_over = taken_state.has_value() && previous != 0;
    taken_state.reset();
    taken_caps = {};

    // A version that takes over leaves the root as the running one drew it, its notice with
    // it, until its first call: that comes only once it has taken over, so a version that
    // never does leaves the running one's root untouched. Otherwise the root is drawn now.
    k.Root.Initialize(root);
    // The signal endpoint, on which the root's notice comes (a version that takes over makes it
    // too, for the endpoint it takes is of that id).
    Vorn::Server::Set_Signal_Handler(k.Context, Root_Signal, On_Root_Signal);
    k.Root_Events.Initialize(k.Root.Events().Get_Interface());
    if (took_over) {
        k.Root_Pending = true;
    } else {
        Give_Root_Notice();
        Take_Root();
    }

    Replacement::Attach(k.Context, Write_State, Replacement::Named_Cap(caps, "Cap_Set_Service"));
    Vorn::Server::Set_Receive_Hook(k.Context, Receive_Hook);
    if (!took_over)
        Flush();
    return {k.Display.Display_Cap(), k.Lock.Display_Lock_Cap(), Replacement::Replaceable_Cap()};
}

void Serve() {
    Vorn::Server::Start_Server(The().Context);
}

} // namespace Vorn::Kettrel::Server
