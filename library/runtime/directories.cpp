// Vorn.Directories: the name functions, the provider's operations as the run time offers them,
// and searches.
#include "library/runtime/directories.hpp"

#include <utility>

#include "library/runtime/file_errors.hpp"

namespace Vorn::Directories {

namespace {

using File_Errors::Name_Error;
using File_Errors::Use_Error;

std::string Quoted(std::string_view name) {
    return "'" + std::string(name) + "'";
}

// Guards the name functions that cut their answer out of the text, so that the slicing after it
// starts from a name Named_Files accepts.
void Check_Name(std::string_view name) {
    if (!Named_Files::Is_Valid_Name(name))
        throw Name_Error(Quoted(name) + " is not a valid name");
}

// The operations that need real directories come through here, so a missing provider reaches
// callers as a Use_Error like other refusals. The provider is looked up again at each call; no
// reference to it is kept.
Named_Files::Named_File_Provider& Provider() {
    if (!Named_Files::Has_Provider())
        throw Use_Error("the program has no directories");
    return Named_Files::Provider();
}

std::size_t Kind_Index(Entry_Kind kind) {
    return static_cast<std::size_t>(kind);
}

// The position of the "]" that closes the class opened at open, or npos.
std::size_t Class_End(std::string_view pattern, std::size_t open) {
    // In "[]a]" the "]" at 1 is stepped over as a member, and the search from 2 finds the closing
    // one at 3. "[!]]" steps over the "!" and then the first "]". "[]" has nothing left to close
    // it, so the result is npos.
    std::size_t at = open + 1;
    if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^'))
        ++at;
    // A "]" first in the class is one of its characters.
    if (at < pattern.size() && pattern[at] == ']')
        ++at;
    return pattern.find(']', at);
}

// Takes the text between the brackets, with any leading "!" or "^" still on it. Elsewhere in the
// set those two are ordinary members.
bool In_Class(std::string_view set, char c) {
    bool negated = false;
    if (!set.empty() && (set.front() == '!' || set.front() == '^')) {
        negated = true;
        set.remove_prefix(1);
    }
    bool found = false;
    for (std::size_t i = 0; i < set.size() && !found; ++i) {
        // A range needs a character on both sides of the "-", so in "a-" and "-a" the "-" stands
        // for itself. Both ends belong to the range, and one written backwards, such as "z-a",
        // matches nothing.
        if (i + 2 < set.size() && set[i + 1] == '-') {
            found = set[i] <= c && c <= set[i + 2];
            i += 2;
        } else {
            found = set[i] == c;
        }
    }
    // With "!a-c", 'b' is found and so refused, while 'x' is not found and so accepted.
    return found != negated;
}

void Check_Pattern(std::string_view pattern) {
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] != '[')
            continue;
        const std::size_t end = Class_End(pattern, at);
        if (end == std::string_view::npos)
            throw Name_Error(Quoted(pattern) + " is not a valid pattern");
        // Going on from the closing bracket keeps a "[" inside a class, as in "[[]", from being
        // taken for the start of another.
        at = end;
    }
}

// Collects every entry the search wants, with the full names under the directory.
class Collector final : public Named_Files::Entry_Receiver {
  public:
    // The pattern is held as a view and the entries as a reference, so both must outlive the
    // collector. The directory and the filter are its own copies.
    Collector(std::string directory, std::string_view pattern, const Filter_Type& filter,
              std::vector<Directory_Entry>& entries)
        : directory_(std::move(directory)), pattern_(pattern), filter_(filter), entries_(entries) {}

    bool Want(std::string_view name, Entry_Kind kind) override {
        // The bound is tested before the index is used, so a kind beyond the filter is refused.
        // The pattern is tried last, just for kinds the filter lets through.
        return Kind_Index(kind) < filter_.size() && filter_[Kind_Index(kind)] &&
               Matches(pattern_, name);
    }

