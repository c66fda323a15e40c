// bench_lists: 100,000 directory-listing records written and read back as a binary record list
// and as the JSON text of a list, against nlohmann::json parsing that text and serialising it
// again, all in the same run. Prints the MB/s of each (medians over rounds) and, last,
// "lists ratio <the lower of our JSON read and write throughputs over nlohmann's>".
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "library/lists/core_files.hpp"
#include "library/lists/lists_format.hpp"
#include "library/lists/lists_text.hpp"
#include "library/lists/lists_typed.hpp"

namespace {

using namespace Vorn;
namespace Files = Interfaces::Core::Files;
using Bench::Clock;

constexpr std::size_t Records = 100'000;
// An odd count makes each median a rate that was really measured, the fourth of seven in order,
// and not the mean of two. At least one round is needed, as Median indexes into its values.
constexpr int Rounds = 7;

using Info_Lists = Lists::Typed<Files::File_Info, Files::Record_Type_Id, Files::Field_Table,
                                Files::Encoded_Size, Files::Encode, Files::From_Bytes>;

[[noreturn]] void Fail(const std::string& why) {
    Bench::Fail("bench_lists", why);
}

// A listing as a big directory holds it: names of 4 to 40 bytes, now and then with a quote or
// a letter outside ASCII, sizes up to a few GiB, times of the last few years.
std::vector<Files::File_Info> Listing() {
    // The fixed seed gives every run with the same standard library the same listing, so sizes and
    // rates can be compared between runs. The order of the draws matters too: one more or one
    // fewer changes every record after it.
    std::mt19937 random(20260101);
    // Both bounds are inclusive: draw(4, 40) can give 4 and 40.
    auto draw = [&](std::uint64_t low, std::uint64_t high) {
        return std::uniform_int_distribution<std::uint64_t>(low, high)(random);
    };
    std::vector<Files::File_Info> listing;
    listing.reserve(Records);
    for (std::size_t i = 0; i < Records; ++i) {
        Files::File_Info info;
        const std::size_t length = draw(4, 40);
        for (std::size_t c = 0; c < length; ++c)
            info.Name += static_cast<char>('a' + draw(0, 25));
        // Both additions come on top of the drawn length, and an index divisible by 97 and 89 gets
        // both: record 0 may reach 40 + 8 + 5 = 53 bytes. The quotes make the JSON writer and
        // readers handle escapes, the other letters multi-byte UTF-8.
        if (i % 97 == 0)
            info.Name += "\"quoted\"";
        if (i % 89 == 0)
            info.Name += "\xC3\xA9t\xC3\xA9";
        info.Kind = static_cast<Files::File_Kind>(draw(0, 2));
        // The upper bound itself needs 33 bits, so a size cut to 32 bits on the way would fail the
        // comparisons in main.
        info.Size = draw(0, std::uint64_t{1} << 32);
        // The largest sum, with the modified time added, is 1.81e18, which fits a signed 64-bit
        // integer as well as an unsigned one.
        info.Created = 1'600'000'000'000'000'000u + draw(0, 200'000'000'000'000'000u);
        info.Modified = info.Created + draw(0, 10'000'000'000'000'000u);
        listing.push_back(std::move(info));
    }
    return listing;
}

struct Memory_Sink final : Lists::Format::Byte_Sink {
    void Write(Lists::Byte_View bytes) override {
        All.insert(All.end(), bytes.begin(), bytes.end());
    }
    Lists::Bytes All;
};

// Keeps a reference, not a copy, so the bytes must outlive the source and stay unchanged while it
// is read.
struct Memory_Source final : Lists::Format::Byte_Source {
    explicit Memory_Source(const Lists::Bytes& bytes) : All(bytes) {}
    std::int64_t Read(std::span<std::uint8_t> into) override {
        // The last read may be short, and each one after it returns 0: with 100 bytes left and
        // room for 64, the calls give 64, 36 and 0.
        const std::size_t count = std::min(into.size(), All.size() - Next);
        std::copy_n(All.begin() + static_cast<std::ptrdiff_t>(Next), count, into.begin());
        Next += count;
        return static_cast<std::int64_t>(count);
    }
    const Lists::Bytes& All;
    std::size_t Next = 0;
};

// The end time is Per_Operation's default argument, taken when this function runs, so work done
// before the call counts and the push_back of the result does not. 25,000,000 bytes in 0.05 s give
// 500 MB/s.
double Megabytes_Per_Second(std::size_t bytes, Clock::time_point begin) {
    return bytes / 1e6 / Bench::Per_Operation<std::ratio<1>>(begin, 1);
}

// Each vector gets one rate per round.
struct Figures {
    std::vector<double> binary_write, binary_read, json_write, json_read, nlohmann_dump,
        nlohmann_parse;
};

} // namespace

int main() {
    const std::vector<Files::File_Info> listing = Listing();
    const Lists::Format::Description description = Lists::Format::Describe(Files::Field_Table());
    Figures figures;
    std::size_t binary_size = 0;
    std::size_t text_size = 0;
    std::size_t nlohmann_size = 0;
    for (int round = 0; round < Rounds; ++round) {
        // The binary list: values to a list in memory and back to values.
        auto begin = Clock::now();
        Memory_Sink sink;
        Info_Lists::Writer writer(sink, 64 * 1024);
        for (const Files::File_Info& info : listing)
            writer.Append(info);
        // Finish stays inside the timed part and ahead of the size, so that the rate covers the
        // whole list.
        writer.Finish();
        figures.binary_write.push_back(Megabytes_Per_Second(sink.All.size(), begin));
        binary_size = sink.All.size();

        begin = Clock::now();
        Memory_Source source(sink.All);
        Info_Lists::Cursor cursor(source, 64 * 1024);
        std::vector<Files::File_Info> from_binary;
        from_binary.reserve(Records);
        for (cursor.Start_Cursor(); cursor.Has_Record(); cursor.Next())
            from_binary.push_back(cursor.Element());
        figures.binary_read.push_back(Megabytes_Per_Second(binary_size, begin));
        // The rate is already taken, so comparing all the records costs the figures nothing.
        if (from_binary != listing)
            Fail("the binary list did not read back as it was written");

        // The JSON text: values to the text of the list and back to values.
        begin = Clock::now();
        Lists::Text::List_Writer text_writer(description);
        // One buffer serves all the records and keeps its capacity; it is resized to each record's
        // exact encoded size before Encode fills it from offset 0.
        Lists::Bytes row;
        for (const Files::File_Info& info : listing) {
            row.resize(Files::Encoded_Size(info));
            Files::Encode(info, row, 0);
            text_writer.Append(row);
        }
        const std::string text = text_writer.Finish();
        figures.json_write.push_back(Megabytes_Per_Second(text.size(), begin));
        text_size = text.size();

        begin = Clock::now();
        Lists::Text::List_Reader reader(description, text);
        std::vector<Files::File_Info> from_text;
        from_text.reserve(Records);
        while (reader.Next()) {
            // Each record is decoded straight into its new place in the vector, so this rate
            // includes building the values, as the binary one does.
            from_text.emplace_back();
            Files::Decode(reader.Record_Bytes(), 0, from_text.back());
        }
        figures.json_read.push_back(Megabytes_Per_Second(text_size, begin));
        if (from_text != listing)
            Fail("the JSON text did not read back as it was written");

        // nlohmann::json: the same text parsed into its values and serialised again.
        begin = Clock::now();
        const nlohmann::json parsed = nlohmann::json::parse(text);
        figures.nlohmann_parse.push_back(Megabytes_Per_Second(text_size, begin));
        // A spot check of the count and the last name.
        if (!parsed.is_array() || parsed.size() != Records ||
            parsed[Records - 1]["name"] != listing.back().Name)
            Fail("nlohmann::json did not read the list");

        begin = Clock::now();
        const std::string dumped = parsed.dump();
        figures.nlohmann_dump.push_back(Megabytes_Per_Second(dumped.size(), begin));
        nlohmann_size = dumped.size();
    }
    // Only lengths are compared, because nlohmann::json keeps an object's keys sorted and may
    // write the fields in another order. dump() adds no whitespace by default, so equal lengths
    // also show that our text is compact.
    if (nlohmann_size != text_size)
        Fail("nlohmann::json wrote a text of another length");

    const double json_write = Bench::Median(figures.json_write);
    const double json_read = Bench::Median(figures.json_read);
    const double nlohmann_dump = Bench::Median(figures.nlohmann_dump);
    const double nlohmann_parse = Bench::Median(figures.nlohmann_parse);
    std::printf("lists: %zu listing records, medians of %d rounds\n", Records, Rounds);
    std::printf("lists binary list (%zu bytes): write %.0f MB/s, read %.0f MB/s\n", binary_size,
                Bench::Median(figures.binary_write), Bench::Median(figures.binary_read));
    std::printf("lists JSON text (%zu bytes): write %.0f MB/s, read %.0f MB/s\n", text_size,
                json_write, json_read);
    std::printf("lists nlohmann::json, same text: serialise %.0f MB/s, parse %.0f MB/s\n",
                nlohmann_dump, nlohmann_parse);
    std::printf("lists JSON write %.2f of nlohmann's, read %.2f of nlohmann's\n",
                json_write / nlohmann_dump, json_read / nlohmann_parse);
    // These are throughputs, so above 1 means faster than nlohmann::json, and the slower direction
    // decides: 1.80 for writing and 1.30 for reading print 1.30.
    Bench::Print_Ratio("lists", std::min(json_write / nlohmann_dump, json_read / nlohmann_parse));
    return 0;
}
