// Kelvane's holder. The pages are static data, so the checkpoint saves them with the process.
#include "programs/kelvane/page_holder.hpp"

#include <string>

#include "library/interfaces/processes/restorable_server.hpp"
#include "library/server/server.hpp"
#include "programs/holder_output/holder_output.hpp"

namespace Vorn::Page_Holder {

namespace {

namespace Restorable = Interfaces::Processes::Restorable;
using Holder_Output::Hex_Image;
using Holder_Output::Put_Line;

// Fills a large static array with words computed from page, word and generation, then recomputes
// them whenever the restore callback runs, to see whether the array survived. Hold attaches the
// callback object and makes the first fill, so it has to run before Serve starts the server on the
// shared context. Expected values are not stored: they follow from the generations array, which
// must change together with the pages it describes.
Vorn::Server::Server_Context context;
alignas(4096) std::uint32_t pages[Page_Count][Words_Per_Page];
std::uint8_t generations[Page_Count];
std::uint32_t restore_count = 0;

void Fill(std::uint32_t page) {
    for (std::uint32_t word = 0; word < Words_Per_Page; ++word)
        pages[page][word] = Pattern(page, word, generations[page]);
}

class Holder_Object final : public Restorable::Server::Restorable_Interface {
  public:
    Invocation::Cap Restorable_Cap() override {
        return Restorable::Server::Cap_Of(context, *this, Restorable::Restorable_Interface);
    }
    // The qualified name reaches the namespace's function; a bare Restored() would call this
    // method again without end.
    void Restored() override { Page_Holder::Restored(); }
};

Holder_Object holder;

} // namespace

std::uint32_t Check_Pages(std::string_view label) {
    std::uint32_t wrong = 0;
    for (std::uint32_t page = 0; page < Page_Count; ++page) {
        for (std::uint32_t word = 0; word < Words_Per_Page; ++word) {
            const std::uint32_t expected = Pattern(page, word, generations[page]);
            if (pages[page][word] == expected)
                continue;
            if (wrong < 4)
                Put_Line("kelvane: " + std::string(label) + ": page " + std::to_string(page) +
                         " word " + std::to_string(word) + " holds " +
                         Hex_Image(pages[page][word]) + "; expected " + Hex_Image(expected));
            ++wrong;
            // One wrong word condemns the page, so the result counts pages, not words.
            break;
        }
    }
    return wrong;
}

void Hold() {
    Restorable::Server::Attach(context, holder);
    for (std::uint32_t page = 0; page < Page_Count; ++page) {
        generations[page] = 0;
        Fill(page);
    }
    const std::uint32_t wrong = Check_Pages("filled");
    Put_Line("kelvane: filled " + std::to_string(Page_Count) + " pages: " +
             (wrong == 0 ? std::string("ok") : "FAIL: " + std::to_string(wrong) + " wrong"));
}

void Restored() {
    ++restore_count;
    const std::string label = "restore " + std::to_string(restore_count);
    const std::uint32_t wrong = Check_Pages(label);
    if (wrong != 0) {
        Put_Line("kelvane: " + label + ": FAIL: " + std::to_string(wrong) + " of " +
                 std::to_string(Page_Count) + " pages wrong");
        // Nothing is rewritten after a failed check: a new fill could wipe out wrong words that
        // the next check would otherwise meet again.
        return;
    }
    std::uint32_t written = 0;
    for (std::uint32_t page = 0; page < Page_Count; ++page) {
        // Restore 5 rewrites pages 1, 5, 9 and so on, 6144 in all; four good restores in a row
        // renew every page.
        if (page % 4 != restore_count % 4)
            continue;
        // Set before Fill, which reads it; restore 256 wraps to generation 0.
        generations[page] = static_cast<std::uint8_t>(restore_count % 256);
        Fill(page);
        ++written;
    }
    Put_Line("kelvane: " + label + ": " + std::to_string(Page_Count) + " pages intact; wrote " +
             std::to_string(written) + " again");
}

void Serve() {
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Page_Holder
