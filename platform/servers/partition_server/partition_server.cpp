// A partition over hd0's blocks.
#include "platform/servers/partition_server/partition_server.hpp"

#include <stdexcept>
#include <string>

#include "library/kernel/system_calls.hpp"

namespace Vorn::Platform::Partition_Server {

namespace SC = System_Calls;

Cap Partition::Partition_Setup_Cap() {
    return Setup::Server::Cap_Of(context_, *this, Setup::Partition_Setup_Interface);
}

Cap Partition::Block_Device_Cap() {
    return Block_Device::Server::Cap_Of(context_, *this, Block_Device::Block_Device_Interface);
}

// Every check comes before the first field is written, so a refused setup leaves set_up_ false and
// a later one may still succeed. For example, first 2048, last 4095 and a block size of 4096 over
// 512-byte disk blocks give 8 disk blocks per block and 256 blocks.
void Partition::Setup(std::uint64_t first, std::uint64_t last, Word block_size) {
    if (set_up_)
        throw std::logic_error("partition server: it is set up already");
    const auto disk = disk_.Geometry();
    // Both ends are inclusive, so last must be below Block_Count. A disk block size of 0 is
    // refused here because the lines below divide by it.
    if (disk.Block_Size == 0 || last < first || last >= disk.Block_Count)
        throw std::range_error("partition server: the blocks are not on the disk");
    // A block above Max_Transfer could never be moved in one call. A nonzero whole multiple also
    // makes per_block at least 1, so the remainder taken with it below is defined.
    if (block_size == 0 || block_size > Max_Transfer || block_size % disk.Block_Size != 0)
        throw std::range_error("partition server: the block size is not whole disk blocks");
    const Word per_block = block_size / disk.Block_Size;
    const std::uint64_t disk_blocks = last - first + 1;
    if (disk_blocks % per_block != 0)
        throw std::range_error("partition server: the blocks are not whole partition blocks");
    first_ = first;
    blocks_ = disk_blocks / per_block;
    block_size_ = block_size;
    disk_per_block_ = per_block;
    set_up_ = true;
}

Block_Device::Block_Geometry Partition::Geometry() {
    // Without this a client could take the initial zeros for a real geometry.
    if (!set_up_)
        throw std::logic_error("partition server: not set up");
    return {blocks_, block_size_};
}

// Read_Blocks and Write_Blocks both pass through here before they build a request, so the setup,
// size and range checks stand in one place; what only names the call in the error.
std::uint64_t Partition::Disk_Block(std::uint64_t first, Word count, const char* what) const {
    if (!set_up_)
        throw std::logic_error("partition server: not set up");
    // The count is widened before the multiplication, so a huge one cannot wrap to a small byte
    // count. With 4096-byte blocks 64 passes and 65 is refused.
    if (count == 0 || std::uint64_t{count} * block_size_ > Max_Transfer)
        throw std::range_error(std::string("partition server: ") + what +
                               ": a count of 0 or past 256 KiB");
    // The count is compared with what remains after first, since first + count could wrap: 2^64 -
    // 1 plus 2 is 1. The first test keeps the subtraction from going below 0.
    if (first >= blocks_ || count > blocks_ - first)
        throw std::range_error(std::string("partition server: ") + what +
                               ": blocks outside the partition");
    // With first_ 2048 and 8 disk blocks per block, block 2 starts at disk block 2064.
    return first_ + first * disk_per_block_;
}

// The disk's transfers are made on its method caps directly, so that the bytes go from and
// land in the call's own buffer (in the invoke buffer, which no other call touches meanwhile):
// nothing is copied here.
std::uint64_t Partition::Read_Blocks(std::uint64_t first, Word count,
                                     std::span<std::uint8_t> data) {
    const std::uint64_t at = Disk_Block(first, count, "read");
    const std::size_t bytes = std::size_t{count} * block_size_;
    // A larger buffer is accepted, and only its first bytes are offered to the disk.
    if (data.size() < bytes)
        throw std::range_error("partition server: read: the buffer is smaller than the blocks");
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, disk_.Read_Blocks_Method_Cap());
    SC::Send_Word_64(record, at);
    // The disk counts in its own blocks: 64 blocks of 8 disk blocks each are sent as 512.
    SC::Send_Word(record, count * disk_per_block_);
    SC::Send_Buffer(record, static_cast<Word>(bytes), data.data(), true);
    SC::Receive_Words(record, 1);
    SC::Invoke_Capability(record);
    // The disk's answer must be the blocks, whole.
    if (Invocation::Failed(record) || SC::Get_Word_32(record, 0) != bytes ||
        record.Buffer_Length != bytes)
        throw std::runtime_error("partition server: the disk gave less than asked");
    return bytes;
}

void Partition::Write_Blocks(std::uint64_t first, Word count, std::span<const std::uint8_t> data) {
    const std::uint64_t at = Disk_Block(first, count, "write");
    // Unlike a read, a write needs the exact size, because the whole of data is sent.
    if (data.size() != std::size_t{count} * block_size_)
        throw std::range_error("partition server: write: the buffer is not the blocks' size");
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, disk_.Write_Blocks_Method_Cap());
    SC::Send_Word_64(record, at);
    SC::Send_Word(record, count * disk_per_block_);
    SC::Send_Buffer(record, static_cast<Word>(data.size()), data.data(), false);
    SC::Invoke_Capability(record);
    if (Invocation::Failed(record))
        throw std::runtime_error("partition server: the disk refused the write");
}

void Partition::Flush() {
    if (!set_up_)
        throw std::logic_error("partition server: not set up");
    // A flush carries no range, so it is asked of the disk as a whole.
    disk_.Flush();
}

} // namespace Vorn::Platform::Partition_Server
