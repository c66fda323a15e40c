// Carrying out the install list: a new installation copies the library files and launches the
// programs and servers through init's requests, keeps the caps of the services they provide,
// hands them to the programs that require them and to init, and ends with the console's
// hand-over; an update installs the servers' commands again through the restored exec and
// command registry. The caps themselves are behind the Services interface (restore's requests
// to init and the calls on the caps their answers bring), so that the sequence runs over the
// real caps and over a test's model alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "programs/restore/console.hpp"
#include "programs/restore/install_list.hpp"
#include "programs/restore/media.hpp"

namespace Restore::Installation {

// A cap of restore's, opaque here; 0 is none.
using Cap = std::uint32_t;

// The hand-over requests (the request codes sent to init).
enum class Hand_Over : std::uint32_t {
    RESOLVER = 91,
    NETWORK = 92,
    CAP_SETS = 95,
    SCREEN = 96,
    CLOCK = 97,
    CONSOLE = 98,
    END = 99,
};
enum class Exec_Test : std::uint32_t { COPY = 93, FORWARD = 94 };

// Init's answer to a launch request: an error reply, or up to two caps.
struct Launch_Answer {
    bool Failed = false;
    int Count = 0;
    std::array<Cap, 2> Caps{};
};

class Services {
  public:
    // The boot command line holds "self-tests".
    virtual bool Test_Install() = 0;

    // Requests to init. A file is sent as a stream of its contents.
    virtual Launch_Answer Launch(Install_List::Action action, std::string_view name,
                                 std::uint32_t flags, Media::File caps_file, Media::File image,
                                 std::uint64_t image_size, std::span<const Cap> required) = 0;
    // False on an error answer.
    virtual bool Copy_File(std::string_view library_path, Media::File file, std::uint64_t size) = 0;
    virtual void Hand_Over(Hand_Over code, std::span<const Cap> caps) = 0;
    virtual void Run_Exec_Test(Exec_Test test, std::uint32_t step, Media::File image,
                               std::uint64_t size) = 0;

    // Calls on the caps the answers bring.
    // A launch answer's first cap called with one null cap: the program's process (K).
    virtual Cap Start(Cap launch) = 0;
    // The program's service cap, fetched anew from its process.
    virtual Cap Service_Of(Cap process) = 0;
    // Interface k of a cap: the cap it answers to a call of the one word k.
    virtual Cap Interface_Of(Cap cap, std::uint32_t k) = 0;
    // The console's lock cap (Take_Lock of its lockable terminal interface).
    virtual Cap Take_Lock(Cap console) = 0;
    // A saved server kept under its name through the keeper cap init answered.
    virtual void Keep(Cap keeper, std::string_view name, Cap server) = 0;
    // The surface console is given the display server's command and the cap set constructor.
    virtual void Set_Display_Launch(Cap surface_console, Cap display_server,
                                    Cap cap_set_constructor) = 0;

    // An update's calls on the restored exec and command registry (0: none restored).
    virtual Cap Restored_Exec() = 0;
    virtual Cap Restored_Registry() = 0;
    virtual Cap Restored_Terminal() = 0;
    virtual bool Exec_Updates_Programs(Cap exec) = 0;
    // The new launch cap of the program installed again under the name, 0 when exec refused.
    virtual Cap Install_Again(Cap exec, std::string_view name, Media::File image,
                              std::uint64_t size) = 0;
    virtual bool Add_To_Registry(Cap registry, std::string_view name, Cap command) = 0;
    virtual void Write_To_Terminal(Cap terminal, std::string_view text) = 0;

  protected:
    ~Services() = default;
};

// One reinstalled command: a name of at most 16 bytes and its new launch cap.
constexpr std::size_t Max_Reinstalled = 64;
constexpr std::size_t Max_Reinstalled_Name = 16;
struct Reinstalled {
    std::array<char, Max_Reinstalled_Name> Name{};
    std::size_t Name_Length = 0;
    Cap Launch = 0;

    std::string_view Name_Text() const { return {Name.data(), Name_Length}; }
};

// The caps kept during an installation.
struct Kept_Caps {
    Cap Input_Controller = 0;
    Cap Keyboard_Interface = 0;
    Cap Network_Device = 0;
    Cap Network_1 = 0;
    Cap Network_4 = 0;
    Cap Cap_Set_Constructor = 0;
    Cap Screen_Surface = 0;
    Cap Console = 0;
    Cap Console_Lock = 0;
    Cap Console_Stream = 0;
    Cap Input_Stream = 0;
    Cap Surface_Console = 0;
    Cap Display_Server = 0;
};

class Installer {
  public:
    Installer(Media::Media& media, Services& services, Console::Writer& console)
        : media_(media), services_(services), console_(console) {}

    // A new installation: the list's lines, then the hand-over of the console (request 99) and
    // the display server's launch to the surface console. False when the list could not be
    // read at all (nothing of it was carried out).
    bool Install_System();

    // An update, once the restored processes run: the servers' commands installed again. False
    // when there is no restored exec or registry, or the exec cannot update programs (the
    // servers are then not replaced either).
    bool Install_Commands_Again();

    const Kept_Caps& Kept() const { return kept_; }
    std::span<const Reinstalled> Reinstalled_Commands() const {
        return {reinstalled_.data(), reinstalled_count_};
    }
    int Not_Installed_Again() const { return not_installed_again_; }

    // Reads and checks the list and calls Carry_Out for each good line whose category's
    // directory is on the media. False when the list could not be read.
    bool Read_List(bool update);

    // The report of a bad line.
    void Report(int line, std::string_view message, std::string_view field);

  private:
    void Carry_Out(const Install_List::Entry& entry, Media::Directory directory);
    void Install(const Install_List::Entry& entry, Media::Directory directory);
    void Install_One(const Install_List::Entry& entry, Media::Directory directory);
    void Copy(const Install_List::Entry& entry);
    void Take_Services(const Install_List::Entry& entry, Cap process);
    void Run_Exec_Tests(Media::Directory directory, std::string_view name);
    bool Skipped_Off_Test_Install(const Install_List::Entry& entry);
    bool Test_Install();
    // An ordinary file of the directory by name; 0 when there is none.
    std::uint32_t Find_File(Media::Directory directory, std::string_view name);
    void Put_Path(std::string_view category, std::string_view name, std::string_view suffix);

    Media::Media& media_;
    Services& services_;
    Console::Writer& console_;
    Kept_Caps kept_{};
    bool update_ = false;
    int test_install_ = -1; // asked once: -1 not yet, 0 no, 1 yes

    // Reinstalled commands (an update).
    Cap exec_ = 0;
    Cap registry_ = 0;
    std::array<Reinstalled, Max_Reinstalled> reinstalled_{};
    std::size_t reinstalled_count_ = 0;
    int not_installed_again_ = 0;

    friend class List_Receiver;
};

} // namespace Restore::Installation
