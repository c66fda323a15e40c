// The screens family's clients against the surfaces of screens_server.cpp.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "library/interfaces/screens/display_client.hpp"
#include "library/interfaces/screens/surface_client.hpp"
#include "library/interfaces/screens/terminal_client.hpp"
#include "library/interfaces/screens/test_surface_client.hpp"
#include "library/interfaces/storage/region_access_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/lists/lists.hpp"
#include "testing/harness/test_client.hpp"

namespace {

namespace Screens = Vorn::Interfaces::Screens;
using Screens::Display::Client::Display_Client;
using Screens::Surface::Cursor_Kind;
using Screens::Surface::Client::Surface_Client;
using Screens::Terminal::Client::Terminal_Client;
using Screens::Test_Surface::Client::Test_Surface_Client;
using Vorn::Invocation::Word;
using namespace Vorn::Testing::Harness;

// These cases drive the screens clients against the objects the test server offers, checking the
// values that come back and the calls that were sent. Calls gather in a log that Take_Log hands
// over and empties, so a case takes the log just before the step it wants to count. Calls_On then
// picks the entries for one endpoint. A client opens its interface on first use, four method caps
// to a page, and those opening calls are in the log too. The numbers below must match the order of
// the server's Offer calls.
constexpr int Display_Object = 0;
constexpr int Test_Surface_Object = 1;
constexpr int Raw_Surface_Object = 2;
constexpr int Terminal_Object = 3;

// The events a read brought, four words each.
std::vector<std::vector<Word>> Events_Of(std::span<const std::uint8_t> bytes, std::uint64_t count) {
    // Words are put together lowest byte first, the order in which the server's Event_Reader
    // writes them: 64 00 00 00 in hex gives 100. Only the first count bytes are decoded, so the
    // unused tail of a larger buffer adds no events, and a last piece under 16 bytes would be
    // dropped. The count must not exceed the size of bytes.
    std::vector<std::vector<Word>> events;
    for (std::size_t at = 0; at + 16 <= count; at += 16) {
        std::vector<Word> event;
        for (std::size_t word = 0; word < 4; ++word) {
            Word value = 0;
            for (std::size_t i = 0; i < 4; ++i)
                value |= Word{bytes[at + 4 * word + i]} << (8 * i);
            event.push_back(value);
        }
        events.push_back(event);
    }
    return events;
}

} // namespace

VORN_CLIENT_CASE(display_makes_surfaces_and_counts_them) {
    Display_Client display(Object_Cap(Display_Object));
    Surface_Client first = display.Create_Surface(64, 48);
    // Create_Surface hands back a client that has not opened its interface yet, so the log so far
    // holds only the display's calls.
    VORN_CHECK(!first.Is_Open());
    auto log = Take_Log();
    const auto opening = Calls_On(log, Screens::Display::Display_Interface);
    // The display has three methods, so one page starting at cap 0 and asking for 3 covers them.
    VORN_CHECK_ONE_CALL_SENT(opening, 0, 0, 3);
    const auto created = Calls_On(log, Screens::Display::Create_Surface_Endpoint);
    VORN_CHECK_ONE_CALL_SENT(created, 64, 48);

    Surface_Client second = display.Create_Surface(8, 4);
    VORN_CHECK_EQ(display.Surface_Count(), 2u);
    const auto size = second.Get_Size();
    VORN_CHECK_EQ(size.Width, 8u);
    VORN_CHECK_EQ(size.Height, 4u);
    // The server refuses a zero width before it makes anything, so the count stays at 2.
    VORN_CHECK_INVOCATION_ERROR(display.Create_Surface(0, 4), "Screens.Display.Create_Surface");

    // Release_And_Close of a surface never opened opens it and releases it once.
    Take_Log();
    first.Release_And_Close();
    log = Take_Log();
    // A surface has eight methods, which makes two pages of four; the release itself is the one
    // further call.
    VORN_CHECK_EQ(Calls_On(log, Screens::Surface::Surface_Interface).size(), 2u);
    VORN_CHECK_EQ(Calls_On(log, Screens::Surface::Release_Endpoint).size(), 1u);
    VORN_CHECK_EQ(display.Surface_Count(), 1u);

    // The display only stores this cap, so the terminal's serves as well as another; the check is
    // that a cap travelled with the call.
    display.Notify_Requests(Object_Cap(Terminal_Object));
    const auto notified = Calls_On(Take_Log(), Screens::Display::Notify_Requests_Endpoint);
    VORN_CHECK_EQ(notified.size(), 1u);
    if (notified.size() == 1)
        VORN_CHECK(notified[0].Cap_Present[0]);
    // On the null cap Release_And_Close calls nothing.
    Surface_Client none(0);
    none.Release_And_Close();
    VORN_CHECK(Take_Log().empty());
    second.Release_And_Close();
    display.Close();
}

