// The install list carried out over a model of init and of the programs it starts: the requests
// init gets for the install media's own list (with and without a framebuffer), the services
// handed from provider to requirer and to init, the report of bad lines and missing files, and
// an update's commands installed again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "programs/restore/installation.hpp"
#include "programs/restore/tests/memory_media.hpp"

namespace Restore_Tests {
namespace {

// The system's servers the media's list saves after Calden, in its order: init starts them by
// name once the install is done.
const std::vector<std::string> System_Servers{
    "file",    "directory",   "records", "kinds",  "user", "orvel",      "auth",    "rights",
    "observe", "http_reader", "http",    "Fennow", "lock", "supervisor", "session", "durnis"};

// The programs saved only on a test install (the holders, probes and the self tests'), in the
// list's order after the servers.
const std::vector<std::string> Test_Programs{
    "Kelvane", "Tolvern", "Sorvane", "Quellin", "Drovan", "Ystrel", "Lurret", "Tavrin",
    "Nimbrel", "Vetrum",  "echo",    "pipe",    "stage",  "render", "rindle", "glemmer"};

// A saved server's request as the model init records it: its image is 100 bytes and its name.
std::string Saved(const std::string& name) {
    // Has to match the image sizes SetUp makes: Calden has 6 letters, so its size is 106.
    const std::string size = std::to_string(100 + name.size());
    return "save " + name + " (" + name + ".caps, " + name + ", " + size + ")";
}

namespace Installation = Restore::Installation;
namespace List = Restore::Install_List;
using Installation::Cap;

// Init and the programs, as far as restore sees them. Every cap the model hands out has a name
// that says where it came from ("Oskel.service/4/2": interface 2 of interface 4 of Oskel's
// service), so that the requests read as what was handed where.
class Model_Init final : public Installation::Services {
  public:
    // Keeps a reference to the tree, which must outlive the model: the requests turn file handles
    // back into file names through it.
    explicit Model_Init(Memory_Tree& tree) : tree_(tree) {}

    // What a test sets.
    bool Framebuffer = false;
    // What Test_Install answers. Set it, like the other switches here, before the installer runs.
    bool Self_Tests = false;
    // Programs whose launch or save fails. The request is recorded all the same.
    std::set<std::string> Failing_Launches;
    std::set<std::string> Failing_Copies;
    std::set<std::string> Missing;  // caps by name that answer nothing
    std::set<std::string> Restored; // interfaces the restored system answers
    bool Exec_Updates = true;
    // Programs for which Install_Again gives no cap, and below it those the registry won't take.
    // The two refusals come at different steps of an update, so the tests can tell them apart.
    std::set<std::string> Refused_Updates;
    std::set<std::string> Refused_Registry;

    // The log the tests compare, in call order. Starting a program, asking for a service or
    // interface and taking a lock leave no line of their own; they show only in the names of the
    // caps that later requests carry.
    std::vector<std::string> Requests;

    // Cap 0 means no cap and reads as "0". A number the model never handed out makes at() throw,
    // so an invented cap can't pass unnoticed.
    std::string Name(Cap cap) const { return cap == 0 ? "0" : names_.at(cap); }

