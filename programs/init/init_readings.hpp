// The process table as kernel cap 43 writes it into a receive buffer: 64-byte records of object
// id, name, page faults, ticks charged and caps invoked. The bytes come from outside init: only
// whole records that came are read, never more than the reply's count or than are looked at.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Vorn::Init::Readings {

constexpr std::size_t Record_Size = 64;
constexpr std::size_t Max_Records = 64;
constexpr std::size_t Name_Size = 20;

// Object ids the kernel gives the idle process and init.
constexpr std::uint64_t Idle_Object_Id = 1;
constexpr std::uint64_t Init_Object_Id = 2;

struct Process_Record {
    std::uint64_t Object_Id = 0;
    std::array<char, Name_Size> Name{};
    std::uint32_t Page_Faults = 0;
    std::uint64_t Ticks = 0;
    std::uint64_t Caps_Invoked = 0;
};

// Decodes the records: as many as the count says, the bytes hold whole and the records take.
std::size_t Decode_Table(std::span<const std::uint8_t> bytes, std::uint32_t count,
                         std::span<Process_Record> records);

// The idle process: object id 1 and a name beginning "idle".
bool Is_Idle(const Process_Record& record);

} // namespace Vorn::Init::Readings
