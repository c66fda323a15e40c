// Init under vorn boot with the scripted restore in restore's place: one boot per path (no
// system, restored, updated, fresh install, test install) and one negative variant of each (a
// module that never publishes, no find cap, a copy whose size does not match). Each boot's
// output stream, the machine's console.log, must be the path's transcript exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Read(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// The boot modules of each build by number, as init numbers them; restore's place is filled by
// the case's script.
const std::map<unsigned, std::string> Other_Build{{1, "init"},
                                                  {2, "console"},
                                                  {3, "mem"},
                                                  {4, "pci"},
                                                  {5, "ata"},
                                                  {6, "store"},
                                                  {8, "partition_table"},
                                                  {9, "partition_server"},
                                                  {10, "process_builder"},
                                                  {11, "timer"},
                                                  {12, "corvash"},
                                                  {13, "checkpoint"},
                                                  {14, "page_log"}};
constexpr unsigned Other_Build_Restore = 7;
const std::map<unsigned, std::string> Install_Build{{1, "init_install"},
                                                    {2, "console"},
                                                    {3, "mem"},
                                                    {4, "pci"},
                                                    {5, "ata"},
                                                    {6, "store"},
                                                    {7, "install_media_module"},
                                                    {9, "partition_table"},
                                                    {10, "partition_server"},
                                                    {11, "process_builder"},
                                                    {12, "timer"},
                                                    {13, "corvash"},
                                                    {14, "checkpoint"},
                                                    {15, "page_log"}};
constexpr unsigned Install_Build_Restore = 8;

struct Boot_Case {
    std::string Name;
    bool Install = false;
    std::string Restore; // the scripted restore's program
    unsigned Silent = 0; // a module number whose module never publishes, or 0
    std::string Command_Line{};
    std::string Keys{};
};

// Shown in test names and failures by its name.
void PrintTo(const Boot_Case& c, std::ostream* out) {
    *out << c.Name;
}

const std::vector<Boot_Case> Cases{
    {"no_system", false, "restore_script_no_system"},
    {"no_system_silent_page_log", false, "restore_script_no_system", 14},
    {"restored", false, "restore_script_restored"},
    {"restored_silent_checkpoint", false, "restore_script_restored", 13},
    {"updated", false, "restore_script_updated"},
    {"updated_silent_mem", false, "restore_script_updated", 3},
    {"fresh_install", true, "restore_script_fresh_install", 0, "",
     "bad name\nalice\nsecret\nsecrex\nsecret\nsecret\n\n"},
    {"fresh_install_no_registry", true, "restore_script_fresh_install_no_registry", 0, "",
     "alice\nsecret\nsecret\n\n"},
    {"test_install", true, "restore_script_fresh_install", 0, "self-tests",
     "alice\nsecret\nsecret\n\n"},
    {"test_install_short_copy", true, "restore_script_fresh_install_short_copy", 0, "self-tests",
     "alice\nsecret\nsecret\n\n"},
};

// console.log holds what every module writes on console 1; a module's own lines begin with its
// name. The transcript is init's part: the rest.
std::string Init_Lines(const std::string& log) {
    static const std::vector<std::string> modules{"console: ",
                                                  "mem: ",
                                                  "pci: ",
                                                  "ata: ",
                                                  "store: ",
                                                  "install media: ",
                                                  "partition table: ",
                                                  "partition server: ",
                                                  "process builder: ",
                                                  "timer: ",
                                                  "corvash: ",
                                                  "checkpoint: ",
                                                  "page log: ",
                                                  "exec: ",
                                                  "command registry: ",
                                                  "registry: "};
    std::string kept;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        bool module = false;
        for (const std::string& prefix : modules)
            module = module || line.starts_with(prefix);
        if (!module)
            kept += line + "\n";
    }
    return kept;
}

class Init_Boots : public testing::TestWithParam<Boot_Case> {
  protected:
    std::string folder =
        testing::TempDir() + "init_boot_" + std::to_string(getpid()) + "_" + GetParam().Name;

    void SetUp() override {
        std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }
};

TEST_P(Init_Boots, TheOutputStreamIsThePathsTranscript) {
    const Boot_Case& c = GetParam();
    std::map<unsigned, std::string> modules;
    for (const auto& [number, name] : c.Install ? Install_Build : Other_Build)
        modules[number] = std::string(INSTALL_FOLDER) + "/" + name;
    modules[c.Install ? Install_Build_Restore : Other_Build_Restore] =
        std::string(INSTALL_FOLDER) + "/" + c.Restore;
    if (c.Silent != 0)
        modules[c.Silent] = SILENT_MODULE;
    std::string missing;
    for (const auto& [number, path] : modules) {
        if (!Exists(path))
            missing += " " + path.substr(path.rfind('/') + 1);
    }
    const std::string transcript_file = std::string(TRANSCRIPTS) + "/" + c.Name + ".txt";
    if (c.Install && !Exists(INSTALL_MEDIA))
        missing += " the install media";
    if (!missing.empty())
        GTEST_SKIP() << "waits for the boot modules:" << missing;

    std::ofstream boot_set(folder + "/boot-set");
    for (const auto& [number, path] : modules)
        boot_set << number << " " << path << "\n";
    boot_set.close();
    std::ofstream(folder + "/keys") << c.Keys;
    // A boot that does not end in its time is cut off; its console.log is judged all the same.
    // The boot tests' machine has 64 MiB of resident pages: what its saved processes hold
    // beyond that goes to hd0's swap partition after each checkpoint on the disk.
    std::string command = "timeout 60 " + std::string(VORN_COMMAND) + " boot --machine '" + folder +
                          "/machine' --boot-set '" + folder + "/boot-set' --fast-time --once" +
                          " --memory 64 --keys '" + folder + "/keys'";
    if (!c.Command_Line.empty())
        command += " --cmdline '" + c.Command_Line + "'";
    if (c.Install)
        command += " --install-media '" + std::string(INSTALL_MEDIA) + "'";
    command += " </dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string messages;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
        messages += chunk;
    pclose(pipe);
    const std::string console = Init_Lines(Read(folder + "/machine/console.log"));
    // A transcript is the whole output; a list of lines, what must come in that order (for paths
    // whose other lines follow servers still to come).
    const std::string lines_file = std::string(TRANSCRIPTS) + "/" + c.Name + ".lines";
    if (Exists(transcript_file)) {
        EXPECT_EQ(console, Read(transcript_file)) << "vorn boot said: " << messages;
        return;
    }
    if (!Exists(lines_file))
        GTEST_SKIP() << "no transcript for " << c.Name << " yet; the boot wrote:\n" << console;
    std::istringstream wanted(Read(lines_file));
    std::size_t at = 0;
    for (std::string line; std::getline(wanted, line);) {
        const std::size_t found = console.find(line + "\n", at);
        ASSERT_NE(found, std::string::npos) << "missing, in order: " << line << "\nin:\n"
                                            << console << "vorn boot said: " << messages;
        at = found + line.size() + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Init_Boots, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Boot_Case>& info) {
                             // The case's name in CamelCase: no_system -> NoSystem.
                             std::string name;
                             bool upper = true;
                             for (const char c : info.param.Name) {
                                 if (c == '_') {
                                     upper = true;
                                     continue;
                                 }
                                 name += upper ? static_cast<char>(std::toupper(c)) : c;
                                 upper = false;
                             }
                             return name;
                         });

} // namespace
