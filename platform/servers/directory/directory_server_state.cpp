// The directory server's saved state.
#include "platform/servers/directory/directory_server_state.hpp"

#include <set>

#include "platform/servers/files/files_server_names.hpp"

namespace Vorn::Directory_Server::State {

namespace {

using File_Server::State::Input;
using File_Server::State::Output;

constexpr std::string_view Who = "directory: ";
// The fewest bytes an entry takes: serial, name length, type, kind, read-only flag, two
// times and the saved state's length.
constexpr std::size_t Entry_Size = 4 + 4 + 1 + 8 + 1 + 16 + 4;
// What every file's or subdirectory's saved state must be: whole, with a frame that ends where it
// does.
void Check_Saved(Input& in, const Entry& entry) {
    // Only the FILE and DIRECTORY types may carry a saved state; for any other type a non-empty
    // one is refused and nothing further is looked at.
    if (entry.Type != Entry_Type::FILE && entry.Type != Entry_Type::DIRECTORY) {
        if (!entry.Saved.empty())
            in.Refuse("'" + entry.Name + "' is no server, but has a saved state");
        return;
    }
    // An empty state is accepted, since a snapshot holds the servers' states only when they are
    // asked for.
    if (entry.Saved.empty())
        return;
    try {
        // Only the outer shape is tested: one 32-bit word, one block, then the end. The word's
        // value is not compared with anything, so a state of another format passes here.
        const Byte_View own = File_Server::State::Own_Part(entry.Saved, "");
        File_Server::State::Input frame(own, "");
        frame.Word_32();
        frame.Block(own.size());
        frame.Finish();
    } catch (const State_Error&) {
        // The inner reader's own message is dropped in favour of one that names the entry.
        in.Refuse("the saved state of '" + entry.Name + "' is not whole");
    }
}
// A file's or subdirectory's saved state, at most: a file the heap holds and its version.
constexpr std::size_t Max_Saved = 256u * 1024 * 1024;

} // namespace

// Writes the fields in exactly the order Decode reads them, so a change to either has to be made
// in both. Nothing is checked here; the rules on identifiers, serials, names and types are applied
// in Decode.
Bytes Encode(const Directory_State& state) {
    Output out;
    out.Word_32(state.Directory_Id);
    out.Word_32(state.Control_Id);
    out.Word_64(state.Created);
    out.Word_64(state.Modified);
    out.Word_32(state.Next_Serial);
    out.Word_32(static_cast<std::uint32_t>(state.Entries.size()));
    for (const Entry& entry : state.Entries) {
        out.Word_32(entry.Serial);
        out.Text(entry.Name);
        out.Byte(static_cast<std::uint8_t>(entry.Type));
        out.Word_64(entry.Kind);
        out.Byte(entry.Read_Only ? 1 : 0);
        out.Word_64(entry.Created);
        out.Word_64(entry.Modified);
        out.Block(entry.Saved);
    }
    return File_Server::State::Frame(Format, out.Take());
}

// Rebuilds the state field by field, testing each entry against those before it. Entries keep
// their stored order, which matters because clients number them by position.
Directory_State Decode(Byte_View bytes) {
    Input in(File_Server::State::Unframe(bytes, Format, Who, "a directory server"), Who);
    Directory_State state;
    state.Directory_Id = in.Word_32();
    state.Control_Id = in.Word_32();
    if (state.Directory_Id == 0 || state.Control_Id == 0 || state.Directory_Id == state.Control_Id)
        in.Refuse("the directory's objects have no identifiers of their own");
    state.Created = in.Word_64();
    state.Modified = in.Word_64();
    state.Next_Serial = in.Word_32();
    const std::size_t count = in.Count(Entry_Size, "entries");
    std::set<std::string> names;
    std::set<std::uint32_t> serials;
    for (std::size_t i = 0; i < count; ++i) {
        Entry entry;
        entry.Serial = in.Word_32();
        // With a Next_Serial of 4, serials 1 to 3 pass while 0 and 4 are refused. Gaps are
        // allowed, but a Next_Serial of 0 or 1 leaves no room for any entry.
        if (entry.Serial == 0 || entry.Serial >= state.Next_Serial)
            in.Refuse("an entry's serial " + std::to_string(entry.Serial) +
                      " is not below the next one, " + std::to_string(state.Next_Serial));
        if (!serials.insert(entry.Serial).second)
            in.Refuse("two entries of the serial " + std::to_string(entry.Serial));
        entry.Name = in.Text(Max_Name_Length);
        if (!Files_Server::Is_Entry_Name(entry.Name))
            in.Refuse("an entry of a name no entry can have");
        if (!names.insert(entry.Name).second)
            in.Refuse("two entries named '" + entry.Name + "'");
        const std::uint8_t type = in.Byte();
        // Tested before the cast, and as a range: a new entry type must have a value between FILE
        // and SPECIAL, or these bounds must change.
        if (type < static_cast<std::uint8_t>(Entry_Type::FILE) ||
            type > static_cast<std::uint8_t>(Entry_Type::SPECIAL))
            in.Refuse("an entry of no known type (" + std::to_string(type) + ")");
        entry.Type = static_cast<Entry_Type>(type);
        entry.Kind = in.Word_64();
        const std::uint8_t read_only = in.Byte();
        if (read_only > 1)
            in.Refuse("a read-only flag of " + std::to_string(read_only));
        entry.Read_Only = read_only == 1;
        entry.Created = in.Word_64();
        entry.Modified = in.Word_64();
        const Byte_View saved = in.Block(Max_Saved);
        entry.Saved.assign(saved.begin(), saved.end());
        // Needs Type, Name and Saved already filled in, so it comes after all three are read.
        Check_Saved(in, entry);
        state.Entries.push_back(std::move(entry));
    }
    in.Finish();
    return state;
}

} // namespace Vorn::Directory_Server::State
