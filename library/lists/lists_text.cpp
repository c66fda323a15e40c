// The text form of records, written from and read into the binary rows of a list.
#include "library/lists/lists_text.hpp"

#include <array>
#include <memory>
#include <vector>

#include "library/kernel/errors.hpp"
#include "library/lists/lists_json.hpp"

namespace Vorn::Lists::Text {

namespace {

using Format::Description;
using Format::Field;
using Format::Field_Path;
using Format::Word;

// Turns binary records into JSON objects and back, driven by a Description instead of code per
// record type. Writing walks the rows with a stack of open objects, measuring each value before
// printing it. Reading goes through the text once, gathers each object's values in a scratch per
// nesting level, then joins them in field order behind a header word. That word holds the field
// count in its top byte and the record's length, itself included, below. The list classes run the
// same writer and reader for each element and keep their working storage between records.
bool Fits(std::size_t size, std::size_t offset, std::uint64_t count) {
    // Subtracting from the size, after the offset is known to lie within it, avoids the wraparound
    // that offset + count could have with a huge count taken from the data.
    return offset <= size && count <= size - offset;
}

// Rows store words low byte first: 34 12 00 00 loads as 0x1234. There is no bounds check here, so
// callers first establish with Fits that four bytes lie at the offset.
Word Load_Word(Byte_View bytes, std::size_t offset) {
    return static_cast<Word>(bytes[offset]) | static_cast<Word>(bytes[offset + 1]) << 8 |
           static_cast<Word>(bytes[offset + 2]) << 16 | static_cast<Word>(bytes[offset + 3]) << 24;
}

// The low word comes first, matching the order in which Get_Field_Number appends the two halves.
std::uint64_t Load_Double(Byte_View bytes, std::size_t offset) {
    return static_cast<std::uint64_t>(Load_Word(bytes, offset + 4)) << 32 |
           Load_Word(bytes, offset);
}

void Append_Word(Bytes& out, Word value) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

// Both Open and Get_Record call this before indexing the fields of a group, and their indexing
// relies on it. An empty group starting right at the end of the fields passes.
void Check_Group(const Description& description, std::size_t first, std::size_t count) {
    if (first > description.Fields.size() || count > description.Fields.size() - first) {
        throw Range_Error("a field group outside its description");
    }
}

// ---- Writing --------------------------------------------------------------------------------

void Append_Signed(std::string& out, std::int64_t value) {
    if (value >= 0) {
        JSON::Append_Image(out, static_cast<std::uint64_t>(value));
        return;
    }
    out += '-';
    // Negating in unsigned arithmetic gives the magnitude of every negative value: -5 becomes
    // ~(2^64 - 5) + 1 = 5, and the most negative value becomes 2^63, which int64 cannot hold.
    JSON::Append_Image(out, ~static_cast<std::uint64_t>(value) + 1);
}

// One object being written: its group, how many of its fields the record carries, and where
// the next field's value starts.
struct Open_Record {
    // Index of the group's first field in the description's Fields; Next counts from it.
    std::size_t First;
    std::size_t Count;
    std::size_t Next;
    // Counted from the start of the whole record bytes, not from this object's header.
    std::size_t Offset;
};

// Writes records with an explicit stack, so hostile nesting costs heap, not the call stack. The
// text is appended to the caller's, and the stack may be kept for the next record.
class Record_Writer {
  public:
    // Keys, when given, holds each field's member key as the writer puts it ("\"name\":").
    Record_Writer(const Description& description, Byte_View record, std::string& out,
                  std::vector<Open_Record>& stack, const std::vector<std::string>* keys = nullptr)
        : Fields(description), Record(record), Out(out), Stack(stack), Keys(keys) {}

    // Goes depth first. Each turn either closes the top object or writes one member of it. A
    // nested record pushes its own entry, and the parent resumes at the field behind it once that
    // entry is popped.
    void Write() {
        // The stack may be shared between records, and one that failed midway leaves entries
        // behind.
        Stack.clear();
        Open(0, Fields.Count, 0);
        while (!Stack.empty()) {
            Open_Record& top = Stack.back();
            if (top.Next == top.Count) {
                Out += '}';
                Stack.pop_back();
                continue;
            }
            const Field& field = Fields.Fields[top.First + top.Next];
            const std::size_t offset = top.Offset;
            const std::size_t size = Size_Of(field, offset);
            // The comma depends on Next before it is advanced: the first member of every object
            // goes without one.
            if (top.Next > 0) {
                Out += ',';
            }
            // The prepared keys are indexed like the description's Fields, already escaped and
            // with their colon.
            if (Keys != nullptr) {
                Out += (*Keys)[top.First + top.Next];
            } else {
                JSON::Put_String(Out, field.Name);
                Out += ':';
            }
            // The parent must be moved past this field before Open runs: Open pushes onto the
            // stack, which may reallocate and leave top dangling. That is also why the field's own
            // offset was copied out above.
            ++top.Next;
            top.Offset += size;
            if (field.Wire == Format::Record_Wire) {
                Open(field.First_Child, field.Child_Count, offset);
            } else {
                Put_Value(field, offset);
            }
        }
    }

