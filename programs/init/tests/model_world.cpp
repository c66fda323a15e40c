// The modelled modules and servers.
#include "programs/init/tests/model_world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "library/interfaces/caps/constructor.hpp"
#include "library/interfaces/common/resource.hpp"
#include "library/interfaces/modules/block_device.hpp"
#include "library/interfaces/modules/checkpoint.hpp"
#include "library/interfaces/modules/console_switch.hpp"
#include "library/interfaces/modules/disk.hpp"
#include "library/interfaces/modules/init_requests.hpp"
#include "library/interfaces/modules/init_timer.hpp"
#include "library/interfaces/modules/install_media.hpp"
#include "library/interfaces/modules/mem_builder_memory.hpp"
#include "library/interfaces/modules/mem_checkpoint_memory.hpp"
#include "library/interfaces/modules/mem_heap_bounds.hpp"
#include "library/interfaces/modules/mem_memory_restore.hpp"
#include "library/interfaces/modules/mem_page_log_memory.hpp"
#include "library/interfaces/modules/mem_page_log_receiver.hpp"
#include "library/interfaces/modules/mem_process_banks_receiver.hpp"
#include "library/interfaces/modules/mem_restore_memory.hpp"
#include "library/interfaces/modules/memory_observer.hpp"
#include "library/interfaces/modules/page_log.hpp"
#include "library/interfaces/modules/page_log_interface_1.hpp"
#include "library/interfaces/modules/page_log_interface_2.hpp"
#include "library/interfaces/modules/page_log_interface_3.hpp"
#include "library/interfaces/modules/page_log_interface_4.hpp"
#include "library/interfaces/modules/page_log_interface_5.hpp"
#include "library/interfaces/modules/partition_setup.hpp"
#include "library/interfaces/modules/partition_table.hpp"
#include "library/interfaces/modules/pci.hpp"
#include "library/interfaces/modules/process_banks.hpp"
#include "library/interfaces/modules/process_builder.hpp"
#include "library/interfaces/modules/process_builder_2.hpp"
#include "library/interfaces/modules/storage_restore.hpp"
#include "library/interfaces/modules/store.hpp"
#include "library/interfaces/modules/store_interface_2.hpp"
#include "library/interfaces/modules/store_interface_3.hpp"
#include "library/interfaces/modules/store_interface_4.hpp"
#include "library/interfaces/modules/store_observer.hpp"
#include "library/interfaces/processes/heap.hpp"
#include "library/interfaces/processes/replacer.hpp"
#include "library/interfaces/streams/writer.hpp"
#include "library/interfaces/time/timer.hpp"
#include "programs/init/init.hpp"

