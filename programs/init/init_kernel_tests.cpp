// The derive, DMA, PCI and process readings tests.
#include "programs/init/init_kernel_tests.hpp"

#include <algorithm>

#include "library/interfaces/caps/bank_constructor_client.hpp"
#include "library/interfaces/caps/releasable_cap_set_client.hpp"
#include "library/interfaces/modules/pci_device_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "programs/init/init_cap_requests.hpp"
#include "programs/init/init_self_tests.hpp"

namespace Vorn::Init::Kernel_Tests {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;
namespace Constructor_Client = Vorn::Interfaces::Caps::Bank_Constructor::Client;
namespace Set_Client = Vorn::Interfaces::Caps::Releasable_Cap_Set::Client;
namespace Device_Client = Vorn::Interfaces::Modules::Pci_Device::Client;
using Self_Tests::Checks;
using Self_Tests::Delete_With_Flag;
using Self_Tests::Derive;
using Self_Tests::Kernel_Call;
using Self_Tests::Works;

namespace {

// The number of derivations in a row that the kernel is expected to allow. Chains get one slot
// more, so that a ninth success would be seen.
constexpr std::size_t Deepest = 8;
// Both the size offered to the kernel and the size of the storage the reply is copied to, so the
// two must stay equal.
constexpr std::size_t Table_Buffer_Size = 4096;
// Bounds the reading loop: a table that has not ended after five pieces fails the test instead of
// keeping init here.
constexpr int Table_Pieces = 5;

// Overwritten by each Read_Process_Table call, so two readings cannot be in progress at once.
alignas(16) std::array<std::uint8_t, Table_Buffer_Size> table_bytes{};
Table_Piece readings{};

// ---- derive test

// A chain derived from the cap, each from the one before, until a derivation fails or one more
// than the deepest was made; the caps made.
std::size_t Derive_Chain(Cap from, Cap derive_cap, std::array<Cap, Deepest + 1>& chain) {
    // Each new cap becomes the parent of the next, which is what adds depth; deriving from the
    // same cap each time would only make siblings. If the ninth derivation fails, the answer is 8
    // and slots 0 to 7 are filled. The caller deletes them.
    std::size_t made = 0;
    while (made < chain.size()) {
        const Cap next = Derive(from, derive_cap);
        if (next == 0)
            break;
        chain[made++] = next;
        from = next;
    }
    return made;
}

// A parent kept in a cap set while its child is used, then taken out and rescinded.
void Check_Parent_In_A_Set(Checks& test, Cap find, Cap derive_cap, Cap rescind_cap,
                           Cap cap_set_server) {
    Constructor_Client::Bank_Constructor_Client constructor{};
    Constructor_Client::Initialize(constructor, cap_set_server);
    const Cap set_cap = Constructor_Client::Create(constructor);
    const bool made = !Constructor_Client::Last_Call_Failed() && set_cap != 0;
    constructor.Interface = 0; // the server stays init's
    Constructor_Client::Close(constructor);

    // The cap g is derived from find and h from g, so h depends on a parent that is about to exist
    // only in the set.
    const Cap g = Derive(find, derive_cap);
    const Cap h = Derive(g, derive_cap);
    Set_Client::Releasable_Cap_Set_Client set{};
    if (made)
        Set_Client::Initialize(set, set_cap);
    bool appended = false;
    if (made && g != 0) {
        Set_Client::Append(set, g);
        appended = !Set_Client::Last_Call_Failed();
    }
    // Init's own cap of the parent goes, leaving the one in the set. The child must survive this,
    // since deleting a parent is not the same as rescinding it.
    SC::Delete_Cap(g);
    test.Check("a parent in a cap set leaves its child working", appended && Works(h));
    Cap taken = 0;
    if (appended) {
        // The set was given a single cap, which is asked for as number 1.
        taken = Set_Client::Get_Cap(set, 1);
        if (Set_Client::Last_Call_Failed())
            taken = 0;
    }
    test.Check("the parent taken from the set works", taken != 0 && Works(taken));
    // Rescinding through the cap that came back must reach a child derived before the parent went
    // into the set. That shows the set kept the same parent and not merely an equal one.
    const bool rescinded = taken != 0 && Kernel_Call(rescind_cap, {taken});
    test.Check("rescinding it revokes the child", rescinded && Works(taken) && !Works(h));
    SC::Delete_Cap(taken);
    SC::Delete_Cap(h);
    // The client was opened only if the set was made, so it is closed under the same condition.
    if (made)
        Set_Client::Release_And_Close(set);
}

} // namespace

// Reads one piece of the table, starting at the index; 0 starts from the beginning. The first
// reply word goes to the decoder, the second is the index for the next call, and the last two
// together are the 64-bit tick total. On failure the piece is left blank.
bool Read_Process_Table(Word index, Table_Piece& piece) {
    piece = Table_Piece{};
    Invocation_Record record;
    SC::Initialize_Send(record, Kernel_Caps::Process_Readings);
    SC::Send_Word(record, index);
    SC::Receive_Words(record, 4);
    SC::Receive_Buffer(record, Table_Buffer_Size);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record))
        return false;
    const std::size_t received = SC::Copy_Storage_Array(record, table_bytes);
    // The decoder is given only the bytes received, so what an earlier, longer reply left in the
    // buffer is not taken for records.
    piece.Count = Readings::Decode_Table(std::span(table_bytes.data(), received),
                                         SC::Get_Word_32(record, 0), piece.Records);
    piece.Next = SC::Get_Word_32(record, 1);
    piece.Total_Ticks = SC::Get_Word_64(record, 2);
    return true;
}