  private:
    // Serves the outermost record and nested ones alike. The header word is checked to be present
    // before it is loaded, and the length it states is checked against the bytes at hand before
    // anything is written.
    void Open(std::size_t first, std::size_t count, std::size_t header) {
        Check_Group(Fields, first, count);
        if (!Fits(Record.size(), header, 4)) {
            throw Format_Error("a record is cut short");
        }
        const Word word = Load_Word(Record, header);
        if (!Fits(Record.size(), header, word & Format::Max_Record_Length)) {
            throw Format_Error("a record is cut short");
        }
        Out += '{';
        // The smaller of the two counts wins. With a group of 5 fields and a header that says 3,
        // three members are written; with a header that says 7, the last two are passed over
        // because the description has no names for them.
        Stack.push_back(
            Open_Record{first, std::min<std::size_t>(count, word >> 24), 0, header + 4});
    }

    // The bounds are those of the whole record bytes, not of the enclosing record's length.
    std::size_t Size_Of(const Field& field, std::size_t offset) const {
        std::uint64_t size = 0;
        switch (field.Wire) {
        case Format::Unsigned_32:
        case Format::Signed_32:
        case Format::Boolean_Wire:
        case Format::Enumeration_Wire:
            size = 4;
            break;
        case Format::Unsigned_64:
        case Format::Signed_64:
            size = 8;
            break;
        // The length word must be known to be present before it can be read to find the size; the
        // check at the end then covers the text and padding as well.
        case Format::String_Wire:
            if (!Fits(Record.size(), offset, 4)) {
                throw Format_Error("a record is cut short");
            }
            size = 4 + Format::Padded(Load_Word(Record, offset));
            break;
        case Format::Record_Wire:
            if (!Fits(Record.size(), offset, 4)) {
                throw Format_Error("a record is cut short");
            }
            size = Load_Word(Record, offset) & Format::Max_Record_Length;
            // A record's length counts its own header word, so a smaller value is impossible. A
            // length of 0 would also leave the next field at the same offset as this one.
            if (size < 4) {
                throw Format_Error("a record's length is too small");
            }
            break;
        default:
            throw Range_Error("a wire kind outside 1 .. 8");
        }
        // This check covers every kind, so Put_Value can load its bytes without testing again.
        if (!Fits(Record.size(), offset, size)) {
            throw Format_Error("a record is cut short");
        }
        return static_cast<std::size_t>(size);
    }

    // Needs a field and offset that Size_Of has accepted. Nested records do not come here, since
    // Write opens them itself.
    void Put_Value(const Field& field, std::size_t offset) {
        switch (field.Wire) {
        case Format::Unsigned_32:
            JSON::Append_Image(Out, Load_Word(Record, offset));
            return;
        case Format::Unsigned_64:
            JSON::Append_Image(Out, Load_Double(Record, offset));
            return;
        case Format::Signed_32:
            // The cast to 32 bits signed must come before the widening: 0xFFFFFFFF is then printed
            // as -1 and not as 4294967295.
            Append_Signed(Out, static_cast<std::int32_t>(Load_Word(Record, offset)));
            return;
        case Format::Signed_64:
            Append_Signed(Out, static_cast<std::int64_t>(Load_Double(Record, offset)));
            return;
        case Format::Boolean_Wire:
            // Any nonzero word counts as true, although the reader stores only 1 or 0.
            Out += Load_Word(Record, offset) != 0 ? "true" : "false";
            return;
        case Format::Enumeration_Wire: {
            const Word position = Load_Word(Record, offset);
            // The word is a position from 0 within the field's own literals. With First_Literal 7,
            // position 2 selects Names[9]. A position too large is an error in the record, whereas
            // an index outside Names is an error in the description, hence the two kinds of
            // exception.
            if (position >= field.Literal_Count) {
                throw Format_Error("field " + field.Name + " has no literal " +
                                   JSON::Image(position));
            }
            const std::size_t literal = field.First_Literal + position;
            if (literal >= Fields.Names.size()) {
                throw Range_Error("a literal outside its description");
            }
            JSON::Put_String(Out, Fields.Names[literal]);
            return;
        }
        case Format::String_Wire: {
            // Size_Of has checked that the text and its padding lie inside the record.
            const std::size_t length = Load_Word(Record, offset);
            JSON::Put_String(
                Out, std::string_view(reinterpret_cast<const char*>(Record.data() + offset + 4),
                                      length));
            return;
        }
        default:
            throw Range_Error("a wire kind outside 1 .. 8");
        }
    }

