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

    // A new size and a new buffer of width * height words (or of the words given). As with a
    // surface server's regions, a buffer that is mapped stays until it is unmapped.
    void Set_Size(std::uint32_t width, std::uint32_t height, std::size_t words = SIZE_MAX) {
        Width = width;
        Height = height;
        if (words == SIZE_MAX)
            words = static_cast<std::size_t>(width) * height;
        if (Mapped && Mapped_Pixels == Pixels.data()) {
            Old_Pixels = std::move(Pixels);
            Old_Buffer_Words = Buffer_Words;
        }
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
        if (Mapped)
            throw std::runtime_error("the buffer is mapped already");
        ++Maps;
        Mapped = true;
        Mapped_Pixels = Pixels.data();
        return {Pixels.data(), Buffer_Words * sizeof(Drawing::Pixel)};
    }
    void Unmap_Buffer(Screen::Mapped_Buffer buffer) override {
        if (buffer.Pixels != Mapped_Pixels || !Mapped)
            throw std::runtime_error("no shared mapping at that address");
        Mapped = false;
        Mapped_Pixels = nullptr;
        if (!Old_Pixels.empty() && !Old_Guards_Kept())
            Old_Guards_Broken = true;
        Old_Pixels.clear();
    }
    void Damage(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                std::uint32_t height) override {
        Damaged.push_back({x, y, width, height});
    }
    void Notify(Screen::Cap signal) override { Notified.push_back(signal); }
    std::size_t Read_Events(std::span<std::uint8_t>) override { return 0; }
    void Release() override { Released = true; }

    // The guard words past the buffer (and past a replaced buffer still mapped) are as they were.
    bool Guards_Kept() const {
        return !Old_Guards_Broken && Old_Guards_Kept() &&
               std::all_of(Pixels.begin() + static_cast<std::ptrdiff_t>(Buffer_Words), Pixels.end(),
                           [](Drawing::Pixel p) { return p == Guard; });
    }
    bool Old_Guards_Kept() const {
        return Old_Pixels.empty() ||
               std::all_of(Old_Pixels.begin() + static_cast<std::ptrdiff_t>(Old_Buffer_Words),
                           Old_Pixels.end(), [](Drawing::Pixel p) { return p == Guard; });
    }
    Drawing::Pixel At(std::uint32_t x, std::uint32_t y) const {
        return Pixels.at(static_cast<std::size_t>(y) * Width + x);
    }

    std::uint32_t Width = 0, Height = 0;
    std::size_t Buffer_Words = 0;
    std::vector<Drawing::Pixel> Pixels;
    const Drawing::Pixel* Mapped_Pixels = nullptr;
    std::vector<Drawing::Pixel> Old_Pixels; // replaced while mapped
    std::size_t Old_Buffer_Words = 0;
    bool Old_Guards_Broken = false;
    std::vector<Damage_Call> Damaged;
    std::vector<Screen::Cap> Attached, Notified;
    bool Mapped = false;
    int Maps = 0;
    bool Released = false;
    bool Refuse_Attach = false, Refuse_Size = false, Refuse_Map = false;
};

} // namespace Vorn::Pelmar::Testing