    void Add(std::string_view name, Entry_Kind kind, std::int64_t size,
             std::uint64_t modification_time) override {
        // The full name is a plain join, so it is only as full as the directory given to the
        // constructor. Delete_Tree hands these names straight back to the operations here.
        entries_.push_back({std::string(name), directory_ + "/" + std::string(name), kind, size,
                            modification_time});
    }

  private:
    std::string directory_;
    std::string_view pattern_;
    Filter_Type filter_;
    std::vector<Directory_Entry>& entries_;
};

// The entries of a directory given by its full name, all of them.
std::vector<Directory_Entry> Entries(const std::string& full_directory) {
    // The listing is complete before it is returned, which lets Delete_Tree remove entries without
    // disturbing a search still under way.
    std::vector<Directory_Entry> entries;
    Collector collector(full_directory, "", Every_Kind, entries);
    Provider().Search(full_directory, collector);
    return entries;
}

} // namespace

// Names --------------------------------------------------------------------------------------

std::string Simple_Name(std::string_view name) {
    Check_Name(name);
    const std::string_view bare = Named_Files::Without_Slash(name);
    // The separator is used as the place where the last name starts: 2 for "a/b", and 0 when there
    // is no directory part, which makes the whole bare name the answer.
    const std::size_t separator = Named_Files::Last_Separator(name);
    return std::string(bare.substr(separator));
}

std::string Containing_Directory(std::string_view name) {
    Check_Name(name);
    // Roots have to go first, because the cut below assumes a last name that can be taken off.
    if (Named_Files::Is_Root(name))
        throw Use_Error(Quoted(name) + " is a root: it has no containing directory");
    const std::size_t separator = Named_Files::Last_Separator(name);
    // This is the one case that goes beyond the text: a bare name asks the provider, and so raises
    // Use_Error when none is installed. For "a/b" the separator is 2, and the cut below keeps one
    // character, "a".
    if (separator == 0)
        return Current_Directory();
    return std::string(Named_Files::Without_Slash(name).substr(0, separator - 1));
}

std::string Extension(std::string_view name) {
    const std::string simple = Simple_Name(name);
    const std::size_t dot = simple.rfind('.');
    // The second dot of ".." is part of the name and starts no extension; Base_Name makes the same
    // exception, so the two agree on where a name splits. With several dots the last one counts:
    // "a.b.c" gives "c" here and "a.b" there.
    if (dot == std::string::npos || simple == "..")
        return "";
    return simple.substr(dot + 1);
}

std::string Base_Name(std::string_view name) {
    const std::string simple = Simple_Name(name);
    const std::size_t dot = simple.rfind('.');
    if (dot == std::string::npos || simple == "..")
        return simple;
    return simple.substr(0, dot);
}

std::string Compose(std::string_view containing_directory, std::string_view name,
                    std::string_view extension) {
    if (!containing_directory.empty())
        Check_Name(containing_directory);
    // Neither the name nor the extension may hold a "/", or it would add a directory level. An
    // empty name passes if there is an extension, since the two together still make a name.
    if (name.find('/') != std::string_view::npos || (name.empty() && extension.empty()))
        throw Name_Error(Quoted(name) + " is not a simple name");
    if (extension.find('/') != std::string_view::npos)
        throw Name_Error(Quoted(extension) + " is not an extension");
    std::string composed(containing_directory);
    // "a" and "a/" both lead to "a/b". An empty directory gets no slash, which would otherwise
    // stand at the front of the result.
    if (!composed.empty() && composed.back() != '/')
        composed += '/';
    composed += name;
    if (!extension.empty())
        composed += "." + std::string(extension);
    // Parts that pass on their own can still join into an invalid name, so the result is checked
    // as a whole.
    Check_Name(composed);
    return composed;
}

Name_Case_Kind Name_Case_Equivalence(std::string_view name) {
    // The answer is the same for all names; the check is there to raise Name_Error for an invalid
    // one.
    Check_Name(name);
    return Name_Case_Kind::CASE_SENSITIVE;
}

