// Vorn.Directories: the run time's directory operations as programs call them: the parts of a
// name and hierarchical names (worked out from the text alone), the operations the installed
// named-file provider carries out (full names, the current directory, existence, kind, size
// and time of an entry, creating, deleting, renaming and copying), the ones built on those
// (creating a path, deleting a tree) and searches of a directory with a pattern and a filter
// of kinds. Failures are File_Errors::Name_Error (a name that is bad or names nothing) and
// File_Errors::Use_Error (an operation that is not allowed there).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/runtime/named_files.hpp"

namespace Vorn::Directories {

using Named_Files::Entry_Kind;

// Names --------------------------------------------------------------------------------------

enum class Name_Case_Kind : std::uint8_t {
    UNKNOWN,
    CASE_SENSITIVE,
    CASE_INSENSITIVE,
    CASE_PRESERVING
};

// The last name of the path ("y.z" of "//./x/y.z").
std::string Simple_Name(std::string_view name);
// The path without its last name; for a name without a directory part, the current
// directory. Use_Error for a root, which has no containing directory.
std::string Containing_Directory(std::string_view name);
// After the simple name's last ".", empty when it has none.
std::string Extension(std::string_view name);
std::string Base_Name(std::string_view name);
// containing + "/" + name + "." + extension; the name must be a simple name.
std::string Compose(std::string_view containing_directory, std::string_view name,
                    std::string_view extension = "");
Name_Case_Kind Name_Case_Equivalence(std::string_view name);

// Hierarchical names: a full name begins with "//" and its root; a relative name is any other
// valid name.
bool Is_Simple_Name(std::string_view name);
bool Is_Root_Name(std::string_view name);
bool Is_Parent_Directory_Name(std::string_view name);
bool Is_Current_Directory_Name(std::string_view name);
bool Is_Full_Name(std::string_view name);
bool Is_Relative_Name(std::string_view name);
// The first part: the root of a full name, the first name of a relative one.
std::string Initial_Directory(std::string_view name);
// What follows the initial directory; Name_Error for a name that is only that.
std::string Relative_Name(std::string_view name);
std::string Compose_Hierarchical(std::string_view directory, std::string_view relative_name,
                                 std::string_view extension = "");

// Through the provider -----------------------------------------------------------------------

std::string Full_Name(std::string_view name);
std::string Current_Directory();
void Set_Directory(std::string_view name);
bool Exists(std::string_view name);
Entry_Kind Kind(std::string_view name);
std::int64_t Size(std::string_view name);
// Nanoseconds since 1970-01-01T00:00:00; Use_Error where entries have no times.
std::uint64_t Modification_Time(std::string_view name);
void Create_Directory(std::string_view name);
// Creates every directory of the path that is not there yet.
void Create_Path(std::string_view name);
void Delete_File(std::string_view name);
void Delete_Directory(std::string_view name);
// Deletes the directory with everything below it. A root is refused before anything goes.
void Delete_Tree(std::string_view name);
// Within one directory only, never onto an existing name.
void Rename(std::string_view old_name, std::string_view new_name);
void Copy_File(std::string_view source_name, std::string_view target_name);

// Searches -----------------------------------------------------------------------------------

// Which kinds a search keeps, by Entry_Kind position.
using Filter_Type = std::array<bool, 3>;
constexpr Filter_Type Every_Kind = {true, true, true};

// Whether the simple name matches the pattern: "*" any text, "?" any one character, "[...]"
// one of the characters listed (a range as "a-z"; "!" or "^" first: none of them); an empty
// pattern matches everything. Name_Error for a pattern with an unclosed "[".
bool Matches(std::string_view pattern, std::string_view name);

struct Directory_Entry {
    std::string Simple_Name;
    std::string Full_Name;
    Entry_Kind Kind = Entry_Kind::ORDINARY_FILE;
    std::int64_t Size = 0;
    std::uint64_t Modification_Time = 0; // 0: the directory keeps no times
};

// The entries of one directory that pass the pattern and the filter, read whole when the
// search starts: what changes in the directory afterwards is not seen.
class Search_Type {
  public:
    // Name_Error when the directory does not name one, or for a bad pattern.
    void Start(std::string_view directory, std::string_view pattern,
               const Filter_Type& filter = Every_Kind);
    bool More_Entries() const;
    // Use_Error when there is none left.
    Directory_Entry Get_Next_Entry();
    void End();

  private:
    std::vector<Directory_Entry> entries_;
    std::size_t next_ = 0;
};

// The entry's time; Use_Error when it has none.
std::uint64_t Modification_Time(const Directory_Entry& entry);

} // namespace Vorn::Directories
