// The text form of records: one encoded record of a list as one JSON object whose members are
// its fields in field-table order, and back. Driven by the list's Description alone, so one
// implementation serves every record type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "library/lists/lists.hpp"
#include "library/lists/lists_format.hpp"

namespace Vorn::Lists::Text {

// The text of the record that starts at the first of the bytes.
std::string To_Text(const Format::Description& description, Byte_View record);
std::string To_Text(Byte_View table, Byte_View record);

// The record a text describes. Without defaults every field must be given; with them, a field
// the text leaves out comes from the defaults record unless its qualified name is in Required
// (each name followed by one blank: "name kind size ").
Bytes From_Text(const Format::Description& description, std::string_view text);
Bytes From_Text(const Format::Description& description, std::string_view text, Byte_View defaults,
                std::string_view required);
Bytes From_Text(Byte_View table, std::string_view text, Byte_View defaults,
                std::string_view required);

// Appends the text of the record (as To_Text gives it) to out.
void Append_Text(std::string& out, const Format::Description& description, Byte_View record);

// The text of a list of records: a JSON array of their objects, "[", the objects separated by
// ",", "]", without white space.
class List_Writer {
  public:
    explicit List_Writer(const Format::Description& description);
    List_Writer(const List_Writer&) = delete;
    List_Writer& operator=(const List_Writer&) = delete;
    ~List_Writer();

    void Append(Byte_View record);
    // The text of the list; the writer is done with.
    std::string Finish();

  private:
    struct State;
    const Format::Description& Fields;
    std::unique_ptr<State> Kept;
    std::string Out;
    std::size_t Count = 0;
};

// Reads the text of a list of records one record at a time, in one pass over the text (which
// must outlive the reader). White space may surround every token; nothing but white space may
// follow the array. Each object is read as From_Text reads one, with the same messages.
class List_Reader {
  public:
    List_Reader(const Format::Description& description, std::string_view text);
    List_Reader(const Format::Description& description, std::string_view text, Byte_View defaults,
                std::string_view required);
    List_Reader(const List_Reader&) = delete;
    List_Reader& operator=(const List_Reader&) = delete;
    ~List_Reader();

    // Reads the next record; false at the end of the array.
    bool Next();
    // The record read last, header word included; valid until the next Next.
    Byte_View Record_Bytes() const { return Record; }

  private:
    struct State;
    std::unique_ptr<State> Kept;
    Bytes Record;
    bool Started = false;
    bool Ended = false;
};

// "-" and the digits of the magnitude when negative, the digits otherwise.
std::string Image(std::int64_t value);

} // namespace Vorn::Lists::Text
