// Pelmar.Screen: drawing the grids on the mapped surface, the cursor bar, the damage runs, and
// following the surface through resizes and changes of surface.
#include "programs/pelmar/pelmar_screen.hpp"

#include <algorithm>
#include <limits>

#include "library/console/drawing_text.hpp"

namespace Vorn::Pelmar::Screen {

namespace Text = Drawing::Text;

int Columns_For(std::uint32_t width) {
    // 600 pixels give 75 columns of 8. A surface narrower than one cell still gets 1 column, so
    // the grids are never empty, and 4000 pixels stop at 256.
    return static_cast<int>(std::clamp<std::uint32_t>(width / Text::Cell_Width, 1, Max_Columns));
}

int Rows_For(std::uint32_t height) {
    return static_cast<int>(std::clamp<std::uint32_t>(height / Text::Cell_Height, 1, Max_Rows));
}

Drawing::Canvas Canvas_For(Mapped_Buffer buffer, Surface_Size size) {
    const std::uint64_t words = buffer.Bytes / sizeof(Drawing::Pixel);
    // The zero test also guards the division below. A width above the words there are means not
    // even one whole row fits, which gives the empty canvas.
    if (buffer.Pixels == nullptr || size.Width == 0 || size.Width > words)
        return {};
    // A surface of 640 x 480 over a buffer of 64000 words gets 100 rows, so drawing is bounded by
    // the buffer and not by the claimed height.
    const std::uint64_t rows = std::min<std::uint64_t>(size.Height, words / size.Width);
    if (rows == 0)
        return {};
    // The buffer holds rows * width words at least, so both fit an integer: a mapping is far
    // smaller than 2**31 words.
    constexpr std::uint64_t most = std::numeric_limits<int>::max();
    if (size.Width > most || rows > most)
        return {};
    const int width = static_cast<int>(size.Width);
    return {buffer.Pixels, width, static_cast<int>(rows), width};
}

// Surface_Display ------------------------------------------------------------------------------

void Surface_Display::Set_Canvas(const Drawing::Canvas& canvas, std::uint32_t surface_width,
                                 int columns, int rows) {
    canvas_ = canvas;
    surface_width_ = surface_width;
    columns_ = columns;
    rows_ = rows;
}

void Surface_Display::Clear_Damage() {
    damage_.fill(Row_Damage{});
}

void Surface_Display::Mark(int column, int row) {
    if (row < 0 || row >= Max_Rows)
        return;
    // An empty entry has Min at INT_MAX and Max at 0, so the first mark sets both. Marks at
    // columns 5 and 2 give 2 to 5, the untouched ones between included.
    Row_Damage& entry = damage_[static_cast<std::size_t>(row)];
    entry.Min = std::min(entry.Min, column);
    entry.Max = std::max(entry.Max, column);
}

void Surface_Display::Mark_All_Rows() {
    for (int row = 0; row < rows_; ++row)
        damage_[static_cast<std::size_t>(row)] = {0, columns_ - 1};
}

void Surface_Display::Draw_Cell(int column, int row, std::uint8_t character,
                                Text_Console::Attributes attributes) {
    const Drawing::Pixel colour = attributes.Bold ? Bold_Colour : Normal_Colour;
    // The glyph paints over the bar.
    if (cursor_shown_ && column == cursor_column_ && row == cursor_row_)
        cursor_shown_ = false;
    if (attributes.Reverse)
        Text::Draw_Character(canvas_, column, row, character, Background, colour);
    else
        Text::Draw_Character(canvas_, column, row, character, colour, Background);
    Mark(column, row);
}

void Surface_Display::Clear_Display() {
    Drawing::Fill(canvas_, {0, 0, canvas_.Width, canvas_.Height}, Background);
    // The fill has erased the bar. Were it still recorded as shown, the next Hide_Cursor would
    // invert blank pixels and leave a bar behind.
    cursor_shown_ = false;
    Mark_All_Rows();
}

void Surface_Display::Scroll_Display(int lines) {
    // The bar goes before the pixels move, or it would be carried along with the text and later be
    // inverted at the wrong place.
    Hide_Cursor();
    if (lines > 0)
        Text::Scroll_Text(canvas_, 0, 0, columns_, rows_, lines, Background);
    Mark_All_Rows();
}

void Surface_Display::Hide_Cursor() {
    if (!cursor_shown_)
        return;
    // Drawing the bar a second time inverts the pixels back. That holds only while the cell is
    // unchanged, which is why Draw_Cell and Clear_Display reset cursor_shown_.
    Text::Draw_Cursor(canvas_, cursor_column_, cursor_row_);
    Mark(cursor_column_, cursor_row_);
    cursor_shown_ = false;
}

void Surface_Display::Show_Cursor(int column, int row) {
    Hide_Cursor();
    Text::Draw_Cursor(canvas_, column, row);
    cursor_shown_ = true;
    cursor_column_ = column;
    cursor_row_ = row;
    Mark(column, row);
}

void Surface_Display::Flush() {
    // Damage gathered while unmapped is dropped; Map_Surface draws and marks everything again.
    if (canvas_.Pixels == nullptr || port_ == nullptr) {
        Clear_Damage();
        return;
    }
    const int last_column = columns_ - 1;
    int row = 0;
    while (row < rows_) {
        const Row_Damage entry = damage_[static_cast<std::size_t>(row)];
        if (entry.Empty()) {
            ++row;
            continue;
        }
        const int first = row;
        // The first pass compares the row with itself, so the run has at least one row and the
        // outer loop moves on. Entries are emptied as they are taken.
        while (row < rows_ && damage_[static_cast<std::size_t>(row)].Min == entry.Min &&
               damage_[static_cast<std::size_t>(row)].Max == entry.Max) {
            damage_[static_cast<std::size_t>(row)] = {};
            ++row;
        }
        const auto x = static_cast<std::uint32_t>(entry.Min) * Text::Cell_Width;
        // A run reaching the last column extends to the surface's edge, taking in the strip too
        // narrow for a cell: at 643 pixels, columns 78 to 79 give x 624 and width 19. Elsewhere
        // columns 2 to 4 give x 16 and width 24. The min keeps the unsigned subtraction from
        // wrapping.
        const std::uint32_t width =
            entry.Max >= last_column
                ? surface_width_ - std::min(surface_width_, x)
                : static_cast<std::uint32_t>(entry.Max - entry.Min + 1) * Text::Cell_Width;
        port_->Damage(x, static_cast<std::uint32_t>(first) * Text::Cell_Height, width,
                      static_cast<std::uint32_t>(row - first) * Text::Cell_Height);
    }
}

// Surface_Screen -------------------------------------------------------------------------------

Surface_Screen::Surface_Screen(Surface_Port& port, Mirror_Function mirror)
    : port_(port), grids_(Surface_Display(&port), Mirror{mirror}) {}

void Surface_Screen::Map_Surface(bool fresh) {
    const Surface_Size size = port_.Get_Size();
    const Mapped_Buffer buffer = port_.Map_Buffer();
    // Recorded before the grids are touched, so that Unmap_Surface can give the mapping back if a
    // later step throws.
    mapping_ = buffer;
    size_ = size;
    const int columns = Columns_For(size.Width);
    const int rows = Rows_For(size.Height);
    if (fresh)
        grids_.Initialize(columns, rows);
    else
        grids_.Resize(columns, rows);
    Surface_Display& display = grids_.Display();
    display.Set_Canvas(Canvas_For(buffer, size), size.Width, columns, rows);
    // Cursor and damage describe the former pixels. They are forgotten before anything is drawn,
    // since hiding the old bar would invert pixels of the new buffer.
    display.Forget_Cursor();
    display.Clear_Damage();
    display.Clear_Display();
    grids_.Redraw();
}

void Surface_Screen::Attach(Cap surface) {
    surface_cap_ = surface;
    port_.Attach(surface);
    Map_Surface(true);
}

void Surface_Screen::Set_Notify_Cap(Cap signal) {
    notify_cap_ = signal;
    port_.Notify(signal);
}

std::size_t Surface_Screen::Read_Events(std::span<std::uint8_t> buffer) {
    return port_.Read_Events(buffer);
}

void Surface_Screen::Unmap_Surface() {
    Surface_Display& display = grids_.Display();
    // The display loses its canvas before the buffer is unmapped, so no later drawing reaches
    // pixels that are gone. The grids keep their text and size for the next mapping.
    display.Set_Canvas({}, 0, grids_.Columns(), grids_.Rows(Grid::Session));
    display.Forget_Cursor();
    if (mapping_.Pixels == nullptr)
        return;
    const Mapped_Buffer mapped = mapping_;
    // Cleared before the call, so a failing unmap isn't tried again on the same buffer.
    mapping_ = {};
    port_.Unmap_Buffer(mapped);
}

void Surface_Screen::Remap() {
    Unmap_Surface();
    Map_Surface(false);
}

void Surface_Screen::Switch_Surface(Cap surface) {
    Unmap_Surface();
    // Set before the attach can fail, so that Surface_Cap tells Toggle_Display the screen has left
    // the boot surface.
    surface_cap_ = surface;
    port_.Attach(surface);
    if (notify_cap_ != 0)
        port_.Notify(notify_cap_);
    Map_Surface(false);
}

void Surface_Screen::Release_Surface() {
    Unmap_Surface();
    port_.Release();
}

void Surface_Screen::Put_To(Grid grid, std::string_view text) {
    grids_.Put(grid, text);
    // The mirror gets the text whichever grid is shown, also when nothing was drawn.
    grids_.Mirror().Put(text);
}

} // namespace Vorn::Pelmar::Screen