// Builds a small tree, with a and c derived from find and b from a, then checks what rescinding
// and deleting do to each. A failed check does not end the test, so later steps first test that
// their cap is not 0.
bool Derive_Test(Cap find, Cap derive_cap, Cap rescind_cap, Cap retired_delete_cap,
                 Cap cap_set_server) {
    Checks test("derive test: ");
    const Cap a = Derive(find, derive_cap);
    const Cap b = Derive(a, derive_cap);
    const Cap c = Derive(find, derive_cap);
    test.Check("capabilities are derived", a != 0 && b != 0 && c != 0);
    test.Check("they work", Works(a) && Works(b) && Works(c));

    // Rescinding revokes what was derived from a cap but not the cap itself: b must stop while a,
    // c and find go on.
    const bool rescinded = a != 0 && Kernel_Call(rescind_cap, {a});
    test.Check("the rescinded capability goes on working", rescinded && Works(a));
    test.Check("what was derived from it does not", rescinded && !Works(b));
    test.Check("its sibling and its parent go on working", Works(c) && Works(find));

    SC::Delete_Cap(a);
    test.Check("a revoked capability is deleted with the Delete flag",
               b != 0 && Delete_With_Flag(b));
    test.Check("so is a valid one", c != 0 && Delete_With_Flag(c));
    // A second delete must fail, which shows that the first one really removed the cap. Nothing
    // may be derived in between, or a freed number could belong to a new cap and the delete would
    // succeed.
    test.Check("and their numbers are free",
               b != 0 && c != 0 && !Delete_With_Flag(b) && !Delete_With_Flag(c));

    const Cap d = Derive(find, derive_cap);
    if (d != 0)
        Kernel_Call(retired_delete_cap, {d});
    // The cap must already be gone, so here a failing delete is the success.
    test.Check("the retired Delete_Cap cap still deletes", d != 0 && !Delete_With_Flag(d));

    // The second pass repeats the first from the same cap. It reaches eight again only if the
    // deletes of the first left nothing behind that still counts towards the depth.
    for (int pass = 0; pass < 2; ++pass) {
        std::array<Cap, Deepest + 1> chain{};
        const std::size_t made = Derive_Chain(find, derive_cap, chain);
        test.Check("derived to a depth of eight, and no more", made == Deepest);
        test.Check("the deepest one works", made == Deepest && Works(chain[Deepest - 1]));
        for (std::size_t i = 0; i < made; ++i)
            SC::Delete_Cap(chain[i]);
    }

    // The plain counterpart of the rescind check: here the parent is deleted without being
    // rescinded, and the child must go on working.
    const Cap e = Derive(find, derive_cap);
    const Cap f = Derive(e, derive_cap);
    SC::Delete_Cap(e);
    test.Check("deleting a parent leaves its child working", f != 0 && Works(f));
    SC::Delete_Cap(f);

    // Without a cap set server this part is left out and does not count as a failure.
    if (cap_set_server != 0)
        Check_Parent_In_A_Set(test, find, derive_cap, rescind_cap, cap_set_server);
    return test.Passed();
}

