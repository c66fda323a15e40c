// restore's caps and the calls on them.
#include "programs/restore/boot_caps.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>

#include "library/devices/port_io.hpp"
#include "library/interfaces/commands/exec_client.hpp"
#include "library/interfaces/commands/registry_client.hpp"
#include "library/interfaces/common/resource_client.hpp"
#include "library/interfaces/files/directory_client.hpp"
#include "library/interfaces/files/file_client.hpp"
#include "library/interfaces/modules/block_device_client.hpp"
#include "library/interfaces/modules/mem_memory_restore_client.hpp"
#include "library/interfaces/modules/page_log_interface_1_client.hpp"
#include "library/interfaces/modules/page_log_interface_3_client.hpp"
#include "library/interfaces/modules/page_log_interface_4_client.hpp"
#include "library/interfaces/modules/store_interface_2_client.hpp"
#include "library/interfaces/processes/heap_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/processes/process_control.hpp"
#include "library/interfaces/processes/replaceable.hpp"
#include "library/interfaces/processes/replacement_client.hpp"
#include "library/interfaces/processes/replacer_client.hpp"
#include "library/interfaces/processes/signalled.hpp"
#include "library/interfaces/screens/terminal_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/writer_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/launch/launch_calls.hpp"
#include "programs/restore/checkpoint_restore.hpp"
#include "programs/restore/command_line.hpp"
#include "programs/restore/driver.hpp"
#include "programs/restore/installation.hpp"
#include "programs/restore/server_replacement.hpp"

namespace Restore::Boot_Caps {

namespace {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;
namespace I = Vorn::Interfaces;
namespace M = Vorn::Interfaces::Modules;
using Inv::Cap;
using Inv::Invocation_Flag;
using Inv::Invocation_Record;
using Inv::Word;

// The modules' interfaces by what restore does with them (the names modules.vif gives them).
namespace Log_Devices = M::Page_Log_Interface_1::Client;
namespace Log_Reader = M::Page_Log_Interface_3::Client;
namespace Log_Reset = M::Page_Log_Interface_4::Client;
namespace Storage_Activation = M::Store_Interface_2::Client;
namespace Disk_Client = M::Block_Device::Client;
namespace Memory_Restore = M::Mem_Memory_Restore::Client;
namespace Directory = I::Files::Directory::Client;
namespace File = I::Files::File::Client;
namespace Reader = I::Streams::Releasable_Reader::Client;
namespace Writer = I::Streams::Writer::Client;
namespace Heap = I::Processes::Heap::Client;
namespace Launch = I::Processes::Launch::Client;
namespace Replacer = I::Processes::Replacer::Client;
namespace Replacement = I::Processes::Replacement::Client;
namespace Exec = I::Commands::Exec::Client;
namespace Registry = I::Commands::Registry::Client;
namespace Terminal = I::Screens::Terminal::Client;

// Also the dividing line between the two invoke buffers: a single block of at most this size goes
// through the small one, and Media_Tree::Read takes the large one for anything bigger. Heap_Cap
// turns page numbers into addresses with it.
constexpr std::size_t Page_Size = 4096;

// Restore's caps by the numbers init gives them, fetched from the cap set: cap k at [k].
constexpr Word Cap_Count = 28;
// What the process starts with: the create-endpoint cap, and the cap set's Get_Cap method.
constexpr Cap Create_Endpoint = 1;
// Run deletes this cap once the table below is filled, so an initial cap can only be fetched
// before that. Create_Endpoint stays, since Wait_For_Key and Stop still call it.
constexpr Cap Cap_Set_Get = 2;

// Each value is both the word sent to the cap set and the index into caps, so the numbers must
// stay as init counts them. Disk also counts on WHOLE_DISK, CORE_PARTITION and BOOT_PARTITION
// following each other.
enum Number : std::size_t {
    CONSOLE = 1,
    SWAP_DEVICE = 2,
    LOG_DEVICE = 3,
    STORAGE_ACTIVATION = 4,
    REQUESTS = 5,
    LOG_DEVICES = 6,
    LOG_READER = 7,
    PROCESS_RESTORE = 8,
    PROCESS_RESUME = 9,
    INTERRUPT_RESTORE = 10,
    STORAGE_RESTORE = 11,
    MEMORY_RESTORE = 12,
    DERIVATION_RECORDS = 13,
    EXIT = 14,
    BEFORE_RESUME = 15,
    HEAP = 16,
    INSTALL_MEDIA = 17,
    SYSTEM_IMAGE = 18,
    WHOLE_DISK = 19,
    CORE_PARTITION = 20,
    BOOT_PARTITION = 21,
    TIMER = 22,
    KEYBOARD_STATUS = 23,
    KEYBOARD_DATA = 24,
    COMMAND_LINE = 25,
    INTERFACE_LOOKUP = 26,
    MEMORY_REPLACER = 27,
    SIGNALS = 28,
};
// One element more than there are caps, so that cap 28 is at [28]; [0] is not filled. Run fills
// the table before Boot_System is built. A 0 here means the cap was not given, and many methods
// below test for it before they do their work.
std::array<Cap, Cap_Count + 1> caps{};

// The request codes of the install requests.
constexpr Word Copy_Request = 2;

// The storage side's slots (its interface's methods come with the checkpoint's storage side):
// restore a region, take a kernel table page, find a region.
constexpr Word Storage_First_Slot = 2;
// These three index storage_, not the interface: the array is fetched from slot Storage_First_Slot
// on, so index 0 goes with slot 2 and index 2 with slot 4.
constexpr std::size_t Restore_Region_Slot = 0;
constexpr std::size_t Take_Table_Page_Slot = 1;
constexpr std::size_t Find_Region_Slot = 2;

// The console's lockable terminal (its interface is defined where the console is): Take_Lock
// is the 14th of its methods; the surface console's Set_Display_Launch the next one.
constexpr std::size_t Lockable_Terminal_Methods = 14;
// Slots count from 0. The 14th method is therefore at index 13, which Take_Lock reaches as the
// last of its 14 caps, and the one after it is slot 14.
constexpr Word Set_Display_Launch_Slot = 14;

// The key wait: about 30 timer units, woken by signal 8; a timed receive of that many
// milliseconds when the timer refuses.
constexpr Word Key_Wait_Units = 30;
// Wait_For_Key looks for this signal as a bit of the received word: 1 << 8, or 256.
constexpr int Key_Signal = 8;
constexpr std::uint64_t Key_Wait_Ns = 30'000'000;

// The buffer in use from the start of Run, and again whenever a Large_Transfer ends.
alignas(16) std::array<std::uint8_t, SC::Invoke_Buffer_Size> invoke_buffer{};
// The invoke buffer of the calls that move more than a page (the boot loader's images, copied
// Copy_Size bytes a transfer). Every other call keeps the small one: each call that offers a
// buffer clears the whole invoke buffer first.
alignas(16) std::array<std::uint8_t, Boot_Disk::Copy_Size> large_invoke_buffer{};

// For its lifetime, calls go through the large invoke buffer.
class Large_Transfer {
  public:
    // The destructor puts the small buffer back whatever was in use before. These objects must
    // therefore not be nested: the end of the inner one would leave the rest of the outer one's
    // calls with the small buffer. Copies are deleted for the same reason, as a copy's end would
    // switch too early.
    Large_Transfer() { SC::Use_Buffer(large_invoke_buffer.data(), large_invoke_buffer.size()); }
    ~Large_Transfer() { SC::Use_Buffer(invoke_buffer.data(), invoke_buffer.size()); }
    Large_Transfer(const Large_Transfer&) = delete;
    Large_Transfer& operator=(const Large_Transfer&) = delete;
};

// One name for the test used on records filled in here by hand. Calls made through a generated
// client are tested with that client's own Last_Call_Failed instead.
bool Call_Failed(const Invocation_Record& record) {
    return Inv::Failed(record);
}

// A failed call and an answer without caps both give 0. Only the first cap is passed on, so
// callers ask for just one cap back, or else have to see to the others themselves.
Cap First_Cap(const Invocation_Record& record) {
    return !Call_Failed(record) && Inv::Sent_Cap_Count(record) > 0 ? record.Caps[0] : Cap{0};
}

// A call on a cap: the words, the caps, and the caps asked for back.
Invocation_Record Call(Cap cap, std::span<const Word> words, std::span<const Cap> sent,
                       int caps_back) {
    // The record is returned by value: the caller tests it for failure and takes over the caps in
    // it. Wait_For_Key, for one, deletes the cap the timer answers with. Words and caps go in the
    // order of the spans, which is the order the receiver reads them in.
    Invocation_Record record;
    SC::Initialize_Send(record, cap);
    for (const Word word : words)
        SC::Send_Word(record, word);
    for (const Cap c : sent)
        SC::Send_Cap(record, c);
    if (caps_back > 0)
        SC::Receive_Caps(record, caps_back);
    SC::Invoke_Capability(record);
    return record;
}

// Cap 0 is never invoked here, so a cap that was not given and a call that was refused look the
// same to the caller: 0.
Cap Call_For_Cap(Cap cap, std::span<const Word> words) {
    return cap == 0 ? Cap{0} : First_Cap(Call(cap, words, {}, 1));
}

// A number the cap set refuses gives 0, which then stands in caps as a cap that was not given.
Cap Fetch_Initial_Cap(Word k) {
    const std::array<Word, 1> words{k};
    return Call_For_Cap(Cap_Set_Get, words);
}

// ---- the console

class Console_Stream final : public Console::Sink {
  public:
    // With no console cap the stream stays closed and Send drops its bytes. The rest of restore
    // can therefore write to the console without asking whether there is one.
    void Open(Cap stream) {
        if (!open_ && stream != 0)
            Writer::Initialize(writer_, stream);
        open_ = stream != 0;
    }
    void Send(std::span<const std::uint8_t> bytes) override {
        if (open_)
            Writer::Write(writer_, bytes);
    }