    bool Test_Install() override { return Self_Tests; }
    // The request is logged before its outcome is decided, so failed launches and those held back
    // by a framebuffer flag appear in the log too. A program held back gets the default answer,
    // with neither a failure nor caps, which the installer is expected to report as "skipped: no
    // framebuffer".
    Installation::Launch_Answer Launch(List::Action action, std::string_view name,
                                       std::uint32_t flags, Restore::Media::File caps_file,
                                       Restore::Media::File image, std::uint64_t image_size,
                                       std::span<const Cap> required) override {
        std::string request = std::string(action == List::Action::SAVE ? "save " : "launch ") +
                              std::string(name) + " (" + tree_.File_Name(caps_file) + ", " +
                              tree_.File_Name(image) + ", " + std::to_string(image_size) + ")";
        // The required caps follow in the order given, with 0 in the place of one that is absent:
        // "launch Pelmar (Pelmar.caps, Pelmar, 106) 0" was launched without its screen.
        for (const Cap cap : required)
            request += " " + Name(cap);
        Requests.push_back(request);
        Installation::Launch_Answer answer;
        // Checked ahead of the framebuffer flags, so a program set to fail reports a failure even
        // where it would have been held back.
        if (Failing_Launches.count(std::string(name)) != 0) {
            answer.Failed = true;
            return answer;
        }
        // As init: the framebuffer flags decide whether the program is started at all.
        if (((flags >> List::REQUIRES_FRAMEBUFFER & 1) != 0 && !Framebuffer) ||
            ((flags >> List::REQUIRES_NO_FRAMEBUFFER & 1) != 0 && Framebuffer))
            return answer;
        // A saved program gets two caps, first the keeper and then its server; a launched one gets
        // a single launch cap. The keeper has the same name for every program, which is why the
        // expected lines all end in "through keeper".
        if (action == List::Action::SAVE) {
            answer.Count = 2;
            answer.Caps = {New("keeper"), New(std::string(name) + ".server")};
        } else {
            answer.Count = 1;
            answer.Caps[0] = New(std::string(name) + ".launch");
        }
        return answer;
    }
    bool Copy_File(std::string_view path, Restore::Media::File file, std::uint64_t size) override {
        // The full path from the list comes first and then the name of the file that was opened,
        // so "copy display/settings/font (font, 34)" shows both the target and the source.
        Requests.push_back("copy " + std::string(path) + " (" + tree_.File_Name(file) + ", " +
                           std::to_string(size) + ")");
        return Failing_Copies.count(std::string(path)) == 0;
    }
    void Hand_Over(Installation::Hand_Over code, std::span<const Cap> caps) override {
        // The code is logged as its number, so the tests pin the values of the enum as well as
        // which caps go with them.
        std::string request = "hand over " + std::to_string(static_cast<std::uint32_t>(code));
        for (const Cap cap : caps)
            request += " " + Name(cap);
        Requests.push_back(request);
    }
    void Run_Exec_Test(Installation::Exec_Test test, std::uint32_t step, Restore::Media::File image,
                       std::uint64_t) override {
        Requests.push_back("exec test " + std::to_string(static_cast<std::uint32_t>(test)) + " " +
                           std::to_string(step) + " " + tree_.File_Name(image));
    }
    // Carries the program's name on to the next cap: "clock.launch" becomes "clock.process", and
    // Service_Of then makes "clock.service". The name is cut at its first dot, so a launched
    // program can't have a dot in its name here.
    Cap Start(Cap launch) override {
        const std::string name = Name(launch);
        return New(name.substr(0, name.find('.')) + ".process");
    }
    // Goes through Derived, so a test can leave a program without a service by listing
    // "cap_sets.service" in Missing.
    Cap Service_Of(Cap process) override {
        const std::string name = Name(process);
        return Derived(name.substr(0, name.find('.')) + ".service");
    }
    // Adds the number to the name, so two steps from "Oskel.service" give "Oskel.service/4" and
    // then "Oskel.service/4/2". No cap stays no cap; without that check a missing service would
    // yield a cap named "0/4" and look present.
    Cap Interface_Of(Cap cap, std::uint32_t k) override {
        return cap == 0 ? 0 : Derived(Name(cap) + "/" + std::to_string(k));
    }
    // Gives a lock even for cap 0, under the name "lock of 0". The test without a console expects
    // a plain 0 in the lock's place, so the installer must not ask for a lock then.
    Cap Take_Lock(Cap console) override { return New("lock of " + Name(console)); }
    void Keep(Cap keeper, std::string_view name, Cap server) override {
        Requests.push_back("keep " + std::string(name) + " " + Name(server) + " through " +
                           Name(keeper));
    }
    void Set_Display_Launch(Cap surface, Cap display, Cap constructor) override {
        Requests.push_back("display launch " + Name(surface) + " " + Name(display) + " " +
                           Name(constructor));
    }
    // These three answer 0 unless the test names them in Restored. The lookups are not logged, so
    // an update that stops early can be shown to have made no request at all.
    Cap Restored_Exec() override { return Restored.count("exec") ? New("exec") : 0; }
    Cap Restored_Registry() override { return Restored.count("registry") ? New("registry") : 0; }
    Cap Restored_Terminal() override { return Restored.count("terminal") ? New("terminal") : 0; }
    bool Exec_Updates_Programs(Cap) override { return Exec_Updates; }
    // Logged before the refusal, so a refused program still shows that it was tried. 0 stands for
    // the refusal.
    Cap Install_Again(Cap exec, std::string_view name, Restore::Media::File image,
                      std::uint64_t size) override {
        Requests.push_back("install again " + std::string(name) + " (" + tree_.File_Name(image) +
                           ", " + std::to_string(size) + ") through " + Name(exec));
        return Refused_Updates.count(std::string(name)) ? 0 : New(std::string(name) + ".new");
    }
    bool Add_To_Registry(Cap registry, std::string_view name, Cap command) override {
        Requests.push_back("add " + std::string(name) + " " + Name(command) + " to " +
                           Name(registry));
        return Refused_Registry.count(std::string(name)) == 0;
    }
    void Write_To_Terminal(Cap terminal, std::string_view text) override {
        Requests.push_back("write to " + Name(terminal) + ": " + std::string(text));
    }

