// The launched program's side of its launch call: the declarations of its roles and arguments,
// the reception of the call (in parts when it carries more than 4 caps), the binding of what it
// carried to the declarations, and the one reply that ends it: results when the exit status is
// 0, a failure text otherwise, the exception's message from the last-chance handler.
//
// Slots, indexes and counts are ints so that a negative one can be refused with a range error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/kernel/invocation.hpp"
#include "library/launch/command_line.hpp"

namespace Vorn::Command_Line::Launch {

using Invocation::Cap;
using Invocation::Invocation_Record;
using Invocation::Word;

constexpr int Max_Caps = 64;
constexpr int Max_Words = 8;
constexpr std::size_t Data_Size = 4096;
constexpr std::size_t String_Defaults_Size = 1024;
constexpr int Max_Result_Words = 7;
constexpr int Max_Result_Caps = 4;

// The program's one launch call, from reception to reply.
struct Launch_Call {
    Invocation_Record Record{};                  // the last part received
    std::array<Cap, Max_Caps> Caps{};            // as received; after binding, the cap slots
    int Cap_Count = 0;                           // after binding, 1 + the highest cap slot
    std::array<Word, Max_Words> Words{};         // after binding, the word slots
    std::array<std::uint8_t, Data_Size> Items{}; // after binding, the string slots, as items
    std::size_t Items_Length = 0;
    std::array<Word, Max_Result_Words> Result_Words{}; // result words 1 .. 7
    int Result_Word_Count = 0;
    std::array<Cap, Max_Result_Caps> Result_Caps{};
    int Result_Cap_Count = 0;
    std::array<std::uint8_t, Data_Size> Reply_Data{};
    std::size_t Reply_Data_Length = 0;
    // An item did not fit in Reply_Data: the reply is then a failure, so that reply item n
    // never names a later item than the program added as n.
    bool Reply_Data_Dropped = false;
};

// Declarations, in the order of the program's manifest, before the call is received. Each
// checks its own arguments (a negative slot, a zero item slot: a range error), then adds a
// declaration: Range_Error "too many launch declarations" past 96 declarations or 4096
// characters of names.
void Declare_Cap(std::string_view name, int cap_slot,
                 bool required);                            // slot > 63: "too many caps declared"
void Declare_Natural(std::string_view name, int word_slot); // required, default 0
void Declare_Word(std::string_view name, int word_slot);    // the same
void Declare_Natural_Default(std::string_view name, int word_slot, int default_value);
void Declare_Boolean(std::string_view name, int word_slot, bool default_value);
void Declare_String(std::string_view name, int item_slot); // required
// "string defaults too long" when the defaults of all strings would pass 1024 characters.
void Declare_String_Default(std::string_view name, int item_slot, std::string_view default_text);
void Declare_List(std::string_view name, int first_item_slot, int count_word_slot);

// Waits for the launch call, keeps it and binds it. A call that does not bind raises
// Last_Chance::Failed with the reason; once the call's reply cap is kept, the last-chance
// handler answers the launcher with such a failure.
void Receive_Launch_Call(Launch_Call& call);
// Whether the program was started by a launcher's Launch without a launch call (its cap 2 is no
// endpoint): then cap slot s is the process's cap 2 + s, words and strings take their defaults,
// and there is no reply; such a program publishes its service through its process instead.
bool Started_Without_Launch_Call();

Cap Cap_Of(const Launch_Call& call, int slot); // 0 at or past Cap_Count
bool Boolean_Word(const Launch_Call& call, int slot);
// Range_Error for a word with its top bit set.
std::uint32_t Natural_Word(const Launch_Call& call, int slot);
std::string_view String_Item(const Launch_Call& call, int n); // empty past the last
// The items from number first on, as many as the count word slot says.
Items_View List_Items(const Launch_Call& call, int first, int count_slot);

// Gives the slot's cap to its user: the standard streams by their role names, any other role
// to the path layer.
void Bind_Role(const Launch_Call& call, std::string_view name, int slot);
void Bind_Standard_Input(const Launch_Call& call, int slot);
void Bind_Standard_Output(const Launch_Call& call, int slot);
void Bind_Standard_Error(const Launch_Call& call, int slot);
void Add_Library(const Launch_Call& call, std::string_view name, int slot);

// Results, set any time before Finish. Indexes past the reply's room are ignored.
void Set_Result_Boolean(Launch_Call& call, int index, bool value); // 1 .. 7
void Set_Result_Natural(Launch_Call& call, int index, int value);  // 1 .. 7
void Set_Result_Cap(Launch_Call& call, int index, Cap cap);        // 0 .. 3
void Add_Result_Item(Launch_Call& call, std::string_view text);

// The end of the program: ends the lines of standard output and error, releases the file
// streams and answers the launch call (results, or "exit status N" for a non-zero status).
// Nothing without a reply cap, or once answered.
void Finish(Launch_Call& call);
// Ends the lines, then answers the launch call with the failure text.
void Fail(std::string_view text);

// The pieces of the above, for the last-chance handler and the tests.
void End_Lines();
void Fail_Reply(std::string_view text);
void Last_Chance_Reply(std::string_view message);

// Whether the launch call still waits for its answer.
bool Reply_Pending();

// The unit's state as at process start: no declarations, no defaults, no call kept. The run
// time's start-up comes to this once; the tests start each case with it.
void Initialize();

} // namespace Vorn::Command_Line::Launch
