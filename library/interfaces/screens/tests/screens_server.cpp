// The screens family's test server. Surfaces are held in memory: their pixels in a region of
// 4-byte pixels, their events in a ring of 256 (the oldest overwritten, a pointer event
// replacing a newest pointer event of the same buttons), delivered whole by their event readers.
// Objects, by number:
//   0 a display whose surfaces are such surfaces
//   1 a test surface of 64 by 32
//   2 a surface served by hand: Get_Pointer answers 2, -5, 7, 1 the first time and no word after
//   3 a terminal of 80 columns and 25 rows whose keys are 'a', then 16#110001# with Alt
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>

#include "library/interfaces/screens/display_server.hpp"
#include "library/interfaces/screens/surface.hpp"
#include "library/interfaces/screens/terminal_server.hpp"
#include "library/interfaces/screens/test_surface_server.hpp"
#include "library/interfaces/storage/tests/fake_storage.hpp"
#include "library/interfaces/streams/reader_server.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/harness/raw_object.hpp"
#include "testing/harness/test_server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Harness = Vorn::Testing::Harness;
namespace Screens = Vorn::Interfaces::Screens;
namespace Streams = Vorn::Interfaces::Streams;
namespace Storage = Vorn::Interfaces::Storage;
namespace Test_Storage = Vorn::Interfaces::Test_Storage;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

// The server builds its objects in memory, attaches each to this one context, offers their caps in
// a fixed order and then serves calls. A surface puts injected and resize events into its own
// queue, and the readers it hands out drain that queue. Objects made while serving are held in
// namespace-level containers that nothing removes from, because caps, references and plain
// pointers to them stay in use. Attaching comes before a cap is taken from an object, and offering
// before Serve.
Vorn::Server::Server_Context context;

// The exception leaves the method being served, and the client sees it as an invocation error on
// the method it called. Callers refuse before changing state, so a refused call leaves the object
// as it was.
[[noreturn]] void Refuse(const std::string& why) {
    throw std::runtime_error("test screens: " + why);
}

constexpr std::size_t Ring_Size = 256;
constexpr Word Key_Event = 1;
constexpr Word Pointer_Event = 2;
constexpr Word Resize_Event = 4;

using Event = std::array<Word, 4>;

// Whole events in order, as many as the buffer holds.
class Event_Reader final : public Streams::Reader::Server::Reader_Interface {
  public:
    // The reader keeps a reference to the surface's queue, not a copy, so the surface must outlive
    // it. Readers of one surface share the queue, and an event taken by one is gone for the
    // others.
    explicit Event_Reader(std::deque<Event>& events) : events_(events) {}
    Cap Reader_Cap() override { return Streams::Reader::Server::Interface_Cap_Of(context, *this); }
    std::uint64_t Read(std::span<std::uint8_t> data) override {
        std::size_t count = 0;
        // An event is taken only if all 16 bytes fit. A 100 byte buffer takes up to six and leaves
        // 4 bytes unused; one under 16 bytes gets a count of 0 and the event stays queued. count
        // cannot pass data.size(), so the subtraction does not wrap.
        while (!events_.empty() && data.size() - count >= 16) {
            // Each word goes out lowest byte first, so 100 becomes 64 00 00 00 in hex; Events_Of
            // in the cases relies on this order.
            for (Word word : events_.front())
                for (int i = 0; i < 4; ++i)
                    data[count++] = static_cast<std::uint8_t>(word >> (8 * i));
            events_.pop_front();
        }
        return count;
    }

  private:
    std::deque<Event>& events_;
};

// These containers own what the surfaces hand out. The unique_ptr elements keep each object at one
// address while the containers grow.
std::deque<std::unique_ptr<Event_Reader>> readers;
std::deque<std::unique_ptr<Test_Storage::Page_Map>> pixel_pages;
std::deque<std::unique_ptr<Test_Storage::Fake_Region>> pixel_regions;
// The first page number for the next pixel region, counted in pages and not bytes.
std::uint64_t next_pixels = std::uint64_t{1} << 40;

