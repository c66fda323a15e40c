// The file stream table and the installed provider.
#include "library/runtime/file_streams.hpp"

#include <array>
#include <string>

#include "library/kernel/errors.hpp"

namespace Vorn::File_Streams {

namespace {

struct Entry {
    bool open = false;
    bool released = false;
    bool commit = false;
    File_Mode mode = File_Mode::READ_FILE;
};

// One slot per file handle, found by its distance from the first: handle 4 uses slot 0 and handle
// 11 slot 7.
std::array<Entry, Last_File_Stream - First_File_Stream + 1> table;
std::unique_ptr<File_Provider> provider;

// The range test comes before the subtraction, so a handle outside the range gives null and not an
// index beyond the table.
Entry* Find(Stream stream) {
    if (!Is_File_Stream(stream))
        return nullptr;
    return &table[static_cast<std::size_t>(stream - First_File_Stream)];
}

Entry& Checked(Stream stream) {
    Entry* entry = Find(stream);
    if (entry == nullptr)
        throw Invalid_Data_Error("not a file stream: " + std::to_string(stream));
    return *entry;
}

} // namespace

void Set_Provider(std::unique_ptr<File_Provider> new_provider) {
    // The assignment destroys the earlier provider, so a reference obtained from Provider() must
    // not be kept across this call.
    provider = std::move(new_provider);
}

bool Has_Provider() {
    return provider != nullptr;
}

File_Provider& Provider() {
    if (provider == nullptr)
        throw Range_Error("no file provider is installed");
    return *provider;
}

bool Is_File_Stream(Stream stream) {
    return stream >= First_File_Stream && stream <= Last_File_Stream;
}

bool Is_Open(Stream stream) {
    Entry* entry = Find(stream);
    return entry != nullptr && entry->open;
}

bool Is_Released(Stream stream) {
    Entry* entry = Find(stream);
    return entry != nullptr && entry->released;
}

File_Mode Mode(Stream stream) {
    Entry* entry = Find(stream);
    // READ_FILE is also the answer for a closed slot or a foreign handle, so it proves nothing
    // unless Is_Open holds.
    return entry == nullptr ? File_Mode::READ_FILE : entry->mode;
}

void Set_Open(Stream stream, File_Mode mode) {
    // Replaces the whole entry, so no released or commit flag survives from the handle's last use.
    Checked(stream) = Entry{.open = true, .released = false, .commit = false, .mode = mode};
}

void Set_Mode(Stream stream, File_Mode mode) {
    Checked(stream).mode = mode;
}

bool Take_Commit(Stream stream) {
    Entry& entry = Checked(stream);
    // Reading clears the flag, so one mark commits once; a second call returns false.
    bool commit = entry.commit;
    entry.commit = false;
    return commit;
}

void Set_Closed(Stream stream) {
    if (Entry* entry = Find(stream))
        *entry = Entry{};
}

void Commit_On_Close(Stream stream) {
    Entry* entry = Find(stream);
    if (entry != nullptr && entry->open)
        entry->commit = true;
}

void Release_All() {
    for (Stream stream = First_File_Stream; stream <= Last_File_Stream; ++stream) {
        Entry& entry = *Find(stream);
        // Released entries stay open in the table, and this test keeps a second call from closing
        // them again.
        if (!entry.open || entry.released)
            continue;
        entry.released = true;
        entry.commit = false;
        if (provider != nullptr)
            provider->Close(stream, false);
    }
}

} // namespace Vorn::File_Streams
