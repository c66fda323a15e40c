// The file server's saved state: what it writes reads back the same, and bytes that are not such
// a state are refused with their reason before anything they claim is allocated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/servers/file/file_server_state.hpp"

namespace {

namespace State = Vorn::File_Server::State;

// Every identifier here is different and nonzero, and the version is present because reader 12 and
// writer 13 point at it. Decode refuses a state that breaks any of these rules, so the refusal
// cases below each start from this one and spoil a single thing. The offsets in those cases also
// depend on its sizes, such as the five bytes of "hello".
State::File_State Example() {
    State::File_State state;
    state.Shown_As = State::Flavour::RECORDS;
    state.File_Id = 7;
    state.File = {{'h', 'e', 'l', 'l', 'o'}, 10, 20};
    state.Open_Version = State::Version{9, {{'h', 'i'}, 10, 30}};
    state.Readers = {{11, State::Target::FILE, 2}, {12, State::Target::VERSION, 0}};
    state.Writers = {{13, State::Target::VERSION}};
    return state;
}

TEST(File_Server_State, AStateReadsBackAsItWasWritten) {
    const State::File_State back = State::Decode(State::Encode(Example()));
    EXPECT_EQ(back.Shown_As, State::Flavour::RECORDS);
    EXPECT_EQ(back.File_Id, 7u);
    EXPECT_EQ(back.File.Data, (State::Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(back.File.Modified, 20u);
    // ASSERT rather than EXPECT, here and on the sizes below, since the lines that follow
    // dereference or index what was checked.
    ASSERT_TRUE(back.Open_Version.has_value());
    EXPECT_EQ(back.Open_Version->Id, 9u);
    EXPECT_EQ(back.Open_Version->Contents.Modified, 30u);
    ASSERT_EQ(back.Readers.size(), 2u);
    EXPECT_EQ(back.Readers[0].Position, 2u);
    EXPECT_EQ(back.Readers[1].On, State::Target::VERSION);
    ASSERT_EQ(back.Writers.size(), 1u);
    EXPECT_EQ(back.Writers[0].Id, 13u);
}

TEST(File_Server_State, WhatIsNotAStateIsRefusedWithItsReason) {
    const State::Bytes good = State::Encode(Example());
    // Works on a copy, so each case differs from the good state in one byte only.
    const auto changed = [&](std::size_t at, std::uint8_t value) {
        State::Bytes bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // Encode has to write these three broken states without complaint: the rules on identifiers
    // and targets are tested on the reading side. Identifier 11 already belongs to the first
    // reader.
    State::File_State twice = Example();
    twice.Writers[0].Id = 11;
    State::File_State orphan = Example();
    orphan.Open_Version.reset();
    State::File_State unnamed = Example();
    unnamed.File_Id = 0;
    // Offsets: format 0, the body's length 4, flavour 8, file id 9, times 13 and 21, the file's
    // length 29, its bytes 33, the version flag 38.
    struct Case {
        const char* Title;
        State::Bytes Bytes;
        std::string Message;
    };
    // Numbers are stored low byte first. Setting byte 32, the top byte of the file's length, to
    // 0x80 turns 5 into 0x80000005, the 2147483653 of the message; 200 in byte 29 stays under that
    // limit but runs past the bytes there are.
    const std::vector<Case> cases = {
        {"nothing", {}, "file: the state ends early"},
        {"another format", changed(0, 0), "file: not a state of a file server"},
        {"a body longer than the state", changed(4, 200),
         "file: a length of 200 is over the limit of " + std::to_string(good.size())},
        {"an unknown flavour", changed(8, 3), "file: a file shown in no known way (3)"},
        {"a file longer than its state", changed(29, 200), "file: the state ends early"},
        {"a file over the limit", changed(32, 0x80),
         "file: a length of 2147483653 is over the limit of 2147483647"},
        {"a version flag of 2", changed(38, 2), "file: a version flag of 2"},
        {"two objects of one identifier", State::Encode(twice),
         "file: two objects with the identifier 11"},
        {"an object without an identifier", State::Encode(unnamed),
         "file: an object without an identifier"},
        {"a reader of a version that is not there", State::Encode(orphan),
         "file: a reader or writer of a version that is not there"},
        {"a state cut in its writers", State::Bytes(good.begin(), good.end() - 1),
         "file: the state ends early"},
        {"bytes after the end",
         [&] {
             State::Bytes b = good;
             // The extra byte must not be zero, as zeros after the frame are accepted as padding.
             b.push_back(1);
             return b;
         }(),
         "file: the state goes on after its end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        try {
            State::Decode(c.Bytes);
            // Reached only if Decode did not throw; the failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "read";
        } catch (const State::State_Error& error) {
            EXPECT_EQ(std::string(error.what()), c.Message);
        }
    }
    // Zero bytes after the frame pad a state kept in pages.
    State::Bytes padded = good;
    padded.resize(padded.size() + 4000, 0);
    EXPECT_EQ(State::Decode(padded).Writers.size(), 1u);
    // A count of readers that the bytes cannot hold is refused before it is believed.
    State::File_State few = Example();
    few.Writers.clear();
    State::Bytes counted = State::Encode(few);
    // Counted back from the end: the writers' count (4), two readers of 13 bytes each, then the
    // readers' own count (4).
    const std::size_t count_at = counted.size() - 4 - 2 * 13 - 4;
    // The count's top byte, which makes 2 readers into 0x40000002.
    counted[count_at + 3] = 0x40;
    EXPECT_THROW(State::Decode(counted), State::State_Error);
}

} // namespace