  private:
    // A cap is its index in names_, and entries are never removed, so a number keeps its meaning
    // for the model's whole life. Two caps may share a name, as the keepers do.
    Cap New(const std::string& name) {
        names_.push_back(name);
        return static_cast<Cap>(names_.size() - 1);
    }
    // A cap of that name, or none when the test said the program does not give it.
    Cap Derived(const std::string& name) { return Missing.count(name) ? 0 : New(name); }

    Memory_Tree& tree_;
    // The first entry takes index 0, so the first cap handed out is 1 and none is ever mistaken
    // for "no cap".
    std::vector<std::string> names_{"0"};
};

// Reads a file of the source tree byte for byte; VORN_SOURCE has to be defined as the tree's path.
// A file that can't be opened gives an empty string and no error, so callers check for that
// themselves.
std::string Source_File(const std::string& path) {
    std::ifstream in(std::string(VORN_SOURCE) + "/" + path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The install media's tree with the repository's own list and caps files, and a small image for
// each program the list names.
class Installation_Test : public ::testing::Test {
  protected:
    // The console is opened before anything can write to it. The tree is then built from the list
    // itself, so a program added to the list gets its files here without a change to this code,
    // though the expected requests and name tables have to follow.
    void SetUp() override {
        console_.Open(sink_);
        const std::string list = Source_File("install-media/vorn/install/list");
        // A fatal failure, which keeps the test's body from running on an empty tree.
        ASSERT_FALSE(list.empty());
        tree_.Add_File("/vorn/install/list", list);
        std::size_t at = 0;
        while (at < list.size()) {
            // find gives npos when the last line has no line feed. The minimum turns that into the
            // end of the text, and the step to end + 1 then ends the loop.
            const std::size_t end = std::min(list.find('\n', at), list.size());
            const std::string line = list.substr(at, end - at);
            at = end + 1;
            // The widths in the sscanf format are one less than these sizes, which leaves room for
            // the terminating zero.
            char name[128] = {}, category[32] = {};
            if (line.empty() || line[0] == '#' ||
                std::sscanf(line.c_str(), "%127s %31s", name, category) != 2)
                continue;
            const std::string path = "/vorn/install/" + std::string(category) + "/" + name;
            // Library files have no caps file. The content's length is what the copy request
            // shows: 13 bytes of "library file " and 21 of "display/settings/font" make the
            // expected 34.
            if (std::string(category) == "library") {
                tree_.Add_File(path, "library file " + std::string(name));
                continue;
            }
            const std::string caps = Source_File("install-media/vorn/install/" +
                                                 std::string(category) + "/" + name + ".caps");
            // Not fatal, so one run names every program that lacks its caps file.
            EXPECT_FALSE(caps.empty()) << "no caps file for " << name;
            tree_.Add_File(path + ".caps", caps);
            // The length depends on the name, so a request that carries another program's size
            // usually stands out: exec is 104 and command 107.
            tree_.Add_File(path, std::string(100 + std::strlen(name), 'x'));
        }
        // The images of the exec copy tests that follow Calden's save. Without them the installer
        // reports "an image is missing" and makes no copy test requests.
        for (const char* test : {"copy_test", "copy_test_a", "copy_test_b"})
            tree_.Add_File(std::string("/vorn/install/bin/") + test, std::string(20, 't'));
    }

    std::vector<std::string> Lines() const { return sink_.Lines(); }

    // The order of these members matters. Each is built from references to ones above it, and they
    // are destroyed in reverse, so the installer goes first and the sink last.
    Recording_Sink sink_;
    Restore::Console::Writer console_;
    Memory_Tree tree_;
    Restore::Media::Media media_{tree_, console_};
    Model_Init init_{tree_};
    Installation::Installer installer_{media_, init_, console_};
};

// Framebuffer is off by default. The screen, Pelmar and Kettrel are still requested, since init
// decides about them, but they yield no caps: Pelmar is launched with 0 for the screen and Kettrel
// is not kept.
TEST_F(Installation_Test, TheMediasListOnTheTextScreen) {
    ASSERT_TRUE(installer_.Install_System());
    const std::vector<std::string>& requests = init_.Requests;
    // The ranges below start or end at the 24th request, so a shorter log has to stop the test
    // here.
    ASSERT_GE(requests.size(), 24u);
    EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 24),
              (std::vector<std::string>{
                  // exec and the command registry first: init starts them from these two.
                  "launch exec (exec.caps, exec, 104)",
                  "launch command (command.caps, command, 107)",
                  "launch keyboard (keyboard.caps, keyboard, 108)",
                  // Oskel gets the keyboard's interface and gives its console to init.
                  "launch Oskel (Oskel.caps, Oskel, 105) keyboard.service/1",
                  "hand over 98 Oskel.service/4/2",
                  "launch screen (screen.caps, screen, 106) keyboard.service/1",
                  "launch Pelmar (Pelmar.caps, Pelmar, 106) 0",
                  "launch clock (clock.caps, clock, 105)",
                  "hand over 97 clock.service clock.service/1",
                  "launch cap_sets (cap_sets.caps, cap_sets, 108)",
                  "hand over 95 cap_sets.service",
                  "launch network (network.caps, network, 107)",
                  "hand over 92 network.service/1 network.service/4",
                  "launch resolver (resolver.caps, resolver, 108) network.service/1 "
                  "network.service/4",
                  "hand over 91 resolver.service",
                  "save Kettrel (Kettrel.caps, Kettrel, 107)",
                  "save Calden (Calden.caps, Calden, 106)",
                  "keep Calden Calden.server through keeper",
                  "exec test 94 0 Calden",
                  "exec test 93 1 copy_test",
                  "exec test 93 2 copy_test_a",
                  "exec test 93 3 copy_test_a",
                  "exec test 93 4 copy_test_b",
                  "exec test 93 5 copy_test_b",
              }));
    // The 16 servers give a save and a keep each, and the copy and the last hand over follow, 34
    // requests in all. The test programs are absent, because the installer skips them without
    // asking init.
    std::vector<std::string> rest;
    for (const std::string& name : System_Servers) {
        rest.push_back(Saved(name));
        rest.push_back("keep " + name + " " + name + ".server through keeper");
    }
    rest.push_back("copy display/settings/font (font, 34)");
    // The console's lock, two of its interfaces and, in the last place, the display service. That
    // one is 0 here and Pelmar.service when there is a framebuffer.
    rest.push_back("hand over 99 lock of Oskel.service Oskel.service/4/1 Oskel.service/4 0");
    ASSERT_GE(requests.size(), 24u);
    EXPECT_EQ(std::vector<std::string>(requests.begin() + 24, requests.end()), rest);
    const std::vector<std::string> lines = Lines();
    std::vector<std::string> rest_lines;
    for (const std::string& name : System_Servers)
        rest_lines.push_back("restore: installing: " + name + ": done");
    // Test programs are told apart from those without a framebuffer only by the reason in the
    // report; both kinds count as skipped and neither stops the install.
    for (const std::string& name : Test_Programs)
        rest_lines.push_back("restore: installing: " + name + ": skipped: not a test install");
    rest_lines.push_back("restore: copying: display/settings/font: done");
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 12, lines.end()), rest_lines);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 12),
              (std::vector<std::string>{
                  "restore: installing: exec: done",
                  "restore: installing: command: done",
                  "restore: installing: keyboard: done",
                  "restore: installing: Oskel: done",
                  "restore: installing: screen: skipped: no framebuffer",
                  "restore: installing: Pelmar: skipped: no framebuffer",
                  "restore: installing: clock: done",
                  "restore: installing: cap_sets: done",
                  "restore: installing: network: done",
                  "restore: installing: resolver: done",
                  "restore: installing: Kettrel: skipped: no framebuffer",
                  "restore: installing: Calden: done",
              }));
    // Each file opened during the install has been closed again, those of skipped programs
    // included.
    EXPECT_EQ(tree_.Open_Count(), 0);
}

