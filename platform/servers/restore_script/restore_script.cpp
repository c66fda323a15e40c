// The scripted restore's calls and the streams it serves.
#include "platform/servers/restore_script/restore_script.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "library/devices/port_io.hpp"
#include "library/interfaces/screens/terminal.hpp"
#include "library/interfaces/streams/reader.hpp"
#include "library/interfaces/streams/writer.hpp"
#include "library/kernel/system_calls.hpp"
#include "programs/restore/confirmation.hpp"

namespace Vorn::Restore_Script {

namespace SC = System_Calls;
namespace Inv = Invocation;
namespace Reader = Interfaces::Streams::Reader;
namespace Writer = Interfaces::Streams::Writer;
namespace Terminal = Interfaces::Screens::Terminal;
namespace Ports = Devices::Port_IO;
using Inv::Cap;
using Inv::Error_Kind;
using Inv::Invocation_Flag;
using Inv::Invocation_Record;
using Inv::Word;

namespace {

// Restore's caps as init gives them: cap 1 the create-endpoint cap, cap 2 the get method of the
// cap set holding the rest; the fifth of those is the send cap of init's request endpoint.
constexpr Cap Create_Endpoint_Cap = 1;
constexpr Cap Cap_Set_Get = 2;
constexpr Word Request_Endpoint_Position = 5;
// In the install build: console 1 (the console module's Writer) first, the keyboard
// controller's status and data ports 23rd and 24th.
constexpr Word Console_Position = 1;
constexpr Word Keyboard_Status_Position = 23;
constexpr Word Keyboard_Data_Position = 24;

// Restore's action codes and outcomes.
constexpr Word Copy_Action = 2;
constexpr Word Console_Lock_Action = 99;
constexpr Word Restored = 1;
constexpr Word Updated = 2;
constexpr Word Commands_Installed = 3;
constexpr Word Installed = 0;

// Streams are never given back, so this is the total for one run. The two programs of a fresh
// install take two each, which leaves 60 for library files.
constexpr std::size_t Max_Streams = 64;
constexpr std::size_t Max_Path = 512;
constexpr std::size_t Max_List = 16384;

alignas(16) std::array<std::uint8_t, 4096> invoke_buffer{};
// Holds the bytes of one reply or one console write at a time, which is enough because Serve sends
// each reply before it receives the next call.
alignas(16) std::array<std::uint8_t, 4096> page{};

// A stream init reads: a host file from its start.
struct Stream {
    int Fd = -1;
    std::uint64_t Size = 0;
    std::uint64_t Position = 0;
    Cap Interface = 0; // the cap init is given
    Cap Read_Method = 0;
};
// One element more than Max_Streams, because element 0 stays unused. An identifier is known to
// Serve once stream_count has reached it.
std::array<Stream, Max_Streams + 1> streams{}; // by identifier, from 1
std::size_t stream_count = 0;

std::array<char, Max_Path> media{}; // the install media's tree, with a trailing '/'
std::size_t media_length = 0;

// The console handed over to init: a terminal over the keyboard controller (typed lines, from
// vorn boot's --keys) and console 1 (what is written on it, with the typed lines echoed).
constexpr Word Terminal_Identifier = 1000;
// Characters of a line without its line feed; Line has one place more, so Enter always fits.
constexpr std::size_t Max_Line = 256;
// Reads of the status port without a key after which the input counts as ended.
constexpr int Idle_Polls = 20000;
// State of the one terminal served. Given never passes Length, and when the two are equal the next
// read types a new line. Interface stays 0 until the console is handed over, and Serve tests it
// for that.
struct Keyboard_Terminal {
    Cap Interface = 0;
    std::array<Cap, Terminal::Terminal_Method_Count> Methods{};
    Cap Status = 0;
    Cap Data = 0;
    Cap Console_Write = 0;
    bool Echo = true;
    std::array<char, Max_Line + 1> Line{};
    std::size_t Length = 0; // the line typed, with its line feed
    std::size_t Given = 0;  // how much of it was read
};
Keyboard_Terminal terminal{};

// Asks the cap set for the cap at a position. A failed call and a reply without a cap both give 0,
// which callers take as no cap.
Cap Cap_At(Word position) {
    Invocation_Record record;
    SC::Initialize_Send(record, Cap_Set_Get);
    SC::Send_Word(record, position);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record) || Inv::Sent_Cap_Count(record) < 1)
        return 0;
    return record.Caps[0];
}

