// The page log over the log partition's device.
#include "platform/servers/page_log/page_log.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/kernel/system_calls.hpp"

namespace Vorn::Platform::Page_Log {

namespace {
namespace SC = System_Calls;
using Log_Format::Page_Size;
// The log's own id, kept in its header and every entry: entries of another log are not read.
constexpr std::uint64_t Log_Id = 0x564F524E'4C4F4731ull; // "VORNLOG1"
} // namespace

// ---- the partition's pages

bool Device_Pages::Open() {
    try {
        const auto geometry = client_.Geometry();
        // Zero is tested first because the remainder below would divide by it. A page must be a
        // whole number of blocks, or pages could not be addressed by block number.
        if (geometry.Block_Size == 0 || geometry.Block_Size > Page_Size ||
            Page_Size % geometry.Block_Size != 0)
            return false;
        blocks_per_page_ = Page_Size / geometry.Block_Size;
        // Blocks that do not fill a last page are left out: with 512-byte blocks a page has 8, and
        // 1001 blocks give 125 pages.
        pages_ = geometry.Block_Count / blocks_per_page_;
        return pages_ > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// A page is in one window at most: windows start at multiples of their size, and one is filled
// only after this search found none. Forget relies on that when it empties a single window. A
// Count of 0 marks a window that holds nothing.
Device_Pages::Window* Device_Pages::Window_Of(std::uint64_t page) {
    for (Window& window : windows_)
        if (window.Count != 0 && page >= window.First && page - window.First < window.Count)
            return &window;
    return nullptr;
}

bool Device_Pages::Transfer(std::uint64_t page, std::uint64_t count, const std::uint8_t* bytes,
                            bool write) {
    // The order matters: page is known to be below pages_ before the subtraction, which therefore
    // cannot wrap, and page + count is never formed.
    if (count == 0 || count > Max_Pages_A_Call || page >= pages_ || count > pages_ - page)
        return false;
    const auto length = static_cast<Word>(count * Page_Size);
    Invocation::Invocation_Record record;
    try {
        // Getting a method's cap can throw; it is turned into false like the other failures of a
        // transfer.
        SC::Initialize_Send(record, write ? client_.Write_Blocks_Method_Cap()
                                          : client_.Read_Blocks_Method_Cap());
    } catch (const std::exception&) {
        return false;
    }
    // The device counts in blocks: with 8 blocks to a page, page 3 starts at block 24.
    SC::Send_Word_64(record, page * blocks_per_page_);
    SC::Send_Word(record, static_cast<Word>(count * blocks_per_page_));
    // For a read the last argument is true and the call fills the buffer through this pointer,
    // although it is declared const. The memory handed in for a read must therefore be writable.
    SC::Send_Buffer(record, length, bytes, !write);
    if (!write)
        SC::Receive_Words(record, 1);
    SC::Invoke_Capability(record);
    if (Invocation::Failed(record))
        return false;
    // A read's answer is the pages, whole.
    return write || (SC::Get_Word_32(record, 0) == length && record.Buffer_Length == length);
}

// Reads the window of pages that holds the page (windows start at multiples of their size, so
// that pages read before and after it land in the same one) into the window used longest ago.
Device_Pages::Window* Device_Pages::Fill_Window(std::uint64_t page) {
    // An empty window is taken as soon as one is found; otherwise the one with the smallest Used
    // loses its pages.
    Window* oldest = &windows_[0];
    for (Window& window : windows_)
        if (window.Count == 0 || window.Used < oldest->Used) {
            oldest = &window;
            if (window.Count == 0)
                break;
        }
    // With windows of 16 pages, page 35 is read as part of pages 32 to 47. The last window is cut
    // short where the partition ends.
    const std::uint64_t first = page - page % Read_Ahead_Pages;
    const std::uint64_t count = std::min<std::uint64_t>(Read_Ahead_Pages, pages_ - first);
    // Emptied before its bytes are overwritten: should the transfer fail, the window must not go
    // on claiming its old pages with other bytes in it.
    oldest->Count = 0;
    oldest->Bytes.resize(count * Page_Size);
    if (!Transfer(first, count, oldest->Bytes.data(), false))
        return nullptr;
    oldest->First = first;
    oldest->Count = count;
    return oldest;
}

void Device_Pages::Forget(std::uint64_t page) {
    // The whole window is dropped, not just the one page, so the next read of a neighbour goes to
    // the device again.
    if (Window* window = Window_Of(page))
        window->Count = 0;
}

bool Device_Pages::Read_Page(std::uint64_t page, std::span<std::uint8_t, Page_Size> into) {
    // Pages still waiting in the run are sent first, so that a read sees what was written before
    // it. A run that cannot be sent fails the read.
    if (page >= pages_ || !Send())
        return false;
    Window* window = Window_Of(page);
    if (window == nullptr)
        window = Fill_Window(page);
    if (window == nullptr)
        return false;
    // The running number of reads serves as the clock by which Fill_Window finds the window used
    // longest ago.
    window->Used = ++reads_;
    const auto at = static_cast<std::ptrdiff_t>((page - window->First) * Page_Size);
    std::copy(window->Bytes.begin() + at, window->Bytes.begin() + at + Page_Size, into.begin());
    return true;
}

bool Device_Pages::Read_Pages(std::uint64_t page, std::uint64_t count,
                              std::span<std::uint8_t> into) {
    // The range and the room in the buffer are settled before the waiting run is sent, so a
    // refused call has no effect on the device.
    if (page >= pages_ || count > pages_ - page || into.size() < count * Page_Size || !Send())
        return false;
    // Pages a window holds already are taken from it.
    if (const Window* window = Window_Of(page);
        window != nullptr && count <= window->Count - (page - window->First)) {
        const auto at = static_cast<std::ptrdiff_t>((page - window->First) * Page_Size);
        std::copy_n(window->Bytes.begin() + at, count * Page_Size, into.begin());
        return true;
    }
    // These reads go straight into the caller's buffer and leave the windows as they are. With 64
    // pages a call, 150 pages go as 64, 64 and 22. After a failure the parts already read stay in
    // the buffer.
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t part = std::min<std::uint64_t>(Max_Pages_A_Call, count - done);
        if (!Transfer(page + done, part, into.data() + done * Page_Size, false))
            return false;
        done += part;
    }
    return true;
}

// Pages that follow one another are gathered into a run and go out in one transfer. True therefore
// means only that the page was accepted: a failure to write it shows at a later Send, which a
// further write, a read or a flush may bring about.
bool Device_Pages::Write_Page(std::uint64_t page, std::span<const std::uint8_t, Page_Size> bytes) {
    if (page >= pages_)
        return false;
    // A window holding the page would give the old bytes to later reads.
    Forget(page);
    // The addresses are compared as numbers because the page may come from memory that has nothing
    // to do with the lent buffer.
    const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
    const auto lent_at = reinterpret_cast<std::uintptr_t>(lent_.data());
    // True only when the whole page lies inside the lent buffer. The size is checked before
    // Page_Size is taken from it, since a smaller buffer would make the difference wrap.
    const bool lent = !lent_.empty() && at >= lent_at && lent_.size() >= Page_Size &&
                      at - lent_at <= lent_.size() - Page_Size;
    if (run_pages_ != 0) {
        // A run is sent from one stretch of memory, so it cannot mix copied and lent pages. A run
        // of 3 from page 10 takes only page 13 and, if lent, only bytes that lie 12288 after its
        // start.
        const bool follows =
            page == run_first_ + run_pages_ && run_pages_ < Max_Pages_A_Call &&
            (run_lent_ == nullptr ? !lent
                                  : lent && at == reinterpret_cast<std::uintptr_t>(run_lent_) +
                                                      run_pages_ * Page_Size);
        if (!follows && !Send())
            return false;
    }
    // Also reached after the Send above has emptied the run, so a page that does not follow starts
    // the next one.
    if (run_pages_ == 0) {
        run_first_ = page;
        run_lent_ = lent ? bytes.data() : nullptr;
    }
    // Lent pages are not copied: only their start is kept, and the buffer has to stay as it is
    // until Send.
    if (run_lent_ == nullptr)
        run_.insert(run_.end(), bytes.begin(), bytes.end());
    ++run_pages_;
    return true;
}

bool Device_Pages::Send() {
    if (run_pages_ == 0)
        return true;
    const bool sent =
        Transfer(run_first_, run_pages_, run_lent_ != nullptr ? run_lent_ : run_.data(), true);
    // The run is emptied whether or not the transfer went through. Failed pages are not tried
    // again, and the false returned here is the only sign of them.
    run_.clear();
    run_pages_ = 0;
    run_lent_ = nullptr;
    return sent;
}

bool Device_Pages::Flush() {
    // The device can flush only what it has been given, so the waiting run goes first.
    if (!Send())
        return false;
    try {
        client_.Flush();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- the caps

void Page_Log::Serve() {
    // Page_Log_Interface_2 first: its endpoints are also Page_Log's, and its own stub answers
    // them.
    M::Page_Log_Interface_1::Server::Attach(context_, *this);
    M::Page_Log_Interface_2::Server::Attach(context_, *this);
    M::Page_Log_Interface_3::Server::Attach(context_, *this);
    M::Page_Log_Interface_4::Server::Attach(context_, *this);
    M::Page_Log_Interface_5::Server::Attach(context_, *this);
    M::Page_Log::Server::Attach(context_, *this);
}

// Like the five after it, this asks the interface's server part for a cap on the same context_
// that Serve attaches this object to.
Cap Page_Log::Page_Log_Interface_1_Cap() {
    return M::Page_Log_Interface_1::Server::Cap_Of(
        context_, *this, M::Page_Log_Interface_1::Page_Log_Interface_1_Interface);
}
Cap Page_Log::Page_Log_Interface_2_Cap() {
    return M::Page_Log_Interface_2::Server::Cap_Of(
        context_, *this, M::Page_Log_Interface_2::Page_Log_Interface_2_Interface);
}
Cap Page_Log::Page_Log_Interface_3_Cap() {
    return M::Page_Log_Interface_3::Server::Cap_Of(
        context_, *this, M::Page_Log_Interface_3::Page_Log_Interface_3_Interface);
}
Cap Page_Log::Page_Log_Interface_4_Cap() {
    return M::Page_Log_Interface_4::Server::Cap_Of(
        context_, *this, M::Page_Log_Interface_4::Page_Log_Interface_4_Interface);
}
Cap Page_Log::Page_Log_Interface_5_Cap() {
    return M::Page_Log_Interface_5::Server::Cap_Of(
        context_, *this, M::Page_Log_Interface_5::Page_Log_Interface_5_Interface);
}
Cap Page_Log::Page_Log_Cap() {
    return M::Page_Log::Server::Cap_Of(context_, *this, M::Page_Log::Page_Log_Interface);
}

// ---- the device

void Page_Log::Add_Log_Device(M::Block_Device::Block_Device_Object& device) {
    // A second device is refused before anything is opened, since the log in use refers to the
    // first one's pages.
    if (device_)
        throw std::logic_error("page log: it has its log device already");
    auto pages = std::make_unique<Device_Pages>(device.Block_Device_Cap());
    if (!pages->Open())
        throw std::runtime_error("page log: the log device is not a disk of whole pages");
    auto log = std::make_unique<Log_Format::Log>(*pages);
    // A blank partition gets a new header. A damaged log is kept all the same, so that its state
    // can be asked for, while Writable turns away whatever would change it.
    switch (log->Open()) {
    case Log_Format::Log_State::BLANK:
        // Format's pages may still be waiting in the run, so the header counts as written only
        // once Send has succeeded too.
        if (!log->Format(Log_Id) || !pages->Send())
            console_.Put_Line("page log: the new log's header cannot be written");
        break;
    case Log_Format::Log_State::DAMAGED:
        console_.Put_Line("page log: both copies of the log's header are damaged; the log is "
                          "not read or written");
        break;
    case Log_Format::Log_State::VALID:
        break;
    }
    // The members are set last, so an exception above leaves the object without a device. The log
    // was made on the Device_Pages object itself; moving the unique_ptr leaves that object where
    // it is.
    device_ = std::move(pages);
    log_ = std::move(log);
}

Log_Format::Log& Page_Log::Readable(const char* what) {
    if (!log_)
        throw std::logic_error(std::string("page log: ") + what + ": no log device yet");
    return *log_;
}

Log_Format::Log& Page_Log::Writable(const char* what) {
    Log_Format::Log& log = Readable(what);
    // Whatever changes the log comes through here: a new system, and beginning, filling or
    // committing an entry.
    if (log.State() != Log_Format::Log_State::VALID)
        throw std::runtime_error(std::string("page log: ") + what + ": the log is damaged");
    return log;
}

// ---- reading

std::uint64_t Page_Log::First_Entry() {
    // Without a device this and the three queries after it answer 0, as if the log were empty;
    // Entry_Pages and the page reads throw through Readable.
    return log_ ? log_->First_Entry() : 0;
}

std::uint64_t Page_Log::Next_Entry(std::uint64_t entry) {
    return log_ ? log_->Next_Entry(entry) : 0;
}

std::uint64_t Page_Log::Restorable_From() {
    return log_ ? log_->Restorable_From() : 0;
}

std::uint64_t Page_Log::Last_Entry() {
    return log_ ? log_->Last_Entry() : 0;
}

std::uint64_t Page_Log::Entry_Pages(std::uint64_t entry) {
    const auto pages = Readable("entry pages").Entry_Pages(entry);
    if (!pages)
        throw std::range_error("page log: no entry at that position");
    return *pages;
}

std::uint64_t Page_Log::Read_Page(std::uint64_t entry, Word page, std::span<std::uint8_t> data) {
    if (data.size() < Page_Size)
        throw std::range_error("page log: read page: the buffer is smaller than a page");
    // The page is read into a buffer of its own and copied only on success, so a failed read
    // leaves the caller's data as it was.
    Log_Format::Page bytes{};
    if (!Readable("read page").Read_Page(entry, page, bytes))
        throw std::runtime_error("page log: no such page, or it cannot be read or fails its check");
    std::copy(bytes.begin(), bytes.end(), data.begin());
    return Page_Size;
}

std::uint64_t Page_Log::Read_Pages(std::uint64_t entry, Word first, std::span<std::uint8_t> data) {
    // Only whole pages are read: a buffer of 10000 bytes has room for 2, and its last 1808 bytes
    // are not touched.
    const std::size_t room = std::min<std::size_t>(data.size() / Page_Size, Max_Pages_A_Call);
    if (room == 0)
        throw std::range_error("page log: read pages: the buffer is smaller than a page");
    // Read straight into the call's buffer: the device's transfers leave the invoke buffer it
    // lies in alone.
    const std::uint64_t pages =
        Readable("read pages").Read_Pages(entry, first, data.first(room * Page_Size));
    if (pages == 0)
        throw std::runtime_error("page log: no such page, or it cannot be read or fails its check");
    // The answer is in bytes, while the log counts pages. It can be less than the buffer's size.
    return pages * Page_Size;
}

void Page_Log::New_System() {
    if (!Writable("new system").New_System())
        throw std::runtime_error("page log: the log's header cannot be written");
}

// ---- writing

void Page_Log::Begin_Entry() {
    // A failed start also clears writing_, so the appends and the commit that might follow are
    // refused.
    writing_ = Writable("begin entry").Begin_Entry();
    pages_written_ = 0;
    if (!writing_)
        throw std::runtime_error("page log: the log is full");
}

std::uint64_t Page_Log::Append_Pages(std::span<const std::uint8_t> data) {
    Log_Format::Log& log = Writable("append pages");
    if (!writing_)
        throw std::logic_error("page log: no entry is begun");
    // Checked before anything is lent or appended, so a buffer of the wrong size leaves the begun
    // entry open.
    if (data.empty() || data.size() % Page_Size != 0 || data.size() / Page_Size > Max_Pages_A_Call)
        throw std::range_error("page log: append pages: not 1 to 64 whole pages");
    // Written from the call's buffer as they lie, and sent before the call ends: the device's
    // transfers leave the invoke buffer alone.
    device_->Lend(data);
    bool appended = true;
    for (std::size_t at = 0; at < data.size() && appended; at += Page_Size) {
        appended = log.Append_Page(data.subspan(at).first<Page_Size>());
        if (appended)
            ++pages_written_;
    }
    // Send stands on the left so that it runs even when a page was refused: the run may still
    // point into this call's buffer and must be gone before the loan ends.
    appended = device_->Send() && appended;
    // The loan ends with the call. If it stayed, a later page at the same address would be taken
    // for a lent one and not copied.
    device_->Lend({});
    if (!appended) {
        // A failure gives up the whole entry: further appends and the commit are refused until
        // Begin_Entry is called again.
        writing_ = false;
        throw std::runtime_error("page log: the entry does not fit the log, or cannot be written");
    }
    // The count runs over the whole entry, not this call: appending 64 pages and then 22 answers
    // 64 and then 86. The checkpoint writer compares it with the last page it sent.
    return pages_written_;
}

std::uint64_t Page_Log::Commit_Entry() {
    Log_Format::Log& log = Writable("commit entry");
    if (!writing_)
        throw std::logic_error("page log: no entry is begun");
    // Cleared before the commit is tried, so an entry whose commit fails cannot be committed a
    // second time.
    writing_ = false;
    const std::uint64_t position = log.Commit_Entry();
    if (position == 0)
        throw std::runtime_error("page log: the entry does not fit the log, or cannot be written");
    // The log's header after the entry goes to the device now (to the disk with the next flush;
    // a reader takes the entry without it).
    device_->Send();
    return position;
}

bool Page_Log::On_Disk(std::uint64_t entry) {
    // Entries are flushed before their header, and their header before the commit answers.
    return log_ && entry != 0 && log_->Entry_Pages(entry).has_value();
}

} // namespace Vorn::Platform::Page_Log