bool Is_Simple_Name(std::string_view name) {
    return Named_Files::Is_Valid_Name(name) && name.find('/') == std::string_view::npos;
}

bool Is_Root_Name(std::string_view name) {
    return Named_Files::Is_Root(name);
}

bool Is_Parent_Directory_Name(std::string_view name) {
    return name == "..";
}

bool Is_Current_Directory_Name(std::string_view name) {
    return name == ".";
}

bool Is_Full_Name(std::string_view name) {
    return Named_Files::Is_Full(name);
}

bool Is_Relative_Name(std::string_view name) {
    return Named_Files::Is_Valid_Name(name) && !Named_Files::Is_Full(name);
}

std::string Initial_Directory(std::string_view name) {
    Check_Name(name);
    const std::string_view bare = Named_Files::Without_Slash(name);
    if (Named_Files::Is_Full(name))
        return std::string(bare.substr(0, Named_Files::Root_Last(bare)));
    // Without a slash find gives npos and substr then keeps everything, so "a" is its own initial
    // directory.
    return std::string(bare.substr(0, bare.find('/')));
}

std::string Relative_Name(std::string_view name) {
    Check_Name(name);
    const std::string_view bare = Named_Files::Without_Slash(name);
    const std::size_t end =
        Named_Files::Is_Full(name) ? Named_Files::Root_Last(bare) : bare.find('/');
    // Covers both ways of having nothing left: npos for a single relative name, and an end at the
    // size of the text for a bare root. Otherwise "a/b/c" ends its first part at 1 and yields
    // "b/c".
    if (end == std::string_view::npos || end >= bare.size())
        throw Name_Error(Quoted(name) + " has no relative name");
    return std::string(bare.substr(end + 1));
}

std::string Compose_Hierarchical(std::string_view directory, std::string_view relative_name,
                                 std::string_view extension) {
    if (!relative_name.empty() && !Is_Relative_Name(relative_name))
        throw Name_Error(Quoted(relative_name) + " is not a relative name");
    if (directory.empty())
        return Compose("", relative_name, extension);
    Check_Name(directory);
    std::string composed(directory);
    if (composed.back() != '/')
        composed += '/';
    composed += relative_name;
    if (!extension.empty())
        composed += "." + std::string(extension);
    Check_Name(composed);
    return composed;
}

// Through the provider -----------------------------------------------------------------------

std::string Full_Name(std::string_view name) {
    return Provider().Full_Name(name);
}

std::string Current_Directory() {
    return Provider().Current_Directory();
}

void Set_Directory(std::string_view name) {
    Provider().Set_Directory(name);
}

bool Exists(std::string_view name) {
    return Provider().Exists(name);
}

Entry_Kind Kind(std::string_view name) {
    return Provider().Kind(name);
}

std::int64_t Size(std::string_view name) {
    return Provider().Size(name);
}

std::uint64_t Modification_Time(std::string_view name) {
    const std::uint64_t time = Provider().Modification_Time(name);
    // Zero is the provider's mark for a time that is not kept, so it must not get out as a real
    // time.
    if (time == 0)
        throw Use_Error(Quoted(name) + " has no time: the directory keeps none");
    return time;
}

void Create_Directory(std::string_view name) {
    Provider().Create_Directory(name);
}

// Works from the root down, since each directory needs its parent first. Those made before a
// failure stay.
void Create_Path(std::string_view name) {
    const std::string full = Full_Name(name);
    const std::size_t root_last = Named_Files::Root_Last(full);
    for (std::size_t slash = full.find('/', root_last); slash != std::string::npos;
         slash = full.find('/', slash + 1)) {
        // The prefix runs to the slash after the current one, or to the end of the name. With the
        // root's slash at 3, "//./a/b" gives "//./a" and then "//./a/b".
        const std::string prefix = full.substr(0, full.find('/', slash + 1));
        // A directory already there is passed over, so repeating the call does no harm; an
        // existing entry of another kind stops it.
        if (!Exists(prefix))
            Create_Directory(prefix);
        else if (Kind(prefix) != Entry_Kind::DIRECTORY)
            throw Use_Error(Quoted(prefix) + " is not a directory");
    }
}