VORN_CLIENT_CASE(surface_buffer_holds_its_pixels) {
    Display_Client display(Object_Cap(Display_Object));
    Surface_Client surface = display.Create_Surface(64, 32);
    auto pixels = surface.Get_Buffer();
    // 64 by 32 pixels of 4 bytes are two pages.
    const auto range = pixels.Get_Range();
    // Past_Last is exclusive: 64 * 32 * 4 = 8192 bytes, and 8192 / 4096 = 2.
    VORN_CHECK_EQ(range.Past_Last - range.First, 2u);
    // 256 bytes are one row of 64 pixels. They go to the second page, and page numbers count from
    // First because the server's regions do not start at page 0.
    const std::vector<std::uint8_t> row(256, 0x7F);
    pixels.Put(range.First + 1, row);
    // The buffer is a client of its own: closing the surface leaves it working.
    surface.Release_And_Close();
    std::vector<std::uint8_t> back(256);
    pixels.Get(range.First + 1, back);
    VORN_CHECK(back == row);
    pixels.Close();
    display.Close();
}

VORN_CLIENT_CASE(test_surface_events_come_through_the_reader) {
    Test_Surface_Client surface(Object_Cap(Test_Surface_Object));
    // This first call also opens the interface, which is why the log below holds the paging calls
    // as well as the Inject.
    surface.Inject(1, 'a', 0, 0);
    // Ten methods: three pages; Inject is the ninth cap.
    auto log = Take_Log();
    const auto opening = Calls_On(log, Screens::Test_Surface::Test_Surface_Interface);
    VORN_CHECK_EQ(opening.size(), 3u);
    if (opening.size() == 3)
        VORN_CHECK_EQ(opening[2].Sent_Words(), (std::vector<Word>{0, 8, 2}));
    const auto injected = Calls_On(log, Screens::Test_Surface::Inject_Endpoint);
    VORN_CHECK_ONE_CALL_SENT(injected, 1, 'a', 0, 0);

    surface.Inject(2, 10, 5, 1);
    // The server overwrites the waiting {2, 10, 5, 1} with these coordinates, so the four
    // additions leave three events.
    surface.Inject(2, 11, 6, 1); // the same buttons: it moves the pointer event before it
    surface.Set_Size(100, 50);
    auto events = surface.Events();
    std::array<std::uint8_t, 100> bytes{};
    const std::uint64_t count = events.Read(bytes);
    // Three events of 16 bytes make 48, and the 100 byte buffer had room for six.
    VORN_CHECK_EQ(count, 48u);
    VORN_CHECK_EQ(Events_Of(bytes, count),
                  (std::vector<std::vector<Word>>{{1, 'a', 0, 0}, {2, 11, 6, 1}, {4, 100, 50, 0}}));
    // Reading takes events out of the surface's queue, so nothing is left for a second read.
    VORN_CHECK_EQ(events.Read(bytes), 0u);
    VORN_CHECK_EQ(surface.Get_Size().Width, 100u);

    // The last pointer state is kept apart from the queue, so it is still there after the events
    // have been read.
    const auto pointer = surface.Get_Pointer();
    VORN_CHECK(pointer.On_Surface);
    VORN_CHECK_EQ(pointer.X, 11);
    VORN_CHECK_EQ(pointer.Y, 6);
    VORN_CHECK_EQ(pointer.Buttons, 1u);
    // The word for -3 is 16#FFFF_FFFD#; the server reads it back as signed and finds it left of
    // the surface.
    surface.Inject(2, static_cast<Word>(-3), 4, 0);
    const auto left = surface.Get_Pointer();
    VORN_CHECK(!left.On_Surface);
    VORN_CHECK_EQ(left.X, -3);

    // The Surface view (ancestor 2) serves the same surface under its own name.
    Surface_Client view(surface.Surface_Cap());
    VORN_CHECK_EQ(view.Get_Size().Height, 50u);
    // The surface is now 100 by 50: from x = 90 only 10 columns remain for a width of 20, and in
    // the next check from y = 40 only 10 rows remain for a height of 20. The error carries the
    // name of the interface the call was made through.
    VORN_CHECK_INVOCATION_ERROR(surface.Damage(90, 0, 20, 1), "Screens.Test_Surface.Damage");
    VORN_CHECK_INVOCATION_ERROR(view.Damage(0, 40, 1, 20), "Screens.Surface.Damage");
    // A rectangle that reaches exactly to both edges is accepted.
    surface.Damage(0, 0, 100, 50);
    // A released surface is no longer served.
    surface.Release();
    // The release was made through one view but ends both, since they stand for one object.
    VORN_CHECK_INVOCATION_ERROR(surface.Get_Size(), "Screens.Test_Surface.Get_Size");
    VORN_CHECK_INVOCATION_ERROR(view.Get_Size(), "Screens.Surface.Get_Size");
    events.Close();
    view.Close();
    surface.Close();
}