  private:
    Writer::Writer_Client writer_{};
    bool open_ = false;
};

// ---- the disks

class Device final : public Boot_Disk::Block_Device {
  public:
    // If the geometry can't be had, the block size stays 0. Read, Write and Write_Run all refuse a
    // block size of 0, so such a device transfers nothing instead of guessing a size.
    void Open(Cap cap) {
        Disk_Client::Initialize(client_, cap);
        const auto geometry = Disk_Client::Geometry(client_);
        if (!Disk_Client::Last_Call_Failed()) {
            block_size_ = geometry.Block_Size;
            block_count_ = geometry.Block_Count;
        }
    }
    std::uint32_t Block_Size() override { return block_size_; }
    std::uint64_t Block_Count() override { return block_count_; }
    bool Read(std::uint64_t block, std::span<std::uint8_t> buffer) override {
        // The buffer may be larger than a block; only its first block is used. With 512-byte
        // blocks and a 4096-byte buffer, bytes 0 to 511 are filled and the rest are left as they
        // were. A block above Page_Size is refused, since this call goes through the small invoke
        // buffer.
        if (block_size_ == 0 || block_size_ > buffer.size() || block_size_ > Page_Size)
            return false;
        const std::uint64_t placed =
            Disk_Client::Read_Blocks(client_, block, 1, buffer.first(block_size_));
        // A short read is a failure too: the caller gets a whole block or false, and after false
        // the buffer's contents count for nothing.
        return !Disk_Client::Last_Call_Failed() && placed == block_size_;
    }
    bool Write(std::uint64_t block, std::span<const std::uint8_t> buffer) override {
        if (block_size_ == 0 || block_size_ > buffer.size() || block_size_ > Page_Size)
            return false;
        // Set before the call, so a write that fails is still followed by a flush; part of it may
        // have been taken.
        written_ = true;
        Disk_Client::Write_Blocks(client_, block, 1, buffer.first(block_size_));
        return !Disk_Client::Last_Call_Failed();
    }
    // Writes a run of whole blocks in one transfer and answers how many were written: all of them
    // or 0. With 512-byte blocks, 8192 bytes are 16 blocks, while 8200 bytes are refused because
    // they don't divide evenly. An empty run also gives 0, so the caller can't tell it from a
    // failed one.
    std::uint64_t Write_Run(std::uint64_t first, std::span<const std::uint8_t> blocks) override {
        if (block_size_ == 0 || blocks.size() % block_size_ != 0 ||
            blocks.size() > Boot_Disk::Copy_Size)
            return 0;
        const auto count = static_cast<std::uint32_t>(blocks.size() / block_size_);
        if (count == 0)
            return 0;
        written_ = true;
        // Made only after the checks, and in force until the method returns; the small buffer is
        // back for the next call.
        const Large_Transfer large;
        Disk_Client::Write_Blocks(client_, first, count, blocks);
        return Disk_Client::Last_Call_Failed() ? 0 : count;
    }
    // What was written reaches the disk.
    void Flush() {
        // Send_Outcome flushes all three devices, including those that were never opened. For
        // these written_ is still false, and the uninitialized client is not touched.
        if (written_)
            Disk_Client::Flush(client_);
        written_ = false;
    }

