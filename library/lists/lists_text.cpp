// The text form of records, written from and read into the binary rows of a list.
#include "library/lists/lists_text.hpp"

#include <vector>

#include "library/kernel/errors.hpp"
#include "library/lists/lists_json.hpp"

namespace Vorn::Lists::Text {

namespace {

using Format::Description;
using Format::Field;
using Format::Field_Path;
using Format::Word;

bool Fits(std::size_t size, std::size_t offset, std::uint64_t count) {
    return offset <= size && count <= size - offset;
}

Word Load_Word(Byte_View bytes, std::size_t offset) {
    return static_cast<Word>(bytes[offset]) | static_cast<Word>(bytes[offset + 1]) << 8 |
           static_cast<Word>(bytes[offset + 2]) << 16 | static_cast<Word>(bytes[offset + 3]) << 24;
}

std::uint64_t Load_Double(Byte_View bytes, std::size_t offset) {
    return static_cast<std::uint64_t>(Load_Word(bytes, offset + 4)) << 32 |
           Load_Word(bytes, offset);
}

void Append_Word(Bytes& out, Word value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void Check_Group(const Description& description, std::size_t first, std::size_t count) {
    if (first > description.Fields.size() || count > description.Fields.size() - first) {
        throw Range_Error("a field group outside its description");
    }
}

// ---- Writing --------------------------------------------------------------------------------

// One object being written: its group, how many of its fields the record carries, and where
// the next field's value starts.
struct Open_Record {
    std::size_t First;
    std::size_t Count;
    std::size_t Next;
    std::size_t Offset;
};

// Writes records with an explicit stack, so hostile nesting costs heap, not the call stack.
class Record_Writer {
  public:
    Record_Writer(const Description& description, Byte_View record)
        : Fields(description), Record(record) {}

    std::string Write() {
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
            if (top.Next > 0) {
                Out += ',';
            }
            JSON::Put_String(Out, field.Name);
            Out += ':';
            ++top.Next;
            top.Offset += size;
            if (field.Wire == Format::Record_Wire) {
                Open(field.First_Child, field.Child_Count, offset);
            } else {
                Put_Value(field, offset);
            }
        }
        return std::move(Out);
    }

  private:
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
            if (size < 4) {
                throw Format_Error("a record's length is too small");
            }
            break;
        default:
            throw Range_Error("a wire kind outside 1 .. 8");
        }
        if (!Fits(Record.size(), offset, size)) {
            throw Format_Error("a record is cut short");
        }
        return static_cast<std::size_t>(size);
    }

