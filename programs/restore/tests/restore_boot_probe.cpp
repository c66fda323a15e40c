// Restore's boot probe: a boot module in init's place that runs restore under vorn boot on the
// real disk modules of the install build. Started as module 1 with init's kernel caps, it
// launches Corvash, ata, the store, the partition table with a partition server for each
// partition type and the MBR's view, the install-media module and the page log by their
// numbers, with the caps init gives each, then restore with its 28 caps as init gives them. It
// then plays init's side of restore's requests: it serves restore's console (each line goes to
// COM1 as it is), its timer, and its request endpoint, reading every stream restore sends to
// its end and answering as init does; what it got is one line on COM1 each, beginning "probe: ".
// It ends when restore sends its outcome, or when nothing has happened for a minute of the
// machine's clock (restore stopped without one).
//
// Boot command line words of its own: "probe-checkpoint" writes a checkpoint entry into the log
// before restore runs (the log's framing as restore reads it); restore's own words
// (erase-hd0, update-hd0, self-tests) are restore's.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/caps/cap_set.hpp"
#include "library/interfaces/caps/constructor.hpp"
#include "library/interfaces/commands/registry.hpp"
#include "library/interfaces/common/resource.hpp"
#include "library/interfaces/modules/block_device.hpp"
#include "library/interfaces/modules/block_device_client.hpp"
#include "library/interfaces/modules/disk.hpp"
#include "library/interfaces/modules/init_requests.hpp"
#include "library/interfaces/modules/install_media.hpp"
#include "library/interfaces/modules/page_log.hpp"
#include "library/interfaces/modules/page_log_interface_1.hpp"
#include "library/interfaces/modules/page_log_interface_1_client.hpp"
#include "library/interfaces/modules/page_log_interface_2_client.hpp"
#include "library/interfaces/modules/page_log_interface_3.hpp"
#include "library/interfaces/modules/page_log_interface_4.hpp"
#include "library/interfaces/modules/page_log_interface_5.hpp"
#include "library/interfaces/modules/partition_setup_client.hpp"
#include "library/interfaces/modules/partition_table_client.hpp"
#include "library/interfaces/modules/storage_restore.hpp"
#include "library/interfaces/modules/store.hpp"
#include "library/interfaces/modules/store_interface_2.hpp"
#include "library/interfaces/modules/store_interface_4.hpp"
#include "library/interfaces/processes/heap_client.hpp"
#include "library/interfaces/processes/launch.hpp"
#include "library/interfaces/processes/process_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/writer.hpp"
#include "library/interfaces/time/timer.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/machine/disk_layout.hpp"
#include "programs/restore/tests/log_fixtures.hpp"
#include "testing/init_probe/init_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;
namespace I = Vorn::Interfaces;
namespace M = Vorn::Interfaces::Modules;
namespace Layout = Vorn::Machine::Disk_Layout;
namespace Init_Probe = Vorn::Testing::Init_Probe;
using Init_Probe::Console_Wrote;
using Init_Probe::Endpoint;
using Init_Probe::Get_Interface;
using Init_Probe::Invoke;
using Init_Probe::Invoke_For_Cap;
using Init_Probe::Launch;
using Init_Probe::Reply;
using Init_Probe::Say;
using Inv::Cap;
using Inv::Invocation_Flag;
using Inv::Invocation_Record;
using Inv::Word;

// Init's kernel caps, by number.
constexpr Cap Create_Process = 1, Create_Endpoint = 5, Exit = 8, Ticks = 13, Prime_Bank = 17,
              Port_Ranges = 21, Boot_Tags = 25, Create_Signal = 29;

// The install build's module numbers, as init numbers them.
constexpr Word Ata = 5, Store = 6, Install_Media = 7, Restore = 8, Partition_Table = 9,
               Partition_Server = 10, Corvash = 13, Page_Log = 15;

// Nothing for this long of the machine's clock: restore has stopped.
constexpr std::uint64_t Idle_Limit_Ms = 60'000;

