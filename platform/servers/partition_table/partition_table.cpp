// Serving the GPT's entries.
#include "platform/servers/partition_table/partition_table.hpp"

#include <stdexcept>

namespace Vorn::Platform::Partition_Table {

Cap Table_Server::Resource_Cap() {
    return Table::Server::Cap_Of(context_, *this, Interfaces::Common::Resource::Resource_Interface);
}

Cap Table_Server::Partition_Table_Cap() {
    return Table::Server::Cap_Of(context_, *this, Table::Partition_Table_Interface);
}

// A refused table throws instead of giving 0, so the caller can tell it from a table without
// entries. The answer comes from the result Set stored; the disk is not read again.
std::int32_t Table_Server::Entry_Count() {
    if (!read_.Ok)
        throw std::runtime_error("partition table: hd0's GPT is refused: " + read_.Problem);
    return static_cast<std::int32_t>(read_.Value.Entries.size());
}

Table::Partition_Entry Table_Server::Get_Entry(std::int32_t entry) {
    if (!read_.Ok)
        throw std::runtime_error("partition table: hd0's GPT is refused: " + read_.Problem);
    // Entries are numbered from 1, so entry 1 is Entries[0], and 0 must be stopped before the
    // subtraction below.
    if (entry < 1 || static_cast<std::size_t>(entry) > read_.Value.Entries.size())
        throw std::range_error("partition table: no such entry");
    const Gpt::Entry& e = read_.Value.Entries[static_cast<std::size_t>(entry - 1)];
    const auto words = e.Type.Words();
    // The last field is a number of blocks, not the last block.
    return {words[0], words[1], words[2], words[3], e.First, e.Count()};
}

} // namespace Vorn::Platform::Partition_Table