// The constants belong together: page 156 times 4096 bytes is address 0x9C000, and 2048 words of 4
// bytes fill exactly two pages. Changing one means changing the others.
bool Dma_Test() {
    constexpr Word First_Page = 156;
    constexpr Word Words = 2048;
    constexpr std::uintptr_t Address = 0x9C000;
    constexpr Word Pattern = 0xA5A55A5A;
    Checks test("dma test: ");
    // Two owners are needed, as the overlap check is about one owner asking for pages that another
    // already holds.
    const std::int32_t a = Cap_Requests::New_Owner();
    const std::int32_t b = Cap_Requests::New_Owner();

    const Cap pages = Cap_Requests::Create_Device_Pages(a, First_Page, 2);
    test.Check("pages granted", pages != 0);
    if (pages != 0) {
        // Invoked with nothing, the cap maps its pages into init at their own address.
        bool same = Invoke(pages);
        // The memory is touched only if the mapping call succeeded, since otherwise nothing need
        // be mapped at that address.
        if (same) {
            // Volatile makes the compiler carry out each store and load, so the comparison reads
            // memory and not a value it already knows.
            volatile Word* words = reinterpret_cast<volatile Word*>(Address);
            for (Word k = 0; k < Words; ++k)
                words[k] = k ^ Pattern;
            // Reading starts only after both pages are written, and every word holds a different
            // value, so two addresses leading to the same memory would show up.
            for (Word k = 0; k < Words; ++k)
                same = same && words[k] == (k ^ Pattern);
        }
        test.Check("mapped pages hold what was written", same);
    }
    // Asks for pages 157 and 158, while the first owner has 156 and 157: sharing the single page
    // 157 must be enough for a refusal.
    const Cap overlapping = Cap_Requests::Create_Device_Pages(b, First_Page + 1, 2);
    test.Check("overlapping grant refused", overlapping == 0);
    // Goes to the kernel directly, past the allowance table, so that the kernel's own limit is
    // tested. Pages 0xF0 to 0x10F cross page 0x100, where the first megabyte ends.
    const Cap high = Invoke_For_Cap(Kernel_Caps::Device_Page_Run, {0xF0, 0x20});
    test.Check("range past the first megabyte refused", high == 0);
    const Cap ram = Invoke_For_Cap(Kernel_Caps::Device_Page_Run, {0, 1});
    test.Check("RAM refused", ram == 0);
    for (const Cap cap : {pages, overlapping, high, ram})
        SC::Delete_Cap(cap);
    return test.Passed();
}