// The clock answers with two 32-bit words, which are read back as one 64-bit count. The idle limit
// and the timers' due times are compared with this count.
std::uint64_t Now_Ms() {
    Invocation_Record record;
    SC::Initialize_Send(record, Ticks);
    SC::Receive_Words(record, 2);
    SC::Invoke_Capability(record);
    return SC::Get_Word_64(record, 0);
}

// Gets the boot tag's cap, then has the tag's bytes copied into a fixed 512-byte buffer. Nothing
// is cut at a NUL here: one at the end stays in the string, and Has_Word treats it as a separator.
std::string Command_Line() {
    const Cap tag = Invoke_For_Cap(Boot_Tags, {1});
    std::array<char, 512> text{};
    Invocation_Record record;
    SC::Initialize_Send(record, tag);
    SC::Send_Buffer(record, static_cast<Word>(text.size()), text.data(), true);
    SC::Receive_Words(record, 1);
    SC::Invoke_Capability(record);
    // Without a tag or a reply the line is empty. Has_Word then finds nothing, and the probe runs
    // as if no words had been given.
    if (tag == 0 || Inv::Failed(record))
        return {};
    // The answered length is capped at the buffer's size, so a longer tag is cut and never read
    // past the array.
    const std::size_t length = std::min<std::size_t>(SC::Get_Word_32(record, 0), text.size());
    // The first 8 bytes are the tag's header and are dropped: a length of 36 gives 28 characters.
    // A length of 8 or less gives an empty line, which also keeps length - 8 from wrapping.
    return length > 8 ? std::string(text.data() + 8, length - 8) : std::string();
}

// Matches whole words only, so a longer word that merely contains the one sought does not count.
// In "update-hd0 probe-checkpoint" the pieces compared are characters 0 to 9 and then 11 to 26.
bool Has_Word(const std::string& line, std::string_view word) {
    std::size_t at = 0;
    while (at <= line.size()) {
        // The separators are a blank and a NUL. The explicit length of 2 is needed, since a view
        // made from the literal alone would end before the NUL. With no separator left, the search
        // gives npos and min turns that into the line's end.
        const std::size_t end =
            std::min(line.find_first_of(std::string_view(" \0", 2), at), line.size());
        if (std::string_view(line).substr(at, end - at) == word)
            return true;
        // After the last piece this is one past the size, which ends the loop. A value equal to
        // the size is still allowed, as substr accepts it and gives an empty piece.
        at = end + 1;
    }
    return false;
}

// ---- the disk modules

struct Disks {
    // Zero means the device was not obtained. A partition that is absent from the table or does
    // not match the layout stays zero, and restore is then refused that cap number.
    Cap Store_Partition = 0, Log_Partition = 0, Bios_Boot = 0, Boot = 0, Mbr_View = 0;
    Cap Storage_Activation = 0, Storage_Restore = 0;
    Cap Media_Root = 0;
    // All four come from the one page log process. Log_Writer is used for the probe's own
    // checkpoint entry and is not among the caps given to restore.
    Cap Log_Devices = 0, Log_Writer = 0, Log_Reader = 0, Log_Reset = 0;
};