TEST_F(Installation_Test, WithAFramebufferPelmarIsTheConsoleAndGetsTheDisplayServer) {
    init_.Framebuffer = true;
    ASSERT_TRUE(installer_.Install_System());
    const std::vector<std::string>& r = init_.Requests;
    // Looks for a request anywhere in the log, because the framebuffer adds hand overs and keeps
    // that shift the positions of the rest.
    const auto has = [&](const std::string& request) {
        return std::find(r.begin(), r.end(), request) != r.end();
    };
    EXPECT_TRUE(has("launch Oskel (Oskel.caps, Oskel, 105) keyboard.service/1")) << r[3];
    EXPECT_TRUE(has("hand over 96 screen.service"));
    // Pelmar requires the screen; its console is interface 4 of its interface 5.
    EXPECT_TRUE(has("launch Pelmar (Pelmar.caps, Pelmar, 106) screen.service"));
    EXPECT_TRUE(has("hand over 98 Pelmar.service/5/4/2"));
    EXPECT_TRUE(has("keep Kettrel Kettrel.server through keeper"));
    // Both consoles are on the list, and the last hand over must name Pelmar's. Its console sits
    // one step deeper than Oskel's, behind interface 5, so the same interfaces read /5/4/1 and
    // /5/4 where Oskel has /4/1 and /4.
    EXPECT_EQ(r.end()[-2], "hand over 99 lock of Pelmar.service/5 Pelmar.service/5/4/1 "
                           "Pelmar.service/5/4 Pelmar.service");
    // Comes after the last hand over and joins caps from three programs: Pelmar's service,
    // Kettrel's saved server and the cap set constructor. The text screen test, which lacks the
    // first two, expects no such request.
    EXPECT_EQ(r.back(), "display launch Pelmar.service Kettrel.server cap_sets.service");
}

