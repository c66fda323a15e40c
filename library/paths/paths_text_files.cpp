// Vorn.Paths.Text_Files: what is open on each file stream, and the moves between reading and
// writing a version.
#include "library/paths/paths_text_files.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "library/interfaces/files/file_client.hpp"
#include "library/interfaces/files/transactional_writable_file_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/paths/paths.hpp"
#include "library/runtime/file_errors.hpp"

namespace Vorn::Paths::Text_Files {

namespace {

namespace Files = Interfaces::Files;
namespace Streams = Interfaces::Streams;
using File_Streams::File_Mode;
using File_Streams::Open_Result;
using File_Streams::Stream;
using Files::Directory::File_Kind;
using Interfaces::Objects::Invocation_Error;
using Interfaces::Objects::Release_Quietly;

// Keeps one record for each file stream and moves it between closed, reading and writing. Open
// fills a record by resolving the name, finding the entry and taking a file, a special file's
// reader or a new version; Read and Write then use whichever stream client is flagged open. Reset
// swaps the reader or writer while keeping the file or version beneath it where it can, and Close
// commits the version if asked and drops the rest. The records live in one static table shared by
// all providers, and failed calls to the clients come back as results.
constexpr std::size_t Max_Name_Length = 256;
// Both ends are file streams, hence the + 1: streams 4 to 11 need 8 records.
constexpr std::size_t Stream_Count =
    File_Streams::Last_File_Stream - File_Streams::First_File_Stream + 1;

// What is open on one stream. A flag is set exactly while its client holds caps.
struct File_Record {
    // Set before the path is resolved, so it can also name a file whose opening then failed.
    std::string Name; // the canonical path last opened, for reopening in another mode
    bool Version_Open = false;
    Files::Transactional_Writable_File::Client::Transactional_Writable_File_Client Version;
    bool File_Open = false;
    Files::File::Client::File_Client File;
    bool Reader_Open = false;
    Streams::Reader::Client::Reader_Client Reader; // of a special file
    bool Releasable_Reader_Open = false;
    Streams::Releasable_Reader::Client::Releasable_Reader_Client Releasable_Reader;
    bool Writer_Open = false;
    Streams::Releasable_Writer::Client::Releasable_Writer_Client Writer;
};

// The table is built on the first call and lives until the program ends. Records are reused from
// one opening to the next, so the flags, not the clients, tell what is in use.
std::array<File_Record, Stream_Count>& Files_Table() {
    static std::array<File_Record, Stream_Count> table;
    return table;
}

bool installed = false;

// Gives null for a stream outside the range, which each caller must check. The first file stream
// maps to index 0.
File_Record* Record_Of(Stream stream) {
    if (!File_Streams::Is_File_Stream(stream))
        return nullptr;
    return &Files_Table()[static_cast<std::size_t>(stream - File_Streams::First_File_Stream)];
}

// Lets go of the reader or writer but keeps the file or version it came from, so that Reset can
// start another one on it. Each flag is cleared before its release, so a repeated call finds
// nothing left to do.
void Release_Streams(File_Record& record) {
    if (record.Releasable_Reader_Open) {
        record.Releasable_Reader_Open = false;
        Release_Quietly(record.Releasable_Reader);
    }
    if (record.Writer_Open) {
        record.Writer_Open = false;
        Release_Quietly(record.Writer);
    }
}

// Drops whatever is open on the stream; a version goes uncommitted.
void Discard(File_Record& record) {
    // Readers and writers go before the version or file that handed them out.
    Release_Streams(record);
    if (record.Version_Open) {
        record.Version_Open = false;
        Release_Quietly(record.Version);
    }
    if (record.File_Open) {
        record.File_Open = false;
        record.File.Close();
    }
    if (record.Reader_Open) {
        record.Reader_Open = false;
        record.Reader.Close();
    }
}

// Needs a version or a file already open in the record. The caller must have released any earlier
// reader first, since Initialize puts a new cap in the same client.
Open_Result Start_Reading(File_Record& record) {
    try {
        Cap cap = 0;
        // The version comes first: after a Reset from writing to reading, the stream reads what it
        // has just written and not the content last committed.
        if (record.Version_Open)
            cap = record.Version.Open_Reader().Get_Interface();
        else if (record.File_Open)
            cap = record.File.Open_Reader().Get_Interface();
        else
            return Open_Result::FAILED;
        record.Releasable_Reader.Initialize(cap);
        record.Releasable_Reader_Open = true;
        return Open_Result::OPENED;
    } catch (const Invocation_Error&) {
        return Open_Result::FAILED;
    }
}

// Needs Version_Open. On failure the version stays in the record; Open discards it, while after a
// failed Reset it remains until the stream is closed or opened again.
Open_Result Start_Writing(File_Record& record, File_Mode mode) {
    try {
        const Cap cap = mode == File_Mode::APPEND_FILE ? record.Version.Append().Get_Interface()
                                                       : record.Version.Rewrite().Get_Interface();
        record.Writer.Initialize(cap);
        record.Writer_Open = true;
        return Open_Result::OPENED;
    } catch (const Invocation_Error&) {
        return Open_Result::FAILED;
    }
}

// Takes a new version of the writable file, whose own client is closed, and starts writing.
Open_Result Take_Version(File_Record& record,
                         Files::Writable_File::Client::Writable_File_Client&& file,
                         File_Mode mode) {
    // A zero cap means that the directory gave no writable client for this file, so there is
    // nothing to close either.
    if (file.Get_Interface() == 0)
        return Open_Result::NOT_ALLOWED;
    try {
        const Cap version = file.New_Version().Get_Interface();
        record.Version.Initialize(version);
        record.Version_Open = true;
    } catch (const Invocation_Error&) {
        // The file client belongs to this function and isn't in the record, so Discard would not
        // reach it. It is closed here before the error goes on to Open_Record, which turns it into
        // FAILED.
        file.Close();
        throw;
    }
    // The version is all that writing needs from here on.
    file.Close();
    return Start_Writing(record, mode);
}

// Finds the entry and opens it by kind. A directory is reported as NOT_FOUND, just like a missing
// entry, because index 0 stands for no entry and a directory is no file to read.
Open_Result Open_Reading(File_Record& record, Location& location) {
    Directory_Object& directory = Paths::Directory(location);
    const std::int32_t index = directory.Find_Entry(Paths::Name(location));
    if (index == 0)
        return Open_Result::NOT_FOUND;
    switch (directory.Entry_File_Kind(index)) {
    case File_Kind::DIRECTORY:
        return Open_Result::NOT_FOUND;
    case File_Kind::SPECIAL_FILE: {
        const Cap cap = directory.Get_Special_Reader(index).Get_Interface();
        if (cap == 0)
            return Open_Result::NOT_ALLOWED;
        // A special file has just this plain reader: no file client, no version and therefore no
        // size. It is closed in Discard and survives Release_Streams.
        record.Reader.Initialize(cap);
        record.Reader_Open = true;
        return Open_Result::OPENED;
    }
    case File_Kind::ORDINARY_FILE:
        break;
    }
    const Cap cap = directory.Get_Ordinary_File(index).Get_Interface();
    if (cap == 0)
        return Open_Result::NOT_ALLOWED;
    record.File.Initialize(cap);
    // Flagged before reading starts, so that the Discard in Open closes the file if Start_Reading
    // fails.
    record.File_Open = true;
    return Start_Reading(record);
}

Open_Result Open_Writing(File_Record& record, Location& location, File_Mode mode) {
    // Only WRITE_FILE asks for a writable location; appending works on the location as it was
    // resolved. The Use_Error is caught here because Open_Record handles just Name_Error and
    // Invocation_Error.
    if (mode == File_Mode::WRITE_FILE) {
        try {
            Paths::Make_Writable(location);
        } catch (const File_Errors::Use_Error&) {
            return Open_Result::NOT_ALLOWED;
        }
    }
    // Kind is asked after Make_Writable. The calls below rely on it: Fixed_Directory is used once
    // a plain Directory is ruled out, and Create_File needs a Writable_Directory.
    if (Paths::Kind(location) == Directory_Kind::Directory)
        return Open_Result::NOT_ALLOWED;
    const std::string& leaf = Paths::Name(location);
    const std::int32_t index = Paths::Directory(location).Find_Entry(leaf);
    if (index != 0) {
        // Directories and special files have no versions to write.
        if (Paths::Directory(location).Entry_File_Kind(index) != File_Kind::ORDINARY_FILE)
            return Open_Result::NOT_ALLOWED;
        return Take_Version(record, Paths::Fixed_Directory(location).Get_Writable_File(index),
                            mode);
    }
    // Appending never creates a file.
    if (mode == File_Mode::APPEND_FILE)
        return Open_Result::NOT_FOUND;
    // A directory of the kind between the two can rewrite its files but creates none, so a missing
    // name ends here.
    if (Paths::Kind(location) != Directory_Kind::Writable_Directory)
        return Open_Result::NOT_ALLOWED;
    return Take_Version(record, Paths::Writable_Directory(location).Create_File(leaf), mode);
}

Open_Result Open_Record(File_Record& record, std::string_view name, File_Mode mode) {
    Location location;
    try {
        std::string canonical = Paths::Parse(name);
        // A canonical path of 256 characters is accepted; one of 257 is answered as NOT_FOUND. The
        // canonical text is measured, so a short relative name can still be too long.
        if (canonical.size() > Max_Name_Length)
            return Open_Result::NOT_FOUND;
        record.Name = std::move(canonical);
        Paths::Resolve(name, location);
        // Without a name below the directory, there is no entry to look up.
        if (!Paths::Has_Name(location))
            return Open_Result::NOT_FOUND;
        if (mode == File_Mode::READ_FILE)
            return Open_Reading(record, location);
        return Open_Writing(record, location, mode);
    } catch (const File_Errors::Name_Error&) {
        return Open_Result::NOT_FOUND;
    } catch (const Invocation_Error&) {
        return Open_Result::FAILED;
    }
}

} // namespace

Open_Result Provider_Type::Open(Stream stream, std::string_view name, File_Mode mode) {
    File_Record* record = Record_Of(stream);
    if (record == nullptr)
        return Open_Result::FAILED;
    // Whatever the stream had open is dropped before the new name is even parsed, so a failed Open
    // still loses an uncommitted version.
    Discard(*record);
    const Open_Result result = Open_Record(*record, name, mode);
    // A step that failed late may have left a file or version flagged open, for example when
    // New_Version worked and Rewrite did not.
    if (result != Open_Result::OPENED)
        Discard(*record);
    return result;
}

bool Provider_Type::Exists(std::string_view name) {
    try {
        Location location;
        Paths::Resolve(name, location);
        if (!Paths::Has_Name(location))
            return false;
        // The kind is asked only for a nonzero index, as 0 is no entry.
        Directory_Object& directory = Paths::Directory(location);
        const std::int32_t index = directory.Find_Entry(Paths::Name(location));
        return index != 0 && directory.Entry_File_Kind(index) != File_Kind::DIRECTORY;
    } catch (const File_Errors::Name_Error&) {
        return false;
    } catch (const Invocation_Error&) {
        return false;
    }
}

Open_Result Provider_Type::Reset(Stream stream, File_Mode mode) {
    File_Record* record = Record_Of(stream);
    if (record == nullptr)
        return Open_Result::FAILED;
    // The old reader or writer must go first, because a new one is put into the same client below.
    Release_Streams(*record);
    if (mode == File_Mode::READ_FILE) {
        // A special file's reader carries on where it is; nothing is reopened.
        if (record->Reader_Open)
            return Open_Result::OPENED;
        return Start_Reading(*record);
    }
    // The version taken at Open is used again, so switching from writing to reading and back stays
    // within one version, which a later Close can commit.
    if (record->Version_Open)
        return Start_Writing(*record, mode);
    // The stream was reading: the same file is opened again for writing.
    const std::string name = record->Name;
    // The name has to be a copy: Open_Record assigns to record.Name and then still reads the name
    // it was passed, so a view of the record's own string would no longer be valid.
    return Open(stream, name, mode);
}

int Provider_Type::Read(Stream stream, std::span<std::uint8_t, File_Streams::Buffer_Size> buffer) {
    File_Record* record = Record_Of(stream);
    if (record == nullptr)
        return 0;
    try {
        std::uint64_t count = 0;
        if (record->Releasable_Reader_Open)
            count = record->Releasable_Reader.Read(buffer);
        else if (record->Reader_Open)
            count = record->Reader.Read(buffer);
        // Clamped, so the result never exceeds the buffer. A result of 0 may mean that nothing was
        // read, that nothing is open for reading or that the call failed.
        return static_cast<int>(std::min<std::uint64_t>(count, buffer.size()));
    } catch (const Invocation_Error&) {
        return 0;
    }
}

bool Provider_Type::Write(Stream stream, std::span<const std::uint8_t> bytes) {
    File_Record* record = Record_Of(stream);
    if (record == nullptr || !record->Writer_Open)
        return false;
    // Pieces that fit the invoke buffer; an empty write still goes out.
    const std::size_t piece = std::max<std::size_t>(System_Calls::Buffer_Length(), 1);
    try {
        std::size_t done = 0;
        // With a piece of 1024, 2500 bytes go out as 1024, 1024 and 452. The test at the end lets
        // an empty write make its one call, and a piece of at least 1 ensures that the loop moves
        // on. If a later piece fails, the earlier ones have already been sent.
        do {
            const std::size_t count = std::min(piece, bytes.size() - done);
            record->Writer.Write(bytes.subspan(done, count));
            done += count;
        } while (done < bytes.size());
        return true;
    } catch (const Invocation_Error&) {
        return false;
    }
}

File_Streams::File_Size Provider_Type::Size(Stream stream) {
    File_Record* record = Record_Of(stream);
    if (record == nullptr)
        return {};
    try {
        // While a version is open its own size counts, including what has been written to it.
        if (record->Version_Open)
            return {record->Version.Size(), true};
        if (record->File_Open)
            return {record->File.Size(), true};
    } catch (const Invocation_Error&) {
    }
    return {};
}

// Returns false for a stream out of range or a failed commit. In the latter case everything is
// released all the same, so the caller can't try the commit again.
bool Provider_Type::Close(Stream stream, bool commit) {
    File_Record* record = Record_Of(stream);
    if (record == nullptr)
        return false;
    // The writer is released before the commit, and the version after it, in Discard.
    Release_Streams(*record);
    bool committed = true;
    if (commit && record->Version_Open) {
        try {
            record->Version.Commit();
        } catch (const Invocation_Error&) {
            committed = false;
        }
    }
    Discard(*record);
    return committed;
}

void Install() {
    if (installed)
        return;
    // The flag is set last, so if registering throws, a later call tries again.
    File_Streams::Set_Provider(std::make_unique<Provider_Type>());
    installed = true;
}

bool Installed() {
    return installed;
}

} // namespace Vorn::Paths::Text_Files