// The order follows the caps: the disk comes before the partition table and servers that work on
// it, and the store before the page log, which is given the store's log_regions cap.
Disks Launch_Disk_Modules() {
    Disks d;
    const Cap hd0_owner = Launch(Ata, 6, 5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const Cap hd0 = Get_Interface(hd0_owner, M::Disk::Disk_Interface, 0);
    const Cap media_disk = Get_Interface(hd0_owner, M::Disk::Disk_Interface, 1);
    const Cap store = Launch(Store, 7, 5, {0, Prime_Bank, 0, Create_Signal, 0, 0});
    d.Storage_Activation = Get_Interface(store, M::Store_Interface_2::Store_Interface_2_Interface);
    d.Storage_Restore = Get_Interface(store, M::Storage_Restore::Storage_Restore_Interface);
    const Cap log_regions = Get_Interface(store, M::Store_Interface_4::Store_Interface_4_Interface);

    const Cap table = Launch(Partition_Table, 10, 10, {0, hd0, Exit});
    M::Partition_Table::Client::Partition_Table_Client entries;
    // The client gets these as a bare array, so the position is what tells one method from
    // another. Keep the order release, count, get.
    const std::array<Cap, 3> table_caps{
        Get_Interface(table, I::Common::Resource::Release_Endpoint),
        Get_Interface(table, M::Partition_Table::Entry_Count_Endpoint),
        Get_Interface(table, M::Partition_Table::Get_Entry_Endpoint)};
    entries.Initialize_From_Method_Caps(table_caps);
    // Starts one more partition server process over hd0 for each call. Both first and last are
    // sectors inside the range, and block is the block size the device presents.
    const auto server = [&](Word owner, std::uint64_t first, std::uint64_t last, Word block) {
        const Cap process = Launch(Partition_Server, owner, 5, {0, hd0});
        M::Partition_Setup::Client::Partition_Setup_Client setup(
            Get_Interface(process, M::Partition_Setup::Partition_Setup_Interface));
        // The range and block size are set before the device cap is fetched, so the cap returned
        // already stands for the finished partition.
        setup.Setup(first, last, block);
        return Get_Interface(process, M::Block_Device::Block_Device_Interface);
    };
    // A failure part way keeps the devices already stored in d and leaves the others zero. The
    // probe reports it and carries on with what it has.
    try {
        const std::int32_t count = entries.Entry_Count();
        // Table entries are numbered from 1, so the count itself is a valid index.
        for (std::int32_t i = 1; i <= count; ++i) {
            const auto entry = entries.Get_Entry(i);
            for (const Layout::Partition& p : Layout::Partitions) {
                // An entry is recognised by its exact place and length in the machine's layout,
                // not by its index or a type. If either number differs, no server is started for
                // it.
                if (p.First_Sector != entry.First || p.Sector_Count != entry.Count)
                    continue;
                // The last sector is inclusive, hence the minus one: an entry at 2048 with 100
                // sectors is served as 2048 to 2147. The owner number follows the entry, so entry
                // 1 gets 11.
                const Cap device = server(static_cast<Word>(10 + i), entry.First,
                                          entry.First + entry.Count - 1, p.Block_Size);
                switch (p.Purpose) {
                case Layout::Role::BIOS_BOOT:
                    d.Bios_Boot = device;
                    break;
                case Layout::Role::BOOT:
                    d.Boot = device;
                    break;
                case Layout::Role::STORE:
                    d.Store_Partition = device;
                    break;
                case Layout::Role::LOG:
                    d.Log_Partition = device;
                    break;
                }
            }
        }
        entries.Release();
    } catch (const std::exception&) {
        Say("hd0's partition table cannot be read");
    }
    // Covers sectors 0 and 1 in 512-byte blocks. The range is fixed and not taken from the table,
    // so this view is set up even when the table could not be read.
    d.Mbr_View = server(18, 0, 1, 512);

    const Cap media = Launch(Install_Media, 8, 10, {0, media_disk});
    d.Media_Root = Get_Interface(media, M::Install_Media::Install_Media_Interface);
    const Cap page_log = Launch(Page_Log, 16, 13, {0, 0, log_regions, 0});
    d.Log_Devices =
        Get_Interface(page_log, M::Page_Log_Interface_1::Page_Log_Interface_1_Interface);
    d.Log_Writer = Get_Interface(page_log, M::Page_Log_Interface_2::Page_Log_Interface_2_Interface);
    d.Log_Reader = Get_Interface(page_log, M::Page_Log_Interface_3::Page_Log_Interface_3_Interface);
    d.Log_Reset = Get_Interface(page_log, M::Page_Log_Interface_4::Page_Log_Interface_4_Interface);
    return d;
}

// A consistent checkpoint entry in the log, as a checkpoint would leave it.
void Write_Checkpoint(const Disks& d) {
    // A failure at any step is only reported, and restore is still run afterwards.
    try {
        M::Page_Log_Interface_1::Client::Page_Log_Interface_1_Client devices(d.Log_Devices);
        M::Block_Device::Client::Block_Device_Client log(d.Log_Partition);
        // The log partition has to be known to the page log before an entry is begun, since the
        // entry's pages go to that device.
        devices.Add_Log_Device(log);
        M::Page_Log_Interface_2::Client::Page_Log_Interface_2_Client writer(d.Log_Writer);
        writer.Begin_Entry();
        const Restore_Tests::Made_Entry made = Restore_Tests::Make_Entry({});
        // Pages go out in groups of at most 16, each joined into one buffer. An entry of 35 pages
        // is sent as 16, 16 and 3.
        for (std::size_t first = 0; first < made.Pages.size(); first += 16) {
            const std::size_t count = std::min<std::size_t>(16, made.Pages.size() - first);
            std::vector<std::uint8_t> bytes;
            for (std::size_t i = 0; i < count; ++i)
                bytes.insert(bytes.end(), made.Pages[first + i].begin(),
                             made.Pages[first + i].end());
            writer.Append_Pages(bytes);
        }
        // Commit comes after the last group and gives the entry's position, which the report line
        // shows.
        const std::uint64_t entry = writer.Commit_Entry();
        Say("wrote a checkpoint entry of " + std::to_string(made.Pages.size()) + " pages at " +
            std::to_string(entry));
    } catch (const std::exception& e) {
        Say(std::string("the checkpoint entry was not written: ") + e.what());
    }
}

// ---- init's side of restore's requests

// The whole of a stream, read as init reads an image: in pieces of a page.
std::uint64_t Read_Stream(Cap stream) {
    // A cap that was not sent counts as an empty stream and gives 0 without a call.
    if (stream == 0)
        return 0;
    // Declared outside the try so that a read failing midway still reports what came before it.
    // The caller prints that count beside the announced size, where a short stream shows.
    std::uint64_t total = 0;
    try {
        I::Streams::Reader::Client::Reader_Client reader(stream);
        std::vector<std::uint8_t> page(4096);
        // A read of 0 bytes is the end of the stream; short reads are simply added. The page is
        // overwritten each time, as only the count matters: 4096, 4096 and 1000 give 9192.
        for (std::uint64_t got; (got = reader.Read(page)) > 0;)
            total += got;
    } catch (const std::exception&) {
        return total;
    }
    return total;
}

struct Timer {
    // An absolute time on Now_Ms's clock, not a delay.
    std::uint64_t Due = 0;
    // Held by the probe from the set-timer call until the timer fires, when it is deleted.
    Cap Signal = 0;
};

// Plays all of init's endpoints from a single loop. Each cap made by Endpoint carries a number,
// the calls arrive at one receive endpoint, and Handle picks its branch by that number. Only one
// call is handled at a time, so the members need no locking.
class Probe {
  public:
    Probe(const Disks& disks, Cap tag) : disks_(disks), tag_(tag) {}

    // The endpoints must exist before the launch, because restore is started with get_ and asks
    // for its other caps through it. The cap table is filled after the launch, since the heap cap
    // comes from the new process. That order works because restore's requests are answered only
    // once Serve runs.
    void Run() {
        requests_ = Endpoint(M::Init_Requests::Init_Requests_Interface);
        console_ = Endpoint(I::Streams::Writer::Writer_Interface);
        console_write_ = Endpoint(I::Streams::Writer::Write_Endpoint);
        timer_ = Endpoint(I::Time::Timer::Set_Timer_Endpoint);
        get_ = Endpoint(I::Caps::Cap_Set::Get_Cap_Endpoint);
        keeper_ = Endpoint(I::Commands::Registry::Add_Endpoint);
        server_ = Endpoint(I::Processes::Launch::Launch_Interface);
        const Cap restore = Launch(Restore, 9, 10, {}, get_);
        // Restore's heap is its own process's, which only its launch answers.
        Cap heap = 0;
        // On failure heap stays 0, and restore's request for cap 16 is answered with an error.
        try {
            I::Processes::Process::Client::Process_Client process(restore);
            auto client = process.Heap_Interface();
            heap = client.Get_Interface();
        } catch (const std::exception&) {
            Say("restore's heap cannot be had");
        }
        // The position in this list is the cap number restore asks for: 1 is the console, 16 the
        // heap, 19 the MBR view, 28 Create_Signal. The zeros keep the later numbers in place, so
        // removing one would shift every cap after it. The two port ranges cover a single port
        // each, 0x64 and 0x60.
        caps_ = {0,
                 console_,
                 disks_.Store_Partition,
                 disks_.Log_Partition,
                 disks_.Storage_Activation,
                 requests_,
                 disks_.Log_Devices,
                 disks_.Log_Reader,
                 0,
                 0,
                 0,
                 disks_.Storage_Restore,
                 0,
                 0,
                 Exit,
                 0,
                 heap,
                 disks_.Media_Root,
                 disks_.Log_Reset,
                 disks_.Mbr_View,
                 disks_.Bios_Boot,
                 disks_.Boot,
                 timer_,
                 Invoke_For_Cap(Port_Ranges, {2, 0, 0x64, 0x64}),
                 Invoke_For_Cap(Port_Ranges, {2, 0, 0x60, 0x60}),
                 tag_,
                 0,
                 0,
                 Create_Signal};
        Serve();
    }

  private:
    void Serve() {
        // Moved forward only by a received call. A timer that fires does not count as activity by
        // itself.
        std::uint64_t idle_since = Now_Ms();
        for (;;) {
            const std::uint64_t now = Now_Ms();
            Fire_Timers(now);
            // Wait until the idle limit or the nearest timer, whichever comes first. With the last
            // call at 1000 the limit is 61000; a timer due at 1500 brings the wait down to 1500.
            std::uint64_t until = idle_since + Idle_Limit_Ms;
            for (const Timer& t : timers_)
                until = std::min(until, t.Due);
            if (now >= idle_since + Idle_Limit_Ms) {
                Say("restore ended without an outcome");
                return;
            }
            Invocation_Record record;
            SC::Initialize_Receive(record, Init_Probe::Receive_Endpoint());
            // The wait is sent in nanoseconds, so 300 ms become 300,000,000. The comparison keeps
            // the unsigned subtraction from wrapping and makes 1 ms the shortest wait.
            SC::Send_Word_64(record, (until > now ? until - now : 1) * 1'000'000);
            // These limits match the arrays in Handle: 8 words, 4 caps and 4096 bytes. Change both
            // places together.
            SC::Receive_Words(record, 8);
            SC::Receive_Caps(record, 4);
            SC::Receive_Buffer(record, 4096);
            SC::Invoke_Capability(record);
            // A wait that runs out also ends here. The loop goes round without touching
            // idle_since, fires what has come due and checks the idle limit again.
            if (Inv::Failed(record))
                continue;
            idle_since = Now_Ms();
            if (Handle(record))
                return;
        }
    }

    // Signals each timer that is due and removes it, so a timer fires once and restore must set it
    // again for another.
    void Fire_Timers(std::uint64_t now) {
        for (auto t = timers_.begin(); t != timers_.end();) {
            if (t->Due > now) {
                ++t;
                continue;
            }
            Invocation_Record record;
            SC::Initialize_Send(record, t->Signal);
            // The signal is sent without waiting and without a reply cap, so the serving loop
            // cannot be held up by it.
            Inv::Clear_Flag(record, Invocation_Flag::BLOCK);
            Inv::Clear_Flag(record, Invocation_Flag::CREATE_REPLY_CAP);
            SC::Invoke_Capability(record);
            // The cap is deleted only after the signal was sent, and before erase drops the last
            // record of it.
            SC::Delete_Cap(t->Signal);
            t = timers_.erase(t);
        }
    }

    // True when the call was restore's outcome.
    bool Handle(const Invocation_Record& call) {
        const std::uint64_t endpoint = call.Endpoint();
        const int word_count = Inv::Sent_Word_Count(call);
        // Words and caps that were not sent stay zero, so the branches below can look at any index
        // without checking the count first.
        std::array<Word, 8> words{};
        for (int i = 0; i < word_count && i < 8; ++i)
            words[static_cast<std::size_t>(i)] = SC::Get_Word_32(call, i);
        std::array<Cap, 4> caps{};
        const int cap_count = std::min(Inv::Sent_Cap_Count(call), 4);
        for (int i = 0; i < cap_count; ++i)
            caps[static_cast<std::size_t>(i)] = call.Caps[static_cast<std::size_t>(i)];
        std::string text;
        // The text is a name or console output, depending on the call. The buffer is shrunk to the
        // number of bytes copied, so no trailing zeros end up in the text; a call without a buffer
        // leaves it empty.
        if (Inv::Has_Flag(call, Invocation_Flag::SEND_BUFFER)) {
            std::vector<std::uint8_t> bytes(4096);
            bytes.resize(SC::Copy_Storage_Array(call, bytes));
            text.assign(bytes.begin(), bytes.end());
        }
        const Cap reply = call.Reply_Cap;

        if (endpoint == I::Caps::Cap_Set::Get_Cap_Endpoint) {
            const Word k = words[0];
            // Number 0, numbers from 29 up and empty slots such as 8 are all refused with the same
            // error, so restore gets a definite answer for a cap it does not have.
            if (k >= 1 && k < caps_.size() && caps_[k] != 0)
                Reply(reply, {caps_[k]});
            else
                Reply(reply, {}, Inv::Error_Kind::REQUEST_ERROR);
            return false;
        }
        // The console takes two steps: a call on the interface cap is answered with the write
        // method's cap, and the text then arrives through that one.
        if (endpoint == I::Streams::Writer::Writer_Interface) {
            Reply(reply, {console_write_});
            return false;
        }
        if (endpoint == I::Streams::Writer::Write_Endpoint) {
            Console_Wrote(text);
            Reply(reply);
            return false;
        }
        if (endpoint == I::Time::Timer::Set_Timer_Endpoint) {
            // The word is a delay in milliseconds, added to the present time: 500 at 10,000 is due
            // at 10,500. A delay of 0 fires on the loop's next pass. A call without a signal cap
            // is answered but sets no timer.
            if (cap_count > 0 && caps[0] != 0)
                timers_.push_back({Now_Ms() + words[0], caps[0]});
            Reply(reply);
            return false;
        }
        // Reached through keeper_, which restore receives in the answer to a save. The name and
        // the presence of a server are reported and nothing is stored.
        if (endpoint == I::Commands::Registry::Add_Endpoint) {
            Say("kept " + text + (caps[0] != 0 ? " with its server" : " without a server"));
            Reply(reply);
            return false;
        }
        // Any other endpoint number is answered with an error, so its caller is not left waiting
        // for a reply.
        if (endpoint != M::Init_Requests::Init_Requests_Interface) {
            Reply(reply, {}, Inv::Error_Kind::INVALID_OPERATION);
            return false;
        }
        // The outcome is told from the other requests by carrying no caps at all; its first word
        // is the result. The answer goes out before returning true, which ends Serve.
        if (cap_count == 0) {
            Say("outcome " + std::to_string(words[0]) + (reply != 0 ? ", waited for" : ""));
            Reply(reply);
            return true;
        }
        // From here on the second word is the request's code and the first is the size announced
        // for its stream.
        const Word code = words[1];
        // Calling this reads the stream to its end, so it may be used once per stream. The reads
        // finish before the reply is sent, and a stream that breaks off shows as, say, "4096 of
        // 9192 bytes".
        const auto sized = [&](Cap stream) {
            const std::uint64_t got = Read_Stream(stream);
            return std::to_string(got) + " of " + std::to_string(words[0]) + " bytes";
        };
        // Cap 0 is the caps file and cap 1 the image; those after them are the required caps. As
        // cap_count is held to 4, the line reports at most 2 of these.
        if (code == 0 || code == 1) {
            const std::uint64_t list = Read_Stream(caps[0]);
            Say(std::string(code == 0 ? "launch " : "save ") + text + ": caps file " +
                std::to_string(list) + " bytes, image " + sized(caps[1]) + ", flags " +
                std::to_string(words[2]) + ", " + std::to_string(cap_count - 2) + " required caps");
            // Nothing is started here: a launch is answered as one init skipped, a save with
            // the keeper and a server of the probe's.
            if (code == 1)
                Reply(reply, {keeper_, server_});
            else
                Reply(reply);
            return false;
        }
        if (code == 2) {
            Say("copy " + text + ": " + sized(caps[0]));
            Reply(reply);
            return false;
        }
        // Both codes bring one stream, but only 93 carries a step number, in the third word.
        if (code == 93 || code == 94) {
            Say("exec test " + std::to_string(code) +
                (code == 93 ? " step " + std::to_string(words[2]) : "") + ": " + sized(caps[0]));
            Reply(reply);
            return false;
        }
        // The remaining codes hand over caps that are not streams to be read, so they are only
        // counted. Sent caps may be null: three caps with one zero are reported as 3 caps, 1 of
        // them none.
        int null = 0;
        for (int i = 0; i < cap_count; ++i)
            null += caps[static_cast<std::size_t>(i)] == 0 ? 1 : 0;
        Say("hand over " + std::to_string(code) + ": " + std::to_string(cap_count) + " caps, " +
            std::to_string(null) + " of them none");
        Reply(reply);
        return false;
    }

    // A reference, so the Disks object must outlive the probe. In main it is declared earlier and
    // is therefore destroyed later.
    const Disks& disks_;
    Cap tag_;
    Cap requests_ = 0, console_ = 0, console_write_ = 0, timer_ = 0, get_ = 0, keeper_ = 0,
        server_ = 0;
    // 29 slots for numbers 0 to 28; slot 0 is unused because cap numbers start at 1.
    std::array<Cap, 29> caps_{};
    // Kept in the order they were set, not by due time, which is why Serve and Fire_Timers go
    // through the whole list.
    std::vector<Timer> timers_;
};

} // namespace

