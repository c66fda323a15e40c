// The files server's file objects, readers and writers.
#include "platform/servers/files/files_server_files.hpp"

#include <algorithm>
#include <cstring>

#include "library/interfaces/files/transactional_writable_file_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/interfaces/streams/seekable_reader_client.hpp"
#include "platform/servers/files/files_server_names.hpp"

namespace Vorn::Files_Server {

namespace {

namespace Streams = Interfaces::Streams;
namespace TL = Interfaces::Text::Transactional_Lines;
namespace SV = Interfaces::Records::Sequence_Version;
namespace SR = Interfaces::Streams::Seekable_Reader;
namespace RW = Interfaces::Streams::Releasable_Writer;

// The interfaces return counts as std::int32_t, whose largest value this is. Natural accepts it
// and refuses one more.
constexpr std::size_t Largest_Natural = 0x7FFF'FFFF;

// Narrows a count for an interface that answers in 32 signed bits. The check has to come before
// the cast, which would turn 0x80000000 into a negative number. The text in what opens the
// refusal, as in "the size is more than 2**31 - 1".
std::int32_t Natural(std::size_t count, std::string_view what) {
    if (count > Largest_Natural)
        throw Refused(std::string(what) + " is more than 2**31 - 1");
    return static_cast<std::int32_t>(count);
}

// Compares by subtracting from the limit, so that size + added is never computed and can't wrap
// around. The first test keeps that subtraction from going below zero. With size three bytes under
// the limit, adding 3 passes and adding 4 is refused.
void Check_Growth(std::size_t size, std::size_t added) {
    if (added > Store::Max_File_Size || size > Store::Max_File_Size - added)
        throw Refused("a file is at most 2**31 - 1 bytes");
}

// A new version of the file, of the file's flavour, kept by the server.
File_Object& Keep_Version(Server& server, Node& file, Store::Bytes bytes) {
    if (Flavour_Of(file.Kind) == Flavour::RECORDS)
        return server.Keep(
            std::make_unique<Record_File_Object>(server, file, true, std::move(bytes)));
    // A plain file has no object class of its own and shares this one. Its flavour_ stays PLAIN,
    // so Read_Cap, Writable_Cap and Version_Cap still hand out the Files views and not the Text
    // ones.
    return server.Keep(std::make_unique<Text_File_Object>(server, file, true, std::move(bytes)));
}

} // namespace

// A kind that is neither of the two known ones is served as PLAIN, not refused, so a file of an
// unfamiliar kind can still be read and written as bytes.
Flavour Flavour_Of(std::uint64_t kind) {
    if (kind == Store::Text_Lines_Kind)
        return Flavour::TEXT;
    if (kind == Store::Record_Sequence_Kind)
        return Flavour::RECORDS;
    return Flavour::PLAIN;
}

// Files -----------------------------------------------------------------------------------------

File_Object::File_Object(Server& server, Node& file, bool version, Store::Bytes bytes)
    : server_(server), flavour_(Flavour_Of(file.Kind)), file_(file.Id), version_(version),
      bytes_(std::move(bytes)), loaded_(version) {
    // A committed file's object keeps no times: Created and Modified ask the store on each call.
    // Only a version needs the two fields filled in below.
    if (!version_)
        return;
    modified_ = server_.Now();
    created_ = modified_;
    // A version reports the creation time of the file it came from. If the store no longer finds
    // that file, the time the version was made stands in.
    if (auto info = server_.Storage().Find(server_.Path_Of(*file.Parent), file.Name))
        created_ = info->Created;
}

// The object keeps the file's id, not a pointer to its node, and looks the node up at each use. A
// file deleted in the meantime is thus refused here, and the callers take the name and parent from
// the node as it is now.
Node& File_Object::File() {
    Node* file = server_.Node_Of(file_);
    if (file == nullptr)
        throw Refused("the file has been deleted");
    return *file;
}

// Committed files and versions share one class, so the compiler can't keep version-only methods
// away from a committed file. Each such method relies on this check, made directly or through
// Set_Bytes, Append_Bytes or Version_Cap.
void File_Object::Require_Version() const {
    if (!version_)
        throw Refused("only a new version of the file changes this way");
}

Cap File_Object::Read_Cap() {
    switch (flavour_) {
    case Flavour::TEXT:
        return Cap_For(TL::Lines_Interface);
    case Flavour::RECORDS:
        return Cap_For(SV::Sequence_Interface);
    default:
        return Cap_For(TWF::File_Interface);
    }
}

Cap File_Object::Writable_Cap() {
    switch (flavour_) {
    case Flavour::TEXT:
        return Cap_For(TL::Writable_Lines_Interface);
    case Flavour::RECORDS:
        return Cap_For(SV::Writable_Sequence_Interface);
    default:
        return Cap_For(TWF::Writable_File_Interface);
    }
}

Cap File_Object::Version_Cap() {
    Require_Version();
    switch (flavour_) {
    case Flavour::TEXT:
        return Cap_For(TL::Transactional_Lines_Interface);
    case Flavour::RECORDS:
        return Cap_For(SV::Sequence_Version_Interface);
    default:
        return Cap_For(TWF::Transactional_Writable_File_Interface);
    }
}

// The view returned points into bytes_. It holds only until the object's bytes change or are
// loaded anew, so a caller that needs them longer copies them, as New_Version and Writer_For do.
Store::Byte_View File_Object::Bytes() {
    if (version_)
        return bytes_;
    Node& file = File();
    const Store::Path path = server_.Path_Of(*file.Parent);
    const auto info = server_.Storage().Find(path, file.Name);
    if (!info || info->Type != Store::Entry_Type::ORDINARY_FILE)
        throw Refused("'" + file.Name + "' is not there any more");
    // The stamp tells whether the store's file is still the one in bytes_. While it matches,
    // repeated calls reuse the loaded bytes, and generation_ stays put so that split lines and
    // parsed records stay usable too.
    if (!loaded_ || info->Stamp != stamp_) {
        bytes_ = server_.Storage().Load(path, file.Name);
        // This stamp was taken before the load. If the file changes between the two, the newer
        // bytes are kept under the older stamp, the next call sees a difference and loads again. A
        // stamp taken after the load could hide that change.
        stamp_ = info->Stamp;
        loaded_ = true;
        ++generation_;
    }
    return bytes_;
}

// Takes the new bytes by value, so that an edit built from the view Bytes gave is complete before
// bytes_ is replaced. The generation rises even if the new bytes equal the old ones, which costs
// one more split or parse.
void File_Object::Set_Bytes(Store::Bytes bytes) {
    Require_Version();
    if (bytes.size() > Store::Max_File_Size)
        throw Refused("a file is at most 2**31 - 1 bytes");
    bytes_ = std::move(bytes);
    ++generation_;
    modified_ = server_.Now();
}

void File_Object::Append_Bytes(std::span<const std::uint8_t> bytes) {
    Require_Version();
    // Checked before the insert, so a refused append leaves the version's bytes, generation and
    // time as they were.
    Check_Growth(bytes_.size(), bytes.size());
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    ++generation_;
    modified_ = server_.Now();
}

// Replaces the whole file under its present name and keeps its kind. Nothing compares the file
// with what a version started from: when two versions of one file are committed in turn, the bytes
// of the later commit stand.
void File_Object::Commit_Bytes(Store::Byte_View bytes) {
    Node& file = File();
    server_.Storage().Replace(server_.Path_Of(*file.Parent), file.Name, bytes, file.Kind,
                              server_.Now());
    // A version goes on showing its own bytes. A committed file's object must forget what it
    // loaded, so that the next Bytes reads the store and raises the generation.
    if (!version_)
        loaded_ = false;
}

Cap File_Object::Readable_Cap() {
    return Cap_For(TWF::Readable_Interface);
}

// Each call makes a new Reader_Object with its own position, starting at 0. A committed file is
// opened in the store and not taken from bytes_, so reading it as a stream doesn't load it into
// the object. The interface id only picks the view handed out.
Cap File_Object::Reader_Cap_For(std::uint64_t interface_id) {
    std::unique_ptr<Store::Content_Reader> content;
    if (version_) {
        content = Store::Bytes_Reader(bytes_);
    } else {
        Node& file = File();
        content = server_.Storage().Open(server_.Path_Of(*file.Parent), file.Name);
    }
    return server_.Keep(std::make_unique<Reader_Object>(server_, std::move(content)))
        .Cap_For(interface_id);
}

Streams::Releasable_Reader::Client::Releasable_Reader_Client File_Object::Open_Reader() {
    return Streams::Releasable_Reader::Client::Releasable_Reader_Client::To_Client(
        Reader_Cap_For(SR::Releasable_Reader_Interface));
}

Cap File_Object::Timestamped_Cap() {
    return Cap_For(TWF::Timestamped_Interface);
}

std::uint64_t File_Object::Created() {
    if (version_)
        return created_;
    Node& file = File();
    const auto info = server_.Storage().Find(server_.Path_Of(*file.Parent), file.Name);
    if (!info)
        throw Refused("'" + file.Name + "' is not there any more");
    return info->Created;
}

std::uint64_t File_Object::Modified() {
    if (version_)
        return modified_;
    Node& file = File();
    const auto info = server_.Storage().Find(server_.Path_Of(*file.Parent), file.Name);
    if (!info)
        throw Refused("'" + file.Name + "' is not there any more");
    return info->Modified;
}

// Answers with the view of the file's flavour and not the bare File_Interface, so a text file's
// cap is one for Lines_Interface.
Cap File_Object::File_Cap() {
    return Read_Cap();
}

// For a committed file the size comes from the store's entry, without loading the contents.
std::int32_t File_Object::Size() {
    if (version_)
        return Natural(bytes_.size(), "the size");
    Node& file = File();
    const auto info = server_.Storage().Find(server_.Path_Of(*file.Parent), file.Name);
    if (!info)
        throw Refused("'" + file.Name + "' is not there any more");
    return Natural(info->Size, "the size");
}

Streams::Seekable_Reader::Client::Seekable_Reader_Client File_Object::Open_Seekable_Reader() {
    return Streams::Seekable_Reader::Client::Seekable_Reader_Client::To_Client(
        Reader_Cap_For(SR::Seekable_Reader_Interface));
}

Cap File_Object::Writable_File_Cap() {
    return Writable_Cap();
}

// The two cases differ in when a write shows. A version's writer changes the version at each
// Write, and rewrite empties it right here. A committed file's writer collects bytes apart: with a
// file holding "ab", an appended "c" is seen by nobody until Release makes the file "abc".
Cap File_Object::Writer_For(bool rewrite) {
    if (version_) {
        if (rewrite)
            Set_Bytes({});
        return server_.Keep(std::make_unique<Writer_Object>(server_, Serial))
            .Cap_For(RW::Releasable_Writer_Interface);
    }
    Store::Bytes start;
    if (!rewrite) {
        const Store::Byte_View now = Bytes();
        // Copied because the view points into bytes_, which a later Bytes may load anew while the
        // writer is still open.
        start.assign(now.begin(), now.end());
    }
    return server_.Keep(std::make_unique<Writer_Object>(server_, file_, std::move(start)))
        .Cap_For(RW::Releasable_Writer_Interface);
}

Streams::Releasable_Writer::Client::Releasable_Writer_Client File_Object::Append() {
    return Streams::Releasable_Writer::Client::Releasable_Writer_Client::To_Client(
        Writer_For(false));
}

Streams::Releasable_Writer::Client::Releasable_Writer_Client File_Object::Rewrite() {
    return Streams::Releasable_Writer::Client::Releasable_Writer_Client::To_Client(
        Writer_For(true));
}

// Called on a version, this starts the new one from that version's bytes, committed or not. Both
// still name the same file, so a Commit of either goes to that file and not to the other version.
TWF::Client::Transactional_Writable_File_Client File_Object::New_Version() {
    const Store::Byte_View now = Bytes();
    File_Object& version = Keep_Version(server_, File(), Store::Bytes(now.begin(), now.end()));
    return TWF::Client::Transactional_Writable_File_Client::To_Client(version.Version_Cap());
}

Cap File_Object::Transactional_Cap() {
    Require_Version();
    return Cap_For(TWF::Transactional_Interface);
}

// The version stays open afterwards: it can be changed and committed again until Release.
void File_Object::Commit() {
    Require_Version();
    Commit_Bytes(bytes_);
}

void File_Object::Rollback() {
    Require_Version();
    Node& file = File();
    const Store::Path path = server_.Path_Of(*file.Parent);
    // The load finishes before Set_Bytes touches anything, so if it is refused the version keeps
    // its edits.
    Set_Bytes(server_.Storage().Load(path, file.Name));
    // Set_Bytes has just set the time to now. The bytes are the file's again, so the file's own
    // time is put back, and this has to come after Set_Bytes.
    if (const auto info = server_.Storage().Find(path, file.Name))
        modified_ = info->Modified;
}

Cap File_Object::Resource_Cap() {
    Require_Version();
    return Cap_For(TWF::Resource_Interface);
}

// Bytes that were not committed go with the version. Writers opened on it hold only its serial,
// and their next Write is refused once the server no longer finds it.
void File_Object::Release() {
    Require_Version();
    server_.Release(*this);
}

Cap File_Object::Transactional_Writable_File_Cap() {
    return Version_Cap();
}

// Text lines ------------------------------------------------------------------------------------

Vorn::Server::Identifier Text_File_Object::Attach() {
    TL::Server::Attach(server_.Context(), *this);
    return TL::Server::Identifier_Of(server_.Context(), *this);
}

void Text_File_Object::Detach() {
    TL::Server::Detach(server_.Context(), *this);
}

Cap Text_File_Object::Cap_For(std::uint64_t interface_id) {
    return TL::Server::Cap_Of(server_.Context(), *this, interface_id);
}

// Expects the view Bytes has just given, since the generation compared here is the one Bytes may
// have raised. lines_generation_ starts empty and an empty optional equals no number, so the first
// call splits even at generation 0.
const std::vector<Lines::Line>& Text_File_Object::Lines_Of(Store::Byte_View bytes) {
    if (lines_generation_ != Generation()) {
        lines_ = Lines::Split(bytes);
        lines_generation_ = Generation();
    }
    return lines_;
}

Cap Text_File_Object::Lines_Cap() {
    return Cap_For(TL::Lines_Interface);
}

std::int32_t Text_File_Object::Line_Count() {
    return Natural(Lines_Of(Bytes()).size(), "the number of lines");
}

std::string Text_File_Object::Get_Line(std::int32_t line) {
    // The lines are those of these very bytes: Bytes may read the file anew.
    const Store::Byte_View bytes = Bytes();
    return std::string(Lines::Text_Of(bytes, Lines_Of(bytes), static_cast<std::size_t>(line)));
}

Cap Text_File_Object::Writable_Lines_Cap() {
    return Cap_For(TL::Writable_Lines_Interface);
}

Cap Text_File_Object::Transactional_Lines_Cap() {
    Require_Version();
    return Cap_For(TL::Transactional_Lines_Interface);
}

// This and the two edits below carry no check of their own: Set_Bytes refuses a committed file,
// after the edited bytes were built but before anything changes. On a version the raised
// generation makes Lines_Of split again at the next use.
void Text_File_Object::Replace_Line(std::int32_t line, std::string_view text) {
    Set_Bytes(Lines::Replace_Line(Bytes(), static_cast<std::size_t>(line), text));
}

void Text_File_Object::Insert_Line(std::int32_t line, std::string_view text) {
    Set_Bytes(Lines::Insert_Line(Bytes(), static_cast<std::size_t>(line), text));
}

void Text_File_Object::Delete_Line(std::int32_t line) {
    Set_Bytes(Lines::Delete_Line(Bytes(), static_cast<std::size_t>(line)));
}

// Record sequences ------------------------------------------------------------------------------

Vorn::Server::Identifier Record_File_Object::Attach() {
    SV::Server::Attach(server_.Context(), *this);
    return SV::Server::Identifier_Of(server_.Context(), *this);
}

void Record_File_Object::Detach() {
    SV::Server::Detach(server_.Context(), *this);
}

Cap Record_File_Object::Cap_For(std::uint64_t interface_id) {
    return SV::Server::Cap_Of(server_.Context(), *this, interface_id);
}

const Records::Record_File& Record_File_Object::Parsed() {
    // Bytes comes before the comparison because it may load the file anew and raise the
    // generation. Compared first, an outdated parse would pass as current.
    const Store::Byte_View bytes = Bytes();
    if (parsed_generation_ != Generation()) {
        // Both are emptied before parsing. If the constructor throws on malformed bytes, the
        // generation stays empty and the next call parses again, instead of reaching an empty
        // parsed_ at the return.
        parsed_.reset();
        parsed_generation_.reset();
        parsed_.emplace(bytes);
        parsed_generation_ = Generation();
    }
    return *parsed_;
}

Cap Record_File_Object::Sequence_Cap() {
    return Cap_For(SV::Sequence_Interface);
}

std::uint64_t Record_File_Object::Type_Id() {
    return Parsed().Type_Id();
}

std::int32_t Record_File_Object::Row_Count() {
    return Natural(Parsed().Row_Count(), "the number of rows");
}

std::int32_t Record_File_Object::Field_Count() {
    return Natural(Parsed().Field_Count(), "the number of fields");
}

std::string Record_File_Object::Field_Name(std::int32_t field) {
    return Parsed().Field_Name(static_cast<std::size_t>(field));
}

// The cast carries the number over unchanged, so the parser's field kinds and the interface's
// Value_Kind have to keep the same numbering.
Interfaces::Records::Sequence::Value_Kind Record_File_Object::Field_Kind(std::int32_t field) {
    return static_cast<Interfaces::Records::Sequence::Value_Kind>(
        Parsed().Field_Kind(static_cast<std::size_t>(field)));
}

std::uint64_t Record_File_Object::Get_Unsigned(std::int32_t row, std::int32_t field) {
    return Parsed().Get_Unsigned(static_cast<std::size_t>(row), static_cast<std::size_t>(field));
}

std::int64_t Record_File_Object::Get_Signed(std::int32_t row, std::int32_t field) {
    return Parsed().Get_Signed(static_cast<std::size_t>(row), static_cast<std::size_t>(field));
}

bool Record_File_Object::Get_Boolean(std::int32_t row, std::int32_t field) {
    return Parsed().Get_Boolean(static_cast<std::size_t>(row), static_cast<std::size_t>(field));
}

std::string Record_File_Object::Get_Enumeration(std::int32_t row, std::int32_t field) {
    return Parsed().Get_Enumeration(static_cast<std::size_t>(row), static_cast<std::size_t>(field));
}

std::string Record_File_Object::Get_String(std::int32_t row, std::int32_t field) {
    return Parsed().Get_String(static_cast<std::size_t>(row), static_cast<std::size_t>(field));
}

// Places as much of the row as fits and returns the number placed, not the row's length. A row of
// 12 bytes read into a buffer of 8 gives 8, and into a buffer of 20 gives 12 with the rest of the
// buffer untouched.
std::uint64_t Record_File_Object::Read_Row(std::int32_t row, std::span<std::uint8_t> data) {
    const Store::Byte_View bytes = Parsed().Row(static_cast<std::size_t>(row));
    const std::size_t placed = std::min(bytes.size(), data.size());
    // An empty span may hold a null pointer, which memcpy must not be given even for a length of
    // 0.
    if (placed != 0)
        std::memcpy(data.data(), bytes.data(), placed);
    return placed;
}

Cap Record_File_Object::Writable_Sequence_Cap() {
    return Cap_For(SV::Writable_Sequence_Interface);
}

Cap Record_File_Object::Sequence_Version_Cap() {
    return Version_Cap();
}

void Record_File_Object::Append_Row(std::span<const std::uint8_t> data) {
    // Asked first, though Set_Bytes asks again, so that a committed file is refused before its
    // bytes are loaded and the row is worked in. Set_Row and Delete_Row do the same.
    Require_Version();
    Set_Bytes(Records::Append_Row(Bytes(), data));
}

void Record_File_Object::Set_Row(std::int32_t row, std::span<const std::uint8_t> data) {
    Require_Version();
    Set_Bytes(Records::Set_Row(Bytes(), static_cast<std::size_t>(row), data));
}

void Record_File_Object::Delete_Row(std::int32_t row) {
    Require_Version();
    Set_Bytes(Records::Delete_Row(Bytes(), static_cast<std::size_t>(row)));
}

// Readers ---------------------------------------------------------------------------------------

Vorn::Server::Identifier Reader_Object::Attach() {
    SR::Server::Attach(server_.Context(), *this);
    return SR::Server::Identifier_Of(server_.Context(), *this);
}

void Reader_Object::Detach() {
    SR::Server::Detach(server_.Context(), *this);
}

Cap Reader_Object::Cap_For(std::uint64_t interface_id) {
    return SR::Server::Cap_Of(server_.Context(), *this, interface_id);
}

Cap Reader_Object::Reader_Cap() {
    return Cap_For(SR::Reader_Interface);
}

// Advances by what was placed, not by what was asked for, so a short read is followed by one that
// goes on right after it.
std::uint64_t Reader_Object::Read(std::span<std::uint8_t> data) {
    const std::size_t count = content_->Read_At(position_, data);
    position_ += count;
    return count;
}

Cap Reader_Object::Resource_Cap() {
    return Cap_For(SR::Resource_Interface);
}

void Reader_Object::Release() {
    server_.Release(*this);
}

Cap Reader_Object::Releasable_Reader_Cap() {
    return Cap_For(SR::Releasable_Reader_Interface);
}

Cap Reader_Object::Seekable_Cap() {
    return Cap_For(SR::Seekable_Interface);
}

// Any position is taken as it is. Past the end of a file opened by the host store, the next Read
// returns 0 and the position stays there.
void Reader_Object::Seek(std::uint64_t position) {
    position_ = position;
}

Cap Reader_Object::Seekable_Reader_Cap() {
    return Cap_For(SR::Seekable_Reader_Interface);
}

// Writers ---------------------------------------------------------------------------------------

Writer_Object::Writer_Object(Server& server, std::uint64_t version)
    : server_(server), target_(version), into_version_(true) {}

// target_ holds a file's id here but a version's serial in the other constructor. into_version_
// tells which it is, and it must be tested before target_ is looked up, as the two are looked up
// in different places.
Writer_Object::Writer_Object(Server& server, std::uint64_t file, Store::Bytes bytes)
    : server_(server), target_(file), into_version_(false), bytes_(std::move(bytes)) {}

Vorn::Server::Identifier Writer_Object::Attach() {
    RW::Server::Attach(server_.Context(), *this);
    return RW::Server::Identifier_Of(server_.Context(), *this);
}

void Writer_Object::Detach() {
    RW::Server::Detach(server_.Context(), *this);
}

Cap Writer_Object::Cap_For(std::uint64_t interface_id) {
    return RW::Server::Cap_Of(server_.Context(), *this, interface_id);
}

Cap Writer_Object::Writer_Cap() {
    return Cap_For(RW::Writer_Interface);
}

void Writer_Object::Write(std::span<const std::uint8_t> data) {
    if (!into_version_) {
        Check_Growth(bytes_.size(), data.size());
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return;
    }
    // Looked up at each write, because the version may have been released since the last one. The
    // cast gives null both when nothing is found and when the object found is no file object.
    auto* version = dynamic_cast<File_Object*>(server_.Transient(target_));
    if (version == nullptr)
        throw Refused("the version this writer wrote into has been released");
    version->Append_Bytes(data);
}

Cap Writer_Object::Resource_Cap() {
    return Cap_For(RW::Resource_Interface);
}

// A writer into a version has nothing left to store, since each Write already reached the version.
// For a committed file this is the moment the collected bytes become the file's, so a writer that
// is never released changes nothing.
void Writer_Object::Release() {
    if (!into_version_) {
        Node* file = server_.Node_Of(target_);
        if (file == nullptr)
            throw Refused("the file has been deleted");
        // Comes before the writer is given up: if the store refuses, the exception leaves the
        // writer with its bytes and Release can be called again. The whole copy replaces what the
        // file holds by then, including anything committed since the writer was opened.
        server_.Storage().Replace(server_.Path_Of(*file->Parent), file->Name, bytes_, file->Kind,
                                  server_.Now());
    }
    server_.Release(*this);
}

Cap Writer_Object::Releasable_Writer_Cap() {
    return Cap_For(RW::Releasable_Writer_Interface);
}

} // namespace Vorn::Files_Server
