// The tables as the kernel might give them: processes and banks from the same bytes, and the
// scope of every bank read.
#include <cstddef>
#include <cstdint>

#include "platform/servers/observe/observe_tables.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace T = Vorn::Observe_Tables;
    const std::span<const std::uint8_t> bytes(data, size);
    std::vector<T::Process_Record> table;
    T::Read_Processes(bytes, table);
    T::Bank_Parents banks;
    T::Read_Banks(bytes.subspan(size / 2), banks);
    for (const auto& [token, parent] : banks)
        (void)T::Scope_Of(table, token, banks).size();
    return 0;
}
