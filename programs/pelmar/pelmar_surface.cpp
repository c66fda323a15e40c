// Vorn::Pelmar::Surface: the surface client, its events and its mapped buffer.
#include "programs/pelmar/pelmar_surface.hpp"

#include "library/interfaces/objects.hpp"
#include "library/memory/shared_regions.hpp"

namespace Vorn::Pelmar::Surface {

namespace {

constexpr std::uint64_t Page_Size = 4096;

} // namespace

void Client_Port::Set_Up(Clients& clients, Screen::Cap surface) {
    clients.Surface.Initialize(surface);
    // Marked before Events() is called, so that Close still closes the surface client if that call
    // raises.
    clients.Set_Up = true;
    // The reader the surface gives is built on the reply's cap; the client kept takes it over.
    const Invocation::Cap events = clients.Surface.Events().Get_Interface();
    clients.Events.Initialize(events);
}

void Client_Port::Close(Clients& clients) {
    if (!clients.Set_Up)
        return;
    clients.Events.Close();
    clients.Surface.Close();
    clients.Set_Up = false;
}

void Client_Port::Attach(Screen::Cap surface) {
    // On the first Attach on_root_ is false and other_ was never set up, so this Close does
    // nothing.
    if (!on_root_)
        Close(other_);
    // The test against 0 keeps a port without a root from taking surface 0 for its root.
    on_root_ = root_ != 0 && surface == root_;
    Clients& clients = Current();
    if (on_root_ && clients.Set_Up)
        return;
    Set_Up(clients, surface);
}

Screen::Surface_Size Client_Port::Get_Size() {
    const auto size = Current().Surface.Get_Size();
    return {size.Width, size.Height};
}

Screen::Mapped_Buffer Client_Port::Map_Buffer() {
    auto region = Current().Surface.Get_Buffer();
    try {
        const auto range = region.Get_Range();
        // The region's cap is closed once the mapping exists, and the catch closes it on failure,
        // so neither path leaves it open.
        const std::uintptr_t address = Shared_Regions::Map(region, true);
        region.Close();
        // Past_Last is exclusive: pages 10 up to 13 are 3 pages, or 12288 bytes.
        const std::uint64_t bytes = (range.Past_Last - range.First) * Page_Size;
        return {reinterpret_cast<Drawing::Pixel*>(address), static_cast<std::size_t>(bytes)};
    } catch (...) {
        region.Close();
        throw;
    }
}

void Client_Port::Unmap_Buffer(Screen::Mapped_Buffer buffer) {
    Shared_Regions::Unmap(reinterpret_cast<std::uintptr_t>(buffer.Pixels));
}

void Client_Port::Damage(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                         std::uint32_t height) {
    try {
        Current().Surface.Damage(x, y, width, height);
    } catch (const Interfaces::Objects::Invocation_Error&) {
    }
}

void Client_Port::Notify(Screen::Cap signal) {
    Current().Surface.Notify(signal);
}

std::size_t Client_Port::Read_Events(std::span<std::uint8_t> buffer) {
    const std::uint64_t count = Current().Events.Read(buffer);
    // The count comes from the surface's server, so it is capped: 5000 reported for a buffer of
    // 4096 gives 4096.
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
}

void Client_Port::Release() {
    Current().Surface.Release();
}

} // namespace Vorn::Pelmar::Surface
