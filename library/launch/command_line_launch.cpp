// Reception, binding and the one reply of the launch call.
#include "library/launch/command_line_launch.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/launch/command_line_items.hpp"
#include "library/launch/launch_manifests_bindings.hpp"
#include "library/paths/paths.hpp"
#include "library/runtime/command_arguments.hpp"
#include "library/runtime/crtl_stdio.hpp"
#include "library/runtime/file_streams.hpp"
#include "library/runtime/last_chance.hpp"
#include "library/runtime/standard_streams.hpp"

namespace Vorn::Command_Line::Launch {

namespace {

namespace B = Launch_Manifests::Bindings;
using Invocation::Has_Flag;
using Invocation::Invocation_Flag;
using Launch_Manifests::Entry_Kind;

// Takes a launched program from its declarations to the one reply that ends its launch call. The
// Declare functions fill state; Receive_Launch_Call then collects the call's parts, copies the
// launch data, keeps the reply cap and lets Bind_Launch_Data rewrite the Launch_Call so that caps,
// words and items stand by slot. The accessors and Bind functions read those slots. Finish, Fail
// or the last-chance handler answers through the kept cap, which Send_Reply clears so that later
// answers do nothing. Declarations must come before reception, since binding happens inside it.
constexpr Cap Launch_Endpoint_Cap = 2;
constexpr int Max_Declarations = B::Max_Declarations;

// Where a bound declaration goes in the Launch_Call. Slot counts cap or word slots from 0 but item
// slots from 1, depending on the declaration's kind; only lists use Count_Slot, the word slot that
// receives their length.
struct Argument_Entry {
    int Slot = 0;
    int Count_Slot = 0;
    Word Default_Word = 0;
    std::size_t Default_First = 0; // [first, end) in String_Defaults
    std::size_t Default_End = 0;
};

// What must be reachable without a Launch_Call. Last_Chance_Reply is given only a message, so the
// reply cap and the reply buffer are kept here and not in the call.
struct Unit_State {
    std::array<std::uint8_t, Data_Size> Launch_Data{};
    std::size_t Launch_Data_Length = 0;
    std::array<char, String_Defaults_Size> String_Defaults{};
    std::size_t String_Defaults_Length = 0;
    // Points into the buffer that came with the call, which this unit does not own. It stays null,
    // with length 0, unless that buffer was writable.
    std::uint8_t* Reply_Buffer = nullptr;
    std::size_t Reply_Buffer_Length = 0;
    // Non-zero exactly while a reply is still owed; Finish, Fail_Reply and Reply_Pending all go by
    // it.
    Cap Reply_Cap = 0;
    // Started by a launcher's Launch rather than given a launch call: the caps are at fixed
    // numbers from the launch endpoint's place on, and nobody waits for a reply.
    bool Without_Call = false;
    // Runs parallel to Declarations: the same index gives a declaration's name and kind there and
    // its slots and default here.
    std::array<Argument_Entry, Max_Declarations> Entries{};
    B::Declaration_Set Declarations{};
    B::Binding_Result Binding{};
};
constinit Unit_State state;

std::span<const std::uint8_t> Launch_Data() {
    return {state.Launch_Data.data(), state.Launch_Data_Length};
}

void Check_Not_Negative(int value, const char* what) {
    if (value < 0)
        throw Range_Error(std::string("negative ") + what);
}

void Check_Word_Slot(int slot) {
    if (slot < 0 || slot >= Max_Words)
        throw Range_Error("word slot " + std::to_string(slot) + " is not 0 to 7");
}

void Check_Item_Slot(int slot) {
    if (slot < 1)
        throw Range_Error("item slots begin at 1");
}

// Adds declaration i and returns its argument entry.
Argument_Entry& Declare(Entry_Kind kind, std::string_view name, bool required) {
    // Comes first because it throws when the set is full; Count - 1 is then a valid index in the
    // next line.
    B::Add_Declaration(state.Declarations, kind, name, required);
    Argument_Entry& entry = state.Entries[static_cast<std::size_t>(state.Declarations.Count - 1)];
    entry = Argument_Entry{};
    return entry;
}

// Gives the empty text for an entry whose default was never set, as both its bounds are 0. The
// view points into state and lasts until Initialize.
std::string_view Default_Text(const Argument_Entry& entry) {
    return {state.String_Defaults.data() + entry.Default_First,
            entry.Default_End - entry.Default_First};
}

// Receives the parts of the call; returns whether more than 64 caps came.
bool Receive_Parts(Launch_Call& call) {
    bool too_many = false;
    for (;;) {
        // Every part is received into the same record, so the words and the buffer of the last
        // part are the ones binding sees, while caps add up over all parts.
        Invocation_Record& record = call.Record;
        System_Calls::Initialize_Receive(record, Launch_Endpoint_Cap);
        System_Calls::Expect_Buffer(record);
        System_Calls::Receive_Words(record, Max_Words);
        System_Calls::Receive_Caps(record, Invocation::Max_Caps);
        System_Calls::Invoke_Capability(record);
        // The failed record stays in the call, where Receive_Launch_Call looks at its error to
        // tell a start without a launch call.
        if (Invocation::Failed(record))
            return too_many;
        if (Has_Flag(record, Invocation_Flag::SEND_CAPS)) {
            for (int i = 0; i <= Invocation::Last_Sent_Cap(record); ++i) {
                const Cap cap = record.Caps[static_cast<std::size_t>(i)];
                if (call.Cap_Count < Max_Caps) {
                    call.Caps[static_cast<std::size_t>(call.Cap_Count++)] = cap;
                } else {
                    // A cap beyond the 64th has no place in the call, so it is deleted here.
                    // Reception still goes on to the last part, because only that part's reply cap
                    // is kept for reporting the failure.
                    System_Calls::Delete_Cap(cap);
                    too_many = true;
                }
            }
        }
        if (!Has_Flag(record, Invocation_Flag::CONTINUED))
            return too_many;
        // An empty reply ends this part's call, so that the sender can go on to the next part.
        if (record.Reply_Cap != 0) {
            Invocation_Record answer;
            System_Calls::Initialize_Reply(answer, record.Reply_Cap);
            System_Calls::Invoke_Capability(answer);
        }
    }
}

void Keep_Data(const Invocation_Record& record) {
    // Reset first, so that a call without a buffer binds as one with no items.
    state.Launch_Data_Length = 0;
    if (!Has_Flag(record, Invocation_Flag::SEND_BUFFER) || record.Buffer_Address == 0)
        return;
    auto* address = reinterpret_cast<std::uint8_t*>(std::uintptr_t{record.Buffer_Address});
    // Bytes past 4096 are not kept. The copy is needed because Finish and Fail_Reply write their
    // answer over the same buffer, and it lets counting and binding read the same bytes.
    state.Launch_Data_Length = std::min<std::size_t>(record.Buffer_Length, Data_Size);
    std::memcpy(state.Launch_Data.data(), address, state.Launch_Data_Length);
    if (Has_Flag(record, Invocation_Flag::WRITABLE_BUFFER)) {
        state.Reply_Buffer = address;
        // The full length, not the one cut to Data_Size, as replies may use the whole buffer.
        state.Reply_Buffer_Length = record.Buffer_Length;
    }
}

void Append(Launch_Call& call, std::string_view text) {
    if (!Items::Append_Item(call.Items, call.Items_Length, text))
        throw Last_Chance::Failed("the launch call's strings do not fit in " +
                                  std::to_string(Data_Size) + " bytes");
}

void Bind_Launch_Data(Launch_Call& call) {
    const auto data = Launch_Data();
    const Items::Item_Count items = Items::Count_Items(data);
    if (items.Malformed)
        throw Last_Chance::Failed("the launch data is malformed");
    // Item 1 is the manifest that B::Bind matches against the declarations. Without any item it is
    // empty, and the binder decides what that means.
    const std::string_view manifest =
        items.Count >= 1 ? Items::Item(data, 1, items.Count, 1) : std::string_view{};

    const Invocation_Record& record = call.Record;
    // Last_Sent_Word is an index, so a last word of 2 means 3 words.
    const int word_count =
        Has_Flag(record, Invocation_Flag::SEND_WORDS) ? Invocation::Last_Sent_Word(record) + 1 : 0;
    std::array<std::uint32_t, Max_Words> words{};
    std::array<Word, Max_Words> received_words{};
    for (int i = 0; i < word_count; ++i) {
        received_words[static_cast<std::size_t>(i)] = record.Data[static_cast<std::size_t>(i)];
        const Word word = record.Data[static_cast<std::size_t>(i)];
        // The binder gets words capped to the largest int: 0xFFFFFFFF becomes 0x7FFFFFFF. The word
        // slots are filled from received_words, which keeps the value as sent.
        words[static_cast<std::size_t>(i)] = (word & 0x8000'0000u) != 0 ? 0x7FFF'FFFFu : word;
    }
    // A copy, because call.Caps is refilled by slot below. If position 0 went to slot 1 in place,
    // the cap at position 1 would be overwritten before it was read.
    std::array<Cap, Max_Caps> received_caps = call.Caps;

    B::Binding_Result& binding = state.Binding;
    if (state.Without_Call) {
        // Each cap slot is the cap at its fixed number; words and strings take their defaults.
        binding = B::Binding_Result{};
        for (int i = 0; i < state.Declarations.Count; ++i) {
            const auto kind = state.Declarations.Declarations[static_cast<std::size_t>(i)].Kind;
            const int slot = state.Entries[static_cast<std::size_t>(i)].Slot;
            if (kind != Entry_Kind::CAP_ENTRY || slot + Launch_Endpoint_Cap > Max_Caps)
                continue;
            auto& bound = binding.Entries[static_cast<std::size_t>(i)];
            bound.Given = true;
            // Position indexes received_caps, which is filled to match: slot 3 gets position 3 and
            // there cap 3 + 2 = 5. The shared code below then needs no special case for caps.
            bound.Position = slot;
            received_caps[static_cast<std::size_t>(slot)] =
                static_cast<Cap>(slot) + Launch_Endpoint_Cap;
        }
    } else {
        B::Bind(state.Declarations, manifest, call.Cap_Count, words, word_count, items.Count,
                binding);
        if (binding.Status != B::Bind_Status::BOUND)
            throw Last_Chance::Failed(B::Message(state.Declarations, manifest, binding));
    }

    // Caps that no declaration claimed are deleted while their count is still known; Cap_Count is
    // reset just below. In a start without a call the count is 0 and nothing is deleted.
    for (int i = 0; i < call.Cap_Count; ++i)
        if (binding.Unclaimed[static_cast<std::size_t>(i)])
            System_Calls::Delete_Cap(received_caps[static_cast<std::size_t>(i)]);

    call.Caps.fill(0);
    call.Cap_Count = 0;
    call.Words.fill(0);

    const int count = state.Declarations.Count;
    // The string and list declarations, in the order of their item slots (declaration order
    // among those of one slot).
    std::vector<int> item_declarations;
    // Declarations are numbered from 1 here and in item_declarations, hence the i - 1 in each
    // index.
    for (int i = 1; i <= count; ++i) {
        const auto& declaration = state.Declarations.Declarations[static_cast<std::size_t>(i - 1)];
        const Argument_Entry& entry = state.Entries[static_cast<std::size_t>(i - 1)];
        const B::Binding_Entry& bound = binding.Entries[static_cast<std::size_t>(i - 1)];
        switch (declaration.Kind) {
        case Entry_Kind::WORD_ENTRY:
            // The upper bound is checked only now: the Declare functions refuse just negative word
            // slots, so a slot of 8 is accepted there and throws here.
            Check_Word_Slot(entry.Slot);
            call.Words[static_cast<std::size_t>(entry.Slot)] =
                bound.Given ? received_words[static_cast<std::size_t>(bound.Position)]
                            : entry.Default_Word;
            break;
        case Entry_Kind::LIST_ENTRY:
            Check_Word_Slot(entry.Count_Slot);
            // An absent list has length 0, so List_Items yields an empty view.
            call.Words[static_cast<std::size_t>(entry.Count_Slot)] =
                bound.Given ? static_cast<Word>(bound.Count) : 0;
            item_declarations.push_back(i);
            break;
        case Entry_Kind::CAP_ENTRY:
            if (bound.Given)
                call.Caps[static_cast<std::size_t>(entry.Slot)] =
                    received_caps[static_cast<std::size_t>(bound.Position)];
            // Grows for an absent cap too, whose slot then holds 0. Declared slots 0 and 3 give a
            // Cap_Count of 4.
            call.Cap_Count = std::max(call.Cap_Count, entry.Slot + 1);
            break;
        case Entry_Kind::STRING_ENTRY:
            item_declarations.push_back(i);
            break;
        }
    }
    // String_Item finds texts by their position in call.Items, so they must be written in slot
    // order. Slot n is item n only when every slot before it has written exactly one item: strings
    // at 1 and 2 and a list at 3 put the list's texts at 3, 4 and so on.
    std::stable_sort(item_declarations.begin(), item_declarations.end(), [](int a, int b) {
        return state.Entries[static_cast<std::size_t>(a - 1)].Slot <
               state.Entries[static_cast<std::size_t>(b - 1)].Slot;
    });

    call.Items_Length = 0;
    for (const int i : item_declarations) {
        const auto kind = state.Declarations.Declarations[static_cast<std::size_t>(i - 1)].Kind;
        const Argument_Entry& entry = state.Entries[static_cast<std::size_t>(i - 1)];
        const B::Binding_Entry& bound = binding.Entries[static_cast<std::size_t>(i - 1)];
        // An absent string still writes its default, even an empty one, so the items after it keep
        // their numbers. An absent list writes nothing.
        if (kind == Entry_Kind::STRING_ENTRY) {
            Append(call, bound.Given ? Items::Item(data, 1, items.Count, bound.Position)
                                     : Default_Text(entry));
        } else if (bound.Given) {
            // A list's texts stand next to each other in the launch data: position 4 with count 3
            // copies items 4, 5 and 6.
            for (int n = 0; n < bound.Count; ++n)
                Append(call, Items::Item(data, 1, items.Count, bound.Position + n));
        }
    }
}

// Ends the line of a standard stream when something stands on it, and writes it out.
void End_Line(Crtl::Stdio::Stream stream) {
    if (!Crtl::Stdio::At_Line_Start(stream))
        Crtl::Stdio::fputc('\n', stream);
    Crtl::Stdio::fflush(stream);
}

void Send_Reply(Invocation_Record& record) {
    // Cleared before the cap is invoked, so that a failure during or after the invocation cannot
    // lead to a second answer.
    state.Reply_Cap = 0;
    System_Calls::Invoke_Capability(record);
}

} // namespace

void Initialize() {
    state = Unit_State{};
}

void Declare_Cap(std::string_view name, int cap_slot, bool required) {
    Check_Not_Negative(cap_slot, "cap slot");
    if (cap_slot >= Max_Caps)
        throw Range_Error("too many caps declared");
    // Slots are at most 63 from here on, which lets binding index call.Caps without another check.
    Declare(Entry_Kind::CAP_ENTRY, name, required).Slot = cap_slot;
}

void Declare_Natural(std::string_view name, int word_slot) {
    Check_Not_Negative(word_slot, "word slot");
    Declare(Entry_Kind::WORD_ENTRY, name, true).Slot = word_slot;
}

void Declare_Word(std::string_view name, int word_slot) {
    Declare_Natural(name, word_slot);
}

void Declare_Natural_Default(std::string_view name, int word_slot, int default_value) {
    Check_Not_Negative(word_slot, "word slot");
    // A default with its top bit set would be refused by Natural_Word when the program reads the
    // slot.
    Check_Not_Negative(default_value, "default");
    Argument_Entry& entry = Declare(Entry_Kind::WORD_ENTRY, name, false);
    entry.Slot = word_slot;
    entry.Default_Word = static_cast<Word>(default_value);
}

void Declare_Boolean(std::string_view name, int word_slot, bool default_value) {
    Check_Not_Negative(word_slot, "word slot");
    Argument_Entry& entry = Declare(Entry_Kind::WORD_ENTRY, name, false);
    entry.Slot = word_slot;
    entry.Default_Word = default_value ? 1 : 0;
}

void Declare_String(std::string_view name, int item_slot) {
    Check_Item_Slot(item_slot);
    Declare(Entry_Kind::STRING_ENTRY, name, true).Slot = item_slot;
}

void Declare_String_Default(std::string_view name, int item_slot, std::string_view default_text) {
    // The subtraction cannot wrap, as the used length never passes String_Defaults_Size.
    Check_Item_Slot(item_slot);
    // Checked before the declaration is added, so that a refused default leaves no trace.
    if (default_text.size() > String_Defaults_Size - state.String_Defaults_Length)
        throw Range_Error("string defaults too long");
    Argument_Entry& entry = Declare(Entry_Kind::STRING_ENTRY, name, false);
    entry.Slot = item_slot;
    // Defaults lie end to end without terminators: after "abc", a default "de" gets the range 3 to
    // 5.
    entry.Default_First = state.String_Defaults_Length;
    std::copy(default_text.begin(), default_text.end(),
              state.String_Defaults.begin() + state.String_Defaults_Length);
    state.String_Defaults_Length += default_text.size();
    entry.Default_End = state.String_Defaults_Length;
}

void Declare_List(std::string_view name, int first_item_slot, int count_word_slot) {
    Check_Item_Slot(first_item_slot);
    Check_Not_Negative(count_word_slot, "word slot");
    // Never required: an absent list binds as a length of 0.
    Argument_Entry& entry = Declare(Entry_Kind::LIST_ENTRY, name, false);
    entry.Slot = first_item_slot;
    entry.Count_Slot = count_word_slot;
}

void Receive_Launch_Call(Launch_Call& call) {
    Standard_Streams::Set(0, 0, 0);
    // Receive_Parts appends at Cap_Count, so it has to start from 0.
    call.Cap_Count = 0;
    const bool too_many = Receive_Parts(call);
    // A cap 2 that is no endpoint: the program was started without a launch call.
    state.Without_Call = Invocation::Failed(call.Record) && call.Cap_Count == 0 &&
                         Invocation::Error_Field(call.Record) ==
                             static_cast<std::uint32_t>(Invocation::Error_Kind::INVALID_OPERATION);
    // Comes before the handler is set, because a failure reply writes its text into the buffer
    // kept here.
    Keep_Data(call.Record);
    state.Reply_Cap = Invocation::Failed(call.Record) ? 0 : call.Record.Reply_Cap;
    // Set before the first throw below, so that too many caps, malformed data or a failed binding
    // still reach the launcher as a reply.
    if (state.Reply_Cap != 0)
        Last_Chance::Set_Handler(Last_Chance_Reply);
    if (too_many)
        throw Last_Chance::Failed("the launch call has more than 64 caps");
    Bind_Launch_Data(call);
}

bool Started_Without_Launch_Call() {
    return state.Without_Call;
}

Cap Cap_Of(const Launch_Call& call, int slot) {
    Check_Not_Negative(slot, "cap slot");
    // An unknown slot reads as cap 0, the same as a declared cap that was not given; word slots
    // out of range throw instead.
    return slot < call.Cap_Count ? call.Caps[static_cast<std::size_t>(slot)] : 0;
}

bool Boolean_Word(const Launch_Call& call, int slot) {
    Check_Word_Slot(slot);
    return call.Words[static_cast<std::size_t>(slot)] != 0;
}

std::uint32_t Natural_Word(const Launch_Call& call, int slot) {
    Check_Word_Slot(slot);
    const Word word = call.Words[static_cast<std::size_t>(slot)];
    if ((word & 0x8000'0000u) != 0)
        throw Range_Error("word " + std::to_string(slot) + " is not a natural number");
    return word;
}

std::string_view String_Item(const Launch_Call& call, int n) {
    Check_Item_Slot(n);
    // The number of items is not stored, so the largest int stands in for it and only the end of
    // the data limits n.
    const int count = std::numeric_limits<int>::max();
    return Items::Item({call.Items.data(), call.Items_Length}, 1, count, n);
}

Items_View List_Items(const Launch_Call& call, int first, int count_slot) {
    Check_Item_Slot(first);
    // Fits an int, as Natural_Word refuses words with the top bit set. The view returned points
    // into call.Items, so the call must outlive it.
    const int count = static_cast<int>(Natural_Word(call, count_slot));
    return {call.Items.data(), call.Items_Length, first, count};
}

void Bind_Role(const Launch_Call& call, std::string_view name, int slot) {
    // A cap that was not given is passed on as 0, to the streams and the path layer alike.
    const Cap cap = Cap_Of(call, slot);
    if (B::Same_Name(name, "Streams.Standard_Input"))
        return Standard_Streams::Set_Standard_Input(cap);
    if (B::Same_Name(name, "Streams.Standard_Output"))
        return Standard_Streams::Set_Standard_Output(cap);
    if (B::Same_Name(name, "Streams.Standard_Error"))
        return Standard_Streams::Set_Standard_Error(cap);
    // Every other role goes to the path layer, which keeps the file roles and ignores the rest.
    Paths::Bind_Role(name, cap);
}

void Bind_Standard_Input(const Launch_Call& call, int slot) {
    Standard_Streams::Set_Standard_Input(Cap_Of(call, slot));
}

void Bind_Standard_Output(const Launch_Call& call, int slot) {
    Standard_Streams::Set_Standard_Output(Cap_Of(call, slot));
}

void Bind_Standard_Error(const Launch_Call& call, int slot) {
    Standard_Streams::Set_Standard_Error(Cap_Of(call, slot));
}

void Add_Library(const Launch_Call& call, std::string_view name, int slot) {
    const Cap cap = Cap_Of(call, slot);
    Paths::Add_Library(name, cap);
}

void Set_Result_Natural(Launch_Call& call, int index, int value) {
    if (index < 1)
        throw Range_Error("result words begin at 1");
    // Checked before the index limit, so a negative value throws even for an index that would be
    // ignored.
    Check_Not_Negative(value, "result");
    if (index > Max_Result_Words)
        return;
    call.Result_Words[static_cast<std::size_t>(index - 1)] = static_cast<Word>(value);
    // Every word up to the highest index is sent: setting only result 3 sends results 1 and 2 as
    // they stand, 0 by default.
    call.Result_Word_Count = std::max(call.Result_Word_Count, index);
}

void Set_Result_Boolean(Launch_Call& call, int index, bool value) {
    Set_Result_Natural(call, index, value ? 1 : 0);
}

void Set_Result_Cap(Launch_Call& call, int index, Cap cap) {
    Check_Not_Negative(index, "result cap index");
    if (index >= Max_Result_Caps)
        return;
    call.Result_Caps[static_cast<std::size_t>(index)] = cap;
    call.Result_Cap_Count = std::max(call.Result_Cap_Count, index + 1);
}

void Add_Result_Item(Launch_Call& call, std::string_view text) {
    // Once one item is dropped, later ones are refused too, even if they would fit.
    if (call.Reply_Data_Dropped ||
        !Items::Append_Item(call.Reply_Data, call.Reply_Data_Length, text))
        call.Reply_Data_Dropped = true;
}

void End_Lines() {
    End_Line(Crtl::Stdio::Standard_Output_Stream);
    End_Line(Crtl::Stdio::Standard_Error_Stream);
    File_Streams::Release_All();
}

void Finish(Launch_Call& call) {
    if (state.Reply_Cap == 0)
        return;
    // The reply cap is still kept here, so if writing out the streams throws, the last-chance
    // handler can answer the call.
    End_Lines();
    const int status = Command_Arguments::Exit_Status();
    if (status != 0) {
        // A negative number brings its own sign: "exit status-1".
        return Fail_Reply((status < 0 ? "exit status" : "exit status ") + std::to_string(status));
    }
    if (call.Reply_Data_Dropped)
        return Fail_Reply("the launch reply's items do not fit in " + std::to_string(Data_Size) +
                          " bytes");
    Invocation_Record reply;
    System_Calls::Initialize_Reply(reply, state.Reply_Cap);
    // Word 0 tells the outcome, 0 for results and 1 in Fail_Reply. The results follow it, so
    // result n is word n, and 7 results with this word make 8, or Max_Words.
    System_Calls::Send_Word(reply, 0);
    for (int i = 0; i < call.Result_Word_Count; ++i)
        System_Calls::Send_Word(reply, call.Result_Words[static_cast<std::size_t>(i)]);
    for (int i = 0; i < call.Result_Cap_Count; ++i)
        System_Calls::Send_Cap(reply, call.Result_Caps[static_cast<std::size_t>(i)]);
    // The launcher's buffer still holds its own launch data: cleared first, so that what it
    // reads as reply items is only what this program left there.
    if (state.Reply_Buffer != nullptr) {
        std::memset(state.Reply_Buffer, 0, state.Reply_Buffer_Length);
        if (call.Reply_Data_Length > 0 && call.Reply_Data_Length <= state.Reply_Buffer_Length)
            std::memcpy(state.Reply_Buffer, call.Reply_Data.data(), call.Reply_Data_Length);
    }
    Send_Reply(reply);
}

void Fail(std::string_view text) {
    // Runs even when no reply is owed, unlike in Finish.
    End_Lines();
    Fail_Reply(text);
}

void Fail_Reply(std::string_view text) {
    if (state.Reply_Cap == 0)
        return;
    Invocation_Record reply;
    System_Calls::Initialize_Reply(reply, state.Reply_Cap);
    System_Calls::Send_Word(reply, 1);
    // The length is non-zero only when Keep_Data also kept the pointer, so this covers a null
    // buffer. Without text or buffer the reply is the word 1 alone.
    if (!text.empty() && state.Reply_Buffer_Length != 0) {
        // A text longer than the buffer is cut, and the second word gives the number of bytes
        // written.
        const std::size_t n = std::min(text.size(), state.Reply_Buffer_Length);
        std::memcpy(state.Reply_Buffer, text.data(), n);
        System_Calls::Send_Word(reply, static_cast<Word>(n));
    }
    Send_Reply(reply);
}

void Last_Chance_Reply(std::string_view message) {
    // What the program wrote last is often why it failed: standard output's pending bytes go
    // out first, as they stand (no line is ended here).
    try {
        Crtl::Stdio::fflush(Crtl::Stdio::Standard_Output_Stream);
        Crtl::Stdio::fflush(Crtl::Stdio::Standard_Error_Stream);
        File_Streams::Release_All();
    } catch (...) {
        // The reply matters more than the flush.
    }
    // Does nothing if the call was already answered, so an exception after Finish sends no second
    // reply.
    Fail_Reply(message);
}

bool Reply_Pending() {
    return state.Reply_Cap != 0;
}

} // namespace Vorn::Command_Line::Launch
