// All arguments one after another in one text, with the end of each.
#include "library/runtime/command_arguments.hpp"

#include <algorithm>
#include <array>
#include <new>

namespace Vorn::Command_Arguments {

namespace {
struct Store {
    std::array<char, Text_Size> text{};
    // last[n] is the end of argument n; argument n occupies text[last[n - 1], last[n]).
    std::array<std::size_t, Max_Arguments + 1> last{};
    int count = 0;
    std::array<char, Max_Name_Length> name_text{};
    std::size_t name_length = 0;
    int status = 0;
};
constinit Store store;
} // namespace

void Add_Argument(std::string_view text) {
    // Entry 0 stays 0, so the first argument starts at offset 0; with the count full this still
    // reads the extra last entry.
    std::size_t end = store.last[store.count];
    // The end never exceeds Text_Size, so the subtraction cannot wrap: at end 4090, 6 characters
    // fit and 7 raise, before anything is changed.
    if (store.count == Max_Arguments || text.size() > Text_Size - end)
        throw std::bad_alloc();
    std::copy(text.begin(), text.end(), store.text.begin() + end);
    ++store.count;
    store.last[store.count] = end + text.size();
}

std::string_view Argument(int n) {
    if (n < 1 || n > store.count)
        return {};
    std::size_t first = store.last[n - 1];
    // After "ab" and "cde", last begins 0, 2, 5, so argument 2 is the 3 characters from offset 2.
    return {store.text.data() + first, store.last[n] - first};
}

int Argument_Count() {
    return store.count;
}

void Set_Command_Name(std::string_view name) {
    store.name_length = std::min(name.size(), Max_Name_Length);
    std::copy_n(name.begin(), store.name_length, store.name_text.begin());
}

std::string_view Command_Name() {
    // The view points into the store, so a later Set_Command_Name overwrites the characters it
    // shows.
    return {store.name_text.data(), store.name_length};
}

void Set_Exit_Status(int status) {
    store.status = status;
}
int Exit_Status() {
    return store.status;
}

} // namespace Vorn::Command_Arguments
