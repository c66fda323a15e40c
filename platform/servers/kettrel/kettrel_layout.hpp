// Vorn.Kettrel.Layout: where the display server shows its surfaces. Surfaces live on one of
// nine workspaces, newest first; the shown workspace tiles its surfaces on the root: one alone
// takes the whole root, with more the first is the master on the left and the others share the
// column on the right, stacked, with gutters of 4 pixels between them. Each workspace keeps its
// focused surface, how far its master is widened and whether its focused surface is shown
// alone. A lock surface, while there is one, is shown over the whole root instead of anything
// else. Also the key bindings that change all this. Pure: the server applies the placements.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace Vorn::Kettrel::Layout {

using Surface_Id = std::uint32_t; // 0 names no surface

constexpr int Workspace_Count = 9;
constexpr std::uint32_t Gutter = 4;
constexpr std::int32_t Widen_Step = 15;

struct Rect {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Workspace {
    Surface_Id Focus = 0;
    bool Alone = false;
    std::int32_t Master_Delta = 0; // pixels added to the master's half of the root
    friend bool operator==(const Workspace&, const Workspace&) = default;
};

struct Entry {
    Surface_Id Id = 0;
    std::uint8_t Workspace = 0; // 0 .. Workspace_Count - 1
    friend bool operator==(const Entry&, const Entry&) = default;
};

// Everything the desk holds, for a new version of the server to take over.
struct Desk_State {
    std::uint32_t Root_Width = 0;
    std::uint32_t Root_Height = 0;
    std::vector<Entry> Order{}; // newest first
    std::array<Workspace, Workspace_Count> Workspaces{};
    std::uint8_t Shown = 0; // the workspace on the root
    Surface_Id Lock = 0;
    friend bool operator==(const Desk_State&, const Desk_State&) = default;
};

// Where a surface is: shown on the root in the area, or hidden (the area then means nothing).
struct Placement {
    Surface_Id Id = 0;
    bool Shown = false;
    Rect Area{};
};

class Desk {
  public:
    void Set_Root(std::uint32_t width, std::uint32_t height);
    std::uint32_t Root_Width() const { return state_.Root_Width; }
    std::uint32_t Root_Height() const { return state_.Root_Height; }

    // A new surface on the shown workspace, first in its order and focused there.
    void Add(Surface_Id id);
    // The surface goes; a workspace whose focus it had focuses the surface that followed it
    // there, else the one before it.
    void Remove(Surface_Id id);
    // The lock surface, shown alone over everything while it is set.
    void Set_Lock(Surface_Id id);
    // The lock ends: its surface becomes an ordinary one, added as Add adds.
    void Unlock();
    Surface_Id Lock() const { return state_.Lock; }
    bool Has(Surface_Id id) const;
    // Every surface, the lock surface too.
    std::size_t Count() const;

    // The surface that gets the keys: the lock surface, else the shown workspace's focus.
    Surface_Id Focused() const;
    // Focuses a surface of the shown workspace (a press on it); nothing for another.
    void Focus(Surface_Id id);

    // The bindings. Each does nothing while a lock surface is shown.
    void Focus_Next();
    // The focused surface and the master change places (the master and the one after it,
    // when the master is focused).
    void Swap_Master();
    void Widen_Master(std::int32_t pixels);
    void Toggle_Alone();
    // The focused surface goes to the workspace (0 .. 8), first in its order and its focus
    // there; this workspace focuses what followed it.
    void Move_Focused(int workspace);
    void Show(int workspace);
    int Shown() const { return state_.Shown; }

    // Every surface's placement, in the order of Order (the lock surface last).
    std::vector<Placement> Placements() const;
    // The shown surface under a point of the root, or 0.
    Surface_Id At(std::int32_t x, std::int32_t y) const;

    const Desk_State& State() const { return state_; }
    // Takes a state over; false, changing nothing, when it does not hold together (an id
    // twice or 0, a workspace out of range, a focus or lock that is not one of its surfaces).
    bool Restore(const Desk_State& state);

  private:
    std::vector<Surface_Id> On(int workspace) const;
    void Refocus_After(int workspace, std::size_t removed_index, Surface_Id removed);
    Entry* Find(Surface_Id id);

    Desk_State state_{};
};

// What a key does to the desk: nothing (the key goes to the focused surface), or a binding.
enum class Binding : std::uint8_t {
    NONE,
    FOCUS_NEXT,    // Ctrl+Alt+Down
    SWAP_MASTER,   // Ctrl+Alt+Shift+Return
    WIDEN_MASTER,  // Ctrl+Alt+]
    TOGGLE_ALONE,  // Ctrl+Alt+Space
    MOVE_TO,       // Ctrl+Alt+Shift+1 .. 9
    SHOW,          // Ctrl+Alt+1 .. 9
    CLOSE,         // Ctrl+Alt+W: the focused surface is asked to close
    REQUEST_WINDOW // Ctrl+Alt+Return: whoever asked to be told is told a window is wanted
};

struct Key_Binding {
    Binding Action = Binding::NONE;
    int Workspace = 0; // for MOVE_TO and SHOW: 0 .. 8
};

constexpr std::uint32_t Shift = 1, Control = 2, Alt = 4;
constexpr std::uint32_t Down_Key = 0x110001;

// The binding of a key event's code and modifiers.
Key_Binding Binding_Of(std::uint32_t code, std::uint32_t modifiers);

} // namespace Vorn::Kettrel::Layout
