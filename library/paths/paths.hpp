// Vorn.Paths: path texts turned into directory clients. A program's directories come as launch
// roles (the current directory, the package state and library, the named directories), as
// //library entries and as named directories it registers; a path names a root after "//"
// ("//.", "//library", "//state", "//cache" or any other name) or is relative to the current
// directory. Resolving a path gives a Location: the directory that holds the target, and the
// target's leaf name. One thread: the unit state is not locked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "library/interfaces/files/directory_client.hpp"
#include "library/interfaces/files/directory_names_client.hpp"
#include "library/interfaces/files/fixed_directory_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/kernel/invocation.hpp"

namespace Vorn::Paths {

using Invocation::Cap;
using Directory_Object = Interfaces::Files::Directory::Directory_Object;
using Fixed_Directory_Object = Interfaces::Files::Fixed_Directory::Fixed_Directory_Object;
using Writable_Directory_Object = Interfaces::Files::Writable_Directory::Writable_Directory_Object;
using Writable_Directory_Client =
    Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client;

// What a directory can do; only a writable one creates entries.
enum class Directory_Kind : std::uint8_t { Directory, Fixed_Directory, Writable_Directory };

// One directory held open; only the client of Kind is used.
struct Directory_Holder {
    Directory_Kind Kind = Directory_Kind::Directory;
    bool Is_Open = false;
    Interfaces::Files::Directory::Client::Directory_Client Directory;
    Interfaces::Files::Fixed_Directory::Client::Fixed_Directory_Client Fixed;
    Writable_Directory_Client Writable;

    Directory_Holder() = default;
    Directory_Holder(const Directory_Holder&) = delete;
    Directory_Holder& operator=(const Directory_Holder&) = delete;
};

// A resolved path, owned by the caller. The holders it points to (the current directory, the
// state, the library, the registered roots) stay open when it closes; its own two close with
// it, at the latest when it is destroyed.
struct Location {
    Directory_Holder Own;                // a directory opened for this path
    Directory_Holder* Current = nullptr; // holds the leaf; null only for //library itself
    std::string Name;                    // the leaf, when the path goes past its root
    bool Has_Name = false;
    bool Layered = false;              // under //state: the package state over the library
    Directory_Holder* Upper = nullptr; // the state layer
    std::string Inner_Path;            // names (each + "/") only the library layer has
    Directory_Holder Own_Lower;        // opened for the library layer
    Directory_Holder* Lower = nullptr; // the library layer
    bool Is_Library = false;           // the path is //library, which can only be listed

    Location() = default;
    Location(const Location&) = delete;
    Location& operator=(const Location&) = delete;
    ~Location();
};

// The canonical text of a path ("//" + root + "/" + name ...), relative paths joined to the
// current directory. Raises File_Errors::Name_Error for a malformed path.
std::string Parse(std::string_view path);
// Closes the location, then resolves the path into it; the last name need not exist. Raises
// Name_Error when a root or a directory on the way is missing; a directory server's refusal
// is its client's Invocation_Error. A failed resolution leaves the location partly filled.
void Resolve(std::string_view path, Location& location);
// As Resolve, but the whole path must name a directory, which becomes Current.
void Resolve_Directory(std::string_view path, Location& location);
// The path must name a directory; its canonical text becomes the current directory's.
void Change_Directory(std::string_view path);
void Close(Location& location);
// Before a file under //state is created or rewritten: the directories that only the library
// layer has are made in the state, and the leaf's directory becomes the state's. Precondition:
// the location has a name. Raises File_Errors::Use_Error when the state refuses.
void Make_Writable(Location& location);

bool Has_Name(const Location& location);
const std::string& Name(const Location& location); // precondition: Has_Name
bool Is_Library(const Location& location);
// The kind of Current; Directory for //library.
Directory_Kind Kind(const Location& location);
// Current's client; Use_Error for //library.
Directory_Object& Directory(Location& location);
// Preconditions: not //library, and a fixed or writable (a writable) directory.
Fixed_Directory_Object& Fixed_Directory(Location& location);
Writable_Directory_Client& Writable_Directory(Location& location);
// The library layer of a layered directory when it is not Current itself, else none.
Directory_Object* Lower_Directory(Location& location);

bool Has_Current_Directory();
Directory_Kind Current_Directory_Kind(); // precondition: Has_Current_Directory
std::string Current_Path();

// Each //library entry in ascending key order, with its directory.
void Iterate_Library(
    const std::function<void(std::string_view key, Directory_Object& directory)>& procedure);

// Called by the launch code for every role that is not a standard stream: the six Files.*
// roles bind their roots (names compared without regard to ASCII case); any other name, or a
// null cap, does nothing. Binding installs the text-file and directory providers once.
void Bind_Role(std::string_view name, Cap cap);
// Adds or replaces the //library entry of the package: the name with A..Z lowered and "."
// turned into "-". A null cap or an empty name does nothing.
void Add_Library(std::string_view name, Cap cap);
// Adds or replaces a named root; the caller keeps the object and its cap. Name_Error for an
// empty name, "." or "..", or a name with "/" or ":"; Use_Error for an object without a cap.
void Add_Named_Directory(std::string_view name, Directory_Object& object);
void Remove_Named_Directory(std::string_view name);

// The unit state as at program start (the providers stay installed). For tests.
void Reset();

} // namespace Vorn::Paths
