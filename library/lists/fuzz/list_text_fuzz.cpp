// Fuzzes the JSON reader, the value readers and the text form of records with one text: as a
// directory-listing entry, as a record of a nested sample type, and token by token. A record
// read from a text must write back to a text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "library/lists/core_files.hpp"
#include "library/lists/lists_format.hpp"
#include "library/lists/lists_json.hpp"
#include "library/lists/lists_text.hpp"
#include "library/lists/lists_values.hpp"

namespace {

using namespace Vorn::Lists;

template <class Action> bool Guarded(Action action) {
    try {
        action();
        return true;
    } catch (const Format_Error&) {
    } catch (const std::out_of_range&) {
    }
    return false;
}

void Put_Word(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void Put_Text(Bytes& out, std::string_view text) {
    Put_Word(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
}

// s32 "a", boolean "b", string "s", record "r" of (s64 "n", enumeration "e" of x y, record
// "q" of (u32 "u")).
const Format::Description& Sample() {
    static const Format::Description description = [] {
        Bytes table;
        Put_Word(table, 4);
        Put_Text(table, "a"), Put_Text(table, "t"), Put_Word(table, 3), Put_Text(table, ""),
            Put_Word(table, 0), Put_Text(table, "");
        Put_Text(table, "b"), Put_Text(table, "t"), Put_Word(table, 5);
        Put_Text(table, "s"), Put_Text(table, "t"), Put_Word(table, 7);
        Put_Text(table, "r"), Put_Text(table, "t"), Put_Word(table, 8), Put_Word(table, 3);
        Put_Text(table, "n"), Put_Text(table, "t"), Put_Word(table, 4), Put_Text(table, ""),
            Put_Word(table, 0), Put_Text(table, "");
        Put_Text(table, "e"), Put_Text(table, "t"), Put_Word(table, 6), Put_Word(table, 2),
            Put_Text(table, "x"), Put_Text(table, "y");
        Put_Text(table, "q"), Put_Text(table, "t"), Put_Word(table, 8), Put_Word(table, 1);
        Put_Text(table, "u"), Put_Text(table, "t"), Put_Word(table, 1), Put_Text(table, ""),
            Put_Word(table, 0), Put_Text(table, "");
        return Format::Describe(table);
    }();
    return description;
}

// What reads from a text writes to a text that reads the same.
void Check_Round_Trip(const Format::Description& description, const Bytes& record) {
    const std::string text = Text::To_Text(description, record);
    if (Text::From_Text(description, text) != record) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using Vorn::Interfaces::Core::Files::File_Info;

    File_Info info;
    if (Guarded([&] { info = Vorn::Interfaces::Core::Files::From_Text(text); })) {
        if (Vorn::Interfaces::Core::Files::From_Text(
                Vorn::Interfaces::Core::Files::To_Text(info)) != info) {
            std::abort();
        }
    }

    Bytes record;
    if (Guarded([&] { record = Text::From_Text(Sample(), text); })) {
        Check_Round_Trip(Sample(), record);
    }
    Bytes defaults;
    Guarded([&] {
        defaults = Text::From_Text(Sample(),
                                   R"({"a":1,"b":true,"s":"","r":{"n":-1,"e":"y","q":{"u":7}}})");
    });
    if (Guarded([&] { record = Text::From_Text(Sample(), text, defaults, "s r.q.u "); })) {
        Check_Round_Trip(Sample(), record);
    }

    Guarded([&] {
        JSON::Source source(text);
        JSON::Skip_Value(source);
        JSON::Expect_End(source);
    });
    std::string bytes;
    if (Guarded([&] {
            JSON::Source source(text);
            bytes = JSON::Get_String(source);
        })) {
        std::string quoted;
        JSON::Put_String(quoted, bytes);
        JSON::Source again(quoted);
        if (JSON::Get_String(again) != bytes) {
            std::abort(); // well-formed UTF-8 must survive writing and reading
        }
    }
    // Any bytes at all, once written, read back as a string.
    std::string quoted;
    JSON::Put_String(quoted, text);
    JSON::Source any(quoted);
    JSON::Get_String(any);

    Guarded([&] { Values::Integer_Value(text); });
    Guarded([&] { Values::Unsigned_Value(text); });
    Guarded([&] { Values::Position(text, "directory ordinary_file  special_file"); });
    if (size > 0) {
        Guarded([&] { Values::Literal(data[0] % 8, text.substr(1)); });
    }
    return 0;
}
