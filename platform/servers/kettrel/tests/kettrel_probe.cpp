// The probe of Kettrel's hand-over tests: a Vorn program that runs Kettrel on Glemmer's test
// surface as a display's clients would, hands it over to a new version through the Replacer, and
// checks through the caps made before that the new version serves the same display: its
// surfaces and their buffers, the tiling and the workspaces, the events not read yet, a grab,
// a read held across the hand-over, the notify caps, the display lock, the pointer and its
// cursor, and the background of its settings. A new version that refuses, dies or is
// let go of leaves the old one serving with all of it. Word 0 of its launch call names the
// scenario (kettrel_probe_scenarios.hpp); it answers with the number of failed checks as word 0
// and a report of one line per check: "name: ok" or "name: FAIL what".
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "library/interfaces/core/kettrel_client.hpp"
#include "library/interfaces/files/kinded_writable_directory_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/processes/replaceable_client.hpp"
#include "library/interfaces/processes/replacement_client.hpp"
#include "library/interfaces/processes/replacer_client.hpp"
#include "library/interfaces/screens/display_client.hpp"
#include "library/interfaces/screens/display_lock_client.hpp"
#include "library/interfaces/screens/surface_client.hpp"
#include "library/interfaces/screens/test_surface_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/storage/region_access_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/kernel/invocation.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/memory/shared_regions.hpp"
#include "platform/servers/kettrel/tests/kettrel_probe_scenarios.hpp"
#include "platform/servers/replacer/hand_over.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace I = Vorn::Interfaces;
namespace P = Vorn::Interfaces::Processes;
namespace Screens = Vorn::Interfaces::Screens;
namespace Scenario = Vorn::Kettrel_Probe::Scenario;
namespace Failing_Version = Vorn::Kettrel_Probe::Failing_Version;
namespace Caps = Vorn::Kettrel_Probe::Caps;
namespace Log = Vorn::Kettrel_Probe::Log;
namespace Kettrel_Client = Vorn::Core::Kettrel_Client;
using namespace Vorn::Testing::Standin_Probe;
using Vorn::Interfaces::Objects::Invocation_Error;
using Vorn::Invocation::Invocation_Record;

using Bank = I::Storage::Bank::Client::Bank_Client;
using Display = Screens::Display::Client::Display_Client;
using Display_Lock = Screens::Display_Lock::Client::Display_Lock_Client;
using Directory = I::Files::Kinded_Writable_Directory::Client::Kinded_Writable_Directory_Client;
using Launcher = P::Launch::Client::Launch_Client;
using Reader = I::Streams::Reader::Client::Reader_Client;
using Releasable_Reader = I::Streams::Releasable_Reader::Client::Releasable_Reader_Client;
using Replaceable = P::Replaceable::Client::Replaceable_Client;
using Region_Access = I::Storage::Region_Access::Client::Region_Access_Client;
using Replacement = P::Replacement::Client::Replacement_Client;
using Replacer = P::Replacer::Client::Replacer_Client;
using Surface = Screens::Surface::Client::Surface_Client;
using Test_Surface = Screens::Test_Surface::Client::Test_Surface_Client;
using Pixel = std::uint32_t;
using Event = std::array<Word, 4>;

constexpr int Polls = Vorn::Replacer_Hand_Over::Polls;
constexpr std::uint32_t Root_Width = 320, Root_Height = 200;
constexpr Word Key = 1, Pointer = 2, Focus = 3, Size = 4, Wheel = 5;
constexpr Word Control_Alt = 6, Control_Alt_Shift = 7;
constexpr Word Widen_Key = 93, Return_Key = 10;
constexpr Pixel Mark = 0xABCDEF, Second = 0x123456;
// The colour of the settings' branch "background" the host gives.
constexpr Pixel Settings_Colour = 0x405060;

std::vector<Cap> caps;

constexpr Pixel Weave(std::uint32_t x, std::uint32_t y) {
    constexpr std::uint8_t masks[4] = {7, 13, 11, 14};
    return (masks[y % 4] >> (x % 4) & 1) != 0 ? 0x000000 : 0xFFFFFF;
}

