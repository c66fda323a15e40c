// The desk's workspaces, tiling, focus and key bindings.
#include "platform/servers/kettrel/kettrel_layout.hpp"

#include <algorithm>
#include <set>

namespace Vorn::Kettrel::Layout {

namespace {

// The value is limited to 1 .. UINT32_MAX, so no side of a tile becomes 0 and a negative height
// left over by the gutters cannot wrap in the cast.
std::uint32_t At_Least_One(std::int64_t value) {
    return value < 1 ? 1u : static_cast<std::uint32_t>(std::min<std::int64_t>(value, UINT32_MAX));
}

// The master's width on a root of the width: half of what the gutter leaves, moved by the
// delta, keeping at least a pixel on either side.
std::uint32_t Master_Width(std::uint32_t width, std::int32_t delta) {
    // Needs a width of at least Gutter + 2, which Tiles checks first; below that the upper limit
    // of the clamp would fall under its lower one. A width of 1000 with delta 0 gives (1000 - 4) /
    // 2 = 498, and no delta takes it outside 1 .. 995.
    const std::int64_t half = (std::int64_t{width} - Gutter) / 2 + delta;
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(half, 1, std::int64_t{width} - Gutter - 1));
}

// The tiles of n surfaces on a root, the master first.
std::vector<Rect> Tiles(std::size_t n, std::uint32_t width, std::uint32_t height,
                        std::int32_t delta) {
    std::vector<Rect> tiles;
    if (n == 0)
        return tiles;
    const Rect whole{0, 0, At_Least_One(width), At_Least_One(height)};
    // Too narrow for a master, a gutter and a stack: the master alone.
    if (n == 1 || width < Gutter + 2) {
        // Fewer tiles than surfaces come back here; Placements hides those whose index has no
        // tile.
        tiles.push_back(whole);
        return tiles;
    }
    const std::uint32_t master = Master_Width(width, delta);
    tiles.push_back({0, 0, master, whole.Height});
    const std::int32_t x = static_cast<std::int32_t>(master + Gutter);
    const std::uint32_t column = width - master - Gutter;
    const std::int64_t stacked = static_cast<std::int64_t>(n - 1);
    const std::int64_t gaps = std::int64_t{Gutter} * (stacked - 1);
    // The division drops a remainder, which the last tile takes up. With 3 surfaces on 1000 x 601
    // the stack is 498 wide at x = 502: each is (601 - 4) / 2 = 298, the first tile covers rows 0
    // .. 297, and the last starts at 302 and is 299 tall.
    const std::uint32_t each = At_Least_One((std::int64_t{height} - gaps) / stacked);
    for (std::int64_t i = 0; i < stacked; ++i) {
        const std::int64_t y = i * (std::int64_t{each} + Gutter);
        const bool last = i == stacked - 1;
        // When the stack has more surfaces than the height has room for, y passes the bottom of
        // the root and the height left is negative; the tile is then 1 pixel tall and lies below
        // the root.
        const std::uint32_t tall = last ? At_Least_One(std::int64_t{height} - y) : each;
        tiles.push_back(
            {x, static_cast<std::int32_t>(std::min<std::int64_t>(y, INT32_MAX)), column, tall});
    }
    return tiles;
}

// The right and bottom edges are outside, so a point belongs to one of two touching areas at most.
// The sums are 64-bit because X + Width can exceed 32 bits.
bool Inside(const Rect& r, std::int32_t x, std::int32_t y) {
    return x >= r.X && y >= r.Y && std::int64_t{x} < std::int64_t{r.X} + r.Width &&
           std::int64_t{y} < std::int64_t{r.Y} + r.Height;
}

} // namespace

// The stored Master_Delta values stay as they are, even if too large for the new root;
// Master_Width limits them again at each layout.
void Desk::Set_Root(std::uint32_t width, std::uint32_t height) {
    state_.Root_Width = width;
    state_.Root_Height = height;
}

