// The checkpoint's boot probe: a boot module in init's place that runs a whole checkpoint cycle
// under one vorn boot, on the real modules of the other build (mem, ata, the store, the
// partition table and servers, the process builder, Corvash, the page log) and the real restore.
// Started as module 1 with init's kernel caps, it launches the modules by their numbers with the
// caps init gives each, then looks at hd0's log partition:
//   - no checkpoint on it: it starts two counters (build/tests/checkpoint_counter) from their
//     image through the process builder, as init starts installed programs, lets them count,
//     lets the first call the second (which holds the call), asks the checkpoint module for a
//     checkpoint as init does before its restart (the module writes it into the log), lets the
//     second count again and restarts the machine (kernel cap 24);
//   - a checkpoint on it: it launches restore with its caps as init gives them, plays init's side
//     of restore's requests (its console lines go to COM1 as they are) and, once restore has
//     ended, finds the restored counters by name (the kernel's process readings) and their
//     endpoints (the kernel's interface lookup, restore's cap 26) and reads what they hold.
// What it sees is one "probe: " line each on COM1. It ends through the exit cap.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/caps/cap_set.hpp"
#include "library/interfaces/caps/constructor.hpp"
#include "library/interfaces/common/resource.hpp"
#include "library/interfaces/modules/block_device.hpp"
#include "library/interfaces/modules/block_device_client.hpp"
#include "library/interfaces/modules/built_process_client.hpp"
#include "library/interfaces/modules/checkpoint.hpp"
#include "library/interfaces/modules/disk.hpp"
#include "library/interfaces/modules/image_region_client.hpp"
#include "library/interfaces/modules/init_requests.hpp"
#include "library/interfaces/modules/mem_builder_memory.hpp"
#include "library/interfaces/modules/mem_heap_bounds.hpp"
#include "library/interfaces/modules/mem_memory_restore.hpp"
#include "library/interfaces/modules/mem_page_log_memory.hpp"
#include "library/interfaces/modules/mem_restore_memory.hpp"
#include "library/interfaces/modules/page_log_interface_1.hpp"
#include "library/interfaces/modules/page_log_interface_1_client.hpp"
#include "library/interfaces/modules/page_log_interface_2.hpp"
#include "library/interfaces/modules/page_log_interface_3.hpp"
#include "library/interfaces/modules/page_log_interface_5.hpp"
#include "library/interfaces/modules/partition_setup_client.hpp"
#include "library/interfaces/modules/partition_table_client.hpp"
#include "library/interfaces/modules/process_builder.hpp"
#include "library/interfaces/modules/process_builder_client.hpp"
#include "library/interfaces/modules/region_maker_client.hpp"
#include "library/interfaces/modules/storage_restore.hpp"
#include "library/interfaces/modules/store.hpp"
#include "library/interfaces/modules/store_client.hpp"
#include "library/interfaces/modules/store_interface_2.hpp"
#include "library/interfaces/modules/store_interface_4.hpp"
#include "library/interfaces/processes/heap.hpp"
#include "library/interfaces/streams/writer.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/machine/disk_layout.hpp"
#include "platform/servers/disk_formats/checkpoint_log.hpp"
#include "testing/init_probe/init_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;
namespace I = Vorn::Interfaces;
namespace M = Vorn::Interfaces::Modules;
namespace Layout = Vorn::Machine::Disk_Layout;
namespace Log_Format = Vorn::Platform::Checkpoint_Log;
namespace Init_Probe = Vorn::Testing::Init_Probe;
using Init_Probe::Console_Wrote;
using Init_Probe::Endpoint;
using Init_Probe::Invoke;
using Init_Probe::Invoke_For_Cap;
using Init_Probe::Launch;
using Init_Probe::Reply;
using Init_Probe::Say;
using Init_Probe::Sleep_A_Little;
using Inv::Cap;
using Inv::Invocation_Flag;
using Inv::Invocation_Record;
using Inv::Word;

