// The file server's saved state and the fields states are written with.
#include "platform/servers/file/file_server_state.hpp"

#include <set>

namespace Vorn::File_Server::State {

// Fields ------------------------------------------------------------------------------------

void Output::Word_32(std::uint32_t value) {
    // The lowest byte goes first whatever the byte order of the machine: 0x00000102 is written as
    // 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Output::Word_64(std::uint64_t value) {
    // The cast keeps the low 32 bits and the shift brings down the high ones; Input::Word_64 joins
    // the halves in this same order.
    Word_32(static_cast<std::uint32_t>(value));
    Word_32(static_cast<std::uint32_t>(value >> 32));
}

void Output::Block(Byte_View bytes) {
    // The length takes four bytes before the data, so a block of three bytes adds seven and an
    // empty block adds four.
    Word_32(static_cast<std::uint32_t>(bytes.size()));
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void Output::Text(std::string_view text) {
    Block({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void Input::Refuse(std::string_view why) const {
    throw State_Error(who_ + std::string(why));
}

Byte_View Input::Take(std::size_t count) {
    // position_ never passes the size, so the subtraction cannot wrap; comparing position_ + count
    // with the size could overflow for a huge count.
    if (count > bytes_.size() - position_)
        Refuse("the state ends early");
    // The view points into the caller's bytes and nothing is copied, so those bytes must outlive
    // every view taken from them.
    const Byte_View taken = bytes_.subspan(position_, count);
    position_ += count;
    return taken;
}

void Input::Skip(std::size_t count) {
    Take(count);
}

Byte_View Input::Rest() {
    return Take(bytes_.size() - position_);
}

std::uint8_t Input::Byte() {
    return Take(1)[0];
}

std::uint32_t Input::Word_32() {
    // All four bytes are taken at once, so a word cut short is refused before position_ moves.
    const Byte_View b = Take(4);
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
}

std::uint64_t Input::Word_64() {
    // The low half is read in a statement of its own, because C++ does not fix which operand of |
    // is evaluated first.
    const std::uint64_t low = Word_32();
    return low | std::uint64_t{Word_32()} << 32;
}

Byte_View Input::Block(std::size_t limit) {
    const std::uint32_t length = Word_32();
    // The limit is checked first, so a length over it is reported as such even when the bytes are
    // missing as well.
    if (length > limit)
        Refuse("a length of " + std::to_string(length) + " is over the limit of " +
               std::to_string(limit));
    return Take(length);
}

std::string Input::Text(std::size_t limit) {
    const Byte_View bytes = Block(limit);
    return {bytes.begin(), bytes.end()};
}

std::size_t Input::Count(std::size_t item_size, std::string_view what) {
    const std::uint32_t count = Word_32();
    // Dividing the bytes left, rather than multiplying the count, keeps a hostile count from
    // overflowing: 30 bytes left and items of 13 allow a count of 2, and 3 is refused. An item
    // size of 0 skips the check and the division by zero.
    if (item_size != 0 && count > (bytes_.size() - position_) / item_size)
        Refuse("the state holds fewer " + std::string(what) + " than its count of " +
               std::to_string(count));
    return count;
}

void Input::Finish() {
    if (!At_End())
        Refuse("the state goes on after its end");
}

Bytes Frame(std::uint32_t format, const Bytes& body) {
    Output out;
    out.Word_32(format);
    out.Block(body);
    return out.Take();
}

Byte_View Unframe(Byte_View bytes, std::uint32_t format, std::string_view who,
                  std::string_view what) {
    Input in(bytes, who);
    if (in.Word_32() != format)
        in.Refuse("not a state of " + std::string(what));
    // The block's limit is only the size of the whole frame; a body cut short by less than that is
    // refused by Take. The format and the length fill the first eight bytes, so padding begins at
    // 8 + body.size().
    const Byte_View body = in.Block(bytes.size());
    // A state kept in pages comes back padded with zero bytes to the end of its last page.
    for (std::size_t i = 8 + body.size(); i < bytes.size(); ++i)
        if (bytes[i] != 0)
            in.Refuse("the state goes on after its end");
    return body;
}

Byte_View Own_Part(Byte_View state, std::string_view who) {
    // Magic, version, the identifiers, the named caps (first index, last index, the name's
    // bytes, the index), the held calls (66 bytes each): as library/replacement writes them.
    Input in(state, who);
    // The || reads the two words in order, and the second is read only when the first matches.
    if (in.Word_32() != 0x5245504C || in.Word_32() != 2)
        in.Refuse("not a saved state");
    // Count has bounded the number by the bytes left, so the product below stays within them.
    const std::size_t identifiers = in.Count(4, "identifiers");
    in.Skip(identifiers * 4);
    // Twelve bytes are the least a named cap takes: three words and an empty name.
    const std::size_t names = in.Count(12, "named caps");
    for (std::size_t i = 0; i < names; ++i) {
        in.Word_32();
        // The inner call reads the name's length and moves past it before Skip moves past the
        // name.
        in.Skip(in.Word_32());
        in.Word_32();
    }
    const std::size_t calls = in.Count(66, "held calls");
    in.Skip(calls * 66);
    return in.Rest();
}

// The file server's state ---------------------------------------------------------------------

namespace {

constexpr std::string_view Who = "file: ";
// The fewest bytes a reader and a writer take in the state.
constexpr std::size_t Reader_Size = 4 + 1 + 8;
// Both sizes count an identifier and a target byte; a reader adds its eight-byte position.
constexpr std::size_t Writer_Size = 4 + 1;

// Take_Content reads these fields in the same order, so the two change together.
void Put_Content(Output& out, const Content& content) {
    out.Word_64(content.Created);
    out.Word_64(content.Modified);
    out.Block(content.Data);
}

Content Take_Content(Input& in) {
    Content content;
    content.Created = in.Word_64();
    content.Modified = in.Word_64();
    const Byte_View data = in.Block(Max_File_Size);
    content.Data.assign(data.begin(), data.end());
    return content;
}

Target Take_Target(Input& in, bool has_version) {
    const std::uint8_t target = in.Byte();
    // The range is checked on the raw byte, so the cast at the end only makes values the
    // enumeration names.
    if (target > static_cast<std::uint8_t>(Target::VERSION))
        in.Refuse("a reader or writer of nothing known (" + std::to_string(target) + ")");
    if (target == static_cast<std::uint8_t>(Target::VERSION) && !has_version)
        in.Refuse("a reader or writer of a version that is not there");
    return static_cast<Target>(target);
}

// One set serves the file, the version, the readers and the writers of a state, so an identifier
// may not be shared between kinds either.
Identifier Take_Identifier(Input& in, std::set<Identifier>& seen) {
    const Identifier id = in.Word_32();
    if (id == 0)
        in.Refuse("an object without an identifier");
    if (!seen.insert(id).second)
        in.Refuse("two objects with the identifier " + std::to_string(id));
    return id;
}

} // namespace

// The order of the fields is the format. The version goes before the readers and writers, since
// Decode must know whether there is one before it accepts a target of VERSION.
Bytes Encode(const File_State& state) {
    Output out;
    out.Byte(static_cast<std::uint8_t>(state.Shown_As));
    out.Word_32(state.File_Id);
    Put_Content(out, state.File);
    out.Byte(state.Open_Version ? 1 : 0);
    if (state.Open_Version) {
        out.Word_32(state.Open_Version->Id);
        Put_Content(out, state.Open_Version->Contents);
    }
    out.Word_32(static_cast<std::uint32_t>(state.Readers.size()));
    for (const Reader& reader : state.Readers) {
        out.Word_32(reader.Id);
        out.Byte(static_cast<std::uint8_t>(reader.On));
        out.Word_64(reader.Position);
    }
    out.Word_32(static_cast<std::uint32_t>(state.Writers.size()));
    for (const Writer& writer : state.Writers) {
        out.Word_32(writer.Id);
        out.Byte(static_cast<std::uint8_t>(writer.On));
    }
    return Frame(Format, out.Take());
}

File_State Decode(Byte_View bytes) {
    // Unframe has already taken off the padding, so the input here is the body alone and Finish
    // can insist on its exact end.
    Input in(Unframe(bytes, Format, Who, "a file server"), Who);
    File_State state;
    const std::uint8_t flavour = in.Byte();
    if (flavour != static_cast<std::uint8_t>(Flavour::TEXT) &&
        flavour != static_cast<std::uint8_t>(Flavour::RECORDS))
        in.Refuse("a file shown in no known way (" + std::to_string(flavour) + ")");
    state.Shown_As = static_cast<Flavour>(flavour);
    std::set<Identifier> seen;
    state.File_Id = Take_Identifier(in, seen);
    state.File = Take_Content(in);
    const std::uint8_t has_version = in.Byte();
    if (has_version > 1)
        in.Refuse("a version flag of " + std::to_string(has_version));
    if (has_version == 1) {
        Version version;
        version.Id = Take_Identifier(in, seen);
        version.Contents = Take_Content(in);
        state.Open_Version = std::move(version);
    }
    // With Reader_Size at 13, a count that the body cannot hold is refused before the loop adds a
    // single reader.
    const std::size_t readers = in.Count(Reader_Size, "readers");
    for (std::size_t i = 0; i < readers; ++i) {
        Reader reader;
        reader.Id = Take_Identifier(in, seen);
        reader.On = Take_Target(in, state.Open_Version.has_value());
        reader.Position = in.Word_64();
        state.Readers.push_back(reader);
    }
    const std::size_t writers = in.Count(Writer_Size, "writers");
    for (std::size_t i = 0; i < writers; ++i) {
        Writer writer;
        writer.Id = Take_Identifier(in, seen);
        writer.On = Take_Target(in, state.Open_Version.has_value());
        state.Writers.push_back(writer);
    }
    in.Finish();
    return state;
}

} // namespace Vorn::File_Server::State