    // The description, the output, the stack and the keys are borrowed, as are the record bytes,
    // and all must outlive the writer.
    const Description& Fields;
    Byte_View Record;
    std::string& Out;
    std::vector<Open_Record>& Stack;
    const std::vector<std::string>* Keys;
};

// ---- Reading --------------------------------------------------------------------------------

Field_Path Deeper(const Field_Path& path, std::size_t index) {
    // Tested before the index is stored. It also bounds Depth for Get_Record, which uses it to
    // pick an element of Levels.
    if (path.Depth == Format::Max_Depth) {
        throw Format_Error("records nested too deeply");
    }
    // Works on a copy, so the caller's path stays as it was for the sibling fields.
    Field_Path deeper = path;
    deeper.Indexes[deeper.Depth++] = index;
    return deeper;
}

// The blank appended to the name rules out longer names that begin with it, and the look at the
// preceding character rules out those that end with it. In "resize size ", a search for "size"
// first hits at 2, is rejected, and then succeeds at 7.
bool Is_Required(std::string_view required, const std::string& name) {
    const std::string entry = name + ' ';
    for (std::size_t at = required.find(entry); at != std::string_view::npos;
         at = required.find(entry, at + 1)) {
        if (at == 0 || required[at - 1] == ' ') {
            return true;
        }
    }
    return false;
}

// Handles ASCII letters only and does not depend on the locale: "Max-Size" is read as "max_size".
char Normalized(char c) {
    if (c >= 'A' && c <= 'Z') {
        return static_cast<char>(c - 'A' + 'a');
    }
    return c == '-' ? '_' : c;
}

// Whether a key read from the text names a field stored under the name, once normalised.
bool Names(std::string_view key, const std::string& name) {
    if (key.size() != name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        // Only the key is normalised. A stored name has to be in lower case with underscores
        // already, or no key can match it.
        if (Normalized(key[i]) != name[i]) {
            return false;
        }
    }
    return true;
}

// Where one field's value lies among the bytes its object has read so far.
struct Slot {
    // Offset into the Values of the same level, where the bytes lie in the order of the text.
    std::size_t First = 0;
    std::size_t Length = 0;
    // Tells an absent field from one that was read, and reveals a member that comes twice.
    bool Given = false;
};

// One pass over the text: each object is read into the scratch of its nesting level (the
// values as the members come, then joined in field order behind the header word), so that a
// record costs no allocation once the first few have been read. Qualified names are only made
// for the messages and for the defaults.
class Record_Reader {
  public:
    Record_Reader(const Description& description, std::string_view text, Byte_View defaults,
                  std::string_view required)
        : Cursor{text, 0}, Fields(description), Defaults(defaults), Required(required) {}

    // Appends the record of the object at the cursor to out.
    void Read(Bytes& out) { Get_Record(0, Fields.Count, Field_Path{}, out); }

    // Public because the callers continue from the same position: From_Text checks for the end of
    // the text, and List_Reader takes the brackets and commas between objects.
    JSON::Cursor Cursor;

  private:
    // Each depth needs its own scratch, because a nested record is read while the enclosing
    // object's Values and Slots are still in use.
    struct Level {
        Bytes Values;
        std::vector<Slot> Slots;
    };

    // The field's qualified name: the names along the path, joined by dots.
    std::string Qualified(const Field_Path& path) const {
        std::string name;
        for (std::size_t level = 0; level < path.Depth; ++level) {
            if (level > 0) {
                name += '.';
            }
            name += Fields.Fields[path.Indexes[level]].Name;
        }
        return name;
    }

    // The text of what follows the name directly and so begins with a blank, giving for example
    // "field size is missing".
    [[noreturn]] void Fail(const Field_Path& path, const char* what) const {
        throw Format_Error("field " + Qualified(path) + what);
    }

