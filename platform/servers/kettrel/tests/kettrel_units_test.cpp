// The display server's pure units: the background's settings and QOI images, the desk's
// tiling, workspaces and bindings, the pixel work and cursors, and the hand-over state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/servers/kettrel/kettrel_background.hpp"
#include "platform/servers/kettrel/kettrel_layout.hpp"
#include "platform/servers/kettrel/kettrel_pixels.hpp"
#include "platform/servers/kettrel/kettrel_state.hpp"

namespace {

namespace Background = Vorn::Kettrel::Background;
namespace Layout = Vorn::Kettrel::Layout;
namespace Pixels = Vorn::Kettrel::Pixels;
namespace State = Vorn::Kettrel::State;
using Bytes = std::vector<std::uint8_t>;

// Checks the display server's parts that need no kernel, by calling them with small inputs whose
// results can be worked out by hand. Most tests share one of two samples: Four_By_Two, an encoded
// image that the decoding and painting tests use whole or with a byte altered, and Sample_State, a
// state that holds together and is then spoilt in one place at a time. The layout tests drive a
// desk through a sequence of calls, where each expectation depends on the calls before it.
Bytes Hex(std::string text) {
    Bytes bytes;
    // Spaces serve only to group the digits of a literal by field and chunk, so they go before the
    // digits are paired.
    std::erase(text, ' ');
    // Takes two digits at a time; a last digit without a partner is dropped.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Gives the characters without a terminating zero, as a setting's file would hold them.
Bytes Text(std::string_view text) {
    return {text.begin(), text.end()};
}

// A QOI image of 4 x 2: red, green, blue with alpha 0, white with alpha 128, four blue.
const Bytes Four_By_Two = Hex("716F6966 00000004 00000002 04 00 FEFF0000 FE00FF00 FF0000FF00 "
                              "FFFFFFFF80 FF0000FFFF C2 0000000000000001");

// Background --------------------------------------------------------------------------------

TEST(Kettrel_Background, DecodesAQoiImageToItsPixels) {
    Background::Image image;
    ASSERT_EQ(Background::Decode(Four_By_Two, image), Background::Image_Error::OK);
    EXPECT_EQ(image.Width, 4u);
    EXPECT_EQ(image.Height, 2u);
    // Pixels are packed as alpha, red, green, blue from the top byte down. The two FE chunks carry
    // no alpha and keep the 255 that decoding starts with. The three FF chunks set their own, and
    // C2 repeats the last pixel three times, which makes eight in all.
    EXPECT_EQ(image.Pixels,
              (std::vector<std::uint32_t>{0xFFFF0000, 0xFF00FF00, 0x000000FF, 0x80FFFFFF,
                                          0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF}));
}

TEST(Kettrel_Background, RefusesImagesThatLieOrEndEarly) {
    // Offsets into the 14-byte header: 0 is the first letter of the mark, 4 to 7 the width and 8
    // to 11 the height, high byte first, and 12 the channels. So 3 at offset 11 claims 4 x 3,
    // twelve pixels where the chunks give eight, and 0x7F at offset 4 claims a width over two
    // thousand million.
    const auto with = [](std::size_t at, std::uint8_t value) {
        Bytes bytes = Four_By_Two;
        bytes[at] = value;
        return bytes;
    };
    Bytes cut = Four_By_Two;
    cut.erase(cut.begin() + 37); // the run of three is gone: seven pixels left
    // The end marker is seven zero bytes and a 1. With one more zero in front of it, the eight
    // bytes after the last pixel are all zero and do not match.
    Bytes junk = Four_By_Two;
    junk.insert(junk.begin() + 38, 0x00); // a chunk past the pixels
    Bytes unmarked = Four_By_Two;
    unmarked.back() = 0;
    const struct {
        const char* Name;
        Bytes Image;
        Background::Image_Error Error;
    } cases[] = {
        {"empty", {}, Background::Image_Error::TOO_SHORT},
        {"header only", Bytes(Four_By_Two.begin(), Four_By_Two.begin() + 14),
         Background::Image_Error::TOO_SHORT},
        {"not qoif", with(0, 'Q'), Background::Image_Error::NOT_QOI},
        {"two channels", with(12, 2), Background::Image_Error::NOT_QOI},
        {"no width", with(7, 0), Background::Image_Error::EMPTY},
        {"a taller header", with(11, 3), Background::Image_Error::ENDS_EARLY},
        {"a huge header", with(4, 0x7F), Background::Image_Error::TOO_LARGE},
        {"a pixel missing", cut, Background::Image_Error::ENDS_EARLY},
        {"a chunk too many", junk, Background::Image_Error::NO_END_MARKER},
        {"no end marker", unmarked, Background::Image_Error::NO_END_MARKER},
        {"text", Text("not an image\n"), Background::Image_Error::TOO_SHORT},
    };
    // The text case is 13 bytes, one less than a header, so its length is refused before its first
    // letters are looked at.
    for (const auto& c : cases) {
        Background::Image image;
        EXPECT_EQ(Background::Decode(c.Image, image), c.Error) << c.Name;
        // A refusal must leave no pixels behind, even where some chunks had been decoded before
        // the fault was met.
        EXPECT_TRUE(image.Pixels.empty()) << c.Name;
    }
}

// The ratios are 320/4 = 80 and 200/2 = 100. The larger makes the picture 400 x 200, so 40 columns
// are cut at each side and the first image column ends at x = 59, the second at 159 and the third
// at 259. Image rows meet between y = 99 and y = 100.
TEST(Kettrel_Background, FillScalesByTheLargerRatioAndCentres) {
    const Bytes colour = Text("#102030\n"), placement = Text("fill\n");
    const Background::Background background =
        Background::From_Settings(colour, Four_By_Two, placement);
    ASSERT_TRUE(background.Picture.has_value());
    const Background::Painter painter(background, 320, 200);
    // The third image pixel has alpha 0 and shows the plain colour 0x102030. The fourth is white
    // at alpha 128 and mixes with it to 0x889098.
    const struct {
        std::uint32_t X, Y;
        Background::Pixel Expected;
    } pixels[] = {
        {0, 0, 0xFF0000},    {59, 99, 0xFF0000},   {60, 0, 0x00FF00},   {159, 50, 0x00FF00},
        {160, 50, 0x102030}, {259, 50, 0x102030},  {260, 50, 0x889098}, {319, 99, 0x889098},
        {0, 100, 0x0000FF},  {319, 199, 0x0000FF},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(painter.At(p.X, p.Y), p.Expected) << p.X << "," << p.Y;
    // A square root: the height fills and the sides are cut.
    const Background::Painter square(background, 40, 40);
    // The ratios are 10 and 20, so the picture is 80 x 40 with 20 columns cut at each side. x = 0
    // falls in the second image column and x = 39 in the third, the transparent one.
    EXPECT_EQ(square.At(0, 0), 0x00FF00u);
    EXPECT_EQ(square.At(39, 0), 0x102030u);
    EXPECT_EQ(square.At(39, 39), 0x0000FFu);
    // A root wider in proportion than the image: the width fills, top and bottom are cut.
    const Background::Painter wide(background, 40, 5);
    // The ratios are 10 and 2.5, so the picture is 40 x 20 and 7.5 rows are cut above. The middle
    // of root row 1 then lies at 9, in the first image row, and that of row 2 at 10, in the
    // second.
    EXPECT_EQ(wide.At(0, 0), 0xFF0000u);
    EXPECT_EQ(wide.At(10, 1), 0x00FF00u);
    EXPECT_EQ(wide.At(0, 2), 0x0000FFu);
}

TEST(Kettrel_Background, UnusableSettingsGiveThePlainColourOrTheWeave) {
    const Bytes good_colour = Text("#405060\n");
    const struct {
        const char* Name;
        // nullopt stands for a setting that is not there, which differs from one whose text can't
        // be used: a missing placement still shows the picture, an unknown one drops it.
        std::optional<Bytes> Colour, Image, Placement;
        Background::Kind Base;
        bool Picture;
    } cases[] = {
        {"nothing", std::nullopt, std::nullopt, std::nullopt, Background::Kind::WEAVE, false},
        {"a colour", good_colour, std::nullopt, std::nullopt, Background::Kind::COLOUR, false},
        {"not an image", good_colour, Text("not an image\n"), Text("fill\n"),
         Background::Kind::COLOUR, false},
        {"a placement it has not", good_colour, Four_By_Two, Text("sideways\n"),
         Background::Kind::COLOUR, false},
        {"no placement", good_colour, Four_By_Two, std::nullopt, Background::Kind::COLOUR, true},
        {"FILL", good_colour, Four_By_Two, Text("FILL\n"), Background::Kind::COLOUR, true},
        {"not a colour", Text("red\n"), std::nullopt, std::nullopt, Background::Kind::WEAVE, false},
        {"two lines", Text("#405060\n#102030\n"), std::nullopt, std::nullopt,
         Background::Kind::WEAVE, false},
    };
    // The span only points at the bytes, which stay alive in the cases array for as long as the
    // background is made and painted.
    const auto span = [](const std::optional<Bytes>& b) {
        return b ? std::optional<std::span<const std::uint8_t>>(*b) : std::nullopt;
    };
    for (const auto& c : cases) {
        const Background::Background background =
            Background::From_Settings(span(c.Colour), span(c.Image), span(c.Placement));
        EXPECT_EQ(background.Base, c.Base) << c.Name;
        EXPECT_EQ(background.Picture.has_value(), c.Picture) << c.Name;
        const Background::Painter painter(background, 320, 200);
        // Only a plain colour has the same value at each pixel; a picture or the weave would need
        // expectations of its own.
        if (c.Base == Background::Kind::COLOUR && !c.Picture) {
            EXPECT_EQ(painter.At(0, 0), 0x405060u) << c.Name;
            EXPECT_EQ(painter.At(319, 199), 0x405060u) << c.Name;
        }
    }
}

TEST(Kettrel_Background, TheWeaveHasOneWhitePixelInEachRowOfItsTile) {
    // A painter made without a background or a root size draws the weave.
    const Background::Painter weave;
    // Counts the white pixels in each row of a tile 4 wide and 8 high. The expectations after the
    // loop fix where they stand in the first four rows: x = 3, 1, 2, 0.
    for (std::uint32_t y = 0; y < 8; ++y) {
        int white = 0;
        for (std::uint32_t x = 0; x < 4; ++x)
            white += weave.At(x, y) == Background::White ? 1 : 0;
        EXPECT_EQ(white, 1) << y;
    }
    EXPECT_EQ(weave.At(3, 0), Background::White);
    EXPECT_EQ(weave.At(1, 1), Background::White);
    EXPECT_EQ(weave.At(2, 2), Background::White);
    EXPECT_EQ(weave.At(0, 3), Background::White);
    // For the red byte, (255 x 128 + 16 x 127) / 255 is 135.97, rounded to 136 or 0x88. Rounding
    // down would give 0x87.
    EXPECT_EQ(Background::Blend(0x80FFFFFF, 0x102030), 0x889098u);
}

// Layout ------------------------------------------------------------------------------------

Layout::Rect Area_Of(const Layout::Desk& desk, Layout::Surface_Id id) {
    // A surface that is hidden and one the desk doesn't know both give an empty rectangle, so an
    // expectation of Rect{} below means not visible.
    for (const Layout::Placement& p : desk.Placements())
        if (p.Id == id)
            return p.Shown ? p.Area : Layout::Rect{};
    return {};
}

TEST(Kettrel_Layout, TilesTheNewestAsMasterWithTheStackBeside) {
    Layout::Desk desk;
    desk.Set_Root(320, 200);
    desk.Add(1);
    EXPECT_EQ(Area_Of(desk, 1), (Layout::Rect{0, 0, 320, 200}));
    // The gutter is 4 pixels, so each side gets (320 - 4) / 2 = 158 and the stack begins at 162.
    desk.Add(2);
    EXPECT_EQ(Area_Of(desk, 2), (Layout::Rect{0, 0, 158, 200}));
    EXPECT_EQ(Area_Of(desk, 1), (Layout::Rect{162, 0, 158, 200}));
    // The former master goes to the top of the stack, above the older surface. Each gets (200 - 4)
    // / 2 = 98 rows, and the lower one begins at 102.
    desk.Add(3);
    EXPECT_EQ(Area_Of(desk, 3), (Layout::Rect{0, 0, 158, 200}));
    EXPECT_EQ(Area_Of(desk, 2), (Layout::Rect{162, 0, 158, 98}));
    EXPECT_EQ(Area_Of(desk, 1), (Layout::Rect{162, 102, 158, 98}));
    EXPECT_EQ(desk.Focused(), 3u);
    // Columns 158 to 161 belong to no surface, and neither do rows 98 to 101 of the stack; a point
    // there gives 0, which is why the surfaces are numbered from 1.
    EXPECT_EQ(desk.At(158, 50), 0u); // the gutter
    EXPECT_EQ(desk.At(170, 101), 0u);
    EXPECT_EQ(desk.At(170, 102), 1u);
}

// The bindings of the workspaces test, one step after another, and what each leaves.
TEST(Kettrel_Layout, TheBindingsMoveFocusSwapWidenShowAloneAndChangeWorkspaces) {
    Layout::Desk desk;
    desk.Set_Root(320, 200);
    desk.Add(1);
    desk.Add(2);
    desk.Add(3);
    // The order is 3, 2, 1 with the focus on 3, so the next is 2.
    desk.Focus_Next();
    EXPECT_EQ(desk.Focused(), 2u);
    // The order becomes 2, 3, 1 and the focus stays with 2, now the master.
    desk.Swap_Master();
    EXPECT_EQ(Area_Of(desk, 2), (Layout::Rect{0, 0, 158, 200}));
    EXPECT_EQ(Area_Of(desk, 3), (Layout::Rect{162, 0, 158, 98}));
    // The master grows from 158 to 173 columns; the stack then begins at 173 + 4 = 177 and keeps
    // 320 - 177 = 143.
    desk.Widen_Master(Layout::Widen_Step);
    EXPECT_EQ(Area_Of(desk, 2), (Layout::Rect{0, 0, 173, 200}));
    EXPECT_EQ(Area_Of(desk, 1), (Layout::Rect{177, 102, 143, 98}));
    desk.Toggle_Alone();
    EXPECT_EQ(Area_Of(desk, 2), (Layout::Rect{0, 0, 320, 200}));
    EXPECT_EQ(Area_Of(desk, 3), Layout::Rect{});
    // While one surface is shown alone, moving the focus changes which one that is.
    desk.Focus_Next();
    EXPECT_EQ(Area_Of(desk, 3), (Layout::Rect{0, 0, 320, 200}));
    EXPECT_EQ(Area_Of(desk, 2), Layout::Rect{});
    // The tiling returns with its order and the widened master as they were, with 3 focused in the
    // stack.
    desk.Toggle_Alone();
    EXPECT_EQ(Area_Of(desk, 3), (Layout::Rect{177, 0, 143, 98}));
    // Workspaces count from 0, so this sends 3 to the second one. The focus passes to 1, which now
    // has the stack's full height, while the master's width stays.
    desk.Move_Focused(1);
    EXPECT_EQ(desk.Focused(), 1u);
    EXPECT_EQ(Area_Of(desk, 1), (Layout::Rect{177, 0, 143, 200}));
    EXPECT_EQ(Area_Of(desk, 3), Layout::Rect{});
    desk.Show(1);
    EXPECT_EQ(desk.Focused(), 3u);
    EXPECT_EQ(Area_Of(desk, 3), (Layout::Rect{0, 0, 320, 200}));
    // Each workspace keeps its own focus, so coming back finds 1 focused again.
    desk.Show(0);
    EXPECT_EQ(desk.Focused(), 1u);
    // Removing the focused surface passes the focus to the one left, which takes the whole root.
    // The count of 2 takes in 3 on the other workspace.
    desk.Remove(1);
    EXPECT_EQ(desk.Focused(), 2u);
    EXPECT_EQ(Area_Of(desk, 2), (Layout::Rect{0, 0, 320, 200}));
    EXPECT_EQ(desk.Count(), 2u);
}

TEST(Kettrel_Layout, ALockSurfaceHidesEverythingUntilItBecomesAWindow) {
    Layout::Desk desk;
    desk.Set_Root(320, 200);
    desk.Add(1);
    // The lock surface was not added as a window first; Set_Lock alone brings it in, and the count
    // of 2 below includes it.
    desk.Set_Lock(2);
    EXPECT_EQ(desk.Focused(), 2u);
    EXPECT_EQ(Area_Of(desk, 1), Layout::Rect{});
    EXPECT_EQ(Area_Of(desk, 2), (Layout::Rect{0, 0, 320, 200}));
    // Neither call may have an effect under the lock: the focus must not reach a window, and the
    // workspace shown stays 0.
    desk.Focus_Next();
    desk.Show(3);
    EXPECT_EQ(desk.Shown(), 0);
    EXPECT_EQ(desk.Count(), 2u);
    // The former lock surface joins as the newest window, so it becomes the focused master with 1
    // beside it.
    desk.Unlock();
    EXPECT_EQ(desk.Focused(), 2u);
    EXPECT_EQ(Area_Of(desk, 2), (Layout::Rect{0, 0, 158, 200}));
}

TEST(Kettrel_Layout, TinyRootsStillGiveEverySurfaceAPixel) {
    // With a gutter of 4, a width of 6 is the least that holds a master and a stack of one pixel
    // each, so the widths lie on both sides of that limit.
    for (const std::uint32_t width : {1u, 2u, 5u, 6u, 7u})
        for (const std::uint32_t height : {1u, 3u, 9u}) {
            Layout::Desk desk;
            desk.Set_Root(width, height);
            for (Layout::Surface_Id id = 1; id <= 5; ++id)
                desk.Add(id);
            // Both steps go far past what the root allows, first one way and then the other; the
            // areas are checked once, after the second.
            desk.Widen_Master(1000);
            desk.Widen_Master(-5000);
            for (const Layout::Placement& p : desk.Placements())
                if (p.Shown) {
                    EXPECT_GE(p.Area.Width, 1u) << width << "x" << height;
                    EXPECT_GE(p.Area.Height, 1u) << width << "x" << height;
                }
        }
}

TEST(Kettrel_Layout, KeysAreBindingsOnlyWithTheirModifiers) {
    // The modifiers add up: 1 is Shift, 2 Control and 4 Alt, so 6 is Ctrl+Alt and 7 has Shift as
    // well. Digits count from 1 and workspaces from 0, so '2' shows workspace 1. With Shift the 2
    // key gives '@', which is code 64, and that moves to the same workspace.
    const struct {
        std::uint32_t Code, Modifiers;
        Layout::Binding Action;
        int Workspace;
    } cases[] = {
        {0x110001, 6, Layout::Binding::FOCUS_NEXT, 0},
        {10, 7, Layout::Binding::SWAP_MASTER, 0},
        {93, 6, Layout::Binding::WIDEN_MASTER, 0},
        {32, 6, Layout::Binding::TOGGLE_ALONE, 0},
        {64, 7, Layout::Binding::MOVE_TO, 1},
        {'9', 7, Layout::Binding::MOVE_TO, 8},
        {50, 6, Layout::Binding::SHOW, 1},
        {49, 6, Layout::Binding::SHOW, 0},
        {119, 6, Layout::Binding::CLOSE, 0},
        {10, 6, Layout::Binding::REQUEST_WINDOW, 0},
        {4, 6, Layout::Binding::NONE, 0},        // Ctrl+Alt+D is the console's
        {0x110001, 2, Layout::Binding::NONE, 0}, // Ctrl+Down
        {50, 0, Layout::Binding::NONE, 0},
        {'0', 6, Layout::Binding::NONE, 0},
        {119, 7, Layout::Binding::NONE, 0},
    };
    for (const auto& c : cases) {
        const Layout::Key_Binding b = Layout::Binding_Of(c.Code, c.Modifiers);
        EXPECT_EQ(b.Action, c.Action) << c.Code << " " << c.Modifiers;
        EXPECT_EQ(b.Workspace, c.Workspace) << c.Code << " " << c.Modifiers;
    }
}

// Pixels ------------------------------------------------------------------------------------

TEST(Kettrel_Pixels, DamageIsClippedToTheBufferWithoutWrapping) {
    // The buffer is 320 x 200. In 32 bits 300 + 0xFFFFFFFF wraps to 299, which would make the box
    // end before it begins, and 0xFFFFFFF0 + 0x20 wraps to 0x10, which would make a box far
    // outside seem to touch the left edge.
    const struct {
        std::uint32_t X, Y, Width, Height;
        Pixels::Box Expected;
    } cases[] = {
        {10, 10, 20, 20, {10, 10, 20, 20}},
        {300, 190, 0xFFFFFFFF, 100, {300, 190, 20, 10}},
        {0xFFFFFFF0, 0, 0x20, 5, {}},
        {320, 0, 1, 1, {}},
        {0, 0, 0, 5, {}},
        {5, 5, 0xFFFFFFFF, 0xFFFFFFFF, {5, 5, 315, 195}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Pixels::Clip(c.X, c.Y, c.Width, c.Height, 320, 200), c.Expected) << c.X;
}

TEST(Kettrel_Pixels, ACopyLandsWhereTheSurfaceIsAndNoFurther) {
    std::vector<Pixels::Pixel> source(4 * 3, 0xABCDEF), target(6 * 4, 0);
    const Pixels::Buffer from{source.data(), 4, 3}, to{target.data(), 6, 4};
    // The surface hangs over the target's right and top edges.
    const Pixels::Box written = Pixels::Copy(from, {0, 0, 4, 3}, to, 4, -1);
    // Columns 4 to 7 are cut to 4 and 5, and rows -1 to 1 to 0 and 1, so four of the twelve source
    // pixels land.
    EXPECT_EQ(written, (Pixels::Box{4, 0, 2, 2}));
    int copied = 0;
    for (const Pixels::Pixel p : target)
        copied += p == 0xABCDEF ? 1 : 0;
    EXPECT_EQ(copied, 4);
    // With six pixels to a row, index 4 is the first column written in row 0 and 6 + 5 the last in
    // row 1, two opposite corners of the box.
    EXPECT_EQ(target[4], 0xABCDEFu);
    EXPECT_EQ(target[6 + 5], 0xABCDEFu);
}

TEST(Kettrel_Pixels, TheTextCursorIsSeventyTwoPixelsAndErasingPutsBackWhatWasThere) {
    std::vector<Pixels::Pixel> root(320 * 200, 0xABCDEF);
    const Pixels::Buffer buffer{root.data(), 320, 200};
    Pixels::Cursor_Overlay cursor;
    // At (20, 30) the 20 columns left and 30 rows above that a shape may take just fit on the
    // root, so only the right and lower limits need a check in the loop.
    cursor.Draw(buffer, Pixels::Shape::TEXT, 20, 30);
    int changed = 0;
    for (std::uint32_t y = 0; y < 200; ++y)
        for (std::uint32_t x = 0; x < 320; ++x)
            if (root[y * 320 + x] != 0xABCDEF) {
                ++changed;
                EXPECT_TRUE(x <= 20 + 48 && y <= 30 + 48) << x << "," << y;
            }
    EXPECT_EQ(changed, 72);
    // The overlay holds the pixels it covered, so each Draw is followed by an Erase on the same
    // buffer before the next one.
    cursor.Erase(buffer);
    EXPECT_EQ(std::count(root.begin(), root.end(), 0xABCDEFu), 320 * 200);
    // Every shape lies within 20 left, 30 above and 48 right of and below its hot spot.
    for (int s = 0; s < Pixels::Shape_Count; ++s) {
        const Pixels::Box box = cursor.Draw(buffer, static_cast<Pixels::Shape>(s), 100, 100);
        EXPECT_GE(box.X, 80u);
        EXPECT_GE(box.Y, 70u);
        // The right edge is one past the last column: 100 + 48 = 148 may still be drawn, which
        // makes the limit 149.
        EXPECT_LE(box.X + box.Width, 149u);
        EXPECT_LE(box.Y + box.Height, 149u);
        cursor.Erase(buffer);
    }
    // Half off the root: only what is on it is changed and put back.
    const Pixels::Box corner = cursor.Draw(buffer, Pixels::Shape::ARROW, 318, 195);
    // The root ends at 320 x 200, so two columns and five rows are left from (318, 195).
    EXPECT_EQ(corner, (Pixels::Box{318, 195, 2, 5}));
    cursor.Erase(buffer);
    EXPECT_EQ(std::count(root.begin(), root.end(), 0xABCDEFu), 320 * 200);
}

// State -------------------------------------------------------------------------------------

State::Kettrel_State Sample_State() {
    // Fields get values other than their defaults where possible, because the round trip can't
    // notice a field that was left out and comes back with its default. A new field should be set
    // here too.
    State::Kettrel_State state;
    state.Root_Selector = 1;
    state.Display_Id = 3;
    state.Display_Lock_Id = 4;
    state.Has_Requests = true;
    state.Colour = Text("#102030\n");
    state.Image = Four_By_Two;
    Layout::Desk desk;
    desk.Set_Root(320, 200);
    desk.Add(7);
    desk.Add(9);
    // Surface 9 is the newest and so has the focus; it goes to workspace 2 and leaves 7 on
    // workspace 0. One of the refusals below rests on this split.
    desk.Move_Focused(2);
    state.Desk = desk.State();
    state.Surfaces = {{7, 8, 320, 200, 1, true, {{3, 1, 0, 0}, {1, 97, 0, 0}}},
                      {9, 10, 158, 200, 0, false, {}}};
    // A negative position shows that the sign survives the encoding.
    state.Pointer_X = -154;
    state.Pointer_Y = 9;
    state.Buttons = 1;
    state.Pointer_Moved = true;
    state.Grab = 7;
    return state;
}

TEST(Kettrel_State, AStateComesBackAsItWasWritten) {
    const State::Kettrel_State state = Sample_State();
    EXPECT_EQ(State::Decode(State::Encode(state)), state);
}

TEST(Kettrel_State, RefusesStatesThatEndEarlyOrDoNotHoldTogether) {
    const Bytes good = State::Encode(Sample_State());
    // Cuts at each seventh length, from 0 up to less than the whole, fall in many different fields
    // without trying every byte.
    for (std::size_t length = 0; length < good.size(); length += 7)
        EXPECT_THROW(State::Decode(std::span(good).first(length)), State::State_Error) << length;
    Bytes longer = good;
    // Bytes left over after a complete state are refused as well.
    longer.push_back(0);
    EXPECT_THROW(State::Decode(longer), State::State_Error);

    const auto refused = [](State::Kettrel_State state) {
        EXPECT_THROW(State::Decode(State::Encode(state)), State::State_Error);
    };
    // Each case starts from a fresh sample and spoils one thing, so that nothing but the change
    // can be the reason for the refusal.
    State::Kettrel_State s = Sample_State();
    s.Surfaces.pop_back(); // the desk still places it
    refused(s);
    s = Sample_State();
    // 7 is already the identifier of the first surface; surfaces and their readers share one set
    // of numbers.
    s.Surfaces[1].Reader_Id = 7; // an identifier twice
    refused(s);
    s = Sample_State();
    s.Surfaces[0].Width = 0;
    refused(s);
    s = Sample_State();
    // The grab must name a surface in the state, and none has the number 11.
    s.Grab = 11;
    refused(s);
    s = Sample_State();
    s.Root_Selector = 2;
    refused(s);
    s = Sample_State();
    // Surface 9 exists, but on workspace 2, so workspace 0 can't have its focus there.
    s.Desk.Workspaces[0].Focus = 9; // a focus on another workspace
    refused(s);
    s = Sample_State();
    // One event over the limit; those added are blank, so the count is what is refused.
    s.Surfaces[0].Events.resize(State::Max_Events + 1);
    refused(s);
}

} // namespace