TEST_F(Installation_Test, MissingServicesAndFailedRequestsAreReportedAndTheRestGoesOn) {
    // For the clock and the network only one of their two interfaces is taken away, which shows
    // that half a service is reported as missing.
    init_.Missing = {"clock.service/1", "cap_sets.service", "network.service/4",
                     "resolver.service"};
    init_.Failing_Launches = {"keyboard"};
    init_.Failing_Copies = {"display/settings/font"};
    // True although a launch, a copy and four services fail: the result does not stand for every
    // entry having worked.
    ASSERT_TRUE(installer_.Install_System());
    const std::vector<std::string> lines = Lines();
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("restore: installing: keyboard: FAIL"));
    EXPECT_TRUE(has("restore: no clock interface"));
    EXPECT_TRUE(has("restore: no cap set constructor"));
    EXPECT_TRUE(has("restore: no network interface"));
    EXPECT_TRUE(has("restore: no resolver interface"));
    EXPECT_TRUE(has("restore: copying: display/settings/font: FAIL"));
    // Without the keyboard Oskel is launched with no keyboard interface; the rest goes on.
    EXPECT_EQ(init_.Requests[2], "launch keyboard (keyboard.caps, keyboard, 108)");
    // The provider failed, so its requirer gets 0 in that place and is launched anyway.
    EXPECT_EQ(init_.Requests[3], "launch Oskel (Oskel.caps, Oskel, 105) 0");
    EXPECT_EQ(init_.Requests.back(),
              "hand over 99 lock of Oskel.service Oskel.service/4/1 Oskel.service/4 0");
}