    // For 32-bit fields a and b, the text {"b":2,"a":1} leaves b at offset 0 and a at offset 4 of
    // Values. Walking the slots in field order then puts a first in the output, behind the header
    // 0x0200000C: two fields, twelve bytes.
    void Get_Record(std::size_t first, std::size_t count, const Field_Path& path, Bytes& out) {
        Check_Group(Fields, first, count);
        const std::vector<Field>& fields = Fields.Fields;
        Level& level = Levels[path.Depth];
        level.Values.clear();
        level.Slots.assign(count, Slot{});

        JSON::Expect(Cursor, '{');
        JSON::Skip_White_Space(Cursor);
        if (JSON::Peek(Cursor) == '}') {
            ++Cursor.Position;
        } else {
            std::size_t expected = 0; // members mostly come in field order
            for (;;) {
                // The key is matched to its field before the value is read, since reading a value
                // uses Scratch again.
                const std::string_view key = JSON::Get_String(Cursor, Scratch);
                std::size_t place = expected;
                // The expected field is tried first, which makes members in field order cost one
                // comparison each. Otherwise the whole group is searched from its start, so any
                // order is accepted.
                if (place >= count || !Names(key, fields[first + place].Name)) {
                    place = 0;
                    while (place < count && !Names(key, fields[first + place].Name)) {
                        ++place;
                    }
                }
                JSON::Expect(Cursor, ':');
                // A key that names no field is skipped together with its value, and the expected
                // place stays where it was.
                if (place == count) {
                    JSON::Skip_Value(Cursor);
                } else {
                    const Field_Path deeper = Deeper(path, first + place);
                    Slot& slot = level.Slots[place];
                    // A repeated field is refused even if both values agree. Keys that match no
                    // field are not tracked.
                    if (slot.Given) {
                        Fail(deeper, " is given twice");
                    }
                    slot.Given = true;
                    slot.First = level.Values.size();
                    // A nested record appends its finished bytes, header included, to these
                    // Values, so the growth is the length of the value whatever its kind.
                    Get_Value(fields[first + place], deeper, level.Values);
                    slot.Length = level.Values.size() - slot.First;
                    expected = place + 1;
                }
                JSON::Skip_White_Space(Cursor);
                if (JSON::Peek(Cursor) == '}') {
                    ++Cursor.Position;
                    break;
                }
                JSON::Expect(Cursor, ',');
            }
        }

        std::uint64_t length = 0;
        for (std::size_t place = 0; place < count; ++place) {
            Slot& slot = level.Slots[place];
            if (!slot.Given) {
                const Field_Path deeper = Deeper(path, first + place);
                // With no defaults every absent field is an error, and Required matters only when
                // there are some. The name looked up is the qualified one, such as "r.b" for b
                // inside r.
                if (Defaults.empty() || Is_Required(Required, Qualified(deeper))) {
                    Fail(deeper, " is missing");
                }
                const Byte_View value = Format::Field_Bytes(Fields, deeper, Defaults);
                // A default is appended behind the values that were read, so the joining loop need
                // not tell the two apart.
                slot.First = level.Values.size();
                slot.Length = value.size();
                level.Values.insert(level.Values.end(), value.begin(), value.end());
            }
            length += slot.Length;
        }
        // The count shares the header word with the length and has only the top 8 bits; 256 would
        // not fit there.
        if (count > Format::Max_Field_Count) {
            throw Format_Error("a record of more than 255 fields");
        }
        // The 4 bytes left out of the limit are the header's own, which are added to the length
        // below.
        if (length > Format::Max_Record_Length - 4) {
            throw Format_Error("a record too long for its header");
        }
        Append_Word(out, static_cast<Word>(count << 24 | (length + 4)));
        // For a nested record, out is the Values of the level above and never this level's, so the
        // inserts cannot invalidate the range being copied.
        for (const Slot& slot : level.Slots) {
            const auto begin = level.Values.begin() + static_cast<std::ptrdiff_t>(slot.First);
            out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(slot.Length));
        }
    }

