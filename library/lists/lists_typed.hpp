// Typed lists: a record list bound to one record type of the program. A writer writes values
// as a list under the type's record-type id; a cursor reads them back as values and refuses a
// list written for another record type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "library/lists/lists.hpp"
#include "library/lists/lists_format.hpp"

namespace Vorn::Lists {

namespace Typed_Support {
// Raised by every instance; out of line so that the messages live in one place.
[[noreturn]] void Another_Record();
[[noreturn]] void Does_Not_Decode();
[[noreturn]] void No_Current_Record();
} // namespace Typed_Support

// The record type supplies its field table, the size of a value's row (header word included),
// an encoder that writes the row at an offset of a byte array and returns the offset after it,
// and a decoder that reads a row and raises a range error when the bytes are not a valid row.
template <class Element_Type, std::uint64_t Record_Type_Id, Bytes (*Field_Table)(),
          std::size_t (*Encoded_Size)(const Element_Type&),
          std::size_t (*Encode)(const Element_Type&, std::span<std::uint8_t>, std::size_t),
          Element_Type (*Decode)(Byte_View)>
struct Typed {
    static constexpr std::uint64_t Type_Id = Record_Type_Id;

    class Writer {
      public:
        Writer(Format::Byte_Sink& target, std::size_t size) : List(target, size) {}
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;
        virtual ~Writer() = default;

        // Adds one value as one record; the list header goes first, once.
        virtual void Append(const Element_Type& value) {
            const std::size_t size = Encoded_Size(value);
            Start_Writer();
            std::vector<std::uint8_t> row(size);
            Encode(value, row, 0);
            List.Write(row);
        }

        // Writes the header if nothing was appended, and pushes every buffered byte out.
        virtual void Finish() {
            Start_Writer();
            List.Flush();
        }

      private:
        void Start_Writer() {
            if (Header_Written) {
                return;
            }
            Header_Written = true;
            List.Write(Format::Header(Record_Type_Id, Field_Table()));
        }

        bool Header_Written = false;
        Format::Writer List;
    };

    class Cursor {
      public:
        Cursor(Format::Byte_Source& source, std::size_t size) : List(source, size) {}
        Cursor(const Cursor&) = delete;
        Cursor& operator=(const Cursor&) = delete;
        virtual ~Cursor() = default;

        // Reads the header and the first record; a source with no bytes is an empty list.
        virtual void Start_Cursor() {
            if (List.Started()) {
                return;
            }
            List.Start(false);
            if (List.Has_Header() && List.Type_Id() != Record_Type_Id) {
                Typed_Support::Another_Record();
            }
        }

        virtual bool Has_Record() const { return List.Has_Record(); }

        virtual void Next() { List.Next(); }

        // The current record as a value; there must be one.
        virtual Element_Type Element() const {
            if (!List.Has_Record()) {
                Typed_Support::No_Current_Record();
            }
            try {
                return Decode(List.Record_Bytes());
            } catch (const std::out_of_range&) {
                Typed_Support::Does_Not_Decode();
            }
        }

      private:
        Format::Reader List;
    };
};

} // namespace Vorn::Lists
