// The stream slots of handles 1 to 11 and the stdio-style operations over them.
#include "library/runtime/crtl_stdio.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_client.hpp"
#include "library/runtime/crtl.hpp"
#include "library/runtime/standard_streams.hpp"

namespace Vorn::Crtl::Stdio {

namespace {

using File_Streams::File_Mode;
using File_Streams::Open_Result;
namespace Codes = Crtl::Errno_Codes;

// What one handle has buffered, plus its flags and offset. The output and input buffers are
// separate, and position counts bytes handed over to or taken from the caller, so it runs ahead of
// the provider while writing and behind it while reading. Fread of 10 bytes from a fresh file may
// fill input with 1024, yet position is 10.
struct Slot {
    std::array<std::uint8_t, Buffer_Size> output{};
    std::size_t output_count = 0;
    std::array<std::uint8_t, Buffer_Size> input{};
    std::size_t input_next = 0; // the next unread byte; the input is empty when next >= last
    std::size_t input_last = 0;
    bool pushed = false;
    // Holds a value to read only while pushed is true.
    std::uint8_t pushed_byte = '\n';
    bool end_of_file = false;
    bool error = false;
    std::int64_t position = 0;
    // The offset the next read has to reach, or -1 when none is pending; 0 is a real target, so it
    // cannot stand for none.
    std::int64_t seek_target = -1;
    bool at_line_start = true;
};

// Indexed by the handle itself, so entry 0 belongs to no stream. Being constant-initialised, the
// slots are ready before any constructor of a static object runs.
constinit std::array<Slot, Last_Stream + 1> slots{};

bool Is_Standard(Stream stream) {
    return stream >= 1 && stream <= 3;
}

// Raises only for a negative handle, which would turn into a huge index once cast to an unsigned
// type. Other unusable handles are left to the caller, which answers them with a return value.
void Check_Handle(Stream stream) {
    if (stream < 0)
        throw Range_Error("negative stream handle " + std::to_string(stream));
}

// Valid handles are the standard streams and the open file streams.
Slot* Valid(Stream stream) {
    Check_Handle(stream);
    if (Is_Standard(stream) || File_Streams::Is_Open(stream))
        return &slots[static_cast<std::size_t>(stream)];
    return nullptr;
}

Slot* Bad_Handle() {
    Crtl::Set_Errno(Codes::Bad_Handle);
    return nullptr;
}

// As Valid, but a bad handle also sets errno. The queries that must leave errno alone, such as
// feof and ferror, call Valid directly.
Slot* Find(Stream stream) {
    Slot* slot = Valid(stream);
    return slot != nullptr ? slot : Bad_Handle();
}

// A released stream still counts as open in the table, so both tests are needed before the
// provider is asked to read or write.
bool Is_Live_File(Stream stream) {
    return File_Streams::Is_Open(stream) && !File_Streams::Is_Released(stream);
}

// Every handle other than 1 and 2 gets the standard error cap, so callers must have ruled out file
// streams first.
Invocation::Cap Standard_Cap(Stream stream) {
    switch (stream) {
    case 1:
        return Standard_Streams::Standard_Input();
    case 2:
        return Standard_Streams::Standard_Output();
    default:
        return Standard_Streams::Standard_Error();
    }
}

void Flush(Stream stream, Slot& slot) {
    if (slot.output_count == 0)
        return;
    std::span<const std::uint8_t> pending(slot.output.data(), slot.output_count);
    if (File_Streams::Is_File_Stream(stream)) {
        // A failed write only marks the slot. Flush returns nothing, so callers that report
        // failures look at the error flag afterwards.
        if (Is_Live_File(stream) && !File_Streams::Provider().Write(stream, pending))
            slot.error = true;
    } else if (Invocation::Cap cap = Standard_Cap(stream); cap != 0) {
        System_Calls::Client::Send_String(
            cap, {reinterpret_cast<const char*>(pending.data()), pending.size()});
    }
    // The count goes back to 0 whatever became of the bytes: Put_Byte stores before it looks at
    // the count and relies on a flush having made room.
    slot.output_count = 0;
}

// Expects room for at least one byte and leaves room for the next: the 1024th byte lands at index
// 1023, brings the count to 1024 and is flushed at once. A flush here can fail, so fputc and
// fwrite test the error flag again after calling it.
void Put_Byte(Stream stream, Slot& slot, std::uint8_t byte) {
    slot.output[slot.output_count++] = byte;
    ++slot.position;
    slot.at_line_start = byte == '\n';
    if (slot.output_count == Buffer_Size || (Is_Standard(stream) && byte == '\n'))
        Flush(stream, slot);
}

void Empty_Input(Slot& slot) {
    slot.input_next = 0;
    slot.input_last = 0;
}

// A reply or a provider that claims more bytes than there is room for, or than came, is a
// failure of the stream and its end; nothing is read from beyond the buffer.
void Input_Failed(Slot& slot) {
    Empty_Input(slot);
    slot.error = true;
}

void Fill_Standard_Input(Slot& slot) {
    Invocation::Cap cap = Standard_Streams::Standard_Input();
    // Without a cap the input stays as empty as Fill left it, which the reader sees as the end of
    // the input and not as an error.
    if (cap == 0)
        return;
    Invocation::Invocation_Record record;
    System_Calls::Initialize_Send(record, cap);
    System_Calls::Receive_Buffer(record, Buffer_Size);
    // The one word asked for is the byte count of the reply; the bytes themselves arrive in the
    // buffer.
    System_Calls::Receive_Words(record, 1);
    System_Calls::Invoke_Capability(record);
    if (Invocation::Failed(record))
        return Input_Failed(slot);
    std::int32_t count = System_Calls::Get_Integer_32(record, 0);
    // The sign is tested first because a negative count would become a very large one in the cast.
    if (count < 0 || static_cast<std::size_t>(count) > Buffer_Size)
        return Input_Failed(slot);
    // When the reply carries a buffer, the count may not exceed what that buffer holds: a count of
    // 10 with a length of 4 is a failed read.
    if (Invocation::Has_Flag(record, Invocation::Invocation_Flag::SEND_BUFFER) &&
        static_cast<Invocation::Word>(count) > record.Buffer_Length)
        return Input_Failed(slot);
    std::span<char> target(reinterpret_cast<char*>(slot.input.data()), slot.input.size());
    std::size_t copied = System_Calls::Copy_Text(record, count, target);
    // The smaller of the two numbers keeps input_last from covering bytes that were not copied in
    // this call.
    slot.input_last = std::min(copied, static_cast<std::size_t>(count));
}

// Replaces the input buffer, so callers use up or give up the unread bytes first. It reports
// through input_last alone: 0 afterwards means that nothing came, whether by the end, a failure,
// or a stream that cannot be read.
void Fill(Stream stream, Slot& slot) {
    Empty_Input(slot);
    if (File_Streams::Is_File_Stream(stream)) {
        if (!Is_Live_File(stream) || File_Streams::Mode(stream) != File_Mode::READ_FILE)
            return;
        int count = File_Streams::Provider().Read(stream, slot.input);
        // A count of 0 is the plain end and a negative one a failure. Both leave input_last at 0,
        // but only the failure sets the error flag.
        if (count < 0 || static_cast<std::size_t>(count) > Buffer_Size)
            return Input_Failed(slot);
        slot.input_last = static_cast<std::size_t>(count);
        return;
    }
    // Handles 2 and 3 fall through with empty input, so reading from them meets the end at once.
    if (stream == Standard_Input_Stream)
        Fill_Standard_Input(slot);
}

// Reads the file again from its first byte; false when the provider cannot reopen it.
bool Reread(Stream stream, Slot& slot) {
    // The buffered bytes and the byte given back belong to the old place in the file and would
    // otherwise be read as its beginning.
    Empty_Input(slot);
    slot.pushed = false;
    slot.end_of_file = false;
    slot.position = 0;
    return File_Streams::Provider().Reset(stream, File_Mode::READ_FILE) == Open_Result::OPENED;
}

// Reaches a pending seek target: backwards by reopening the file, forwards by reading.
void Settle(Stream stream, Slot& slot) {
    // Standard streams return here, as do file streams with no seek pending, so each read can call
    // this at little cost.
    if (!File_Streams::Is_File_Stream(stream) || slot.seek_target < 0)
        return;
    // Only a target behind the position needs the file reopened. With position 100 and target 40
    // the file restarts at 0 and 40 bytes are skipped; with target 100 nothing is read.
    if (slot.seek_target < slot.position && !Reread(stream, slot)) {
        slot.error = true;
        slot.seek_target = -1;
        return;
    }
    while (slot.position < slot.seek_target) {
        if (slot.pushed) {
            slot.pushed = false;
            ++slot.position;
            continue;
        }
        if (slot.input_next < slot.input_last) {
            // Skips what is left in the buffer or what is left to the target, whichever is less.
            // From position 100 with 924 bytes unread and target 2500, the first skip is 924
            // (position 1024), and after full refills come 1024 (2048) and 452 (2500).
            auto skip =
                std::min<std::int64_t>(static_cast<std::int64_t>(slot.input_last - slot.input_next),
                                       slot.seek_target - slot.position);
            slot.input_next += static_cast<std::size_t>(skip);
            slot.position += skip;
            continue;
        }
        Fill(stream, slot);
        // The file ended or failed before the target. The position stays where the bytes ran out,
        // and the read that follows finds the end by itself.
        if (slot.input_last == 0)
            break;
    }
    slot.seek_target = -1;
}

// The next byte, or -1 at the end (the end-of-file flag is then set).
int Next_Byte(Stream stream, Slot& slot) {
    // A pending seek has to be carried out before the pushed byte or the buffer is looked at,
    // since both may lie before the target.
    Settle(stream, slot);
    if (slot.pushed) {
        slot.pushed = false;
        ++slot.position;
        return slot.pushed_byte;
    }
    if (slot.input_next >= slot.input_last) {
        Fill(stream, slot);
        if (slot.input_last == 0) {
            // The flag records the end but does not block later reads: the next call tries to fill
            // the buffer again. A failed fill also arrives here, with the error flag set as well.
            slot.end_of_file = true;
            return End_Of_File;
        }
    }
    ++slot.position;
    return slot.input[slot.input_next++];
}

// True when a byte can be handed out without asking the provider or the standard input cap.
bool Buffered(const Slot& slot) {
    return slot.pushed || slot.input_next < slot.input_last;
}

File_Mode Mode_Of(std::string_view mode) {
    // Only the exact text "r+" appends; "r+b" and "rb+" read. For 'a' and 'w' the first character
    // decides, so "w+" writes.
    if ((!mode.empty() && mode.front() == 'a') || mode == "r+")
        return File_Mode::APPEND_FILE;
    if (!mode.empty() && mode.front() == 'w')
        return File_Mode::WRITE_FILE;
    return File_Mode::READ_FILE;
}

int Open_Errno(Open_Result result) {
    switch (result) {
    case Open_Result::NOT_FOUND:
        return Codes::No_Such_File;
    case Open_Result::NOT_ALLOWED:
        return Codes::Not_Allowed;
    default:
        return Codes::Input_Output;
    }
}

// After Open or Reset succeeded: the table entry, and an appending stream starts at the end.
void Start_Stream(Stream stream, File_Mode mode) {
    // The table entry is made only after the provider has opened the file; until then the handle
    // counts as free.
    File_Streams::Set_Open(stream, mode);
    Slot& slot = slots[static_cast<std::size_t>(stream)];
    slot.position = 0;
    slot.seek_target = -1;
    if (mode == File_Mode::APPEND_FILE) {
        // An appending stream counts from the present end: for a file of 500 bytes, ftell64 gives
        // 500 before the first write. When the size is not known, counting starts at 0.
        File_Streams::File_Size size = File_Streams::Provider().Size(stream);
        if (size.Known && size.Size >= 0)
            slot.position = size.Size;
    }
}

// Drops everything in the slot, unwritten output included, so a stream with pending output must be
// flushed before this.
void Reset_Slot(Stream stream) {
    slots[static_cast<std::size_t>(stream)] = Slot{};
}

// size x count, unless it does not fit.
bool Total(std::size_t size, std::size_t count, std::size_t& total) {
    // The builtin reports overflow instead of wrapping, so a huge size and count cannot turn into
    // a small total that looks valid.
    if (__builtin_mul_overflow(size, count, &total)) {
        Crtl::Set_Errno(Codes::Invalid_Argument);
        return false;
    }
    return true;
}

int Fail(int code) {
    Crtl::Set_Errno(code);
    return -1;
}

Stream Fail_Stream(int code) {
    Crtl::Set_Errno(code);
    return Null_Stream;
}

} // namespace

Stream fopen(std::string_view name, std::string_view mode) {
    if (!File_Streams::Has_Provider())
        return Fail_Stream(Codes::No_Such_File);
    if (name.size() > Max_Name_Length)
        return Fail_Stream(Codes::Name_Too_Long);
    // Takes the lowest free handle, so a closed one is soon used again.
    Stream stream = File_Streams::First_File_Stream;
    while (stream <= File_Streams::Last_File_Stream && File_Streams::Is_Open(stream))
        ++stream;
    if (stream > File_Streams::Last_File_Stream)
        return Fail_Stream(Codes::Too_Many_Open);
    File_Mode file_mode = Mode_Of(mode);
    // Clears the slot before opening, so that the new file does not inherit flags or bytes from an
    // earlier use of the handle.
    Reset_Slot(stream);
    Open_Result result = File_Streams::Provider().Open(stream, name, file_mode);
    if (result != Open_Result::OPENED)
        return Fail_Stream(Open_Errno(result));
    Start_Stream(stream, file_mode);
    return stream;
}

Stream freopen(std::string_view, std::string_view mode, Stream stream) {
    Check_Handle(stream);
    // Standard streams fail here too, since only handles in the file table can be reopened.
    if (!Is_Live_File(stream))
        return Fail_Stream(Codes::Bad_Handle);
    File_Mode file_mode = Mode_Of(mode);
    // What was written so far goes out before the file starts again.
    Flush(stream, slots[static_cast<std::size_t>(stream)]);
    Reset_Slot(stream);
    Open_Result result = File_Streams::Provider().Reset(stream, file_mode);
    if (result != Open_Result::OPENED) {
        // After a failed reset the handle is closed, and the caller must not go on using it.
        File_Streams::Set_Closed(stream);
        Reset_Slot(stream);
        return Fail_Stream(Open_Errno(result));
    }
    Start_Stream(stream, file_mode);
    return stream;
}

int fclose(Stream stream) {
    Check_Handle(stream);
    // Handle 0 also comes this way, so closing it flushes all streams.
    if (!File_Streams::Is_Open(stream))
        return fflush(stream);
    Slot& slot = slots[static_cast<std::size_t>(stream)];
    bool commit = File_Streams::Take_Commit(stream);
    // Must come before the close: the last bytes may fail to go out, and that failure decides
    // whether the file is committed.
    Flush(stream, slot);
    bool released = File_Streams::Is_Released(stream);
    bool failed = false;
    if (!released) {
        File_Streams::File_Provider& provider = File_Streams::Provider();
        // A stream whose writes failed is closed without commit, and the close says so: the
        // new version was not made.
        bool committed = provider.Close(stream, commit && !slot.error);
        // A failure is reported only when a commit was asked for; a stream closed without that
        // mark answers 0 even after a failed write.
        failed = commit && (slot.error || !committed);
    }
    // Done in each outcome, so the handle is free again even when the result is -1.
    File_Streams::Set_Closed(stream);
    Reset_Slot(stream);
    return failed ? Fail(Codes::Input_Output) : 0;
}

int fflush(Stream stream) {
    Check_Handle(stream);
    if (stream == Null_Stream) {
        for (Stream each = 1; each <= Last_Stream; ++each)
            if (Valid(each) != nullptr)
                Flush(each, slots[static_cast<std::size_t>(each)]);
        // A write that failed in the loop does not show in this answer; it stays in the error flag
        // of its own stream.
        return 0;
    }
    Slot* slot = Find(stream);
    if (slot == nullptr)
        return -1;
    Flush(stream, *slot);
    // The error flag outlasts the call, so each later flush of the stream fails as well until
    // clearerr or rewind resets it.
    return slot->error ? Fail(Codes::Input_Output) : 0;
}

int fgetc(Stream stream) {
    Slot* slot = Find(stream);
    return slot == nullptr ? End_Of_File : Next_Byte(stream, *slot);
}

Immediate_Byte getc_immediate(Stream stream) {
    int byte = fgetc(stream);
    // The default value says End and not Available. A bad handle gives the same answer, with errno
    // set.
    if (byte == End_Of_File)
        return {};
    return {.Byte = static_cast<std::uint8_t>(byte), .End = false, .Available = true};
}

Immediate_Byte getc_immediate_nowait(Stream stream) {
    Slot* slot = Find(stream);
    if (slot == nullptr)
        return {};
    // Neither the end nor a byte: finding out more would mean a read, which may wait.
    if (!Buffered(*slot))
        return {.Byte = 0, .End = false, .Available = false};
    return getc_immediate(stream);
}

char* fgets(char* buffer, int size, Stream stream) {
    Slot* slot = Find(stream);
    if (slot == nullptr || size < 2)
        return nullptr;
    int length = 0;
    // One place is kept for the zero byte. For the line "ab" with its line feed and size 3, this
    // call gives "ab" and the next one the line feed alone.
    while (length < size - 1) {
        int byte = Next_Byte(stream, *slot);
        if (byte == End_Of_File)
            break;
        buffer[length++] = static_cast<char>(byte);
        if (byte == '\n')
            break;
    }
    // Nothing has been stored at this point, so the caller's buffer is unchanged when null is
    // returned.
    if (length == 0)
        return nullptr;
    buffer[length] = '\0';
    return buffer;
}

std::size_t fread(void* buffer, std::size_t size, std::size_t count, Stream stream) {
    return fread(buffer, 0, size, count, stream);
}

std::size_t fread(void* buffer, std::size_t index, std::size_t size, std::size_t count,
                  Stream stream) {
    std::size_t total = 0;
    if (!Total(size, count, total))
        return 0;
    Slot* slot = Find(stream);
    // A size of 0 has to leave here, because the result is divided by it below.
    if (slot == nullptr || size == 0)
        return 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer) + index;
    std::size_t read = 0;
    while (read < total) {
        int byte = Next_Byte(stream, *slot);
        if (byte == End_Of_File)
            break;
        bytes[read++] = static_cast<std::uint8_t>(byte);
    }
    // Bytes of an incomplete last element are in the buffer and consumed, but not counted: with
    // size 4 and 10 bytes left, the answer is 2 and the stream is at its end.
    return read / size;
}

