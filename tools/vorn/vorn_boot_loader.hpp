// vorn boot's boot loader for hd0: it reads hd0 the way the GRUB image restore installs does.
// The GPT gives the boot partition (the number GRUB's core image was made for), its FAT file
// system gives BOOT/GRUB/GRUB.CFG, the menu's default entry names the slot it boots with its
// "loopback" line (BOOT/A.TAR or BOOT/B.TAR), and that slot's tar holds the boot modules as
// members "NN-NAME", NN the module number. The modules are unpacked into a folder of the
// machine and booted as a boot set.
//
// Everything on hd0 is outside input: a table, volume, menu or tar that does not check out
// means hd0 does not boot, with the reason; nothing is read past the image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vorn/vorn_boot_set.hpp"

namespace Vorn::Vorn_Boot {

// The parts of a boot menu the loader acts on: the default entry's number and, for each entry
// in order, its title and the file its "loopback" line opens (empty when it has none).
struct Menu_Entry {
    std::string Title{};
    std::string Loopback{};
};
struct Boot_Menu {
    std::uint32_t Default = 0;
    std::vector<Menu_Entry> Entries{};
};

// Reads a GRUB menu's text: "set default=N" (last one wins), menuentry blocks with their
// quoted titles and their first "loopback NAME PATH" line. Comments and other commands are
// passed over.
Boot_Menu Parse_Menu(std::string_view text);

// A ustar archive's regular members, in order.
struct Tar_Member {
    std::string Name{};
    std::vector<std::uint8_t> Bytes{};
};
// False with the reason when a header's checksum, size or name does not check out or a member
// runs past the archive. The archive ends at its first zero block (or its end).
bool Read_Tar(const std::vector<std::uint8_t>& archive, std::vector<Tar_Member>& members,
              std::string& error);

// What hd0 boots.
struct Hd0_Boot {
    std::string Slot_File{}; // as the menu names it, "/BOOT/A.TAR"
    std::string Title{};     // the default entry's title
    Boot_Set Set{};          // the unpacked modules
};

enum class Hd0_State : std::uint8_t {
    BOOTS,     // Boot is filled
    NO_SYSTEM, // hd0 has no boot partition with a menu: nothing was installed
    BROKEN,    // hd0 has a menu, but what it names cannot be booted (Why says what)
};

// Reads hd0's image and unpacks the default entry's boot set into folder (made anew).
Hd0_State Read_Hd0(const std::string& hd0, const std::string& folder, Hd0_Boot& boot,
                   std::string& why);

// The boot set of one boot. With a set given by hand (--boot-set), the first boot boots it;
// otherwise, and after a restart, hd0 boots when it holds a system, else the given or default
// set does (the install media's). Source says which hd0 boots, or why it does not; it is empty
// when hd0 holds no system.
struct Boot_Choice {
    Boot_Set Set{};
    std::string Source{};
    bool From_Hd0 = false; // hd0's own boot set, not the one given
};
bool Choose_Boot_Set(const std::string& machine_folder, const std::string& set_path,
                     bool set_by_hand, bool first_boot, Boot_Choice& choice, std::string& error);

} // namespace Vorn::Vorn_Boot
