// The screen test, on the screen the program was given, and the test surface test, on a
// Glemmer of its own that it destroys at the end.
#include "programs/vetrum/tests_screen.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include "library/interfaces/processes/process_control_client.hpp"
#include "library/interfaces/screens/surface_client.hpp"
#include "library/interfaces/screens/test_surface_client.hpp"
#include "library/interfaces/storage/region_access_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "library/memory/shared_regions.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Screen {

namespace {

namespace Screens = Interfaces::Screens;
using Files::Closing;
using Invocation::Cap;
using Invocation::Word;
using Process_Control = Interfaces::Processes::Process_Control::Client::Process_Control_Client;
using Reader = Interfaces::Streams::Reader::Client::Reader_Client;
using Region_Access = Interfaces::Storage::Region_Access::Client::Region_Access_Client;
using Surface_Client = Screens::Surface::Client::Surface_Client;
using Test_Surface = Screens::Test_Surface::Client::Test_Surface_Client;

bool Fail(std::string_view reason) {
    Output::Put(": ");
    Output::Put(reason);
    return false;
}

bool Screen_Body(Surface_Client& screen) {
    const auto size = screen.Get_Size();
    if (size.Width == 0 || size.Height == 0)
        return Fail("the screen has no size");
    const auto pointer = screen.Get_Pointer();
    if (!pointer.On_Surface)
        return Fail("the pointer isn't over the screen");
    if (pointer.X < 0 || pointer.Y < 0 || static_cast<Word>(pointer.X) >= size.Width ||
        static_cast<Word>(pointer.Y) >= size.Height)
        return Fail("the pointer is off the screen");
    if (pointer.Buttons > 31)
        return Fail("the pointer has more than five buttons");
    Closing<Region_Access> buffer(screen.Get_Buffer().Get_Interface());
    Shared_Regions::Unmap(Shared_Regions::Map(buffer, true));
    return true;
}

bool Test_Surface_Body(Test_Surface& surface) {
    const auto size = surface.Get_Size();
    if (size.Width != 320 || size.Height != 200)
        return Fail("it isn't 320 by 200");
    {
        Closing<Region_Access> buffer(surface.Get_Buffer().Get_Interface());
        const std::uintptr_t address = Shared_Regions::Map(buffer, true);
        if (address == 0)
            return Fail("its buffer doesn't map");
        auto* pixels = reinterpret_cast<volatile std::uint32_t*>(address);
        pixels[63999] = 0xFF8040;
        const bool written = pixels[63999] == 0xFF8040;
        Shared_Regions::Unmap(address);
        if (!written)
            return Fail("its buffer can't be written");
    }
    surface.Inject(1, 97, 0, 0);
    if (!Next_Event_Is(surface, 1, 97, 0))
        return Fail("an injected key wasn't read back");
    surface.Set_Size(160, 100);
    const auto resized = surface.Get_Size();
    if (resized.Width != 160 || resized.Height != 100)
        return Fail("Set_Size didn't change its size");
    if (!Next_Event_Is(surface, 4, 160, 100))
        return Fail("Set_Size didn't queue a Size event");
    return true;
}

constexpr int Publish_Polls = 1000000;

} // namespace

Cap Published(Interfaces::Processes::Process_Control::Process_Control_Object& control) {
    for (int poll = 0; poll < Publish_Polls; ++poll)
        if (const Cap cap = control.Published_Interface(); cap != 0)
            return cap;
    return 0;
}

bool Next_Event_Is(Screens::Surface::Surface_Object& surface, Word kind, Word first, Word second) {
    Closing<Reader> events(surface.Events().Get_Interface());
    std::array<std::uint8_t, 16> record{};
    if (events.Read(record) != record.size())
        return false;
    const auto word = [&](std::size_t i) {
        return Word{record[4 * i]} | Word{record[4 * i + 1]} << 8 | Word{record[4 * i + 2]} << 16 |
               Word{record[4 * i + 3]} << 24;
    };
    return word(0) == kind && word(1) == first && word(2) == second;
}

bool Screen_Test() {
    Output::Put("Screen test");
    if (Registry::Screen_Cap() == 0) {
        Output::Put(" (skipped: no screen)");
        return true;
    }
    Surface_Client screen;
    screen.Initialize(Registry::Screen_Cap());
    const bool result = Screen_Body(screen);
    // The role's cap stays the registry's; only the method caps opened here go.
    screen.Initialize(0);
    return result;
}

bool Test_Surface_Test() {
    Closing<Process_Control> glemmer(
        Registry::Launcher("glemmer").Launch(System_Calls::Own_Bank::Cap()).Get_Interface());
    Output::Put("Test surface test");
    if (glemmer.Get_Interface() == 0)
        return Fail("glemmer didn't start");
    bool result = false;
    try {
        Closing<Test_Surface> surface(Published(glemmer));
        result = Test_Surface_Body(surface);
    } catch (...) {
        glemmer.Destroy();
        throw;
    }
    glemmer.Destroy();
    return result;
}

} // namespace Vorn::Tests::Screen
