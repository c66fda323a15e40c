// The partition-table module: hd0's GPT, read once when the module starts and served entry by
// entry. A table that fails its checks is refused whole: the entry count is then an error, so
// that init launches no partition server over blocks it cannot trust.
#pragma once

#include <string>

#include "library/interfaces/modules/partition_table_server.hpp"
#include "library/server/server.hpp"
#include "platform/servers/disk_formats/gpt.hpp"

namespace Vorn::Platform::Partition_Table {

using Invocation::Cap;
namespace Table = Interfaces::Modules::Partition_Table;

class Table_Server final : public Table::Server::Partition_Table_Interface {
  public:
    explicit Table_Server(Vorn::Server::Server_Context& context) : context_(context) {}

    // What reading hd0 gave: the table, or why it was refused.
    void Set(Gpt::Result read) { read_ = std::move(read); }
    const Gpt::Result& Read() const { return read_; }
    bool Released() const { return released_; }

    Cap Resource_Cap() override;
    Cap Partition_Table_Cap() override;
    // The module ends once the call is answered.
    void Release() override { released_ = true; }
    std::int32_t Entry_Count() override;
    Table::Partition_Entry Get_Entry(std::int32_t entry) override;

  private:
    Vorn::Server::Server_Context& context_;
    Gpt::Result read_{};
    bool released_ = false;
};

} // namespace Vorn::Platform::Partition_Table
