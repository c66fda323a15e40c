// Vorn.Paths.Directories: the run time's directory operations over Vorn.Paths and the directory
// and file clients.
#include "library/paths/paths_directories.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "library/interfaces/files/file_client.hpp"
#include "library/interfaces/files/transactional_writable_file_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/paths/paths.hpp"
#include "library/runtime/file_errors.hpp"

namespace Vorn::Paths::Directories {

namespace {

namespace Files = Interfaces::Files;
namespace Streams = Interfaces::Streams;
using File_Errors::Name_Error;
using File_Errors::Use_Error;
using Files::Directory::File_Kind;
using Interfaces::Objects::Invocation_Error;
using Interfaces::Objects::Release_Quietly;
using Named_Files::Entry_Kind;

// Bytes that Copy_File moves per read and write; the buffer is a local array, so a larger value
// costs stack space.
constexpr std::size_t Copy_Piece = 1024;

// Set once the provider is registered and not cleared here, so later Install calls do nothing. It
// is not locked, like the unit state of Vorn.Paths.
bool installed = false;

// Writes only the opening quote, so rest must bring the closing one: Quoted("a.txt", "' was not
// found") gives 'a.txt' was not found.
std::string Quoted(std::string_view name, std::string_view rest) {
    std::string message = "'";
    message += name;
    message += rest;
    return message;
}

[[noreturn]] void Raise_Refused(std::string_view name) {
    throw Use_Error(Quoted(name, "': the directory refused the call"));
}

// SPECIAL_FILE leaves the switch, so a kind value outside the three enumerators ends up as
// SPECIAL_FILE too.
Entry_Kind Entry_Kind_Of(File_Kind kind) {
    switch (kind) {
    case File_Kind::DIRECTORY:
        return Entry_Kind::DIRECTORY;
    case File_Kind::ORDINARY_FILE:
        return Entry_Kind::ORDINARY_FILE;
    case File_Kind::SPECIAL_FILE:
        break;
    }
    return Entry_Kind::SPECIAL_FILE;
}

// The index counts from 1, and 0 means no such entry. It belongs to the directory that is Current
// now, so look it up again after anything that may switch Current, such as Make_Writable.
// Precondition: the location has a name.
std::int32_t Find_Leaf(Location& location) {
    return Paths::Directory(location).Find_Entry(Paths::Name(location));
}

// Resolves a path that must name an existing entry below a root; returns its index.
std::int32_t Locate(std::string_view name, Location& location) {
    Paths::Resolve(name, location);
    // This must come before Find_Leaf, because Paths::Name requires a name and a root has none.
    if (!Paths::Has_Name(location))
        throw Use_Error(Quoted(name, "' is a root directory"));
    const std::int32_t index = Find_Leaf(location);
    if (index == 0)
        throw Name_Error(Quoted(name, "' was not found"));
    return index;
}

// Guards the precondition of Paths::Writable_Directory, so call it first. Where Make_Writable is
// used, call this after it, since that may change Current and with it the kind. The kind of
// //library is Directory, so it is refused here as well.
void Check_Changeable(std::string_view name, const Location& location) {
    if (Paths::Kind(location) != Directory_Kind::Writable_Directory)
        throw Use_Error(Quoted(name, "': the directory can't be changed"));
}

// Runs an operation whose server refusals become Raise_Refused (name).
template <typename Operation> auto Refusing(std::string_view name, Operation&& operation) {
    // Only Invocation_Error is translated. Name_Error and Use_Error raised inside the operation
    // reach the caller with their own messages.
    try {
        return operation();
    } catch (const Invocation_Error&) {
        Raise_Refused(name);
    }
}

// Offers each entry of one directory; the second layer skips what the first one has.
void List(Directory_Object& directory, Directory_Object* first_layer,
          Named_Files::Entry_Receiver& receiver) {
    const std::int32_t count = directory.Entry_Count();
    for (std::int32_t index = 1; index <= count; ++index) {
        const std::string name = directory.Entry_Name(index);
        const Entry_Kind kind = Entry_Kind_Of(directory.Entry_File_Kind(index));
        // Only the name is compared, not the kind: if both layers have "notes", the entry of the
        // first layer is the one offered, even when one is a file and the other a directory.
        if (first_layer != nullptr && first_layer->Find_Entry(name) != 0)
            continue;
        // Want is asked before the size and time are fetched, so unwanted entries cost no further
        // directory calls.
        if (!receiver.Want(name, kind))
            continue;
        const std::int64_t size =
            kind == Entry_Kind::ORDINARY_FILE ? directory.Entry_Size(index) : 0;
        receiver.Add(name, kind, size, directory.Entry_Modified(index));
    }
}

} // namespace

std::string Provider_Type::Full_Name(std::string_view name) {
    return Paths::Parse(name);
}

std::string Provider_Type::Current_Directory() {
    return Paths::Current_Path();
}

void Provider_Type::Set_Directory(std::string_view name) {
    Refusing(name, [&] { Paths::Change_Directory(name); });
}

bool Provider_Type::Exists(std::string_view name) {
    // Parsed outside the try, so a malformed name raises Name_Error instead of being answered with
    // false.
    const std::string canonical = Paths::Parse(name);
    Location location;
    try {
        Paths::Resolve(canonical, location);
        // A root has no leaf to look up; having been resolved, it exists.
        if (!Paths::Has_Name(location))
            return true;
        return Find_Leaf(location) != 0;
    } catch (const Name_Error&) {
        // Reached when a root or a directory on the way is missing, which means the target doesn't
        // exist either.
        return false;
    } catch (const Invocation_Error&) {
        // A refusing server also counts as "doesn't exist"; the other operations turn a refusal
        // into Use_Error.
        return false;
    }
}

Entry_Kind Provider_Type::Kind(std::string_view name) {
    Location location;
    return Refusing(name, [&] {
        Paths::Resolve(name, location);
        // Answering here also covers //library, for which Paths::Directory would raise Use_Error.
        if (!Paths::Has_Name(location))
            return Entry_Kind::DIRECTORY;
        const std::int32_t index = Find_Leaf(location);
        if (index == 0)
            throw Name_Error(Quoted(name, "' was not found"));
        return Entry_Kind_Of(Paths::Directory(location).Entry_File_Kind(index));
    });
}

std::int64_t Provider_Type::Size(std::string_view name) {
    Location location;
    return Refusing(name, [&]() -> std::int64_t {
        // Locate raises Use_Error for a root, so a root never gets as far as the kind check.
        const std::int32_t index = Locate(name, location);
        Directory_Object& directory = Paths::Directory(location);
        if (directory.Entry_File_Kind(index) != File_Kind::ORDINARY_FILE)
            throw Use_Error(Quoted(name, "' is not an ordinary file"));
        return directory.Entry_Size(index);
    });
}

std::uint64_t Provider_Type::Modification_Time(std::string_view name) {
    Location location;
    return Refusing(name, [&] {
        // Locate isn't used because a root is valid here: it reports the time of the directory
        // itself. For //library, which has no directory client, the next call raises Use_Error.
        Paths::Resolve(name, location);
        Directory_Object& directory = Paths::Directory(location);
        if (!Paths::Has_Name(location))
            return directory.Modified();
        const std::int32_t index = Find_Leaf(location);
        if (index == 0)
            throw Name_Error(Quoted(name, "' was not found"));
        return directory.Entry_Modified(index);
    });
}

void Provider_Type::Search(std::string_view directory, Named_Files::Entry_Receiver& receiver) {
    Location location;
    Refusing(directory, [&] {
        Paths::Resolve_Directory(directory, location);
        // //library has no directory of its own to list, so its entries come from the registered
        // library table, in ascending key order and each shown as a directory of size 0.
        if (Paths::Is_Library(location)) {
            Paths::Iterate_Library([&](std::string_view key, Directory_Object& entry) {
                if (receiver.Want(key, Entry_Kind::DIRECTORY))
                    receiver.Add(key, Entry_Kind::DIRECTORY, 0, entry.Modified());
            });
            return;
        }
        Directory_Object& first = Paths::Directory(location);
        List(first, nullptr, receiver);
        // The state layer was listed first; passing it as first_layer hides the library entries
        // that it also has.
        if (Directory_Object* lower = Paths::Lower_Directory(location))
            List(*lower, &first, receiver);
    });
}

void Provider_Type::Create_Directory(std::string_view name) {
    Location location;
    Refusing(name, [&] {
        Paths::Resolve(name, location);
        // The name test comes first because both Find_Leaf and Make_Writable need a leaf. The
        // lookup also comes before Make_Writable, so an existing entry is reported before any
        // directory is made in the state.
        if (!Paths::Has_Name(location) || Find_Leaf(location) != 0)
            throw Use_Error(Quoted(name, "' already exists"));
        Paths::Make_Writable(location);
        Check_Changeable(name, location);
        // The call returns a client for the new directory; nothing here uses it, so it is closed
        // at once.
        Paths::Writable_Directory(location).Create_Directory(Paths::Name(location)).Close();
    });
}

void Provider_Type::Delete_File(std::string_view name) {
    Location location;
    Refusing(name, [&] {
        const std::int32_t index = Locate(name, location);
        // Only directories are turned away, so special files can be deleted as well as ordinary
        // ones.
        if (Paths::Directory(location).Entry_File_Kind(index) == File_Kind::DIRECTORY)
            throw Name_Error(Quoted(name, "' is a directory"));
        Check_Changeable(name, location);
        Paths::Writable_Directory(location).Delete_File(Paths::Name(location));
    });
}

void Provider_Type::Delete_Directory(std::string_view name) {
    Location location;
    // Refusing isn't used because a refusal gets its own message here. The handler covers the
    // whole block, so a refusal while resolving the path gives the same text.
    try {
        const std::int32_t index = Locate(name, location);
        if (Paths::Directory(location).Entry_File_Kind(index) != File_Kind::DIRECTORY)
            throw Name_Error(Quoted(name, "' is not a directory"));
        Check_Changeable(name, location);
        Paths::Writable_Directory(location).Delete_Directory(Paths::Name(location));
    } catch (const Invocation_Error&) {
        throw Use_Error(Quoted(name, "' was not deleted (it may have entries)"));
    }
}

void Provider_Type::Rename(std::string_view old_name, std::string_view new_name) {
    // Both names are made canonical first, so a relative and a full spelling of the same directory
    // compare equal below.
    const std::string old_text = Paths::Parse(old_name);
    const std::string new_text = Paths::Parse(new_name);
    const std::size_t old_slash = Named_Files::Last_Separator(old_text);
    const std::size_t new_slash = Named_Files::Last_Separator(new_text);
    if (old_slash == 0 || new_slash == 0)
        throw Use_Error("a root directory can't be renamed");
    // Positions count from 1: the directory's text is the first slash - 1 characters.
    if (old_text.substr(0, old_slash - 1) != new_text.substr(0, new_slash - 1))
        throw Use_Error(Quoted(old_name, "' and '") + std::string(new_name) +
                        "' are in different directories");
    Location location;
    Refusing(old_name, [&] {
        Paths::Resolve(old_text, location);
        if (!Paths::Has_Name(location) || Find_Leaf(location) == 0)
            throw Name_Error(Quoted(old_name, "' was not found"));
        Check_Changeable(old_name, location);
        // The slash position counts from 1, so it is also the zero-based index of the character
        // after the slash. In "//state/a/old" the last slash is at 10: the directory is the first
        // 9 characters, "//state/a", and substr(10) gives "old".
        const std::string new_leaf = new_text.substr(new_slash);
        // Renaming an entry to its own name also ends here, because the lookup finds the entry
        // itself.
        if (Paths::Directory(location).Find_Entry(new_leaf) != 0)
            throw Use_Error(Quoted(new_name, "' already exists"));
        Paths::Writable_Directory(location).Rename(Paths::Name(location), new_leaf);
    });
}

void Provider_Type::Copy_File(std::string_view source_name, std::string_view target_name) {
    Location source;
    Location target;
    Files::File::Client::File_Client file;
    Streams::Releasable_Reader::Client::Releasable_Reader_Client reader;
    Files::Transactional_Writable_File::Client::Transactional_Writable_File_Client version;
    Streams::Releasable_Writer::Client::Releasable_Writer_Client writer;
    // Each flag is true only while its client is open and still has to be released by clean_up.
    bool file_open = false;
    bool reader_open = false;
    bool version_open = false;
    bool writer_open = false;

    // Runs after success and failure alike. Clients go in reverse order of opening, and each flag
    // is cleared before its release, so no client is released twice. The locations may have been
    // closed earlier or never resolved, so Paths::Close has to accept both.
    auto clean_up = [&] {
        Paths::Close(source);
        Paths::Close(target);
        if (writer_open) {
            writer_open = false;
            Release_Quietly(writer);
        }
        if (version_open) {
            version_open = false;
            Release_Quietly(version);
        }
        if (reader_open) {
            reader_open = false;
            Release_Quietly(reader);
        }
        if (file_open) {
            file_open = false;
            file.Close();
        }
    };

    try {
        // A refusal anywhere in the copy, on the source side too, is reported with target_name.
        Refusing(target_name, [&] {
            const std::int32_t index = Locate(source_name, source);
            Directory_Object& source_directory = Paths::Directory(source);
            if (source_directory.Entry_File_Kind(index) != File_Kind::ORDINARY_FILE)
                throw Name_Error(Quoted(source_name, "' is not an ordinary file"));
            const Cap file_cap = source_directory.Get_Ordinary_File(index).Get_Interface();
            if (file_cap == 0)
                throw Use_Error(Quoted(source_name, "' can't be read"));
            file.Initialize(file_cap);
            file_open = true;
            // From here the copy needs only the file client. source_directory and index must not
            // be used after this close.
            Paths::Close(source);
            // The reader is opened before the target is touched, so a source that is missing or
            // can't be opened leaves no new directories or file behind.
            reader.Initialize(file.Open_Reader().Get_Interface());
            reader_open = true;

            Paths::Resolve(target_name, target);
            if (!Paths::Has_Name(target))
                throw Use_Error(Quoted(target_name, "' is a directory"));
            // Must precede the lookup, because it may move Current to the state layer. A file that
            // only the library has is then not found there, so a new one is created in the state.
            Paths::Make_Writable(target);
            const std::int32_t existing = Find_Leaf(target);
            Files::Writable_File::Client::Writable_File_Client writable;
            if (existing == 0) {
                Check_Changeable(target_name, target);
                writable.Initialize(Paths::Writable_Directory(target)
                                        .Create_File(Paths::Name(target))
                                        .Get_Interface());
            } else {
                if (Paths::Directory(target).Entry_File_Kind(existing) != File_Kind::ORDINARY_FILE)
                    throw Use_Error(Quoted(target_name, "' is not an ordinary file"));
                // Fixed_Directory below requires a fixed or writable directory. A fixed one is
                // enough to rewrite an existing file, while creating one needs a writable
                // directory.
                if (Paths::Kind(target) == Directory_Kind::Directory)
                    throw Use_Error(Quoted(target_name, "' is in a read-only directory"));
                writable.Initialize(
                    Paths::Fixed_Directory(target).Get_Writable_File(existing).Get_Interface());
            }
            if (writable.Get_Interface() == 0)
                throw Use_Error(Quoted(target_name, "' is read-only"));
            // writable has no flag and clean_up doesn't know it, so a failure here must close it
            // on the spot.
            try {
                version.Initialize(writable.New_Version().Get_Interface());
                version_open = true;
            } catch (...) {
                writable.Close();
                throw;
            }
            writable.Close();
            Paths::Close(target);
            writer.Initialize(version.Rewrite().Get_Interface());
            writer_open = true;

            std::array<std::uint8_t, Copy_Piece> piece;
            for (;;) {
                const std::uint64_t count = reader.Read(piece);
                if (count == 0)
                    break;
                // The min keeps the span inside piece whatever count the reader returns. With full
                // reads, a file of 2500 bytes goes out as 1024, 1024 and 452 bytes, and a count of
                // 0 ends the loop.
                writer.Write(std::span<const std::uint8_t>(
                    piece.data(), std::min<std::uint64_t>(count, piece.size())));
            }
            // Cleared first, so clean_up won't release the writer a second time; if the release
            // fails, the handler below closes the client.
            writer_open = false;
            try {
                writer.Release_And_Close();
            } catch (...) {
                writer.Close();
                throw;
            }
            // Reached only when all the contents are written and the writer is released, since an
            // earlier exception skips it. version_open stays true, so clean_up releases the
            // version after a commit as well.
            version.Commit();
        });
    } catch (...) {
        clean_up();
        throw;
    }
    clean_up();
}

void Install() {
    if (installed)
        return;
    Named_Files::Set_Provider(std::make_unique<Provider_Type>());
    // Set last, so if making or registering the provider throws, a later call tries again.
    installed = true;
}

bool Installed() {
    return installed;
}

} // namespace Vorn::Paths::Directories
