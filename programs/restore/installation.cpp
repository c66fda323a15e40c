// The install list carried out: copies, launches, saved servers and the services they provide.
#include "programs/restore/installation.hpp"

#include <algorithm>

namespace Restore::Installation {

namespace List = Install_List;

namespace {

// The list is read in pieces of at most this many bytes, so a 5000-byte list may arrive as 4096,
// then 904, then 0 bytes.
constexpr std::size_t Read_Piece = 4096;
// The longest category name List_Receiver remembers. A longer name still works, but its directory
// is opened again for each of its lines.
constexpr std::size_t Max_Category_Name = 32;
// Saving the program with this name makes Install run the exec tests right after it.
constexpr std::string_view Calden = "Calden";
// The images of copy test steps 1 to 5, in order. Index 0 is sent as step 1, so steps 2 and 3 both
// send "copy_test_a" and steps 4 and 5 both send "copy_test_b".
constexpr std::array<std::string_view, 5> Copy_Test_Images{
    "copy_test", "copy_test_a", "copy_test_a", "copy_test_b", "copy_test_b"};

// The list's text while it is carried out; the entries point into it.
std::array<char, List::Max_List_Size> list_text{};

} // namespace

// The reader's lines, reported or carried out, with the last category's directory kept open.
class List_Receiver final : public List::Receiver {
  public:
    // The install directory stays the caller's to close. The receiver closes just the category
    // directories it opens itself.
    List_Receiver(Installer& installer, Media::Tree& tree, Media::Directory install)
        : installer_(installer), tree_(tree), install_(install) {}
    // Closes the last category's directory, which no later line would do. Read_List relies on this
    // happening before it closes the install directory.
    ~List_Receiver() { Forget(); }
    // A copy would hold the same open directory, and both destructors would close it.
    List_Receiver(const List_Receiver&) = delete;
    List_Receiver& operator=(const List_Receiver&) = delete;

    void Bad_Line(int line, std::string_view message, std::string_view field) override {
        installer_.Report(line, message, field);
    }

    // Consecutive lines of one category share one open directory. With lines of categories A, A, B
    // the directory of A is opened once, and it is closed when the line of B arrives.
    void Good_Line(const List::Entry& entry) override {
        const std::string_view category = entry.Category_Name;
        // A name over Max_Category_Name was never stored, so it can't be compared and counts as a
        // change of category.
        if (directory_ == Media::None || category.size() > Max_Category_Name ||
            category != std::string_view(category_.data(), category_length_)) {
            // The old directory is closed before the search, so a failed search leaves nothing
            // open and no name remembered.
            Forget();
            const std::uint32_t index = tree_.Find(install_, category);
            if (index != 0 && tree_.Kind(install_, index) == Media::Entry_Kind::DIRECTORY)
                directory_ = tree_.Open_Directory(install_, index);
            // The entry is dropped here and the list goes on. Nothing was remembered, so the next
            // line of the same category searches again and prints the message again.
            if (directory_ == Media::None) {
                Console::Writer& console = installer_.console_;
                console.Put("install: cannot find directory ");
                console.Put(List::Install_Directory);
                console.Put('/');
                console.Put_Outside(category);
                console.New_Line();
                return;
            }
            // The name is stored after the directory has opened, so a remembered name has an open
            // directory behind it. The size test also keeps the copy inside category_.
            if (category.size() <= Max_Category_Name) {
                std::copy(category.begin(), category.end(), category_.begin());
                category_length_ = category.size();
            }
        }
        installer_.Carry_Out(entry, directory_);
    }

  private:
    // Closes the open directory, if there is one, and clears the name. Calling it with nothing
    // open does no harm, which both the first line and the destructor need.
    void Forget() {
        if (directory_ != Media::None)
            tree_.Close_Directory(directory_);
        directory_ = Media::None;
        category_length_ = 0;
    }