void Delete_File(std::string_view name) {
    Provider().Delete_File(name);
}

void Delete_Directory(std::string_view name) {
    Provider().Delete_Directory(name);
}

void Delete_Tree(std::string_view name) {
    const std::string full = Full_Name(name);
    // Tested on the full name, so a relative name that resolves to a root is refused too.
    if (Named_Files::Is_Root(full))
        throw Use_Error(Quoted(name) + " is a root directory: it can't be deleted");
    if (Kind(full) != Entry_Kind::DIRECTORY)
        throw Name_Error(Quoted(name) + " is not a directory");
    // Contents go before the directory that holds them, subdirectories by recursion. An error part
    // way through ends the deletion, and what is already gone is not restored.
    for (const Directory_Entry& entry : Entries(full)) {
        if (entry.Kind == Entry_Kind::DIRECTORY)
            Delete_Tree(entry.Full_Name);
        else
            Delete_File(entry.Full_Name);
    }
    Delete_Directory(full);
}

void Rename(std::string_view old_name, std::string_view new_name) {
    Provider().Rename(old_name, new_name);
}

void Copy_File(std::string_view source_name, std::string_view target_name) {
    Provider().Copy_File(source_name, target_name);
}

// Searches -----------------------------------------------------------------------------------

bool Matches(std::string_view pattern, std::string_view name) {
    // Checking the whole pattern first raises Name_Error even where an early mismatch would have
    // ended the walk, and it ensures that Class_End finds a bracket below.
    Check_Pattern(pattern);
    if (pattern.empty())
        return true;
    // The classic walk with one backtrack point: the last "*" and where it stood in the name.
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, star_name = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_name = n;
            continue;
        }
        if (p < pattern.size() && pattern[p] == '[') {
            const std::size_t end = Class_End(pattern, p);
            // A class that refuses the character falls through to the backtracking; its "[" is not
            // compared as a plain character.
            if (In_Class(pattern.substr(p + 1, end - p - 1), name[n])) {
                p = end + 1;
                ++n;
                continue;
            }
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
            continue;
        }
        if (star == std::string_view::npos)
            return false;
        // The last "*" takes one more character and the rest of the pattern is tried again. For
        // "*ab" on "aab", the "b" fails at 1, the star takes the first "a", and "ab" then matches
        // from 1.
        p = star + 1;
        n = ++star_name;
    }
    // The name is used up, so what remains of the pattern must match empty text, which only "*"
    // does: "a**" matches "a", "a?" does not.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

void Search_Type::Start(std::string_view directory, std::string_view pattern,
                        const Filter_Type& filter) {
    // Dropping the old entries first means that a bad pattern or directory leaves an empty search,
    // not the previous one's results.
    End();
    Check_Pattern(pattern);
    const std::string full = Full_Name(directory);
    if (Kind(full) != Entry_Kind::DIRECTORY)
        throw Name_Error(Quoted(directory) + " is not a directory");
    Collector collector(full, pattern, filter, entries_);
    Provider().Search(full, collector);
}

bool Search_Type::More_Entries() const {
    return next_ < entries_.size();
}

Directory_Entry Search_Type::Get_Next_Entry() {
    if (!More_Entries())
        throw Use_Error("the search has no more entries");
    // Hands out a copy, so the entry stays valid after End or another Start.
    return entries_[next_++];
}

void Search_Type::End() {
    entries_.clear();
    next_ = 0;
}

std::uint64_t Modification_Time(const Directory_Entry& entry) {
    if (entry.Modification_Time == 0)
        throw Use_Error(Quoted(entry.Full_Name) + " has no time: the directory keeps none");
    return entry.Modification_Time;
}

} // namespace Vorn::Directories
