// The page-log module: the checkpoint log on hd0's log partition. Restore adds the partition's
// block device (Page_Log_Interface_1); from then on the module reads the log for restore
// (Page_Log_Interface_3), starts a new system's log (Page_Log_Interface_4) and writes entries
// for the checkpoint module and mem (Page_Log_Interface_2, Page_Log), telling which are on the
// disk (Page_Log_Interface_5). The log's pages are checkpoint_log.hpp's.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "library/interfaces/modules/block_device_client.hpp"
#include "library/interfaces/modules/page_log_interface_1_server.hpp"
#include "library/interfaces/modules/page_log_interface_2_server.hpp"
#include "library/interfaces/modules/page_log_interface_3_server.hpp"
#include "library/interfaces/modules/page_log_interface_4_server.hpp"
#include "library/interfaces/modules/page_log_interface_5_server.hpp"
#include "library/interfaces/modules/page_log_server.hpp"
#include "library/server/server.hpp"
#include "platform/servers/boot_module/boot_module.hpp"
#include "platform/servers/disk_formats/checkpoint_log.hpp"

namespace Vorn::Platform::Page_Log {

using Invocation::Cap;
using Invocation::Word;
namespace M = Interfaces::Modules;
namespace Log_Format = Checkpoint_Log;

// At most this many pages in one Append_Pages or Read_Pages, and in one transfer of the device
// (256 KiB, the most the block devices take).
constexpr std::size_t Max_Pages_A_Call = 64;

// The module's invoke buffer: room for the largest call and what comes with it.
constexpr std::size_t Buffer_Size = Max_Pages_A_Call * Log_Format::Page_Size + 4096;

// Pages read into a window at a time (the entries' and the log's headers and check pages, and
// single pages).
constexpr std::size_t Read_Ahead_Pages = 16;

// The log partition's blocks as whole pages. Single pages come from the device a window of
// Read_Ahead_Pages at a time and are kept in a few windows, since restore reads an entry's
// header and its check pages again and again; runs of pages are read straight into the buffer
// they are asked for, one transfer a run. A write drops every window it touches. Consecutive
// pages written go to the device together, up to Max_Pages_A_Call at a time (before any read,
// and at a flush or Send); pages lent (Lend) that follow one another in memory too go from where
// they lie, the others are copied.
//
// The device's transfers are made on its method caps directly, from and into the bytes' own
// place: none of them uses the invoke buffer, so a call's bytes lying there stay as they are.
class Device_Pages final : public Log_Format::Page_Device {
  public:
    explicit Device_Pages(Cap device) : client_(device) {}
    // False when the device cannot be asked or its blocks do not make whole pages.
    bool Open();
    std::uint64_t Page_Count() override { return pages_; }
    bool Read_Page(std::uint64_t page,
                   std::span<std::uint8_t, Log_Format::Page_Size> into) override;
    bool Read_Pages(std::uint64_t page, std::uint64_t count, std::span<std::uint8_t> into) override;
    bool Write_Page(std::uint64_t page,
                    std::span<const std::uint8_t, Log_Format::Page_Size> bytes) override;
    bool Flush() override;
    // Writes the pages gathered so far (the log's calls that end without a flush leave some).
    bool Send();
    // The bytes stay where they are until the next Send: pages written from them are not copied.
    void Lend(std::span<const std::uint8_t> bytes) { lent_ = bytes; }

  private:
    struct Window {
        std::uint64_t First = 0;
        std::uint64_t Count = 0; // 0: empty
        std::uint64_t Used = 0;  // when it was last read from, for choosing the one to replace
        std::vector<std::uint8_t> Bytes{};
    };
    Window* Window_Of(std::uint64_t page);
    Window* Fill_Window(std::uint64_t page);
    void Forget(std::uint64_t page);
    // Count pages (Max_Pages_A_Call at most) from Page on, written from Bytes, or read: the
    // device's answer lands there.
    bool Transfer(std::uint64_t page, std::uint64_t count, const std::uint8_t* bytes, bool write);

    M::Block_Device::Client::Block_Device_Client client_;
    std::uint64_t pages_ = 0;
    Word blocks_per_page_ = 0;
    std::array<Window, 4> windows_{};
    std::uint64_t reads_ = 0;
    // Pages written and not sent yet, from run_first_ on: where they lie when they were lent,
    // else copied into run_.
    std::uint64_t run_first_ = 0;
    std::uint64_t run_pages_ = 0;
    const std::uint8_t* run_lent_ = nullptr;
    std::vector<std::uint8_t> run_{};
    std::span<const std::uint8_t> lent_{};
};

class Page_Log final : public M::Page_Log_Interface_1::Server::Page_Log_Interface_1_Interface,
                       public M::Page_Log_Interface_2::Server::Page_Log_Interface_2_Interface,
                       public M::Page_Log_Interface_3::Server::Page_Log_Interface_3_Interface,
                       public M::Page_Log_Interface_4::Server::Page_Log_Interface_4_Interface,
                       public M::Page_Log_Interface_5::Server::Page_Log_Interface_5_Interface,
                       public M::Page_Log::Server::Page_Log_Interface {
  public:
    Page_Log(Vorn::Server::Server_Context& context, Boot_Module::Console& console)
        : context_(context), console_(console) {}
    // Attaches the object to each of its interfaces' stubs.
    void Serve();

    Cap Page_Log_Interface_1_Cap() override;
    Cap Page_Log_Interface_2_Cap() override;
    Cap Page_Log_Interface_3_Cap() override;
    Cap Page_Log_Interface_4_Cap() override;
    Cap Page_Log_Interface_5_Cap() override;
    Cap Page_Log_Cap() override;

    // Restore's log partition; a second device is refused.
    void Add_Log_Device(M::Block_Device::Block_Device_Object& device) override;

    std::uint64_t First_Entry() override;
    std::uint64_t Next_Entry(std::uint64_t entry) override;
    std::uint64_t Restorable_From() override;
    std::uint64_t Last_Entry() override;
    std::uint64_t Entry_Pages(std::uint64_t entry) override;
    std::uint64_t Read_Page(std::uint64_t entry, Word page, std::span<std::uint8_t> data) override;
    std::uint64_t Read_Pages(std::uint64_t entry, Word first,
                             std::span<std::uint8_t> data) override;

    void New_System() override;

    void Begin_Entry() override;
    std::uint64_t Append_Pages(std::span<const std::uint8_t> data) override;
    std::uint64_t Commit_Entry() override;

    bool On_Disk(std::uint64_t entry) override;

  private:
    // The log, once a device was added and its header read; throws otherwise.
    Log_Format::Log& Readable(const char* what);
    Log_Format::Log& Writable(const char* what);

    Vorn::Server::Server_Context& context_;
    Boot_Module::Console& console_;
    std::unique_ptr<Device_Pages> device_;
    std::unique_ptr<Log_Format::Log> log_;
    bool writing_ = false;
    std::uint64_t pages_written_ = 0;
};

} // namespace Vorn::Platform::Page_Log
