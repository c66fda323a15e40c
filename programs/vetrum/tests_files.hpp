// Tests.Files: the file, writer, untouched buffer and cap stream tests, and the file helpers the
// later file tests share: writing a text to a file or a version of one, reading a piece back,
// and clients that close their caps when the test leaves them behind.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "library/interfaces/files/writable_file.hpp"
#include "library/interfaces/streams/reader.hpp"
#include "library/kernel/invocation.hpp"

namespace Vorn::Tests::Files {

using Invocation::Cap;
using Writable_File_Object = Interfaces::Files::Writable_File::Writable_File_Object;

bool File_Test();             // "File test"
bool Writer_Test();           // "Writer test"
bool Untouched_Buffer_Test(); // "Untouched buffer test"
bool Cap_Stream_Test();       // "Cap stream test"

// A client that deletes the caps it holds when it goes out of scope, so that a test that
// stops at a failed check, or on an exception, leaves nothing in the cap table. Closing twice
// is harmless.
template <typename Client> class Closing final : public Client {
  public:
    Closing() = default;
    explicit Closing(Cap interface_cap) : Client(interface_cap) {}
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;
    ~Closing() { this->Close(); }
};

// A cap the test holds, deleted when it goes out of scope.
class Held_Cap {
  public:
    explicit Held_Cap(Cap cap) : cap_(cap) {}
    Held_Cap(const Held_Cap&) = delete;
    Held_Cap& operator=(const Held_Cap&) = delete;
    ~Held_Cap();
    Cap Get() const { return cap_; }

  private:
    Cap cap_;
};

// A cap of its own on a view of the object behind the interface cap, through the client's
// getter of that view (&Writable_File_Client::File_Cap, say). A client set up on it may close
// it without taking the view from the holder of the interface cap, which keeps its own.
template <typename Client> Cap View_Of(Cap interface_cap, Cap (Client::*getter)()) {
    Client parent;
    parent.Initialize(interface_cap);
    const Cap view = (parent.*getter)();
    parent.Initialize(0); // forgets the interface cap, which stays its holder's
    return view;
}

std::span<const std::uint8_t> Bytes_Of(std::string_view text);

// The cap of a Streams.Releasable_Writer of the file (a version of one too): Append's, or
// Rewrite's when rewrite is true.
Cap Append_Writer(Writable_File_Object& file);
Cap Open_Writer(Writable_File_Object& file, bool rewrite);
// One write of the text through a new writer, which is then released and closed; Rewrite_String
// drops the old contents first.
void Append_String(Writable_File_Object& file, std::span<const std::uint8_t> text);
void Append_String(Writable_File_Object& file, std::string_view text);
void Rewrite_String(Writable_File_Object& file, std::span<const std::uint8_t> text);
void Rewrite_String(Writable_File_Object& file, std::string_view text);

// One read of up to size bytes: the bytes that came back.
std::string Read_Some(Interfaces::Streams::Reader::Reader_Object& reader, std::size_t size);

} // namespace Vorn::Tests::Files