// A client on a cap the probe keeps: used, then let go of without deleting the cap.
template <typename Client, typename Body> auto On(Cap cap, Body&& body) {
    Client client(cap);
    struct Forget {
        Client& c;
        ~Forget() { c.Initialize(0); }
    } forget{client};
    return body(client);
}

bool Wait_For(const std::function<bool()>& condition) {
    for (int i = 0; i < Polls; ++i)
        if (condition())
            return true;
    return false;
}

std::string Image(const Event& e) {
    return "(" + std::to_string(e[0]) + ", " + std::to_string(static_cast<std::int32_t>(e[1])) +
           ", " + std::to_string(static_cast<std::int32_t>(e[2])) + ", " + std::to_string(e[3]) +
           ")";
}

Word Signed(std::int32_t value) {
    return static_cast<Word>(value);
}

// The host's logs ------------------------------------------------------------------------------

struct Log_Reading {
    Word Count = 0;
    std::vector<Word> Entry;
};

Log_Reading Read_Log(Word log, Word index) {
    const Raw_Answer answer = Raw_Call(caps[Caps::Logs], {log, index});
    Log_Reading reading;
    if (answer.Error != 0 || answer.Words.empty())
        return reading;
    reading.Count = answer.Words[0];
    reading.Entry.assign(answer.Words.begin() + 1, answer.Words.end());
    return reading;
}

Word Log_Count(Word log) {
    return Read_Log(log, 0).Count;
}

bool Log_Reaches(Word log, Word count) {
    return Wait_For([&] { return Log_Count(log) >= count; });
}

