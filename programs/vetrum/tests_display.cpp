// The display test, its cursor and workspaces stages, and the background test. Each runs in a
// sub-bank of its own, destroyed at the end whatever happened, which ends every Glemmer and
// Kettrel started in it.
#include "programs/vetrum/tests_display.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "library/interfaces/core/kettrel_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/process_control_client.hpp"
#include "library/interfaces/processes/replacement_client.hpp"
#include "library/interfaces/screens/display_client.hpp"
#include "library/interfaces/screens/test_surface_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/storage/region_access_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/memory/shared_regions.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"
#include "programs/vetrum/tests_screen.hpp"

namespace Vorn::Tests::Display {

namespace {

namespace SC = System_Calls;
namespace Screens = Interfaces::Screens;
using Bank = Interfaces::Storage::Bank::Client::Bank_Client;
using Display_Client = Screens::Display::Client::Display_Client;
using Files::Closing;
using Files::Held_Cap;
using Process_Control = Interfaces::Processes::Process_Control::Client::Process_Control_Client;
using Reader = Interfaces::Streams::Reader::Client::Reader_Client;
using Region_Access = Interfaces::Storage::Region_Access::Client::Region_Access_Client;
using Replacement = Interfaces::Processes::Replacement::Client::Replacement_Client;
using Test_Surface = Screens::Test_Surface::Client::Test_Surface_Client;
using Writable_Directory = Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client;
using Writable_File = Interfaces::Files::Writable_File::Client::Writable_File_Client;

// The sizes expected below follow from this one and a gutter of 4 pixels: two halves are (320 - 4)
// / 2 = 158 wide, and two surfaces stacked in a column are (200 - 4) / 2 = 98 high.
constexpr std::uint32_t Root_Width = 320, Root_Height = 200;
// The kinds of events, used both to inject one at the root and to compare the first word of a
// record that a surface receives.
constexpr Word Key = 1, Pointer = 2, Focus = 3, Size = 4, Wheel = 5, Close = 6;
// The modifier words of the key events; Shift adds 1 to the 6 of Ctrl+Alt.
constexpr Word Control_Alt = 6, Control_Alt_Shift = 7;
// The wait in Hand_Over is bounded, so a process that never gets ready makes the test fail instead
// of holding it up.
constexpr int Ready_Polls = 100000;

// The background repeats every 4 x 4 pixels: the row picks the mask, the column the bit, and a set
// bit is black. At (158, 50) the row is 2 and the mask 11, whose bit 2 is clear, so the pixel is
// white; at (159, 50) bit 3 is set and it is black. The single pixels compared with 0 or 0xFFFFFF
// below are values of this pattern.
constexpr Pixel Weave(std::uint32_t x, std::uint32_t y) {
    constexpr std::uint8_t masks[4] = {7, 13, 11, 14};
    return (masks[y % 4] >> (x % 4) & 1) != 0 ? 0x000000 : 0xFFFFFF;
}

// The sub-bank of a test, destroyed when the test leaves it, also on an exception.
class Sub_Bank {
  public:
    explicit Sub_Bank(Bank& parent) {
        bank_.Initialize(parent.Create_Sub_Bank(0, 0).Get_Interface());
    }
    // A copy would destroy the same bank a second time.
    Sub_Bank(const Sub_Bank&) = delete;
    Sub_Bank& operator=(const Sub_Bank&) = delete;
    ~Sub_Bank() {
        // The destructor can run while another exception is passing, when a second one leaving it
        // would end the program; an error from Destroy is therefore dropped, and the cap is closed
        // either way.
        try {
            if (bank_.Get_Interface() != 0)
                bank_.Destroy();
        } catch (const Interfaces::Objects::Invocation_Error&) {
        }
        bank_.Close();
    }
    Bank& Get() { return bank_; }
    Cap Cap_Of() { return bank_.Get_Interface(); }
    // The regions in use: the second count of the bank's usage.
    Word Regions() { return bank_.Get_Usage().Count_2; }

  private:
    Bank bank_;
};

// A mapping of a buffer, unmapped when it goes.
class Mapping {
  public:
    explicit Mapping(Region_Access& buffer) : address_(Shared_Regions::Map(buffer, true)) {}
    // A copy would unmap the same address twice.
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    // An address of 0 stands for no mapping, and there is nothing to unmap.
    ~Mapping() {
        if (address_ != 0)
            Shared_Regions::Unmap(address_);
    }
    Pixel* Pixels() const { return reinterpret_cast<Pixel*>(address_); }

  private:
    std::uintptr_t address_;
};

// The root's buffer as the test reads it: 320 x 200 pixels.
class Root {
  public:
    // The buffer is mapped once and stays mapped, so each later read of a pixel sees what has been
    // drawn by then.
    explicit Root(Test_Surface& surface)
        : buffer_(surface.Get_Buffer().Get_Interface()), mapping_(buffer_) {}
    Pixel At(std::uint32_t x, std::uint32_t y) const {
        // Rows follow one another without padding: (10, 2) is pixel 2 * 320 + 10 = 650.
        return mapping_.Pixels()[std::size_t{y} * Root_Width + x];
    }
    // The end row is not included, so (0, 10) tests rows 0 to 9; without arguments the whole root
    // is tested.
    bool Is_Weave(std::uint32_t first_row = 0, std::uint32_t end_row = Root_Height) const {
        for (std::uint32_t y = first_row; y < end_row; ++y)
            for (std::uint32_t x = 0; x < Root_Width; ++x)
                if (At(x, y) != Weave(x, y))
                    return false;
        return true;
    }
    // The pixels of the block (ends included) other than the colour.
    int Count_Not(Pixel colour, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                  std::uint32_t y1) const {
        int count = 0;
        for (std::uint32_t y = y0; y <= y1; ++y)
            for (std::uint32_t x = x0; x <= x1; ++x)
                count += At(x, y) != colour ? 1 : 0;
        return count;
    }
    int Count_Not(Pixel colour) const {
        return Count_Not(colour, 0, 0, Root_Width - 1, Root_Height - 1);
    }
    const Pixel* Pixels() const { return mapping_.Pixels(); }