// Init's kernel caps, by number.
constexpr Cap Create_Process = 1, Create_Endpoint = 5, Rescind = 6, Exit = 8, Image_Maker = 11,
              Take_Checkpoint = 14, Checkpoint_Pages = 15, Prime_Bank = 17, Restore_Process = 18,
              Resume_Process = 19, Restore_Interrupt = 20, Port_Ranges = 21, Restart = 24,
              Restore_Derivations = 28, Create_Signal = 29, Process_State = 33,
              Interface_Lookup = 34, Checkpoint_Done = 35, Readings = 43;

// The other build's module numbers, as init numbers them.
constexpr Word Mem = 3, Ata = 5, Store = 6, Restore = 7, Partition_Table = 8, Partition_Server = 9,
               Process_Builder = 10, Corvash = 12, Checkpoint_Module = 13, Page_Log = 14;

// The counter's own endpoint (counter.cpp).
constexpr std::uint64_t Counter_Endpoint = 0x434F554E'54455231ull;

// Nothing for this long of the machine's clock: restore has stopped.
constexpr std::uint64_t Idle_Limit_Ms = 60'000;

// A call that is not waited for, without reply cap.
void Send(Cap cap, std::initializer_list<Word> words, std::initializer_list<Cap> caps = {}) {
    Invocation_Record record;
    SC::Initialize_Send(record, cap);
    Inv::Clear_Flag(record, Invocation_Flag::BLOCK);
    Inv::Clear_Flag(record, Invocation_Flag::CREATE_REPLY_CAP);
    for (const Word w : words)
        SC::Send_Word(record, w);
    for (const Cap c : caps)
        SC::Send_Cap(record, c);
    SC::Invoke_Capability(record);
}

// A call with a reply cap that is not waited for: nobody takes its answer.
void Call_Unwaited(Cap cap, std::initializer_list<Word> words) {
    Invocation_Record record;
    SC::Initialize_Send(record, cap);
    Inv::Clear_Flag(record, Invocation_Flag::BLOCK);
    for (const Word w : words)
        SC::Send_Word(record, w);
    SC::Invoke_Capability(record);
}

// What the module published, asked for up to 20 ms.
Cap Get_Interface(Cap process, std::uint64_t id, Word index = 0) {
    return Init_Probe::Get_Interface(process, id, index, 20);
}

// ---- the modules

struct Modules {
    Cap Store_Partition = 0, Log_Partition = 0;
    Cap Storage_Activation = 0, Storage_Restore = 0, Store_Banks = 0;
    Cap Log_Devices = 0, Log_Writer = 0, Log_Reader = 0, Log_Status = 0;
    Cap Memory_Restore = 0, Restore_Memory = 0, Heap_9 = 0;
    Cap Builder = 0;
    Cap Checkpoint = 0; // the checkpoint module's interface
};

