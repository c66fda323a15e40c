// The partition-table module's main procedure: caps console 1, hd0 and the exit cap, in init's
// order. It reads hd0's GPT, publishes its three method caps (Release, Entry_Count, Get_Entry)
// and serves until it is released, then ends through the exit cap.
#include "platform/servers/boot_module/block_sectors.hpp"
#include "platform/servers/boot_module/boot_module.hpp"
#include "platform/servers/partition_table/partition_table.hpp"

namespace {

namespace Module = Vorn::Platform::Boot_Module;
namespace PT = Vorn::Platform::Partition_Table;

Vorn::Server::Server_Context context;
PT::Table_Server table(context);

} // namespace

int main() {
    Module::Start();
    Module::Console console(Module::Given_Cap(1));
    const auto hd0 = Module::Given_Cap(2);
    const auto exit_cap = Module::Given_Cap(3);

    Vorn::Platform::Gpt::Result read;
    Vorn::Platform::Block_Sectors::Block_Sectors disk(hd0);
    if (hd0 == 0)
        read.Problem = "there is no hd0";
    else if (!disk.Open())
        read.Problem = "hd0 cannot be read: " + disk.Problem();
    else
        read = Vorn::Platform::Gpt::Read(disk);
    if (!read.Ok)
        console.Put_Line("partition table: hd0's GPT is refused: " + read.Problem);
    table.Set(std::move(read));

    PT::Table::Server::Attach(context, table);
    for (const auto id : {PT::Table::Partition_Table_Interface, PT::Table::Release_Endpoint,
                          PT::Table::Entry_Count_Endpoint, PT::Table::Get_Entry_Endpoint})
        Module::Publish(id);
    while (!table.Released())
        Vorn::Server::Receive_Message(context);
    Module::Exit(exit_cap);
}