// The pointer leads into Order and holds only until Order is next inserted into or erased from.
// The lock surface is not in Order and is not found.
Entry* Desk::Find(Surface_Id id) {
    for (Entry& entry : state_.Order)
        if (entry.Id == id)
            return &entry;
    return nullptr;
}

bool Desk::Has(Surface_Id id) const {
    return id != 0 &&
           (id == state_.Lock || std::any_of(state_.Order.begin(), state_.Order.end(),
                                             [id](const Entry& e) { return e.Id == id; }));
}

std::size_t Desk::Count() const {
    return state_.Order.size() + (state_.Lock != 0 ? 1 : 0);
}

// Keeps the sequence of Order, so a surface's index here is also the index of its tile, and index
// 0 is the master.
std::vector<Surface_Id> Desk::On(int workspace) const {
    std::vector<Surface_Id> ids;
    for (const Entry& entry : state_.Order)
        if (entry.Workspace == workspace)
            ids.push_back(entry.Id);
    return ids;
}

void Desk::Add(Surface_Id id) {
    if (id == 0 || Has(id))
        return;
    // Order is newest first, so the insertion at the front makes the surface the master and moves
    // the others down the stack. If the workspace is Alone, the new surface takes over the root,
    // since Alone follows the focus.
    state_.Order.insert(state_.Order.begin(), Entry{id, state_.Shown});
    state_.Workspaces[state_.Shown].Focus = id;
}

// The surface must have left the workspace in Order already, and removed_index is the place it had
// in On before that. From 7, 5, 3, losing 5 (index 1) leaves 7, 3 and focuses 3; losing 3 (index
// 2) is cut to index 1 and focuses 5.
void Desk::Refocus_After(int workspace, std::size_t removed_index, Surface_Id removed) {
    Workspace& place = state_.Workspaces[static_cast<std::size_t>(workspace)];
    if (place.Focus != removed)
        return;
    const std::vector<Surface_Id> left = On(workspace);
    if (left.empty()) {
        place.Focus = 0;
        // Alone needs a focused surface; left set, it would also apply to the next surface added
        // here.
        place.Alone = false;
        return;
    }
    place.Focus = left[std::min(removed_index, left.size() - 1)];
}

void Desk::Remove(Surface_Id id) {
    if (id == 0)
        return;
    if (id == state_.Lock) {
        // The lock surface belongs to no workspace, so no focus has to move.
        state_.Lock = 0;
        return;
    }
    const auto found = std::find_if(state_.Order.begin(), state_.Order.end(),
                                    [id](const Entry& e) { return e.Id == id; });
    if (found == state_.Order.end())
        return;
    // The workspace and the index are taken before the erase, which invalidates the iterator and
    // loses the place.
    const int workspace = found->Workspace;
    const std::vector<Surface_Id> before = On(workspace);
    const auto index =
        static_cast<std::size_t>(std::find(before.begin(), before.end(), id) - before.begin());
    state_.Order.erase(found);
    Refocus_After(workspace, index, id);
}

// A surface already in Order is refused, so an id is either tiled or the lock, not both; Restore
// demands the same of a state.
void Desk::Set_Lock(Surface_Id id) {
    if (id != 0 && !Has(id))
        state_.Lock = id;
}

void Desk::Unlock() {
    const Surface_Id id = state_.Lock;
    // The lock is cleared before Add, because Has counts the lock surface and Add would otherwise
    // take it for one already present. Without a lock the id is 0, which Add ignores.
    state_.Lock = 0;
    Add(id);
}

Surface_Id Desk::Focused() const {
    if (state_.Lock != 0)
        return state_.Lock;
    return state_.Workspaces[state_.Shown].Focus;
}

void Desk::Focus(Surface_Id id) {
    if (state_.Lock != 0)
        return;
    const std::vector<Surface_Id> shown = On(state_.Shown);
    if (std::find(shown.begin(), shown.end(), id) != shown.end())
        state_.Workspaces[state_.Shown].Focus = id;
}