// Calls through the new cap arrive in Serve with this endpoint and identifier, which is how one
// loop tells the streams and the terminal apart.
Cap New_Endpoint(std::uint64_t endpoint, Word identifier) {
    Invocation_Record record;
    SC::Initialize_Send(record, Create_Endpoint_Cap);
    SC::Send_Word_64(record, endpoint);
    SC::Send_Word(record, identifier);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record) || Inv::Sent_Cap_Count(record) < 1)
        return 0;
    return record.Caps[0];
}

// The install media's tree: install-media/tree/vorn/install/ of the build, found from this
// program's own place in the build's install folder.
bool Find_Media() {
    std::array<char, Max_Path> self{};
    // readlink writes no terminating zero, so the path is taken by the length it returns.
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0)
        return false;
    std::string_view path(self.data(), static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return false;
    // Cuts the program's name but keeps the slash: /b/install/prog becomes /b/install/, and the
    // ".." of the appended tree then leads to /b/install-media/tree/vorn/install/.
    path = path.substr(0, slash + 1);
    constexpr std::string_view tree = "../install-media/tree/vorn/install/";
    if (path.size() + tree.size() >= media.size())
        return false;
    std::memcpy(media.data(), path.data(), path.size());
    std::memcpy(media.data() + path.size(), tree.data(), tree.size());
    media_length = path.size() + tree.size();
    media[media_length] = '\0';
    return true;
}

