// Fuzzes the list reader, the field table parser and everything that reads a record's bytes:
// the first two input bytes pick the reader's buffer size and the source's chunk size, the
// rest is the stream. Only the list units' own errors may escape their calls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "library/lists/core_files.hpp"
#include "library/lists/lists_format.hpp"
#include "library/lists/lists_text.hpp"

namespace {

using namespace Vorn::Lists;

class Chunk_Source final : public Format::Byte_Source {
  public:
    Chunk_Source(const std::uint8_t* data, std::size_t size, std::size_t chunk)
        : Data(data), Size(size), Chunk(chunk) {}

    std::int64_t Read(std::span<std::uint8_t> into) override {
        std::size_t count = Size - Position;
        count = count < Chunk ? count : Chunk;
        count = count < into.size() ? count : into.size();
        for (std::size_t index = 0; index < count; ++index) {
            into[index] = Data[Position + index];
        }
        Position += count;
        return static_cast<std::int64_t>(count);
    }

  private:
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t Chunk;
    std::size_t Position = 0;
};

template <class Action> void Guarded(Action action) {
    try {
        action();
    } catch (const Format_Error&) {
    } catch (const std::out_of_range&) {
    }
}

// Every field of every group, looked up by its dotted name and located in the record.
void Locate_All(const Format::Description& description, Byte_View record) {
    const std::size_t limit = description.Fields.size() < 64 ? description.Fields.size() : 64;
    for (std::size_t index = 0; index < limit; ++index) {
        Format::Field_Path path;
        if (!Format::Find(description, description.Fields[index].Name, path)) {
            continue;
        }
        Guarded([&] {
            const Byte_View bytes = Format::Field_Bytes(description, path, record);
            if (bytes.data() < record.data() ||
                bytes.data() + bytes.size() > record.data() + record.size()) {
                std::abort(); // a field outside its record
            }
        });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t buffer = 16 + data[0] * 4;
    const std::size_t chunk = 1 + data[1];
    Chunk_Source source(data + 2, size - 2, chunk);
    Format::Reader reader(source, buffer);
    Guarded([&] {
        reader.Start(true);
        Format::Description description;
        bool described = false;
        Guarded([&] {
            description = Format::Describe(reader.Table());
            described = true;
        });
        for (int records = 0; reader.Has_Record() && records < 64; ++records) {
            const Byte_View record = reader.Record_Bytes();
            if (record.size() < 4 || Format::Record_Length(record, 0) != record.size()) {
                std::abort(); // a record that does not match its own header
            }
            Guarded([&] { Vorn::Interfaces::Core::Files::From_Bytes(record); });
            if (described) {
                Guarded([&] { Text::To_Text(description, record); });
                Locate_All(description, record);
            }
            reader.Next();
        }
    });
    return 0;
}
