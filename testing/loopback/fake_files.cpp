// The in-memory file system and the objects that serve it.
#include "testing/loopback/fake_files.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "library/interfaces/common/resource.hpp"
#include "library/interfaces/common/transactional.hpp"
#include "library/interfaces/common/tree.hpp"
#include "library/interfaces/files/directory_names.hpp"
#include "library/interfaces/files/transactional_writable_file.hpp"
#include "library/interfaces/files/writable_directory.hpp"
#include "library/interfaces/records/sequence_version.hpp"
#include "library/interfaces/streams/releasable_reader.hpp"
#include "library/interfaces/streams/releasable_writer.hpp"
#include "testing/loopback/interface_shapes.hpp"

namespace Vorn::Testing::Fake_Files {

namespace {

using Loopback::Answer;
using Loopback::Call;
using Loopback::Error_Kind;
using Loopback::Word;
namespace WD = Interfaces::Files::Writable_Directory;
namespace TW = Interfaces::Files::Transactional_Writable_File;
namespace SV = Interfaces::Records::Sequence_Version;
namespace RR = Interfaces::Streams::Releasable_Reader;
namespace RW = Interfaces::Streams::Releasable_Writer;
using Bytes = std::vector<std::uint8_t>;

// Keeps a tree of nodes in memory and answers interface calls on it through Loopback objects. The
// Serve functions look up a path and hand out a cap to a directory or file object, whose answers
// in turn serve further objects on the same nodes. Those objects share one File_System, with its
// clock, its counters and the Refused set that they check before anything else. File content
// changes by way of a version: New_Version copies it, writers or row calls edit the copy, and
// Commit puts it back in the node. Paths are split at slashes with empty parts dropped, so "/a//b"
// is a, b.
std::vector<std::string> Split(std::string_view path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// A reader over a copy of some bytes.
class Reader final : public Loopback::Object {
  public:
    // The reader owns its bytes, so a commit made while it is open does not change what it
    // returns.
    Reader(std::shared_ptr<File_System> system, Bytes bytes)
        : System(std::move(system)), Data(std::move(bytes)) {}

    Answer Handle(const Call& call) override {
        // An endpoint listed in Refused fails before any state moves; a refused read leaves
        // Position where it was.
        if (System->Refused.contains(call.Endpoint))
            return Answer::Refused();
        if (call.Endpoint == RR::Read_Endpoint) {
            // With 10 bytes and room for 4, successive reads give 4, 4, 2 and then 0. The end is a
            // count of 0 with an empty buffer, not an error.
            const std::size_t count = std::min(call.Room, Data.size() - Position);
            Answer answer = Answer::Of_Word(static_cast<Word>(count));
            answer.Buffer = Bytes(Data.begin() + static_cast<std::ptrdiff_t>(Position),
                                  Data.begin() + static_cast<std::ptrdiff_t>(Position + count));
            Position += count;
            return answer;
        }
        if (call.Endpoint == RR::Release_Endpoint)
            return {};
        return Answer::Refused(Error_Kind::INVALID_OPERATION);
    }

  private:
    std::shared_ptr<File_System> System;
    Bytes Data;
    std::size_t Position = 0;
};

// A writer that adds to the end of some bytes that its owner keeps.
class Writer final : public Loopback::Object {
  public:
    // The target is the version's own Content vector, shared and not copied, so what is written
    // here shows in the version at once and in the node after Commit.
    Writer(std::shared_ptr<File_System> system, std::shared_ptr<Bytes> target)
        : System(std::move(system)), Target(std::move(target)) {}

    Answer Handle(const Call& call) override {
        if (System->Refused.contains(call.Endpoint))
            return Answer::Refused();
        if (call.Endpoint == RW::Write_Endpoint) {
            // Counts write calls, not bytes; a call with an empty buffer counts too.
            ++System->Writes;
            Target->insert(Target->end(), call.Buffer.begin(), call.Buffer.end());
            return {};
        }
        if (call.Endpoint == RW::Release_Endpoint)
            return {};
        return Answer::Refused(Error_Kind::INVALID_OPERATION);
    }

  private:
    std::shared_ptr<File_System> System;
    std::shared_ptr<Bytes> Target;
};

// The record list in some bytes: the header's type id and where each row lies.
struct Rows {
    std::uint64_t Type_Id = 0;
    std::size_t First_Row = 0;
    std::vector<std::pair<std::size_t, std::size_t>> Each; // offset, length
};

// A word that would run past the end reads as 0. The copy through memcpy allows any offset,
// aligned or not.
Word Word_At(const Bytes& bytes, std::size_t offset) {
    Word word = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&word, bytes.data() + offset, 4);
    return word;
}

// Under 16 bytes there is no full header, and the result is type id 0 with no rows. The list is
// parsed anew at each call, so no index has to be kept in step with edits.
Rows Rows_Of(const Bytes& bytes) {
    Rows rows;
    if (bytes.size() < 16)
        return rows;
    // The low half of the type id lies at offset 4 and the high half at 8. The high half is
    // widened to 64 bits before the shift, which would otherwise push it out of a 32-bit word.
    rows.Type_Id = std::uint64_t{Word_At(bytes, 8)} << 32 | Word_At(bytes, 4);
    // The word at 12 is the size of whatever lies between the fixed header and the rows: a value
    // of 8 puts the first row at 24.
    std::size_t offset = 16 + Word_At(bytes, 12);
    rows.First_Row = offset;
    // One to three bytes left over at the end cannot hold a row's first word and are ignored.
    while (offset + 4 <= bytes.size()) {
        // The low 24 bits are the row's length, its own first word included; the top byte is
        // masked off. 0x0100000C is a row of 12 bytes.
        const std::size_t length = Word_At(bytes, offset) & 0xFF'FFFF;
        // A length below 4 would not cover the row's own first word, and 0 would keep the loop at
        // the same offset for ever.
        if (length < 4 || offset + length > bytes.size())
            throw std::runtime_error("fake files: a malformed record list");
        rows.Each.emplace_back(offset, length);
        offset += length;
    }
    return rows;
}

// A file or a version of one: a version works on its own copy of the content until Commit.
class File_Object final : public Loopback::Object {
  public:
    // Content is copied from Target, not from the parameter, which has been moved from by then.
    // That works because Target is declared before Content, and members are initialized in the
    // order of their declaration.
    File_Object(std::shared_ptr<File_System> system, std::shared_ptr<Node> node, bool writable,
                bool version, bool records)
        : System(std::move(system)), Target(std::move(node)), Is_Writable(writable),
          Is_Version(version), Is_Records(records),
          Content(std::make_shared<Bytes>(Target->Content)) {}