// A stream of the media's file at the relative path; 0 when it cannot be opened.
Cap Open_Stream(std::string_view name, std::uint64_t& size) {
    size = 0;
    // The comparison with >= keeps one byte for the terminating zero, which the zeroed path array
    // supplies.
    if (stream_count == Max_Streams || media_length + name.size() >= Max_Path)
        return 0;
    std::array<char, Max_Path> path{};
    std::memcpy(path.data(), media.data(), media_length);
    std::memcpy(path.data() + media_length, name.data(), name.size());
    const int fd = open(path.data(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat status {};
    // The size is announced to init and also ends the reads, so anything without a plain file
    // size, such as a folder, is turned away.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return 0;
    }
    const Word identifier = static_cast<Word>(stream_count + 1);
    Stream& stream = streams[identifier];
    stream.Interface = New_Endpoint(Reader::Reader_Interface, identifier);
    stream.Read_Method = New_Endpoint(Reader::Read_Endpoint, identifier);
    if (stream.Interface == 0 || stream.Read_Method == 0) {
        close(fd);
        return 0;
    }
    stream.Fd = fd;
    stream.Size = static_cast<std::uint64_t>(status.st_size);
    // Counted only now that the file and both caps are in place: a failure before this leaves the
    // slot to the next file.
    ++stream_count;
    size = stream.Size;
    return stream.Interface;
}

// One call to init: the words, the caps and the text. A call that waits is answered by init;
// one that does not lets this program serve its streams while init reads them.
enum class Waiting : std::uint8_t { WAITS, DOES_NOT_WAIT };

void Call_Init(Cap request, std::initializer_list<Word> words, std::initializer_list<Cap> caps,
               std::string_view text, Waiting waiting) {
    Invocation_Record record;
    SC::Initialize_Send(record, request);
    // Without these flags the call has no answer to wait for. A call that hands over streams must
    // go this way, since reads are answered only in Serve, which starts after the last call: init
    // reading a stream while this program waits for init would leave both stuck.
    if (waiting == Waiting::DOES_NOT_WAIT) {
        Inv::Clear_Flag(record, Invocation_Flag::BLOCK);
        Inv::Clear_Flag(record, Invocation_Flag::CREATE_REPLY_CAP);
    }
    for (const Word word : words)
        SC::Send_Word(record, word);
    for (const Cap cap : caps)
        SC::Send_Cap(record, cap);
    if (!text.empty())
        SC::Send_Text(record, text);
    SC::Invoke_Capability(record);
}

// Starts a program init starts from its image: the caps file as the request list and the
// executable as the image.
void Start_From_Image(Cap request, std::string_view name, std::string_view text) {
    std::array<char, 128> caps_name{};
    std::array<char, 128> image_name{};
    const std::string_view bin = "bin/";
    // The 5 is the length of ".caps". The longer of the two names decides for both: "exec" gives
    // bin/exec.caps as the list and bin/exec as the image.
    if (bin.size() + name.size() + 5 >= caps_name.size())
        return;
    std::memcpy(image_name.data(), bin.data(), bin.size());
    std::memcpy(image_name.data() + bin.size(), name.data(), name.size());
    std::memcpy(caps_name.data(), image_name.data(), bin.size() + name.size());
    std::memcpy(caps_name.data() + bin.size() + name.size(), ".caps", 5);
    std::uint64_t list_size = 0;
    std::uint64_t image_size = 0;
    const Cap list = Open_Stream({caps_name.data(), bin.size() + name.size() + 5}, list_size);
    const Cap image = Open_Stream({image_name.data(), bin.size() + name.size()}, image_size);
    Call_Init(request, {static_cast<Word>(image_size)}, {list, image}, text,
              Waiting::DOES_NOT_WAIT);
}

// The library files of the install list ("NAME library copy"), each copied into the library.
void Copy_Library(Cap request, bool first_one_short) {
    static std::array<char, Max_List> list{};
    std::array<char, Max_Path> path{};
    constexpr std::string_view list_name = "list";
    if (media_length + list_name.size() >= Max_Path)
        return;
    std::memcpy(path.data(), media.data(), media_length);
    std::memcpy(path.data() + media_length, list_name.data(), list_name.size());
    const int fd = open(path.data(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const ssize_t length = read(fd, list.data(), list.size());
    close(fd);
    if (length <= 0)
        return;
    const std::string_view text(list.data(), static_cast<std::size_t>(length));
    bool short_copy = first_one_short;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // The last line may lack a line feed; at then moves past the text's size, which ends the
        // loop.
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // Cut before the fields are split, so "a library copy # b" still counts and a line that is
        // all comment has no fields.
        if (const std::size_t comment = line.find('#'); comment != std::string_view::npos)
            line = line.substr(0, comment);
        std::array<std::string_view, 3> fields{};
        std::size_t count = 0;
        std::size_t position = 0;
        // Splits at spaces and tabs. Anything after the third field is not looked at, and an empty
        // field means the line has ended.
        while (count < fields.size()) {
            while (position < line.size() && (line[position] == ' ' || line[position] == '\t'))
                ++position;
            const std::size_t first = position;
            while (position < line.size() && line[position] != ' ' && line[position] != '\t')
                ++position;
            if (first == position)
                break;
            fields[count++] = line.substr(first, position - first);
        }
        if (count < 3 || fields[1] != "library" || fields[2] != "copy")
            continue;
        std::array<char, Max_Path> file{};
        constexpr std::string_view library = "library/";
        if (library.size() + fields[0].size() >= file.size())
            continue;
        std::memcpy(file.data(), library.data(), library.size());
        std::memcpy(file.data() + library.size(), fields[0].data(), fields[0].size());
        std::uint64_t size = 0;
        const Cap content = Open_Stream({file.data(), library.size() + fields[0].size()}, size);
        if (content == 0)
            continue;
        // For the short copy a file of 1000 bytes is announced as 1001, while its stream ends
        // after 1000. The flag is cleared only after a file has opened, so a first file that is
        // missing passes the short copy on to the next.
        const Word announced = static_cast<Word>(size + (short_copy ? 1 : 0));
        short_copy = false;
        Call_Init(request, {announced, Copy_Action}, {content}, fields[0], Waiting::DOES_NOT_WAIT);
    }
}

// Gives the next bytes of the file. The call's record is reused for the reply, so the buffer
// length and the reply cap are taken from it first; Serve sends the reply after this returns.
void Answer_Read(Invocation_Record& record, Stream& stream) {
    const std::size_t offered =
        Inv::Has_Flag(record, Invocation_Flag::SEND_BUFFER) ? record.Buffer_Length : 0;
    std::size_t count = 0;
    if (stream.Position < stream.Size) {
        // The smallest of the three wins: a file of 10000 bytes read with a buffer of 8192 gives
        // 4096, 4096 and 1808 bytes, then 0 at its end.
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>({offered, page.size(), stream.Size - stream.Position}));
        const ssize_t got =
            pread(stream.Fd, page.data(), want, static_cast<off_t>(stream.Position));
        count = got > 0 ? static_cast<std::size_t>(got) : 0;
        stream.Position += count;
    }
    const Cap reply = record.Reply_Cap;
    SC::Initialize_Reply(record, reply);
    SC::Send_Word(record, static_cast<Word>(count));
    if (count != 0)
        SC::Send_Buffer(record, static_cast<Word>(count), page.data(), false);
}

void Write_Console(std::string_view text) {
    if (terminal.Console_Write == 0 || text.empty())
        return;
    Invocation_Record record;
    SC::Initialize_Send(record, terminal.Console_Write);
    SC::Send_Buffer(record, static_cast<Word>(text.size()), text.data(), false);
    SC::Invoke_Capability(record);
}

// The next typed line: set-1 make codes turned into characters until Enter, Backspace erasing;
// false when no key comes for a long while (the input has ended).
bool Type_Line() {
    // When the input ends before Enter, the characters typed so far stay in the line and are still
    // given out, without a line feed.
    terminal.Length = 0;
    terminal.Given = 0;
    int idle = 0;
    bool prefixed = false;
    while (idle < Idle_Polls) {
        const auto status = Ports::In_8(terminal.Status, 0);
        if (!status.Ok())
            return false;
        constexpr std::uint8_t Output_Full = 1;
        constexpr std::uint8_t Auxiliary = 0x20;
        // Only polls in a row count as idle, since any byte that arrives sets the count back to 0.
        if ((status.Value_Read & Output_Full) == 0) {
            ++idle;
            continue;
        }
        idle = 0;
        // Read before the auxiliary check, because reading is what empties the controller's output
        // buffer: a mouse byte left there would hold back the keys after it.
        const auto data = Ports::In_8(terminal.Data, 0);
        if (!data.Ok())
            return false;
        const std::uint8_t code = data.Value_Read;
        // Skipped ahead of the prefix handling, so a mouse byte between a prefix and its code does
        // not use up the prefix.
        if ((status.Value_Read & Auxiliary) != 0)
            continue;
        if (code == Restore::Confirmation::Prefix_Code) {
            prefixed = true;
            continue;
        }
        // A prefix covers just the next code, which is dropped whether it is a press or a release;
        // later codes count again.
        const bool was_prefixed = prefixed;
        prefixed = false;
        // In set 1 a release is the press code with the top bit set: the A key sends 0x1E and then
        // 0x9E, and only the first gives a character.
        if ((code & 0x80) != 0 || was_prefixed)
            continue;
        if (code == Restore::Confirmation::Enter_Code) {
            terminal.Line[terminal.Length++] = '\n';
            // The finished line is echoed once, after any erasing, and not key by key.
            if (terminal.Echo)
                Write_Console({terminal.Line.data(), terminal.Length});
            return true;
        }
        if (code == Restore::Confirmation::Backspace_Code) {
            // Length is unsigned, so Backspace on an empty line must leave it alone or it would
            // wrap.
            if (terminal.Length > 0)
                --terminal.Length;
            continue;
        }
        const char c = Restore::Confirmation::Character_Of(code);
        // Codes without a character and characters past the 256th are dropped; Enter still ends
        // such a line.
        if (c != 0 && terminal.Length < Max_Line)
            terminal.Line[terminal.Length++] = c;
    }
    return false;
}

// Builds the reply to one terminal call in the record, which Serve then sends. The call's words
// and buffer are read before Initialize_Reply turns the record into the reply.
void Answer_Terminal(Invocation_Record& record, std::uint64_t endpoint) {
    const Cap reply = record.Reply_Cap;
    namespace T = Terminal;
    if (endpoint == T::Terminal_Interface) {
        const Word zero = SC::Get_Word_32(record, 0);
        const Word first = SC::Get_Word_32(record, 1);
        const Word count = SC::Get_Word_32(record, 2);
        SC::Initialize_Reply(record, reply);
        if (zero != 0 || first >= terminal.Methods.size()) {
            SC::Send_Error(record, Error_Kind::INVALID_OPERATION);
            return;
        }
        // At most four caps go into one reply, and a caller gets more by raising first: first 4
        // with count 9 gives methods 4 to 7, as far as the array reaches.
        for (Word i = first; i < terminal.Methods.size() && i < first + std::min<Word>(count, 4);
             ++i)
            SC::Send_Cap(record, terminal.Methods[i]);
        return;
    }
    if (endpoint == T::Read_Endpoint) {
        const std::size_t offered =
            Inv::Has_Flag(record, Invocation_Flag::SEND_BUFFER) ? record.Buffer_Length : 0;
        // Type_Line polls the keyboard right here, so until it returns no other call is served,
        // the streams' reads included.
        if (terminal.Given == terminal.Length)
            Type_Line();
        // "yes" and Enter make 4 bytes: a read offering 3 gets "yes", the next gets the line feed,
        // and the one after that types a new line.
        const std::size_t count = std::min(offered, terminal.Length - terminal.Given);
        std::memcpy(page.data(), terminal.Line.data() + terminal.Given, count);
        terminal.Given += count;
        SC::Initialize_Reply(record, reply);
        SC::Send_Word(record, static_cast<Word>(count));
        if (count != 0)
            SC::Send_Buffer(record, static_cast<Word>(count), page.data(), false);
        return;
    }
    if (endpoint == T::Write_Endpoint) {
        const std::size_t kept = SC::Copy_Storage_Array(record, page);
        Write_Console({reinterpret_cast<const char*>(page.data()), kept});
    } else if (endpoint == T::Enable_Echo_Endpoint) {
        terminal.Echo = true;
    } else if (endpoint == T::Disable_Echo_Endpoint) {
        terminal.Echo = false;
    }
    // Writes, echo switches and the terminal methods without a branch of their own all get this
    // empty reply; the last do nothing and still succeed.
    SC::Initialize_Reply(record, reply);
}

bool Is_Terminal_Endpoint(std::uint64_t endpoint) {
    if (endpoint == Terminal::Terminal_Interface)
        return true;
    for (const std::uint64_t method : Terminal::Terminal_Method_Endpoints) {
        if (method == endpoint)
            return true;
    }
    return false;
}

// The terminal over the keyboard ports, handed to init as restore's console (code 99): the
// console and the input stream; no console lock and no sessions.
void Hand_Over_Console(Cap request) {
    terminal.Status = Cap_At(Keyboard_Status_Position);
    terminal.Data = Cap_At(Keyboard_Data_Position);
    const Cap console_1 = Cap_At(Console_Position);
    // All three caps are needed. Without them init gets no console, and Interface stays 0, so
    // Serve answers no terminal calls.
    if (terminal.Status == 0 || terminal.Data == 0 || console_1 == 0)
        return;
    terminal.Console_Write = SC::Get_Interface_Cap(console_1, 0);
    terminal.Interface = New_Endpoint(Terminal::Terminal_Interface, Terminal_Identifier);
    // Made in the order of Terminal_Method_Endpoints, because Answer_Terminal hands the method
    // caps out by index. They share one identifier, and the endpoint tells them apart.
    for (std::size_t i = 0; i < terminal.Methods.size(); ++i)
        terminal.Methods[i] =
            New_Endpoint(Terminal::Terminal_Method_Endpoints[i], Terminal_Identifier);
    Call_Init(request, {0, Console_Lock_Action}, {0, terminal.Interface, terminal.Interface, 0}, {},
              Waiting::DOES_NOT_WAIT);
}

// Sends a single word 0 where New_Endpoint sends an endpoint and an identifier. The cap that comes
// back is the one the two endless loops receive on; 0 when none came.
Cap Default_Receive_Cap() {
    Invocation_Record receive;
    SC::Initialize_Send(receive, Create_Endpoint_Cap);
    SC::Send_Word(receive, 0);
    SC::Receive_Caps(receive, 1);
    SC::Invoke_Capability(receive);
    return Inv::Sent_Cap_Count(receive) > 0 ? receive.Caps[0] : Cap{0};
}

// Serves the streams for good: a reader's method caps and its reads.
[[noreturn]] void Serve() {
    const Cap receive_cap = Default_Receive_Cap();
    for (;;) {
        Invocation_Record record;
        SC::Initialize_Receive(record, receive_cap);
        SC::Receive_Words(record, Inv::Max_Words);
        SC::Receive_Caps(record, Inv::Max_Caps);
        SC::Receive_Buffer(record);
        SC::Invoke_Capability(record);
        if (Inv::Failed(record))
            continue;
        // The methods served here use no caps, so those sent along are deleted at once; kept, they
        // would pile up over the endless loop.
        for (int i = 0; i < Inv::Sent_Cap_Count(record); ++i)
            SC::Delete_Cap(record.Caps[static_cast<std::size_t>(i)]);
        const Word identifier = record.Identifier;
        // Terminal_Identifier is 1000, well past Max_Streams, so the terminal can never be taken
        // for a stream.
        const bool known = identifier >= 1 && identifier <= stream_count;
        // Without a reply cap nobody can be answered, so the call is dropped before it can move a
        // stream's position.
        if (record.Reply_Cap == 0)
            continue;
        Stream* stream = known ? &streams[identifier] : nullptr;
        const std::uint64_t endpoint = record.Endpoint();
        if (identifier == Terminal_Identifier && terminal.Interface != 0 &&
            Is_Terminal_Endpoint(endpoint)) {
            Answer_Terminal(record, endpoint);
        } else if (stream != nullptr && endpoint == Reader::Read_Endpoint) {
            Answer_Read(record, *stream);
        } else if (stream != nullptr && endpoint == Reader::Reader_Interface &&
                   SC::Get_Word_32(record, 0) == 0 && SC::Get_Word_32(record, 1) == 0) {
            // Read_Method is the one method cap a stream hands out, so only a request with both
            // words 0 comes here; other words get the error below.
            const Cap reply = record.Reply_Cap;
            SC::Initialize_Reply(record, reply);
            SC::Send_Cap(record, stream->Read_Method);
        } else {
            const Cap reply = record.Reply_Cap;
            SC::Initialize_Reply(record, reply);
            SC::Send_Error(record, Error_Kind::INVALID_ENDPOINT);
        }
        SC::Invoke_Capability(record);
    }
}

// Sends the whole install to init as calls that do not wait, then serves the streams they carried.
// FRESH_INSTALL_NO_REGISTRY leaves out "command", and FRESH_INSTALL_SHORT_COPY changes only the
// announced size of one library file.
void Fresh_Install(Cap request, Path path) {
    // Without the media there are no streams to serve, so the outcome goes out alone and control
    // returns to Run's caller.
    if (!Find_Media())
        return Call_Init(request, {Installed}, {}, {}, Waiting::DOES_NOT_WAIT);
    Start_From_Image(request, "exec", {});
    if (path != Path::FRESH_INSTALL_NO_REGISTRY)
        Start_From_Image(request, "command", "command");
    Copy_Library(request, path == Path::FRESH_INSTALL_SHORT_COPY);
    Hand_Over_Console(request);
    // Init never answers a fresh install's outcome.
    Call_Init(request, {Installed}, {}, {}, Waiting::DOES_NOT_WAIT);
    // Does not return, so after an install that found its media Run does not return either.
    Serve();
}

} // namespace

