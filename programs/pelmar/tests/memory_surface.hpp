// A surface in memory for the surface screen's tests: its pixels, with guard words past the end
// of the buffer it maps, the damage it was told of, and the calls it was made.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "programs/pelmar/pelmar_screen.hpp"

namespace Vorn::Pelmar::Testing {

struct Damage_Call {
    std::uint32_t X = 0, Y = 0, Width = 0, Height = 0;
    friend bool operator==(const Damage_Call&, const Damage_Call&) = default;
};

class Memory_Surface final : public Screen::Surface_Port {
  public:
    static constexpr Drawing::Pixel Guard = 0x5A5A5A5A;
    static constexpr std::size_t Guard_Words = 64;

    Memory_Surface(std::uint32_t width, std::uint32_t height, std::size_t words = SIZE_MAX) {
        Set_Size(width, height, words);
    }

    // A new size and a new buffer of width * height words (or of the words given).
    void Set_Size(std::uint32_t width, std::uint32_t height, std::size_t words = SIZE_MAX) {
        Width = width;
        Height = height;
        if (words == SIZE_MAX)
            words = static_cast<std::size_t>(width) * height;
        Pixels.assign(words + Guard_Words, Guard);
        std::fill_n(Pixels.begin(), words, 0x123456);
        Buffer_Words = words;
    }

    void Attach(Screen::Cap surface) override {
        if (Refuse_Attach)
            throw std::runtime_error("no surface");
        Attached.push_back(surface);
    }
    Screen::Surface_Size Get_Size() override {
        if (Refuse_Size)
            throw std::runtime_error("the surface is gone");
        return {Width, Height};
    }
    Screen::Mapped_Buffer Map_Buffer() override {
        if (Refuse_Map)
            throw std::runtime_error("no room to map the region");
        ++Maps;
        Mapped = true;
        return {Pixels.data(), Buffer_Words * sizeof(Drawing::Pixel)};
    }
    void Unmap_Buffer(Screen::Mapped_Buffer buffer) override {
        if (buffer.Pixels != Pixels.data() || !Mapped)
            throw std::runtime_error("no shared mapping at that address");
        Mapped = false;
    }
    void Damage(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                std::uint32_t height) override {
        Damaged.push_back({x, y, width, height});
    }
    void Notify(Screen::Cap signal) override { Notified.push_back(signal); }
    std::size_t Read_Events(std::span<std::uint8_t>) override { return 0; }
    void Release() override { Released = true; }

    // The guard words past the buffer are as they were.
    bool Guards_Kept() const {
        return std::all_of(Pixels.begin() + static_cast<std::ptrdiff_t>(Buffer_Words), Pixels.end(),
                           [](Drawing::Pixel p) { return p == Guard; });
    }
    Drawing::Pixel At(std::uint32_t x, std::uint32_t y) const {
        return Pixels.at(static_cast<std::size_t>(y) * Width + x);
    }

    std::uint32_t Width = 0, Height = 0;
    std::size_t Buffer_Words = 0;
    std::vector<Drawing::Pixel> Pixels;
    std::vector<Damage_Call> Damaged;
    std::vector<Screen::Cap> Attached, Notified;
    bool Mapped = false;
    int Maps = 0;
    bool Released = false;
    bool Refuse_Attach = false, Refuse_Size = false, Refuse_Map = false;
};

} // namespace Vorn::Pelmar::Testing
