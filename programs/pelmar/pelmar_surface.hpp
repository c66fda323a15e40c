// Vorn::Pelmar::Surface: the surface port of the consoles' screen on a real surface: the
// Screens.Surface client, the reader of its event stream and the shared mapping of its pixel
// buffer. The clients of one cap, the root, are made once and kept for ever: the console goes
// back to its boot surface after each turn on the display server, and that cap must stay.
// Leaving any other surface deletes every cap of its clients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "library/interfaces/screens/surface_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "programs/pelmar/pelmar_screen.hpp"

namespace Vorn::Pelmar::Surface {

class Client_Port final : public Screen::Surface_Port {
  public:
    // The cap whose clients are kept (0: none is).
    explicit Client_Port(Screen::Cap root = 0) : root_(root) {}

    void Attach(Screen::Cap surface) override;
    Screen::Surface_Size Get_Size() override;
    Screen::Mapped_Buffer Map_Buffer() override;
    void Unmap_Buffer(Screen::Mapped_Buffer buffer) override;
    // A surface that no longer takes its damage (its server gone) is no error: the text is in
    // the grids, and the next surface gets all of it.
    void Damage(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                std::uint32_t height) override;
    void Notify(Screen::Cap signal) override;
    std::size_t Read_Events(std::span<std::uint8_t> buffer) override;
    void Release() override;

  private:
    struct Clients {
        Interfaces::Screens::Surface::Client::Surface_Client Surface;
        Interfaces::Streams::Reader::Client::Reader_Client Events;
        bool Set_Up = false;
    };
    Clients& Current() { return on_root_ ? root_clients_ : other_; }
    static void Set_Up(Clients& clients, Screen::Cap surface);
    static void Close(Clients& clients);

    Screen::Cap root_;
    bool on_root_ = false;
    Clients root_clients_;
    Clients other_;
};

} // namespace Vorn::Pelmar::Surface