    // Appends the encoded value to out. The path already ends with this field, so it can be used
    // as it is for messages and for descending.
    void Get_Value(const Field& field, const Field_Path& path, Bytes& out) {
        JSON::Skip_White_Space(Cursor);
        switch (field.Wire) {
        case Format::Unsigned_32:
        case Format::Unsigned_64:
        case Format::Signed_32:
        case Format::Signed_64:
            Get_Field_Number(field.Wire, path, out);
            return;
        case Format::Boolean_Wire: {
            const std::string_view rest = Cursor.Text.substr(Cursor.Position);
            // Only the beginning is compared. In "truex" the stray x is met by Get_Record, which
            // wants a comma or a closing brace next.
            if (rest.starts_with("true")) {
                Cursor.Position += 4;
                Append_Word(out, 1);
            } else if (rest.starts_with("false")) {
                Cursor.Position += 5;
                Append_Word(out, 0);
            } else {
                Fail(path, " is true or false");
            }
            return;
        }
        case Format::Enumeration_Wire: {
            // Looking at the first character here lets the message name the field, which the JSON
            // functions are not told.
            if (JSON::Peek(Cursor) != '"') {
                Fail(path, " is an enumeration literal");
            }
            const std::string_view literal = JSON::Get_String(Cursor, Scratch);
            for (std::size_t position = 0; position < field.Literal_Count; ++position) {
                const std::size_t index = field.First_Literal + position;
                if (index < Fields.Names.size() && Names(literal, Fields.Names[index])) {
                    // The position within the field's own literals is stored, not the index into
                    // Names, as Put_Value expects.
                    Append_Word(out, static_cast<Word>(position));
                    return;
                }
            }
            throw Format_Error("field " + Qualified(path) + " has no literal " +
                               Format::Normalize(literal));
        }
        case Format::String_Wire: {
            if (JSON::Peek(Cursor) != '"') {
                Fail(path, " is a string");
            }
            const std::string_view text = JSON::Get_String(Cursor, Scratch);
            const std::size_t padded = Format::Padded(static_cast<std::int64_t>(text.size()));
            // The word holds the length without padding. A text too long for it still adds all its
            // bytes to the sum in Get_Record, which then refuses the record.
            Append_Word(out, static_cast<Word>(text.size()));
            out.insert(out.end(), text.begin(), text.end());
            out.insert(out.end(), padded - text.size(), 0);
            return;
        }
        case Format::Record_Wire:
            if (JSON::Peek(Cursor) != '{') {
                Fail(path, " is a record");
            }
            Get_Record(field.First_Child, field.Child_Count, path, out);
            return;
        default:
            throw Range_Error("a wire kind outside 1 .. 8");
        }
    }

    void Get_Field_Number(Format::Wire_Kind wire, const Field_Path& path, Bytes& out) {
        const JSON::Number number = JSON::Get_Number(Cursor);
        const std::uint64_t magnitude = number.Magnitude;
        bool fits = false;
        switch (wire) {
        case Format::Unsigned_32:
            // A minus sign is accepted for unsigned kinds only on zero, so "-0" is read as 0.
            fits = magnitude <= 0xFFFF'FFFFu && (!number.Negative || magnitude == 0);
            break;
        case Format::Unsigned_64:
            fits = !number.Negative || magnitude == 0;
            break;
        case Format::Signed_32:
            // The negative side reaches one further: -2147483648 fits, while 2147483648 does not.
            fits = number.Negative ? magnitude <= 0x8000'0000u : magnitude <= 0x7FFF'FFFFu;
            break;
        // Get_Value passes only the four number kinds, so this is the signed 64-bit case.
        default:
            fits = number.Negative ? magnitude <= 0x8000'0000'0000'0000u
                                   : magnitude <= 0x7FFF'FFFF'FFFF'FFFFu;
            break;
        }
        if (!fits) {
            Fail(path, " is out of range");
        }
        // Two's complement, also of the most negative value.
        const std::uint64_t value = number.Negative ? ~magnitude + 1 : magnitude;
        // The low word goes first. For the 32-bit kinds it is all that is kept, and the range
        // check has ensured that nothing is lost: -1 is stored as 0xFFFFFFFF.
        Append_Word(out, static_cast<Word>(value));
        if (wire == Format::Unsigned_64 || wire == Format::Signed_64) {
            Append_Word(out, static_cast<Word>(value >> 32));
        }
    }

    const Description& Fields;
    Byte_View Defaults;
    std::string_view Required;
    std::string Scratch;
    // Indexed by path depth, which runs from 0 for the outermost object to Max_Depth, hence the
    // extra element.
    std::array<Level, Format::Max_Depth + 1> Levels;
};

} // namespace

std::string To_Text(const Description& description, Byte_View record) {
    std::string text;
    Append_Text(text, description, record);
    return text;
}