  private:
    Disk_Client::Block_Device_Client client_{};
    std::uint32_t block_size_ = 0;
    std::uint64_t block_count_ = 0;
    bool written_ = false;
};

// ---- the install media's tree

class Media_Tree final : public Media::Tree {
  public:
    // The root takes slot 0 for good: Open_Directory looks for a free slot from 1 on and
    // Close_Directory refuses 0. Without media the slot stays unused, Root answers None and
    // lookups from there find nothing.
    void Open(Cap root) {
        if (root != 0) {
            Directory::Initialize(directories_[0].Client, root);
            directories_[0].Used = true;
        }
    }
    Media::Directory Root() override { return directories_[0].Used ? 0 : Media::None; }
    std::uint32_t Find(Media::Directory directory, std::string_view name) override {
        Directory::Directory_Client* client = Of(directory);
        if (client == nullptr)
            return 0;
        // Entries are numbered from 1, which leaves 0 free to mean not found. A refused call and a
        // negative index also become 0.
        const std::int32_t index = Directory::Find_Entry(*client, name);
        return Directory::Last_Call_Failed() || index <= 0 ? 0 : static_cast<std::uint32_t>(index);
    }
    Media::Entry_Kind Kind(Media::Directory directory, std::uint32_t index) override {
        Directory::Directory_Client* client = Of(directory);
        // OTHER stands for entries of some further kind as well as for a closed directory, a bad
        // index or a refused question, so a caller looking for a file or directory passes over all
        // of these alike.
        if (client == nullptr || !Entry(index))
            return Media::Entry_Kind::OTHER;
        const auto kind = Directory::Entry_File_Kind(*client, static_cast<std::int32_t>(index));
        if (Directory::Last_Call_Failed())
            return Media::Entry_Kind::OTHER;
        using Kinds = I::Files::Directory::File_Kind;
        if (kind == Kinds::DIRECTORY)
            return Media::Entry_Kind::DIRECTORY;
        return kind == Kinds::ORDINARY_FILE ? Media::Entry_Kind::ORDINARY_FILE
                                            : Media::Entry_Kind::OTHER;
    }
    std::uint64_t Size(Media::Directory directory, std::uint32_t index) override {
        Directory::Directory_Client* client = Of(directory);
        if (client == nullptr || !Entry(index))
            return 0;
        // The interface gives the size as a signed 32-bit number, so the largest size that can
        // come back is 2,147,483,647 bytes. A failure gives 0, the same as an empty file.
        const std::int32_t size = Directory::Entry_Size(*client, static_cast<std::int32_t>(index));
        return Directory::Last_Call_Failed() || size < 0 ? 0 : static_cast<std::uint64_t>(size);
    }
    Media::Directory Open_Directory(Media::Directory directory, std::uint32_t index) override {
        Directory::Directory_Client* client = Of(directory);
        // The search starts after the root's slot, so up to 15 directories can be open beside it.
        // With all of them in use the answer is None, and the caller has to close one first.
        const auto free = std::find_if(directories_.begin() + 1, directories_.end(),
                                       [](const Open_Directory_State& d) { return !d.Used; });
        if (client == nullptr || !Entry(index) || free == directories_.end())
            return Media::None;
        Directory::Directory_Client opened =
            Directory::Get_Directory(*client, static_cast<std::int32_t>(index));
        if (Directory::Last_Call_Failed() || opened.Interface == 0) {
            Directory::Close(opened);
            return Media::None;
        }
        // The slot is taken only now that the directory is open, and owns the client until
        // Close_Directory. The handle given out is simply the slot's index, so it may be given out
        // again once the directory is closed.
        free->Client = opened;
        free->Used = true;
        return static_cast<Media::Directory>(free - directories_.begin());
    }
    void Close_Directory(Media::Directory directory) override {
        // Handle 0 is the root, which stays open for as long as the tree is used; closing it is
        // quietly ignored, as is closing a handle that isn't open.
        if (directory <= 0 || Of(directory) == nullptr)
            return;
        Directory::Close(directories_[static_cast<std::size_t>(directory)].Client);
        directories_[static_cast<std::size_t>(directory)] = {};
    }
    Media::File Open_File(Media::Directory directory, std::uint32_t index) override {
        Directory::Directory_Client* client = Of(directory);
        // Up to 8 files can be open at once. The handle is the slot's index, as for directories,
        // but here slot 0 is an ordinary one.
        const auto free = std::find_if(files_.begin(), files_.end(),
                                       [](const Open_File_State& f) { return !f.Used; });
        if (client == nullptr || !Entry(index) || free == files_.end())
            return Media::None;
        File::File_Client file =
            Directory::Get_Ordinary_File(*client, static_cast<std::int32_t>(index));
        if (Directory::Last_Call_Failed() || file.Interface == 0) {
            File::Close(file);
            return Media::None;
        }
        // A file is read through a reader, so two things have to be opened. If the reader can't be
        // had, the file is closed again, and the slot is filled only when both are there: a failed
        // open uses up no slot.
        Reader::Releasable_Reader_Client reader = File::Open_Reader(file);
        if (File::Last_Call_Failed() || reader.Interface == 0) {
            Reader::Close(reader);
            File::Close(file);
            return Media::None;
        }
        *free = {true, file, reader};
        return static_cast<Media::File>(free - files_.begin());
    }
    std::int64_t Read(Media::File file, std::span<std::uint8_t> buffer) override {
        Open_File_State* open = File_Of(file);
        if (open == nullptr)
            return -1;
        // Small reads keep the small invoke buffer, which costs less to clear. A bigger one is cut
        // to Copy_Size bytes a call, so the answer can be less than the caller's buffer holds and
        // a caller that wants it all has to read on.
        if (buffer.size() > Page_Size) {
            const std::span<std::uint8_t> piece =
                buffer.first(std::min<std::size_t>(buffer.size(), Boot_Disk::Copy_Size));
            const Large_Transfer large;
            const std::uint64_t placed = Reader::Read(open->Reader, piece);
            if (Reader::Last_Call_Failed() || placed > piece.size())
                return -1;
            return static_cast<std::int64_t>(placed);
        }
        const std::uint64_t placed = Reader::Read(open->Reader, buffer);
        // A count larger than the buffer is treated as a failure, since callers use the count to
        // find the end of the data in their buffer.
        if (Reader::Last_Call_Failed() || placed > buffer.size())
            return -1;
        return static_cast<std::int64_t>(placed);
    }
    void Close_File(Media::File file) override {
        Open_File_State* open = File_Of(file);
        if (open == nullptr)
            return;
        // The reader is released before its client is closed, and the file it came from goes last.
        // Clearing the slot afterwards makes the handle invalid and the slot free.
        Reader::Release(open->Reader);
        Reader::Close(open->Reader);
        File::Close(open->File);
        *open = {};
    }
    // The stream of an open file's contents, as init reads it.
    Cap Stream_Of(Media::File file) {
        Open_File_State* open = File_Of(file);
        // The cap stays the open file's. The methods that send it don't delete it, and Close_File
        // must wait until they are done with it.
        return open == nullptr ? Cap{0} : open->Reader.Interface;
    }

  private:
    struct Open_Directory_State {
        bool Used = false;
        Directory::Directory_Client Client{};
    };
    struct Open_File_State {
        bool Used = false;
        File::File_Client File{};
        Reader::Releasable_Reader_Client Reader{};
    };
    // Indexes are handed to the interface as signed 32-bit numbers, so those above INT32_MAX are
    // refused before the cast could make them negative. 0, which Find gives for not found, is
    // refused here too, so its answer can be passed on unchecked.
    static bool Entry(std::uint32_t index) {
        return index > 0 && index <= static_cast<std::uint32_t>(INT32_MAX);
    }
    // Turns a handle into its client. Negative handles, those past the table and those of closed
    // slots all give null, and each method here has its own answer for that.
    Directory::Directory_Client* Of(Media::Directory directory) {
        if (directory < 0 || static_cast<std::size_t>(directory) >= directories_.size() ||
            !directories_[static_cast<std::size_t>(directory)].Used)
            return nullptr;
        return &directories_[static_cast<std::size_t>(directory)].Client;
    }
    Open_File_State* File_Of(Media::File file) {
        if (file < 0 || static_cast<std::size_t>(file) >= files_.size() ||
            !files_[static_cast<std::size_t>(file)].Used)
            return nullptr;
        return &files_[static_cast<std::size_t>(file)];
    }

    // Fixed tables instead of allocated ones, so an open directory or file needs no memory from
    // the heap.
    std::array<Open_Directory_State, 16> directories_{};
    std::array<Open_File_State, 8> files_{};
};

// ---- the checkpoint log and the heap

class Log_Reader_Cap final : public Log::Reader {
  public:
    // Read where a window ends (restore reading on through an entry's header pages); elsewhere
    // a few pages (the scan and the tables read a page here and there). Saved pages are read
    // the most the page log reads in one call (64 pages, 256 KiB) at a time.
    static constexpr std::size_t Window_Pages = 16;
    static constexpr std::size_t Scattered_Pages = 4;
    static constexpr std::size_t Pages_A_Call = 64;

    // Without the log's cap every question answers 0 and every read fails or gives 0 pages, so the
    // callers see a log with nothing in it.
    void Open(Cap cap) {
        if (cap != 0)
            Log_Reader::Initialize(client_, cap);
        open_ = cap != 0;
    }
    std::uint64_t First_Entry() override {
        return open_ ? Answer(Log_Reader::First_Entry(client_)) : 0;
    }
    std::uint64_t Next_Entry(std::uint64_t entry) override {
        return open_ ? Answer(Log_Reader::Next_Entry(client_, entry)) : 0;
    }
    std::uint64_t Restorable_From() override {
        return open_ ? Answer(Log_Reader::Restorable_From(client_)) : 0;
    }
    std::uint64_t Last_Entry() override {
        return open_ ? Answer(Log_Reader::Last_Entry(client_)) : 0;
    }
    std::uint64_t Entry_Pages(std::uint64_t entry) override {
        return open_ ? Answer(Log_Reader::Entry_Pages(client_, entry)) : 0;
    }
    // An entry's pages are read into one of four windows (restore reads an entry's tables and
    // header pages in order, going back to a batch's header pages, and walks the batches
    // again when it checks an entry).
    bool Read_Page(std::uint64_t entry, std::uint64_t page, Log::Page& into) override {
        // Page 0 is not a page that can be asked for, and the page number travels as one 32-bit
        // word, so larger ones are refused here.
        if (!open_ || page == 0 || page > UINT32_MAX)
            return false;
        Window* window = Window_Of(entry, page);
        if (window == nullptr)
            window = Fill(entry, page);
        if (window == nullptr)
            return false;
        // The count of reads serves as a clock: the window with the smallest stamp was used
        // longest ago. Windows that were never used have 0 and are therefore filled first.
        window->Used = ++reads_;
        // The page's place within the window: with First at 33, page 35 starts two pages into
        // Bytes.
        const std::size_t at = static_cast<std::size_t>(page - window->First) * Log::Page_Size;
        std::copy_n(window->Bytes.begin() + static_cast<std::ptrdiff_t>(at), Log::Page_Size,
                    into.begin());
        return true;
    }
    // Pages read once each (an entry's saved pages) straight into place; the page log stops
    // before a page that fails its check.
    std::size_t Read_Pages(std::uint64_t entry, std::uint64_t page,
                           std::span<std::uint8_t> into) override {
        if (!open_ || page == 0)
            return 0;
        // A part of a page at the end of the buffer is left alone. A buffer for 70 pages is read
        // in two calls, 64 pages and then 6.
        const std::size_t whole = into.size() / Log::Page_Size * Log::Page_Size;
        std::size_t at = 0;
        while (at < whole) {
            const std::size_t wanted = std::min(whole - at, Pages_A_Call * Log::Page_Size);
            const std::size_t placed =
                Read_Into(entry, page + at / Log::Page_Size, into.data() + at, wanted);
            at += placed;
            // A short answer means that the log stopped at a page it could not give, so asking on
            // is of no use. The pages before it are in place and counted in the result.
            if (placed < wanted)
                break;
        }
        return at / Log::Page_Size;
    }

