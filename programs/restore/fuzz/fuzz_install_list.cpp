// The install-list reader over any bytes: every view it hands on lies inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "programs/restore/install_list.hpp"

namespace {

// Aborts when the reader hands on a view outside the input or a name of a forbidden length. Begin
// and End must be set before Check_Lines runs, since both callbacks compare against them.
struct Checked : Restore::Install_List::Receiver {
    const char* Begin;
    const char* End;
    void Inside(std::string_view view) const {
        // Empty views are let through because the reader passes {} when a message names no field,
        // and its pointer is not in the text.
        if (!view.empty() && (view.data() < Begin || view.data() + view.size() > End))
            std::abort();
    }
    void Bad_Line(int, std::string_view message, std::string_view field) override {
        if (message.empty())
            std::abort();
        Inside(field);
    }
    void Good_Line(const Restore::Install_List::Entry& entry) override {
        Inside(entry.Name);
        Inside(entry.Category_Name);
        if (entry.Name.empty() || entry.Name.size() > Restore::Install_List::Max_Name_Length)
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    Checked checked;
    checked.Begin = text;
    checked.End = text + size;
    Restore::Install_List::Check_Lines(std::span<const char>(text, size), checked);
    return 0;
}