std::string To_Text(Byte_View table, Byte_View record) {
    // The description made here is a temporary that lives until the call has returned, which is as
    // long as the writer refers to it.
    return To_Text(Format::Describe(table), record);
}

void Append_Text(std::string& out, const Description& description, Byte_View record) {
    std::vector<Open_Record> stack;
    // If the record turns out to be malformed midway, the text written up to that point stays in
    // out.
    Record_Writer(description, record, out, stack).Write();
}

Bytes From_Text(const Description& description, std::string_view text) {
    // Empty defaults make every field mandatory.
    return From_Text(description, text, {}, {});
}

Bytes From_Text(const Description& description, std::string_view text, Byte_View defaults,
                std::string_view required) {
    Record_Reader reader(description, text, defaults, required);
    Bytes record;
    reader.Read(record);
    // Reading stops behind the closing brace, so anything left over has to be looked for
    // separately.
    JSON::Expect_End(reader.Cursor);
    return record;
}

Bytes From_Text(Byte_View table, std::string_view text, Byte_View defaults,
                std::string_view required) {
    return From_Text(Format::Describe(table), text, defaults, required);
}

// ---- Lists of records -----------------------------------------------------------------------

struct List_Writer::State {
    std::vector<Open_Record> Stack;
    // One key for each field of the description, at the same index.
    std::vector<std::string> Keys;
};

List_Writer::List_Writer(const Description& description)
    : Fields(description), Kept(std::make_unique<State>()), Out("[") {
    // Covers the fields of nested groups too, since Write looks keys up by index in the whole
    // field table. The description itself is kept by reference and must outlive the writer.
    for (const Field& field : description.Fields) {
        std::string key;
        JSON::Put_String(key, field.Name);
        Kept->Keys.push_back(key + ':');
    }
}

// Defined here because destroying Kept needs the complete State, which the header only declares.
List_Writer::~List_Writer() = default;

void List_Writer::Append(Byte_View record) {
    if (Count > 0) {
        Out += ',';
    }
    Record_Writer(Fields, record, Out, Kept->Stack, &Kept->Keys).Write();
    ++Count;
}

// With nothing appended the result is "[]", as the opening bracket was put in by the constructor.
std::string List_Writer::Finish() {
    Out += ']';
    return std::move(Out);
}

struct List_Reader::State {
    State(const Description& description, std::string_view text, Byte_View defaults,
          std::string_view required)
        : Reader(description, text, defaults, required) {}
    // Kept for the whole list, so that its cursor and its scratch carry over from one record to
    // the next.
    Record_Reader Reader;
};

List_Reader::List_Reader(const Description& description, std::string_view text)
    : List_Reader(description, text, {}, {}) {}

List_Reader::List_Reader(const Description& description, std::string_view text, Byte_View defaults,
                         std::string_view required)
    : Kept(std::make_unique<State>(description, text, defaults, required)) {}

List_Reader::~List_Reader() = default;

// The first call takes the opening bracket, later ones the comma between objects. The call that
// meets the closing bracket checks the rest of the text, and every call after that returns false
// at once.
bool List_Reader::Next() {
    if (Ended) {
        return false;
    }
    JSON::Cursor& cursor = Kept->Reader.Cursor;
    if (!Started) {
        JSON::Expect(cursor, '[');
        Started = true;
        JSON::Skip_White_Space(cursor);
        if (JSON::Peek(cursor) != ']') {
            // Read appends, so the previous record has to be removed first.
            Record.clear();
            Kept->Reader.Read(Record);
            return true;
        }
    } else {
        JSON::Skip_White_Space(cursor);
        if (JSON::Peek(cursor) != ']') {
            // An object must follow the comma, so a comma right before the closing bracket is
            // refused.
            JSON::Expect(cursor, ',');
            Record.clear();
            Kept->Reader.Read(Record);
            return true;
        }
    }
    ++cursor.Position;
    // Comes before Ended is set, so the end is reported only if nothing but white space follows
    // the array.
    JSON::Expect_End(cursor);
    Ended = true;
    Record.clear();
    return false;
}

std::string Image(std::int64_t value) {
    if (value >= 0) {
        return JSON::Image(static_cast<std::uint64_t>(value));
    }
    // The magnitude is formed in unsigned arithmetic, so the most negative value works too.
    return "-" + JSON::Image(~static_cast<std::uint64_t>(value) + 1);
}

} // namespace Vorn::Lists::Text
