// The file server: its file, version, readers and writers, and its launch and hand-over.
#include "platform/servers/file/file_server.hpp"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "library/interfaces/files/transactional_writable_file_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/interfaces/streams/seekable_reader_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/lists/lists_format.hpp"
#include "library/replacement/replacement.hpp"

namespace Vorn::File_Server {

namespace {

namespace SC = System_Calls;
namespace Streams = Interfaces::Streams;
namespace TL = Interfaces::Text::Transactional_Lines;
namespace SV = Interfaces::Records::Sequence_Version;
namespace SR = Interfaces::Streams::Seekable_Reader;
namespace RW = Interfaces::Streams::Releasable_Writer;
namespace Lines = Files_Server::Lines;
namespace Records = Files_Server::Records;

// What Type_Id answers for bytes that hold no list: no record type has it, so a typed reader
// of record files refuses the file as one of another record.
constexpr std::uint64_t Not_A_List = 0xFFFF'FFFF'FFFF'FFFF;
// The most a signed 32-bit count can hold, which is the type the interfaces use for sizes, lines,
// rows and fields.
constexpr std::size_t Largest_Natural = 0x7FFF'FFFF;
// The kinds a host file is given when it has none of its own.
constexpr std::uint64_t Text_Kind = TL::Lines_Interface;
constexpr std::uint64_t Records_Kind = SV::Sequence_Interface;

// Compares before it casts, so a count that does not fit is refused by name and never comes out
// negative: 2147483647 passes, 2147483648 throws.
std::int32_t Natural(std::size_t count, std::string_view what) {
    if (count > Largest_Natural)
        throw Refused(std::string(what) + " is more than 2**31 - 1");
    return static_cast<std::int32_t>(count);
}

// Nanoseconds since the start of 1970. The seconds are cast before the product, so it is worked
// out in Time: 2 seconds and 5 nanoseconds give 2000000005.
Time Host_Time() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<Time>(now.tv_sec) * 1'000'000'000u + static_cast<Time>(now.tv_nsec);
}

// The slot of a target in generations_; the file and its version count their changes apart.
std::size_t Index(Target target) {
    return target == Target::FILE ? 0 : 1;
}

} // namespace

// The file and its version ----------------------------------------------------------------------

void Content_Object::Require_Version() const {
    // Guards the changes that belong to a version. The file itself changes by Commit, or through a
    // writer, which goes to the server and does not pass here.
    if (target_ != Target::VERSION)
        throw Refused("only a version of the file changes this way");
}

// The span points into the server's own content, so it holds until the next change of that target.
// A version object that outlived its version is refused here and does not read the emptied
// content.
std::span<const std::uint8_t> Content_Object::Bytes() const {
    server_.Check_Target(target_);
    return server_.Content_Of(target_).Data;
}

// A number that moves on when the target's bytes change; the line and record caches compare it to
// learn whether they are stale.
std::uint64_t Content_Object::Generation() const {
    return server_.Generation_Of(target_);
}

// The one way line and row edits reach the version. The callers build the whole new content first,
// so an edit that throws leaves the old bytes in place. Changed must come after the move, as it
// passes the new size to the readers.
void Content_Object::Set_Bytes(State::Bytes bytes) {
    Require_Version();
    server_.Check_Target(target_);
    if (bytes.size() > State::Max_File_Size)
        throw Refused("a file is at most 2**31 - 1 bytes");
    server_.Content_Of(target_).Data = std::move(bytes);
    server_.Changed(target_);
}

Cap Content_Object::Readable_Cap() {
    return Cap_For(TWF::Readable_Interface);
}

// Both kinds of reader are the same Reader_Object on the server; the interface asked for decides
// what the returned cap shows of it.
Streams::Releasable_Reader::Client::Releasable_Reader_Client Content_Object::Open_Reader() {
    return Streams::Releasable_Reader::Client::Releasable_Reader_Client::To_Client(
        server_.Open_Reader(target_, SR::Releasable_Reader_Interface));
}

Cap Content_Object::Timestamped_Cap() {
    return Cap_For(TWF::Timestamped_Interface);
}