// One object stands behind several interface views, so a change made through one view shows in the
// others. The size, the event queue and the latest pointer state are held separately: draining
// events does not alter what Get_Pointer answers.
class Memory_Surface final : public Screens::Test_Surface::Server::Test_Surface_Interface {
  public:
    Memory_Surface(Word width, Word height) : width_(width), height_(height) {}

    Cap Resource_Cap() override { return View(Screens::Test_Surface::Resource_Interface); }
    Cap Surface_Cap() override { return View(Screens::Test_Surface::Surface_Interface); }
    Cap Screen_Cap() override { return View(Screens::Test_Surface::Screen_Interface); }
    Cap Test_Surface_Cap() override {
        return Screens::Test_Surface::Server::Interface_Cap_Of(context, *this);
    }

    // This only sets a mark that is never cleared. The object itself stays in surfaces, and the
    // display leaves it out of its count.
    void Release() override { released_ = true; }
    Screens::Surface::Surface_Size Get_Size() override { return {width_, height_}; }
    // A region of the surface's pixels, 4 bytes each, a row after the other.
    Storage::Region_Access::Client::Region_Access_Client Get_Buffer() override {
        // Widening the first factor makes the whole product 64 bits wide; in 32 bits, 65536 by
        // 65536 pixels would wrap to 0.
        const std::uint64_t bytes = std::uint64_t{width_} * height_ * 4;
        // The size is rounded up to whole pages, with one page as the least: 64 by 48 pixels are
        // 12288 bytes and 3 pages, while 8 by 4 pixels are 128 bytes and 1 page.
        const std::uint64_t pages = std::max<std::uint64_t>(1, (bytes + 4095) / 4096);
        // Every call makes a new map and region for the size the surface has now; a later Set_Size
        // does not resize a buffer already handed out.
        auto& map = *pixel_pages.emplace_back(std::make_unique<Test_Storage::Page_Map>());
        auto& region = *pixel_regions.emplace_back(std::make_unique<Test_Storage::Fake_Region>(
            context, nullptr, next_pixels, next_pixels + pages, map));
        // Regions start 2^32 pages apart. The largest surface the display makes, 4096 by 4096,
        // needs 16384 pages, so its range stays well clear of the next.
        next_pixels += std::uint64_t{1} << 32;
        Storage::Region::Server::Attach(context, region);
        return Storage::Region_Access::Client::Region_Access_Client::To_Client(
            region.Region_Access_Cap());
    }
    void Damage(Word x, Word y, Word width, Word height) override {
        // Comparing with the room left avoids x + width, which could wrap: 16#FFFF_FFFF# + 2 gives
        // 1 and would look valid. Testing x first keeps width_ - x from wrapping in turn. An empty
        // rectangle on the far edge passes.
        if (x > width_ || width > width_ - x || y > height_ || height > height_ - y)
            Refuse("damage outside the surface");
    }
    void Notify(Cap item) override { notify_ = item; }
    Streams::Reader::Client::Reader_Client Events() override {
        Event_Reader& reader = *readers.emplace_back(std::make_unique<Event_Reader>(events_));
        Streams::Reader::Server::Attach(context, reader);
        return Streams::Reader::Client::Reader_Client::To_Client(reader.Reader_Cap());
    }
    Screens::Surface::Pointer_State Get_Pointer() override {
        // Coordinates are stored as plain words and read back as signed here, so 16#FFFF_FFFD#
        // becomes -3.
        const auto x = static_cast<std::int32_t>(pointer_[1]);
        const auto y = static_cast<std::int32_t>(pointer_[2]);
        // The answer depends on the size at the time of the call, so a resize can move a still
        // pointer off the surface. The sign tests come first, so the casts to Word see only values
        // they leave unchanged.
        const bool on =
            x >= 0 && y >= 0 && static_cast<Word>(x) < width_ && static_cast<Word>(y) < height_;
        return {on, x, y, pointer_[3]};
    }
    void Set_Cursor(Screens::Surface::Cursor_Kind kind) override { cursor_ = kind; }
    // The words are queued as given, with no check of the kind; kind 2 also moves the pointer.
    void Inject(Word kind, Word word_1, Word word_2, Word word_3) override {
        Add({kind, word_1, word_2, word_3});
    }
    void Set_Size(Word width, Word height) override {
        width_ = width;
        height_ = height;
        // A resize event is queued even when the size stays the same.
        Add({Resize_Event, width, height, 0});
    }