Modules Launch_Modules() {
    Modules m;
    const Cap mem =
        Launch(Mem, 4, 2, {0, 3, 4, 9, Prime_Bank, 30, 31, 32, 33, 36, 37, 38, 39, 40, 42, 29});
    const Cap builder_memory =
        Get_Interface(mem, M::Mem_Builder_Memory::Mem_Builder_Memory_Interface);
    m.Memory_Restore = Get_Interface(mem, M::Mem_Memory_Restore::Mem_Memory_Restore_Interface);
    m.Restore_Memory = Get_Interface(mem, M::Mem_Restore_Memory::Mem_Restore_Memory_Interface);
    const Cap page_log_memory =
        Get_Interface(mem, M::Mem_Page_Log_Memory::Mem_Page_Log_Memory_Interface);
    m.Heap_9 = Get_Interface(mem, I::Processes::Heap::Heap_Interface, 9);
    const Cap heap_7 = Get_Interface(mem, I::Processes::Heap::Heap_Interface, 7);
    const Cap bounds_7 = Get_Interface(mem, M::Mem_Heap_Bounds::Mem_Heap_Bounds_Interface, 7);

    const Cap disks = Launch(Ata, 6, 5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const Cap hd0 = Get_Interface(disks, M::Disk::Disk_Interface, 0);
    const Cap store = Launch(Store, 7, 5, {0, Prime_Bank, 36, Create_Signal, heap_7, bounds_7});
    m.Store_Banks = Get_Interface(store, M::Store::Store_Interface);
    m.Storage_Activation = Get_Interface(store, M::Store_Interface_2::Store_Interface_2_Interface);
    m.Storage_Restore = Get_Interface(store, M::Storage_Restore::Storage_Restore_Interface);
    const Cap log_regions = Get_Interface(store, M::Store_Interface_4::Store_Interface_4_Interface);

    const Cap builder =
        Launch(Process_Builder, 12, 5, {Rescind, 0, builder_memory, Image_Maker, Prime_Bank});
    m.Builder = Get_Interface(builder, M::Process_Builder::Launch_Image_Endpoint);

    const Cap table = Launch(Partition_Table, 10, 10, {0, hd0, Exit});
    M::Partition_Table::Client::Partition_Table_Client entries;
    const std::array<Cap, 3> table_caps{
        Get_Interface(table, I::Common::Resource::Release_Endpoint),
        Get_Interface(table, M::Partition_Table::Entry_Count_Endpoint),
        Get_Interface(table, M::Partition_Table::Get_Entry_Endpoint)};
    entries.Initialize_From_Method_Caps(table_caps);
    try {
        const std::int32_t count = entries.Entry_Count();
        for (std::int32_t i = 1; i <= count; ++i) {
            const auto entry = entries.Get_Entry(i);
            for (const Layout::Partition& p : Layout::Partitions) {
                if (p.First_Sector != entry.First || p.Sector_Count != entry.Count ||
                    (p.Purpose != Layout::Role::STORE && p.Purpose != Layout::Role::LOG))
                    continue;
                const Cap process = Launch(Partition_Server,
                                           p.Purpose == Layout::Role::STORE ? 11 : 17, 5, {0, hd0});
                M::Partition_Setup::Client::Partition_Setup_Client setup(
                    Get_Interface(process, M::Partition_Setup::Partition_Setup_Interface));
                setup.Setup(entry.First, entry.First + entry.Count - 1, p.Block_Size);
                const Cap device = Get_Interface(process, M::Block_Device::Block_Device_Interface);
                (p.Purpose == Layout::Role::STORE ? m.Store_Partition : m.Log_Partition) = device;
            }
        }
        entries.Release();
    } catch (const std::exception&) {
        Say("hd0's partition table cannot be read");
    }

    const Cap page_log = Launch(Page_Log, 16, 13, {0, 16, log_regions, page_log_memory});
    m.Log_Devices =
        Get_Interface(page_log, M::Page_Log_Interface_1::Page_Log_Interface_1_Interface);
    m.Log_Writer = Get_Interface(page_log, M::Page_Log_Interface_2::Page_Log_Interface_2_Interface);
    m.Log_Reader = Get_Interface(page_log, M::Page_Log_Interface_3::Page_Log_Interface_3_Interface);
    m.Log_Status = Get_Interface(page_log, M::Page_Log_Interface_5::Page_Log_Interface_5_Interface);

    // The checkpoint module with init's twelve caps (no console, timer, mem or store views here:
    // the host's kernel writes the memory and storage tables itself).
    const Cap checkpoint = Launch(Checkpoint_Module, 15, 14,
                                  {0, 0, Take_Checkpoint, Checkpoint_Pages, 0, m.Log_Writer, 0,
                                   Checkpoint_Done, m.Log_Status, Create_Signal, 0, 0});
    m.Checkpoint = Get_Interface(checkpoint, M::Checkpoint::Checkpoint_Interface);
    return m;
}

// Whether the log partition holds an entry, read from its blocks as they lie.
class Partition_Pages final : public Log_Format::Page_Device {
  public:
    explicit Partition_Pages(Cap device) : client_(device) {}
    std::uint64_t Page_Count() override { return client_.Geometry().Block_Count / 8; }
    bool Read_Page(std::uint64_t page,
                   std::span<std::uint8_t, Log_Format::Page_Size> into) override {
        return client_.Read_Blocks(page * 8, 8, into) == Log_Format::Page_Size;
    }
    bool Write_Page(std::uint64_t, std::span<const std::uint8_t, Log_Format::Page_Size>) override {
        return false;
    }
    bool Flush() override { return false; }

  private:
    M::Block_Device::Client::Block_Device_Client client_;
};

bool Has_Checkpoint(const Modules& m) {
    try {
        Partition_Pages pages(m.Log_Partition);
        Log_Format::Log log(pages);
        return log.Open() == Log_Format::Log_State::VALID && log.Last_Entry() != 0;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- the counters

// The object id of the live process of that name (the kernel's process readings), 0 for none.
std::uint64_t Object_Id_Of(std::string_view name) {
    constexpr std::size_t Record = 64, Records = 32;
    static std::array<std::uint8_t, Record * Records> table{};
    Word index = 0;
    do {
        Invocation_Record record;
        SC::Initialize_Send(record, Readings);
        SC::Send_Word(record, index);
        SC::Send_Buffer(record, static_cast<Word>(table.size()), table.data(), true);
        SC::Receive_Words(record, 4);
        SC::Invoke_Capability(record);
        if (Inv::Failed(record) || Inv::Sent_Word_Count(record) < 4)
            return 0;
        const std::size_t got = std::min<std::size_t>(record.Buffer_Length, table.size()) / Record;
        for (std::size_t i = 0; i < got; ++i) {
            const std::uint8_t* at = table.data() + i * Record;
            const std::string_view named(reinterpret_cast<const char*>(at + 8),
                                         strnlen(reinterpret_cast<const char*>(at + 8), 20));
            std::uint64_t id = 0;
            std::memcpy(&id, at, 8);
            if (named == name)
                return id;
        }
        index = SC::Get_Word_32(record, 1);
    } while (index != 0);
    return 0;
}

// The counter's endpoint, through the kernel's interface lookup by its object id.
Cap Counter(std::string_view name) {
    const std::uint64_t id = Object_Id_Of(name);
    if (id == 0)
        return 0;
    return Invoke_For_Cap(Interface_Lookup, {static_cast<Word>(id), static_cast<Word>(id >> 32),
                                             static_cast<Word>(Counter_Endpoint),
                                             static_cast<Word>(Counter_Endpoint >> 32), 0});
}

std::string Counts(Cap counter, Word operation) {
    const Invocation_Record r = Invoke(counter, {operation}, {}, 0, 8);
    if (counter == 0 || Inv::Failed(r) || Inv::Sent_Word_Count(r) < 5)
        return "no answer";
    return "static " + std::to_string(r.Data[0]) + " heap " + std::to_string(r.Data[1]) +
           " shared " + std::to_string(r.Data[2]) + " unsaved " + std::to_string(r.Data[3]) +
           " notices " + std::to_string(r.Data[4]);
}

// The counter's image, beside this probe's executable.
std::vector<std::uint8_t> Counter_Image() {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    path = path.substr(0, path.rfind('/') + 1) + "checkpoint_counter";
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A counter started from its image as init starts an installed program: an image region of the
// store's root bank, written a page at a time, built into a process of that bank with the
// create-endpoint cap as its cap 2.
bool Start_Counter(const Modules& m, const std::vector<std::uint8_t>& image,
                   const std::string& name) {
    try {
        M::Store::Client::Store_Client store(m.Store_Banks);
        const M::Store::Bank_Caps root = store.Get_Bank();
        M::Region_Maker::Client::Region_Maker_Client maker(root.Regions);
        auto region = maker.Create(image.size());
        const std::uint64_t first = region.First_Page();
        for (std::size_t at = 0; at < image.size(); at += 4096)
            region.Write_Page(
                first + at / 4096,
                std::span<const std::uint8_t>(image.data() + at,
                                              std::min<std::size_t>(4096, image.size() - at)));
        M::Process_Builder::Client::Process_Builder_Client builder;
        const std::array<Cap, 1> method{m.Builder};
        builder.Initialize_From_Method_Caps(method);
        auto process = builder.Launch_Image(name, region.Get_Interface(), root.Bank);
        process.Add_Cap(Create_Endpoint);
        return process.Start() != 0;
    } catch (const std::exception& e) {
        Say(name + " does not start: " + e.what());
        return false;
    }
}

// A counter's endpoint, once it has made it.
Cap Wait_For_Counter(std::string_view name) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (const Cap cap = Counter(name))
            return cap;
        Sleep_A_Little();
    }
    return 0;
}

void First_Boot(const Modules& m) {
    try {
        M::Page_Log_Interface_1::Client::Page_Log_Interface_1_Client devices(m.Log_Devices);
        M::Block_Device::Client::Block_Device_Client log(m.Log_Partition);
        devices.Add_Log_Device(log);
    } catch (const std::exception& e) {
        Say(std::string("the log partition is not taken: ") + e.what());
        return;
    }
    const std::vector<std::uint8_t> image = Counter_Image();
    if (image.empty() || !Start_Counter(m, image, "counter-a") ||
        !Start_Counter(m, image, "counter-b"))
        return;
    const Cap a = Wait_For_Counter("counter-a"), b = Wait_For_Counter("counter-b");
    Counts(a, 1);
    Say("a: " + Counts(a, 1));
    Say("b: " + Counts(b, 1));
    // The first calls the second, which holds the call across the checkpoint (the kernel's
    // process state says when a waits in that call).
    Send(a, {5}, {b});
    for (int attempt = 0; attempt < 200; ++attempt) {
        const Invocation_Record state = Invoke(Process_State, {}, {a}, 0, 1);
        if (!Inv::Failed(state) && SC::Get_Word_32(state, 0) == 2)
            break;
        Sleep_A_Little();
    }
    // The second holds a call of this probe's too, whose caller is gone after the restart. The
    // second takes its calls in order: once it answers a read sent after, both calls are held
    // (not still on their way, as they could be at the checkpoint otherwise).
    Call_Unwaited(b, {3});
    Counts(b, 2);
    const Invocation_Record taken = Invoke(m.Checkpoint, {}, {}, 0, 1);
    const bool confirmed = m.Checkpoint != 0 && !Inv::Failed(taken) &&
                           Inv::Sent_Word_Count(taken) == 1 && SC::Get_Word_32(taken, 0) == 1;
    Say(std::string("the checkpoint module answered ") + (confirmed ? "1" : "0"));
    if (!confirmed)
        return;
    // Lost at the restart.
    Say("b after: " + Counts(b, 1));
    Say("restarting");
    Invoke(Restart);
}

// ---- the restored boot: restore, and init's side of its requests

class Restore_Side {
  public:
    explicit Restore_Side(const Modules& m) : m_(m) {}

    // True when restore sent its outcome and has ended.
    bool Run() {
        requests_ = Endpoint(M::Init_Requests::Init_Requests_Interface);
        console_ = Endpoint(I::Streams::Writer::Writer_Interface);
        console_write_ = Endpoint(I::Streams::Writer::Write_Endpoint);
        get_ = Endpoint(I::Caps::Cap_Set::Get_Cap_Endpoint);
        caps_ = {0,
                 console_,
                 m_.Store_Partition,
                 m_.Log_Partition,
                 m_.Storage_Activation,
                 requests_,
                 m_.Log_Devices,
                 m_.Log_Reader,
                 Restore_Process,
                 Resume_Process,
                 Restore_Interrupt,
                 m_.Storage_Restore,
                 m_.Memory_Restore,
                 Restore_Derivations,
                 Exit,
                 m_.Restore_Memory,
                 m_.Heap_9};
        if (Launch(Restore, 9, 10, {}, get_) == 0) {
            Say("restore does not start");
            return false;
        }
        return Serve();
    }

  private:
    bool Serve() {
        std::optional<Word> outcome;
        for (std::uint64_t idle = 0; idle < Idle_Limit_Ms;) {
            if (outcome && Object_Id_Of("restore") == 0)
                return *outcome == 1;
            Invocation_Record record;
            SC::Initialize_Receive(record, Init_Probe::Receive_Endpoint());
            SC::Send_Word_64(record, 1'000'000);
            SC::Receive_Words(record, 8);
            SC::Receive_Caps(record, 4);
            SC::Receive_Buffer(record, 4096);
            SC::Invoke_Capability(record);
            if (Inv::Failed(record)) {
                ++idle;
                continue;
            }
            idle = 0;
            Handle(record, outcome);
        }
        Say("restore ended without an outcome");
        return false;
    }

    void Handle(const Invocation_Record& call, std::optional<Word>& outcome) {
        const std::uint64_t endpoint = call.Endpoint();
        const Word word_0 = Inv::Sent_Word_Count(call) > 0 ? SC::Get_Word_32(call, 0) : 0;
        for (int i = 0; i < std::min(Inv::Sent_Cap_Count(call), 4); ++i)
            SC::Delete_Cap(call.Caps[static_cast<std::size_t>(i)]);
        const Cap reply = call.Reply_Cap;
        if (endpoint == I::Caps::Cap_Set::Get_Cap_Endpoint) {
            if (word_0 >= 1 && word_0 < caps_.size() && caps_[word_0] != 0)
                Reply(reply, {caps_[word_0]});
            else
                Reply(reply, {}, Inv::Error_Kind::REQUEST_ERROR);
        } else if (endpoint == I::Streams::Writer::Writer_Interface) {
            Reply(reply, {console_write_});
        } else if (endpoint == I::Streams::Writer::Write_Endpoint) {
            std::vector<std::uint8_t> bytes(4096);
            bytes.resize(SC::Copy_Storage_Array(call, bytes));
            Console_Wrote(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            Reply(reply);
        } else if (endpoint == M::Init_Requests::Init_Requests_Interface) {
            Say("outcome " + std::to_string(word_0));
            outcome = word_0;
            Reply(reply);
        } else {
            Reply(reply, {}, Inv::Error_Kind::INVALID_OPERATION);
        }
    }

    const Modules& m_;
    Cap requests_ = 0, console_ = 0, console_write_ = 0, get_ = 0;
    std::array<Cap, 17> caps_{};
};

void Restored_Boot(const Modules& m) {
    Restore_Side restore(m);
    if (!restore.Run())
        return;
    const Cap a = Counter("counter-a"), b = Counter("counter-b");
    Say(std::string("restored: counter-a ") + (a != 0 ? "yes" : "no") + ", counter-b " +
        (b != 0 ? "yes" : "no"));
    if (a == 0 || b == 0)
        return;
    // The held call is answered now, after the restart; a takes its answer and goes on.
    const Invocation_Record held = Invoke(b, {4}, {}, 0, 8);
    Say(std::string("b answered its held call: ") + (Inv::Failed(held) ? "no" : "yes"));
    const Invocation_Record peer = Invoke(a, {6}, {}, 0, 8);
    Say("a got from b: " + (Inv::Failed(peer) || Inv::Sent_Word_Count(peer) == 0
                                ? std::string("nothing")
                                : std::to_string(peer.Data[0])));
    const Invocation_Record orphaned = Invoke(b, {8}, {}, 0, 1);
    Say("b let go of held calls whose callers are gone: " +
        (Inv::Failed(orphaned) ? std::string("no answer") : std::to_string(orphaned.Data[0])));
    Say("a: " + Counts(a, 2));
    Say("b: " + Counts(b, 2));
    Say("a counts on: " + Counts(a, 1));
}

} // namespace

int main() {
    Init_Probe::Start({Create_Process, Create_Endpoint, Create_Signal, Port_Ranges});
    const Cap corvash = Launch(Corvash, 14, 5, {Exit});
    Init_Probe::Use_Cap_Sets(Get_Interface(corvash, I::Caps::Constructor::Create_Endpoint));
    const Modules modules = Launch_Modules();
    if (Has_Checkpoint(modules)) {
        Say("hd0 has a checkpoint");
        Restored_Boot(modules);
    } else {
        Say("hd0 has no checkpoint");
        First_Boot(modules);
    }
    Say("done");
    Invoke(Exit);
    return 0;
}