std::uint64_t Content_Object::Created() {
    server_.Check_Target(target_);
    return server_.Content_Of(target_).Created;
}

std::uint64_t Content_Object::Modified() {
    server_.Check_Target(target_);
    return server_.Content_Of(target_).Modified;
}

// A client's file view is the flavour's: lines or rows to read, as the launcher's writable view
// is the flavour's writable one.
Cap Content_Object::File_Cap() {
    return Cap_For(Read_View());
}

std::int32_t Content_Object::Size() {
    return Natural(Bytes().size(), "the size");
}

Streams::Seekable_Reader::Client::Seekable_Reader_Client Content_Object::Open_Seekable_Reader() {
    return Streams::Seekable_Reader::Client::Seekable_Reader_Client::To_Client(
        server_.Open_Reader(target_, SR::Seekable_Reader_Interface));
}

Cap Content_Object::Writable_File_Cap() {
    return Cap_For(Write_View());
}

// The flag is false, so what is there stays and writes go to the end. Rewrite passes true, which
// empties the target as the writer is opened, before a byte is written.
Streams::Releasable_Writer::Client::Releasable_Writer_Client Content_Object::Append() {
    return Streams::Releasable_Writer::Client::Releasable_Writer_Client::To_Client(
        server_.Open_Writer(target_, false));
}

Streams::Releasable_Writer::Client::Releasable_Writer_Client Content_Object::Rewrite() {
    return Streams::Releasable_Writer::Client::Releasable_Writer_Client::To_Client(
        server_.Open_Writer(target_, true));
}

// Refuses on a version here; the server refuses a second version of the file while one is open.
TWF::Client::Transactional_Writable_File_Client Content_Object::New_Version() {
    if (target_ == Target::VERSION)
        throw Refused("a version has no versions of its own");
    return TWF::Client::Transactional_Writable_File_Client::To_Client(server_.New_Version());
}

Cap Content_Object::Transactional_Cap() {
    Require_Version();
    return Cap_For(TWF::Transactional_Interface);
}

void Content_Object::Commit() {
    Require_Version();
    server_.Commit();
}

void Content_Object::Rollback() {
    Require_Version();
    server_.Rollback();
}

Cap Content_Object::Resource_Cap() {
    Require_Version();
    return Cap_For(TWF::Resource_Interface);
}

// The server detaches this object but keeps it until the next call arrives, because this method is
// still running on it.
void Content_Object::Release() {
    Require_Version();
    server_.Release_Version();
}

Cap Content_Object::Transactional_Writable_File_Cap() {
    Require_Version();
    return Cap_For(Version_View());
}

// Text lines ------------------------------------------------------------------------------------

void Text_Object::Attach(Identifier identifier) {
    TL::Server::Attach(server_.Context(), *this, identifier);
}

void Text_Object::Detach() {
    TL::Server::Detach(server_.Context(), *this);
}

Identifier Text_Object::Identifier_Of() {
    return TL::Server::Identifier_Of(server_.Context(), *this);
}

// The shared methods of Content_Object make their caps through this override and the three views
// below, so the same code serves text and record files.
Cap Text_Object::Cap_For(std::uint64_t interface_id) {
    return TL::Server::Cap_Of(server_.Context(), *this, interface_id);
}

std::uint64_t Text_Object::Read_View() const {
    return TL::Lines_Interface;
}

std::uint64_t Text_Object::Write_View() const {
    return TL::Writable_Lines_Interface;
}

std::uint64_t Text_Object::Version_View() const {
    return TL::Transactional_Lines_Interface;
}

// Splits again only when the generation has moved. Bytes comes first even when the cache is good,
// since it is what refuses a released version. The reference returned is valid until the next
// split.
const std::vector<Lines::Line>& Text_Object::Lines() {
    const auto bytes = Bytes();
    if (lines_generation_ != Generation()) {
        // Before a double colon the language looks for namespaces and types and not for functions,
        // so this is the namespace Lines and not the method. The generation is noted after the
        // split, so a split that throws is tried again next time.
        lines_ = Lines::Split(bytes);
        lines_generation_ = Generation();
    }
    return lines_;
}

Cap Text_Object::Lines_Cap() {
    return Cap_For(Read_View());
}