// The steps build on each other: Init_Probe is started first, then Corvash, whose constructor the
// later launches need for their cap sets, then the disk modules, and restore last.
int main() {
    Init_Probe::Start({Create_Process, Create_Endpoint, Create_Signal, Port_Ranges});
    const std::string line = Command_Line();

    // The modules' caps in a Corvash cap set, whose get method is their cap 2; Corvash itself
    // gets its caps directly.
    const Cap corvash = Launch(Corvash, 14, 5, {Exit});
    Init_Probe::Use_Cap_Sets(Get_Interface(corvash, I::Caps::Constructor::Create_Endpoint));
    const Cap corvash_stop = Get_Interface(corvash, I::Common::Resource::Release_Endpoint);
    const Disks disks = Launch_Disk_Modules();
    // Must come before the probe runs, so that restore finds the entry when it reads the log.
    if (Has_Word(line, "probe-checkpoint"))
        Write_Checkpoint(disks);
    Probe probe(disks, Invoke_For_Cap(Boot_Tags, {1}));
    probe.Run();
    // Lines still held back get a closing line feed here, the last output before the process
    // exits.
    if (Init_Probe::Holds_Lines())
        Console_Wrote("\n");
    // Corvash is released only now, after restore is done, because the modules' cap sets live in
    // it. Exit has to follow, as it ends this process.
    Invoke(corvash_stop);
    Invoke(Exit);
    return 0;
}
