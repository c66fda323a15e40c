// Decoding the process table's records.
#include "programs/init/init_readings.hpp"

#include <algorithm>
#include <cstring>

namespace Vorn::Init::Readings {

namespace {

// Field places within a record.
constexpr std::size_t Name_At = 8;
constexpr std::size_t Faults_At = 28;
constexpr std::size_t Ticks_At = 32;
constexpr std::size_t Invoked_At = 40;

template <typename T> T Read(const std::uint8_t* at) {
    T value{};
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

std::size_t Decode_Table(std::span<const std::uint8_t> bytes, std::uint32_t count,
                         std::span<Process_Record> records) {
    const std::size_t taken =
        std::min({std::size_t{count}, bytes.size() / Record_Size, records.size(), Max_Records});
    for (std::size_t i = 0; i < taken; ++i) {
        const std::uint8_t* at = bytes.data() + i * Record_Size;
        Process_Record& record = records[i];
        record.Object_Id = Read<std::uint64_t>(at);
        std::memcpy(record.Name.data(), at + Name_At, record.Name.size());
        record.Page_Faults = Read<std::uint32_t>(at + Faults_At);
        record.Ticks = Read<std::uint64_t>(at + Ticks_At);
        record.Caps_Invoked = Read<std::uint64_t>(at + Invoked_At);
    }
    return taken;
}

bool Is_Idle(const Process_Record& record) {
    constexpr std::string_view Idle = "idle";
    return record.Object_Id == Idle_Object_Id &&
           std::string_view(record.Name.data(), Idle.size()) == Idle;
}

} // namespace Vorn::Init::Readings