VORN_CLIENT_CASE(cursor_kinds_travel_as_their_positions) {
    Test_Surface_Client surface(Object_Cap(Test_Surface_Object));
    surface.Set_Cursor(Cursor_Kind::Busy);
    surface.Set_Cursor(Cursor_Kind::Arrow);
    const auto sets = Calls_On(Take_Log(), Screens::Test_Surface::Set_Cursor_Endpoint);
    VORN_CHECK_EQ(sets.size(), 2u);
    if (sets.size() == 2) {
        // Busy travels as 3 and Arrow as 0, so reordering the enumeration would change what is
        // sent.
        VORN_CHECK_EQ(sets[0].Sent_Words(), std::vector<Word>{3});
        VORN_CHECK_EQ(sets[1].Sent_Words(), std::vector<Word>{0});
    }
    // 4 is outside the enumeration. The empty log afterwards shows that the client raises the
    // error itself, before a call goes out.
    VORN_CHECK_RAISES(surface.Set_Cursor(static_cast<Cursor_Kind>(4)), Vorn::Range_Error);
    VORN_CHECK(Take_Log().empty());
    surface.Close();

    // The text form includes the double quotes, and Value expects them as well.
    VORN_CHECK_EQ(Screens::Surface::Image(Cursor_Kind::Crosshair), std::string("\"crosshair\""));
    VORN_CHECK_EQ(Screens::Surface::Value("\"crosshair\""), Cursor_Kind::Crosshair);
    VORN_CHECK_RAISES(Screens::Surface::Value("\"hand\""), Vorn::Lists::Format_Error);
    VORN_CHECK_RAISES(Screens::Surface::Image(static_cast<Cursor_Kind>(4)), Vorn::Range_Error);
}

VORN_CLIENT_CASE(pointer_words_read_as_signed_and_missing_ones_as_zero) {
    Surface_Client raw(Object_Cap(Raw_Surface_Object));
    // The hand-served object answers with words on its first call only, so the order of these two
    // reads matters. The first word is 2, and a value other than 1 still reads as true.
    const auto pointer = raw.Get_Pointer();
    VORN_CHECK(pointer.On_Surface);
    VORN_CHECK_EQ(pointer.X, -5);
    VORN_CHECK_EQ(pointer.Y, 7);
    VORN_CHECK_EQ(pointer.Buttons, 1u);
    // This reply has no words; each missing one reads as zero, and the flag as false.
    const auto empty = raw.Get_Pointer();
    VORN_CHECK(!empty.On_Surface);
    VORN_CHECK_EQ(empty.X, 0);
    VORN_CHECK_EQ(empty.Y, 0);
    VORN_CHECK_EQ(empty.Buttons, 0u);
    raw.Close();
}

VORN_CLIENT_CASE(terminal_words_and_keys) {
    Terminal_Client terminal(Object_Cap(Terminal_Object));
    const auto size = terminal.Get_Size();
    VORN_CHECK_EQ(size.Columns, 80u);
    VORN_CHECK_EQ(size.Rows, 25u);
    // Thirteen methods: four pages, the last of one cap.
    const auto opening = Calls_On(Take_Log(), Screens::Terminal::Terminal_Interface);
    VORN_CHECK_EQ(opening.size(), 4u);
    if (opening.size() == 4)
        VORN_CHECK_EQ(opening[3].Sent_Words(), (std::vector<Word>{0, 12, 1}));

    // The largest word must arrive unchanged; the server limits the column only after receiving
    // it.
    terminal.Move_Cursor(0xFFFF'FFFF, 3);
    terminal.Set_Attributes(true, false);
    // A signed argument travels as its two's complement word, so -2 is sent as 16#FFFF_FFFE#.
    terminal.Scroll(-2);
    const auto log = Take_Log();
    const auto moves = Calls_On(log, Screens::Terminal::Move_Cursor_Endpoint);
    if (moves.size() == 1)
        VORN_CHECK_EQ(moves[0].Sent_Words(), (std::vector<Word>{0xFFFF'FFFF, 3}));
    const auto attributes = Calls_On(log, Screens::Terminal::Set_Attributes_Endpoint);
    if (attributes.size() == 1)
        VORN_CHECK_EQ(attributes[0].Sent_Words(), (std::vector<Word>{1, 0}));
    const auto scrolls = Calls_On(log, Screens::Terminal::Scroll_Endpoint);
    if (scrolls.size() == 1)
        VORN_CHECK_EQ(scrolls[0].Sent_Words(), std::vector<Word>{0xFFFF'FFFE});
    // Each check above is skipped unless its call was logged exactly once; with one call missing,
    // this total falls short of 3.
    VORN_CHECK_EQ(moves.size() + attributes.size() + scrolls.size(), 3u);

    // Line editing is on at the start. The refusal comes before a key is taken, so the first key
    // is still 'a' below.
    VORN_CHECK_INVOCATION_ERROR(terminal.Read_Key(), "Screens.Terminal.Read_Key");
    terminal.Disable_Line_Editing();
    const auto first = terminal.Read_Key();
    VORN_CHECK_EQ(first.Code, Word{'a'});
    VORN_CHECK_EQ(first.Modifiers, 0u);
    const auto second = terminal.Read_Key();
    VORN_CHECK_EQ(second.Code, 0x110001u);
    VORN_CHECK_EQ(second.Modifiers, 4u);
    terminal.Close();
}