    Answer Handle(const Call& call) override {
        if (System->Refused.contains(call.Endpoint))
            return Answer::Refused();
        const std::uint64_t e = call.Endpoint;
        // A version reads its own copy with its uncommitted edits. A plain file reads the node
        // itself, so it sees each commit as soon as it is made.
        Bytes& bytes = Is_Version ? *Content : Target->Content;
        if (e == TW::Open_Reader_Endpoint)
            return Answer::Of_Cap(Loopback::Serve(std::make_shared<Reader>(System, bytes),
                                                  Shapes::Streams_Releasable_Reader));
        if (e == TW::Created_Endpoint)
            return Answer::Of_Word_64(Target->Created);
        if (e == TW::Modified_Endpoint)
            return Answer::Of_Word_64(Target->Modified);
        if (e == TW::Size_Endpoint)
            return Answer::Of_Word(static_cast<Word>(bytes.size()));
        if (e == SV::Type_Id_Endpoint)
            return Answer::Of_Word_64(Rows_Of(bytes).Type_Id);
        if (e == SV::Row_Count_Endpoint)
            return Answer::Of_Word(static_cast<Word>(Rows_Of(bytes).Each.size()));
        if (e == SV::Read_Row_Endpoint)
            return Read_Row(bytes, call);
        // The order of the checks sets the access: the reads above work on any file object,
        // New_Version needs a writable one, and what follows it needs a version.
        if (!Is_Writable)
            return Answer::Refused(Error_Kind::INVALID_OPERATION);
        // The new version starts from the node's committed content. Asked of a version, it does
        // not take over that version's uncommitted edits.
        if (e == TW::New_Version_Endpoint)
            return Answer::Of_Cap(Loopback::Serve(
                std::make_shared<File_Object>(System, Target, true, true, Is_Records),
                Is_Records ? Shapes::Records_Sequence_Version
                           : Shapes::Files_Transactional_Writable_File));
        if (!Is_Version)
            return Answer::Refused(Error_Kind::INVALID_OPERATION);
        if (e == TW::Append_Endpoint || e == TW::Rewrite_Endpoint) {
            // The old content goes when the writer is opened, before a byte is written. Clearing
            // in place keeps the vector that the writers share.
            if (e == TW::Rewrite_Endpoint)
                Content->clear();
            return Answer::Of_Cap(Loopback::Serve(std::make_shared<Writer>(System, Content),
                                                  Shapes::Streams_Releasable_Writer));
        }
        if (e == TW::Commit_Endpoint) {
            // The whole content is replaced, with no merge. If two versions of "a" append "b" and
            // "c" and commit in that order, the file ends as "ac".
            Target->Content = *Content;
            Target->Modified = ++System->Clock;
            ++System->Commits;
            return {};
        }
        // The copy goes back to what the node holds now, which may include another version's
        // commit made since this version was opened.
        if (e == TW::Rollback_Endpoint) {
            *Content = Target->Content;
            return {};
        }
        if (e == TW::Release_Endpoint) {
            // A release is only counted: it neither commits nor discards the edits.
            ++System->Versions_Released;
            return {};
        }
        if (e == SV::Append_Row_Endpoint) {
            // The buffer is added as it comes, so it has to carry the row's first word with its
            // length. A bad length shows up at the next Rows_Of, which throws.
            Content->insert(Content->end(), call.Buffer.begin(), call.Buffer.end());
            return {};
        }
        if (e == SV::Set_Row_Endpoint || e == SV::Delete_Row_Endpoint) {
            const Rows rows = Rows_Of(*Content);
            const Word row = call.Word_At(0);
            // Rows count from 1. Row 0 has to be refused here, since row - 1 would wrap round in
            // an unsigned word.
            if (row < 1 || row > rows.Each.size())
                return Answer::Refused();
            const auto [offset, length] = rows.Each[row - 1];
            const auto start = Content->begin() + static_cast<std::ptrdiff_t>(offset);
            // Both calls take the old row out; Set_Row then puts the new one at the same offset,
            // so it keeps its number even with another length. After a delete, later rows move
            // down by one.
            Content->erase(start, start + static_cast<std::ptrdiff_t>(length));
            // The position is computed again from begin(), because the erase has made the iterator
            // start invalid.
            if (e == SV::Set_Row_Endpoint)
                Content->insert(Content->begin() + static_cast<std::ptrdiff_t>(offset),
                                call.Buffer.begin(), call.Buffer.end());
            return {};
        }
        return Answer::Refused(Error_Kind::INVALID_OPERATION);
    }