// First examines the controller through an unclaimed client, then closes that and goes through the
// claim rules with two owners.
bool Pci_Test(Cap pci) {
    constexpr std::uint32_t Vendor = 0x8086;
    constexpr std::array<std::uint32_t, 2> Controllers{0x7010, 0x7111};
    constexpr Word Id_Dword = 0;
    constexpr Word Command_Dword = 1;
    constexpr Word Command_Bits = 0x407;
    constexpr Word Other_Bit = 0x100;
    constexpr Word Bar_4 = 4;
    Checks test("pci test: ");

    Cap_Requests::Pci_Device device{};
    std::uint32_t found = 0;
    // Stops at the first id that is present, and found stays 0 if neither is. The later searches
    // and claims use the id found here.
    for (const std::uint32_t id : Controllers) {
        if (Cap_Requests::Find_Pci_Device(pci, Vendor, id, 0, device)) {
            found = id;
            break;
        }
    }
    // The remaining checks all need an open device, so the test ends here without one.
    if (!test.Check("IDE controller found", found != 0))
        return false;
    Cap_Requests::Pci_Device second{};
    const bool two = Cap_Requests::Find_Pci_Device(pci, Vendor, found, 1, second);
    if (two)
        Device_Client::Close(second);
    test.Check("no second IDE controller", !two);

    // The vendor id is read in two ways, by its own method and from configuration dword 0, whose
    // low 16 bits hold it. With device 0x7010 the dword is 0x70108086, and the mask leaves 0x8086.
    const Word vendor = Device_Client::Vendor_Id(device);
    bool read_back = !Device_Client::Last_Call_Failed() && vendor == Vendor;
    const Word id_dword = Device_Client::Read_Config(device, Id_Dword);
    read_back = read_back && !Device_Client::Last_Call_Failed() && (id_dword & 0xFFFF) == Vendor;
    test.Check("vendor id read back", read_back);

    const auto bar = Device_Client::Bar(device, Bar_4);
    test.Check("BAR 4 is 16 I/O ports",
               !Device_Client::Last_Call_Failed() && bar.Is_Io && bar.Size == 16 && bar.Base != 0);

    const Word command = Device_Client::Read_Config(device, Command_Dword);
    const bool command_read = !Device_Client::Last_Call_Failed();
    // Compares only the low 16 bits, the command register. The upper half of the dword is the
    // status register, which may change by itself between two reads.
    auto unchanged = [&] {
        const Word now = Device_Client::Read_Config(device, Command_Dword);
        return command_read && !Device_Client::Last_Call_Failed() &&
               (now & 0xFFFF) == (command & 0xFFFF);
    };
    Device_Client::Write_Config(device, Command_Dword, command & Command_Bits);
    // The write's outcome is saved before unchanged() runs, since that makes a call of its own and
    // Last_Call_Failed would then speak of the read.
    const bool written = command_read && !Device_Client::Last_Call_Failed();
    test.Check("command register written back unchanged", written && unchanged());
    Device_Client::Write_Config(device, Command_Dword, Other_Bit);
    const bool refused = Device_Client::Last_Call_Failed();
    // A reported failure is not enough: the register is read again to show that the refused write
    // changed nothing.
    test.Check("other command bits refused", refused && unchanged());
    Device_Client::Close(device);

    const std::int32_t l = Cap_Requests::New_Owner();
    const std::int32_t m = Cap_Requests::New_Owner();
    Cap_Requests::Pci_Device claimed{};
    const Cap granted = Cap_Requests::Claim_Pci_Device(l, pci, Vendor, found, 0, claimed);
    test.Check("device granted", granted != 0);
    Cap ports = 0;
    // The claim covers the device, while its ports are still decided by the port allowances. The
    // expected refusal therefore depends on the ports having been granted to another owner before
    // the test runs.
    if (granted != 0)
        ports = Cap_Requests::Create_Pci_Port_Range(l, claimed, Bar_4,
                                                    Cap_Requests::Access::In_Range, 0);
    test.Check("BAR 4 ports refused, since ata has them (#1233)", granted != 0 && ports == 0);
    SC::Delete_Cap(ports);
    Cap_Requests::Pci_Device other{};
    // Closing a client does not withdraw a claim, and the first owner's is still recorded here, so
    // the same device and index must be refused to the second.
    const Cap again = Cap_Requests::Claim_Pci_Device(m, pci, Vendor, found, 0, other);
    test.Check("device refused to another owner", again == 0);
    if (again != 0)
        Device_Client::Close(other);
    // The client still holds the granted interface, so closing it gives up that cap as well.
    if (granted != 0)
        Device_Client::Close(claimed);
    return test.Passed();
}

// Makes one call that must be refused, then walks the whole table, gathering totals that are
// checked together at the end.
bool Process_Readings_Test() {
    Checks test("process readings test: ");
    Invocation_Record bare;
    SC::Initialize_Send(bare, Kernel_Caps::Process_Readings);
    SC::Receive_Words(bare, 4);
    SC::Invoke_Capability(bare);
    // Kept now and reported after the walk, so a failed table read returns before this result is
    // shown.
    const bool bare_refused = Inv::Failed(bare);

    std::size_t records = 0;
    bool idle = false;
    bool init = false;
    std::uint64_t init_caps = 0;
    std::uint64_t ticks = 0;
    std::uint64_t total = 0;
    bool to_the_end = false;
    Word index = 0;
    for (int i = 0; i < Table_Pieces && !to_the_end; ++i) {
        Table_Piece& piece = readings;
        if (!Read_Process_Table(index, piece)) {
            test.Check("the table is read", false);
            return false;
        }
        for (std::size_t r = 0; r < piece.Count; ++r) {
            const Process_Record& record = piece.Records[r];
            ++records;
            idle = idle || Readings::Is_Idle(record);
            if (record.Object_Id == Readings::Init_Object_Id) {
                init = true;
                init_caps = record.Caps_Invoked;
            }
            ticks += record.Ticks;
        }
        // Each piece replaces the total, so the one compared is from the last call, no earlier
        // than any of the ticks summed. The sum can then be at most that total.
        total = piece.Total_Ticks;
        index = piece.Next;
        // A next index of 0 marks the end of the table, as it would otherwise mean starting over.
        to_the_end = piece.Next == 0;
    }
    test.Check("a call with no buffer is refused", bare_refused);
    test.Check("the table is read to its end", to_the_end);
    test.Check("there are processes", records > 2);
    test.Check("idle is there", idle);
    test.Check("init is there", init);
    test.Check("init has invoked caps", init_caps != 0);
    test.Check("ticks were charged", ticks != 0);
    test.Check("no more ticks charged than counted", ticks <= total);
    return test.Passed();
}

} // namespace Vorn::Init::Kernel_Tests
