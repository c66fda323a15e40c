// The directory server's saved state: what it writes reads back the same, and bytes that are not
// such a state are refused with their reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/servers/directory/directory_server_state.hpp"

namespace {

namespace State = Vorn::Directory_Server::State;

// A whole saved state of a server: library/replacement's header without identifiers, named caps
// or held calls, then the server's own part.
State::Bytes Whole(const State::Bytes& own) {
    // The own part goes in last and byte by byte, with no length in front of it, so a byte missing
    // from the end of own is also missing from the end of the whole.
    Vorn::File_Server::State::Output out;
    for (const std::uint32_t word : {0x5245504Cu, 2u, 0u, 0u, 0u})
        out.Word_32(word);
    for (const std::uint8_t byte : own)
        out.Byte(byte);
    return out.Take();
}

// A state that Decode accepts and that each refusal case spoils in one place: the two identifiers
// differ (3 and 4), the serials 1, 5 and 8 are distinct and below the next one, 9, the names
// differ, and just the file carries a saved state.
State::Directory_State Example() {
    State::Directory_State state;
    state.Directory_Id = 3;
    state.Control_Id = 4;
    state.Created = 10;
    state.Modified = 20;
    state.Next_Serial = 9;
    state.Entries = {{1, "notes", State::Entry_Type::FILE, 7, true, 0, 0,
                      Whole(Vorn::File_Server::State::Frame(0x46494C31, {1, 2, 3}))},
                     {5, "sub", State::Entry_Type::DIRECTORY, 0, false, 0, 0, {}},
                     {8, "null", State::Entry_Type::SPECIAL, 0, false, 11, 12, {}}};
    return state;
}

// The numbers in Example differ from field to field, so two fields swapped on the way would show:
// the last entry holds 11 and 12, and 12 must come back as Modified.
TEST(Directory_Server_State, AStateReadsBackAsItWasWritten) {
    const State::Directory_State back = State::Decode(State::Encode(Example()));
    EXPECT_EQ(back.Directory_Id, 3u);
    EXPECT_EQ(back.Control_Id, 4u);
    EXPECT_EQ(back.Modified, 20u);
    EXPECT_EQ(back.Next_Serial, 9u);
    // An ASSERT, because the lines below index entries 0 to 2 and must not run on a shorter list.
    ASSERT_EQ(back.Entries.size(), 3u);
    EXPECT_EQ(back.Entries[0].Name, "notes");
    EXPECT_TRUE(back.Entries[0].Read_Only);
    EXPECT_EQ(back.Entries[0].Saved, Whole(Vorn::File_Server::State::Frame(0x46494C31, {1, 2, 3})));
    EXPECT_EQ(back.Entries[1].Type, State::Entry_Type::DIRECTORY);
    EXPECT_EQ(back.Entries[2].Modified, 12u);
}

TEST(Directory_Server_State, WhatIsNotAStateIsRefusedWithItsReason) {
    // Each call starts from a new Example, so changes do not add up from case to case. Encode has
    // to write the spoiled state without objecting, since it runs while the table is built,
    // outside the try below.
    const auto changed = [](auto change) {
        State::Directory_State state = Example();
        change(state);
        return State::Encode(state);
    };
    State::Bytes cut = State::Encode(Example());
    cut.resize(cut.size() - 1);
    struct Case {
        const char* Title;
        State::Bytes Bytes;
        const char* Message;
    };
    // Several cases sit right at a limit: serial 9 against a next serial of 9, so equal is already
    // too high, and a name of 256 bytes against 255. A file's saved state is tried one byte short
    // and one byte long, and both give the same message.
    const std::vector<Case> cases = {
        {"another format", {1, 2, 3, 4}, "directory: not a state of a directory server"},
        {"objects without identifiers",
         changed([](State::Directory_State& s) { s.Control_Id = s.Directory_Id; }),
         "directory: the directory's objects have no identifiers of their own"},
        {"a serial at the next one",
         changed([](State::Directory_State& s) { s.Entries[0].Serial = 9; }),
         "directory: an entry's serial 9 is not below the next one, 9"},
        {"two entries of one serial",
         changed([](State::Directory_State& s) { s.Entries[1].Serial = 1; }),
         "directory: two entries of the serial 1"},
        {"a name with a /", changed([](State::Directory_State& s) { s.Entries[0].Name = "a/b"; }),
         "directory: an entry of a name no entry can have"},
        {"two entries of one name",
         changed([](State::Directory_State& s) { s.Entries[1].Name = "notes"; }),
         "directory: two entries named 'notes'"},
        {"a name of 256 bytes",
         changed([](State::Directory_State& s) { s.Entries[0].Name = std::string(256, 'x'); }),
         "directory: a length of 256 is over the limit of 255"},
        {"an unknown type",
         changed([](State::Directory_State& s) { s.Entries[0].Type = State::Entry_Type{9}; }),
         "directory: an entry of no known type (9)"},
        {"a state cut short", cut, "directory: the state ends early"},
        {"a file's saved state cut short",
         changed([](State::Directory_State& s) { s.Entries[0].Saved.pop_back(); }),
         "directory: the saved state of 'notes' is not whole"},
        {"a file's saved state with bytes after its frame",
         changed([](State::Directory_State& s) { s.Entries[0].Saved.push_back(0); }),
         "directory: the saved state of 'notes' is not whole"},
        {"a saved state of a special file",
         changed([](State::Directory_State& s) { s.Entries[2].Saved = {1}; }),
         "directory: 'null' is no server, but has a saved state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        try {
            State::Decode(c.Bytes);
            // Reached when Decode returns instead of throwing. An exception of another type is not
            // caught here and fails the test as a whole.
            ADD_FAILURE() << "read";
        } catch (const State::State_Error& error) {
            // The whole text is compared, so a state refused for a different reason than the one
            // meant fails the case.
            EXPECT_EQ(std::string(error.what()), c.Message);
        }
    }
}

} // namespace