  private:
    Answer Read_Row(const Bytes& bytes, const Call& call) {
        // The room is noted before the row is checked, so refused reads leave an entry too.
        System->Row_Read_Rooms.push_back(call.Room);
        const Rows rows = Rows_Of(bytes);
        const Word row = call.Word_At(0);
        if (row < 1 || row > rows.Each.size())
            return Answer::Refused();
        // The count is the row's length; only what the caller's room holds comes.
        const auto [offset, length] = rows.Each[row - 1];
        // A row of 40 bytes read with room for 16 answers 40 and sends 16 bytes, which tells the
        // caller how much room to ask with next time.
        const std::size_t sent = std::min(length, call.Room);
        Answer answer = Answer::Of_Word(static_cast<Word>(length));
        answer.Buffer = Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                              bytes.begin() + static_cast<std::ptrdiff_t>(offset + sent));
        return answer;
    }

    std::shared_ptr<File_System> System;
    std::shared_ptr<Node> Target;
    bool Is_Writable;
    bool Is_Version;
    bool Is_Records;
    std::shared_ptr<Bytes> Content;
};

// Any endpoint that is not refused opens a new reader, which starts at the beginning of the
// content as it is at that moment.
class Readable final : public Loopback::Object {
  public:
    Readable(std::shared_ptr<File_System> system, std::shared_ptr<Node> node)
        : System(std::move(system)), Target(std::move(node)) {}