    void Put_Value(const Field& field, std::size_t offset) {
        switch (field.Wire) {
        case Format::Unsigned_32:
            Out += JSON::Image(Load_Word(Record, offset));
            return;
        case Format::Unsigned_64:
            Out += JSON::Image(Load_Double(Record, offset));
            return;
        case Format::Signed_32:
            Out += Image(static_cast<std::int32_t>(Load_Word(Record, offset)));
            return;
        case Format::Signed_64:
            Out += Image(static_cast<std::int64_t>(Load_Double(Record, offset)));
            return;
        case Format::Boolean_Wire:
            Out += Load_Word(Record, offset) != 0 ? "true" : "false";
            return;
        case Format::Enumeration_Wire: {
            const Word position = Load_Word(Record, offset);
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

    const Description& Fields;
    Byte_View Record;
    std::string Out;
    std::vector<Open_Record> Stack;
};

// ---- Reading --------------------------------------------------------------------------------

struct Reading {
    const Description& Fields;
    JSON::Source Source;
    Byte_View Defaults;
    std::string_view Required;
};

Field_Path Deeper(const Field_Path& path, std::size_t index) {
    if (path.Depth == Format::Max_Depth) {
        throw Format_Error("records nested too deeply");
    }
    Field_Path deeper = path;
    deeper.Indexes[deeper.Depth++] = index;
    return deeper;
}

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

Bytes Get_Field_Number(Reading& reading, Format::Wire_Kind wire, const std::string& name) {
    const JSON::Number number = JSON::Get_Number(reading.Source);
    const std::uint64_t magnitude = number.Magnitude;
    bool fits = false;
    std::uint64_t value = magnitude;
    switch (wire) {
    case Format::Unsigned_32:
        fits = magnitude <= 0xFFFF'FFFFu && (!number.Negative || magnitude == 0);
        break;
    case Format::Unsigned_64:
        fits = !number.Negative || magnitude == 0;
        break;
    case Format::Signed_32:
        fits = number.Negative ? magnitude <= 0x8000'0000u : magnitude <= 0x7FFF'FFFFu;
        break;
    default:
        fits = number.Negative ? magnitude <= 0x8000'0000'0000'0000u
                               : magnitude <= 0x7FFF'FFFF'FFFF'FFFFu;
        break;
    }
    if (!fits) {
        throw Format_Error("field " + name + " is out of range");
    }
    if (number.Negative) {
        value = ~magnitude + 1; // two's complement, also of the most negative value
    }
    Bytes bytes;
    Append_Word(bytes, static_cast<Word>(value));
    if (wire == Format::Unsigned_64 || wire == Format::Signed_64) {
        Append_Word(bytes, static_cast<Word>(value >> 32));
    }
    return bytes;
}

Bytes Get_Record(Reading& reading, std::size_t first, std::size_t count, const std::string& prefix,
                 const Field_Path& path);

Bytes Get_Value(Reading& reading, const Field& field, const std::string& name,
                const Field_Path& path) {
    JSON::Source& source = reading.Source;
    JSON::Skip_White_Space(source);
    switch (field.Wire) {
    case Format::Unsigned_32:
    case Format::Unsigned_64:
    case Format::Signed_32:
    case Format::Signed_64:
        return Get_Field_Number(reading, field.Wire, name);
    case Format::Boolean_Wire: {
        const std::string_view rest = std::string_view(source.Text).substr(source.Position);
        Bytes bytes;
        if (rest.starts_with("true")) {
            source.Position += 4;
            Append_Word(bytes, 1);
        } else if (rest.starts_with("false")) {
            source.Position += 5;
            Append_Word(bytes, 0);
        } else {
            throw Format_Error("field " + name + " is true or false");
        }
        return bytes;
    }
    case Format::Enumeration_Wire: {
        if (JSON::Peek(source) != '"') {
            throw Format_Error("field " + name + " is an enumeration literal");
        }
        const std::string literal = Format::Normalize(JSON::Get_String(source));
        for (std::size_t position = 0; position < field.Literal_Count; ++position) {
            const std::size_t index = field.First_Literal + position;
            if (index < reading.Fields.Names.size() && reading.Fields.Names[index] == literal) {
                Bytes bytes;
                Append_Word(bytes, static_cast<Word>(position));
                return bytes;
            }
        }
        throw Format_Error("field " + name + " has no literal " + literal);
    }
    case Format::String_Wire: {
        if (JSON::Peek(source) != '"') {
            throw Format_Error("field " + name + " is a string");
        }
        const std::string text = JSON::Get_String(source);
        const std::size_t padded = Format::Padded(static_cast<std::int64_t>(text.size()));
        Bytes bytes;
        Append_Word(bytes, static_cast<Word>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.resize(4 + padded, 0);
        return bytes;
    }
    case Format::Record_Wire:
        if (JSON::Peek(source) != '{') {
            throw Format_Error("field " + name + " is a record");
        }
        return Get_Record(reading, field.First_Child, field.Child_Count, name + ".", path);
    default:
        throw Range_Error("a wire kind outside 1 .. 8");
    }
}

// Reads one object. The depth of the recursion is bounded by the path, which holds at most
// Max_Depth fields.
Bytes Get_Record(Reading& reading, std::size_t first, std::size_t count, const std::string& prefix,
                 const Field_Path& path) {
    Check_Group(reading.Fields, first, count);
    const std::vector<Field>& fields = reading.Fields.Fields;
    JSON::Source& source = reading.Source;
    std::vector<Bytes> values(count);
    std::vector<bool> given(count, false);

    JSON::Expect(source, '{');
    JSON::Skip_White_Space(source);
    if (JSON::Peek(source) == '}') {
        ++source.Position;
    } else {
        for (;;) {
            const std::string key = Format::Normalize(JSON::Get_String(source));
            JSON::Expect(source, ':');
            std::size_t place = 0;
            while (place < count && fields[first + place].Name != key) {
                ++place;
            }
            if (place == count) {
                JSON::Skip_Value(source);
            } else {
                const std::string name = prefix + key;
                if (given[place]) {
                    throw Format_Error("field " + name + " is given twice");
                }
                given[place] = true;
                const Field_Path deeper = Deeper(path, first + place);
                values[place] = Get_Value(reading, fields[first + place], name, deeper);
            }
            JSON::Skip_White_Space(source);
            if (JSON::Peek(source) == '}') {
                ++source.Position;
                break;
            }
            JSON::Expect(source, ',');
        }
    }

    std::uint64_t length = 0;
    for (std::size_t place = 0; place < count; ++place) {
        if (!given[place]) {
            const std::string name = prefix + fields[first + place].Name;
            if (reading.Defaults.empty() || Is_Required(reading.Required, name)) {
                throw Format_Error("field " + name + " is missing");
            }
            const Field_Path deeper = Deeper(path, first + place);
            const Byte_View value = Format::Field_Bytes(reading.Fields, deeper, reading.Defaults);
            values[place].assign(value.begin(), value.end());
        }
        length += values[place].size();
    }
    if (count > Format::Max_Field_Count) {
        throw Format_Error("a record of more than 255 fields");
    }
    if (length > Format::Max_Record_Length - 4) {
        throw Format_Error("a record too long for its header");
    }
    Bytes joined;
    joined.reserve(static_cast<std::size_t>(length));
    for (const Bytes& value : values) {
        joined.insert(joined.end(), value.begin(), value.end());
    }
    return Format::Frame(count, joined);
}

} // namespace

std::string To_Text(const Description& description, Byte_View record) {
    return Record_Writer(description, record).Write();
}

std::string To_Text(Byte_View table, Byte_View record) {
    return To_Text(Format::Describe(table), record);
}

Bytes From_Text(const Description& description, std::string_view text) {
    return From_Text(description, text, {}, {});
}

Bytes From_Text(const Description& description, std::string_view text, Byte_View defaults,
                std::string_view required) {
    Reading reading{description, JSON::Source(text), defaults, required};
    Bytes record = Get_Record(reading, 0, description.Count, "", Field_Path{});
    JSON::Expect_End(reading.Source);
    return record;
}

Bytes From_Text(Byte_View table, std::string_view text, Byte_View defaults,
                std::string_view required) {
    return From_Text(Format::Describe(table), text, defaults, required);
}

std::string Image(std::int64_t value) {
    if (value >= 0) {
        return JSON::Image(static_cast<std::uint64_t>(value));
    }
    return "-" + JSON::Image(~static_cast<std::uint64_t>(value) + 1);
}

} // namespace Vorn::Lists::Text