  private:
    // A run of Count pages of one entry, the first of them page First. Entry and First mean
    // something only while Count isn't 0.
    struct Window {
        std::uint64_t Entry = 0;
        std::uint64_t First = 0;
        std::uint64_t Count = 0; // 0: empty
        std::uint64_t Used = 0;
        std::array<std::uint8_t, Window_Pages * Log::Page_Size> Bytes{};
    };
    // The distance from First is compared with Count, after the test that page isn't below First;
    // otherwise the unsigned subtraction would wrap to a huge number.
    Window* Window_Of(std::uint64_t entry, std::uint64_t page) {
        for (Window& window : windows_)
            if (window.Count != 0 && window.Entry == entry && page >= window.First &&
                page - window.First < window.Count)
                return &window;
        return nullptr;
    }
    // The pages from the one asked for, into the window used longest ago; null when not even
    // that page could be read.
    Window* Fill(std::uint64_t entry, std::uint64_t page) {
        // Decided before a window is emptied, because the one to be reused may be the very window
        // that ends here. With a window of pages 10 to 13, asking for page 14 reads 16 pages,
        // while asking for page 40 reads only 4.
        const bool reading_on = std::any_of(windows_.begin(), windows_.end(), [&](const Window& w) {
            return w.Count != 0 && w.Entry == entry && w.First + w.Count == page;
        });
        const std::size_t wanted = (reading_on ? Window_Pages : Scattered_Pages) * Log::Page_Size;
        Window* window =
            &*std::min_element(windows_.begin(), windows_.end(),
                               [](const Window& a, const Window& b) { return a.Used < b.Used; });
        // Marked empty before the read, because the read overwrites Bytes. If it fails, the window
        // would otherwise still claim to hold the old entry's pages.
        window->Count = 0;
        // The page log's answer lands in the window itself.
        const std::size_t placed = Read_Into(entry, page, window->Bytes.data(), wanted);
        if (placed == 0)
            return nullptr;
        window->Entry = entry;
        window->First = page;
        // May be fewer pages than were wanted, for instance near the end of an entry; Window_Of
        // goes by this count and not by the size of Bytes.
        window->Count = placed / Log::Page_Size;
        return window;
    }
    // Up to wanted bytes of whole pages from the page on, read by the page log into bytes: the
    // bytes it placed (whole pages, from the first), 0 when not even the first could be read.
    std::size_t Read_Into(std::uint64_t entry, std::uint64_t page, std::uint8_t* bytes,
                          std::size_t wanted) {
        // Read_Pages adds to the page number as it goes on, so the limit of one word is tested for
        // each call and not only at the start.
        if (page > UINT32_MAX)
            return 0;
        Invocation_Record record;
        SC::Initialize_Send(record, Log_Reader::Read_Pages_Method_Cap(client_));
        SC::Send_Word_64(record, entry);
        SC::Send_Word(record, static_cast<Word>(page));
        // The last argument is true here, where the log fills the buffer. The calls below that
        // only send their pages pass false.
        SC::Send_Buffer(record, static_cast<Word>(wanted), bytes, true);
        SC::Receive_Words(record, 1);
        SC::Invoke_Capability(record);
        if (Call_Failed(record))
            return 0;
        const std::uint64_t placed = SC::Get_Word_32(record, 0);
        // The count is believed only when it fits: at least one page, no more than asked for,
        // whole pages, and no more than the buffer length the record shows. Three and a half
        // pages, say, would count as nothing read.
        if (placed < Log::Page_Size || placed > wanted || placed % Log::Page_Size != 0 ||
            record.Buffer_Length < placed)
            return 0;
        return static_cast<std::size_t>(placed);
    }
    // A refused question answers 0: none.
    static std::uint64_t Answer(std::uint64_t value) {
        // The value has been fetched before this runs, so the last call is the one that gave it.
        // No other call of this client may come in between.
        return Log_Reader::Last_Call_Failed() ? 0 : value;
    }
    Log_Reader::Page_Log_Interface_3_Client client_{};
    bool open_ = false;
    // Together 256 pages, or 1 MiB at 4 KiB a page. They are part of Boot_System and so lie in its
    // static storage, not on the stack.
    std::array<Window, 16> windows_{};
    std::uint64_t reads_ = 0;
};

// The region of restore's heap: the pages from where the heap began when restore opened it.
class Heap_Cap final : public Log::Heap_Region {
  public:
    void Open(Cap cap) {
        if (cap == 0)
            return;
        Heap::Initialize(client_, cap);
        // The bound is a page number, not an address. It is accepted only when multiplying it by
        // the page size can't overflow, which is what Base does with it: a bound of 0x500 gives
        // the address 0x500000. If it is refused, the region stays closed and Base answers null.
        const Word bound = Heap::Current_Bound(client_);
        if (!Heap::Last_Call_Failed() && bound != 0 && bound < (UINTPTR_MAX / Page_Size)) {
            first_page_ = bound;
            open_ = true;
        }
    }
    std::uint8_t* Base() override {
        return open_ ? reinterpret_cast<std::uint8_t*>(std::uintptr_t{first_page_} * Page_Size)
                     : nullptr;
    }
    // The pages count from where the region begins, not from address 0: with first_page_ at 1280,
    // growing to 10 pages asks for a bound of 1290. The first test keeps that sum from wrapping
    // round in a 32-bit word.
    bool Grow_To(std::uint32_t pages) override {
        if (!open_ || pages > UINT32_MAX - first_page_)
            return false;
        const Word wanted = first_page_ + pages;
        Heap::Request_New_Bound(client_, wanted);
        // The request's own result isn't looked at. The bound is read back instead, and the growth
        // counts only when it really reaches the wanted page; a bound beyond it is fine as well.
        const Word bound = Heap::Current_Bound(client_);
        return !Heap::Last_Call_Failed() && bound >= wanted;
    }