// Keeps the process alive by receiving for good; calls that arrive are neither looked at nor
// answered.
void Wait_For_The_End() {
    const Cap receive_cap = Default_Receive_Cap();
    for (;;) {
        Invocation_Record record;
        SC::Initialize_Receive(record, receive_cap);
        SC::Invoke_Capability(record);
    }
}

void Run(Path path) {
    // Both set-up calls come before Cap_At, which makes the first invocation.
    SC::Use_Capabilities(Create_Endpoint_Cap, 0, 0, 0);
    SC::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
    const Cap request = Cap_At(Request_Endpoint_Position);
    switch (path) {
    case Path::NO_SYSTEM:
        // Sends the same word 0 as a fresh install, but hands over no streams and can therefore
        // wait for init's answer.
        return Call_Init(request, {Installed}, {}, {}, Waiting::WAITS);
    case Path::RESTORED:
        return Call_Init(request, {Restored}, {}, {}, Waiting::WAITS);
    case Path::UPDATED:
        // Two reports in a fixed order: the 3 goes out only after init has answered the 2.
        Call_Init(request, {Updated}, {}, {}, Waiting::WAITS);
        return Call_Init(request, {Commands_Installed}, {}, {}, Waiting::WAITS);
    case Path::FRESH_INSTALL:
    case Path::FRESH_INSTALL_NO_REGISTRY:
    case Path::FRESH_INSTALL_SHORT_COPY:
        return Fresh_Install(request, path);
    }
}

} // namespace Vorn::Restore_Script