    Installer& installer_;
    Media::Tree& tree_;
    Media::Directory install_;
    // Media::None means that no category is open, and category_ is then not to be compared.
    Media::Directory directory_ = Media::None;
    std::array<char, Max_Category_Name> category_{};
    std::size_t category_length_ = 0;
};

void Installer::Report(int line, std::string_view message, std::string_view field) {
    console_.Put("install: ");
    console_.Put(List::List_Path);
    console_.Put(" line ");
    console_.Put_Image(static_cast<std::int32_t>(line));
    console_.Put(": ");
    console_.Put(message);
    if (!field.empty()) {
        console_.Put(' ');
        console_.Put_Outside(field);
    }
    console_.Put_Line(": refused");
}

// Opens the directories, reads the whole list into list_text, and then has Check_Lines pass the
// lines to a List_Receiver. True means that the list was read, even if lines of it were refused or
// programs failed to install.
bool Installer::Read_List(bool update) {
    // Carry_Out chooses between installing and updating by this field, so it is set before the
    // first line is handed on.
    update_ = update;
    Media::Tree& tree = media_.Files();
    const Media::Directory root = tree.Root();
    // "/vorn/install": two directories, opened one below the other.
    Media::Directory vorn = Media::None;
    Media::Directory install = Media::None;
    const std::uint32_t vorn_index = tree.Find(root, "vorn");
    if (vorn_index != 0 && tree.Kind(root, vorn_index) == Media::Entry_Kind::DIRECTORY)
        vorn = tree.Open_Directory(root, vorn_index);
    if (vorn != Media::None) {
        const std::uint32_t index = tree.Find(vorn, "install");
        if (index != 0 && tree.Kind(vorn, index) == Media::Entry_Kind::DIRECTORY)
            install = tree.Open_Directory(vorn, index);
        // This directory served to reach "install" and is closed whether or not that was found.
        tree.Close_Directory(vorn);
    }
    if (install == Media::None) {
        console_.Put("install: cannot find directory ");
        console_.Put_Line(List::Install_Directory);
        return false;
    }
    // Prints the reason, closes the install directory and gives the false to return. It may be
    // used once install is open, and a file opened after that must be closed first.
    const auto fail = [&](std::string_view before, std::string_view after) {
        console_.Put(before);
        console_.Put(List::List_Path);
        console_.Put_Line(after);
        tree.Close_Directory(install);
        return false;
    };
    const std::uint32_t list = tree.Find(install, "list");
    if (list == 0 || tree.Kind(install, list) != Media::Entry_Kind::ORDINARY_FILE)
        return fail("install: cannot find ", "");
    // A list that is too big is refused whole, so no part of it is carried out with its end cut
    // off.
    if (tree.Size(install, list) > List::Max_List_Size)
        return fail("install: ", " is bigger than 16 KiB");
    const Media::File file = tree.Open_File(install, list);
    if (file == Media::None)
        return fail("install: cannot read ", "");
    std::size_t length = 0;
    bool failed = false;
    // Ends at a read of 0 bytes, or when the buffer is full, as a list of exactly the largest size
    // makes it.
    while (length < list_text.size()) {
        const std::size_t asked = std::min(Read_Piece, list_text.size() - length);
        const std::int64_t got =
            tree.Read(file, std::span<std::uint8_t>(
                                reinterpret_cast<std::uint8_t*>(list_text.data()) + length, asked));
        // A count above what was asked would move length past the end of list_text, so it is
        // treated like a read error.
        if (got < 0 || static_cast<std::uint64_t>(got) > asked) {
            failed = true;
            break;
        }
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    tree.Close_File(file);
    if (failed)
        return fail("install: cannot read ", "");
    {
        // The inner block ends the receiver's life before the install directory is closed below,
        // so the category directory inside it is closed first.
        List_Receiver receiver(*this, tree, install);
        List::Check_Lines(std::span<const char>(list_text.data(), length), receiver);
    }
    tree.Close_Directory(install);
    return true;
}

// Asks the services the first time and answers from test_install_ afterwards.
bool Installer::Test_Install() {
    if (test_install_ < 0)
        test_install_ = services_.Test_Install() ? 1 : 0;
    return test_install_ == 1;
}

// The flag is tested first, so the question about the test install is put only once a test-only
// entry turns up. True means that the skip has been reported and the caller has nothing more to
// do.
bool Installer::Skipped_Off_Test_Install(const List::Entry& entry) {
    if (!entry.Has(List::TEST_ONLY) || Test_Install())
        return false;
    console_.Put("restore: installing: ");
    console_.Put_Outside(entry.Name);
    console_.Put_Line(": skipped: not a test install");
    return true;
}

// A directory or other entry of that name counts as missing, so a caller can open a nonzero index
// as a file.
std::uint32_t Installer::Find_File(Media::Directory directory, std::string_view name) {
    Media::Tree& tree = media_.Files();
    const std::uint32_t index = tree.Find(directory, name);
    if (index == 0 || tree.Kind(directory, index) != Media::Entry_Kind::ORDINARY_FILE)
        return 0;
    return index;
}

void Installer::Put_Path(std::string_view category, std::string_view name,
                         std::string_view suffix) {
    console_.Put(List::Install_Directory);
    console_.Put('/');
    console_.Put_Outside(category);
    console_.Put('/');
    console_.Put_Outside(name);
    console_.Put(suffix);
}

// The single place where a new installation and an update part ways. Both get the category's
// directory, which stays the receiver's to close.
void Installer::Carry_Out(const List::Entry& entry, Media::Directory directory) {
    if (update_)
        Install_One(entry, directory);
    else
        Install(entry, directory);
}

// Works from a full path through media_ instead of from the category's directory, because the
// entry's name may itself hold directories below "library".
void Installer::Copy(const List::Entry& entry) {
    // The library path's directories inside "/vorn/install/library", its last part a file.
    Media::Path path(List::Install_Directory);
    path.Add("/library/").Add(entry.Name);
    // The kind is looked at before opening, so that a directory at this path ends in the same
    // message as a missing file.
    const bool found = media_.Kind_Of(path.View()) == Media::Entry_Kind::ORDINARY_FILE;
    const Media::File file = found ? media_.Open(path.View()) : Media::None;
    if (file == Media::None) {
        console_.Put("install: cannot find ");
        Put_Path("library", entry.Name, "");
        console_.New_Line();
        return;
    }
    const std::uint64_t size = media_.Size(path.View());
    console_.Put("restore: copying: ");
    console_.Put_Outside(entry.Name);
    console_.Put(": ");
    // The unfinished line is sent out before the request, so the name can be seen while the copy
    // is still running.
    console_.Flush();
    const bool copied = services_.Copy_File(entry.Name, file, size);
    console_.Put_Line(copied ? "done" : "FAIL");
    media_.Close(file);
}

// Carries out one line of a new installation: it finds the image and its ".caps" file, launches
// the program with the caps it requires, and then either keeps the answer as a saved server or
// starts the program and takes its services.
void Installer::Install(const List::Entry& entry, Media::Directory directory) {
    if (Skipped_Off_Test_Install(entry))
        return;
    if (entry.Task == List::Action::COPY) {
        Copy(entry);
        return;
    }
    Media::Tree& tree = media_.Files();
    Media::Path caps_name(entry.Name);
    caps_name.Add(".caps");
    const std::uint32_t image_index = Find_File(directory, entry.Name);
    const std::uint32_t caps_index = Find_File(directory, caps_name.View());
    // Both files are needed for a launch. When both are missing, the message names the image.
    if (image_index == 0 || caps_index == 0) {
        console_.Put("install: cannot find ");
        Put_Path(entry.Category_Name, entry.Name, image_index == 0 ? "" : ".caps");
        console_.New_Line();
        return;
    }
    const Media::File image = tree.Open_File(directory, image_index);
    const Media::File caps_file = tree.Open_File(directory, caps_index);
    // Either file may have failed to open, so each is tested. The paths that leave after this
    // point call it once.
    const auto close = [&]() {
        if (image != Media::None)
            tree.Close_File(image);
        if (caps_file != Media::None)
            tree.Close_File(caps_file);
    };
    if (image == Media::None || caps_file == Media::None) {
        console_.Put("install: cannot find ");
        Put_Path(entry.Category_Name, entry.Name, image == Media::None ? "" : ".caps");
        console_.New_Line();
        close();
        return;
    }
    const std::uint64_t size = tree.Size(directory, image_index);
    console_.Put("restore: installing: ");
    console_.Put_Outside(entry.Name);
    console_.Put(": ");
    console_.Flush();

    // The caps the program requires: the first rule that holds gives them.
    std::array<Cap, 2> required{};
    std::size_t count = 1;
    // The order of these tests matters: an entry that requires both the screen and the console
    // gets the screen surface alone. The caps come from Take_Services of earlier lines, so a
    // provider must stand before its users in the list, or the cap passed here is still 0.
    if (entry.Has(List::REQUIRES_KEYBOARD_INTERFACE)) {
        required[0] = kept_.Keyboard_Interface;
    } else if (entry.Has(List::REQUIRES_INPUT_CONTROLLER)) {
        required[0] = kept_.Input_Controller;
    } else if (entry.Has(List::REQUIRES_SCREEN)) {
        required[0] = kept_.Screen_Surface;
    } else if (entry.Has(List::REQUIRES_NETWORK_DEVICE)) {
        required = {kept_.Network_Device, kept_.Console_Stream};
        count = 2;
    } else if (entry.Has(List::REQUIRES_NETWORK)) {
        required = {kept_.Network_1, kept_.Network_4};
        count = 2;
    } else if (entry.Has(List::REQUIRES_CONSOLE)) {
        required[0] = kept_.Console_Stream;
    } else {
        count = 0;
    }
    // The launch request gets the two open files, so they are closed after the answer and not
    // before.
    const Launch_Answer answer =
        services_.Launch(entry.Task, entry.Name, entry.Flags, caps_file, image, size,
                         std::span<const Cap>(required.data(), count));
    if (answer.Failed) {
        console_.Put_Line("FAIL");
        close();
        return;
    }
    // An answer without caps leaves nothing to keep or start. For an entry tied to the framebuffer
    // it is reported as a skip, and for others as done.
    if (answer.Count == 0) {
        if (entry.Has(List::REQUIRES_FRAMEBUFFER))
            console_.Put_Line("skipped: no framebuffer");
        else if (entry.Has(List::REQUIRES_NO_FRAMEBUFFER))
            console_.Put_Line("skipped: framebuffer");
        else
            console_.Put_Line("done");
        close();
        return;
    }
    console_.Put_Line("done");
    if (entry.Task == List::Action::SAVE) {
        // For a saved program the first cap is the keeper and the second the server. It is not
        // started here, so Take_Services is not called for it.
        services_.Keep(answer.Caps[0], entry.Name, answer.Caps[1]);
        // A saved server never reaches Take_Services, so the display server's cap is noted here
        // for Install_System to use at the end.
        if (entry.Has(List::PROVIDES_DISPLAY_SERVER))
            kept_.Display_Server = answer.Caps[1];
        // Run_Exec_Tests opens the image again by its name, so this pair of files is closed first.
        close();
        if (entry.Name == Calden)
            Run_Exec_Tests(directory, entry.Name);
        return;
    }
    close();
    // Starting the program gives its process, from which Take_Services fetches what the entry says
    // it provides.
    Take_Services(entry, services_.Start(answer.Caps[0]));
}

// Sends the forward test with the named image as step 0, then the five copy test steps. An image
// that can't be found goes out as Media::None with size 0.
void Installer::Run_Exec_Tests(Media::Directory directory, std::string_view name) {
    Media::Tree& tree = media_.Files();
    const std::uint32_t calden = Find_File(directory, name);
    const Media::File image = calden != 0 ? tree.Open_File(directory, calden) : Media::None;
    services_.Run_Exec_Test(Exec_Test::FORWARD, 0, image,
                            calden != 0 ? tree.Size(directory, calden) : 0);
    if (image != Media::None)
        tree.Close_File(image);
    // All three images are looked for before the first step, so a missing one stops the copy test
    // before it starts and not halfway through.
    for (const std::string_view test : {"copy_test", "copy_test_a", "copy_test_b"}) {
        if (Find_File(directory, test) == 0) {
            console_.Put_Line("restore: exec copy test: an image is missing");
            return;
        }
    }
    for (std::size_t step = 0; step < Copy_Test_Images.size(); ++step) {
        const std::uint32_t index = Find_File(directory, Copy_Test_Images[step]);
        // Opened afresh for each step, since two of the images serve two steps each.
        const Media::File file = index != 0 ? tree.Open_File(directory, index) : Media::None;
        services_.Run_Exec_Test(Exec_Test::COPY, static_cast<std::uint32_t>(step + 1), file,
                                index != 0 ? tree.Size(directory, index) : 0);
        if (file != Media::None)
            tree.Close_File(file);
    }
}

// The flags are tested one after another, not as alternatives, so one program can provide several
// services. What is kept here feeds the required caps of later lines and the final hand-over.
void Installer::Take_Services(const List::Entry& entry, Cap process) {
    const auto service = [&]() { return services_.Service_Of(process); };
    if (entry.Has(List::PROVIDES_KEYBOARD_INTERFACE)) {
        // The keyboard interface is interface 1 of the cap fetched on this line, so the controller
        // has to come first.
        kept_.Input_Controller = service();
        kept_.Keyboard_Interface = services_.Interface_Of(kept_.Input_Controller, 1);
    }
    if (entry.Has(List::PROVIDES_NETWORK_DEVICE))
        kept_.Network_Device = service();
    if (entry.Has(List::PROVIDES_NETWORK)) {
        const Cap network = service();
        const Cap first = services_.Interface_Of(network, 1);
        const Cap fourth = services_.Interface_Of(network, 4);
        // The two interfaces are kept and handed over as a pair. If one is 0, kept_ stays as it
        // was, so later programs don't get half a network.
        if (first != 0 && fourth != 0) {
            kept_.Network_1 = first;
            kept_.Network_4 = fourth;
            const std::array<Cap, 2> caps{first, fourth};
            services_.Hand_Over(Hand_Over::NETWORK, caps);
        } else {
            console_.Put_Line("restore: no network interface");
        }
    }
    if (entry.Has(List::PROVIDES_RESOLVER)) {
        // Handed to init but not kept, because no entry of the list can require it from here.
        const Cap resolver = service();
        if (resolver != 0)
            services_.Hand_Over(Hand_Over::RESOLVER, std::span<const Cap>(&resolver, 1));
        else
            console_.Put_Line("restore: no resolver interface");
    }
    if (entry.Has(List::PROVIDES_CLOCK)) {
        const Cap clock = service();
        const Cap time = services_.Interface_Of(clock, 1);
        // Init gets the clock's own cap first and its interface 1 second, and gets neither when
        // the interface is missing.
        if (time != 0) {
            const std::array<Cap, 2> caps{clock, time};
            services_.Hand_Over(Hand_Over::CLOCK, caps);
        } else {
            console_.Put_Line("restore: no clock interface");
        }
    }
    if (entry.Has(List::PROVIDES_CAP_SETS)) {
        kept_.Cap_Set_Constructor = service();
        if (kept_.Cap_Set_Constructor != 0)
            services_.Hand_Over(Hand_Over::CAP_SETS,
                                std::span<const Cap>(&kept_.Cap_Set_Constructor, 1));
        else
            console_.Put_Line("restore: no cap set constructor");
    }
    if (entry.Has(List::PROVIDES_SCREEN)) {
        kept_.Screen_Surface = service();
        if (kept_.Screen_Surface != 0)
            services_.Hand_Over(Hand_Over::SCREEN, std::span<const Cap>(&kept_.Screen_Surface, 1));
        else
            console_.Put_Line("restore: no screen surface");
    }
    if (entry.Has(List::PROVIDES_CONSOLE)) {
        Cap console = service();
        // This console sits behind a surface console. The service itself is kept for the display
        // launch, and its interface 5 takes its place as the console for the steps below.
        if (entry.Has(List::PROVIDES_PELMAR)) {
            kept_.Surface_Console = console;
            console = services_.Interface_Of(console, 5);
        }
        // The caps form a chain: interface 4 of console is the kept Console, and interface 2 of
        // that is the stream. The lock is taken from console itself, not from the kept cap.
        kept_.Console = services_.Interface_Of(console, 4);
        if (console != 0)
            kept_.Console_Lock = services_.Take_Lock(console);
        kept_.Console_Stream = services_.Interface_Of(kept_.Console, 2);
        // A console that gave no stream is not handed to init, whose output would end there.
        if (kept_.Console_Stream != 0)
            services_.Hand_Over(Hand_Over::CONSOLE, std::span<const Cap>(&kept_.Console_Stream, 1));
        if (entry.Has(List::PROVIDES_INPUT_STREAM))
            kept_.Input_Stream = services_.Interface_Of(kept_.Console, 1);
    } else if (entry.Has(List::PROVIDES_INPUT_STREAM)) {
        kept_.Input_Stream = service();
    }
}

// Carries out the list and then finishes with init. The order is needed because the caps handed
// over below are filled in while the list is carried out.
bool Installer::Install_System() {
    if (!Read_List(false))
        return false;
    // The position tells init which cap is which, so a service that was not provided stays in its
    // place as 0.
    const std::array<Cap, 4> end{kept_.Console_Lock, kept_.Input_Stream, kept_.Console,
                                 kept_.Surface_Console};
    services_.Hand_Over(Hand_Over::END, end);
    // The surface console can launch the display only with all three caps, so nothing is set when
    // one of them is missing.
    if (kept_.Surface_Console != 0 && kept_.Display_Server != 0 && kept_.Cap_Set_Constructor != 0)
        services_.Set_Display_Launch(kept_.Surface_Console, kept_.Display_Server,
                                     kept_.Cap_Set_Constructor);
    return true;
}

// An update's counterpart of Install. It handles the saved programs and passes over copies and
// other launches without a message.
void Installer::Install_One(const List::Entry& entry, Media::Directory directory) {
    if (entry.Task != List::Action::SAVE || Skipped_Off_Test_Install(entry))
        return;
    Media::Tree& tree = media_.Files();
    const std::uint32_t index = Find_File(directory, entry.Name);
    const Media::File image = index != 0 ? tree.Open_File(directory, index) : Media::None;
    if (image == Media::None) {
        console_.Put("restore: cannot find ");
        console_.Put_Outside(entry.Name);
        console_.New_Line();
        return;
    }
    const Cap command =
        services_.Install_Again(exec_, entry.Name, image, tree.Size(directory, index));
    // The request is answered by now, so the file is closed before the outcomes are told apart.
    tree.Close_File(image);
    if (command == 0) {
        console_.Put("restore: cannot install ");
        console_.Put_Outside(entry.Name);
        console_.Put_Line(" again");
        // Counted for the summary that Install_Commands_Again prints after the whole list.
        ++not_installed_again_;
        return;
    }
    if (!services_.Add_To_Registry(registry_, entry.Name, command)) {
        console_.Put("restore: cannot add ");
        console_.Put_Outside(entry.Name);
        console_.Put_Line(" to the registry");
    }
    // Both limits keep the copy inside its arrays. A longer name, or a command after the 64th, is
    // still installed but does not appear in Reinstalled_Commands.
    if (entry.Name.size() <= Max_Reinstalled_Name && reinstalled_count_ < Max_Reinstalled) {
        Reinstalled& kept = reinstalled_[reinstalled_count_++];
        std::copy(entry.Name.begin(), entry.Name.end(), kept.Name.begin());
        kept.Name_Length = entry.Name.size();
        kept.Launch = command;
    }
}

// Everything that can rule out the update is asked before the list is read, so a false answer
// means that no command was touched.
bool Installer::Install_Commands_Again() {
    exec_ = services_.Restored_Exec();
    registry_ = services_.Restored_Registry();
    if (exec_ == 0 || registry_ == 0) {
        console_.Put_Line("restore: cannot find the restored exec and command registry, so the "
                          "commands are unchanged");
        return false;
    }
    if (!services_.Exec_Updates_Programs(exec_)) {
        console_.Put_Line(
            "restore: the restored exec can't update programs, so the commands are unchanged");
        return false;
    }
    console_.Put_Line("restore: installing the commands again");
    Read_List(true);
    if (not_installed_again_ > 0) {
        // The same text goes to the console and to the restored terminal.
        std::array<char, 96> text{};
        std::size_t length = 0;
        // Stops adding at the end of the buffer. The longest text, with a ten-digit count and the
        // line end, takes 74 of the 96 bytes.
        const auto add = [&](std::string_view piece) {
            for (const char c : piece)
                if (length < text.size())
                    text[length++] = c;
        };
        add("restore: ");
        std::array<char, 12> digits{};
        std::size_t count = 0;
        // The digits come out lowest first, so 12 is stored as '2', '1', and the loop below adds
        // them from the back.
        for (int n = not_installed_again_; n > 0 && count < digits.size(); n /= 10)
            digits[count++] = static_cast<char>('0' + n % 10);
        while (count > 0)
            add(std::string_view(&digits[--count], 1));
        add(not_installed_again_ > 1 ? " programs" : " program");
        add(" not installed again; installed versions kept");
        // This view is taken before the line end is added, because Put_Line ends the console's
        // line itself while the terminal needs the "\n" in its text.
        const std::string_view line(text.data(), length);
        console_.Put_Line(line);
        const Cap terminal = services_.Restored_Terminal();
        if (terminal != 0) {
            add("\n");
            services_.Write_To_Terminal(terminal, std::string_view(text.data(), length));
        }
    }
    return true;
}

} // namespace Restore::Installation