    Answer Handle(const Call& call) override {
        if (System->Refused.contains(call.Endpoint))
            return Answer::Refused();
        return Answer::Of_Cap(Loopback::Serve(std::make_shared<Reader>(System, Target->Content),
                                              Shapes::Streams_Releasable_Reader));
    }

  private:
    std::shared_ptr<File_System> System;
    std::shared_ptr<Node> Target;
};

// The shape has to go with the access given to the Directory object: the shape is the interface it
// is served under, while the object checks the access itself.
const Loopback::Interface& Shape_Of(Access access) {
    switch (access) {
    case Access::DIRECTORY:
        return Shapes::Files_Directory;
    case Access::FIXED:
        return Shapes::Files_Fixed_Directory;
    case Access::WRITABLE:
        break;
    }
    return Shapes::Files_Writable_Directory;
}

// One class serves every kind of directory. Kind is the access it was handed out with, and it
// limits both the changes allowed and the access of the directories and files reached through it.
class Directory final : public Loopback::Object {
  public:
    Directory(std::shared_ptr<File_System> system, std::shared_ptr<Node> node, Access access)
        : System(std::move(system)), Target(std::move(node)), Kind(access) {}

    Answer Handle(const Call& call) override {
        if (System->Refused.contains(call.Endpoint))
            return Answer::Refused();
        const std::uint64_t e = call.Endpoint;
        if (e == WD::Entry_Count_Endpoint)
            return Answer::Of_Word(static_cast<Word>(Target->Entries.size()));
        if (e == WD::Find_Entry_Endpoint) {
            const std::string name = call.Text();
            // The answer is the index counted from 1, as the entry calls below take it. That
            // leaves 0 free to say that there is no such name, which is not an error.
            for (std::size_t index = 0; index < Target->Entries.size(); ++index)
                if (Target->Entries[index]->Name == name)
                    return Answer::Of_Word(static_cast<Word>(index + 1));
            return Answer::Of_Word(0);
        }
        if (e == WD::Created_Endpoint)
            return Answer::Of_Word_64(Target->Created);
        if (e == WD::Modified_Endpoint)
            return Answer::Of_Word_64(Target->Modified);
        // These calls carry names, so they branch off before the first word is read as an index.
        if (e == WD::Create_File_Endpoint || e == WD::Create_Directory_Endpoint ||
            e == WD::Rename_Endpoint || e == WD::Delete_File_Endpoint ||
            e == WD::Delete_Directory_Endpoint)
            return Change(call);

        // The rest name an entry by its index.
        const Word index = call.Word_At(0);
        // The 0 that Find_Entry gives for an unknown name is refused here, before index - 1 could
        // wrap round.
        if (index < 1 || index > Target->Entries.size())
            return Answer::Refused();
        const std::shared_ptr<Node>& entry = Target->Entries[index - 1];
        const bool is_directory = entry->Kind == Node_Kind::DIRECTORY;
        if (e == WD::Entry_Name_Endpoint)
            return Answer::Of_Text(entry->Name);
        // This answer folds the kinds into three: 0 for a directory, 1 for an ordinary file and 2
        // for anything else. Entry_File_Kind below gives the node's kind unfolded.
        if (e == WD::Entry_Kind_Of_Endpoint)
            return Answer::Of_Word(is_directory                              ? 0
                                   : entry->Kind == Node_Kind::ORDINARY_FILE ? 1
                                                                             : 2);
        if (e == WD::Entry_File_Kind_Endpoint)
            return Answer::Of_Word(static_cast<Word>(entry->Kind));
        if (e == WD::Entry_Size_Endpoint)
            return Answer::Of_Word(static_cast<Word>(entry->Content.size()));
        if (e == WD::Entry_Created_Endpoint)
            return Answer::Of_Word_64(entry->Created);
        if (e == WD::Entry_Modified_Endpoint)
            return Answer::Of_Word_64(entry->Modified);
        // A branch is served with plain DIRECTORY access, even from a writable directory.
        if (e == WD::Get_Branch_Endpoint)
            return is_directory ? Answer::Of_Cap(Loopback::Serve(
                                      std::make_shared<Directory>(System, entry, Access::DIRECTORY),
                                      Shapes::Common_Tree))
                                : Answer::Refused();
        if (e == WD::Get_Leaf_Endpoint)
            return is_directory
                       ? Answer::Refused()
                       : Answer::Of_Cap(Loopback::Serve(std::make_shared<Readable>(System, entry),
                                                        Shapes::Streams_Readable));
        if (e == WD::Get_Directory_Endpoint || e == WD::Get_Fixed_Directory_Endpoint ||
            e == WD::Get_Writable_Directory_Endpoint) {
            if (!is_directory)
                return Answer::Refused();
            const Access access = e == WD::Get_Directory_Endpoint         ? Access::DIRECTORY
                                  : e == WD::Get_Fixed_Directory_Endpoint ? Access::FIXED
                                                                          : Access::WRITABLE;
            // The comparison needs the enumerators of Access to run from least to most: DIRECTORY,
            // FIXED, WRITABLE. A fixed directory asked for a writable one answers NO_ACCESS.
            if (access > Kind)
                return Answer::Refused(Error_Kind::NO_ACCESS);
            return Answer::Of_Cap(Loopback::Serve(
                std::make_shared<Directory>(System, entry, access), Shape_Of(access)));
        }
        // With this switch on, the file calls below succeed without a cap, which lets a test see
        // how a caller takes that. Directory caps are answered above and are not affected.
        if (System->No_File_Caps)
            return {};
        if (e == WD::Get_Ordinary_File_Endpoint || e == WD::Get_Writable_File_Endpoint) {
            if (entry->Kind != Node_Kind::ORDINARY_FILE)
                return Answer::Refused();
            const bool writable = e == WD::Get_Writable_File_Endpoint;
            // A fixed directory does give out writable files. What it withholds is changing the
            // entries, since Change asks for WRITABLE.
            if (writable && Kind == Access::DIRECTORY)
                return Answer::Refused(Error_Kind::NO_ACCESS);
            return Answer::Of_Cap(Loopback::Serve(
                std::make_shared<File_Object>(System, entry, writable, false, false),
                writable ? Shapes::Files_Writable_File : Shapes::Files_File));
        }
        if (e == WD::Get_Special_Reader_Endpoint)
            return Answer::Of_Cap(Loopback::Serve(std::make_shared<Reader>(System, entry->Content),
                                                  Shapes::Streams_Reader));
        return Answer::Refused(Error_Kind::INVALID_OPERATION);
    }