    bool Released() const { return released_; }

  private:
    // Both injected and resize events pass through here, which keeps the merging rule and the
    // queue's limit in one place.
    void Add(const Event& event) {
        if (event[0] == Pointer_Event) {
            // The pointer state is updated before the merge below can return, so it follows every
            // pointer event, merged or not.
            pointer_ = event;
            // Only the newest event may be merged into. {2, 10, 5, 1} followed by {2, 11, 6, 1}
            // leaves just the second, but a key in between, or a change in the buttons word, keeps
            // both, so button changes and the order among other events survive.
            if (!events_.empty() && events_.back()[0] == Pointer_Event &&
                events_.back()[3] == event[3]) {
                events_.back()[1] = event[1];
                events_.back()[2] = event[2];
                return;
            }
        }
        // The 257th waiting event pushes out the first. A merged event has already returned, as it
        // does not lengthen the queue.
        if (events_.size() == Ring_Size)
            events_.pop_front();
        events_.push_back(event);
    }
    // The id chooses the interface the cap speaks for; the object behind it is the same each time.
    Cap View(std::uint64_t id) { return Screens::Test_Surface::Server::Cap_Of(context, *this, id); }

    Word width_;
    Word height_;
    std::deque<Event> events_;
    Event pointer_{Pointer_Event, 0, 0, 0};
    Screens::Surface::Cursor_Kind cursor_ = Screens::Surface::Cursor_Kind::Arrow;
    Cap notify_ = 0;
    bool released_ = false;
};

// This owns every surface, including those the display points to and those whose queues the
// readers refer to, so an element must not be erased while the server runs.
std::deque<std::unique_ptr<Memory_Surface>> surfaces;

Memory_Surface& Make_Surface(Word width, Word height) {
    Memory_Surface& surface =
        *surfaces.emplace_back(std::make_unique<Memory_Surface>(width, height));
    Screens::Test_Surface::Server::Attach(context, surface);
    return surface;
}

// The display makes surfaces but does not own them. It counts only its own, so the test surface
// offered by main is not in its total.
class Memory_Display final : public Screens::Display::Server::Display_Interface {
  public:
    Cap Display_Cap() override {
        return Screens::Display::Server::Interface_Cap_Of(context, *this);
    }
    Screens::Surface::Client::Surface_Client Create_Surface(Word width, Word height) override {
        // Each side may run from 1 to 4096 inclusive. The test comes before anything is made, so a
        // refused request leaves the count alone.
        if (width == 0 || height == 0 || width > 4096 || height > 4096)
            Refuse("no surface of that size");
        Memory_Surface& surface = Make_Surface(width, height);
        made_.push_back(&surface);
        // The object is a full test surface, but the caller gets only its Surface view, which has
        // no Inject or Set_Size.
        return Screens::Surface::Client::Surface_Client::To_Client(surface.Surface_Cap());
    }
    // The surfaces made here and not released.
    Word Surface_Count() override {
        return static_cast<Word>(
            std::count_if(made_.begin(), made_.end(),
                          [](const Memory_Surface* surface) { return !surface->Released(); }));
    }
    void Notify_Requests(Cap item) override { notify_ = item; }

  private:
    std::vector<Memory_Surface*> made_;
    Cap notify_ = 0;
};

