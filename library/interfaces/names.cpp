// Vorn.Interfaces.Names: lookups in the generated table.
#include "library/interfaces/names.hpp"

#include <algorithm>

namespace Vorn::Interfaces::Names {

// Finds an id by binary search, which depends on the ascending order of Entries(); Name_Of builds
// on it and turns an absent id into an empty name.
const Name_Entry* Find(std::uint64_t id) {
    const std::span<const Name_Entry> entries = Entries();
    auto found =
        std::lower_bound(entries.begin(), entries.end(), id,
                         [](const Name_Entry& entry, std::uint64_t key) { return entry.Id < key; });
    // The search stops at the first id not below the wanted one, which may be a larger id.
    if (found == entries.end() || found->Id != id)
        return nullptr;
    return &*found;
}

std::string_view Name_Of(std::uint64_t id) {
    const Name_Entry* entry = Find(id);
    return entry == nullptr ? std::string_view{} : entry->Name;
}

} // namespace Vorn::Interfaces::Names