std::int32_t Text_Object::Line_Count() {
    return Natural(Lines().size(), "the number of lines");
}

// A negative line becomes a huge index in the cast, -1 the largest size_t, so the callee meets it
// as a line past the end. The text is copied out, and later changes do not touch it.
std::string Text_Object::Get_Line(std::int32_t line) {
    const auto& lines = Lines();
    return std::string(Lines::Text_Of(Bytes(), lines, static_cast<std::size_t>(line)));
}

Cap Text_Object::Writable_Lines_Cap() {
    return Cap_For(Write_View());
}

Cap Text_Object::Transactional_Lines_Cap() {
    Require_Version();
    return Cap_For(Version_View());
}

// Works on the bytes and not on the split lines; Set_Bytes moves the generation, and the next read
// splits anew. Insert_Line and Delete_Line go the same way.
void Text_Object::Replace_Line(std::int32_t line, std::string_view text) {
    Require_Version();
    Set_Bytes(Lines::Replace_Line(Bytes(), static_cast<std::size_t>(line), text));
}

void Text_Object::Insert_Line(std::int32_t line, std::string_view text) {
    Require_Version();
    Set_Bytes(Lines::Insert_Line(Bytes(), static_cast<std::size_t>(line), text));
}

void Text_Object::Delete_Line(std::int32_t line) {
    Require_Version();
    Set_Bytes(Lines::Delete_Line(Bytes(), static_cast<std::size_t>(line)));
}

// Record lists ----------------------------------------------------------------------------------

void Record_Object::Attach(Identifier identifier) {
    SV::Server::Attach(server_.Context(), *this, identifier);
}

void Record_Object::Detach() {
    SV::Server::Detach(server_.Context(), *this);
}

Identifier Record_Object::Identifier_Of() {
    return SV::Server::Identifier_Of(server_.Context(), *this);
}

Cap Record_Object::Cap_For(std::uint64_t interface_id) {
    return SV::Server::Cap_Of(server_.Context(), *this, interface_id);
}

std::uint64_t Record_Object::Read_View() const {
    return SV::Sequence_Interface;
}

std::uint64_t Record_Object::Write_View() const {
    return SV::Writable_Sequence_Interface;
}

std::uint64_t Record_Object::Version_View() const {
    return SV::Sequence_Version_Interface;
}

// Parses the file on first use after a change and then serves the row and field getters from that
// result. The reference is good until the next parse.
const Records::Record_File& Record_Object::Parsed() {
    const auto bytes = Bytes();
    if (parsed_generation_ == Generation() && parsed_)
        return *parsed_;
    // The old result goes before the new parse starts, so bytes that fail to parse leave nothing
    // behind: later calls parse again and refuse again, and rows of the former content are not
    // served.
    parsed_.reset();
    parsed_generation_.reset();
    try {
        parsed_.emplace(bytes);
    } catch (const std::exception& error) {
        throw Refused(std::string("the file holds no list of records: ") + error.what());
    }
    parsed_generation_ = Generation();
    return *parsed_;
}

Cap Record_Object::Sequence_Cap() {
    return Cap_For(Read_View());
}

// Reads the type from the header without parsing the rows. An empty file answers 0, which tells it
// from bytes that are no list.
std::uint64_t Record_Object::Type_Id() {
    const auto bytes = Bytes();
    if (bytes.empty())
        return 0;
    // Bytes that begin like a list carry their record type in the header, even when a row
    // after it is cut; any others are no list, and no record's.
    if (bytes.size() < Lists::Format::Header_Size ||
        !std::equal(Lists::Format::Magic.begin(), Lists::Format::Magic.end(), bytes.begin()))
        return Not_A_List;
    // The low half is at byte 4 and the high half at byte 8: words 2 and 1 give
    // 0x0000000100000002. The shift binds tighter than the or. Widening the high word first keeps
    // its bits, which a 32-bit shift by 32 would not.
    const std::uint64_t type =
        Lists::Format::Word_At(bytes, 4) | std::uint64_t{Lists::Format::Word_At(bytes, 8)} << 32;
    // A header with type 0 would look like an empty file to the caller, so it is answered as no
    // list.
    return type == 0 ? Not_A_List : type;
}

