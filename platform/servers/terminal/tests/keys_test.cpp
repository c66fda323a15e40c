// The keys of typed bytes: characters, control keys, escape sequences, UTF-8, what is not a
// key, and keys that come in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/servers/terminal/host_terminals_keys.hpp"

namespace {

namespace K = Vorn::Host_Terminals::Keys;
using K::Key;

// Feeds each piece to its own Put on one decoder, so a key split between pieces comes out whole
// only if the decoder keeps its state from one Put to the next. With flush set, the end of the
// pieces counts as a pause.
std::vector<Key> Decode(const std::vector<std::string>& pieces, bool flush = false) {
    K::Decoder decoder;
    std::vector<Key> keys;
    for (const std::string& piece : pieces)
        decoder.Put({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()}, keys);
    if (flush)
        decoder.Flush(keys);
    return keys;
}

TEST(Host_Terminal_Keys, TypedBytesGiveTheirKeys) {
    struct Case {
        const char* what;
        std::string typed;
        std::vector<Key> keys;
    };
    // The zero byte needs the explicit length 3, since a plain literal would end before it. The
    // literal with C3 is split before the A because a hex escape takes every hex digit that
    // follows. In modified sequences the parameter less one holds the modifier bits: 5 gives 4,
    // which is Control, and 2 gives 1, which is Shift. A byte that breaks off a sequence still
    // counts: the A after C3 and the CR after "[1" both give their keys.
    const std::vector<Case> cases = {
        {"letters", "aZ~", {{'a', 0}, {'Z', 0}, {'~', 0}}},
        {"Enter as CR, LF or CR LF", "\r\n\n\r\r", {{10, 0}, {10, 0}, {10, 0}, {10, 0}}},
        {"erasing and tab", "\x7f\x08\t", {{127, 0}, {8, 0}, {9, 0}}},
        {"control keys",
         std::string("\x03\x1a\0", 3),
         {{3, K::Control}, {26, K::Control}, {0, K::Control}}},
        {"arrows",
         "\x1b[A\x1b[B\x1b[C\x1b[D",
         {{K::Up, 0}, {K::Down, 0}, {K::Right, 0}, {K::Left, 0}}},
        {"application arrows and F1", "\x1bOA\x1bOP", {{K::Up, 0}, {K::F1, 0}}},
        {"modified arrows",
         "\x1b[1;5C\x1b[1;2A\x1b[1;3D",
         {{K::Right, K::Control}, {K::Up, K::Shift}, {K::Left, K::Alt}}},
        {"tilde keys",
         "\x1b[3~\x1b[2~\x1b[5;3~\x1b[6~\x1b[1~\x1b[4~",
         {{K::Delete, 0},
          {K::Insert, 0},
          {K::Page_Up, K::Alt},
          {K::Page_Down, 0},
          {K::Home, 0},
          {K::End, 0}}},
        {"function keys",
         "\x1b[15~\x1b[17~\x1b[24~",
         {{K::F1 + 4, 0}, {K::F1 + 5, 0}, {K::F1 + 11, 0}}},
        {"shift tab", "\x1b[Z", {{9, K::Shift}}},
        {"Alt by Escape",
         "\x1bx\x1b\x03\x1b\x1b",
         {{'x', K::Alt}, {3, K::Control | K::Alt}, {K::Escape, K::Alt}}},
        {"UTF-8", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {{0xE9, 0}, {0x20AC, 0}, {0x1F600, 0}}},
        {"bad UTF-8",
         "\xC0\xAF\xE0\x80\x80\xED\xA0\x80\xC3"
         "A\xF5",
         {{K::Replacement, 0},
          {K::Replacement, 0},
          {K::Replacement, 0},
          {K::Replacement, 0},
          {K::Replacement, 0},
          {'A', 0},
          {K::Replacement, 0}}},
        {"sequences that are no keys", "\x1b[<0;10;5M\x1b[?25h\x1b[99~\x1b[1;2;3A", {}},
        {"an overlong sequence", "\x1b[" + std::string(40, '1') + "A" + "b", {{'b', 0}}},
        {"a sequence cut short", "\x1b[1\rq", {{10, 0}, {'q', 0}}},
    };
    // No flush here: each case must give its keys from the bytes alone, on a decoder of its own.
    for (const Case& c : cases)
        EXPECT_EQ(Decode({c.typed}), c.keys) << c.what;
}

TEST(Host_Terminal_Keys, KeysMayComeInPiecesAndAPauseEndsThem) {
    EXPECT_EQ(Decode({"\x1b", "[", "1;5", "A"}), (std::vector<Key>{{K::Up, K::Control}}));
    EXPECT_EQ(Decode({"\xE2\x82", "\xAC"}), (std::vector<Key>{{0x20AC, 0}}));
    // Enter came with the CR, so the LF of the next Put must add nothing.
    EXPECT_EQ(Decode({"\r", "\n"}), (std::vector<Key>{{10, 0}}));

    // A lone Escape may be the start of a sequence, so it is held back, with Pending true, until
    // Flush settles that it was the key itself.
    K::Decoder decoder;
    std::vector<Key> keys;
    const std::uint8_t escape = 0x1B;
    decoder.Put({&escape, 1}, keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(decoder.Pending());
    decoder.Flush(keys);
    EXPECT_FALSE(decoder.Pending());
    EXPECT_EQ(keys, (std::vector<Key>{{K::Escape, 0}}));

    // What a pause cuts off differs by kind: an unfinished character gives one Replacement, an
    // unfinished escape sequence gives nothing.
    EXPECT_EQ(Decode({"\xE2\x82"}, true), (std::vector<Key>{{K::Replacement, 0}}));
    EXPECT_EQ(Decode({"\x1b[1;"}, true), (std::vector<Key>{}));
    // The x ends the sequence as its final byte, so it is swallowed and is not a typed letter.
    EXPECT_EQ(Decode({"\x1b[1;", "x"}, true), (std::vector<Key>{}));
}

} // namespace
