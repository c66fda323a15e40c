// The hand-over state's bytes: little-endian words, each count before what it counts.
#include "platform/servers/kettrel/kettrel_state.hpp"

#include <algorithm>
#include <set>

namespace Vorn::Kettrel::State {

namespace {

// Collects the encoded bytes in memory. Take moves the buffer out, so it is the last call made on
// an Output.
class Output {
  public:
    void Word(std::uint32_t value) {
        // Low byte first whatever the host's own byte order: 0x4B455454 goes out as 54 54 45 4B.
        for (int shift = 0; shift < 32; shift += 8)
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    void Flag(bool value) { Word(value ? 1 : 0); }
    // An absent leaf is the single word 0, while a present but empty one is the words 1 and 0, so
    // the two stay distinct when read back.
    void Leaf(const std::optional<std::vector<std::uint8_t>>& leaf) {
        Flag(leaf.has_value());
        if (!leaf)
            return;
        Word(static_cast<std::uint32_t>(leaf->size()));
        bytes_.insert(bytes_.end(), leaf->begin(), leaf->end());
    }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// A cursor over bytes it does not own: the span's memory must outlive the Input. Each read checks
// the remaining length before it advances, so at_ stays at or below the size; the unsigned
// subtractions in the length checks rely on that.
class Input {
  public:
    explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint32_t Word() {
        if (bytes_.size() - at_ < 4)
            throw State_Error("kettrel: the state ends early");
        std::uint32_t value = 0;
        // The byte is widened to 32 bits before the shift, so a top byte of 0x80 or more does not
        // land in the sign bit of an int.
        for (int i = 0; i < 4; ++i)
            value |= std::uint32_t{bytes_[at_++]} << (8 * i);
        return value;
    }
    std::int32_t Integer() { return static_cast<std::int32_t>(Word()); }
    // Strict: a word of 2 throws instead of counting as true.
    bool Flag() {
        const std::uint32_t value = Word();
        if (value > 1)
            throw State_Error("kettrel: a flag of the state is neither 0 nor 1");
        return value == 1;
    }
    // The bound is checked before the caller loops or allocates by the count, so a huge count in
    // the bytes costs nothing. The bound itself is allowed: with a most of 24, 24 passes and 25
    // throws.
    std::uint32_t Count(std::size_t most, const char* what) {
        const std::uint32_t count = Word();
        if (count > most)
            throw State_Error(std::string("kettrel: the state has too many ") + what);
        return count;
    }
    std::optional<std::vector<std::uint8_t>> Leaf() {
        if (!Flag())
            return std::nullopt;
        const std::uint32_t size = Count(Max_Leaf, "bytes in a setting");
        // Must come before the copy, whose end iterator would otherwise lie beyond the span.
        if (bytes_.size() - at_ < size)
            throw State_Error("kettrel: the state ends early");
        std::vector<std::uint8_t> leaf(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                                       bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
        at_ += size;
        return leaf;
    }
    bool At_End() const { return at_ == bytes_.size(); }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Both sides must be from 1 to Max_Side, ends included. It serves the root and the surfaces alike.
void Check_Size(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > Max_Side || height > Max_Side)
        throw State_Error("kettrel: a size in the state is out of range");
}

} // namespace

// The order of the writes is the format: nothing names a field in the bytes, so Decode must read
// in exactly this order. It accepts one Version only, so a changed layout needs a new number. No
// limits are checked here; Decode checks them.
std::vector<std::uint8_t> Encode(const Kettrel_State& state) {
    Output out;
    out.Word(Magic);
    out.Word(Version);
    out.Word(state.Root_Selector);
    out.Word(state.Display_Id);
    out.Word(state.Display_Lock_Id);
    out.Flag(state.Has_Requests);
    out.Leaf(state.Colour);
    out.Leaf(state.Image);
    out.Leaf(state.Placement);

    const Layout::Desk_State& desk = state.Desk;
    out.Word(desk.Root_Width);
    out.Word(desk.Root_Height);
    out.Word(static_cast<std::uint32_t>(desk.Order.size()));
    for (const Layout::Entry& entry : desk.Order) {
        out.Word(entry.Id);
        out.Word(entry.Workspace);
    }
    // No count goes before the workspaces, since both sides loop over the same array. Changing its
    // length changes the format.
    for (const Layout::Workspace& workspace : desk.Workspaces) {
        out.Word(workspace.Focus);
        out.Flag(workspace.Alone);
        // The delta is signed and travels as its two's complement bits: -15 goes out as
        // 0xFFFFFFF1, which Integer turns back into -15.
        out.Word(static_cast<std::uint32_t>(workspace.Master_Delta));
    }
    out.Word(desk.Shown);
    out.Word(desk.Lock);

    out.Word(static_cast<std::uint32_t>(state.Surfaces.size()));
    for (const Surface_State& surface : state.Surfaces) {
        out.Word(surface.Id);
        out.Word(surface.Reader_Id);
        out.Word(surface.Width);
        out.Word(surface.Height);
        out.Word(surface.Cursor);
        out.Flag(surface.Has_Notify);
        // Only the number of events is needed, as each is four words. A surface with two unread
        // events takes 7 + 8 words, or 60 bytes.
        out.Word(static_cast<std::uint32_t>(surface.Events.size()));
        for (const Event& event : surface.Events)
            for (const std::uint32_t word : event)
                out.Word(word);
    }
    out.Word(static_cast<std::uint32_t>(state.Pointer_X));
    out.Word(static_cast<std::uint32_t>(state.Pointer_Y));
    out.Word(state.Buttons);
    out.Flag(state.Pointer_Moved);
    out.Word(state.Grab);
    out.Flag(state.Root_Focused);
    return out.Take();
}

// Ranges are checked as the words are read, and the relations between parts once everything is in.
// The state is a local until the end, so a throw hands the caller nothing half-filled.
Kettrel_State Decode(std::span<const std::uint8_t> bytes) {
    Input in(bytes);
    if (in.Word() != Magic || in.Word() != Version)
        throw State_Error("kettrel: not a state of this display server");
    Kettrel_State state;
    state.Root_Selector = in.Word();
    if (state.Root_Selector > 1)
        throw State_Error("kettrel: the state's root is neither a surface nor a screen");
    state.Display_Id = in.Word();
    state.Display_Lock_Id = in.Word();
    state.Has_Requests = in.Flag();
    state.Colour = in.Leaf();
    state.Image = in.Leaf();
    state.Placement = in.Leaf();

    Layout::Desk_State& desk = state.Desk;
    desk.Root_Width = in.Word();
    desk.Root_Height = in.Word();
    Check_Size(desk.Root_Width, desk.Root_Height);
    const std::uint32_t entries = in.Count(Max_Surfaces, "surfaces");
    for (std::uint32_t i = 0; i < entries; ++i) {
        Layout::Entry entry;
        entry.Id = in.Word();
        // Kept as a full word until it is checked: narrowed first, 256 would become workspace 0
        // and pass.
        const std::uint32_t workspace = in.Word();
        if (workspace >= Layout::Workspace_Count)
            throw State_Error("kettrel: a workspace of the state is out of range");
        entry.Workspace = static_cast<std::uint8_t>(workspace);
        desk.Order.push_back(entry);
    }
    for (Layout::Workspace& workspace : desk.Workspaces) {
        workspace.Focus = in.Word();
        workspace.Alone = in.Flag();
        workspace.Master_Delta = in.Integer();
    }
    const std::uint32_t shown = in.Word();
    if (shown >= Layout::Workspace_Count)
        throw State_Error("kettrel: a workspace of the state is out of range");
    desk.Shown = static_cast<std::uint8_t>(shown);
    desk.Lock = in.Word();
    // The Desk made here lasts only for this statement; it is asked whether it can be restored
    // from what was read.
    if (Layout::Desk check; !check.Restore(desk))
        throw State_Error("kettrel: the state's desk does not hold together");

    const std::uint32_t count = in.Count(Max_Surfaces, "surfaces");
    std::set<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < count; ++i) {
        Surface_State surface;
        surface.Id = in.Word();
        surface.Reader_Id = in.Word();
        surface.Width = in.Word();
        surface.Height = in.Word();
        Check_Size(surface.Width, surface.Height);
        const std::uint32_t cursor = in.Word();
        if (cursor > 3)
            throw State_Error("kettrel: a cursor of the state is out of range");
        surface.Cursor = static_cast<std::uint8_t>(cursor);
        surface.Has_Notify = in.Flag();
        const std::uint32_t events = in.Count(Max_Events, "events");
        for (std::uint32_t e = 0; e < events; ++e) {
            Event event{};
            for (std::uint32_t& word : event)
                word = in.Word();
            surface.Events.push_back(event);
        }
        // Surfaces and readers share one set of identifiers, so a reader numbered 5 clashes with a
        // surface numbered 5, its own surface included. Zero is refused because Grab and Lock use
        // it for none.
        if (surface.Id == 0 || surface.Reader_Id == 0 || !ids.insert(surface.Id).second ||
            !ids.insert(surface.Reader_Id).second)
            throw State_Error("kettrel: the state names an object twice");
        state.Surfaces.push_back(std::move(surface));
    }
    state.Pointer_X = in.Integer();
    state.Pointer_Y = in.Integer();
    state.Buttons = in.Word();
    state.Pointer_Moved = in.Flag();
    state.Grab = in.Word();
    state.Root_Focused = in.Flag();
    // Leftover bytes mean that writer and reader disagree about the layout, so they are refused
    // rather than ignored.
    if (!in.At_End())
        throw State_Error("kettrel: the state goes on past its end");

    // The desk places exactly the surfaces listed.
    std::set<std::uint32_t> placed;
    for (const Layout::Entry& entry : desk.Order)
        placed.insert(entry.Id);
    // The lock surface is named apart from Order but is in the surface list like the others: Order
    // 3 and 5 with Lock 7 needs exactly the surfaces 3, 5 and 7, listed in any order.
    if (desk.Lock != 0)
        placed.insert(desk.Lock);
    // Built apart from ids, which also holds the readers' identifiers and so would never equal the
    // placed surfaces, nor rule out a grab that names a reader.
    std::set<std::uint32_t> listed;
    for (const Surface_State& surface : state.Surfaces)
        listed.insert(surface.Id);
    if (placed != listed)
        throw State_Error("kettrel: the state's desk and surfaces differ");
    if (state.Grab != 0 && listed.count(state.Grab) == 0)
        throw State_Error("kettrel: the state's grab is no surface of it");
    // The display's two identifiers were read before any surface, so they can be compared with the
    // full set only now.
    if (state.Display_Id == 0 || state.Display_Lock_Id == 0 || ids.count(state.Display_Id) != 0 ||
        ids.count(state.Display_Lock_Id) != 0 || state.Display_Id == state.Display_Lock_Id)
        throw State_Error("kettrel: the state names an object twice");
    return state;
}

} // namespace Vorn::Kettrel::State
