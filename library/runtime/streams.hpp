// Stream adapters: the run time's byte streams over the system's reader and writer objects, so
// that values of any type can be read from a reader or written to a writer. Transfers are split
// into calls of at most 4096 bytes, the size of the invoke buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace Vorn::Streams {

constexpr std::size_t Largest_Transfer = 4096;

// The run time's root byte stream.
class Root_Stream {
  public:
    virtual ~Root_Stream() = default;
    // Fills the item from its start; returns how many bytes were filled, fewer than its size
    // only at the end of the stream.
    virtual std::size_t Read(std::span<std::uint8_t> item) = 0;
    virtual void Write(std::span<const std::uint8_t> item) = 0;
};

// Raised for a reader that gives more bytes than it was asked for.
[[noreturn]] void Over_Delivered(std::uint64_t asked, std::uint64_t given);
[[noreturn]] void Refuse_Write();
[[noreturn]] void Refuse_Read();

// A stream over a reader object (anything with Read (byte span) returning the count given, such
// as Vorn::Interfaces::Streams::Reader::Reader_Object). The stream does not own the reader.
template <typename Reader_Object> class Reader_Stream final : public Root_Stream {
  public:
    explicit Reader_Stream(Reader_Object& reader) : reader_(reader) {}

    std::size_t Read(std::span<std::uint8_t> item) override {
        std::size_t filled = 0;
        while (filled < item.size()) {
            std::size_t asked = std::min(item.size() - filled, Largest_Transfer);
            std::uint64_t given = reader_.Read(item.subspan(filled, asked));
            if (given == 0)
                break;
            if (given > asked)
                Over_Delivered(asked, given);
            filled += static_cast<std::size_t>(given);
        }
        return filled;
    }

    // Raises File_Errors::Mode_Error "a reader cannot be written".
    void Write(std::span<const std::uint8_t>) override { Refuse_Write(); }

  private:
    Reader_Object& reader_;
};

// A stream over a writer object (anything with Write (byte span), such as
// Vorn::Interfaces::Streams::Writer::Writer_Object). The stream does not own the writer.
template <typename Writer_Object> class Writer_Stream final : public Root_Stream {
  public:
    explicit Writer_Stream(Writer_Object& writer) : writer_(writer) {}

    // Raises File_Errors::Mode_Error "a writer cannot be read".
    std::size_t Read(std::span<std::uint8_t>) override { Refuse_Read(); }

    void Write(std::span<const std::uint8_t> item) override {
        for (std::size_t first = 0; first < item.size(); first += Largest_Transfer)
            writer_.Write(item.subspan(first, std::min(item.size() - first, Largest_Transfer)));
    }

  private:
    Writer_Object& writer_;
};

} // namespace Vorn::Streams