  private:
    Answer Change(const Call& call) {
        if (Kind != Access::WRITABLE)
            return Answer::Refused(Error_Kind::NO_ACCESS);
        const std::uint64_t e = call.Endpoint;
        // Rename sends two items, the present name and the new one; for the other calls the whole
        // text is the name.
        const std::string name = e == WD::Rename_Endpoint ? call.Item(1) : call.Text();
        std::shared_ptr<Node> entry = Target->Find(name);
        auto& entries = Target->Entries;
        // Creating a directory that exists answers with the existing one, while a file under that
        // name is refused. Create_File refuses any name already taken.
        if (e == WD::Create_Directory_Endpoint) {
            if (entry == nullptr)
                entry = System->Add_Directory(Path_Of(name));
            if (entry->Kind != Node_Kind::DIRECTORY)
                return Answer::Refused();
            return Answer::Of_Cap(
                Loopback::Serve(std::make_shared<Directory>(System, entry, Access::WRITABLE),
                                Shapes::Files_Writable_Directory));
        }
        if (e == WD::Create_File_Endpoint) {
            if (entry != nullptr || name.empty())
                return Answer::Refused();
            entry = System->Add_File(Path_Of(name), "");
            return Answer::Of_Cap(
                Loopback::Serve(std::make_shared<File_Object>(System, entry, true, false, false),
                                Shapes::Files_Writable_File));
        }
        if (entry == nullptr)
            return Answer::Refused();
        if (e == WD::Rename_Endpoint) {
            const std::string new_name = call.Item(2);
            // A rename to the entry's present name is refused as well, since the search finds the
            // entry itself.
            if (new_name.empty() || Target->Find(new_name) != nullptr)
                return Answer::Refused();
            // The node keeps its place in Entries, so its index stays the same, and caps already
            // served on it go on working because they hold the node and not the name.
            entry->Name = new_name;
            return {};
        }
        const bool directory = entry->Kind == Node_Kind::DIRECTORY;
        // The first part catches a call that does not fit the entry, a file through
        // Delete_Directory or a directory through Delete_File. The second keeps a directory that
        // still has entries.
        if ((e == WD::Delete_Directory_Endpoint) != directory ||
            (directory && !entry->Entries.empty()))
            return Answer::Refused();
        // Later entries move down by one index. Objects already served on the deleted node share
        // its ownership, so it lives on until they are gone.
        entries.erase(std::find(entries.begin(), entries.end(), entry));
        return {};
    }