TEST(Installation, BadLinesMissingFilesAndTestOnlyEntries) {
    Recording_Sink sink;
    Restore::Console::Writer console;
    console.Open(sink);
    Memory_Tree tree;
    tree.Add_File("/vorn/install/list", "# a comment\n"
                                        "good bin launch\n"
                                        "    # only a comment\n"
                                        "nocaps bin launch\n"
                                        "noimage bin save\n"
                                        "lonely\n"
                                        "x weird launch\n"
                                        "y bin go\n"
                                        "tool drivers launch requires_console\n"
                                        "probe bin launch test_only\n"
                                        "lib/a.txt library copy test_only\n"
                                        "missing/b library copy\n"
                                        "z bin launch provides_nothing\n" +
                                            std::string(201, 'w') + "\nCalden bin save\n");
    // Calden brings on the exec tests. This tree has no copy test images, so only the request with
    // code 94 is made and the missing image is reported.
    tree.Add_File("/vorn/install/bin/Calden", "C");
    tree.Add_File("/vorn/install/bin/Calden.caps", "");
    tree.Add_File("/vorn/install/bin/good", "G");
    tree.Add_File("/vorn/install/bin/good.caps", "");
    tree.Add_File("/vorn/install/bin/nocaps", "N");
    tree.Add_File("/vorn/install/bin/noimage.caps", "");
    tree.Add_File("/vorn/install/bin/probe", "P");
    tree.Add_File("/vorn/install/bin/probe.caps", "");
    tree.Add_File("/vorn/install/library/lib/a.txt", "A");
    Restore::Media::Media media(tree, console);
    Model_Init init(tree);
    Installation::Installer installer(media, init, console);
    ASSERT_TRUE(installer.Install_System());
    // Bad lines are reported where they stand, between the results of the good ones. The entry
    // missing/b gives two lines, one for the directory that isn't there and one for the whole
    // path.
    EXPECT_EQ(sink.Lines(),
              (std::vector<std::string>{
                  "restore: installing: good: done",
                  "install: cannot find /vorn/install/bin/nocaps.caps",
                  "install: cannot find /vorn/install/bin/noimage",
                  "install: /vorn/install/list line 6: a line needs a name, a category and an "
                  "action: refused",
                  "install: /vorn/install/list line 7: unknown category weird: refused",
                  "install: /vorn/install/list line 8: unknown action go: refused",
                  "install: cannot find directory /vorn/install/drivers",
                  "restore: installing: probe: skipped: not a test install",
                  "restore: installing: lib/a.txt: skipped: not a test install",
                  "missing: no such file or directory",
                  "install: cannot find /vorn/install/library/missing/b",
                  "install: /vorn/install/list line 13: unknown flag provides_nothing: refused",
                  "install: /vorn/install/list line 14: the line is too long: refused",
                  "restore: installing: Calden: done",
                  "restore: exec copy test: an image is missing",
              }));
    // nocaps and noimage are absent: init is not asked for a program until both of its files are
    // found. The last hand over is made even with no console, with 0 in all four places.
    EXPECT_EQ(init.Requests, (std::vector<std::string>{
                                 "launch good (good.caps, good, 1)",
                                 "save Calden (Calden.caps, Calden, 1)",
                                 "keep Calden Calden.server through keeper",
                                 "exec test 94 0 Calden",
                                 "hand over 99 0 0 0 0",
                             }));
    EXPECT_EQ(tree.Open_Count(), 0);

    // On a test install the test-only entries are carried out.
    Recording_Sink test_sink;
    Restore::Console::Writer test_console;
    test_console.Open(test_sink);
    // A second set of objects over the same tree, so no caps, requests or report lines of the
    // first run mix with this one.
    Restore::Media::Media test_media(tree, test_console);
    Model_Init test_init(tree);
    test_init.Self_Tests = true;
    Installation::Installer test_installer(test_media, test_init, test_console);
    ASSERT_TRUE(test_installer.Install_System());
    // Request 0 is the launch of good, as before. The two entries skipped in the first run now
    // come next, in the list's order.
    EXPECT_EQ(test_init.Requests[1], "launch probe (probe.caps, probe, 1)");
    EXPECT_EQ(test_init.Requests[2], "copy lib/a.txt (a.txt, 1)");
}