void Desk::Focus_Next() {
    if (state_.Lock != 0)
        return;
    const std::vector<Surface_Id> shown = On(state_.Shown);
    Workspace& place = state_.Workspaces[state_.Shown];
    // On an empty workspace the focus is 0, which matches no surface, and nothing happens.
    const auto at = std::find(shown.begin(), shown.end(), place.Focus);
    if (at == shown.end())
        return;
    // After the last surface the focus wraps round to the master.
    place.Focus = std::next(at) == shown.end() ? shown.front() : *std::next(at);
}

void Desk::Swap_Master() {
    if (state_.Lock != 0)
        return;
    const std::vector<Surface_Id> shown = On(state_.Shown);
    const Surface_Id focus = state_.Workspaces[state_.Shown].Focus;
    if (shown.size() < 2 || focus == 0)
        return;
    const Surface_Id other = focus == shown[0] ? shown[1] : shown[0];
    Entry* a = Find(focus);
    Entry* b = Find(other);
    // Only the ids change places; both entries are on the shown workspace, and the focus names an
    // id, so it moves along with its surface. With 7, 5, 3 and the focus on 3 the order becomes 3,
    // 5, 7.
    std::swap(a->Id, b->Id);
}

void Desk::Widen_Master(std::int32_t pixels) {
    if (state_.Lock != 0)
        return;
    Workspace& place = state_.Workspaces[state_.Shown];
    const std::int64_t width = state_.Root_Width;
    // On a root 1000 wide half is 498, so the delta stays within -497 .. 497 and the master within
    // 1 .. 995. The 0 in both limits keeps them in order on a root too narrow to split, where the
    // delta becomes 0.
    const std::int64_t half = (width - Gutter) / 2;
    // No wider than leaves a pixel of stack, no narrower than a pixel of master.
    place.Master_Delta = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        std::int64_t{place.Master_Delta} + pixels, std::min<std::int64_t>(0, 1 - half),
        std::max<std::int64_t>(0, width - Gutter - 1 - half)));
}

void Desk::Toggle_Alone() {
    if (state_.Lock != 0)
        return;
    Workspace& place = state_.Workspaces[state_.Shown];
    // Switching off works at any time, switching on only with a focused surface; otherwise
    // Placements would show nothing.
    place.Alone = !place.Alone && place.Focus != 0;
}

void Desk::Move_Focused(int workspace) {
    if (state_.Lock != 0 || workspace < 0 || workspace >= Workspace_Count ||
        workspace == state_.Shown)
        return;
    const Surface_Id id = state_.Workspaces[state_.Shown].Focus;
    if (id == 0)
        return;
    const std::vector<Surface_Id> before = On(state_.Shown);
    const auto index =
        static_cast<std::size_t>(std::find(before.begin(), before.end(), id) - before.begin());
    const auto found = std::find_if(state_.Order.begin(), state_.Order.end(),
                                    [id](const Entry& e) { return e.Id == id; });
    state_.Order.erase(found);
    // The entry must carry its new workspace before Refocus_After runs, since that picks the next
    // focus from what On still finds here. The index was taken beforehand for the same reason.
    state_.Order.insert(state_.Order.begin(), Entry{id, static_cast<std::uint8_t>(workspace)});
    state_.Workspaces[static_cast<std::size_t>(workspace)].Focus = id;
    Refocus_After(state_.Shown, index, id);
}

void Desk::Show(int workspace) {
    if (state_.Lock != 0 || workspace < 0 || workspace >= Workspace_Count)
        return;
    state_.Shown = static_cast<std::uint8_t>(workspace);
}

