// The provider behind the run time's directory operations (create, delete, rename, search and
// the rest), installed by the path layer, and helpers on the system's file names.
//
// Positions in names count from 1, as the names' own indexes do; 0 means none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Vorn::Named_Files {

enum class Entry_Kind : std::uint8_t { DIRECTORY, ORDINARY_FILE, SPECIAL_FILE };

// Implemented by the run time's directory search: offered each entry of a directory.
class Entry_Receiver {
  public:
    virtual bool Want(std::string_view name, Entry_Kind kind) = 0;
    // Times are nanoseconds since 1970-01-01T00:00:00Z.
    virtual void Add(std::string_view name, Entry_Kind kind, std::int64_t size,
                     std::uint64_t modification_time) = 0;

  protected:
    ~Entry_Receiver() = default;
};

// Failures are raised as the run time's file errors (File_Errors::Use_Error, Name_Error).
class Named_File_Provider {
  public:
    virtual ~Named_File_Provider() = default;
    virtual std::string Full_Name(std::string_view name) = 0;
    virtual std::string Current_Directory() = 0;
    virtual void Set_Directory(std::string_view name) = 0;
    virtual bool Exists(std::string_view name) = 0;
    virtual Entry_Kind Kind(std::string_view name) = 0;
    virtual std::int64_t Size(std::string_view name) = 0;
    virtual std::uint64_t Modification_Time(std::string_view name) = 0;
    virtual void Search(std::string_view directory, Entry_Receiver& receiver) = 0;
    virtual void Create_Directory(std::string_view name) = 0;
    virtual void Delete_File(std::string_view name) = 0;
    virtual void Delete_Directory(std::string_view name) = 0;
    virtual void Rename(std::string_view old_name, std::string_view new_name) = 0;
    virtual void Copy_File(std::string_view source, std::string_view target) = 0;
};

// Installs the provider, replacing (and ending) any earlier one; it is owned here.
void Set_Provider(std::unique_ptr<Named_File_Provider> provider);
bool Has_Provider();
// The installed provider; Range_Error when there is none.
Named_File_Provider& Provider();

// Not empty; no ':' before the first '/'; a leading '/' only as "//" and a character other
// than '/'; no other "//".
bool Is_Valid_Name(std::string_view name);
// A valid name that begins with "//" (a root and what follows).
bool Is_Full(std::string_view name);
// For a name of 3 characters or more beginning with "//": the position of the last character
// of its root; for any other name 0.
std::size_t Root_Last(std::string_view name);
// The name without one trailing '/', except that "//" and one-character names stay.
std::string_view Without_Slash(std::string_view name);
// A valid name beginning with "//" that, without its trailing '/', is its root alone.
bool Is_Root(std::string_view name);
// The position of the last '/' of Without_Slash (name) after the root; 0 when there is none.
std::size_t Last_Separator(std::string_view name);

} // namespace Vorn::Named_Files