  private:
    // The order of these two members matters: the mapping is made from the buffer, and is undone
    // before the buffer's cap is closed.
    Closing<Region_Access> buffer_;
    Mapping mapping_;
};

// A Glemmer started in the bank: its process and its test surface.
struct Glemmer {
    Closing<Process_Control> Control;
    Closing<Test_Surface> Surface;

    // If the launch gives no process, the surface is left without an interface instead of being
    // asked for.
    explicit Glemmer(Cap bank)
        : Control(Registry::Launcher("glemmer").Launch(bank).Get_Interface()) {
        if (Control.Get_Interface() != 0)
            Surface.Initialize(Screen::Published(Control));
    }
    // The numbers are in the root's coordinates; the tests then read the event from the surface
    // that should get it, in that surface's own coordinates.
    void Inject(Word kind, Word first, Word second, Word third) {
        Surface.Inject(kind, first, second, third);
    }
    void Key_Press(Word code, Word modifiers) { Inject(Key, code, modifiers, 0); }
};

// A cap of 0 means none was given, so results can be dropped without testing them first.
void Drop(Cap cap) {
    if (cap != 0)
        SC::Delete_Cap(cap);
}

constexpr int Size_Polls = 100000;

bool Fail(std::string_view reason) {
    Put_Reason(reason);
    return false;
}

// Width and height come from one call, so both belong to the same moment.
bool Size_Is(Surface_Client& surface, Word width, Word height) {
    const auto size = surface.Get_Size();
    return size.Width == width && size.Height == height;
}

// The size a nested display server gives its surface once it has read its root's events: asked
// again until it is that size (at most a great many times), so that the events read after it
// are there and a lost event fails the test instead of stopping it.
bool Size_Becomes(Surface_Client& surface, Word width, Word height) {
    for (int poll = 0; poll < Size_Polls; ++poll)
        if (Size_Is(surface, width, height))
            return true;
    return false;
}

// The coordinates are signed, because a surface that has grabbed the pointer is given places left
// of itself, such as -154.
bool Pointer_Is(Surface_Client& surface, bool on, std::int32_t x, std::int32_t y, Word buttons) {
    const auto p = surface.Get_Pointer();
    return p.On_Surface == on && p.X == x && p.Y == y && p.Buttons == buttons;
}

// Writes the colour into the square of the surface's buffer and reports it damaged.
void Paint_Square(Surface_Client& surface, std::uint32_t x0, std::uint32_t y0, std::uint32_t width,
                  std::uint32_t height, Pixel colour) {
    // The buffer is asked for anew at each painting, since a surface gets another one when its
    // size changes and drawing in the old one must not show.
    Closing<Region_Access> buffer(surface.Get_Buffer().Get_Interface());
    const auto size = surface.Get_Size();
    {
        Mapping mapping(buffer);
        // The square is cut to the surface's present size, so a caller may ask for more than there
        // is; the damage below is still reported uncut.
        for (std::uint32_t y = y0; y < y0 + height && y < size.Height; ++y)
            for (std::uint32_t x = x0; x < x0 + width && x < size.Width; ++x)
                mapping.Pixels()[std::size_t{y} * size.Width + x] = colour;
    }
    surface.Damage(x0, y0, width, height);
}

// The surface made and kept as a client that closes its caps.
Cap New_Surface(Display_Client& display, Word width, Word height) {
    // The size asked for is only a wish: the display lays its surfaces out itself, and one asked
    // for as 1 x 1 gets the whole root when it is alone.
    return display.Create_Surface(width, height).Get_Interface();
}

// The release gives the surface back to the display, which lays out the others again; the close
// only gives up the client's caps. Without an interface only the close is done.
void Release(Closing<Surface_Client>& surface) {
    if (surface.Get_Interface() != 0)
        surface.Release();
    surface.Close();
}

// Stage 2, the cursor --------------------------------------------------------------------------

constexpr std::uint32_t Centre_X0 = 112, Centre_Y0 = 52, Centre_X1 = 208, Centre_Y1 = 148;
// The blocks reach 48 pixels each way from the pointer: the centre one from (160, 100), and this
// one from (20, 30) to 20 + 48 = 68 and 30 + 48 = 78, cut at the root's left and top edges.
constexpr std::uint32_t Corner_X1 = 68, Corner_Y1 = 78;

// Finds the cursor by painting the whole root in one colour and counting the pixels that differ.
// The server is started with selector 1, while the nested one further down gets 0 and must draw no
// cursor of its own.
bool Cursor_Stage(Cap bank) {
    Glemmer g(bank);
    const Kettrel_Caps k = Start_Kettrel(bank, g.Surface.Surface_Cap(), 1, 0);
    const Held_Cap control(k.Control);
    if (k.Display == 0)
        return Fail("kettrel didn't start on a screen");
    Closing<Display_Client> d(k.Display);
    const Root root(g.Surface);

    Closing<Surface_Client> s(New_Surface(d, 1, 1));
    // A missing focus is noted but doesn't end the stage at once, so the checks of the cursor at
    // the centre can still add their reason; the stage gives up after them.
    const bool focused = Next_Event_Is(s, Focus, 1, 0);
    if (!focused)
        Put_Reason("the window on the screen wasn't focused");
    Paint(s, Mark_Colour);
    const int centre = root.Count_Not(Mark_Colour, Centre_X0, Centre_Y0, Centre_X1, Centre_Y1);
    if (centre <= 0)
        return Fail("no cursor at the pointer");
    // Equal counts for the block and for the whole root mean that no pixel outside the block
    // differs.
    if (root.Count_Not(Mark_Colour) != centre)
        return Fail("the cursor isn't only at the pointer");
    if (!focused)
        return false;

    g.Inject(Pointer, 20, 30, 0);
    if (!Next_Event_Is(s, Pointer, 20, 30))
        return Fail("the pointer didn't reach the window");
    // Three things must hold after the move: the centre is whole again, the corner has differing
    // pixels, and there are none elsewhere.
    const int corner = root.Count_Not(Mark_Colour, 0, 0, Corner_X1, Corner_Y1);
    if (root.Count_Not(Mark_Colour, Centre_X0, Centre_Y0, Centre_X1, Centre_Y1) != 0)
        return Fail("the cursor's old place wasn't put back");
    if (corner <= 0 || root.Count_Not(Mark_Colour) != corner)
        return Fail("the cursor didn't follow the pointer");

    // The Text cursor has 72 pixels. The same count for the corner and for the root shows that the
    // former shape is gone and nothing is left outside.
    s.Set_Cursor(Screens::Surface::Cursor_Kind::Text);
    const int text = root.Count_Not(Mark_Colour, 0, 0, Corner_X1, Corner_Y1);
    if (text != 72 || root.Count_Not(Mark_Colour) != 72)
        return Fail("the Text cursor has" + Output::Image(text) + " pixels");

    // The surface of the outer server is the root of the nested one, so its cursor and pointer
    // events pass through both.
    const Kettrel_Caps nested = Start_Kettrel(bank, s.Surface_Cap(), 0, 0);
    const Held_Cap nested_control(nested.Control);
    if (nested.Display == 0)
        return Fail("nested kettrel didn't start");
    Closing<Display_Client> nd(nested.Display);
    Closing<Surface_Client> ns(New_Surface(nd, 1, 1));
    Paint(ns, Second_Colour);
    // The block around (100, 50) is again 48 pixels each way. The 72 pixels are the outer server's
    // Text cursor; more would mean that the nested one drew there too.
    g.Inject(Pointer, 100, 50, 0);
    if (!Next_Event_Is(ns, Focus, 1, 0) || !Next_Event_Is(ns, Pointer, 100, 50))
        return Fail("the pointer didn't reach the nested surface");
    if (root.Count_Not(Second_Colour, 52, 2, 148, 98) != 72 || root.Count_Not(Second_Colour) != 72)
        return Fail("the nested kettrel drew a cursor");
    return true;
}

// Stage 3, the workspaces ------------------------------------------------------------------------

constexpr Word Down = 0x110001;

// The steps depend on each other: every binding starts from the layout and focus that the one
// before it left, and each surface's events are read strictly in order, so an unexpected event
// fails the next check.
bool Workspaces_Stage(Cap bank) {
    Glemmer g(bank);
    const Kettrel_Caps k = Start_Kettrel(bank, g.Surface.Surface_Cap(), 0, 0);
    const Held_Cap control(k.Control);
    if (k.Display == 0)
        return Fail("kettrel didn't start for the workspaces");
    Closing<Display_Client> d(k.Display);
    const Root root(g.Surface);

    Closing<Surface_Client> first(New_Surface(d, 1, 1));
    Closing<Surface_Client> second(New_Surface(d, 1, 1));
    Closing<Surface_Client> third(New_Surface(d, 1, 1));
    // Whatever happens below, the surfaces still held are released.
    struct Releaser {
        // Declared after the three surfaces, so it runs before their clients are destroyed. Errors
        // are caught for each surface apart, so that one failing release doesn't keep the others
        // from being released.
        std::array<Closing<Surface_Client>*, 3> All;
        ~Releaser() {
            for (Closing<Surface_Client>* s : All) {
                try {
                    Release(*s);
                } catch (const Interfaces::Objects::Invocation_Error&) {
                }
            }
        }
    } releaser{{&first, &second, &third}};

    // A new surface becomes the master on the left and pushes the others into the right column.
    // The first is therefore focused alone, halved to 158 x 200 by the second, and cut to 158 x 98
    // by the third.
    if (!Next_Event_Is(first, Focus, 1, 0) || !Next_Event_Is(first, Size, 158, 200) ||
        !Next_Event_Is(first, Focus, 0, 0) || !Next_Event_Is(first, Size, 158, 98) ||
        !Size_Is(first, 158, 98))
        return Fail("the first didn't go to the right");
    // The second was made as the master, for which no Size event comes; its first one is the move
    // to the right column.
    if (!Next_Event_Is(second, Focus, 1, 0) || !Next_Event_Is(second, Size, 158, 98) ||
        !Size_Is(second, 158, 98) || !Next_Event_Is(second, Focus, 0, 0))
        return Fail("the second didn't go to the right");
    if (!Next_Event_Is(third, Focus, 1, 0))
        return Fail("the third didn't take the focus");
    if (!Size_Is(third, 158, 200))
        return Fail("the third isn't the master");

    // The master covers columns 0 to 157. Columns 158 to 161 are the gutter, where row 50 of the
    // background has one white pixel and three black ones.
    Paint_Square(third, 0, 0, 158, 200, Mark_Colour);
    if (root.At(157, 50) != Mark_Colour)
        return Fail("the master isn't drawn up to its edge");
    if (root.At(158, 50) != 0xFFFFFF || root.At(159, 50) != 0 || root.At(160, 50) != 0 ||
        root.At(161, 50) != 0)
        return Fail("the gutter isn't the background");

    // All three keys are injected before an event is read. Key 120 must already go to the surface
    // that the binding focused, and Ctrl+Alt with a key that is no binding must be passed on.
    g.Key_Press(Down, Control_Alt);
    g.Key_Press(120, 0);
    g.Key_Press(4, Control_Alt);
    if (!Next_Event_Is(second, Focus, 1, 0) || !Next_Event_Is(third, Focus, 0, 0))
        return Fail("Ctrl+Alt+Down didn't move the focus");
    if (!Next_Event_Is(second, Key, 120, 0))
        return Fail("the key after a binding didn't follow it");
    if (!Next_Event_Is(second, Key, 4, Control_Alt))
        return Fail("Ctrl+Alt+D didn't reach the surface");

    // The focused second becomes the master and the third takes its place in the column; the focus
    // itself stays where it is.
    g.Key_Press(10, Control_Alt_Shift);
    if (!Next_Event_Is(second, Size, 158, 200) || !Size_Is(second, 158, 200) ||
        !Next_Event_Is(third, Size, 158, 98) || !Size_Is(third, 158, 98))
        return Fail("Ctrl+Alt+Shift+Return didn't swap");

    // The edge moves by 15 pixels: 158 + 15 = 173 and 158 - 15 = 143, and with the gutter 173 + 4
    // + 143 is 320 again.
    g.Key_Press(93, Control_Alt);
    if (!Next_Event_Is(second, Size, 173, 200) || !Size_Is(second, 173, 200) ||
        !Next_Event_Is(third, Size, 143, 98) || !Size_Is(third, 143, 98) ||
        !Next_Event_Is(first, Size, 143, 98) || !Size_Is(first, 143, 98))
        return Fail("Ctrl+Alt+] didn't widen the master");

    g.Key_Press(32, Control_Alt);
    if (!Next_Event_Is(second, Size, 320, 200) || !Size_Is(second, 320, 200))
        return Fail("Ctrl+Alt+Space didn't show one alone");

    // While one surface is shown alone, moving the focus also changes which one is shown; the
    // third gets its new size before the focus.
    g.Key_Press(Down, Control_Alt);
    if (!Next_Event_Is(third, Size, 320, 200) || !Size_Is(third, 320, 200) ||
        !Next_Event_Is(third, Focus, 1, 0) || !Next_Event_Is(second, Focus, 0, 0))
        return Fail("the focused surface wasn't shown alone");

    // The first isn't asked for an event here: its size did not change while it was hidden, and
    // the next event it has is the one for the move below.
    g.Key_Press(32, Control_Alt);
    if (!Next_Event_Is(second, Size, 173, 200) || !Size_Is(second, 173, 200) ||
        !Next_Event_Is(third, Size, 143, 98) || !Size_Is(third, 143, 98))
        return Fail("Ctrl+Alt+Space didn't go back");

    // This square is the mark of the first workspace: pixel (10, 10) must lose its colour when the
    // other workspace is shown and have it again on return.
    Paint_Square(second, 0, 0, 20, 20, Mark_Colour);

    // The focused third leaves for the second workspace, which isn't shown yet. The first then has
    // the right column to itself, 200 high instead of 98, and takes the focus.
    g.Key_Press(64, Control_Alt_Shift);
    if (!Next_Event_Is(first, Size, 143, 200) || !Size_Is(first, 143, 200) ||
        !Next_Event_Is(first, Focus, 1, 0) || !Next_Event_Is(third, Focus, 0, 0))
        return Fail("Ctrl+Alt+Shift+2 didn't move the surface");

    g.Key_Press(50, Control_Alt);
    g.Key_Press(121, 0);
    if (!Next_Event_Is(third, Size, 320, 200) || !Size_Is(third, 320, 200) ||
        !Next_Event_Is(third, Focus, 1, 0) || !Next_Event_Is(first, Focus, 0, 0))
        return Fail("Ctrl+Alt+2 didn't show the second");
    if (!Next_Event_Is(third, Key, 121, 0))
        return Fail("the key didn't go to the second's surface");

    // Only 5 x 5 pixels are painted, so (10, 10) must show the background, which is white there,
    // and not the square of the hidden second.
    Paint_Square(third, 0, 0, 5, 5, Second_Colour);
    if (root.At(2, 2) != Second_Colour)
        return Fail("the second's surface isn't drawn");
    if (root.At(10, 10) != 0xFFFFFF)
        return Fail("a hidden surface is drawn");

    // Nothing is painted after the return: the square must be drawn again from the buffer that the
    // second still has.
    g.Key_Press(49, Control_Alt);
    if (!Next_Event_Is(first, Focus, 1, 0) || !Next_Event_Is(third, Focus, 0, 0))
        return Fail("Ctrl+Alt+1 didn't show the first");
    if (root.At(10, 10) != Mark_Colour)
        return Fail("the first workspace wasn't drawn again");

    // The binding only sends the request; the surface stays until its client releases it. The
    // count of 3 includes the third, which is on the hidden workspace.
    g.Key_Press(119, Control_Alt);
    if (!Next_Event_Is(first, Close, 0, 0))
        return Fail("Ctrl+Alt+W didn't ask to close");
    if (d.Surface_Count() != 3)
        return Fail("Ctrl+Alt+W closed the surface");

    // The second is now the only one left on this workspace, so it grows to the whole root and
    // takes the focus.
    Release(first);
    if (!Next_Event_Is(second, Size, 320, 200) || !Size_Is(second, 320, 200) ||
        !Next_Event_Is(second, Focus, 1, 0))
        return Fail("closing gave nothing back");
    return true;
}

// The display test
// ----------------------------------------------------------------------------------

// Steps 20 and on: the hand-over, the nested display, and the two stages.
bool Display_Tail(Sub_Bank& bank, Glemmer& g, const Root& root, Display_Client& d,
                  Closing<Surface_Client>& a, Cap control) {
    // Only the hand-over needs these two caps. Without them the output says so, and the nested
    // display and the stages are still tested.
    if (Registry::Replacer_Cap() == 0 || Registry::Cap_Set_Constructor_Cap() == 0) {
        Output::Put(" (not replaced: no Replacer)");
    } else {
        if (!Hand_Over(control))
            return Fail("the new version didn't take over");
        if (!Size_Is(a, 320, 200))
            return Fail("the handover changed the size");
        // The surface got a new buffer when the last split ended and has reported no damage since,
        // so the root still shows the background.
        if (!root.Is_Weave())
            return Fail("the handover changed the root");
        Paint_Square(a, 10, 10, 5, 5, Second_Colour);
        if (root.At(12, 12) != Second_Colour)
            return Fail("damage didn't reach the root after the handover");
        g.Inject(Key, 99, 0, 0);
        if (!Next_Event_Is(a, Key, 99, 0))
            return Fail("the key didn't reach the new version");
        // Counted while the surface is alone and drawn; the count after the split must be taken in
        // the same state to be comparable.
        const Word r3 = bank.Regions();
        {
            // The display client was made with the old version, and must reach the new one without
            // being opened again.
            Closing<Surface_Client> d2(New_Surface(d, 10, 10));
            if (!Next_Event_Is(a, Size, 158, 200) || !Next_Event_Is(a, Focus, 0, 0))
                return Fail("no Size event from the new version");
            Release(d2);
        }
        if (!Next_Event_Is(a, Size, 320, 200) || !Next_Event_Is(a, Focus, 1, 0))
            return Fail("no Size event for the whole from the new version");
        // Takes up and draws the new buffer before the regions are counted.
        Mark(a);
        if (bank.Regions() != r3)
            return Fail("a buffer wasn't freed after the handover: regions" + Output::Image(r3) +
                        "," + Output::Image(bank.Regions()));
    }

    {
        // Everything nested is started in a bank of its own, declared first in the block, so it is
        // destroyed after the clients that use it and before the outer surface is released.
        Sub_Bank nested_bank(bank.Get());
        const Kettrel_Caps nested = Start_Kettrel(nested_bank.Cap_Of(), a.Surface_Cap(), 0, 0);
        const Held_Cap nested_control(nested.Control);
        if (nested.Display == 0 || nested.Control == 0)
            return Fail("nested kettrel didn't start");
        Closing<Display_Client> nd(nested.Display);
        Closing<Surface_Client> n(New_Surface(nd, 1, 1));
        if (!Size_Is(n, 320, 200))
            return Fail("the nested surface's size is wrong");
        // The nested root lies at the root's origin, so the two patterns fall together and the
        // whole root can be compared at once.
        if (!root.Is_Weave())
            return Fail("the nested weave isn't on the root");
        Paint_Square(n, 40, 50, 10, 10, Second_Colour);
        if (root.At(45, 55) != Second_Colour)
            return Fail("nested damage didn't reach the root");
        if (!Next_Event_Is(n, Focus, 1, 0))
            return Fail("the nested surface wasn't focused");
        {
            // A surface on the outer display halves the nested server's root. The change passes
            // through two servers, so the size is polled until it arrives, and only then are the
            // events read.
            Closing<Surface_Client> o(New_Surface(d, 1, 1));
            if (!Size_Becomes(n, 158, 200) || !Next_Event_Is(n, Size, 158, 200) ||
                !Next_Event_Is(n, Focus, 0, 0))
                return Fail("the nested surface kept the focus");
            Release(o);
        }
        if (!Size_Becomes(n, 320, 200) || !Next_Event_Is(n, Size, 320, 200) ||
            !Next_Event_Is(n, Focus, 1, 0))
            return Fail("the nested surface didn't get the focus back");
        n.Close();
        nd.Close();
    }
    // With no surface left, the background must be drawn over everything painted so far.
    Release(a);
    if (!root.Is_Weave())
        return Fail("the weave didn't come back");

    // Each stage starts a Glemmer and a Kettrel of its own in the same bank, so neither takes over
    // the layout or the focus of the display used here.
    if (!Cursor_Stage(bank.Cap_Of()))
        return false;
    return Workspaces_Stage(bank.Cap_Of());
}

bool Display_Body(Sub_Bank& bank) {
    Glemmer g(bank.Cap_Of());
    const Kettrel_Caps k = Start_Kettrel(bank.Cap_Of(), g.Surface.Surface_Cap(), 0, 0);
    const Held_Cap control(k.Control);
    if (k.Display == 0 || k.Control == 0)
        return Fail("kettrel didn't start");
    Closing<Display_Client> d(k.Display);
    const Root root(g.Surface);

    // Looked at before the first surface exists, since drawing one would change the root.
    const bool weave = root.Is_Weave();
    Closing<Surface_Client> a(New_Surface(d, 100, 100));
    if (!weave) {
        Release(a);
        return Fail("the root isn't the weave");
    }
    if (!Size_Is(a, 320, 200))
        return Fail("the surface isn't the root's size");
    if (!Next_Event_Is(a, Focus, 1, 0))
        return Fail("a new surface didn't take the focus");

    // The square covers 10 to 29 in both directions, so both corners are tested from inside. Rows
    // 0 to 9 and the pixel at (30, 15), just right of it, must still be background.
    Paint_Square(a, 10, 10, 20, 20, Mark_Colour);
    std::string failed;
    if (root.At(10, 10) != Mark_Colour || root.At(29, 29) != Mark_Colour)
        failed = "damage didn't reach the root";
    else if (!root.Is_Weave(0, 10) || root.At(30, 15) != 0)
        failed = "more than the damage changed";
    // The block reaches far beyond the surface, and its right edge doesn't fit in 32 bits: 300 +
    // 0xFFFFFFFF wraps to 299. The steps that follow need a server that is still working after it.
    a.Damage(300, 190, 0xFFFFFFFF, 100);
    if (!failed.empty())
        return Fail(failed);

    // The three are injected together, so the reads below check their order as well as their
    // contents.
    g.Inject(Pointer, 5, 6, 0);
    g.Inject(Wheel, 1, 0, 0);
    g.Inject(Key, 98, 0, 0);
    if (!Next_Event_Is(a, Pointer, 5, 6))
        return Fail("the pointer didn't come first");
    if (!Next_Event_Is(a, Wheel, 1, 0))
        return Fail("the wheel didn't come second");
    if (!Next_Event_Is(a, Key, 98, 0))
        return Fail("the key didn't come third");
    if (!Pointer_Is(a, true, 5, 6, 0))
        return Fail("Get_Pointer is wrong over the surface");

    // The number of regions with one drawn surface, to be reached again when the second is gone.
    const Word r0 = bank.Regions();
    Word r1 = 0;
    {
        Closing<Surface_Client> b(New_Surface(d, 10, 10));
        if (!Next_Event_Is(a, Size, 158, 200))
            return Fail("no Size event for the split");
        if (!Size_Is(a, 158, 200) || !Size_Is(b, 158, 200))
            return Fail("the halves aren't half the root");
        if (d.Surface_Count() != 2)
            return Fail("the display doesn't count two");

        // The loss of focus must be the first surface's next event; had the key gone to it, the
        // check would find that instead.
        g.Inject(Key, 100, 0, 0);
        if (!Next_Event_Is(a, Focus, 0, 0))
            return Fail("the first didn't lose the focus");
        if (!Next_Event_Is(b, Focus, 1, 0) || !Next_Event_Is(b, Key, 100, 0))
            return Fail("the key didn't go to the second");

        // The first has a new size but hasn't fetched its new buffer. Its right half starts at 158
        // + 4 = 162, so (177, 15) is its pixel (15, 15), inside the damage, and must stay the
        // black of the background.
        a.Damage(10, 10, 20, 20);
        if (root.At(177, 15) != 0)
            return Fail("damage from the old buffer was drawn");
        r1 = bank.Regions();

        // Pixel (2, 2) of the first is at 162 + 2 = 164 on the root, while the second starts at
        // the root's origin.
        Paint_Square(a, 0, 0, 5, 5, Mark_Colour);
        Paint_Square(b, 0, 0, 5, 5, Second_Colour);
        if (root.At(164, 2) != Mark_Colour || root.At(2, 2) != Second_Colour)
            return Fail("the halves aren't drawn");
        if (root.At(10, 10) != 0xFFFFFF)
            return Fail("too much of a half is drawn");

        g.Inject(Pointer, 7, 9, 0);
        if (!Next_Event_Is(b, Pointer, 7, 9))
            return Fail("the pointer didn't reach the second");
        // The press at 167 is x = 5 in the first surface. The button is still down at 8, over the
        // second, so the first is given 8 - 162 = -154.
        g.Inject(Pointer, 167, 5, 1);
        g.Inject(Pointer, 8, 9, 1);
        if (!Next_Event_Is(a, Focus, 1, 0))
            return Fail("a press didn't give the focus");
        if (!Next_Event_Is(a, Pointer, 5, 5) ||
            !Next_Event_Is(a, Pointer, static_cast<Word>(-154), 9))
            return Fail("the grab didn't keep the pointer");
        if (!Pointer_Is(a, true, -154, 9, 1))
            return Fail("Get_Pointer is wrong in a grab");

        // The release belongs to the grab and still goes to the first, with x = -154; only the
        // next move goes to the second.
        g.Inject(Pointer, 8, 10, 0);
        g.Inject(Pointer, 9, 9, 0);
        if (!Next_Event_Is(a, Pointer, static_cast<Word>(-154), 10))
            return Fail("the grab's release wasn't given");
        // These are the second's next events after (7, 9), so nothing of the grab came to it in
        // between.
        if (!Next_Event_Is(b, Focus, 0, 0) || !Next_Event_Is(b, Pointer, 9, 9))
            return Fail("the second had the pointer in a grab");
        if (!Pointer_Is(b, true, 9, 9, 0) || !Pointer_Is(a, false, 0, 0, 0))
            return Fail("Get_Pointer is wrong after the grab");

        // The wheel goes to the surface under the pointer and the key to the focused one, which
        // are different surfaces at this moment.
        g.Inject(Wheel, 1, 0, 0);
        g.Inject(Key, 101, 0, 0);
        if (!Next_Event_Is(b, Wheel, 1, 0))
            return Fail("the wheel didn't go to the second");
        if (!Next_Event_Is(a, Key, 101, 0))
            return Fail("the key didn't follow the focus");

        Release(b);
    }
    if (!Next_Event_Is(a, Size, 320, 200))
        return Fail("no Size event for the whole");
    if (d.Surface_Count() != 1)
        return Fail("the display doesn't count one");
    Mark(a);
    const Word r2 = bank.Regions();
    if (r2 != r0)
        return Fail("a buffer wasn't freed: regions" + Output::Image(r0) + "," + Output::Image(r1) +
                    "," + Output::Image(bank.Regions()));
    // Without this the equality above could hold for a count that never moves.
    if (r0 >= r1)
        return Fail("the bank doesn't count the buffers");

    {
        // Both events of the split and both of its end are left waiting, and must then be read in
        // that order with none lost.
        Closing<Surface_Client> c(New_Surface(d, 10, 10));
        Release(c);
    }
    if (!Next_Event_Is(a, Size, 158, 200) || !Next_Event_Is(a, Focus, 0, 0))
        return Fail("the split didn't come");
    if (!Next_Event_Is(a, Size, 320, 200) || !Next_Event_Is(a, Focus, 1, 0))
        return Fail("the split didn't go");

    return Display_Tail(bank, g, root, d, a, k.Control);
}

// The background test
// ------------------------------------------------------------------------------

std::string Line(std::string_view text) {
    return std::string(text) + "\n";
}

void Write_File(Writable_Directory& directory, std::string_view name,
                std::span<const std::uint8_t> contents) {
    // The file is new in each use here, so appending gives it exactly these contents.
    Closing<Writable_File> file(directory.Create_File(name).Get_Interface());
    Files::Append_String(file, contents);
}

void Write_File(Writable_Directory& directory, std::string_view name, std::string_view contents) {
    Write_File(directory, name, Files::Bytes_Of(contents));
}

// The QOI image of 4 x 2 pixels the good settings hold.
constexpr std::array<std::uint8_t, 46> Image_Bytes = {
    0x71, 0x6F, 0x69, 0x66, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0xFE, 0xFF,
    0x00, 0x00, 0xFE, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x80,
    0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xC2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};

struct Expected_Pixel {
    std::uint32_t X, Y;
    Pixel Value;
};
// The image of 4 x 2 must cover 320 x 200, so it is scaled by 100, not 80, to 400 x 200, and 40
// columns are cut off on each side. The first image column thus ends at 59, the next ones at 159
// and 259. Where 0x102030 is expected, the colour from the same settings shows through.
constexpr Expected_Pixel Image_Pixels[] = {
    {0, 0, 0xFF0000},    {59, 99, 0xFF0000},   {60, 0, 0x00FF00},   {159, 50, 0x00FF00},
    {160, 50, 0x102030}, {259, 50, 0x102030},  {260, 50, 0x889098}, {319, 99, 0x889098},
    {0, 100, 0x0000FF},  {319, 199, 0x0000FF},
};

// Stops at the first wrong pixel and puts out its place and value, without a further reason from
// the caller.
bool Check_Background_Image(const Root& root) {
    for (const Expected_Pixel& p : Image_Pixels) {
        const Pixel found = root.At(p.X, p.Y);
        if (found != p.Value) {
            Output::Put(": pixel" + Output::Image(p.X) + "," + Output::Image(p.Y) + " is" +
                        Output::Image(found));
            return false;
        }
    }
    return true;
}

using Check = std::function<bool(const Root& root, Display_Client& display, Cap control)>;

bool Check_Image_Settings(const Root& root, Display_Client& display, Cap control) {
    if (!Check_Background_Image(root))
        return false;
    // Paints over the background, so that after the release it has to be drawn again by the
    // version then running.
    Closing<Surface_Client> s(New_Surface(display, 10, 10));
    Paint(s, Mark_Colour);
    if (root.At(0, 0) != Mark_Colour) {
        Release(s);
        return Fail("the surface's drawing isn't on the root");
    }
    // Hand_Over gives the new version no settings, so the image must come to it from the one it
    // replaces. The surface is released on each way out.
    if (!Hand_Over(control)) {
        Release(s);
        return Fail("the new version didn't take over");
    }
    Release(s);
    if (!Check_Background_Image(root)) {
        Output::Put(": after the new version took over");
        return false;
    }
    return true;
}

// The display and the cap go unused; they are there to fit the Check type.
bool Check_Plain_Colour(const Root& root, Display_Client&, Cap) {
    if (root.Count_Not(0x405060) != 0)
        return Fail("bad settings didn't give the colour");
    return true;
}

// Runs one check on a Glemmer and a Kettrel of its own. The inner block ends the use of the
// display, the root's mapping and the control cap before the test surface under them is released.
bool With_Settings(Cap settings, const Check& check, Cap bank) {
    Glemmer g(bank);
    bool result = false;
    {
        const Kettrel_Caps k = Start_Kettrel(bank, g.Surface.Surface_Cap(), 0, settings);
        const Held_Cap control(k.Control);
        if (k.Display == 0 || k.Control == 0) {
            result = Fail("kettrel didn't start with settings");
        } else {
            Closing<Display_Client> d(k.Display);
            const Root root(g.Surface);
            result = check(root, d, k.Control);
        }
    }
    g.Surface.Release_And_Close();
    g.Control.Close();
    return result;
}

bool Background_Settings(Cap bank) {
    Closing<Writable_Directory> good(Registry::Start_Directory_Server(bank, 0));
    Closing<Writable_Directory> bad(Registry::Start_Directory_Server(bank, 0));
    if (good.Get_Interface() == 0 || bad.Get_Interface() == 0)
        return Fail("no directory server");
    {
        Closing<Writable_Directory> b(good.Create_Directory("background").Get_Interface());
        Write_File(b, "colour", Line("#102030"));
        Write_File(b, "image", Image_Bytes);
        Write_File(b, "placement", Line("fill"));
    }
    {
        // Only the colour is usable here: the image is plain text and the placement an unknown
        // word, so the whole root must be 0x405060.
        Closing<Writable_Directory> b(bad.Create_Directory("background").Get_Interface());
        Write_File(b, "colour", Line("#405060"));
        Write_File(b, "image", Line("not an image"));
        Write_File(b, "placement", Line("sideways"));
    }
    // The bad settings are tried only when the good ones passed. Both directory servers are kept
    // until then, because the Kettrels are given caps on them.
    const bool result = With_Settings(good.Tree_Cap(), Check_Image_Settings, bank) &&
                        With_Settings(bad.Tree_Cap(), Check_Plain_Colour, bank);
    good.Close();
    bad.Close();
    return result;
}

} // namespace

// Shared routines
// -------------------------------------------------------------------------------------

Kettrel_Caps Start_Kettrel(Cap bank, Cap root, int selector, Cap settings) {
    const Cap launch = Registry::Launcher("kettrel").Launch_Command(bank);
    if (launch == 0)
        return {};
    Core::Kettrel_Client::Results results;
    try {
        results = Core::Kettrel_Client::Launch(
            launch, Registry::Create_Endpoint(), SC::Create_Signal_Capability(),
            Registry::Cap_Set_Constructor_Cap(), root, selector, settings, 0, 0);
    } catch (const Interfaces::Objects::Invocation_Error&) {
        // The launch cap is deleted on both ways, after an error and after a launch.
        SC::Delete_Cap(launch);
        return {};
    }
    SC::Delete_Cap(launch);
    Drop(results.Display_Lock);
    // The caller gets both caps or neither: if one is missing, the other is dropped. What is
    // returned belongs to the caller, who must close it.
    if (results.Display == 0 || results.Control == 0) {
        Drop(results.Display);
        Drop(results.Control);
        return {};
    }
    return {results.Display, results.Control};
}

// Takes one event from the surface, also when it turns out to be another than expected, so a chain
// of these calls checks the order of events.
bool Next_Event_Is(Surface_Client& surface, Word kind, Word first, Word second) {
    Closing<Reader> events(surface.Events().Get_Interface());
    std::array<std::uint8_t, 16> record{};
    if (events.Read(record) != record.size())
        return false;
    // The record is four words, lowest byte first: the bytes 0x40, 0x01, 0, 0 are 0x140 = 320. The
    // fourth word is not compared.
    const auto word = [&](std::size_t i) {
        return Word{record[4 * i]} | Word{record[4 * i + 1]} << 8 | Word{record[4 * i + 2]} << 16 |
               Word{record[4 * i + 3]} << 24;
    };
    return word(0) == kind && word(1) == first && word(2) == second;
}

// The root's size is enough for any surface here, and Paint_Square cuts it down for a smaller one.
void Paint(Surface_Client& surface, Pixel colour) {
    Paint_Square(surface, 0, 0, Root_Width, Root_Height, colour);
}

void Mark(Surface_Client& surface) {
    Paint_Square(surface, 0, 0, 1, 1, Mark_Colour);
}

void Put_Reason(std::string_view text) {
    Output::Put(": ");
    Output::Put(text);
}

// Replaces the running Kettrel by a new one while its clients stay connected; true only when the
// replacement was committed.
bool Hand_Over(Cap control) {
    Closing<Replacement> r(Registry::Replacer().Replace_Process(control).Get_Interface());
    if (r.Get_Interface() == 0)
        return false;
    bool committed = false;
    try {
        Closing<Bank> bank(r.Bank().Get_Interface());
        // Used twice: before the launch, and again after it, before the commit.
        const auto wait_ready = [&] {
            for (int poll = 0; poll < Ready_Polls; ++poll)
                if (r.Ready())
                    return true;
            return false;
        };
        if (wait_ready()) {
            const Cap launch = Registry::Launcher("kettrel").Launch_Command(bank.Get_Interface());
            if (launch != 0) {
                // The launch cap is allowed to the replacement before the launch that uses it.
                r.Allow(launch);
                Core::Kettrel_Client::Results results;
                try {
                    // The new process is given the old one's control cap and neither root nor
                    // settings. An error leaves the results at 0, and so without a commit.
                    results = Core::Kettrel_Client::Launch(launch, 0, 0, 0, 0, 0, 0, control, 0);
                } catch (const Interfaces::Objects::Invocation_Error&) {
                }
                SC::Delete_Cap(launch);
                Drop(results.Display_Lock);
                if (results.Display != 0 && results.Control != 0 && wait_ready())
                    committed = r.Commit();
                // The caps of the new process are not needed: the callers go on with those they
                // had, which is what the hand-over is to prove.
                Drop(results.Display);
                Drop(results.Control);
            }
        }
    } catch (...) {
        // An error from the replacement's own calls is passed on, but the replacement is released
        // first.
        r.Release();
        throw;
    }
    r.Release();
    return committed;
}

bool Display_Test() {
    // Made before everything else in the test and so destroyed last, after the clients of the
    // servers that run in it.
    Sub_Bank bank(Registry::Own_Bank());
    Output::Put("Display test");
    if (SC::Create_Signal_Capability() == 0) {
        Output::Put(" (skipped: no Create_Signal cap)");
        return true;
    }
    return Display_Body(bank);
}

bool Background_Test() {
    Sub_Bank bank(Registry::Own_Bank());
    Output::Put("Background test");
    if (SC::Create_Signal_Capability() == 0) {
        Output::Put(" (skipped: no Create_Signal cap)");
        return true;
    }
    // Display_Test can leave the hand-over out, but the check of the image settings includes one,
    // so here the whole test is skipped and counts as passed.
    if (Registry::Replacer_Cap() == 0) {
        Output::Put(" (skipped: no Replacer)");
        return true;
    }
    return Background_Settings(bank.Cap_Of());
}

} // namespace Vorn::Tests::Display