namespace Vorn::Init_Model {

namespace I = Vorn::Interfaces;
namespace M = Vorn::Interfaces::Modules;
using Key = std::pair<std::uint64_t, Word>;

// A partition type is four words, the same form in which the "partition entry" method hands a
// configured partition's Type back, Type[0] first. A test that fills in partitions must keep that
// word order.
const std::array<Word, 4> Data_Partition_Type{0xC82C3C47, 0x9A63FE8C, 0xD82D11E8, 0xDD8FC8B6};
const std::array<Word, 4> Log_Partition_Type{0x64FDCF54, 0xE4BA963D, 0x8E257A2F, 0x4091DD32};
const std::array<Word, 4> Bios_Boot_Type{0x21686148, 0x6E6F6449, 0x65654E74, 0x49464564};
const std::array<Word, 4> Efi_System_Type{0xC12A7328, 0x11D2F81F, 0xA0004BBA, 0x3BC93EC9};

namespace {

// Gives lower-case digits with no 0x and no leading zeros, so 0x0800 becomes "800". The recorded
// lines and object names built with it have this form, and expected strings in tests must match
// it.
std::string Hex(std::uint64_t value) {
    // A 64-bit value needs at most 16 hex digits and the closing null, so 24 bytes are never too
    // few.
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// The items of a call's buffer (each a little-endian length, the bytes, padding to 4).
std::vector<std::string> Items(const Bytes& buffer) {
    std::vector<std::string> items;
    std::size_t at = 0;
    // The loop needs four whole bytes for a length, so one to three stray bytes at the end are
    // ignored and an empty buffer gives an empty list.
    while (at + 4 <= buffer.size()) {
        const std::size_t length = std::size_t{buffer[at]} | std::size_t{buffer[at + 1]} << 8 |
                                   std::size_t{buffer[at + 2]} << 16 |
                                   std::size_t{buffer[at + 3]} << 24;
        at += 4;
        // The length is compared with what is left, not added to the position, so a huge length
        // cannot wrap round. An item cut short is dropped and the items before it are kept.
        if (length > buffer.size() - at)
            break;
        items.emplace_back(buffer.begin() + static_cast<std::ptrdiff_t>(at),
                           buffer.begin() + static_cast<std::ptrdiff_t>(at + length));
        // Rounds the length up to the next multiple of 4: an item of 5 bytes moves on by 8, one of
        // 4 bytes by 4. After the last item this may pass the end of the buffer, which the loop
        // condition allows for.
        at += (length + 3) / 4 * 4;
    }
    return items;
}

// The plain success answer, with no words and no caps. A refusal is Answer::Fail() instead, and
// the two must not be mixed up: a fetch of something not published also gets an empty answer, not
// a failure.
Answer Ok() {
    return {};
}

// A module's process: a fetch of (id low, id high, index) answers what it published.
struct Publishing {
    std::map<Key, Object> Published;
};

} // namespace

// The handlers set up here keep a pointer to this World and read config_ when they are called, so
// config_ must be filled first and the World must stay at the same address while its machine is in
// use.
World::World(Config config) : config_(std::move(config)) {
    Build_Kernel();
}

// Puts a new script in place and starts it from the beginning. The functions are not run here: the
// request queue's provider runs them one by one, so each sees the world as it stands when its call
// is sent. Answers already in Restore_Answers are not cleared.
void World::Restore_Sends(std::vector<std::function<Restore_Call(World&)>> calls) {
    script_ = std::move(calls);
    script_next_ = 0;
}

Ending World::Boot() {
    // The flag is copied out so that the function run by the machine needs nothing from this
    // World. The same setting picks the module table in Module_Of, so init and the model number
    // the modules alike.
    const bool install = config_.Install_Build;
    return machine_.Run([install] { Vorn::Init::Run(install); });
}

Object World::Named(std::string name) {
    return machine_.Make(std::move(name));
}

Object World::Stream(std::string name, const std::string& text) {
    return Stream(std::move(name), Bytes(text.begin(), text.end()));
}

// Position and content are shared by the copies of the read handler, so reads carry on from one
// another whoever holds the cap. With 5 bytes and 3 offered at each read, the reads give 3, 2 and
// then 0 bytes.
Object World::Stream(std::string name, Bytes bytes) {
    auto position = std::make_shared<std::size_t>(0);
    auto content = std::make_shared<Bytes>(std::move(bytes));
    const Object read = machine_.Make(name + " read", [position, content](const Call& call) {
        Answer a;
        const std::size_t count = std::min(call.Offered, content->size() - *position);
        a.Buffer = Bytes(content->begin() + static_cast<std::ptrdiff_t>(*position),
                         content->begin() + static_cast<std::ptrdiff_t>(*position + count));
        *position += count;
        // The word repeats the number of bytes in the buffer; at the end of the stream it is 0 and
        // the buffer is there but empty.
        a.Words = {static_cast<Word>(count)};
        return a;
    });
    return machine_.Make_Interface(std::move(name), {read});
}

// A module's number is its place in the table. The install build has "install media" at 7, which
// moves what follows up by one: "restore" is 8 there and 7 otherwise. A new module must go into
// both tables at its right place. Past the end, a number such as 20 gives "unknown 20", which
// matches no branch of Module_Process.
std::string World::Module_Of(Word number) const {
    static const std::vector<std::string> install{"",
                                                  "",
                                                  "console",
                                                  "mem",
                                                  "pci",
                                                  "ata",
                                                  "store",
                                                  "install media",
                                                  "restore",
                                                  "partition table",
                                                  "partition server",
                                                  "process builder",
                                                  "timer",
                                                  "corvash",
                                                  "checkpoint",
                                                  "page log"};
    static const std::vector<std::string> other{"",
                                                "",
                                                "console",
                                                "mem",
                                                "pci",
                                                "ata",
                                                "store",
                                                "restore",
                                                "partition table",
                                                "partition server",
                                                "process builder",
                                                "timer",
                                                "corvash",
                                                "checkpoint",
                                                "page log"};
    const auto& table = config_.Install_Build ? install : other;
    return number < table.size() ? table[number] : "unknown " + std::to_string(number);
}

std::vector<std::string> World::Module_Caps(const Call& call) {
    // The first cap is the create-endpoint cap; the rest the module's, through its cap set
    // when the second is a set's get method.
    std::vector<Object> caps(call.Caps.begin() + (call.Caps.empty() ? 0 : 1), call.Caps.end());
    // A lone cap is looked up among the get methods of the sets, and if found, the set's contents
    // are listed in its place. The contents are read at the time of the launch, so caps appended
    // later do not show in the record. A lone cap that is no get method is listed as itself.
    if (caps.size() == 1 && cap_sets_.count(caps[0]) != 0)
        caps = cap_sets_[caps[0]];
    return machine_.Names(caps);
}

// The process answers fetches from a table that is fixed when it is made. Three cases give the
// same empty answer: a key configured as unpublished, a late key whose turn has not come, and a
// key that is not in the table. Init therefore cannot tell them apart by the answer.
Object World::Process_Of(const std::string& module, std::map<Key, Object> published) {
    auto table = std::make_shared<std::map<Key, Object>>(std::move(published));
    return machine_.Make("process " + module, [this, table, module](const Call& call) {
        // Words 0 and 1 are the id, low half first, and word 2 is the index. Unpublished and Late
        // use the same key without a module name, so an entry there applies to whichever module is
        // asked for it.
        const Key key{call.Word_64(0), call.Word_At(2)};
        if (config_.Unpublished.count(key) != 0)
            return Answer{};
        if (const auto late = config_.Late.find(key); late != config_.Late.end()) {
            // Tries are counted by module name, id and index. Processes of one module share the
            // count, so the fetches from two partition servers add up.
            int& tries = tries_[module + Hex(key.first) + "/" + std::to_string(key.second)];
            // The configured number is the fetch that first succeeds: with 3, the first and second
            // fetch get nothing and the third gets the cap. With 1 or less there is no delay.
            if (++tries < late->second)
                return Answer{};
        }
        const auto found = table->find(key);
        if (found == table->end())
            return Answer{};
        return Answer::Of_Caps({found->second});
    });
}

// Makes what a launched module publishes. The objects are made at launch whether they are fetched
// or not, and the ones made with named() carry only a name to be recognised by. The owner matters
// to the partition server alone. A module name with no branch here gets an empty table, so fetches
// from it find nothing.
Object World::Module_Process(const std::string& module, Word owner) {
    auto named = [this](std::string name) { return machine_.Make(std::move(name)); };
    std::map<Key, Object> p;
    if (module == "corvash") {
        p[{I::Caps::Constructor::Create_Endpoint, 0}] = Corvash_Create();
        p[{I::Common::Resource::Release_Endpoint, 0}] =
            machine_.Make("corvash stop", [this](const Call&) {
                // The flag lets a test see that init released the module; the sets made earlier
                // stay in cap_sets_ and can still be listed.
                Corvash_Stopped = true;
                return Ok();
            });
    } else if (module == "console") {
        // Console 1 is a Writer; the output stream is its Write method.
        const Object output = machine_.Make("output stream", [this](const Call& call) {
            Transcript += call.Text();
            return Ok();
        });
        p[{I::Streams::Writer::Writer_Interface, 0}] =
            machine_.Make_Interface("console 1", {output});
        // The same object is published under both ids, so text reaches Transcript whether init
        // fetches the Write method itself or goes through the Writer interface.
        p[{I::Streams::Writer::Write_Endpoint, 0}] = output;
        p[{M::Console_Switch::Console_Switch_Interface, 0}] =
            machine_.Make("console 3", [this](const Call& call) {
                // A call without a cap is recorded as "nothing" and not skipped, so the list shows
                // the number and order of the calls.
                Console_3_Calls.push_back(call.Caps.empty() ? "nothing"
                                                            : machine_.Name(call.Caps[0]));
                return Ok();
            });
    } else if (module == "mem") {
        auto receiver = [this](std::string name) {
            return machine_.Make(name, [this, name](const Call& call) {
                // The entry also tells whether the caller waited for the reply, as in "mem page
                // log receiver: page log 2 (waited)", so a test can tell a waiting call from a
                // plain send.
                Mem_Received.push_back(
                    name + ": " + (call.Caps.empty() ? "nothing" : machine_.Name(call.Caps[0])) +
                    (call.Waits ? " (waited)" : ""));
                return Ok();
            });
        };
        p[{M::Mem_Builder_Memory::Mem_Builder_Memory_Interface, 0}] = named("mem builder memory");
        p[{M::Mem_Checkpoint_Memory::Mem_Checkpoint_Memory_Interface, 0}] =
            named("mem checkpoint memory");
        p[{M::Mem_Process_Banks_Receiver::Mem_Process_Banks_Receiver_Interface, 0}] =
            receiver("mem process banks receiver");
        p[{M::Mem_Restore_Memory::Mem_Restore_Memory_Interface, 0}] = named("mem restore memory");
        p[{M::Mem_Page_Log_Receiver::Mem_Page_Log_Receiver_Interface, 0}] =
            receiver("mem page log receiver");
        p[{M::Mem_Page_Log_Memory::Mem_Page_Log_Memory_Interface, 0}] =
            named("mem page log memory");
        p[{M::Mem_Memory_Restore::Mem_Memory_Restore_Interface, 0}] = named("mem memory restore");
        p[{I::Processes::Replacer::Replacer_Interface, 0}] = named("mem replacer");
        p[{M::Memory_Observer::Memory_Observer_Interface, 0}] = named("memory observer");
        for (const Word index : {15u, 9u, 7u})
            p[{I::Processes::Heap::Heap_Interface, index}] = named("heap " + std::to_string(index));
        // Index 9 has a heap but no bounds, so a fetch of the bounds with index 9 gets the empty
        // answer.
        for (const Word index : {15u, 7u})
            p[{M::Mem_Heap_Bounds::Mem_Heap_Bounds_Interface, index}] =
                named("heap bounds " + std::to_string(index));
    } else if (module == "timer") {
        p[{I::Time::Timer::Set_Timer_Endpoint, 0}] = Timer_Wait();
        p[{I::Time::Timer::Timer_Interface, 0}] = named("timer");
    } else if (module == "pci") {
        p[{M::Pci::Pci_Interface, 0}] = Pci();
    } else if (module == "ata") {
        p[{M::Disk::Disk_Interface, 0}] = named("hd0");
        // Index 1 is published in the install build only; in the other build a fetch of the second
        // disk finds nothing.
        if (config_.Install_Build)
            p[{M::Disk::Disk_Interface, 1}] = named("install disk");
    } else if (module == "store") {
        p[{M::Store::Store_Interface, 0}] = Store();
        p[{M::Store_Interface_2::Store_Interface_2_Interface, 0}] = named("store 2");
        p[{M::Store_Interface_3::Store_Interface_3_Interface, 0}] = named("store 3");
        p[{M::Store_Interface_4::Store_Interface_4_Interface, 0}] = named("store 4");
        p[{M::Storage_Restore::Storage_Restore_Interface, 0}] = named("storage restore");
        p[{M::Process_Banks::Process_Banks_Interface, 0}] = named("process banks");
        p[{M::Store_Observer::Store_Observer_Interface, 0}] = named("store observer");
    } else if (module == "process builder") {
        p[{M::Process_Builder::Launch_Image_Endpoint, 0}] = Builder();
        p[{M::Process_Builder_2::Process_Builder_2_Interface, 0}] = named("builder 2");
    } else if (module == "partition table") {
        namespace T = M::Partition_Table;
        p[{T::Release_Endpoint, 0}] = named("partition table release");
        p[{T::Entry_Count_Endpoint, 0}] = machine_.Make("partition count", [this](const Call&) {
            return Answer::Of_Words({static_cast<Word>(config_.Partitions.size())});
        });
        p[{T::Get_Entry_Endpoint, 0}] = machine_.Make("partition entry", [this](const Call& call) {
            const Word n = call.Word_At(0);
            // Entries are numbered from 1. The test for 0 must come before the subtraction below,
            // which would otherwise wrap round and index far outside the list.
            if (n < 1 || n > config_.Partitions.size())
                return Answer::Fail();
            const Partition& e = config_.Partitions[n - 1];
            // Eight words: the type in four, then First and Count as two words each, low half
            // first. A First of 0x100000800 is sent as 0x800 and 1.
            return Answer::Of_Words({e.Type[0], e.Type[1], e.Type[2], e.Type[3],
                                     static_cast<Word>(e.First), static_cast<Word>(e.First >> 32),
                                     static_cast<Word>(e.Count), static_cast<Word>(e.Count >> 32)});
        });
    } else if (module == "partition server") {
        // The name comes from word 2 of the launch, so servers launched with different numbers can
        // be told apart in Built and among the cap names.
        const std::string name = "partition " + std::to_string(owner);
        const Object setup = machine_.Make(name + " setup", [this, name](const Call& call) {
            // Words 0-1 and 2-3 are two 64-bit numbers and word 4 is a single one. The words
            // 0x800, 0, 0xFFF, 0, 3 sent to the server of owner 2 are recorded as "partition 2:
            // 800 to fff in 3". These lines share Built with the programs that Builder starts, so
            // their order against each other can be checked.
            Built.push_back(name + ": " + Hex(call.Word_64(0)) + " to " + Hex(call.Word_64(2)) +
                            " in " + std::to_string(call.Word_At(4)));
            return Ok();
        });
        p[{M::Partition_Setup::Partition_Setup_Interface, 0}] =
            machine_.Make_Interface(name + " setup interface", {setup});
        p[{M::Block_Device::Block_Device_Interface, 0}] = named(name);
    } else if (module == "install media") {
        p[{M::Install_Media::Install_Media_Interface, 0}] = named("install media");
    } else if (module == "page log") {
        p[{M::Page_Log_Interface_1::Page_Log_Interface_1_Interface, 0}] = named("page log 1");
        p[{M::Page_Log_Interface_2::Page_Log_Interface_2_Interface, 0}] = named("page log 2");
        p[{M::Page_Log_Interface_3::Page_Log_Interface_3_Interface, 0}] = named("page log 3");
        p[{M::Page_Log_Interface_4::Page_Log_Interface_4_Interface, 0}] = named("page log 4");
        p[{M::Page_Log_Interface_5::Page_Log_Interface_5_Interface, 0}] = named("page log 5");
        p[{M::Page_Log::Page_Log_Interface, 0}] = named("page log");
    } else if (module == "checkpoint") {
        p[{M::Checkpoint::Checkpoint_Interface, 0}] =
            machine_.Make("checkpoint", [this](const Call&) {
                // Counts the calls and gives the configured answer each time, so the answer does
                // not change by itself however often init asks.
                ++Checkpoint_Polls;
                return Answer::Of_Words({config_.Checkpoint_Answer});
            });
    }
    return Process_Of(module, std::move(p));
}

// Gives the numbered kernel caps their behaviour. The queues are made first because the handlers
// for endpoint creation and for the request script use their numbers.
void World::Build_Kernel() {
    Machine& k = machine_;
    timer_queue_ = k.New_Queue("timer endpoint");
    request_queue_ = k.New_Queue("request endpoint");
    // Supplies the next scripted call: true means one call was put on the queue, false that the
    // script is used up. One call is queued for each time it is asked, so a later script function
    // can look at what came of the earlier calls.
    k.Set_Provider(request_queue_, [this] {
        if (script_next_ >= script_.size())
            return false;
        const std::size_t index = script_next_++;
        const Restore_Call call = script_[index](*this);
        // There is an entry for every scripted call, at the call's own index, even when the call
        // does not wait. Its place in the list therefore matches the script, and for a call
        // without a reply Replied is left as it was made.
        Restore_Answers.resize(std::max(Restore_Answers.size(), index + 1));
        Incoming incoming{
            call.Words, call.Caps, call.Has_Buffer, Bytes(call.Buffer.begin(), call.Buffer.end()),
            0,          {}};
        // Only a waiting call gets a Reply function. For the others the empty one stays in place.
        if (call.Waits)
            incoming.Reply = [this, index](const Answer& answer) {
                // The entry is looked up by index when the reply comes. A reference kept from the
                // time of sending could dangle, since a later scripted call may resize
                // Restore_Answers and move its entries.
                Restore_Answer& got = Restore_Answers[index];
                got.Replied = true;
                got.Error = answer.Error;
                got.Caps = machine_.Names(answer.Caps);
            };
        machine_.Queue_Call(request_queue_, std::move(incoming));
        return true;
    });

    // Launches a module: word 0 is its number and word 2 its owner. A wrong first cap fails the
    // test but does not stop the run, so the launch is still recorded and init carries on.
    k.Set_Handler(k.Kernel_Cap(1), [this](const Call& call) {
        const std::string module = Module_Of(call.Word_At(0));
        EXPECT_TRUE(!call.Caps.empty() && call.Caps[0] == machine_.Kernel_Cap(5))
            << module << "'s first cap is not the create-endpoint cap";
        Launches.push_back(
            {module, call.Word_At(0), call.Word_At(1), call.Word_At(2), Module_Caps(call)});
        // The restore module gets a process with a name and no table of published caps. Its side
        // of the talk is played by the script given to Restore_Sends, through the request queue.
        if (module == "restore")
            return Answer::Of_Caps({machine_.Make("process restore")});
        return Answer::Of_Caps({Module_Process(module, call.Word_At(2))});
    });
    k.Set_Handler(k.Kernel_Cap(2), [this](const Call& call) {
        // Assigned, not appended, so after several calls only the words of the last one remain.
        Low_Memory = call.Words;
        return Ok();
    });
    k.Set_Handler(k.Kernel_Cap(5), [this](const Call& call) {
        // Creating an endpoint takes exactly two words, the halves of the id, and the caller must
        // want exactly two caps, the receiving one and the sending one.
        if (call.Words.size() != 2 || call.Wanted_Caps != 2)
            return Answer::Fail();
        const std::uint64_t id = call.Word_64(0);
        int queue = -1;
        if (id == M::Init_Timer::Init_Timer_Interface)
            queue = timer_queue_;
        else if (id == M::Init_Requests::Init_Requests_Interface)
            queue = request_queue_;
        // An id that is neither the timer's nor the requests' leaves the queue at -1 and is
        // refused. An endpoint that init newly creates for itself needs its own queue and a case
        // above.
        if (queue < 0)
            return Answer::Fail();
        // The receiving cap comes first and the sending cap second. Asking twice for one id gives
        // caps for the same queue, because the queues are made once in Build_Kernel.
        return Answer::Of_Caps({machine_.Receive_Object(queue),
                                machine_.Endpoint_Object(queue, "endpoint " + Hex(id))});
    });
    // The body has no return statement, so the return type is written out and the handler relies
    // on End_Run not coming back. For the same reason Exited is set before the call.
    k.Set_Handler(k.Kernel_Cap(8), [this](const Call&) -> Answer {
        Exited = true;
        machine_.End_Run(Ending::EXITED);
    });
    // The restart ends every process, init too.
    k.Set_Handler(k.Kernel_Cap(24), [this](const Call&) -> Answer {
        Restarted = true;
        machine_.End_Run(Ending::RESTARTED);
    });
    // Makes one handler for each kind of device request. The object it returns is named after the
    // kind and the words in hex: an interrupt request with the word 14 gives "interrupt e".
    auto device = [this](Cap number, std::string kind) {
        return [this, number, kind](const Call& call) {
            std::vector<Word> words{number};
            words.insert(words.end(), call.Words.begin(), call.Words.end());
            // Recorded before the check below, with the kernel cap's number in front, so refused
            // requests appear in the list as well.
            Device_Requests.push_back(words);
            // A port request needs four words, and word 3 must not be below word 2; equal values
            // are accepted. The other kinds are not checked.
            if (number == 21 && (call.Words.size() != 4 || call.Word_At(3) < call.Word_At(2)))
                return Answer::Fail();
            std::string name = kind;
            for (const Word word : call.Words)
                name += " " + Hex(word);
            return Answer::Of_Caps({machine_.Make(name)});
        };
    };
    k.Set_Handler(k.Kernel_Cap(21), device(21, "ports"));
    k.Set_Handler(k.Kernel_Cap(22), device(22, "interrupt"));
    k.Set_Handler(k.Kernel_Cap(23), device(23, "page"));
    k.Set_Handler(k.Kernel_Cap(26), device(26, "framebuffer pages"));
    k.Set_Handler(k.Kernel_Cap(41), device(41, "pages"));
    // Answers a request for a boot tag with an object that reads it. With an empty command line or
    // no framebuffer configured, that type fails just as an unknown type does, so init sees a boot
    // without the tag.
    k.Set_Handler(k.Kernel_Cap(25), [this](const Call& call) {
        const Word type = call.Word_At(0);
        Bytes tag;
        if (type == 1 && !config_.Command_Line.empty()) {
            const std::string& text = config_.Command_Line;
            // The size covers the 8 bytes of header, the text and its closing null: "quiet" gives
            // 8 + 5 + 1 = 14. Just the two low bytes of it are stored below, which holds for sizes
            // up to 65535.
            const Word size = static_cast<Word>(8 + text.size() + 1);
            tag = {
                1, 0, 0, 0, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                0, 0};
            tag.insert(tag.end(), text.begin(), text.end());
            tag.push_back(0);
        } else if (type == 8 && config_.Framebuffer) {
            // Starts as 32 zero bytes, so only bytes that differ from zero strictly need setting.
            // The size at offset 4 must stay equal to the length given here.
            tag.assign(32, 0);
            tag[0] = 8;
            tag[4] = 32;
            const std::uint32_t address = 0xFD000000;
            for (int i = 0; i < 4; ++i)
                tag[8 + i] = static_cast<std::uint8_t>(address >> (8 * i));
            // The numbers are little-endian: 00 10 is 0x1000, or 4096, and 00 04 is 0x400, or
            // 1024. The pitch is four times the width, so a change of width needs a matching
            // change of pitch.
            tag[16] = 0x00; // pitch 4096
            tag[17] = 0x10;
            tag[20] = 0x00; // width 1024
            tag[21] = 0x04;
            tag[24] = 0x00; // height 768
            tag[25] = 0x03;
            tag[28] = 32;
            tag[29] = 1;
        } else {
            return Answer::Fail();
        }
        const Word length = static_cast<Word>(tag.size());
        // The tag is copied into the object. Each read gives the whole tag again with its length
        // in the word, whatever size the caller offered.
        const Object object =
            machine_.Make("boot tag " + std::to_string(type), [tag, length](const Call&) {
                Answer a;
                a.Words = {length};
                a.Buffer = tag;
                return a;
            });
        return Answer::Of_Caps({object});
    });
    // These calls are accepted and leave no record, so a test cannot see from the World whether
    // init made them.
    for (const Cap number : {6u, 7u, 13u, 27u, 29u})
        k.Set_Handler(k.Kernel_Cap(number), [](const Call&) { return Ok(); });
}

// Each call makes a new cap set with append, get and count. The contents live in cap_sets_ under
// the set's get method, which is how Module_Caps and the exec model find out what a set holds.
Object World::Corvash_Create() {
    return machine_.Make("corvash create", [this](const Call&) {
        // Numbered by the sets made so far, from 1. The entry added below keeps the next number
        // different, so entries must not be removed from cap_sets_.
        const std::string n = std::to_string(cap_sets_.size() + 1);
        const Object get = machine_.Make("set " + n + " get", [this](const Call& call) {
            // The handler finds its own set through the call's target, since the object being made
            // here has no value yet to capture. The append and count methods are made later and
            // can capture get.
            const auto& caps = cap_sets_[call.Target];
            const Word index = call.Word_At(0);
            // Indexes run from 1 to the size, so 0 is refused, and a get on an empty set fails for
            // any index.
            if (index < 1 || index > caps.size())
                return Answer::Fail();
            return Answer::Of_Caps({caps[index - 1]});
        });
        // The empty entry is made at once, so that a set to which nothing was appended is still
        // recognised as a set when it is passed on.
        cap_sets_[get] = {};
        const Object append = machine_.Make("set " + n + " append", [this, get](const Call& call) {
            auto& caps = cap_sets_[get];
            // A set holds at most 30 caps; the 31st append fails and leaves the set as it was. A
            // caller with more must see this failure.
            if (caps.size() == 30)
                return Answer::Fail();
            // An append without a cap stores 0 and takes up an index, so later caps keep the place
            // that the caller counted for them.
            caps.push_back(call.Caps.empty() ? 0 : call.Caps[0]);
            return Ok();
        });
        const Object count = machine_.Make("set " + n + " count", [this, get](const Call&) {
            return Answer::Of_Words({static_cast<Word>(cap_sets_[get].size())});
        });
        const std::vector<Object> methods{append, get, count};
        const Object set =
            machine_.Make_Interface("set " + n, methods, [methods](const Call& call) {
                // The set called directly, without words, hands out its three methods in the order
                // append, get, count. Any words make it an invalid operation.
                if (!call.Words.empty())
                    return Answer::Fail(Error_Kind::INVALID_OPERATION);
                return Answer::Of_Caps(methods);
            });
        // Links the interface cap to the get method, because a set may be passed on by either one.
        // Exec uses this link to list the contents of a set given to it by its interface.
        set_gets_[set] = get;
        // As Corvash does: the set's interface cap and a second cap for its owner.
        return Answer::Of_Caps({set, machine_.Make("set " + n + " owner")});
    });
}

// Stands for a timer that fires at once. It puts an empty call, with no reply wanted, on the queue
// behind the endpoint it was given, so the receive that follows finds it there. The length of the
// wait is only written down in Sleeps, so tests take no real time.
Object World::Timer_Wait() {
    return machine_.Make("timer wait", [this](const Call& call) {
        // The cap must lead to one of the machine's queues. A refused request is not entered in
        // Sleeps and wakes nobody.
        if (call.Caps.empty() || machine_.Queue_Of(call.Caps[0]) < 0)
            return Answer::Fail();
        Sleeps.push_back(call.Word_At(0));
        // The wait is over at once: the clock of the model jumps to it.
        machine_.Queue_Call(machine_.Queue_Of(call.Caps[0]), Incoming{{}, {}, false, {}, 0, {}});
        return Answer::Of_Caps({machine_.Make("armed timer")});
    });
}

Object World::Pci() {
    // The controller's command register, as the last good write left it.
    auto command = std::make_shared<Word>(0x0005);
    const Object find = machine_.Make("pci find", [this, command](const Call& call) {
        const Word device = config_.Ide_Device;
        // Finds one controller: vendor 0x8086, the configured device number and a third word of 0.
        // Anything else fails, which is also how a machine without the controller looks.
        if (!config_.Ide_Controller || call.Word_At(0) != 0x8086 || call.Word_At(1) != device ||
            call.Word_At(2) != 0)
            return Answer::Fail();
        auto method = [this](std::string name, Handler handler) {
            return machine_.Make(std::move(name), std::move(handler));
        };
        // Device number and writable bits are taken when the controller is found, while the
        // command register is shared, so a second find sees what was written through the first.
        const Word writable = config_.Command_Writable;
        const std::vector<Object> methods{
            method("ide vendor", [](const Call&) { return Answer::Of_Words({0x8086}); }),
            method("ide device", [device](const Call&) { return Answer::Of_Words({device}); }),
            method("ide bar",
                   [](const Call& c) {
                       // Bar 4 alone has contents; the others answer three zeros and do not fail.
                       return c.Word_At(0) == 4 ? Answer::Of_Words({1, 0xC000, 16})
                                                : Answer::Of_Words({0, 0, 0});
                   }),
            method("ide line", [](const Call&) { return Answer::Of_Words({14}); }),
            method("ide read",
                   [device, command](const Call& c) {
                       // Register 0 has the device number in the high half and the vendor in the
                       // low half: device 0x7010 reads as 0x70108086.
                       if (c.Word_At(0) == 0)
                           return Answer::Of_Words({device << 16 | 0x8086});
                       // The high half is fixed and the low half is the current command value, so
                       // before any write this reads 0x02800005. A caller that writes back what it
                       // read relies on the high half being ignored on writing.
                       if (c.Word_At(0) == 1)
                           return Answer::Of_Words({0x0280'0000 | *command});
                       return Answer::Of_Words({0});
                   }),
            method("ide write", [command, writable](const Call& c) {
                if (c.Word_At(0) == 1) {
                    // A write that sets a command bit outside the writable ones fails and changes
                    // nothing. With 0x0005 writable, writing 0x0007 leaves 0x0002 over and is
                    // refused. Clearing bits is accepted in any case.
                    if ((c.Word_At(1) & 0xFFFF & ~writable) != 0)
                        return Answer::Fail();
                    *command = c.Word_At(1) & 0xFFFF;
                }
                // Writes to registers other than 1 succeed and are dropped.
                return Ok();
            })};
        return Answer::Of_Caps({machine_.Make_Interface("ide controller", methods)});
    });
    return machine_.Make_Interface("pci", {find});
}

// Makes a bank and the interface that creates its regions, returned in that order. A child is made
// by the same method, so it can have regions and children of its own. The token comes from a
// running count: with banks_ at 2 it is 0x7020.
std::pair<Object, Object> World::Bank(const std::string& name) {
    // Tokens 16 apart: a token plus 1 is no bank's.
    const Word token = static_cast<Word>(0x7000 + 0x10 * banks_++);
    Bank_Tokens[token] = name;
    const Object create = machine_.Make(name + " regions create", [this, name](const Call& call) {
        const std::string region = "region " + Hex(call.Word_64(0)) + " of " + name;
        // The write method needs the region's own object to find its bytes, but that object can be
        // made only once its methods exist. The shared cell breaks the circle: it holds 0 until
        // the interface is made and is filled before the region is handed out.
        auto self = std::make_shared<Object>(0);
        const Object first = machine_.Make(region + " first page", [](const Call&) {
            return Answer::Of_Words({0x100, 0});
        });
        const Object write = machine_.Make(region + " write page", [this, self](const Call& call) {
            const std::uint64_t page = call.Word_64(0);
            // Pages below 0x100, the first page the region reports, are refused, and so are calls
            // without a buffer or with more than 4096 bytes. The first test also keeps the
            // subtraction below from wrapping round.
            if (page < 0x100 || !call.Has_Buffer || call.Buffer.size() > 4096)
                return Answer::Fail();
            Bytes& bytes = regions_[*self];
            const std::size_t at = static_cast<std::size_t>(page - 0x100) * 4096;
            // The region grows just to the end of what was written. With 100 bytes in page 0x102
            // the offset is 8192 and the size 8292. Pages skipped on the way are zero, and a later
            // write to an earlier page does not shorten the region.
            if (bytes.size() < at + call.Buffer.size())
                bytes.resize(at + call.Buffer.size());
            std::copy(call.Buffer.begin(), call.Buffer.end(),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at));
            return Ok();
        });
        *self = machine_.Make_Interface(region, {first, write});
        // Registered even while empty, since the builder knows a region by its entry here.
        regions_[*self] = {};
        return Answer::Of_Caps({*self});
    });
    const Object regions = machine_.Make_Interface(name + " regions", {create});
    const Object token_method = machine_.Make(name + " token", [token](const Call&) {
        return Answer::Of_Words({token, 0});
    });
    const Object child = machine_.Make(name + " child", [this](const Call& call) {
        // The number is read before Bank raises the count, so a bank's name and its token use the
        // same number: "bank 3 (...)" has the token 0x7030.
        const auto made = Bank("bank " + std::to_string(banks_) + " (" + Hex(call.Word_64(0)) +
                               ", " + std::to_string(call.Word_At(2)) + ")");
        return Answer::Of_Caps({made.first, made.second});
    });
    const Object bank = machine_.Make_Interface(
        name, {token_method, child, machine_.Make(name + " charges"),
               machine_.Make(name + " destroy",
                             [this, token](const Call&) {
                                 // Destroying only notes the token. The bank, its regions and its
                                 // children go on answering, so a test must look in
                                 // Destroyed_Banks to find use after destruction.
                                 Destroyed_Banks.insert(token);
                                 return Ok();
                             }),
               machine_.Make(name + " kernel bank", [this, name](const Call&) {
                   return Answer::Of_Caps({machine_.Make("kernel bank of " + name)});
               })});
    return {bank, regions};
}

Object World::Store() {
    // Each call makes another root bank with the same name and a new token, so root banks fetched
    // twice differ in Bank_Tokens but not by name.
    const Object get = machine_.Make("store get bank", [this](const Call&) {
        const auto root = Bank("root bank");
        return Answer::Of_Caps({root.first, root.second});
    });
    return machine_.Make_Interface("store", {get});
}

// Building takes the image's region and the bank, in that order, with the program's name as text.
// What comes back has the methods add cap and start; Built and Images are filled in by start, so a
// program that is built and not started leaves no trace there.
Object World::Builder() {
    return machine_.Make("builder", [this](const Call& call) {
        if (call.Caps.size() != 2)
            return Answer::Fail();
        const std::string name = call.Text();
        auto caps = std::make_shared<std::vector<Object>>();
        // The image is copied at this point, so pages written to the region later do not change
        // it. A cap that is not a known region gives an empty image and no failure.
        const Bytes image = regions_.count(call.Caps[0]) != 0 ? regions_[call.Caps[0]] : Bytes{};
        const std::string head = name + " in " + machine_.Name(call.Caps[1]) + ":";
        const Object add = machine_.Make(name + " add cap", [caps](const Call& c) {
            caps->push_back(c.Caps.empty() ? 0 : c.Caps[0]);
            return Ok();
        });
        const Object start =
            machine_.Make(name + " start", [this, caps, name, head, image](const Call&) {
                // The line has the name, the bank and the caps in the order they were added, as in
                // "exec in root bank: console 1 heap 7".
                std::string line = head;
                for (const std::string& cap : machine_.Names(*caps))
                    line += " " + cap;
                Built.push_back(line);
                // Kept by program name, so when a name is started twice the later image replaces
                // the earlier one.
                Images[name] = image;
                return Answer::Of_Caps({Started_Program(name)});
            });
        return Answer::Of_Caps({machine_.Make_Interface("built " + name, {add, start})});
    });
}

// The two programs that init goes on talking to get a working model, provided the configuration
// lists them. The others, and these two when not listed, are objects with just a name.
Object World::Started_Program(const std::string& name) {
    if (name == "exec" && config_.Programs.count("exec") != 0)
        return Exec();
    if (name == "command" && config_.Programs.count("command") != 0)
        return Registry();
    return machine_.Make("started " + name);
}

Object World::Exec() {
    auto method = [this](std::string name, Handler handler = {}) {
        return machine_.Make(std::move(name), std::move(handler));
    };
    const Object launch = method("exec launch", [this](const Call& call) {
        const std::string name = call.Text();
        std::string line = name + ":";
        for (const Object cap : call.Caps) {
            // A set's interface cap is replaced in the line by the names of what the set holds.
            // Other caps are named as they are.
            if (set_gets_.count(cap) != 0) {
                for (const std::string& in_set : machine_.Names(cap_sets_[set_gets_[cap]]))
                    line += " " + in_set;
            } else {
                line += " " + machine_.Name(cap);
            }
        }
        // Recorded before the failure test, so launches that fail are in the list too.
        Exec_Launches.push_back(line);
        if (config_.Failing.count(name) != 0 || config_.Programs.count(name) == 0)
            return Answer::Fail();
        return Answer::Of_Caps({Command(name)});
    });
    const Object console = method("exec console", [this](const Call& call) {
        Console_3_Calls.push_back("exec: " +
                                  (call.Caps.empty() ? "nothing" : machine_.Name(call.Caps[0])));
        return Ok();
    });
    const Object update = method("exec update", [this](const Call& call) {
        const std::string name = call.Text();
        Exec_Launches.push_back("update " + name);
        // The key carries the prefix: "update http" in Failing makes that update fail while a
        // launch of http still works. Programs is not consulted here.
        if (config_.Failing.count("update " + name) != 0)
            return Answer::Fail();
        return Answer::Of_Caps({machine_.Make("updated " + name)});
    });
    // The first three methods are placeholders that keep launch, console and update in the fourth,
    // fifth and sixth places. Removing one would shift the methods behind it.
    const Object programs = machine_.Make_Interface(
        "exec programs", {method("exec programs 1"), method("exec programs 2"),
                          method("exec programs 3"), launch, console, update});
    const Object services = method("exec get services", [this, programs](const Call&) {
        return Answer::Of_Caps(
            {programs, machine_.Make("exec services 2"), machine_.Make("exec services 3")});
    });
    return machine_.Make_Interface("exec", {services, method("exec 2"), method("exec 3")});
}

Object World::Registry() {
    const Object commands_method = machine_.Make("registry commands", [this](const Call&) {
        return Answer::Of_Caps({machine_.Make("commands")});
    });
    // Find stands first and the commands method fourth; the two names between them hold their
    // places.
    const Object lookup = machine_.Make_Interface(
        "registry lookup", {Find(), machine_.Make("registry second"),
                            machine_.Make("registry third"), commands_method});
    const Object services = machine_.Make("registry get services", [this, lookup](const Call&) {
        return Answer::Of_Caps(
            {lookup, machine_.Make("registry services 2"), machine_.Make("registry services 3")});
    });
    return machine_.Make_Interface(
        "registry", {services, machine_.Make("registry 2"), machine_.Make("registry 3")});
}

Object World::Find() {
    return machine_.Make("find", [this](const Call& call) {
        const std::string name = call.Text();
        // An unknown program gets a success with no cap, unlike exec's launch, which fails. Init
        // has to check for the cap as well as for the error.
        if (config_.Programs.count(name) == 0)
            return Answer{};
        return Answer::Of_Caps({Command(name)});
    });
}

// Of the three methods only the second, launch command, has a handler of its own. It ties the bank
// passed to it to a launch call, so the later launch record can name the bank.
Object World::Command(const std::string& name) {
    const Object launch_command =
        machine_.Make(name + " launch command", [this, name](const Call& call) {
            const Object bank = call.Caps.empty() ? 0 : call.Caps[0];
            return Answer::Of_Caps({Launch_Call_Cap(name, machine_.Name(bank))});
        });
    return machine_.Make_Interface(
        "command " + name,
        {machine_.Make(name + " launch"), launch_command, machine_.Make(name + " metadata")});
}

// Plays the launch of a program: it takes the call apart, records it in Launch_Calls and then
// picks an answer. The record comes first, so launches that fail are listed as well.
Object World::Launch_Call_Cap(const std::string& name, const std::string& bank) {
    return machine_.Make(name + " launch call", [this, name, bank](const Call& call) {
        Launch_Call launched;
        launched.Program = name;
        launched.Bank = bank;
        const std::vector<std::string> items = Items(call.Buffer);
        if (!items.empty()) {
            std::size_t at = 0;
            const std::string& manifest = items[0];
            // The first item is the manifest and its lines become the roles. "in\nout\n" gives
            // "in" and "out": a closing newline adds no empty role, while an empty line in the
            // middle does.
            while (at < manifest.size()) {
                std::size_t end = manifest.find('\n', at);
                if (end == std::string::npos)
                    end = manifest.size();
                launched.Roles.push_back(manifest.substr(at, end - at));
                at = end + 1;
            }
        }
        launched.Caps = machine_.Names(call.Caps);
        Launch_Calls.push_back(launched);
        // An answer set by the test for this program wins over Failing and over the usual results,
        // and is handed the record as well as the raw call.
        if (const auto modelled = Launch_Answers.find(name); modelled != Launch_Answers.end())
            return modelled->second(launched, call);
        // A program that fails is reported by the word 1 in an answer that is itself a success,
        // with no caps. Word 0 means it started, and then the caps follow.
        if (config_.Failing.count(name) != 0)
            return Answer::Of_Words({1});
        Answer answer = Answer::Of_Words({0});
        answer.Caps = Server_Results(name, launched);
        return answer;
    });
}

// The caps a started program hands back, in the order init receives them. A name without a branch
// gets a single "<name> result", so a new program needs a branch only if init calls something it
// returns.
std::vector<Object> World::Server_Results(const std::string& name, const Launch_Call&) {
    Machine& k = machine_;
    if (name == "http")
        return {k.Make("http service")};
    if (name == "observe") {
        const Object observer = k.Make("observing observer", [this](const Call& call) {
            return Answer::Of_Caps({machine_.Make("observer " + Hex(call.Word_64(0)))});
        });
        return {k.Make("statistics"), k.Make_Interface("observing", {observer})};
    }
    if (name == "kinds") {
        const Object add = k.Make("kinds add", [this](const Call& call) {
            Kinds_Added.push_back(Hex(call.Word_64(0)) + " " +
                                  (call.Caps.empty() ? "nothing" : machine_.Name(call.Caps[0])));
            return Ok();
        });
        const Object registry = k.Make_Interface(
            "kind registry", {k.Make("kinds launch for"), add}, [this](const Call& call) {
                // Called directly with the single word 1, the registry gives its table; other
                // calls on the interface itself are invalid operations.
                if (call.Words.size() == 1 && call.Words[0] == 1)
                    return Answer::Of_Caps({machine_.Make("kinds table")});
                return Answer::Fail(Error_Kind::INVALID_OPERATION);
            });
        return {registry, k.Make("kinds second")};
    }
    if (name == "auth") {
        const Object login = k.Make("auth login", [this](const Call& call) {
            const auto items = Items(call.Buffer);
            // The name is looked up before the index operator is used, which would otherwise add
            // an unknown name with an empty second item to users_.
            if (items.size() != 2 || users_.count(items[0]) == 0 || users_[items[0]] != items[1])
                return Answer::Fail();
            return Answer::Of_Caps({User(items[0], items[1])});
        });
        const Object made = k.Make("auth new user", [this](const Call& call) {
            const auto items = Items(call.Buffer);
            // An empty name or one that exists already is refused and the stored entry stays as it
            // was. users_ belongs to the World, so a second launch of auth still knows the users
            // made through the first.
            if (items.size() != 2 || items[0].empty() || users_.count(items[0]) != 0)
                return Answer::Fail();
            users_[items[0]] = items[1];
            Users_Made.push_back(items[0] + " " + items[1]);
            return Answer::Of_Caps({User(items[0], items[1])});
        });
        return {k.Make_Interface("auth", {login}), k.Make_Interface("user creation", {made}),
                k.Make("auth replacement")};
    }
    if (name == "rights") {
        // The flag is shared by the two interfaces: the grant is given only after "policy allow"
        // has been accepted. Each launch of rights starts again with it unset.
        auto policy_set = std::make_shared<bool>(false);
        const Object request = k.Make("rights request", [this, policy_set](const Call& call) {
            if (call.Text() != "Clock_Admin_Service" || call.Caps.empty() || call.Caps[0] == 0)
                return Answer::Fail();
            // Without the policy, or with another word, the answer is the word 0 and no cap, not a
            // failure. A request with the wrong text or without a cap, by contrast, fails.
            if (!*policy_set || call.Word_At(0) != 1)
                return Answer::Of_Words({0});
            Answer a = Answer::Of_Words({7});
            a.Caps = {machine_.Make("clock admin grant")};
            return a;
        });
        const Object allow = k.Make("policy allow", [policy_set](const Call& call) {
            const auto items = Items(call.Buffer);
            // Accepted only with exactly two items, the second being "*", and the word 1.
            // Otherwise the answer is the word 0 and a policy set before stays set.
            if (items.size() != 2 || items[1] != "*" || call.Word_At(0) != 1)
                return Answer::Of_Words({0});
            *policy_set = true;
            return Answer::Of_Words({1});
        });
        return {k.Make_Interface(
                    "rights", {request, k.Make("rights finish", [](const Call&) { return Ok(); })}),
                k.Make_Interface("policy", {allow})};
    }
    if (name == "directory") {
        // The number is raised first, so each launch of directory gets a name of its own and so
        // its own entry in Directories. The admin interface is the third cap, after a placeholder.
        const auto [directory, admin] = Directory_Server("dir " + std::to_string(++directories_));
        return {directory, k.Make("directory second"), admin};
    }
    if (name == "Fennow")
        return {k.Make("null stream"), k.Make("null directory")};
    if (name == "lock")
        return {k.Make("lock")};
    if (name == "supervisor")
        return {k.Make_Interface("supervisor",
                                 {k.Make("supervisor first", [](const Call&) { return Ok(); })})};
    return {k.Make(name + " result")};
}

// Makes a directory interface and its admin interface over the entry of that name in Directories.
// Asking again for the same name makes new objects over the same files, links and marks, as with a
// user's home that is fetched twice.
std::pair<Object, Object> World::Directory_Server(const std::string& name) {
    Machine& k = machine_;
    Directories[name].Name = name;
    auto text_method = [this, name](std::string method,
                                    std::function<Answer(Model_Directory&, const Call&)> handler) {
        // The entry is looked up at each call, so changes that a test makes in Directories are
        // seen by the next call.
        return machine_.Make(name + " " + method, [this, name, handler](const Call& call) {
            return handler(Directories[name], call);
        });
    };
    // The place in this list is the place of the method in the interface, so names must not be
    // moved or left out. Those without a branch in the loop below become objects with a name only.
    const std::vector<std::string> methods{"Entry_Count",
                                           "Entry_Name",
                                           "Entry_Kind_Of",
                                           "Find_Entry",
                                           "Get_Branch",
                                           "Get_Leaf",
                                           "Created",
                                           "Modified",
                                           "Entry_File_Kind",
                                           "Entry_Size",
                                           "Entry_Created",
                                           "Entry_Modified",
                                           "Get_Ordinary_File",
                                           "Get_Directory",
                                           "Get_Special_Reader",
                                           "Get_Writable_File",
                                           "Get_Fixed_Directory",
                                           "Get_Special_File",
                                           "Get_Writable_Directory",
                                           "Create_File",
                                           "Create_Directory",
                                           "Rename",
                                           "Delete_File",
                                           "Delete_Directory",
                                           "Add_Special_File"};
    std::vector<Object> objects;
    for (const std::string& method : methods) {
        if (method == "Create_File") {
            objects.push_back(text_method(method, [this, name](Model_Directory& d, const Call& c) {
                const std::string file = c.Text();
                // Read_Only is looked at only if the file exists. A file that exists and may be
                // written is replaced by a fresh empty one, so its content and its special entry
                // are lost.
                if (file.empty() || (d.Files.count(file) != 0 && d.Files[file].Read_Only))
                    return Answer::Fail();
                d.Files[file] = Model_File{};
                return Answer::Of_Caps({Writable_File(name, file)});
            }));
        } else if (method == "Delete_File") {
            objects.push_back(text_method(method, [](Model_Directory& d, const Call& c) {
                // Deleting a file that is not there is a failure; erase returns the number of
                // entries removed, here 0 or 1.
                return d.Files.erase(c.Text()) != 0 ? Answer{} : Answer::Fail();
            }));
        } else if (method == "Add_Special_File") {
            objects.push_back(text_method(method, [this](Model_Directory& d, const Call& c) {
                if (c.Caps.empty() || c.Caps[0] == 0)
                    return Answer::Fail();
                // Makes the entry if there is none. The name of the cap is stored, not the cap, so
                // tests compare text.
                d.Files[c.Text()].Special = machine_.Name(c.Caps[0]);
                return Answer{};
            }));
        } else {
            objects.push_back(k.Make(name + " " + method));
        }
    }
    const Object directory = k.Make_Interface(name, objects, [this, name](const Call& call) {
        // One word asks for a view of the directory, and the view's name carries the number; calls
        // with none or several words are invalid operations.
        if (call.Words.size() != 1)
            return Answer::Fail(Error_Kind::INVALID_OPERATION);
        return Answer::Of_Caps({machine_.Make(name + " view " + std::to_string(call.Words[0]))});
    });
    const Object link = text_method("link", [this](Model_Directory& d, const Call& c) {
        if (c.Caps.empty() || c.Caps[0] == 0 || c.Text().empty())
            return Answer::Fail();
        d.Links[c.Text()] = machine_.Name(c.Caps[0]);
        return Answer{};
    });
    const Object read_only = text_method("set read only", [](Model_Directory& d, const Call& c) {
        const auto file = d.Files.find(c.Text());
        // The file must exist before it can be marked. From then on Create_File refuses the name,
        // while writers that are already open go on writing.
        if (file == d.Files.end())
            return Answer::Fail();
        file->second.Read_Only = true;
        return Answer{};
    });
    return {directory, k.Make_Interface(name + " admin", {link, read_only})};
}

Object World::Writable_File(const std::string& directory, const std::string& name) {
    Machine& k = machine_;
    const std::string full = directory + "/" + name;
    // The file is looked up again at each use, so an open writer follows when Create_File puts a
    // new entry under the name. The lookup makes a missing entry, so using it after Delete_File
    // brings the name back.
    auto file = [this, directory, name]() -> Model_File& {
        return Directories[directory].Files[name];
    };
    // The target is a function that returns the bytes to append to, so the same writer serves the
    // file itself and a version not yet committed.
    auto writer = [this, full](std::function<Bytes&()> target) {
        const Object write = machine_.Make(full + " write", [this, full, target](const Call& call) {
            // The key has the full path, as in "write dir 1/users". A write that fails this way
            // adds nothing.
            if (config_.Failing.count("write " + full) != 0)
                return Answer::Fail();
            Bytes& bytes = target();
            bytes.insert(bytes.end(), call.Buffer.begin(), call.Buffer.end());
            return Answer{};
        });
        return machine_.Make_Interface(
            full + " writer",
            {write, machine_.Make(full + " writer release", [](const Call&) { return Answer{}; })});
    };
    // The bytes are passed by value, so a reader shows the content as it was when the reader was
    // opened and does not see later writes.
    auto reader = [this, full](Bytes bytes) {
        auto position = std::make_shared<std::size_t>(0);
        auto content = std::make_shared<Bytes>(std::move(bytes));
        const Object read =
            machine_.Make(full + " read", [this, full, position, content](const Call& call) {
                Answer a;
                std::size_t count = std::min(call.Offered, content->size() - *position);
                a.Buffer = Bytes(content->begin() + static_cast<std::ptrdiff_t>(*position),
                                 content->begin() + static_cast<std::ptrdiff_t>(*position + count));
                // Flips the lowest bit of the last byte of each read that returns something, so a
                // comparison with what was written fails. Length and stored content stay right;
                // only the copy in the answer is changed.
                if (config_.Failing.count("read back " + full) != 0 && !a.Buffer->empty())
                    a.Buffer->back() ^= 1;
                *position += count;
                a.Words = {static_cast<Word>(count)};
                return a;
            });
        return machine_.Make_Interface(
            full + " reader",
            {read, machine_.Make(full + " reader release", [](const Call&) { return Answer{}; })});
    };
    // A direct rewrite writes the file itself; a version is written apart and committed.
    const Object rewrite = k.Make(full + " rewrite", [writer, file](const Call&) {
        // The old content is gone as soon as the rewrite is opened, before a byte is written. If
        // the writes then fail, the file is left empty or partly written, which a version avoids.
        file().Content.clear();
        return Answer::Of_Caps({writer([file]() -> Bytes& { return file().Content; })});
    });
    const Object new_version =
        k.Make(full + " new version", [this, full, writer, reader, file](const Call&) {
            // A version starts empty, not as a copy of the file, and each call makes a separate
            // one.
            auto version = std::make_shared<Bytes>();
            const Object version_rewrite =
                machine_.Make(full + " version rewrite", [writer, version](const Call&) {
                    version->clear();
                    return Answer::Of_Caps({writer([version]() -> Bytes& { return *version; })});
                });
            const Object version_reader =
                machine_.Make(full + " version reader", [reader, version](const Call&) {
                    return Answer::Of_Caps({reader(*version)});
                });
            const Object commit = machine_.Make(full + " commit", [version, file](const Call&) {
                // The file changes here and nowhere else in a version's life: until the commit it
                // keeps its old content, and a rollback needs to do nothing. The version is
                // copied, so it can still be read afterwards.
                file().Content = *version;
                return Answer{};
            });
            auto plain = [this, full](const std::string& what) {
                return machine_.Make(full + " version " + what);
            };
            // The order of this list fixes the methods' places: the reader first, the rewrite
            // seventh and the commit ninth. The plain ones only keep the others in position.
            return Answer::Of_Caps({machine_.Make_Interface(
                full + " version",
                {version_reader, plain("created"), plain("modified"), plain("size"),
                 plain("seekable"), plain("append"), version_rewrite, plain("new version"), commit,
                 machine_.Make(full + " rollback", [](const Call&) { return Answer{}; }),
                 machine_.Make(full + " version release", [](const Call&) { return Answer{}; })})});
        });
    auto plain = [&k, full](const std::string& what) { return k.Make(full + " " + what); };
    return k.Make_Interface(full, {plain("open reader"), plain("created"), plain("modified"),
                                   plain("size"), plain("seekable"), plain("append"), rewrite,
                                   new_version});
}

Object World::Terminal() {
    Machine& k = machine_;
    const Object read = k.Make("terminal read", [this](const Call& call) {
        // A line at a time, as a console with line editing gives it.
        const std::string& keys = config_.Keys;
        std::size_t end = keys.find('\n', keys_next_);
        // The newline belongs to the line. With the keys "ab\ncd" and enough room the reads give
        // "ab\n", then "cd", then 0 bytes; a last line without a newline is given as it is.
        end = end == std::string::npos ? keys.size() : end + 1;
        // If the caller offers less than the line, the rest stays for the next read, since
        // keys_next_ moves on only by what was given. That position belongs to the World, so two
        // terminals share the same keys.
        const std::size_t count = std::min(end - keys_next_, call.Offered);
        Answer a = Answer::Of_Words({static_cast<Word>(count)});
        a.Buffer = Bytes(keys.begin() + static_cast<std::ptrdiff_t>(keys_next_),
                         keys.begin() + static_cast<std::ptrdiff_t>(keys_next_ + count));
        keys_next_ += count;
        return a;
    });
    const Object write = k.Make("terminal write", [this](const Call& call) {
        Terminal_Out += call.Text();
        return Answer{};
    });
    // Turning echo on or off leaves a mark in Terminal_Out, between the text written before and
    // after it. A test can so check that echo was off while a prompt waited for its answer.
    auto marker = [this, &k](const std::string& name, const std::string& text) {
        return k.Make("terminal " + name, [this, text](const Call&) {
            Terminal_Out += text;
            return Answer{};
        });
    };
    std::vector<Object> methods{read, write};
    // These names fill the places between write and the two echo methods, so that echo on and echo
    // off come twelfth and thirteenth.
    for (const char* name : {"size", "move", "clear", "clear line", "scroll", "attributes",
                             "read key", "line editing off", "line editing on"})
        methods.push_back(k.Make(std::string("terminal ") + name));
    methods.push_back(marker("echo on", "<echo on>"));
    methods.push_back(marker("echo off", "<echo off>"));
    return k.Make_Interface("console", methods);
}

Object World::User(const std::string& name, const std::string&) {
    Machine& k = machine_;
    const Object home = k.Make("user " + name + " home", [this, name](const Call&) {
        // The home is kept in Directories as "home " and the user's name. Fetching it again, or
        // logging in again, reaches the same files. The admin interface is not passed on, so the
        // holder of the home cannot set links or read-only marks through it.
        const auto [directory, admin] = Directory_Server("home " + name);
        (void)admin;
        return Answer::Of_Caps({directory});
    });
    return k.Make_Interface("user " + name,
                            {k.Make("user " + name + " name"), home, k.Make("user new session"),
                             k.Make("user first process"), k.Make("user observer token")});
}

} // namespace Vorn::Init_Model