int ungetc(int byte, Stream stream) {
    if (byte == End_Of_File) {
        Check_Handle(stream);
        return End_Of_File;
    }
    if (byte < 0 || byte > 255)
        throw Range_Error("byte out of range: " + std::to_string(byte));
    Slot* slot = Find(stream);
    if (slot == nullptr)
        return End_Of_File;
    // The seek is settled first so that the byte given back lies in front of the target; a seek
    // still pending would be carried out by the next read, before that byte is looked at.
    Settle(stream, *slot);
    // Only one byte can be given back before the next read.
    if (slot->pushed)
        return End_Of_File;
    slot->pushed = true;
    slot->pushed_byte = static_cast<std::uint8_t>(byte);
    // There is a byte to read again, so the stream is no longer at its end.
    slot->end_of_file = false;
    if (slot->position > 0)
        --slot->position;
    return byte;
}

int fputc(int byte, Stream stream) {
    if (byte < 0 || byte > 255)
        throw Range_Error("byte out of range: " + std::to_string(byte));
    Slot* slot = Find(stream);
    if (slot == nullptr)
        return End_Of_File;
    // A failed stream takes no more bytes until clearerr or rewind resets the flag.
    if (slot->error)
        return Fail(Codes::Input_Output);
    Put_Byte(stream, *slot, static_cast<std::uint8_t>(byte));
    if (stream == Standard_Error_Stream)
        Flush(stream, *slot);
    // Tested again because the byte may have triggered a flush that failed.
    return slot->error ? Fail(Codes::Input_Output) : byte;
}

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, Stream stream) {
    std::size_t total = 0;
    if (!Total(size, count, total))
        return 0;
    Slot* slot = Find(stream);
    if (slot == nullptr)
        return 0;
    if (slot->error) {
        Crtl::Set_Errno(Codes::Input_Output);
        return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // The loop does not stop at a failed flush; the test after it turns any failure into a result
    // of 0.
    for (std::size_t i = 0; i < total; ++i)
        Put_Byte(stream, *slot, bytes[i]);
    if (stream == Standard_Error_Stream)
        Flush(stream, *slot);
    // A write that failed on the way is not reported as done.
    if (slot->error) {
        Crtl::Set_Errno(Codes::Input_Output);
        return 0;
    }
    return count;
}

int fseek(Stream stream, std::int32_t offset, int origin) {
    return fseek64(stream, offset, origin);
}

// Checks and records the target but moves nothing: the file is reopened or read ahead only when a
// read calls Settle. An error found at that stage therefore shows in the stream's flags, not in
// the result here.
int fseek64(Stream stream, std::int64_t offset, int origin) {
    Check_Handle(stream);
    if (!File_Streams::Is_Open(stream))
        return Fail(Codes::Cannot_Seek);
    Slot& slot = slots[static_cast<std::size_t>(stream)];
    File_Mode mode = File_Streams::Mode(stream);
    bool reading = mode == File_Mode::READ_FILE;
    // Going back or measuring from the end means reopening or knowing the size: a released
    // stream can do neither, nor one whose provider does not know its size.
    auto known_size = [&](std::int64_t& size) {
        if (File_Streams::Is_Released(stream))
            return false;
        File_Streams::File_Size answer = File_Streams::Provider().Size(stream);
        size = answer.Size;
        return answer.Known && answer.Size >= 0;
    };
    std::int64_t from = 0;
    switch (origin) {
    case Seek_Set:
        break;
    case Seek_Current:
        // A pending target counts as the current place: a seek to 100 followed by 20 from the
        // current place gives 120, with nothing read in between.
        from = slot.seek_target >= 0 ? slot.seek_target : slot.position;
        break;
    case Seek_End:
        // For a stream being written, the end is the place reached so far, so the provider is not
        // asked for a size.
        if (!reading)
            from = slot.position;
        else if (!known_size(from))
            return Fail(Codes::Cannot_Seek);
        break;
    default:
        return Fail(Codes::Invalid_Argument);
    }
    std::int64_t target = 0;
    // Catches both a sum beyond 64 bits and a place before the first byte, such as offset -30 from
    // position 20.
    if (__builtin_add_overflow(from, offset, &target) || target < 0)
        return Fail(Codes::Invalid_Argument);
    // Written streams cannot move. Only a seek to the place they are at succeeds, for example
    // offset 0 from the current place.
    if (!reading && target != slot.position)
        return Fail(Codes::Invalid_Argument);
    // Going back needs the file reopened, so it is refused now for a stream that known_size
    // rejects. The size itself is not used, and a seek from the end has already passed the same
    // test.
    if (reading && origin != Seek_End && target < slot.position) {
        std::int64_t size = 0;
        if (!known_size(size))
            return Fail(Codes::Cannot_Seek);
    }
    slot.seek_target = target;
    slot.pushed = false;
    return 0;
}

std::int64_t ftell64(Stream stream) {
    Check_Handle(stream);
    if (!File_Streams::Is_Open(stream))
        return Fail(Codes::Cannot_Seek);
    const Slot& slot = slots[static_cast<std::size_t>(stream)];
    // Gives the place the last seek asked for, even though no read has gone there yet.
    return slot.seek_target >= 0 ? slot.seek_target : slot.position;
}

std::int32_t ftell(Stream stream) {
    std::int64_t offset = ftell64(stream);
    // Offsets above 2147483647 do not fit the result and give -1 with errno 22. The -1 of a failed
    // ftell64 passes through unchanged.
    if (offset > std::numeric_limits<std::int32_t>::max())
        return Fail(Codes::Invalid_Argument);
    return static_cast<std::int32_t>(offset);
}

void rewind(Stream stream) {
    Slot* slot = Valid(stream);
    if (slot == nullptr)
        return;
    slot->end_of_file = false;
    slot->error = false;
    // For standard, released and written streams only the flags are reset; nothing moves.
    if (!Is_Live_File(stream) || File_Streams::Mode(stream) != File_Mode::READ_FILE)
        return;
    slot->seek_target = -1;
    // Unlike a seek to 0, this reopens the file at once, so a failure already shows in ferror
    // after the call.
    if (!Reread(stream, *slot))
        slot->error = true;
}

bool feof(Stream stream) {
    Slot* slot = Valid(stream);
    return slot != nullptr && slot->end_of_file;
}

bool ferror(Stream stream) {
    Slot* slot = Valid(stream);
    return slot != nullptr && slot->error;
}

void clearerr(Stream stream) {
    if (Slot* slot = Valid(stream)) {
        slot->end_of_file = false;
        slot->error = false;
    }
}

int fileno(Stream stream) {
    // Descriptors are handles less one: 1 to 3 become 0 to 2, and the first file stream, 4,
    // becomes 3.
    return Find(stream) == nullptr ? -1 : stream - 1;
}

Stream fdopen(int descriptor) {
    // Turns back only the three standard descriptors; those of file streams are refused, although
    // fileno gives them out.
    if (descriptor < 0 || descriptor > 2)
        return Fail_Stream(Codes::Bad_Handle);
    return descriptor + 1;
}

bool file_exists(std::string_view name) {
    if (!File_Streams::Has_Provider() || name.size() > Max_Name_Length)
        return false;
    return File_Streams::Provider().Exists(name);
}

bool isatty(int descriptor) {
    return descriptor >= 0 && descriptor <= 2;
}

bool is_regular_file(int descriptor) {
    // The range is tested before 1 is added, so the largest int cannot overflow; descriptor 10 is
    // the last one accepted, for handle 11.
    return descriptor >= 0 && descriptor < Last_Stream && File_Streams::Is_Open(descriptor + 1);
}

bool Is_File(Stream stream) {
    return File_Streams::Is_Open(stream);
}

int unlink(std::string_view) {
    return Fail(Codes::Not_Allowed);
}

Stream tmpfile() {
    return Fail_Stream(Codes::Not_Implemented);
}

int setvbuf(Stream, char*, int, std::size_t) {
    return 0;
}

std::string_view Full_Name(std::string_view name) {
    return name;
}

bool Is_Not_Found(int errno_value) {
    return errno_value == Codes::No_Such_File;
}

bool Is_Pipe(int) {
    return false;
}

bool At_Line_Start(Stream stream) {
    Check_Handle(stream);
    // Handles past the last slot answer true before the array is indexed. Open streams are not
    // required, and a file handle that has been closed answers true because its slot was reset.
    return stream > Last_Stream || slots[static_cast<std::size_t>(stream)].at_line_start;
}

} // namespace Vorn::Crtl::Stdio