// Keys come from a fixed list through Read_Key alone, and only while line editing is off; Read
// always reports 0 bytes.
class Key_Terminal final : public Screens::Terminal::Server::Terminal_Interface {
  public:
    Cap Reader_Cap() override { return View(Screens::Terminal::Reader_Interface); }
    Cap Writer_Cap() override { return View(Screens::Terminal::Writer_Interface); }
    Cap Stream_Cap() override { return View(Screens::Terminal::Stream_Interface); }
    Cap Terminal_Cap() override {
        return Screens::Terminal::Server::Interface_Cap_Of(context, *this);
    }
    std::uint64_t Read(std::span<std::uint8_t>) override { return 0; }
    void Write(std::span<const std::uint8_t> data) override {
        // The bytes themselves are dropped; only their number moves the column.
        column_ += static_cast<Word>(data.size());
    }
    Screens::Terminal::Terminal_Size Get_Size() override { return {80, 25}; }
    void Move_Cursor(Word column, Word row) override {
        // Positions count from 0, so the last column is 79 and the last row 24; a column of
        // 16#FFFF_FFFF# ends up at 79.
        column_ = std::min<Word>(column, 79);
        row_ = std::min<Word>(row, 24);
    }
    void Clear() override { column_ = row_ = 0; }
    void Clear_To_End_Of_Line() override {}
    // Movements add up with their signs, so 3 followed by -2 leaves 1.
    void Scroll(std::int32_t lines) override { scrolled_ += lines; }
    void Set_Attributes(bool bold, bool reverse) override {
        bold_ = bold;
        reverse_ = reverse;
    }
    Screens::Terminal::Terminal_Key Read_Key() override {
        // Both refusals come before next_key_ moves, so a failed call does not use up a key.
        // Turning line editing on again does not rewind the list.
        if (line_editing_)
            Refuse("line editing is on");
        if (next_key_ >= keys_.size())
            Refuse("no key");
        return keys_[next_key_++];
    }
    void Disable_Line_Editing() override { line_editing_ = false; }
    void Enable_Line_Editing() override { line_editing_ = true; }
    void Enable_Echo() override {}
    void Disable_Echo() override {}

  private:
    Cap View(std::uint64_t id) { return Screens::Terminal::Server::Cap_Of(context, *this, id); }

    Word column_ = 0;
    Word row_ = 0;
    std::int32_t scrolled_ = 0;
    bool bold_ = false;
    bool reverse_ = false;
    bool line_editing_ = true;
    std::array<Screens::Terminal::Terminal_Key, 2> keys_{{{'a', 0}, {0x110001, 4}}};
    std::size_t next_key_ = 0;
};

// It counts Get_Pointer calls on the hand-served object for the whole run of the process,
// whichever client makes them. At namespace scope, the handler can use it without a capture.
int pointer_calls = 0;

} // namespace

int main() {
    Harness::Start_Test_Server(context);

    static Memory_Display display;
    Screens::Display::Server::Attach(context, display);
    Harness::Offer(display.Display_Cap());
    // No local owner is needed, because Make_Surface stores the surface in surfaces; it stays out
    // of the display's count.
    Harness::Offer(Make_Surface(64, 32).Test_Surface_Cap());

    namespace S = Screens::Surface;
    static Harness::Raw_Object raw(context, S::Surface_Interface,
                                   {{S::Release_Endpoint, nullptr},
                                    {S::Get_Size_Endpoint, nullptr},
                                    {S::Get_Buffer_Endpoint, nullptr},
                                    {S::Damage_Endpoint, nullptr},
                                    {S::Notify_Endpoint, nullptr},
                                    {S::Events_Endpoint, nullptr},
                                    {S::Get_Pointer_Endpoint,
                                     [](const Invocation_Record&, Invocation_Record& reply) {
                                         // Returning without sending leaves the reply empty, which
                                         // lets the client's handling of missing words be tested.
                                         if (pointer_calls++ != 0)
                                             return;
                                         // The order is on-surface flag, x, y, buttons. The flag
                                         // is 2 to show that a nonzero word other than 1 counts as
                                         // true, and -5 is cast so that all four list elements
                                         // have one type.
                                         for (Word word : {2u, static_cast<Word>(-5), 7u, 1u})
                                             SC::Send_Word(reply, word);
                                     }},
                                    {S::Set_Cursor_Endpoint, nullptr}});
    Harness::Offer(raw.Interface_Cap());

    static Key_Terminal terminal;
    Screens::Terminal::Server::Attach(context, terminal);
    Harness::Offer(terminal.Terminal_Cap());

    Harness::Serve(context);
}
