// Small fixtures of the list tests: a source that hands out bytes in chunks of a fixed size,
// a sink that records each write, builders of words and texts in wire order, and the message
// of the format error an action raises.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "library/lists/lists.hpp"
#include "library/lists/lists_format.hpp"

namespace Vorn::Lists::Testing {

class Chunk_Source final : public Format::Byte_Source {
  public:
    Chunk_Source(Bytes bytes, std::size_t chunk) : Data(std::move(bytes)), Chunk(chunk) {}

    std::int64_t Read(std::span<std::uint8_t> into) override {
        ++Reads;
        const std::size_t count = std::min({Chunk, into.size(), Data.size() - Position});
        std::copy_n(Data.begin() + static_cast<std::ptrdiff_t>(Position), count, into.begin());
        Position += count;
        return static_cast<std::int64_t>(count);
    }

    int Reads = 0;

  private:
    Bytes Data;
    std::size_t Chunk;
    std::size_t Position = 0;
};

class Recording_Sink final : public Format::Byte_Sink {
  public:
    void Write(Byte_View bytes) override {
        if (Fail_Next) {
            Fail_Next = false;
            throw std::runtime_error("the target failed");
        }
        Writes.emplace_back(bytes.begin(), bytes.end());
        All.insert(All.end(), bytes.begin(), bytes.end());
    }

    std::vector<Bytes> Writes;
    Bytes All;
    bool Fail_Next = false;
};

// Bytes built in wire order: words little-endian, texts with their length word and padding.
class Wire {
  public:
    Wire& Word(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            Data.push_back(static_cast<std::uint8_t>(value >> shift));
        }
        return *this;
    }
    Wire& Double(std::uint64_t value) {
        return Word(static_cast<std::uint32_t>(value))
            .Word(static_cast<std::uint32_t>(value >> 32));
    }
    Wire& Text(std::string_view text) {
        Word(static_cast<std::uint32_t>(text.size()));
        Data.insert(Data.end(), text.begin(), text.end());
        while (Data.size() % 4 != 0) {
            Data.push_back(0);
        }
        return *this;
    }
    Wire& Raw(std::initializer_list<std::uint8_t> bytes) {
        Data.insert(Data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Wire& Append(Byte_View bytes) {
        Data.insert(Data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Field-table entries.
    Wire& Number_Field(std::string_view name, std::uint32_t wire, std::string_view unit = "",
                       std::uint32_t prefixes = 0, std::string_view epoch = "") {
        return Text(name).Text("t").Word(wire).Text(unit).Word(prefixes).Text(epoch);
    }
    Wire& Plain_Field(std::string_view name, std::uint32_t wire) {
        return Text(name).Text("t").Word(wire);
    }
    Wire& Enumeration_Field(std::string_view name,
                            std::initializer_list<std::string_view> literals) {
        Text(name).Text("t").Word(6).Word(static_cast<std::uint32_t>(literals.size()));
        for (const std::string_view literal : literals) {
            Text(literal);
        }
        return *this;
    }
    Wire& Record_Field(std::string_view name, std::uint32_t children) {
        return Text(name).Text("t").Word(8).Word(children);
    }

    Bytes Data;
};

inline Bytes Bytes_Of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The message of the Format_Error the action raises; "(no format error)" when it raises none.
template <class Action> std::string Message_Of(Action action) {
    try {
        action();
    } catch (const Format_Error& error) {
        return error.what();
    }
    return "(no format error)";
}

} // namespace Vorn::Lists::Testing