    std::string Path_Of(std::string_view name) const {
        // The node's path from the root, found by a search: the tree is small.
        std::string path;
        // A directory that was deleted while a cap on it stayed in use is no longer found from the
        // root, and creating something in it throws.
        if (!Find_Path(System->Root, Target, path))
            throw std::runtime_error("fake files: a directory outside its tree");
        // The path found is empty for the root and otherwise ends in a slash: "a/b/" and "c" give
        // "a/b/c".
        return path + std::string(name);
    }

    static bool Find_Path(const std::shared_ptr<Node>& from, const std::shared_ptr<Node>& target,
                          std::string& path) {
        if (from == target)
            return true;
        for (const auto& entry : from->Entries) {
            if (entry->Kind != Node_Kind::DIRECTORY)
                continue;
            // Each branch extends its own copy, so a search that fails leaves the caller's path
            // untouched. The full path is handed back up level by level once the target is found.
            std::string below = path + entry->Name + "/";
            if (Find_Path(entry, target, below)) {
                path = below;
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<File_System> System;
    std::shared_ptr<Node> Target;
    Access Kind;
};

// Maps a name to a directory, possibly of another File_System, and serves it anew at each call. An
// unknown name gets a successful answer without a cap, not an error.
class Directory_Names final : public Loopback::Object {
  public:
    explicit Directory_Names(std::map<std::string, Named_Entry> names) : Names(std::move(names)) {}

    Answer Handle(const Call& call) override {
        auto found = Names.find(call.Text());
        if (found == Names.end())
            return {};
        Named_Entry& entry = found->second;
        return Answer::Of_Cap(entry.System->Serve_Directory(entry.Path, entry.Kind));
    }

  private:
    std::map<std::string, Named_Entry> Names;
};

} // namespace

std::shared_ptr<Node> Node::Find(std::string_view name) const {
    for (const auto& entry : Entries)
        if (entry->Name == name)
            return entry;
    return nullptr;
}

File_System::File_System() : Root(std::make_shared<Node>()) {}

// Missing directories along the path are made and existing ones reused; an empty path gives the
// root.
std::shared_ptr<Node> File_System::Add_Directory(std::string_view path) {
    std::shared_ptr<Node> at = Root;
    for (const std::string& name : Split(path)) {
        std::shared_ptr<Node> next = at->Find(name);
        if (next == nullptr) {
            // Kind stays at its default, which has to be DIRECTORY, or the check below would throw
            // for the node just made.
            next = std::make_shared<Node>();
            next->Name = name;
            next->Created = next->Modified = ++Clock;
            at->Entries.push_back(next);
        }
        if (next->Kind != Node_Kind::DIRECTORY)
            throw std::runtime_error("fake files: a file on the way to a directory");
        at = next;
    }
    return at;
}

// "a/b.txt" is split at the last slash into directory "a" and leaf "b.txt", and missing
// directories are made. An existing node is overwritten in place and keeps its Created time, and
// plain file objects on it see the new content.
std::shared_ptr<Node> File_System::Add_File(std::string_view path, std::string_view content,
                                            Node_Kind kind) {
    const std::size_t slash = path.rfind('/');
    const std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::shared_ptr<Node> directory =
        Add_Directory(slash == std::string_view::npos ? "" : path.substr(0, slash));
    std::shared_ptr<Node> node = directory->Find(leaf);
    if (node == nullptr) {
        node = std::make_shared<Node>();
        node->Name = leaf;
        // A new file takes two ticks: with Clock at 5, Created is 6 and Modified is 7.
        node->Created = ++Clock;
        directory->Entries.push_back(node);
    }
    node->Kind = kind;
    node->Content.assign(content.begin(), content.end());
    node->Modified = ++Clock;
    return node;
}

// An empty path gives the root. The result may be of any kind, so callers that need a directory or
// a file check for it.
std::shared_ptr<Node> File_System::Lookup(std::string_view path) const {
    std::shared_ptr<Node> at = Root;
    for (const std::string& name : Split(path)) {
        at = at->Find(name);
        if (at == nullptr)
            return nullptr;
    }
    return at;
}

// Returns what the node holds, so edits in a version do not show here before its Commit.
std::string File_System::Content(std::string_view path) const {
    std::shared_ptr<Node> node = Lookup(path);
    if (node == nullptr)
        throw std::runtime_error("fake files: no " + std::string(path));
    return std::string(node->Content.begin(), node->Content.end());
}

Cap File_System::Serve_Directory(std::string_view path, Access access) {
    std::shared_ptr<Node> node = Lookup(path);
    if (node == nullptr || node->Kind != Node_Kind::DIRECTORY)
        throw std::runtime_error("fake files: no directory " + std::string(path));
    // shared_from_this needs the File_System to be owned by a shared_ptr and throws
    // std::bad_weak_ptr otherwise. The served object then shares that ownership and keeps the
    // system alive.
    return Loopback::Serve(std::make_shared<Directory>(shared_from_this(), node, access),
                           Shape_Of(access));
}

// Serves the same Directory object as a read-only directory, under the tree interface.
Cap File_System::Serve_Tree(std::string_view path) {
    std::shared_ptr<Node> node = Lookup(path);
    if (node == nullptr || node->Kind != Node_Kind::DIRECTORY)
        throw std::runtime_error("fake files: no directory " + std::string(path));
    return Loopback::Serve(std::make_shared<Directory>(shared_from_this(), node, Access::DIRECTORY),
                           Shapes::Common_Tree);
}

Cap File_System::Serve_Record_File(std::string_view path, bool writable) {
    std::shared_ptr<Node> node = Lookup(path);
    if (node == nullptr || node->Kind != Node_Kind::ORDINARY_FILE)
        throw std::runtime_error("fake files: no file " + std::string(path));
    return Loopback::Serve(
        std::make_shared<File_Object>(shared_from_this(), node, writable, false, true),
        writable ? Shapes::Records_Writable_Sequence : Shapes::Records_Sequence);
}

Cap Serve_Directory_Names(std::map<std::string, Named_Entry> names) {
    return Loopback::Serve(std::make_shared<Directory_Names>(std::move(names)),
                           Shapes::Files_Directory_Names);
}

} // namespace Vorn::Testing::Fake_Files
