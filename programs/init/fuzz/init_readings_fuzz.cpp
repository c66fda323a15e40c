// The process table's decoding from arbitrary bytes and counts: the first four bytes are the
// reply's count, the rest the receive buffer. Only whole records that came are decoded, never
// more than the count or than the records hold, and each decoded record is the buffer's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "programs/init/init_readings.hpp"

namespace {

using namespace Vorn::Init;

void Require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    std::uint32_t count = 0;
    std::memcpy(&count, data, sizeof count);
    // The buffer is copied so that a read past it is one past the copy's end.
    const std::vector<std::uint8_t> bytes(data + 4, data + size);
    std::vector<Readings::Process_Record> records(count % 80);
    const std::size_t taken = Readings::Decode_Table(bytes, count, records);
    Require(taken <= count && taken <= records.size() && taken <= Readings::Max_Records);
    Require(taken * Readings::Record_Size <= bytes.size());
    for (std::size_t i = 0; i < taken; ++i) {
        const std::uint8_t* at = bytes.data() + i * Readings::Record_Size;
        std::uint64_t id = 0;
        std::memcpy(&id, at, sizeof id);
        Require(records[i].Object_Id == id);
        Require(std::memcmp(records[i].Name.data(), at + 8, Readings::Name_Size) == 0);
        Require(!Readings::Is_Idle(records[i]) || id == Readings::Idle_Object_Id);
    }
    return 0;
}
