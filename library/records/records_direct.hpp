// Vorn.Records.Direct: record files read and edited row by row as records of one type. An
// instance is made once per record type from a traits type:
//
//   struct Traits {
//       using Record_Type = ...;
//       static constexpr std::uint64_t Record_Type_Id = ...;      // the list header's id
//       static constexpr std::string_view Name = "...";            // the instance, for messages
//       static std::size_t Size(const Record_Type&);               // bytes of the item's row
//       // Writes the row at the position; returns the position after it.
//       static std::size_t Encode(const Record_Type&, std::span<std::uint8_t>, std::size_t);
//       // Reads the row at the position into the item; a malformed row raises its own error.
//       static void Decode(Lists::Byte_View, std::size_t, Record_Type&);
//       static Lists::Bytes Field_Table();
//   };
//
// A File_Type reads a Records.Sequence; a Version_Type edits a new version of a Files.Writable_
// File and commits or rolls it back. A list of another record type is refused with
// Vorn::Records::Type_Error. Rows are numbered from 1; a row index below 1 is a range error and
// nothing is sent. Using a file or version that is not open is a Program_Error.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/files/transactional_writable_file_client.hpp"
#include "library/interfaces/files/writable_file.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/records/sequence_client.hpp"
#include "library/interfaces/records/sequence_version_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/lists/lists.hpp"
#include "library/lists/lists_format.hpp"
#include "library/lists/lists_typed.hpp"
#include "library/records/records.hpp"