std::int32_t Record_Object::Row_Count() {
    return Natural(Parsed().Row_Count(), "the number of rows");
}

std::int32_t Record_Object::Field_Count() {
    return Natural(Parsed().Field_Count(), "the number of fields");
}

std::string Record_Object::Field_Name(std::int32_t field) {
    return Parsed().Field_Name(static_cast<std::size_t>(field));
}

Interfaces::Records::Sequence::Value_Kind Record_Object::Field_Kind(std::int32_t field) {
    return static_cast<Interfaces::Records::Sequence::Value_Kind>(
        Parsed().Field_Kind(static_cast<std::size_t>(field)));
}

std::uint64_t Record_Object::Get_Unsigned(std::int32_t row, std::int32_t field) {
    return Parsed().Get_Unsigned(static_cast<std::size_t>(row), static_cast<std::size_t>(field));
}

std::int64_t Record_Object::Get_Signed(std::int32_t row, std::int32_t field) {
    return Parsed().Get_Signed(static_cast<std::size_t>(row), static_cast<std::size_t>(field));
}

bool Record_Object::Get_Boolean(std::int32_t row, std::int32_t field) {
    return Parsed().Get_Boolean(static_cast<std::size_t>(row), static_cast<std::size_t>(field));
}

std::string Record_Object::Get_Enumeration(std::int32_t row, std::int32_t field) {
    return Parsed().Get_Enumeration(static_cast<std::size_t>(row), static_cast<std::size_t>(field));
}

std::string Record_Object::Get_String(std::int32_t row, std::int32_t field) {
    return Parsed().Get_String(static_cast<std::size_t>(row), static_cast<std::size_t>(field));
}

// Copies as much of the row as fits and returns that count: a row of 24 bytes read into 16 gives
// the first 16 and answers 16, with no sign that the rest was cut.
std::uint64_t Record_Object::Read_Row(std::int32_t row, std::span<std::uint8_t> data) {
    const auto bytes = Parsed().Row(static_cast<std::size_t>(row));
    const std::size_t placed = std::min(bytes.size(), data.size());
    // An empty span may hold a null pointer, which memcpy does not allow even for a count of zero.
    if (placed != 0)
        std::memcpy(data.data(), bytes.data(), placed);
    return placed;
}

Cap Record_Object::Writable_Sequence_Cap() {
    return Cap_For(Write_View());
}

Cap Record_Object::Sequence_Version_Cap() {
    Require_Version();
    return Cap_For(Version_View());
}

// Parsed is called for its refusal alone: bytes that hold no list throw here, before a row is
// joined to them. Set_Row and Delete_Row do the same.
void Record_Object::Append_Row(std::span<const std::uint8_t> data) {
    Require_Version();
    Parsed();
    Set_Bytes(Records::Append_Row(Bytes(), data));
}

void Record_Object::Set_Row(std::int32_t row, std::span<const std::uint8_t> data) {
    Require_Version();
    Parsed();
    Set_Bytes(Records::Set_Row(Bytes(), static_cast<std::size_t>(row), data));
}

void Record_Object::Delete_Row(std::int32_t row) {
    Require_Version();
    Parsed();
    Set_Bytes(Records::Delete_Row(Bytes(), static_cast<std::size_t>(row)));
}

// Readers and writers ---------------------------------------------------------------------------

Cap Reader_Object::Cap_For(std::uint64_t interface_id) {
    return SR::Server::Cap_Of(server_.Context(), *this, interface_id);
}

Cap Reader_Object::Reader_Cap() {
    return Cap_For(SR::Reader_Interface);
}