// A list with a network device driver (this platform's media has none: its network is
// simulated inside the stack): the device goes to the stack with the console stream, and the
// stack's interfaces to init.
TEST(Installation, ANetworkDeviceGoesToTheStackThatRequiresIt) {
    Recording_Sink sink;
    Restore::Console::Writer console;
    console.Open(sink);
    Memory_Tree tree;
    // The driver stands before the stack that requires it, since entries are carried out in the
    // list's order and a cap has to exist before it can be handed on.
    tree.Add_File("/vorn/install/list", "nic drivers launch provides_network_device\n"
                                        "stack drivers launch requires_network_device "
                                        "provides_network\n"
                                        "Calden bin save\n");
    for (const char* name : {"drivers/nic", "drivers/stack", "bin/Calden"}) {
        tree.Add_File(std::string("/vorn/install/") + name, "I");
        tree.Add_File(std::string("/vorn/install/") + name + ".caps", "");
    }
    Restore::Media::Media media(tree, console);
    Model_Init init(tree);
    Installation::Installer installer(media, init, console);
    ASSERT_TRUE(installer.Install_System());
    ASSERT_GE(init.Requests.size(), 3u);
    // The stack gets the device first and then the console stream, which is 0 because this list
    // starts no console. Only three requests are compared; those that follow Calden's save are
    // covered by other tests.
    EXPECT_EQ(std::vector<std::string>(init.Requests.begin(), init.Requests.begin() + 3),
              (std::vector<std::string>{
                  "launch nic (nic.caps, nic, 1)",
                  "launch stack (stack.caps, stack, 1) nic.service 0",
                  "hand over 92 stack.service/1 stack.service/4",
              }));
}

// Four ways for the list to be unusable. Each must give false, exactly one line, no request to
// init and no file left open.
TEST(Installation, AListThatCannotBeReadCarriesOutNothing) {
    struct Case {
        std::string Setup;
        std::string Line;
    };
    for (const Case& c : std::vector<Case>{
             {"none", "install: cannot find directory /vorn/install"},
             {"directory", "install: cannot find /vorn/install/list"},
             {"big", "install: /vorn/install/list is bigger than 16 KiB"},
             {"unreadable", "install: cannot read /vorn/install/list"},
         }) {
        Recording_Sink sink;
        Restore::Console::Writer console;
        console.Open(sink);
        Memory_Tree tree;
        // The name exists but is a directory, which is reported the same way as a file that isn't
        // there. The setup "none" matches no branch and leaves the tree empty.
        if (c.Setup == "directory")
            tree.Add_Directory("/vorn/install/list");
        // One byte over the limit of 16384.
        if (c.Setup == "big")
            tree.Add_File("/vorn/install/list", std::string(16385, '#'));
        // The list holds a good line and its read fails, so an install that went on with what it
        // had read could launch good; the empty request log rules that out.
        if (c.Setup == "unreadable") {
            tree.Add_File("/vorn/install/list", "good bin launch\n");
            tree.Fail_Reads_After("/vorn/install/list", 4);
        }
        Restore::Media::Media media(tree, console);
        Model_Init init(tree);
        Installation::Installer installer(media, init, console);
        EXPECT_FALSE(installer.Install_System()) << c.Setup;
        EXPECT_EQ(sink.Lines(), std::vector<std::string>{c.Line}) << c.Setup;
        EXPECT_TRUE(init.Requests.empty()) << c.Setup;
        EXPECT_EQ(tree.Open_Count(), 0) << c.Setup;
    }
    // A list of exactly 16 KiB is read.
    Recording_Sink sink;
    Restore::Console::Writer console;
    console.Open(sink);
    Memory_Tree tree;
    std::string comments;
    // A line is the #, 126 letters and a line feed, 128 bytes, and 128 of them make 16384. The
    // lines have to stay within 200 bytes, or each would be reported as too long and the sink
    // would not be empty.
    for (int i = 0; i < 128; ++i)
        comments += "#" + std::string(126, 'x') + "\n";
    tree.Add_File("/vorn/install/list", comments);
    Restore::Media::Media media(tree, console);
    Model_Init init(tree);
    Installation::Installer installer(media, init, console);
    EXPECT_TRUE(installer.Install_System());
    EXPECT_TRUE(sink.Lines().empty());
}