namespace Vorn::Records {

template <class Traits> struct Direct {
    using Record_Type = typename Traits::Record_Type;
    using Sequence_Object = Interfaces::Records::Sequence::Sequence_Object;
    using Writable_File_Object = Interfaces::Files::Writable_File::Writable_File_Object;

    static constexpr std::size_t First_Read = 256;

    static Record_Type Decode_Value(Lists::Byte_View bytes) {
        Record_Type item{};
        Traits::Decode(bytes, 0, item);
        return item;
    }

    // The typed list of the record; only its writer is used, for the header of a new list.
    using Lists_Of = Lists::Typed<Record_Type, Traits::Record_Type_Id, &Traits::Field_Table,
                                  &Traits::Size, &Traits::Encode, &Decode_Value>;

    static void Require(bool condition, std::string_view what) {
        if (!condition)
            throw Program_Error("failed precondition from Vorn.Records.Direct (" +
                                std::string(Traits::Name) + "): " + std::string(what));
    }

    static void Check_Index(std::int32_t index) {
        if (index < 1)
            throw Range_Error("Vorn.Records.Direct: a row index below 1");
    }

    static void Check_Type(std::uint64_t id) {
        if (id != 0 && id != Traits::Record_Type_Id)
            throw Type_Error("a list of another record");
    }

    // The row read through any Records.Sequence object: one read of 256 bytes, and a second of
    // exactly the row's length when it did not fit.
    static Record_Type Read(Sequence_Object& sequence, std::int32_t index) {
        Check_Index(index);
        std::array<std::uint8_t, First_Read> buffer{};
        // The count is the row's length, which may pass the buffer: only what fitted is here.
        const std::uint64_t count = sequence.Read_Row(index, buffer);
        const std::size_t got =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, First_Read));
        if (got < 4)
            throw Type_Error("a row that isn't a record");
        const std::size_t length =
            std::size_t{buffer[0]} | std::size_t{buffer[1]} << 8 | std::size_t{buffer[2]} << 16;
        if (got < length) {
            // Read again with room for the whole row, as its header gives it.
            std::vector<std::uint8_t> row(length);
            const std::uint64_t again = sequence.Read_Row(index, row);
            if (again > length)
                throw Range_Error("Vorn.Records.Direct: a row longer than its header says");
            return Decode_Value(Lists::Byte_View(row.data(), static_cast<std::size_t>(again)));
        }
        return Decode_Value(Lists::Byte_View(buffer.data(), length));
    }

    static std::vector<std::uint8_t> Encoded(const Record_Type& item) {
        std::vector<std::uint8_t> row(Traits::Size(item));
        const std::size_t last = Traits::Encode(item, row, 0);
        row.resize(std::min(last, row.size()));
        return row;
    }

    class File_Type {
      public:
        File_Type() = default;
        File_Type(const File_Type&) = delete;
        File_Type& operator=(const File_Type&) = delete;
        virtual ~File_Type() = default;

        // Opens the file on the object's cap, which the file then shares: closing the file
        // deletes it. A list of another record type raises and leaves the file not open, the
        // cap still the object's alone.
        virtual void Open(Sequence_Object& sequence) {
            Close();
            Require(!Open_Flag, "the file is not open");
            Client.Initialize(sequence.Sequence_Cap());
            Open_Flag = true;
            try {
                Check_Type(Client.Type_Id());
            } catch (const Type_Error&) {
                Forget();
                throw;
            }
        }
        virtual bool Is_Open() const { return Open_Flag; }
        virtual void Close() {
            if (!Open_Flag)
                return;
            Client.Close();
            Open_Flag = false;
        }
        virtual std::int32_t Row_Count() {
            Require(Open_Flag, "the file is open");
            return Client.Row_Count();
        }
        virtual Record_Type Row(std::int32_t index) {
            Require(Open_Flag, "the file is open");
            return Read(Client, index);
        }

      private:
        // Deletes the method caps the client fetched and forgets the cap it shares.
        void Forget() {
            auto& c = Client;
            if (c.Is_Open())
                for (const Invocation::Cap cap :
                     {c.Open_Reader_Method_Cap(), c.Created_Method_Cap(), c.Modified_Method_Cap(),
                      c.Size_Method_Cap(), c.Open_Seekable_Reader_Method_Cap(),
                      c.Type_Id_Method_Cap(), c.Row_Count_Method_Cap(), c.Field_Count_Method_Cap(),
                      c.Field_Name_Method_Cap(), c.Field_Kind_Method_Cap(),
                      c.Get_Unsigned_Method_Cap(), c.Get_Signed_Method_Cap(),
                      c.Get_Boolean_Method_Cap(), c.Get_Enumeration_Method_Cap(),
                      c.Get_String_Method_Cap(), c.Read_Row_Method_Cap()})
                    System_Calls::Delete_Cap(cap);
            c.Initialize(0);
            Open_Flag = false;
        }

        Interfaces::Records::Sequence::Client::Sequence_Client Client;
        bool Open_Flag = false;
    };

    class Version_Type {
      public:
        Version_Type() = default;
        Version_Type(const Version_Type&) = delete;
        Version_Type& operator=(const Version_Type&) = delete;
        virtual ~Version_Type() = default;

        // Opens a new version of the file, after releasing the one held; a version that holds
        // no list is given the list header. A version of another record type is released
        // (the file has one open version at a time) and refused.
        virtual void Open_Version(Writable_File_Object& file) {
            Close();
            Require(!Open_Flag, "the version is not open");
            Client.Initialize(file.New_Version().Transactional_Writable_File_Cap());
            Open_Flag = true;
            const std::uint64_t id = Client.Type_Id();
            if (id == Traits::Record_Type_Id)
                return;
            try {
                Check_Type(id);
            } catch (const Type_Error&) {
                Open_Flag = false;
                Interfaces::Objects::Release_Quietly(Client);
                throw;
            }
            Write_Header();
        }
        virtual bool Is_Open() const { return Open_Flag; }
        // Releases the version (uncommitted changes are dropped) and deletes its caps.
        virtual void Close() {
            if (!Open_Flag)
                return;
            Open_Flag = false;
            Client.Release_And_Close();
        }
        virtual std::int32_t Row_Count() {
            Require(Open_Flag, "the version is open");
            return Client.Row_Count();
        }
        virtual Record_Type Row(std::int32_t index) {
            Require(Open_Flag, "the version is open");
            return Read(Client, index);
        }
        virtual void Append_Row(const Record_Type& item) {
            Require(Open_Flag, "the version is open");
            Client.Append_Row(Encoded(item));
        }
        virtual void Set_Row(std::int32_t index, const Record_Type& item) {
            Require(Open_Flag, "the version is open");
            Check_Index(index);
            Client.Set_Row(index, Encoded(item));
        }
        virtual void Delete_Row(std::int32_t index) {
            Require(Open_Flag, "the version is open");
            Check_Index(index);
            Client.Delete_Row(index);
        }
        virtual void Commit() {
            Require(Open_Flag, "the version is open");
            Client.Commit();
        }
        virtual void Rollback() {
            Require(Open_Flag, "the version is open");
            Client.Rollback();
        }

      private:
        void Write_Header() {
            Interfaces::Streams::Releasable_Writer::Client::Releasable_Writer_Client writer;
            writer.Initialize(Client.Rewrite().Get_Interface());
            try {
                Lists::Format::Writer_Sink<decltype(writer)> sink(writer);
                typename Lists_Of::Writer list(sink, 64);
                list.Finish();
            } catch (...) {
                writer.Close();
                throw;
            }
            writer.Release_And_Close();
        }

        Interfaces::Records::Sequence_Version::Client::Sequence_Version_Client Client;
        bool Open_Flag = false;
    };
};

} // namespace Vorn::Records