// Gives what is left from the position, up to the room in data, and moves on by that much. With 25
// bytes, position 10 and room for 20, it gives 15, and the next read answers 0 for the end.
std::uint64_t Reader_Object::Read(std::span<std::uint8_t> data) {
    server_.Check_Target(target_);
    const State::Bytes& bytes = server_.Content_Of(target_).Data;
    // This test has to precede the subtraction below, which would wrap round for a position past
    // the end.
    if (position_ >= bytes.size() || data.empty())
        return 0;
    const std::size_t count = std::min<std::uint64_t>(data.size(), bytes.size() - position_);
    std::memcpy(data.data(), bytes.data() + position_, count);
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

// Takes a position past the end without complaint; a read from there answers 0.
void Reader_Object::Seek(std::uint64_t position) {
    server_.Check_Target(target_);
    position_ = position;
}

Cap Reader_Object::Seekable_Reader_Cap() {
    return Cap_For(SR::Seekable_Reader_Interface);
}

Cap Writer_Object::Cap_For(std::uint64_t interface_id) {
    return RW::Server::Cap_Of(server_.Context(), *this, interface_id);
}

Cap Writer_Object::Writer_Cap() {
    return Cap_For(RW::Writer_Interface);
}

// Adds to the end as it is now, since a writer keeps no position of its own: two writers on one
// target add in the order of their calls.
void Writer_Object::Write(std::span<const std::uint8_t> data) {
    server_.Check_Target(target_);
    State::Bytes& bytes = server_.Content_Of(target_).Data;
    // Taking the present size from the limit avoids a sum that could overflow; it counts on the
    // content being within the limit already.
    if (data.size() > State::Max_File_Size - bytes.size())
        throw Refused("a file is at most 2**31 - 1 bytes");
    if (target_ == Target::FILE) {
        // The file grows in a copy, so that a host store that fails leaves the file in memory as
        // it was. A version has no host file behind it and grows in place.
        State::Bytes grown = bytes;
        grown.insert(grown.end(), data.begin(), data.end());
        server_.Store_File(std::move(grown));
        return;
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
    server_.Changed(target_);
}

Cap Writer_Object::Resource_Cap() {
    return Cap_For(RW::Resource_Interface);
}

void Writer_Object::Release() {
    server_.Release(*this);
}

Cap Writer_Object::Releasable_Writer_Cap() {
    return Cap_For(RW::Releasable_Writer_Interface);
}

// The server ------------------------------------------------------------------------------------

Server::Server(Vorn::Server::Server_Context& context, Flavour flavour)
    : context_(context), flavour_(flavour) {}

Server::~Server() = default;

// With no clock, or one without an interface, the host is asked at once.
Time Server::Now() {
    if (clock_ == nullptr || clock_->Get_Interface() == 0)
        return Host_Time();
    try {
        return clock_->Realtime();
    } catch (const Interfaces::Objects::Invocation_Error&) {
        // A clock that stopped answering: the host's time is still a time.
        return Host_Time();
    }
}

std::unique_ptr<Content_Object> Server::Make_Object(Target target) {
    if (flavour_ == Flavour::RECORDS)
        return std::make_unique<Record_Object>(*this, target);
    return std::make_unique<Text_Object>(*this, target);
}

// Fills file_ before its object is made and attached. The host file must be set before this, and
// so must the clock, which dates a new empty file.
void Server::Start_Fresh() {
    file_ = {};
    if (host_) {
        file_ = host_->Load();
    } else {
        file_.Created = Now();
        file_.Modified = file_.Created;
    }
    file_object_ = Make_Object(Target::FILE);
    file_object_->Attach(0);
}

// Rebuilds from a state what Snapshot wrote, attaching each object under its saved identifier. The
// flavour is compared first, so a state of the other kind throws before anything is changed.
void Server::Start_From(const State::File_State& state) {
    if (state.Shown_As != flavour_)
        throw Replacement::Bad_State(flavour_ == Flavour::TEXT ? "file: a state of a record file"
                                                               : "file: a state of a text file");
    file_ = state.File;
    file_object_ = Make_Object(Target::FILE);
    file_object_->Attach(state.File_Id);
    if (state.Open_Version) {
        version_ = state.Open_Version->Contents;
        version_object_ = Make_Object(Target::VERSION);
        version_object_->Attach(state.Open_Version->Id);
    }
    for (const State::Reader& r : state.Readers) {
        auto reader = std::make_unique<Reader_Object>(*this, r.On, r.Position);
        SR::Server::Attach(context_, *reader, r.Id);
        // The state does not hold the order of use, so it starts anew in the order of the lists,
        // readers before writers.
        last_use_[r.Id] = ++uses_;
        readers_.emplace(r.Id, std::move(reader));
    }
    for (const State::Writer& w : state.Writers) {
        auto writer = std::make_unique<Writer_Object>(*this, w.On);
        RW::Server::Attach(context_, *writer, w.Id);
        last_use_[w.Id] = ++uses_;
        writers_.emplace(w.Id, std::move(writer));
    }
}

// Copies the contents and notes the identifiers, which Start_From attaches again. It needs
// file_object_, so it must not run before a start has made it.
State::File_State Server::Snapshot() {
    State::File_State state;
    state.Shown_As = flavour_;
    state.File_Id = file_object_->Identifier_Of();
    state.File = file_;
    if (version_object_)
        state.Open_Version = State::Version{version_object_->Identifier_Of(), version_};
    for (const auto& [id, reader] : readers_)
        state.Readers.push_back({id, reader->Is(), reader->Position()});
    for (const auto& [id, writer] : writers_)
        state.Writers.push_back({id, writer->Is()});
    return state;
}

Cap Server::File_Cap() {
    return file_object_->Main_Cap();
}

State::Content& Server::Content_Of(Target target) {
    return target == Target::FILE ? file_ : version_;
}

std::uint64_t Server::Generation_Of(Target target) const {
    return generations_[Index(target)];
}

void Server::Check_Target(Target target) const {
    if (target == Target::VERSION && !Has_Version())
        throw Refused("the version has been released");
}

// To be called after the bytes of a target have changed in place. Without touch the modified time
// stays, which Rollback needs because it has just copied that time from the file.
void Server::Changed(Target target, bool touch) {
    State::Content& content = Content_Of(target);
    ++generations_[Index(target)];
    if (touch)
        content.Modified = Now();
    for (const auto& [id, reader] : readers_)
        if (reader->Is() == target)
            reader->Fit(content.Data.size());
}

// All changes of the file's bytes after a start come through here. The host is written first: if
// that throws, the data, generation and time in memory are still the old ones. One reading of the
// clock serves both, so the times agree.
void Server::Store_File(State::Bytes bytes) {
    const Time now = Now();
    if (host_)
        host_->Store(bytes, file_.Created, now);
    file_.Data = std::move(bytes);
    ++generations_[Index(Target::FILE)];
    file_.Modified = now;
    for (const auto& [id, reader] : readers_)
        if (reader->Is() == Target::FILE)
            reader->Fit(file_.Data.size());
}

// The reader is attached before its identifier is asked for, as the identifier keys both maps.
Cap Server::Open_Reader(Target target, std::uint64_t view) {
    Check_Target(target);
    auto reader = std::make_unique<Reader_Object>(*this, target, 0);
    SR::Server::Attach(context_, *reader, 0);
    const Identifier id = SR::Server::Identifier_Of(context_, *reader);
    last_use_[id] = ++uses_;
    Reader_Object& kept = *reader;
    readers_.emplace(id, std::move(reader));
    // The new reader has the highest use number, so an older one goes when there are too many, and
    // kept stays good for the cap below.
    Trim();
    return kept.Cap_For(view);
}

Cap Server::Open_Writer(Target target, bool rewrite) {
    Check_Target(target);
    if (rewrite && target == Target::FILE) {
        // The file is emptied, on the host too, before the writer exists. If the store fails, no
        // writer is made; if nothing is written later, the file stays empty.
        Store_File({});
    } else if (rewrite) {
        Content_Of(target).Data.clear();
        Changed(target);
    }
    auto writer = std::make_unique<Writer_Object>(*this, target);
    RW::Server::Attach(context_, *writer, 0);
    const Identifier id = RW::Server::Identifier_Of(context_, *writer);
    last_use_[id] = ++uses_;
    Writer_Object& kept = *writer;
    writers_.emplace(id, std::move(writer));
    Trim();
    return kept.Cap_For(RW::Releasable_Writer_Interface);
}

// The version begins as a full copy of the file, times included. Its generation moves on because
// the bytes under that target are others than before.
Cap Server::New_Version() {
    if (version_object_)
        throw Refused("the file has an open version already");
    version_ = file_;
    ++generations_[Index(Target::VERSION)];
    version_object_ = Make_Object(Target::VERSION);
    version_object_->Attach(0);
    return version_object_->Main_Cap();
}

// The version's bytes replace the file's whole, along with anything appended to the file since the
// version was opened. The version stays open, its bytes and generation unchanged, and takes over
// the new time.
void Server::Commit() {
    Check_Target(Target::VERSION);
    Store_File(version_.Data);
    version_.Modified = file_.Modified;
}

void Server::Rollback() {
    Check_Target(Target::VERSION);
    // Goes back to the file as it is now, which includes commits and appends made after the
    // version was opened.
    version_ = file_;
    Changed(Target::VERSION, false);
}

// Readers and writers on the version go first, as they have nothing to work on without it. Moving
// version_object_ out leaves it null, so New_Version can open another.
void Server::Release_Version() {
    Check_Target(Target::VERSION);
    for (auto it = readers_.begin(); it != readers_.end();) {
        // The next place is taken before Release, which erases the entry that it points at.
        auto next = std::next(it);
        if (it->second->Is() == Target::VERSION)
            Release(*it->second);
        it = next;
    }
    for (auto it = writers_.begin(); it != writers_.end();) {
        auto next = std::next(it);
        if (it->second->Is() == Target::VERSION)
            Release(*it->second);
        it = next;
    }
    version_object_->Detach();
    retired_contents_.push_back(std::move(version_object_));
    version_ = {};
}

// The object is moved to the retired list and not destroyed, since the call may come from its own
// Release method. A reader that is no longer in the map, or whose identifier now belongs to
// another, is left alone.
void Server::Release(Reader_Object& reader) {
    const Identifier id = SR::Server::Identifier_Of(context_, reader);
    const auto found = readers_.find(id);
    if (found == readers_.end() || found->second.get() != &reader)
        return;
    SR::Server::Detach(context_, reader);
    last_use_.erase(id);
    retired_readers_.push_back(std::move(found->second));
    readers_.erase(found);
}

void Server::Release(Writer_Object& writer) {
    const Identifier id = RW::Server::Identifier_Of(context_, writer);
    const auto found = writers_.find(id);
    if (found == writers_.end() || found->second.get() != &writer)
        return;
    RW::Server::Detach(context_, writer);
    last_use_.erase(id);
    retired_writers_.push_back(std::move(found->second));
    writers_.erase(found);
}

// Lets go of the readers, then the writers, used longest ago until both are within their limits.
// With use numbers 4, 9 and 6, the object with 4 goes first.
void Server::Trim() {
    const auto oldest_of = [this](const auto& objects) {
        Identifier oldest = 0;
        std::uint64_t use = std::numeric_limits<std::uint64_t>::max();
        for (const auto& [id, object] : objects)
            if (last_use_[id] < use) {
                use = last_use_[id];
                oldest = id;
            }
        return oldest;
    };
    while (readers_.size() > Max_Readers)
        Release(*readers_.at(oldest_of(readers_)));
    while (writers_.size() > Max_Writers)
        Release(*writers_.at(oldest_of(writers_)));
}

// Runs as a call comes in, when no method of a retired object is still running, so this is where
// they can be destroyed.
void Server::On_Receive(Invocation::Invocation_Record& record) {
    retired_contents_.clear();
    retired_readers_.clear();
    retired_writers_.clear();
    // No method of the server takes a cap: what a call brings would stay in its table for ever.
    Vorn::Server::Drop_Sent_Caps(record, 0);
    // Calls to the file or its version are not in the table and change nothing here; a call to a
    // reader or writer makes it the most recently used.
    if (const auto used = last_use_.find(record.Identifier); used != last_use_.end())
        used->second = ++uses_;
}

// The programs ----------------------------------------------------------------------------------

namespace {

// Made on first use, like the server and clock below, so nothing depends on the order in which
// statics of different sources are set up.
Vorn::Server::Server_Context& The_Context() {
    static Vorn::Server::Server_Context context;
    return context;
}

std::unique_ptr<Server>& The_Server() {
    static std::unique_ptr<Server> server;
    return server;
}

Interfaces::Time::Clock::Client::Clock_Client& The_Clock() {
    static Interfaces::Time::Clock::Client::Clock_Client clock;
    return clock;
}

// Room for the largest buffer a call may carry, so that a write arrives whole however big the
// sender's buffer was.
constexpr std::size_t Receive_Buffer_Size = 256 * 1024;
alignas(4096) std::uint8_t receive_buffer[Receive_Buffer_Size];

// The largest state the server reads: a file of the most the heap holds, and its version.
constexpr std::size_t Max_State_Size = 256u * 1024 * 1024;

void Receive_Hook(Invocation::Invocation_Record& record) {
    Replacement::Receive_Hook(record);
    if (The_Server())
        The_Server()->On_Receive(record);
}

// The bytes go out with no length before them, so nothing may follow them in the stream.
void Write_State(Vorn::Streams::Root_Stream& stream, Replacement::Named_Caps&) {
    const State::Bytes bytes = State::Encode(The_Server()->Snapshot());
    stream.Write(bytes);
}

// The state's own part runs to the end of the stream.
State::Bytes Read_All(Vorn::Streams::Root_Stream& stream) {
    State::Bytes bytes;
    std::vector<std::uint8_t> piece(64 * 1024);
    for (;;) {
        // A read shorter than the piece is taken as the end. A state of 150000 bytes comes as
        // 65536, 65536 and 18928; one of 131072 needs a third read that gives 0.
        const std::size_t got = stream.Read(piece);
        // Must come before the insert, which would otherwise run past the end of piece.
        if (got > piece.size())
            throw Replacement::Bad_State("file: the state came in pieces larger than asked for");
        if (got > Max_State_Size - bytes.size())
            throw Replacement::Bad_State("file: the state is larger than a file server keeps");
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
        if (got < piece.size())
            return bytes;
    }
}

// Decodes the whole state before the server is touched, and turns a decoding error into the
// Bad_State that Start_From throws too.
void Read_State(Vorn::Streams::Root_Stream& stream, Replacement::Named_Caps&) {
    try {
        The_Server()->Start_From(State::Decode(Read_All(stream)));
    } catch (const State::State_Error& error) {
        throw Replacement::Bad_State(error.what());
    }
}

} // namespace

Launched Launch(Flavour flavour, Cap previous, Cap saved, std::string_view host_file,
                bool new_host_file) {
    SC::Use_Buffer(receive_buffer, sizeof receive_buffer);
    // The server must exist before Replacement::Start, since Read_State works on it. The context
    // on the right is made first and so is destroyed after the server that refers to it.
    The_Server() = std::make_unique<Server>(The_Context(), flavour);
    if (!host_file.empty())
        The_Server()->Use_Host(
            Host_File::Open(std::string(host_file),
                            flavour == Flavour::RECORDS ? Records_Kind : Text_Kind, new_host_file));
    const Replacement::Named_Caps caps =
        Replacement::Inherit_Caps(previous, Replacement::Program_Caps());
    SC::Use_Capabilities(Replacement::Named_Cap(caps, "Create_Endpoint"), 0, 0, 0);
    The_Clock().Initialize(Replacement::Named_Cap(caps, "Clock_Service"));
    The_Server()->Use_Clock(&The_Clock());

    // A take-over or a restore gives the state to Read_State, which starts the server from it;
    // a fresh start gives none.
    Replacement::Start(previous, saved, caps, Read_State);
    if (previous == 0 && saved == 0)
        The_Server()->Start_Fresh();
    // Comes after both kinds of start, because Write_State takes a snapshot and that needs the
    // file object.
    Replacement::Attach(The_Context(), Write_State,
                        Replacement::Named_Cap(caps, "Cap_Set_Service"));
    Vorn::Server::Set_Receive_Hook(The_Context(), Receive_Hook);
    // The first cap is the file's main one, whether the file is fresh or came from a state. No
    // call is served until Serve runs.
    return {The_Server()->File_Cap(), Replacement::Replaceable_Cap()};
}

void Serve() {
    Vorn::Server::Start_Server(The_Context());
}

} // namespace Vorn::File_Server
