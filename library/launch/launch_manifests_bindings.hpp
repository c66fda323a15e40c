// The launched program's side of launch manifests: its declarations (up to 96 names, each with
// a kind and a required flag) and the binding of a received manifest to them. Each manifest line
// takes the next position of its kind; its name finds the declaration of the same name, ASCII
// letters compared without regard to case. The first thing wrong stops the binding with one of
// the statuses below, and Message says what it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "library/launch/launch_manifests.hpp"

namespace Vorn::Launch_Manifests::Bindings {

constexpr int Max_Declarations = 96;
constexpr std::size_t Names_Size = 4096;
constexpr int Max_Caps = 64;
constexpr int Max_Words = 8;

// Positions in texts are offsets from 0; a name is [Name_First, Name_End).
struct Declaration {
    Entry_Kind Kind = Entry_Kind::CAP_ENTRY;
    std::size_t Name_First = 0;
    std::size_t Name_End = 0;
    bool Required = false;
};

struct Declaration_Set {
    std::array<char, Names_Size> Names{};
    std::size_t Names_Length = 0;
    std::array<Declaration, Max_Declarations> Declarations{};
    int Count = 0;
};

enum class Bind_Status : std::uint8_t {
    BOUND,
    BAD_MANIFEST,
    REPEATED_NAME,
    WRONG_KIND,
    MISSING_ARGUMENT,
};

enum class Line_Error : std::uint8_t {
    NOT_A_LINE,
    TOO_MANY_LINES,
    TOO_FEW_CAPS,
    TOO_FEW_WORDS,
    TOO_FEW_ITEMS,
};

// Per declaration: whether a line gave it, the position of its value (cap index, word index,
// item number, or a list's first item number), for a list the index of the word that carried
// its count, and the list's item count.
struct Binding_Entry {
    bool Given = false;
    int Position = 0;
    int Count_Word = 0;
    int Count = 0;
};

struct Binding_Result {
    Bind_Status Status = Bind_Status::BOUND;
    std::array<Binding_Entry, Max_Declarations> Entries{}; // entry i - 1 is declaration i
    std::array<bool, Max_Caps> Unclaimed{}; // a "c" line named the cap, no declaration has it
    // BAD_MANIFEST and REPEATED_NAME: the line's number (from 1); WRONG_KIND and
    // MISSING_ARGUMENT: the declaration's number (from 1).
    int Index = 0;
    Line_Error Error = Line_Error::NOT_A_LINE; // with BAD_MANIFEST only
};

struct Parsed_Line {
    bool Valid = false;
    Entry_Kind Kind = Entry_Kind::CAP_ENTRY;
    std::size_t Name_First = 0;
    std::size_t Name_End = 0;
    std::size_t Next = 0; // where the next line begins; beyond the text after the last
};

void Clear(Declaration_Set& set);
// Declaration number Count + 1. With 96 declarations already, or names that would pass 4096
// characters: Range_Error "too many launch declarations".
void Add_Declaration(Declaration_Set& set, Entry_Kind kind, std::string_view name, bool required);
int Count(const Declaration_Set& set);
// Declarations are numbered from 1; another number is a range error.
Entry_Kind Kind_Of(const Declaration_Set& set, int number);
std::string_view Name_Of(const Declaration_Set& set, int number);
bool Required(const Declaration_Set& set, int number);
std::string_view Names(const Declaration_Set& set);

// Equal lengths and equal bytes once A-Z are folded to a-z.
bool Same_Name(std::string_view a, std::string_view b);

// The line beginning at start: a kind letter, one blank and a name of at least one character
// without blanks, up to a line feed or the end of the text.
Parsed_Line Parse_Line(std::string_view text, std::size_t start);
// The name of line number (from 1); empty when there are fewer lines or the line is not valid.
std::string_view Line_Name(std::string_view text, int line_number);

// Binds the manifest of a call that carried caps caps, word_count of the words (their binding
// copies) and item_count items (the manifest being item 1).
void Bind(const Declaration_Set& set, std::string_view manifest, int caps,
          std::span<const std::uint32_t> words, int word_count, int item_count,
          Binding_Result& result);

// What went wrong, for the launcher; the empty text when bound.
std::string Message(const Declaration_Set& set, std::string_view manifest,
                    const Binding_Result& result);

} // namespace Vorn::Launch_Manifests::Bindings
