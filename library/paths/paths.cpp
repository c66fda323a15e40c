// Vorn.Paths: roots, resolution through the layers of //state, and the binding of roots.
#include "library/paths/paths.hpp"

#include <map>
#include <memory>
#include <unordered_map>

#include "library/paths/paths_directories.hpp"
#include "library/paths/paths_syntax.hpp"
#include "library/paths/paths_text_files.hpp"
#include "library/runtime/contracts.hpp"
#include "library/runtime/file_errors.hpp"

namespace Vorn::Paths {

namespace {

namespace Files = Interfaces::Files;
using File_Errors::Name_Error;
using File_Errors::Use_Error;
using Files::Directory::File_Kind;
using Syntax::Refuse;

constexpr std::string_view Unit = "Vorn.Paths";

// The unit state, as at program start.
struct State {
    // One holder for the three current-directory roles, so the role bound last decides its kind.
    Directory_Holder Current_Holder;
    // What relative paths are parsed against. Change_Directory replaces this text alone; the
    // holder above stays the directory of the root //. throughout.
    std::string Current_Text = "//.";
    Files::Directory_Names::Client::Directory_Names_Client Named_Directories;
    // The client exists from the start, so this flag tells whether it has a cap to ask.
    bool Named_Directories_Bound = false;
    Directory_Holder State_Holder;   // always writable when set
    Directory_Holder Library_Holder; // always a plain directory when set
    // Holders are kept by pointer so that locations may point at them while the maps grow.
    std::unordered_map<std::string, std::unique_ptr<Directory_Holder>> Name_Maps;
    // Ordered, so that Iterate_Library goes through the keys in sorted order. Keys are in the form
    // that Add_Library makes.
    std::map<std::string, std::unique_ptr<Directory_Holder>> Library_Maps;
};

// Built on the first call, so a binding made while other units are still being initialized finds
// it ready.
State& The_State() {
    static State state;
    return state;
}

// The holder's kind picks which of its three clients is meant. Whether the holder is open is not
// looked at: callers come here with one that is.
Directory_Object& View(Directory_Holder& holder) {
    switch (holder.Kind) {
    case Directory_Kind::Directory:
        return holder.Directory;
    case Directory_Kind::Fixed_Directory:
        return holder.Fixed;
    case Directory_Kind::Writable_Directory:
        break;
    }
    return holder.Writable;
}

// Marks the holder closed and sets its client of the kind up on the cap; a client that was
// there before is not closed.
void Set_Up(Directory_Holder& holder, Directory_Kind kind, Cap cap) {
    // Closed until the client is ready, so that Close_Holder leaves the holder alone if Initialize
    // raises.
    holder.Is_Open = false;
    holder.Kind = kind;
    switch (kind) {
    case Directory_Kind::Directory:
        holder.Directory.Initialize(cap);
        break;
    case Directory_Kind::Fixed_Directory:
        holder.Fixed.Initialize(cap);
        break;
    case Directory_Kind::Writable_Directory:
        holder.Writable.Initialize(cap);
        break;
    }
    holder.Is_Open = true;
}

void Close_Holder(Directory_Holder& holder) {
    // Makes a second close do nothing, which lets Close run on a location that was never resolved
    // or is already closed.
    if (!holder.Is_Open)
        return;
    holder.Is_Open = false;
    switch (holder.Kind) {
    case Directory_Kind::Directory:
        holder.Directory.Close();
        break;
    case Directory_Kind::Fixed_Directory:
        holder.Fixed.Close();
        break;
    case Directory_Kind::Writable_Directory:
        holder.Writable.Close();
        break;
    }
}

// The entry's index, 0 when the holder has no such name.
std::int32_t Find(Directory_Holder& holder, std::string_view name) {
    return View(holder).Find_Entry(name);
}

bool Is_Directory_Entry(Directory_Holder& holder, std::int32_t index) {
    // Index 0 means no entry, so it must be ruled out before the kind is asked for.
    return index != 0 && View(holder).Entry_File_Kind(index) == File_Kind::DIRECTORY;
}

// Opens the parent's entry at the index into the destination, with the parent's kind. A
// refusal without a cap leaves everything as it was.
bool Descend(Directory_Holder& parent, std::int32_t index, Directory_Holder& destination) {
    const Directory_Kind kind = parent.Kind;
    Cap cap = 0;
    switch (kind) {
    case Directory_Kind::Directory:
        cap = parent.Directory.Get_Directory(index).Get_Interface();
        break;
    case Directory_Kind::Fixed_Directory:
        cap = parent.Fixed.Get_Fixed_Directory(index).Get_Interface();
        break;
    case Directory_Kind::Writable_Directory:
        cap = parent.Writable.Get_Writable_Directory(index).Get_Interface();
        break;
    }
    // The cap is in hand before the destination is closed, because the destination may be the
    // parent: closing it first would leave nothing to ask.
    if (cap == 0)
        return false;
    // The destination is the parent itself one step down a walk; an open destination that is
    // not the parent would otherwise lose its caps.
    Close_Holder(destination);
    Set_Up(destination, kind, cap);
    return true;
}

// On false, Current still points at the directory the walk had reached. The first step leaves a
// holder of the unit and later ones replace Own by its own subdirectory, so unit holders are never
// closed by a walk.
bool Enter_Plain(Location& location, std::string_view name) {
    const std::int32_t index = Find(*location.Current, name);
    if (!Is_Directory_Entry(*location.Current, index))
        return false;
    if (!Descend(*location.Current, index, location.Own))
        return false;
    location.Current = &location.Own;
    return true;
}

bool Enter_Layered(Location& location, std::string_view name) {
    // The state is searched only while it has the whole path so far. Once Inner_Path has a name,
    // the walk is in directories that the library alone has, and looking in Upper would search the
    // wrong level.
    const bool search_state = location.Upper != nullptr && location.Inner_Path.empty();
    if (!search_state && location.Lower == nullptr)
        return false;
    if (search_state) {
        const std::int32_t index = Find(*location.Upper, name);
        if (index != 0) {
            // The state hides the library: a file of that name there ends the walk.
            if (!Is_Directory_Entry(*location.Upper, index))
                return false;
            if (!Descend(*location.Upper, index, location.Own))
                return false;
            location.Upper = &location.Own;
            // The library follows along only if it has a directory of the same name; otherwise the
            // rest of the path is the state's alone.
            if (location.Lower != nullptr) {
                const std::int32_t lower = Find(*location.Lower, name);
                if (!Is_Directory_Entry(*location.Lower, lower) ||
                    !Descend(*location.Lower, lower, location.Own_Lower)) {
                    // Only the location's own holder is closed. On the first step Lower is the
                    // unit's library holder, which other locations use too.
                    if (location.Lower == &location.Own_Lower)
                        Close_Holder(location.Own_Lower);
                    location.Lower = nullptr;
                    return true;
                }
                location.Lower = &location.Own_Lower;
            }
            return true;
        }
    }
    if (location.Lower == nullptr)
        return false;
    const std::int32_t index = Find(*location.Lower, name);
    if (!Is_Directory_Entry(*location.Lower, index) ||
        !Descend(*location.Lower, index, location.Own_Lower))
        return false;
    location.Lower = &location.Own_Lower;
    // Upper stays at the deepest directory that the state has, and the names below it are noted.
    // If the state has a and the library a/b/c, walking a/b/c leaves Upper at a and Inner_Path as
    // b/c/, which Make_Writable later creates.
    if (location.Upper != nullptr) {
        location.Inner_Path += name;
        location.Inner_Path += '/';
    }
    return true;
}

bool Enter(Location& location, std::string_view name) {
    return location.Layered ? Enter_Layered(location, name) : Enter_Plain(location, name);
}

// Picks the layer that Current shows once the walk is over. The state wins when both have the
// name, and the library serves a name that it alone has.
void Choose_Layer(Location& location) {
    if (!location.Layered)
        return;
    const bool search_state = location.Upper != nullptr && location.Inner_Path.empty();
    if (location.Has_Name) {
        if (search_state && Find(*location.Upper, location.Name) != 0) {
            location.Current = location.Upper;
            return;
        }
        if (location.Lower != nullptr && Find(*location.Lower, location.Name) != 0) {
            location.Current = location.Lower;
            return;
        }
    }
    // A name in neither layer goes to the state if that has the directory, so a new file lands
    // there. Otherwise Lower is set, since the walk got here through the library.
    location.Current = search_state ? location.Upper : location.Lower;
}

void Install_Providers() {
    Text_Files::Install();
    Directories::Install();
}

bool Same_Without_Case(std::string_view left, std::string_view right) {
    // Equal lengths also make the index valid for both texts in the loop.
    if (left.size() != right.size())
        return false;
    for (std::size_t index = 0; index < left.size(); ++index) {
        char a = left[index];
        char b = right[index];
        // Only the letters A to Z are folded, whatever the locale; other characters must match
        // exactly.
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

} // namespace

Location::~Location() {
    Close(*this);
}

std::string Parse(std::string_view path) {
    return Syntax::Canonical_Text(path, The_State().Current_Text);
}

// Finds the root, enters each name but the last and keeps that one in Name without checking that
// it exists, so files yet to be made can be resolved. If it raises midway, the holders opened so
// far are closed by the next Resolve or the destructor.
void Resolve(std::string_view path, Location& location) {
    State& state = The_State();
    Close(location);
    const Syntax::Parsed_Path parsed = Syntax::Parse(path, state.Current_Text);
    const std::string& root = parsed.Root;
    const std::vector<std::string>& names = parsed.Names;
    std::size_t first = 0; // the first name below the root
    // Looked up ahead of the built-in roots: a directory registered as library, state or cache
    // takes the place of the one meant here.
    const auto named = state.Name_Maps.find(root);

    if (root == "library" && named == state.Name_Maps.end()) {
        const auto entry =
            names.empty() ? state.Library_Maps.end() : state.Library_Maps.find(names.front());
        // In //library/key/file the key picks the holder and counts as part of the root, so the
        // walk starts at name 1 and Name becomes file. For //library/key alone no name is left.
        if (entry != state.Library_Maps.end()) {
            location.Current = entry->second.get();
            first = 1;
        } else if (!state.Library_Maps.empty() && !state.Named_Directories_Bound) {
            // Refused here only because no named directories are bound; when they are, they are
            // asked for the root library further down.
            if (!names.empty())
                Refuse(path, "there is no directory named //library/" + names.front());
            // The bare //library stands for the list of all libraries. It has no holder, so
            // Current stays null and Directory refuses it.
            location.Is_Library = true;
            location.Current = nullptr;
            return;
        }
    } else if (root == ".") {
        if (!state.Current_Holder.Is_Open)
            Refuse(path, "there is no current directory");
        location.Current = &state.Current_Holder;
    } else if (named != state.Name_Maps.end()) {
        location.Current = named->second.get();
    } else if (root == "state" && state.State_Holder.Is_Open) {
        location.Layered = true;
        location.Upper = &state.State_Holder;
        // Without a library, Lower is null and only the state is searched.
        location.Lower = state.Library_Holder.Is_Open ? &state.Library_Holder : nullptr;
        location.Current = &state.State_Holder;
    } else if (root == "state" && state.Library_Holder.Is_Open) {
        // With the library alone, Upper stays null. Choose_Layer then always picks Lower, and
        // Make_Writable changes nothing.
        location.Layered = true;
        location.Lower = &state.Library_Holder;
        location.Current = &state.Library_Holder;
    } else if (root == "cache" && state.State_Holder.Is_Open) {
        // Asked for on every resolution: the state gives the directory back when it exists.
        const Cap cap = state.State_Holder.Writable.Create_Directory("cache").Get_Interface();
        if (cap == 0)
            Refuse(path, "there is no cache");
        // The cap is new for this location, so it goes into Own and is closed with it, unlike the
        // unit's holders above.
        Set_Up(location.Own, Directory_Kind::Writable_Directory, cap);
        location.Current = &location.Own;
    }
    // Any other root, and the ones above that nothing answered, may be a named directory.
    if (location.Current == nullptr && state.Named_Directories_Bound) {
        const Cap cap = state.Named_Directories.Get_Directory(root).Get_Interface();
        if (cap != 0) {
            Set_Up(location.Own, Directory_Kind::Directory, cap);
            location.Current = &location.Own;
        }
    }
    if (location.Current == nullptr)
        Refuse(path, "there is no directory named //" + root);

    // Stops before the last name: of //state/a/b/c it enters a and b, and c becomes Name.
    for (std::size_t index = first; index + 1 < names.size(); ++index)
        if (!Enter(location, names[index]))
            Refuse(path, "there is no directory " + names[index]);
    if (names.size() > first) {
        location.Name = names.back();
        location.Has_Name = true;
    }
    // Last, as the choice depends on both the layers reached and the name.
    Choose_Layer(location);
}

// Resolves and then enters the last name too, so the location stands for the directory itself and
// has no name. Enter works from Upper and Lower, so the layer that Resolve chose for Current does
// not limit it.
void Resolve_Directory(std::string_view path, Location& location) {
    Resolve(path, location);
    if (!location.Has_Name)
        return;
    const bool entered = Enter(location, location.Name);
    location.Name.clear();
    location.Has_Name = false;
    if (!entered) {
        // Closed before raising, so the caller is not left with the parent directory in its place.
        Close(location);
        throw Name_Error("'" + std::string(path) + "' is not a directory");
    }
    // Chosen again without a name: the state's directory if it has one, else the library's.
    Choose_Layer(location);
}

void Change_Directory(std::string_view path) {
    // Parsed first, while the old current path still applies, and stored only when the directory
    // was found. A failure therefore leaves the current path as it was.
    std::string canonical = Parse(path);
    Location location;
    Resolve_Directory(path, location);
    // The location only proved that the directory exists. No cap of it is kept, and later relative
    // paths are walked from their root again.
    Close(location);
    The_State().Current_Text = std::move(canonical);
}

void Close(Location& location) {
    // Only the location's own holders are closed. Current, Upper and Lower may point at holders of
    // the unit, which are just let go.
    Close_Holder(location.Own);
    Close_Holder(location.Own_Lower);
    location.Current = nullptr;
    location.Name.clear();
    location.Has_Name = false;
    location.Layered = false;
    location.Upper = nullptr;
    location.Inner_Path.clear();
    location.Lower = nullptr;
    location.Is_Library = false;
}

// Moves the location from the library layer to the state, making the directories that the state
// lacks. No file content is copied here; Lower stays set, so Lower_Directory still gives the
// library's directory.
void Make_Writable(Location& location) {
    VORN_REQUIRE(location.Has_Name, Unit);
    // Nothing to do for a plain root, without a state, or when the state already has the name.
    if (!location.Layered || location.Upper == nullptr || location.Current == location.Upper)
        return;
    if (location.Lower != nullptr) {
        const std::int32_t index = Find(*location.Lower, location.Name);
        // A directory or special file of the library is not copied up.
        if (index != 0 && View(*location.Lower).Entry_File_Kind(index) != File_Kind::ORDINARY_FILE)
            return;
    }
    // Every name in Inner_Path ends with a slash, so find always meets one. For b/c/ the loop
    // makes b, then c inside it, and ends with start at 4, the length.
    std::size_t start = 0;
    while (start < location.Inner_Path.size()) {
        const std::size_t end = location.Inner_Path.find('/', start);
        const std::string name = location.Inner_Path.substr(start, end - start);
        Cap cap = 0;
        if (location.Upper->Kind == Directory_Kind::Writable_Directory)
            cap = location.Upper->Writable.Create_Directory(name).Get_Interface();
        if (cap == 0)
            throw Use_Error("//state: '" + name + "' can't be made in the package state");
        // Upper may be this very holder from the step before, so it is closed only now that it has
        // given the new cap.
        Close_Holder(location.Own);
        Set_Up(location.Own, Directory_Kind::Writable_Directory, cap);
        location.Upper = &location.Own;
        start = end + 1;
    }
    // The state now has the whole path, so Upper counts as searchable again.
    location.Inner_Path.clear();
    location.Current = location.Upper;
}

bool Has_Name(const Location& location) {
    return location.Has_Name;
}

const std::string& Name(const Location& location) {
    VORN_REQUIRE(location.Has_Name, Unit);
    return location.Name;
}

bool Is_Library(const Location& location) {
    return location.Is_Library;
}

Directory_Kind Kind(const Location& location) {
    // The bare //library, or a closed location, has no holder to ask and counts as a plain
    // directory.
    if (location.Current == nullptr)
        return Directory_Kind::Directory;
    return location.Current->Kind;
}

Directory_Object& Directory(Location& location) {
    // A path a user can name, so it gets an error with a message; a location that was never
    // resolved breaks the precondition below instead.
    if (location.Is_Library)
        throw Use_Error("//library has no directory of its own: it can only be listed");
    VORN_REQUIRE(location.Current != nullptr, Unit);
    return View(*location.Current);
}

Fixed_Directory_Object& Fixed_Directory(Location& location) {
    VORN_REQUIRE(!location.Is_Library && location.Current != nullptr &&
                     location.Current->Kind != Directory_Kind::Directory,
                 Unit);
    if (location.Current->Kind == Directory_Kind::Fixed_Directory)
        return location.Current->Fixed;
    // A writable client serves as a fixed directory too, so both kinds pass the precondition.
    return location.Current->Writable;
}

Writable_Directory_Client& Writable_Directory(Location& location) {
    VORN_REQUIRE(location.Current != nullptr &&
                     location.Current->Kind == Directory_Kind::Writable_Directory,
                 Unit);
    return location.Current->Writable;
}

// The library's directory behind the chosen one. Null when there is no second layer, or when
// Current is the library's directory already.
Directory_Object* Lower_Directory(Location& location) {
    if (!location.Layered || location.Lower == nullptr || location.Lower == location.Current)
        return nullptr;
    return &View(*location.Lower);
}

bool Has_Current_Directory() {
    return The_State().Current_Holder.Is_Open;
}

Directory_Kind Current_Directory_Kind() {
    VORN_REQUIRE(Has_Current_Directory(), Unit);
    return The_State().Current_Holder.Kind;
}

std::string Current_Path() {
    return The_State().Current_Text;
}

// The procedure must not add or remove libraries, as the loop is walking the map itself.
void Iterate_Library(
    const std::function<void(std::string_view key, Directory_Object& directory)>& procedure) {
    for (auto& [key, holder] : The_State().Library_Maps)
        procedure(key, View(*holder));
}

// A cap of 0 and a name that is no role are passed over without an error, so a caller may offer
// all the caps it has.
void Bind_Role(std::string_view name, Cap cap) {
    if (cap == 0)
        return;
    State& state = The_State();
    struct Role {
        std::string_view Name;
        Directory_Holder* Holder;
        Directory_Kind Kind;
    };
    // The kinds in this table keep the rules noted at State: the package state is writable and the
    // library plain. Resolve relies on the first when it uses the state's writable client for the
    // cache.
    const Role roles[] = {
        {"Files.Current_Directory", &state.Current_Holder, Directory_Kind::Directory},
        {"Files.Current_Fixed_Directory", &state.Current_Holder, Directory_Kind::Fixed_Directory},
        {"Files.Current_Writable_Directory", &state.Current_Holder,
         Directory_Kind::Writable_Directory},
        {"Files.Named_Directories", nullptr, Directory_Kind::Directory},
        {"Files.Package_State", &state.State_Holder, Directory_Kind::Writable_Directory},
        {"Files.Package_Library", &state.Library_Holder, Directory_Kind::Directory},
    };
    for (const Role& role : roles) {
        if (!Same_Without_Case(name, role.Name))
            continue;
        // The named directories are a client to ask and not a directory, so they have no holder
        // and set the flag instead.
        if (role.Holder == nullptr) {
            state.Named_Directories.Initialize(cap);
            state.Named_Directories_Bound = true;
        } else {
            Set_Up(*role.Holder, role.Kind, cap);
        }
        Install_Providers();
        return;
    }
}

// The key is the name in lower case with dots turned into hyphens: Vorn.Paths is reached as
// //library/vorn-paths. Names that give the same key share one entry, and the last cap added
// counts.
void Add_Library(std::string_view name, Cap cap) {
    if (cap == 0 || name.empty())
        return;
    std::string key(name);
    for (char& character : key) {
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
        else if (character == '.')
            character = '-';
    }
    // A key already there keeps its holder object and gets a new client in it, so locations that
    // point at it stay valid.
    auto& holder = The_State().Library_Maps[key];
    if (holder == nullptr)
        holder = std::make_unique<Directory_Holder>();
    Set_Up(*holder, Directory_Kind::Directory, cap);
    Install_Providers();
}

void Add_Named_Directory(std::string_view name, Directory_Object& object) {
    if (name.empty())
        throw Name_Error("a directory's name is empty");
    // Both have a meaning of their own in paths, and the slash and colon refused next could not be
    // part of a single name.
    if (name == "." || name == "..")
        Refuse(name, "the name is the run-time system's");
    if (name.find_first_of("/:") != std::string_view::npos)
        Refuse(name, "a name has no '/' or ':'");
    Directory_Kind kind = Directory_Kind::Directory;
    Cap cap = 0;
    // The widest kind is tried first, so an object that offers more than one interface keeps its
    // right to write.
    if (auto* writable = dynamic_cast<Writable_Directory_Object*>(&object)) {
        kind = Directory_Kind::Writable_Directory;
        cap = writable->Writable_Directory_Cap();
    } else if (auto* fixed = dynamic_cast<Fixed_Directory_Object*>(&object)) {
        kind = Directory_Kind::Fixed_Directory;
        cap = fixed->Fixed_Directory_Cap();
    } else {
        cap = object.Directory_Cap();
    }
    // Checked before the map is touched, so a refused directory leaves no empty entry behind.
    if (cap == 0)
        throw Use_Error("//" + std::string(name) + ": the directory has no cap");
    // The name is kept as given, case included, unlike a library's key.
    auto& holder = The_State().Name_Maps[std::string(name)];
    if (holder == nullptr)
        holder = std::make_unique<Directory_Holder>();
    Set_Up(*holder, kind, cap);
    Install_Providers();
}

// A name that is not there is passed over. The holder is destroyed with its entry, so no location
// resolved through it may be used afterwards.
void Remove_Named_Directory(std::string_view name) {
    State& state = The_State();
    const auto found = state.Name_Maps.find(std::string(name));
    if (found == state.Name_Maps.end())
        return;
    // The caps are the registering caller's: the holder is only forgotten.
    found->second->Is_Open = false;
    state.Name_Maps.erase(found);
}

// Puts the unit back to its state at program start without closing a cap: flags are cleared and
// clients forgotten. Locations still open must not be used after it, since the holders in both
// maps are destroyed.
void Reset() {
    State& state = The_State();
    state.Current_Holder.Is_Open = false;
    state.Current_Text = "//.";
    state.Named_Directories.Initialize(0);
    state.Named_Directories_Bound = false;
    state.State_Holder.Is_Open = false;
    state.Library_Holder.Is_Open = false;
    state.Name_Maps.clear();
    state.Library_Maps.clear();
}

} // namespace Vorn::Paths