TEST_F(Installation_Test, AnUpdateInstallsTheSavedServersAgain) {
    // Kettrel is refused by exec and Calden only later by the registry, so the test covers both
    // steps at which a program can drop out.
    init_.Restored = {"exec", "registry", "terminal"};
    init_.Refused_Updates = {"Kettrel"};
    init_.Refused_Registry = {"Calden"};
    // Still true with two refusals, as the other programs were installed again.
    ASSERT_TRUE(installer_.Install_Commands_Again());
    // Only saved programs appear. Those the list launches, and the library file, are left alone by
    // an update. Kettrel has no add request, since there is no new cap to add.
    std::vector<std::string> requests{
        "install again Kettrel (Kettrel, 107) through exec",
        "install again Calden (Calden, 106) through exec",
        "add Calden Calden.new to registry",
    };
    for (const std::string& name : System_Servers) {
        requests.push_back("install again " + name + " (" + name + ", " +
                           std::to_string(100 + name.size()) + ") through exec");
        requests.push_back("add " + name + " " + name + ".new to registry");
    }
    // The count is 1 because it covers Kettrel alone; Calden was installed again and has its own
    // line about the registry. The terminal gets the same text as the console, with a line feed
    // added.
    requests.push_back("write to terminal: restore: 1 program not installed again; installed "
                       "versions kept\n");
    EXPECT_EQ(init_.Requests, requests);
    std::vector<std::string> lines{
        "restore: installing the commands again",
        "restore: cannot install Kettrel again",
        "restore: cannot add Calden to the registry",
    };
    for (const std::string& name : Test_Programs)
        lines.push_back("restore: installing: " + name + ": skipped: not a test install");
    lines.push_back("restore: 1 program not installed again; installed versions kept");
    EXPECT_EQ(Lines(), lines);
    // Every saved server but Kettrel, which was refused, and Calden, which the registry refused.
    const auto& reinstalled = installer_.Reinstalled_Commands();
    // Calden and the 16 servers make 17. A program is listed once exec has taken it, whatever the
    // registry answers.
    ASSERT_EQ(reinstalled.size(), 1u + System_Servers.size());
    EXPECT_EQ(reinstalled[0].Name_Text(), "Calden");
    // The entry holds the cap of the new version, the one Install_Again returned.
    EXPECT_EQ(init_.Name(reinstalled[0].Launch), "Calden.new");
    EXPECT_EQ(reinstalled.back().Name_Text(), "durnis");
}

TEST_F(Installation_Test, AnUpdateWithoutTheRestoredExecChangesNoCommand) {
    // Nothing restored, only exec, and only the registry: an update needs both, and either one
    // missing gives the same report.
    for (const std::set<std::string>& restored :
         std::vector<std::set<std::string>>{{}, {"exec"}, {"registry"}}) {
        Recording_Sink sink;
        Restore::Console::Writer console;
        console.Open(sink);
        // Shares the fixture's tree and media but has its own model and sink. The fixture's sink
        // must stay empty through the loop, because the last check expects exactly one line in it.
        Model_Init init(tree_);
        init.Restored = restored;
        Installation::Installer installer(media_, init, console);
        EXPECT_FALSE(installer.Install_Commands_Again());
        EXPECT_EQ(sink.Lines(),
                  std::vector<std::string>{"restore: cannot find the restored exec and command "
                                           "registry, so the commands are unchanged"});
        EXPECT_TRUE(init.Requests.empty());
    }
    init_.Restored = {"exec", "registry"};
    // Both are restored this time, so the refusal can only come from exec's answer that it doesn't
    // update programs, which has its own message.
    init_.Exec_Updates = false;
    EXPECT_FALSE(installer_.Install_Commands_Again());
    EXPECT_EQ(Lines(), std::vector<std::string>{"restore: the restored exec can't update "
                                                "programs, so the commands are unchanged"});
}

} // namespace
} // namespace Restore_Tests