std::vector<Placement> Desk::Placements() const {
    std::vector<Placement> places;
    const Rect whole{0, 0, At_Least_One(state_.Root_Width), At_Least_One(state_.Root_Height)};
    const Workspace& place = state_.Workspaces[state_.Shown];
    const std::vector<Surface_Id> shown = On(state_.Shown);
    const std::vector<Rect> tiles =
        Tiles(shown.size(), state_.Root_Width, state_.Root_Height, place.Master_Delta);
    // Hidden surfaces get a placement too, with Shown false, so a caller learns of each surface
    // that must leave the root.
    for (const Entry& entry : state_.Order) {
        Placement p{entry.Id, false, {}};
        if (state_.Lock == 0 && entry.Workspace == state_.Shown) {
            if (place.Alone) {
                p.Shown = entry.Id == place.Focus;
                p.Area = whole;
            } else {
                const auto index = static_cast<std::size_t>(
                    std::find(shown.begin(), shown.end(), entry.Id) - shown.begin());
                p.Shown = index < tiles.size();
                if (p.Shown)
                    p.Area = tiles[index];
            }
        }
        places.push_back(p);
    }
    if (state_.Lock != 0)
        places.push_back({state_.Lock, true, whole});
    return places;
}

// A point in a gutter or off the root gives 0. Under a lock only the lock surface is marked shown,
// so no tiled surface can be hit.
Surface_Id Desk::At(std::int32_t x, std::int32_t y) const {
    for (const Placement& p : Placements())
        if (p.Shown && Inside(p.Area, x, y))
            return p.Id;
    return 0;
}

// All checks run on the incoming state, and state_ is written only after the last one. The other
// methods rely on what is checked: Move_Focused and Swap_Master use the entry of a nonzero focus
// without testing that it was found.
bool Desk::Restore(const Desk_State& state) {
    std::set<Surface_Id> ids;
    for (const Entry& entry : state.Order)
        if (entry.Id == 0 || entry.Workspace >= Workspace_Count || !ids.insert(entry.Id).second)
            return false;
    if (state.Shown >= Workspace_Count || (state.Lock != 0 && ids.count(state.Lock) != 0))
        return false;
    for (int w = 0; w < Workspace_Count; ++w) {
        const Surface_Id focus = state.Workspaces[static_cast<std::size_t>(w)].Focus;
        // A workspace without a focus is accepted, even when it holds surfaces.
        if (focus == 0)
            continue;
        const auto found = std::find_if(state.Order.begin(), state.Order.end(),
                                        [focus](const Entry& e) { return e.Id == focus; });
        if (found == state.Order.end() || found->Workspace != w)
            return false;
    }
    state_ = state;
    return true;
}

Key_Binding Binding_Of(std::uint32_t code, std::uint32_t modifiers) {
    constexpr std::uint32_t Control_Alt = Control | Alt;
    constexpr std::uint32_t All = Control | Alt | Shift;
    // The characters Shift gives the digits 1 to 9 on a US keyboard.
    constexpr char Shifted_Digits[] = "!@#$%^&*(";
    // The modifiers must match exactly, so one more bit makes it another binding or none.
    if (modifiers == Control_Alt) {
        switch (code) {
        case Down_Key:
            return {Binding::FOCUS_NEXT};
        case ']':
            return {Binding::WIDEN_MASTER};
        case ' ':
            return {Binding::TOGGLE_ALONE};
        case 'w':
        case 'W':
        case 23: // Control turns W into 16#17#
            return {Binding::CLOSE};
        case '\n':
        case '\r':
            return {Binding::REQUEST_WINDOW};
        default:
            break;
        }
        // The digits count from 1 and the workspaces from 0: '3' shows workspace 2.
        if (code >= '1' && code <= '9')
            return {Binding::SHOW, static_cast<int>(code - '1')};
        return {};
    }
    if (modifiers == All) {
        if (code == '\n' || code == '\r')
            return {Binding::SWAP_MASTER};
        if (code >= '1' && code <= '9')
            return {Binding::MOVE_TO, static_cast<int>(code - '1')};
        // With Shift held the code may be the digit or its shifted character, so '3' and '#' both
        // give workspace 2. The loop ends at 9 to leave out the string's closing zero, which a
        // code of 0 would match.
        for (int i = 0; i < 9; ++i)
            if (code == static_cast<std::uint32_t>(Shifted_Digits[i]))
                return {Binding::MOVE_TO, i};
    }
    return {};
}

} // namespace Vorn::Kettrel::Layout