  private:
    Heap::Heap_Client client_{};
    Word first_page_ = 0;
    bool open_ = false;
};

// ---- restore's calls, bound

class Boot_System final : public Driver::System,
                          public Installation::Services,
                          public Checkpoint_Restore::Restore_Caps,
                          public Server_Replacement::Replacer_Caps {
  public:
    // Reads caps, so Run must have filled the table first. Only the log and the heap are opened
    // here. The disks, the media, the replacer and the storage and memory sides are opened when
    // they are first needed, as many runs don't use them all.
    Boot_System() {
        log_.Open(caps[LOG_READER]);
        heap_region_.Open(caps[HEAP]);
    }

    // ---- Driver::System
    Console::Writer& Console() override { return console_; }
    void Open_Console() override {
        stream_.Open(caps[CONSOLE]);
        console_.Open(stream_);
    }
    bool Has_Action(std::string_view word) override {
        if (!tag_read_) {
            // Set before the call, so the command line is asked for at most once even if that
            // fails. The length then stays 0 and is passed to Holds with the cleared buffer on
            // each later question.
            tag_read_ = true;
            Invocation_Record record;
            SC::Initialize_Send(record, caps[COMMAND_LINE]);
            SC::Receive_Buffer(record, tag_.size());
            SC::Receive_Words(record, 1);
            SC::Invoke_Capability(record);
            if (caps[COMMAND_LINE] != 0 && !Call_Failed(record)) {
                tag_length_ = SC::Get_Word_32(record, 0);
                SC::Copy_Received_Buffer(tag_.size(), tag_);
            }
        }
        return Command_Line::Holds(tag_, tag_length_, word);
    }
    bool Has_Swap_And_Log() override { return caps[SWAP_DEVICE] != 0 && caps[LOG_DEVICE] != 0; }
    void Add_Log_Device() override {
        Log_Devices::Page_Log_Interface_1_Client client{};
        Log_Devices::Initialize(client, caps[LOG_DEVICES]);
        Log_Devices::Add_Log_Device(client, caps[LOG_DEVICE]);
    }
    void Activate_Storage() override {
        Storage_Activation::Store_Interface_2_Client client{};
        Storage_Activation::Initialize(client, caps[STORAGE_ACTIVATION]);
        Storage_Activation::Activate(client, caps[SWAP_DEVICE]);
    }
    void Create_System_Image() override {
        // Without the cap this does nothing and reports nothing.
        if (caps[SYSTEM_IMAGE] == 0)
            return;
        Log_Reset::Page_Log_Interface_4_Client client{};
        Log_Reset::Initialize(client, caps[SYSTEM_IMAGE]);
        Log_Reset::New_System(client);
    }
    Log::Reader& Log_Reader() override { return log_; }
    Log::Heap& Heap() override { return heap_; }
    bool Has_Keyboard() override {
        // All four are needed together: the two ports to read a key, and the timer and the signals
        // for the wait between reads.
        return caps[TIMER] != 0 && caps[KEYBOARD_STATUS] != 0 && caps[KEYBOARD_DATA] != 0 &&
               caps[SIGNALS] != 0;
    }
    bool Read_Status(std::uint8_t& status) override {
        // The status is stored even when the read failed, so it means something only when the
        // answer is true.
        const auto read = Vorn::Devices::Port_IO::In_8(caps[KEYBOARD_STATUS], 0);
        status = read.Value_Read;
        return read.Ok();
    }
    std::uint8_t Read_Data() override {
        return Vorn::Devices::Port_IO::In_8(caps[KEYBOARD_DATA], 0).Value_Read;
    }
    void Wait_For_Key() override;
    Boot_Disk::Block_Device* Whole_Disk() override { return Disk(WHOLE_DISK, whole_disk_); }
    Boot_Disk::Block_Device* Core_Partition() override { return Disk(CORE_PARTITION, core_); }
    Boot_Disk::Block_Device* Boot_Partition() override { return Disk(BOOT_PARTITION, boot_); }
    Media::Media& Open_Media() override {
        // Opened at the first use and then kept, so the media is the same object each time. If no
        // media was given, it comes back with a tree that has no root instead of being refused.
        if (!media_open_) {
            tree_.Open(caps[INSTALL_MEDIA]);
            media_open_ = true;
        }
        return media_;
    }
    bool Restore_Processes(std::uint64_t entry) override {
        // The scan's heap marks are over; the restore's tables start the heap again.
        return restorer_.Restore_Processes(entry);
    }
    void Before_Resume() override {
        if (caps[BEFORE_RESUME] != 0)
            Call(caps[BEFORE_RESUME], {}, {}, 0);
    }
    void Resume_Processes() override { restorer_.Resume_Processes(); }
    void Install_System() override { installer_.Install_System(); }
    void Install_Commands_Again() override {
        // The servers are replaced only when the commands were installed again. The processes are
        // those the restorer brought back, so this has its use after Restore_Processes and not
        // before.
        if (installer_.Install_Commands_Again())
            Server_Replacement::Replace_Servers(restorer_.Processes(),
                                                installer_.Reinstalled_Commands(), *this, console_);
    }
    void Send_Outcome(Driver::Outcome outcome) override {
        // hd0 holds what was written before init hears how it went.
        for (Device* device : {&whole_disk_, &core_, &boot_})
            device->Flush();
        // Console output still held in the writer goes out before init is told, so that it comes
        // ahead of whatever init does next.
        console_.Flush();
        Invocation_Record record;
        SC::Initialize_Send(record, caps[REQUESTS]);
        SC::Send_Word(record, static_cast<Word>(outcome));
        // Init answers a restore's outcomes; a new installation's outcome it never answers.
        if (outcome == Driver::Outcome::INSTALLED) {
            // With both flags cleared the request is sent without waiting and without a cap to
            // answer on. Left as a call, it would wait for an answer that never comes.
            Inv::Clear_Flag(record, Invocation_Flag::BLOCK);
            Inv::Clear_Flag(record, Invocation_Flag::CREATE_REPLY_CAP);
        }
        SC::Invoke_Capability(record);
    }
    [[noreturn]] void Stop() override {
        // The console is flushed first, as nothing after a successful exit could do it.
        console_.Flush();
        Call(caps[EXIT], {}, {}, 0);
        // Should the exit return, restore waits for ever on an endpoint nobody calls.
        const Cap receive = Call_For_Cap(Create_Endpoint, {});
        // The failure of a receive isn't tested: whatever comes back, the loop goes round again,
        // which is what keeps the promise of noreturn.
        for (;;) {
            Invocation_Record record;
            SC::Initialize_Receive(record, receive);
            SC::Invoke_Capability(record);
        }
    }

    // ---- Installation::Services
    bool Test_Install() override { return Has_Action(Command_Line::Self_Tests_Word); }
    Installation::Launch_Answer Launch(Install_List::Action action, std::string_view name,
                                       std::uint32_t flags, Media::File caps_file,
                                       Media::File image, std::uint64_t image_size,
                                       std::span<const Cap> required) override {
        // The requests about a file share a layout: the size in the first word, the code of what
        // to do in the second and a further value in the third. Here the code is the action and
        // the third word the flags. The size goes as one 32-bit word.
        Invocation_Record record;
        SC::Initialize_Send(record, caps[REQUESTS]);
        SC::Send_Word(record, static_cast<Word>(image_size));
        SC::Send_Word(record, static_cast<Word>(action));
        SC::Send_Word(record, flags);
        SC::Send_Cap(record, tree_.Stream_Of(caps_file));
        SC::Send_Cap(record, tree_.Stream_Of(image));
        // With the two streams ahead of them, two required caps make four in all, the number
        // Hand_Over keeps to as well. Any beyond the second are left out.
        for (const Cap cap : required.first(std::min<std::size_t>(required.size(), 2)))
            SC::Send_Cap(record, cap);
        SC::Send_Text(record, name);
        SC::Receive_Caps(record, 2);
        SC::Invoke_Capability(record);
        Installation::Launch_Answer answer;
        answer.Failed = Call_Failed(record);
        if (!answer.Failed) {
            // Count never exceeds the two caps that were asked for, so the loop stays within what
            // this request can bring back. The caps then belong to the caller.
            answer.Count = std::min(Inv::Sent_Cap_Count(record), 2);
            for (int i = 0; i < answer.Count; ++i)
                answer.Caps[static_cast<std::size_t>(i)] = record.Caps[static_cast<std::size_t>(i)];
        }
        return answer;
    }
    bool Copy_File(std::string_view library_path, Media::File file, std::uint64_t size) override {
        // The same layout as in Launch, with Copy_Request as the code and 0 in the third word. It
        // waits for the answer, so the file can be closed as soon as this returns.
        Invocation_Record record;
        SC::Initialize_Send(record, caps[REQUESTS]);
        SC::Send_Word(record, static_cast<Word>(size));
        SC::Send_Word(record, Copy_Request);
        SC::Send_Word(record, 0);
        SC::Send_Cap(record, tree_.Stream_Of(file));
        SC::Send_Text(record, library_path);
        SC::Invoke_Capability(record);
        return !Call_Failed(record);
    }
    void Hand_Over(Installation::Hand_Over code, std::span<const Cap> handed) override {
        // No file goes with a hand-over, so the word that otherwise holds the size is 0 and the
        // code keeps its place as the second word. Caps past the fourth are not sent.
        const std::array<Word, 2> words{0, static_cast<Word>(code)};
        Call(caps[REQUESTS], words, handed.first(std::min<std::size_t>(handed.size(), 4)), 0);
    }
    void Run_Exec_Test(Installation::Exec_Test test, std::uint32_t step, Media::File image,
                       std::uint64_t size) override {
        const std::array<Word, 3> words{static_cast<Word>(size), static_cast<Word>(test), step};
        const std::array<Cap, 1> sent{tree_.Stream_Of(image)};
        // Only the copy test sends the step; the others send two words, the size and the test.
        Call(caps[REQUESTS],
             std::span<const Word>(words).first(test == Installation::Exec_Test::COPY ? 3 : 2),
             sent, 0);
    }
    Cap Start(Cap launch) override {
        if (launch == 0)
            return 0;
        // The launch is called with a single cap that is 0, so the message has a cap in it though
        // nothing is handed over.
        const std::array<Cap, 1> none{0};
        return First_Cap(Call(launch, {}, none, 1));
    }
    Cap Service_Of(Cap process) override {
        if (process == 0)
            return 0;
        std::array<Cap, I::Processes::Process_Control::Process_Control_Method_Count> methods{};
        // Service_Of takes the process's method caps, calls the first one and keeps its answer.
        // The method caps are extra caps of this process and are deleted once the call is over;
        // the process cap itself stays the caller's.
        SC::Get_Interface_Caps(process, methods);
        const Cap service = First_Cap(Call(methods[0], {}, {}, 1));
        for (const Cap method : methods)
            SC::Delete_Cap(method);
        return service;
    }
    Cap Interface_Of(Cap cap, std::uint32_t k) override {
        const std::array<Word, 1> words{k};
        return Call_For_Cap(cap, words);
    }
    Cap Take_Lock(Cap console) override {
        std::array<Cap, Lockable_Terminal_Methods> methods{};
        SC::Get_Interface_Caps(console, methods);
        // The last of the 14 caps is the lock method. The lock is taken from the answer before the
        // method caps are deleted, and it alone is left for the caller.
        const Cap lock = First_Cap(Call(methods.back(), {}, {}, 1));
        for (const Cap method : methods)
            SC::Delete_Cap(method);
        return lock;
    }
    void Keep(Cap keeper, std::string_view name, Cap server) override {
        Invocation_Record record;
        SC::Initialize_Send(record, keeper);
        SC::Send_Text(record, name);
        SC::Send_Cap(record, server);
        SC::Invoke_Capability(record);
    }
    void Set_Display_Launch(Cap surface_console, Cap display_server,
                            Cap cap_set_constructor) override {
        std::array<Cap, 1> method{};
        // Just the one method is fetched here, not the whole interface, and its cap is deleted
        // after the call.
        SC::Get_Page(surface_console, Set_Display_Launch_Slot, method);
        const std::array<Cap, 2> sent{display_server, cap_set_constructor};
        Call(method[0], {}, sent, 0);
        SC::Delete_Cap(method[0]);
    }
    Cap Restored_Exec() override { return Restored_Interface(I::Commands::Exec::Exec_Interface); }
    Cap Restored_Registry() override {
        return Restored_Interface(I::Commands::Registry::Registry_Interface);
    }
    Cap Restored_Terminal() override {
        return Restored_Interface(I::Screens::Terminal::Terminal_Interface);
    }
    bool Exec_Updates_Programs(Cap exec) override {
        Exec::Exec_Client client{};
        Exec::Initialize(client, exec);
        // Asks only whether the exec has the method and doesn't call it, so nothing is installed
        // by the question.
        const bool updates = Exec::Update_Method_Cap(client) != 0;
        client.Interface = 0; // the exec's cap stays
        Exec::Close(client);
        return updates;
    }
    Cap Install_Again(Cap exec, std::string_view name, Media::File image, std::uint64_t) override {
        Exec::Exec_Client client{};
        Exec::Initialize(client, exec);
        Launch::Launch_Client command = Exec::Update(client, name, tree_.Stream_Of(image), 0);
        // Read before Close, while Update is still the client's last call.
        const bool failed = Exec::Last_Call_Failed();
        // The client only borrowed the exec's cap. With its interface set to 0, Close leaves the
        // cap alone, so the caller can use it for the next command. Add_To_Registry does the same
        // with the registry's cap.
        client.Interface = 0;
        Exec::Close(client);
        // The launch cap is copied out first and then taken from the client, in that order, so
        // that Close doesn't delete what is about to be returned. After a failed update the answer
        // is 0, whatever the client held.
        const Cap launch = failed ? Cap{0} : command.Interface;
        command.Interface = 0; // kept as the command's launch cap
        Launch::Close(command);
        return launch;
    }
    bool Add_To_Registry(Cap registry, std::string_view name, Cap command) override {
        Registry::Registry_Client client{};
        Registry::Initialize(client, registry);
        Registry::Add(client, name, command);
        const bool added = !Registry::Last_Call_Failed();
        client.Interface = 0;
        Registry::Close(client);
        return added;
    }
    void Write_To_Terminal(Cap terminal, std::string_view text) override {
        Terminal::Terminal_Client client{};
        Terminal::Initialize(client, terminal);
        Terminal::Write(client,
                        std::span<const std::uint8_t>(
                            reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        // Here the interface isn't set to 0 first, unlike in the exec and registry calls: the
        // terminal's cap goes with the client, and the caller must not use it again.
        Terminal::Close(client);
    }

    // ---- Checkpoint_Restore::Restore_Caps
    bool Restore_Region(std::uint32_t word_0, std::uint64_t first, std::uint64_t last,
                        std::uint32_t word_1) override {
        Open_Storage_Side();
        // 64-bit values travel as two words, the low one first: 0x100002000 becomes 0x2000 and
        // then 1. Find_Region, Restore_Interrupt and Resume split theirs the same way.
        const std::array<Word, 6> words{word_0,
                                        static_cast<Word>(first),
                                        static_cast<Word>(first >> 32),
                                        static_cast<Word>(last),
                                        static_cast<Word>(last >> 32),
                                        word_1};
        return !Call_Failed(Call(storage_[Restore_Region_Slot], words, {}, 0));
    }
    bool Take_Table_Page(std::uint32_t number, const Log::Page& page) override {
        Open_Storage_Side();
        Invocation_Record record;
        SC::Initialize_Send(record, storage_[Take_Table_Page_Slot]);
        SC::Send_Word(record, number);
        SC::Send_Buffer(record, static_cast<Word>(page.size()), page.data(), false);
        SC::Invoke_Capability(record);
        return !Call_Failed(record);
    }
    Cap Find_Region(std::uint64_t first, std::uint64_t last) override {
        Open_Storage_Side();
        const std::array<Word, 4> words{static_cast<Word>(first), static_cast<Word>(first >> 32),
                                        static_cast<Word>(last), static_cast<Word>(last >> 32)};
        // The region's cap is the caller's to give up with Release. 0 means that there is no such
        // region or that the call was refused.
        return Call_For_Cap(storage_[Find_Region_Slot], words);
    }
    void Release(Cap cap) override { SC::Delete_Cap(cap); }
    bool Restore_Derivations(std::uint32_t count, std::span<const std::uint8_t> pages) override {
        Invocation_Record record;
        SC::Initialize_Send(record, caps[DERIVATION_RECORDS]);
        SC::Send_Word(record, count);
        // Sent straight from the caller's memory; the count goes ahead in a word of its own, since
        // the buffer's length tells only how many bytes of pages there are.
        SC::Send_Buffer(record, static_cast<Word>(pages.size()), pages.data(), false);
        SC::Invoke_Capability(record);
        return !Call_Failed(record);
    }
    bool Restore_Process(std::uint64_t value, std::span<const std::uint8_t> pages,
                         Cap& process) override {
        Invocation_Record record;
        SC::Initialize_Send(record, caps[PROCESS_RESTORE]);
        SC::Send_Word_64(record, value);
        SC::Send_Buffer(record, static_cast<Word>(pages.size()), pages.data(), false);
        SC::Receive_Words(record, 2);
        SC::Receive_Caps(record, 4);
        SC::Invoke_Capability(record);
        if (Call_Failed(record))
            return false;
        // Only the first cap, the process, is passed on. The others are deleted at once, as
        // otherwise every restored process would leave up to three behind. A call that succeeds
        // without caps gives true with the process at 0, so the caller has to look at both.
        const int received = std::min(Inv::Sent_Cap_Count(record), Inv::Max_Caps);
        process = received > 0 ? record.Caps[0] : Cap{0};
        for (int i = 1; i < received; ++i)
            SC::Delete_Cap(record.Caps[static_cast<std::size_t>(i)]);
        return true;
    }
    bool Restore_Interrupt(std::uint32_t word_a, std::uint64_t value,
                           std::uint32_t word_b) override {
        const std::array<Word, 4> words{word_a, static_cast<Word>(value),
                                        static_cast<Word>(value >> 32), word_b};
        return !Call_Failed(Call(caps[INTERRUPT_RESTORE], words, {}, 0));
    }
    bool Resume(std::uint64_t process_id) override {
        const std::array<Word, 2> words{static_cast<Word>(process_id),
                                        static_cast<Word>(process_id >> 32)};
        return !Call_Failed(Call(caps[PROCESS_RESUME], words, {}, 0));
    }
    bool Restore_Memory_Process(Cap process, std::uint32_t number, std::uint32_t flags) override {
        Open_Memory_Side();
        Memory_Restore::Restore_Process(memory_, process, number, flags);
        return !Memory_Restore::Last_Call_Failed();
    }
    bool Restore_Segment(std::uint32_t number, const Checkpoint_Restore::Segment& segment,
                         Cap region) override {
        Open_Memory_Side();
        // A segment with a region is restored by a call of its own, which also takes w[3] and the
        // region's cap. Without a region w[3] is left out. In both cases w[8] comes last.
        const auto& w = segment.Words;
        if (region != 0)
            Memory_Restore::Restore_Region_Segment(memory_, number, w[0], w[1], w[2], w[3], region,
                                                   w[8]);
        else
            Memory_Restore::Restore_Segment(memory_, number, w[0], w[1], w[2], w[8]);
        return !Memory_Restore::Last_Call_Failed();
    }
    bool Restore_Page(std::uint32_t number, std::uint32_t page, const Log::Page& data) override {
        Open_Memory_Side();
        Memory_Restore::Restore_Page(memory_, number, page, data);
        return !Memory_Restore::Last_Call_Failed();
    }
    bool Restore_Pages(std::uint32_t number, std::uint32_t first_page,
                       std::span<const std::uint8_t> pages) override {
        Open_Memory_Side();
        // The run has to fit in one message, so its length is limited; an empty one is refused
        // because there would be nothing to send.
        if (pages.empty() || pages.size() > Checkpoint_Restore::Max_Run_Pages * Log::Page_Size)
            return false;
        // Sent from where they lie (the client would copy them into the invoke buffer first),
        // without waiting for mem's answer, so that mem takes a run while restore reads the
        // next. Every Runs_Unanswered-th is a call: it returns once mem has taken the runs
        // before it, so no more than that many wait in mem's queue. A run mem refuses is not
        // counted there, and its process's Count_Pages is refused at the end.
        Invocation_Record record;
        SC::Initialize_Send(record, Memory_Restore::Restore_Pages_Method_Cap(memory_));
        SC::Send_Word(record, number);
        SC::Send_Word(record, first_page);
        SC::Send_Buffer(record, static_cast<Word>(pages.size()), pages.data(), false);
        // The counter goes from 0 to 15 and round again. Runs 1 to 15 leave it above 0 and are
        // sent without waiting; the 16th brings it back to 0, keeps its flags and waits for the
        // answer.
        runs_sent_ = (runs_sent_ + 1) % Runs_Unanswered;
        if (runs_sent_ != 0) {
            Inv::Clear_Flag(record, Inv::Invocation_Flag::BLOCK);
            Inv::Clear_Flag(record, Inv::Invocation_Flag::CREATE_REPLY_CAP);
        }
        SC::Invoke_Capability(record);
        // For a run sent without waiting this tells only whether the sending failed, not what mem
        // made of the pages.
        return !Call_Failed(record);
    }
    bool Count_Pages(std::uint32_t number, std::uint32_t pages) override {
        Open_Memory_Side();
        Memory_Restore::Count_Pages(memory_, number, pages);
        return !Memory_Restore::Last_Call_Failed();
    }
    bool Restore_Shared_Page(std::uint64_t id, const Log::Page& data) override {
        Open_Memory_Side();
        Memory_Restore::Restore_Shared_Page(memory_, id, data);
        return !Memory_Restore::Last_Call_Failed();
    }

    // ---- Server_Replacement::Replacer_Caps
    bool Has_Replacer() override { return caps[MEMORY_REPLACER] != 0; }
    Cap Replaceable_Of(std::uint64_t process_id) override {
        return Lookup(process_id, I::Processes::Replaceable::Replaceable_Interface);
    }
    // The text is read straight into the caller's buffer (the client's text result would
    // allocate, and restore's memory does not grow that way).
    std::size_t Description(Cap command, std::span<char> text) override {
        Launch::Launch_Client client{};
        Launch::Initialize(client, command);
        Invocation_Record record;
        // The metadata method is called by hand. Its cap comes from the client, so the client is
        // closed only after the call.
        SC::Initialize_Send(record, Launch::Metadata_Method_Cap(client));
        SC::Receive_Words(record, 1);
        SC::Receive_Buffer(record);
        SC::Invoke_Capability(record);
        // The command's cap is the caller's, so the client lets go of it before it is closed.
        client.Interface = 0;
        Launch::Close(client);
        if (Call_Failed(record))
            return 0;
        // The length is cut to what the caller's buffer takes: a text of 300 characters gives 256
        // in a buffer of 256. No text and a refused call both give 0.
        const std::int32_t length = SC::Get_Integer_32(record, 0);
        if (length <= 0)
            return 0;
        return SC::Copy_Text(record, std::min<std::int64_t>(length, std::int64_t(text.size())),
                             text);
    }
    bool Open_Replacer() override {
        // The client is set up once and kept for all replacements. The method's cap is asked for
        // each time, and a replacer without it counts as not there.
        if (!replacer_open_) {
            Replacer::Initialize(replacer_, caps[MEMORY_REPLACER]);
            replacer_open_ = true;
        }
        return Replacer::Replace_Process_Method_Cap(replacer_) != 0;
    }
    Server_Replacement::Started Start_Replacement(Cap replaceable) override {
        // There is one replacement_, so one replacement at a time: Ready, Launch_New_Version,
        // Taken_Over and End work on this member and ignore the cap they are given. End has to
        // come before the next start, which overwrites the client.
        replacement_ = Replacer::Replace_Process(replacer_, replaceable);
        Server_Replacement::Started started;
        // Taken before the client is closed, so that it is the error of the replace call itself.
        // Error 0 with a replacement of 0 is possible too, so callers look at both.
        started.Error = Replacer::Last_Error();
        started.Replacement = started.Error == 0 ? replacement_.Interface : Cap{0};
        if (started.Replacement == 0)
            Replacement::Close(replacement_);
        return started;
    }
    bool Ready(Cap) override {
        // A question that fails counts as not ready.
        const bool ready = Replacement::Ready(replacement_);
        return !Replacement::Last_Call_Failed() && ready;
    }
    Server_Replacement::Launched Launch_New_Version(Cap command, Cap, Cap replaceable) override {
        Server_Replacement::Launched launched;
        // The new version is launched in two steps: the command gives a launch cap for the
        // replacement's bank, and calling that cap starts the program. Whether the first step
        // worked is noted before the clients are closed, and the bank's client isn't needed for
        // the second.
        I::Storage::Bank::Client::Bank_Client bank = Replacement::Bank(replacement_);
        Launch::Launch_Client client{};
        Launch::Initialize(client, command);
        const Cap launch = Launch::Launch_Command(client, bank.Interface);
        const bool refused = Launch::Last_Call_Failed() || launch == 0;
        client.Interface = 0;
        Launch::Close(client);
        I::Storage::Bank::Client::Close(bank);
        if (refused)
            return launched;
        // Tells the caller how far it got: false means that no launch cap was given, while true
        // with Failed set means that the launch itself went wrong.
        launched.Launch_Cap = true;
        Vorn::Launch_Calls::Clear();
        Invocation_Record record;
        SC::Initialize_Send(record, launch);
        // The process to be replaced goes to its successor under the name Previous. Clear comes
        // before this, so that nothing named for an earlier launch goes along, and the manifest
        // follows the cap it lists.
        Vorn::Launch_Calls::Send_Cap(record, "Previous", replaceable);
        Vorn::Launch_Calls::Send_Manifest(record);
        SC::Receive_Words(record, 1);
        SC::Receive_Caps(record, 4);
        SC::Invoke_Capability(record);
        SC::Delete_Cap(launch);
        launched.Failed = Call_Failed(record);
        if (!launched.Failed) {
            // The word count is read only if the answer says that it has words, and is 0
            // otherwise. First_Word is filled in either way and means something only when Words
            // isn't 0.
            launched.Words = Inv::Has_Flag(record, Invocation_Flag::SEND_WORDS)
                                 ? Inv::Sent_Word_Count(record)
                                 : 0;
            launched.First_Word = SC::Get_Word_32(record, 0);
            const int received = std::min(Inv::Sent_Cap_Count(record), Inv::Max_Caps);
            // Only the words of the answer are used. Its caps, up to four, are deleted so that
            // they don't stay with restore.
            for (int i = 0; i < received; ++i)
                SC::Delete_Cap(record.Caps[static_cast<std::size_t>(i)]);
        }
        return launched;
    }
    bool Taken_Over(Cap) override {
        // True only when the commit was answered and the answer was yes; a failed call is never
        // reported as a takeover.
        const bool committed = Replacement::Commit(replacement_);
        return !Replacement::Last_Call_Failed() && committed;
    }
    void End(Cap) override {
        // The release has to go through the client, so it comes before Close gives the client's
        // cap up.
        Replacement::Release(replacement_);
        Replacement::Close(replacement_);
    }

  private:
    Device* Disk(Number number, Device& device) {
        // A disk that wasn't given is null. One that was is opened at its first use, with the
        // flags counted from WHOLE_DISK: 19, 20 and 21 become 0, 1 and 2. It isn't opened again if
        // its geometry failed, and is then returned with a block size of 0.
        if (caps[number] == 0)
            return nullptr;
        if (!disks_open_[number - WHOLE_DISK]) {
            device.Open(caps[number]);
            disks_open_[number - WHOLE_DISK] = true;
        }
        return &device;
    }
    void Open_Storage_Side() {
        // Fetches the three method caps at the first storage call. The flag is set even when the
        // cap is missing, so this is tried only once and storage_ then stays at zeros.
        if (!storage_open_ && caps[STORAGE_RESTORE] != 0)
            SC::Get_Page(caps[STORAGE_RESTORE], Storage_First_Slot, storage_);
        storage_open_ = true;
    }
    void Open_Memory_Side() {
        // Every call on mem goes through here first, because memory_ may not be used before it is
        // initialized. As on the storage side, one try is all there is.
        if (!memory_open_ && caps[MEMORY_RESTORE] != 0)
            Memory_Restore::Initialize(memory_, caps[MEMORY_RESTORE]);
        memory_open_ = true;
    }
    // The interface of a restored process (cap 26), 0 when it has none.
    Cap Lookup(std::uint64_t process_id, std::uint64_t interface_id) {
        if (caps[INTERFACE_LOOKUP] == 0)
            return 0;
        // The process and the interface are each given as two words, low one first, followed by a
        // word of 0.
        const std::array<Word, 5> words{
            static_cast<Word>(process_id), static_cast<Word>(process_id >> 32),
            static_cast<Word>(interface_id), static_cast<Word>(interface_id >> 32), 0};
        return Call_For_Cap(caps[INTERFACE_LOOKUP], words);
    }
    // The first restored process that answers the interface.
    Cap Restored_Interface(std::uint64_t interface_id) {
        // Asks the processes one after another in the order the restorer holds them, so if several
        // have the interface the earliest wins. Before any process is restored the list gives
        // nothing and the answer is 0.
        for (const Checkpoint_Restore::Restored_Process& process : restorer_.Processes()) {
            const Cap found = Lookup(process.Id, interface_id);
            if (found != 0)
                return found;
        }
        return 0;
    }

    Console_Stream stream_{};
    Console::Writer console_{};
    std::array<std::uint8_t, Command_Line::Tag_Buffer_Size> tag_{};
    std::uint32_t tag_length_ = 0;
    bool tag_read_ = false;

    Log_Reader_Cap log_{};
    Heap_Cap heap_region_{};
    // Built before the constructor's body opens the region, so at that moment Base still answers
    // null. The heap must not be used until the constructor is done.
    Log::Heap heap_{heap_region_};

    Device whole_disk_{};
    Device core_{};
    Device boot_{};
    std::array<bool, 3> disks_open_{};
    Media_Tree tree_{};
    // Members are built in the order they are declared. The media, the restorer and the installer
    // take references to members above them, so they have to stay below those.
    Media::Media media_{tree_, console_};
    bool media_open_ = false;

    // Both are made at the first wait and kept for the later ones; one that couldn't be made stays
    // 0 and is tried again at the next wait.
    Cap signal_ = 0;
    Cap signal_queue_ = 0;

    // Indexed by the three slot constants at the top; its size is also how many caps are fetched.
    std::array<Cap, 3> storage_{};
    bool storage_open_ = false;
    Memory_Restore::Mem_Memory_Restore_Client memory_{};
    bool memory_open_ = false;
    // The runs of pages sent to mem since its last answer.
    static constexpr std::uint32_t Runs_Unanswered = 16;
    std::uint32_t runs_sent_ = 0;
    Replacer::Replacer_Client replacer_{};
    bool replacer_open_ = false;
    Replacement::Replacement_Client replacement_{};

    // These two work through this object for their calls, so Boot_System is both the owner of
    // their state and the provider of their services.
    Checkpoint_Restore::Restorer restorer_{log_, heap_, *this, console_};
    Installation::Installer installer_{media_, *this, console_};
};

void Boot_System::Wait_For_Key() {
    // The wait ends when the time is up, not when a key is pressed: the caller learns about a key
    // from Read_Status and waits again if there was none.
    if (signal_ == 0)
        signal_ = SC::Create_Signal_Cap(Key_Signal);
    if (signal_queue_ == 0) {
        Invocation_Record record;
        SC::Initialize_Send(record, Create_Endpoint);
        SC::Send_Word_64(record, I::Processes::Signalled::Signal_Endpoint);
        SC::Send_Word(record, 0);
        SC::Receive_Caps(record, 2);
        SC::Invoke_Capability(record);
        // The first of the two caps is the one received on. With fewer than two the endpoint
        // counts as not made.
        if (!Call_Failed(record) && Inv::Sent_Cap_Count(record) >= 2)
            signal_queue_ = record.Caps[0];
    }
    const std::array<Word, 1> units{Key_Wait_Units};
    const std::array<Cap, 1> signal{signal_};
    const Invocation_Record armed = Call(caps[TIMER], units, signal, 1);
    // Both the timer's acceptance and a signal to send are needed. If either is missing no signal
    // will come, and the receive below gets a time limit of 30,000,000 ns, or 30 ms, instead.
    const bool timed = !Call_Failed(armed) && signal_ != 0;
    // The timer answers with a cap that isn't needed here; kept, it would add one more for every
    // wait.
    if (!Call_Failed(armed) && Inv::Sent_Cap_Count(armed) > 0)
        SC::Delete_Cap(armed.Caps[0]);
    for (;;) {
        Invocation_Record record;
        SC::Initialize_Receive(record, signal_queue_);
        // Without the timer's signal the wait is a receive that ends by itself.
        if (!timed)
            SC::Send_Word_64(record, Key_Wait_Ns);
        SC::Receive_Words(record, 1);
        SC::Invoke_Capability(record);
        // An untimed wait is over after one receive, whatever it brought. Without an endpoint
        // there is nothing to receive on, and going round again would loop without end.
        if (!timed || signal_queue_ == 0)
            return;
        // Other signals may arrive on the same endpoint. Only a word with bit 8 set ends the wait:
        // 256 or 260 does, while 4 alone sends the loop round to receive again.
        if (!Call_Failed(record) && Inv::Sent_Word_Count(record) > 0 &&
            (SC::Get_Word_32(record, 0) & (1u << Key_Signal)) != 0)
            return;
    }
}

// The one instance; static, so that its buffers are not on the stack.
alignas(16) std::array<std::uint8_t, sizeof(Boot_System)> system_storage{};

} // namespace

void Run() {
    // The invoke buffer comes first, as the calls after it may need one. Then the caps are
    // fetched, 1 to 28, and only with the table complete can the library be given the signals cap
    // and Boot_System be built.
    SC::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
    for (Word k = 1; k <= Cap_Count; ++k)
        caps[k] = Fetch_Initial_Cap(k);
    // Nothing is fetched from the set after this, so its method isn't kept.
    SC::Delete_Cap(Cap_Set_Get);
    SC::Use_Capabilities(Create_Endpoint, 0, 0, caps[SIGNALS]);
    // Built in place in the static storage, which is as large as the object. Its destructor is
    // never run, since Stop doesn't return.
    Boot_System* system = new (system_storage.data()) Boot_System();
    Driver::Install_Driver(*system);
    // Reached only if the driver returns. It flushes the console and ends the process, so Run
    // never gets back to its caller.
    system->Stop();
}

} // namespace Restore::Boot_Caps