// The events the reader process got, those that brought nothing left out; an error it reported
// is an event of kind 16#FFFFFFFF# with its code.
std::vector<Event> Reader_Events() {
    std::vector<Event> events;
    const Word count = Log_Count(Log::Reader);
    for (Word i = 0; i < count; ++i) {
        const std::vector<Word> entry = Read_Log(Log::Reader, i).Entry;
        if (entry.size() >= 2 && entry[0] == 0xFFFF'FFFF)
            events.push_back({0xFFFF'FFFF, entry[1], 0, 0});
        else if (entry.size() >= 5 && entry[0] == 16)
            events.push_back({entry[1], entry[2], entry[3], entry[4]});
    }
    return events;
}

std::string Images(const std::vector<Event>& events) {
    std::string text;
    for (const Event& e : events)
        text += Image(e);
    return text;
}

// Processes ------------------------------------------------------------------------------------

Cap New_Process(Cap launcher, Cap bank) {
    return On<Launcher>(launcher, [&](Launcher& l) { return l.Launch_Command(bank); });
}

// A call on a process's launch cap: CLOSED once the process is gone.
std::uint32_t Launch_Cap_Error(Cap launch) {
    return Raw_Call(launch, {}).Error;
}

Bank Sub_Bank() {
    return On<Bank>(caps[Caps::Bank], [](Bank& b) { return b.Create_Sub_Bank(0, 0); });
}

Cap Root_Surface() {
    return On<Test_Surface>(caps[Caps::Test_Surface],
                            [](Test_Surface& t) { return t.Surface_Cap(); });
}

void Inject(Word kind, Word first, Word second, Word third) {
    On<Test_Surface>(caps[Caps::Test_Surface], [&](Test_Surface& t) {
        t.Inject(kind, first, second, third);
        return 0;
    });
}

struct Kettrel {
    Cap Launch = 0;
    Kettrel_Client::Results Caps;
    bool Started() const {
        return Caps.Display != 0 && Caps.Display_Lock != 0 && Caps.Control != 0;
    }
};

// Kettrel started in the bank on Glemmer's surface, as a plain surface (Root'Selector 0) or a
// screen (1); without settings the root shows the weave where nothing has drawn.
Kettrel Start_Kettrel(Cap bank, int selector = 0, Cap settings = 0) {
    Kettrel kettrel;
    kettrel.Launch = New_Process(caps[Caps::Kettrel], bank);
    if (kettrel.Launch == 0)
        return kettrel;
    try {
        kettrel.Caps = Kettrel_Client::Launch(kettrel.Launch, caps[Caps::Create_Endpoint],
                                              caps[Caps::Create_Signal], caps[Caps::Cap_Sets],
                                              Root_Surface(), selector, settings, 0, 0);
    } catch (const Invocation_Error&) {
    }
    return kettrel;
}

// The event reader process on the events, waiting for that many events; false when it did not
// start.
bool Start_Reader(Cap bank, Cap events, Word count) {
    const Cap launch = New_Process(caps[Caps::Reader], bank);
    if (launch == 0)
        return false;
    Invocation_Record call;
    SC::Initialize_Send(call, launch);
    SC::Send_Cap(call, events);
    SC::Send_Cap(call, caps[Caps::Reader_Log]);
    SC::Send_Word(call, count);
    SC::Receive_Words(call, 8);
    SC::Invoke_Capability(call);
    return !Vorn::Invocation::Failed(call);
}

// The display's pixels ---------------------------------------------------------------------------

// A writable mapping of a buffer, kept for the probe's life.
Pixel* Map(Region_Access& buffer) {
    return reinterpret_cast<Pixel*>(Vorn::Shared_Regions::Map(buffer, true));
}

class Root {
  public:
    Root()
        : buffer_(On<Test_Surface>(caps[Caps::Test_Surface],
                                   [](Test_Surface& t) { return t.Get_Buffer().Get_Interface(); })),
          pixels_(Map(buffer_)) {}
    Pixel At(std::uint32_t x, std::uint32_t y) const {
        return pixels_[std::size_t{y} * Root_Width + x];
    }
    // Whether the block (ends included) is all the colour, or all the weave for 0xFFFFFFFF.
    bool Is(Pixel colour, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
            std::uint32_t y1) const {
        for (std::uint32_t y = y0; y <= y1; ++y)
            for (std::uint32_t x = x0; x <= x1; ++x)
                if (At(x, y) != (colour == 0xFFFF'FFFF ? Weave(x, y) : colour))
                    return false;
        return true;
    }
    // The pixels of the block (ends included) other than the colour.
    int Count_Not(Pixel colour, std::uint32_t x0 = 0, std::uint32_t y0 = 0,
                  std::uint32_t x1 = Root_Width - 1, std::uint32_t y1 = Root_Height - 1) const {
        int count = 0;
        for (std::uint32_t y = y0; y <= y1; ++y)
            for (std::uint32_t x = x0; x <= x1; ++x)
                count += At(x, y) != colour ? 1 : 0;
        return count;
    }

  private:
    Region_Access buffer_;
    Pixel* pixels_;
};

constexpr Pixel Weave_Colour = 0xFFFF'FFFF;

// A surface's buffer as its client maps it once and draws into it.
struct Drawing {
    Region_Access Buffer;
    Pixel* Pixels;
    Word Width;
    explicit Drawing(Surface& surface)
        : Buffer(surface.Get_Buffer().Get_Interface()), Pixels(Map(Buffer)),
          Width(surface.Get_Size().Width) {}
    // Paints the block and reports it damaged through the surface's cap.
    void Paint(Surface& surface, Word x0, Word y0, Word width, Word height, Pixel colour) {
        for (Word y = y0; y < y0 + height; ++y)
            for (Word x = x0; x < x0 + width; ++x)
                Pixels[std::size_t{y} * Width + x] = colour;
        surface.Damage(x0, y0, width, height);
    }
};

// Events ------------------------------------------------------------------------------------------

// One read of the events: the event, or nothing when the read brought none (a surface with a
// notify cap is answered at once).
std::optional<Event> Read_Event(Reader& events) {
    std::array<std::uint8_t, 16> bytes{};
    if (events.Read(bytes) != bytes.size())
        return std::nullopt;
    Event event{};
    for (std::size_t i = 0; i < event.size(); ++i)
        event[i] = Word{bytes[4 * i]} | Word{bytes[4 * i + 1]} << 8 | Word{bytes[4 * i + 2]} << 16 |
                   Word{bytes[4 * i + 3]} << 24;
    return event;
}

// The next events are these (kind, first and second compared), each read at most Polls times
// until it comes; what came is in what.
bool Events_Are(Reader& events, const std::vector<Event>& expected, std::string& what) {
    bool same = true;
    for (const Event& want : expected) {
        std::optional<Event> got;
        Wait_For([&] { return (got = Read_Event(events)).has_value(); });
        what += got ? Image(*got) : "(none)";
        same = same && got && (*got)[0] == want[0] && (*got)[1] == want[1] && (*got)[2] == want[2];
    }
    return same;
}

// An event of the kind and first word comes (for a surface with a notify cap, whose reads are
// answered at once), the others before it passed over.
bool Event_Comes(Reader& events, Word kind, Word first, std::string& what) {
    return Wait_For([&] {
        const std::optional<Event> got = Read_Event(events);
        if (got)
            what += Image(*got);
        return got && (*got)[0] == kind && (*got)[1] == first;
    });
}

// Nothing more is queued (for a surface with a notify cap).
bool No_Event(Reader& events, std::string& what) {
    const std::optional<Event> got = Read_Event(events);
    if (got)
        what += " then " + Image(*got);
    return !got;
}

bool Size_Is(Surface& surface, Word width, Word height, std::string& what) {
    const auto size = surface.Get_Size();
    what += std::to_string(size.Width) + " x " + std::to_string(size.Height) + " ";
    return size.Width == width && size.Height == height;
}

// The hand-over ----------------------------------------------------------------------------------

// Through the Replacer, the new version given the running one alone; its own display cap is kept
// in launched.
Vorn::Replacer_Hand_Over::Outcome Hand_Over(Cap control, Kettrel_Client::Results* launched) {
    return Vorn::Replacer_Hand_Over::Hand_Over(
        caps[Caps::Replacer], control, caps[Caps::Kettrel], [&](Cap launch) {
            const Kettrel_Client::Results results =
                Kettrel_Client::Launch(launch, 0, 0, 0, 0, 0, 0, control, 0);
            if (launched != nullptr)
                *launched = results;
        });
}

Replacement Replace(Cap control) {
    return On<Replacer>(caps[Caps::Replacer],
                        [&](Replacer& r) { return r.Replace_Process(control); });
}

// Scenarios --------------------------------------------------------------------------------------

// Two surfaces, the newer the master and widened, both drawn; one has a notify cap and events
// it has not read, the other holds the pointer in a grab and has its reads waited for by
// another process, one of them held when the hand-over comes. The new version serves all of it
// through the caps made before, and is replaced in its turn.
void Display_Hand_Over() {
    Bank e = Sub_Bank();
    const Kettrel o = Start_Kettrel(e.Get_Interface());
    if (!o.Started()) {
        Result("kettrel starts", false);
        e.Destroy();
        return;
    }
    const Root root;
    Display d(o.Caps.Display);
    d.Notify_Requests(caps[Caps::Requests_Log]);
    Surface a = d.Create_Surface(1, 1);
    Surface b = d.Create_Surface(1, 1);
    b.Notify(caps[Caps::Notify_Log]);
    Reader a_events = a.Events();
    Reader b_events = b.Events();
    Inject(Key, Widen_Key, Control_Alt, 0);
    Check("the newer surface is the master, widened", [&](std::string& what) {
        return Events_Are(a_events,
                          {{Focus, 1, 0}, {Size, 158, 200}, {Focus, 0, 0}, {Size, 143, 200}},
                          what) &&
               Events_Are(b_events, {{Focus, 1, 0}, {Size, 173, 200}}, what) &&
               Size_Is(a, 143, 200, what) && Size_Is(b, 173, 200, what);
    });
    Drawing a_drawing(a);
    Drawing b_drawing(b);
    a_drawing.Paint(a, 0, 0, 143, 200, Mark);
    b_drawing.Paint(b, 0, 0, 173, 200, Second);
    Check("both surfaces are drawn on the root", [&](std::string&) {
        return root.Is(Second, 0, 0, 172, 199) && root.Is(Weave_Colour, 173, 0, 176, 199) &&
               root.Is(Mark, 177, 0, 319, 199);
    });

    // Events b has not read; a press over a, which takes the focus and the pointer; a's reads
    // made by another process, the third held for want of events.
    Inject(Key, 120, 0, 0);
    Inject(Pointer, 200, 50, 1);
    Check("the reader process waits for a's events", [&](std::string& what) {
        const bool started = Start_Reader(e.Get_Interface(), a_events.Get_Interface(), 4);
        const bool read = Log_Reaches(Log::Reader, 2);
        what = Images(Reader_Events());
        return started && read && d.Surface_Count() == 2;
    });
    const Word notified = Log_Count(Log::Notify);

    Kettrel_Client::Results n;
    Check("the replacement commits", [&](std::string& what) {
        const auto outcome = Hand_Over(o.Caps.Control, &n);
        what = outcome.Failure;
        return outcome.Committed;
    });
    Check("the old process is retired", [&](std::string& what) {
        const std::uint32_t code = Launch_Cap_Error(o.Launch);
        what = std::to_string(code);
        return code != 0;
    });
    Check("the new version's own display cap is retired", [&](std::string& what) {
        what = Failure(
            [&] { On<Display>(n.Display, [](Display& nd) { return nd.Surface_Count(); }); });
        return what != "none";
    });
    Check("the display keeps both surfaces and their tiling", [&](std::string& what) {
        const Word count = d.Surface_Count();
        what = std::to_string(count) + " surfaces ";
        return count == 2 && Size_Is(a, 143, 200, what) && Size_Is(b, 173, 200, what);
    });
    Check("the events not read yet are still there", [&](std::string& what) {
        return Events_Are(b_events, {{Key, 120, 0}, {Focus, 0, 0}}, what) &&
               No_Event(b_events, what);
    });
    Check("the grab goes on and the held read is answered by the new version",
          [&](std::string& what) {
              Inject(Pointer, 20, 60, 1);
              Inject(Pointer, 20, 60, 0);
              const bool all = Log_Reaches(Log::Reader, 4) &&
                               Wait_For([&] { return Reader_Events().size() >= 4; });
              const std::vector<Event> got = Reader_Events();
              what = Images(got);
              const std::vector<Event> expected = {{Focus, 1, 0, 0},
                                                   {Pointer, 23, 50, 1},
                                                   {Pointer, Signed(-157), 60, 1},
                                                   {Pointer, Signed(-157), 60, 0}};
              return all && got == expected;
          });
    Check("a surface's buffer is the one its client mapped", [&](std::string& what) {
        const bool fresh = root.Is(Weave_Colour, 177, 0, 319, 199);
        what = fresh ? "" : "the root was not drawn afresh ";
        a_drawing.Paint(a, 5, 5, 2, 2, Second);
        what += std::to_string(root.At(182, 5));
        return fresh && root.Is(Second, 182, 5, 183, 6) && root.Is(Weave_Colour, 177, 0, 181, 4);
    });
    Check("the notify cap given before is signalled by the new version", [&](std::string& what) {
        Inject(Wheel, 1, 0, 0);
        const bool signalled = Log_Reaches(Log::Notify, notified + 1);
        return signalled && Events_Are(b_events, {{Wheel, 1, 0}}, what);
    });
    Check("window requests go to the cap given before", [&](std::string& what) {
        const Word before = Log_Count(Log::Requests);
        Inject(Key, Return_Key, Control_Alt, 0);
        what = std::to_string(before);
        return Log_Reaches(Log::Requests, before + 1);
    });
    Check("the display lock answers from the new version", [&](std::string& what) {
        Surface lock = On<Display_Lock>(
            o.Caps.Display_Lock, [](Display_Lock& l) { return l.Create_Lock_Surface(1, 1); });
        const bool whole = Size_Is(lock, 320, 200, what);
        On<Display_Lock>(o.Caps.Display_Lock, [](Display_Lock& l) {
            l.Unlock();
            return 0;
        });
        lock.Release_And_Close();
        return whole && d.Surface_Count() == 2;
    });
    Check("the new version is replaced in its turn through the same caps", [&](std::string& what) {
        const auto outcome = Hand_Over(o.Caps.Control, nullptr);
        what = outcome.Failure;
        b.Release();
        return outcome.Committed && d.Surface_Count() == 1 && Size_Is(a, 320, 200, what);
    });
    e.Destroy();
}

// On a screen, with settings: a surface alone on the shown workspace with the Text cursor at
// the pointer, another moved to the second workspace, and the display locked. The new version
// keeps the background, the lock, the pointer, the cursor and the workspaces.
void Screen_Hand_Over() {
    Bank e = Sub_Bank();
    const Cap settings = On<Directory>(caps[Caps::Settings],
                                       [](Directory& directory) { return directory.Tree_Cap(); });
    const Kettrel o = Start_Kettrel(e.Get_Interface(), 1, settings);
    if (!o.Started()) {
        Result("kettrel starts", false);
        e.Destroy();
        return;
    }
    const Root root;
    Check("the root shows the settings' background", [&](std::string& what) {
        what = std::to_string(root.At(5, 5));
        return root.At(5, 5) == Settings_Colour && root.At(300, 190) == Settings_Colour;
    });
    Display d(o.Caps.Display);
    Surface first = d.Create_Surface(1, 1);
    Surface second = d.Create_Surface(1, 1);
    Inject(Key, '2', Control_Alt_Shift, 0);
    Inject(Pointer, 20, 30, 0);
    first.Set_Cursor(Screens::Surface::Cursor_Kind::Text);
    // The Text cursor is 72 pixels; at the pointer (20, 30) it lies within (0, 0) to (68, 78).
    const auto cursor_at_pointer = [&](Drawing& drawing, std::string& what) {
        drawing.Paint(first, 0, 0, Root_Width, Root_Height, Mark);
        const int near = root.Count_Not(Mark, 0, 0, 68, 78);
        what += std::to_string(near) + " of " + std::to_string(root.Count_Not(Mark)) + " ";
        return near == 72 && root.Count_Not(Mark) == 72;
    };
    Check("the surface is alone with the Text cursor at the pointer", [&](std::string& what) {
        Drawing drawing(first);
        return Size_Is(first, Root_Width, Root_Height, what) && cursor_at_pointer(drawing, what);
    });
    Surface lock = On<Display_Lock>(o.Caps.Display_Lock,
                                    [](Display_Lock& l) { return l.Create_Lock_Surface(1, 1); });
    lock.Notify(caps[Caps::Notify_Log]);
    Reader lock_events = lock.Events();
    Check("the lock surface covers the display", [&](std::string& what) {
        return Size_Is(lock, Root_Width, Root_Height, what) && d.Surface_Count() == 3;
    });
    Drawing(lock).Paint(lock, 0, 0, Root_Width, Root_Height, Second);

    Check("the replacement commits", [&](std::string& what) {
        const auto outcome = Hand_Over(o.Caps.Control, nullptr);
        what = outcome.Failure;
        return outcome.Committed;
    });
    // Drawn afresh at its first call: the background where nothing has drawn since.
    Check("the new version draws the settings' background", [&](std::string& what) {
        const bool whole = Size_Is(lock, Root_Width, Root_Height, what);
        what += std::to_string(root.At(300, 190));
        return whole && root.At(300, 190) == Settings_Colour && root.At(5, 195) == Settings_Colour;
    });
    Check("the display stays locked, its keys going to the lock surface", [&](std::string& what) {
        Inject(Key, 65, 0, 0);
        return Size_Is(lock, Root_Width, Root_Height, what) && d.Surface_Count() == 3 &&
               Event_Comes(lock_events, Key, 65, what);
    });
    On<Display_Lock>(o.Caps.Display_Lock, [](Display_Lock& l) {
        l.Unlock();
        return 0;
    });
    // Unlocked, the lock surface is a window beside the first, which has a new buffer each time
    // its size changes; released, the first is alone again.
    lock.Release();
    Check("the pointer and the surface's cursor are kept", [&](std::string& what) {
        Drawing drawing(first);
        return Size_Is(first, Root_Width, Root_Height, what) && cursor_at_pointer(drawing, what);
    });
    Check("the other workspace keeps its surface", [&](std::string& what) {
        Inject(Key, '2', Control_Alt, 0);
        const bool whole = Size_Is(second, Root_Width, Root_Height, what);
        Drawing other(second);
        other.Paint(second, 0, 0, Root_Width, Root_Height, Second);
        return whole && root.At(300, 190) == Second && root.At(150, 150) == Second;
    });
    e.Destroy();
}

// A new version that refuses its launch, dies after answering it, or is let go of before the
// commit: the old version goes on serving its surface, redrawn, with its input, and a sound
// version takes over after it.
void Rolled_Back(Word how) {
    Bank e = Sub_Bank();
    const Kettrel o = Start_Kettrel(e.Get_Interface());
    if (!o.Started()) {
        Result("kettrel starts", false);
        e.Destroy();
        return;
    }
    const Root root;
    Display d(o.Caps.Display);
    Surface a = d.Create_Surface(1, 1);
    a.Notify(caps[Caps::Notify_Log]);
    Reader a_events = a.Events();
    Drawing drawing(a);
    drawing.Paint(a, 0, 0, Root_Width, Root_Height, Mark);
    Check("the surface is focused and drawn", [&](std::string& what) {
        return Events_Are(a_events, {{Focus, 1, 0}}, what) &&
               root.Is(Mark, 0, 0, Root_Width - 1, Root_Height - 1);
    });

    Replacement r = Replace(o.Caps.Control);
    Check("the new version does not take over", [&](std::string& what) {
        if (r.Get_Interface() == 0 || !Wait_For([&] { return r.Ready(); })) {
            what = "not ready";
            return false;
        }
        Bank bank = r.Bank();
        const Cap launch = New_Process(caps[Caps::Kettrel], bank.Get_Interface());
        r.Allow(launch);
        // Refusing: given a saved state besides the running version, which is no start at all.
        const Cap saved = how == Failing_Version::Refuses ? a_events.Get_Interface() : 0;
        bool answered = false;
        try {
            answered =
                Kettrel_Client::Launch(launch, 0, 0, 0, 0, 0, 0, o.Caps.Control, saved).Display !=
                0;
        } catch (const Invocation_Error&) {
        }
        if (how == Failing_Version::Killed)
            bank.Destroy();
        const bool committed =
            how != Failing_Version::Released && Wait_For([&] { return r.Ready(); }) && r.Commit();
        what = std::string(answered ? "answered" : "refused") + (committed ? ", committed" : "");
        return answered == (how != Failing_Version::Refuses) && !committed;
    });
    r.Release_And_Close();

    // Nothing is asked of the old version first: the root's input alone must reach it.
    Check("input reaches the old version with no call made", [&](std::string& what) {
        const Word before = Log_Count(Log::Notify);
        Inject(Key, 77, 0, 0);
        what = "not signalled";
        return Log_Reaches(Log::Notify, before + 1) &&
               (what = "", Events_Are(a_events, {{Key, 77, 0}}, what));
    });
    Check("the old version keeps its surface", [&](std::string& what) {
        const Word count = d.Surface_Count();
        what = std::to_string(count) + " surfaces ";
        return count == 1 && Size_Is(a, Root_Width, Root_Height, what);
    });
    Check("the root shows what the surface drew", [&](std::string& what) {
        what = std::to_string(root.At(10, 10));
        return root.Is(Mark, 0, 0, Root_Width - 1, Root_Height - 1);
    });
    Check("damage reaches the root", [&](std::string&) {
        drawing.Paint(a, 0, 0, 2, 2, Second);
        return root.Is(Second, 0, 0, 1, 1) && root.At(2, 2) == Mark;
    });
    Check("a sound version takes over after it", [&](std::string& what) {
        const auto outcome = Hand_Over(o.Caps.Control, nullptr);
        what = outcome.Failure;
        Inject(Key, 78, 0, 0);
        return outcome.Committed && Events_Are(a_events, {{Key, 78, 0}}, what);
    });
    e.Destroy();
}

// A display started from a saved state of a running one (its Replaceable's State), which then
// ends: it draws its root afresh, without the surfaces whose buffers no saved state brings, and
// is told of its root's input with no call made.
void Restored() {
    Bank e = Sub_Bank();
    const Kettrel o = Start_Kettrel(e.Get_Interface());
    if (!o.Started()) {
        Result("kettrel starts", false);
        e.Destroy();
        return;
    }
    const Root root;
    Display d(o.Caps.Display);
    Surface a = d.Create_Surface(1, 1);
    Drawing(a).Paint(a, 0, 0, Root_Width, Root_Height, Mark);
    Releasable_Reader state =
        On<Replaceable>(o.Caps.Control, [](Replaceable& control) { return control.State(); });
    Bank restored_bank = Sub_Bank();
    Kettrel restored;
    restored.Launch = New_Process(caps[Caps::Kettrel], restored_bank.Get_Interface());
    try {
        restored.Caps = Kettrel_Client::Launch(restored.Launch, caps[Caps::Create_Endpoint],
                                               caps[Caps::Create_Signal], caps[Caps::Cap_Sets],
                                               Root_Surface(), 0, 0, 0, state.Reader_Cap());
    } catch (const Invocation_Error&) {
    }
    e.Destroy();
    Check("a display starts from the saved state",
          [&](std::string&) { return restored.Started(); });
    if (!restored.Started()) {
        restored_bank.Destroy();
        return;
    }
    Display rd(restored.Caps.Display);
    Check("it draws its root afresh, without the surface", [&](std::string& what) {
        const Word count = rd.Surface_Count();
        what = std::to_string(count) + " surfaces";
        return count == 0 && root.Is(Weave_Colour, 0, 0, Root_Width - 1, Root_Height - 1);
    });
    Check("it is told of its root's input with no call made", [&](std::string& what) {
        Surface s = rd.Create_Surface(1, 1);
        const Word signals = Log_Count(Log::Notify);
        s.Notify(caps[Caps::Notify_Log]);
        Reader events = s.Events();
        // Its focus event is signalled as the notify cap comes; the key's only if the root's
        // input reaches the display by itself.
        const bool focused =
            Log_Reaches(Log::Notify, signals + 1) && Events_Are(events, {{Focus, 1, 0}}, what);
        const Word before = Log_Count(Log::Notify);
        Inject(Key, 66, 0, 0);
        const bool told = Log_Reaches(Log::Notify, before + 1);
        what += told ? "" : " not signalled";
        return focused && told && Events_Are(events, {{Key, 66, 0}}, what);
    });
    restored_bank.Destroy();
}

} // namespace

int main() {
    const Launch_Call call = Receive_Launch_Call();
    caps = call.Caps;
    caps.resize(std::max<std::size_t>(caps.size(), Caps::Count));
    const std::vector<Word>& words = call.Words;
    const Word scenario = words.empty() ? 0 : words[0];
    try {
        switch (scenario) {
        case Scenario::Hand_Over:
            Display_Hand_Over();
            break;
        case Scenario::Screen:
            Screen_Hand_Over();
            break;
        case Scenario::Restored:
            Restored();
            break;
        case Scenario::Rolled_Back:
            Rolled_Back(words.size() > 1 ? words[1] : 0);
            break;
        default:
            Result("a scenario", false, std::to_string(scenario));
        }
    } catch (const std::exception& failure) {
        Result("the scenario runs to its end", false, failure.what());
    }
    Finish(call);
}
