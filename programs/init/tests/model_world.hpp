// The boot modules, restore, exec, the command registry and the servers found by name, modelled
// on the model kernel: each holds the state init's calls change (cap sets, regions, launches,
// directories, users) and answers as its Parts say, so that a test can run a whole boot of
// init in the test process and check its output stream, its launches and what it handed out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "programs/init/tests/model_machine.hpp"

namespace Vorn::Init_Model {

// A partition-table entry: the type GUID as four words, the first block and the count.
struct Partition {
    std::array<Word, 4> Type{};
    std::uint64_t First = 0;
    std::uint64_t Count = 0;
};
extern const std::array<Word, 4> Data_Partition_Type; // C82C3C47-...
extern const std::array<Word, 4> Log_Partition_Type;  // 64FDCF54-...
extern const std::array<Word, 4> Bios_Boot_Type;      // 21686148-...
extern const std::array<Word, 4> Efi_System_Type;     // C12A7328-...

// One module launch as the kernel saw it, with the caps the module gets, by name.
struct Launch {
    std::string Module{};
    Word Number = 0;
    Word Word_2 = 0;
    Word Owner = 0;
    std::vector<std::string> Caps{};
};

// A launch call a server got: its roles in order, the caps by name.
struct Launch_Call {
    std::string Program{};
    std::string Bank{}; // the bank the launch was made in, by name
    std::vector<std::string> Roles{};
    std::vector<std::string> Caps{};
};

// A file of a modelled directory server.
struct Model_File {
    Bytes Content{};
    bool Read_Only = false;
    std::string Special{}; // a special file's stream, by name
};

struct Model_Directory {
    std::string Name{};
    std::map<std::string, Model_File> Files{};
    std::map<std::string, std::string> Links{}; // name -> linked directory's name
};

// One call of restore's script: what it sends, and what it got back.
struct Restore_Call {
    std::vector<Word> Words{};
    std::vector<Object> Caps{};
    bool Has_Buffer = false;
    std::string Buffer{};
    bool Waits = true;
};

struct Restore_Answer {
    bool Replied = false;
    std::uint32_t Error = 0;
    std::vector<std::string> Caps{};
};

class World {
  public:
    struct Config {
        bool Install_Build = false;
        std::string Command_Line = "";
        bool Framebuffer = false;
        std::vector<Partition> Partitions{};
        bool Ide_Controller = true;
        // The IDE controller's device id (the PIIX3's, or the PIIX4's 16#7111#) and the bits of
        // its command register a write may set.
        Word Ide_Device = 0x7010;
        Word Command_Writable = 0x407;
        // Interface ids (with index) a module never publishes, and how many tries a late one
        // needs before it comes.
        std::set<std::pair<std::uint64_t, Word>> Unpublished{};
        std::map<std::pair<std::uint64_t, Word>, int> Late{};
        Word Checkpoint_Answer = 1;
        // The console's typed input (code 99's console), as bytes.
        std::string Keys{};
        // Programs the command registry knows; every server by default.
        std::set<std::string> Programs{"exec",  "command", "http", "http_reader", "observe",
                                       "kinds", "records", "auth", "rights",      "directory",
                                       "file",  "Fennow",  "lock", "supervisor",  "Calden"};
        // Programs whose launch call is answered with a failure.
        std::set<std::string> Failing{};
    };

    explicit World(Config config);

    // Restore's calls, in order. When init wants the next call and none is left, init would
    // wait for ever and its run ends BLOCKED.
    void Restore_Sends(std::vector<std::function<Restore_Call(World&)>> calls);
    // Runs init (install build or not, as configured) to its end.
    Ending Boot();

    Machine& Kernel() { return machine_; }

    // Objects restore hands over: a stream of the bytes, a named cap.
    Object Stream(std::string name, Bytes bytes);
    Object Stream(std::string name, const std::string& text);
    Object Named(std::string name);

    // Programs a test models itself: the answer to the program's launch call (recorded in
    // Launch_Calls first), instead of the world's.
    std::map<std::string, std::function<Answer(const Launch_Call&, const Call&)>> Launch_Answers;

    // What happened.
    std::string Transcript;   // init's output stream
    std::string Terminal_Out; // what init wrote on the console of code 99
    std::vector<Launch> Launches;
    std::vector<Launch_Call> Launch_Calls;
    std::vector<Word> Sleeps;
    std::vector<std::vector<Word>> Device_Requests; // kernel caps 21, 22, 23, 26, 41 with words
    std::vector<Restore_Answer> Restore_Answers;
    std::vector<std::string> Console_3_Calls;
    std::vector<std::string> Mem_Received;
    std::vector<std::string> Exec_Launches; // "name: first cap; set caps..."
    std::vector<std::string> Built;         // the process builder's launches
    std::map<std::string, Bytes> Images;    // the images the builder got, by name
    std::map<std::string, Model_Directory> Directories;
    std::vector<std::string> Kinds_Added;
    std::vector<std::string> Users_Made;
    bool Corvash_Stopped = false;
    bool Restarted = false;
    bool Exited = false;
    int Checkpoint_Polls = 0;
    std::vector<Word> Low_Memory;
    // Every bank made, by token, and the tokens of those destroyed.
    std::map<std::uint64_t, std::string> Bank_Tokens;
    std::set<std::uint64_t> Destroyed_Banks;

  private:
    void Build_Kernel();
    Object Process_Of(const std::string& module,
                      std::map<std::pair<std::uint64_t, Word>, Object> published);
    Object Module_Process(const std::string& module, Word owner);
    std::string Module_Of(Word number) const;
    std::vector<std::string> Module_Caps(const Call& call);
    Object Corvash_Create();
    Object Make_Cap_Set();
    Object Timer_Wait();
    Object Pci();
    Object Store();
    // A bank: its cap and its region maker's.
    std::pair<Object, Object> Bank(const std::string& name);
    Object Builder();
    Object Started_Program(const std::string& name);
    Object Exec();
    Object Registry();
    Object Find();
    Object Command(const std::string& name);
    Object Launch_Call_Cap(const std::string& name, const std::string& bank);
    std::vector<Object> Server_Results(const std::string& name, const Launch_Call& call);
    // A directory server's directory and its administration cap.
    std::pair<Object, Object> Directory_Server(const std::string& name);
    Object Writable_File(const std::string& directory, const std::string& name);

  public:
    // The console restore hands over with code 99, reading the configured keys.
    Object Terminal();

  private:
    Object User(const std::string& name, const std::string& password);

    Config config_;
    Machine machine_;
    int timer_queue_ = -1;
    int request_queue_ = -1;
    std::vector<std::function<Restore_Call(World&)>> script_;
    std::size_t script_next_ = 0;
    std::map<Object, std::vector<Object>> cap_sets_; // a set's get object -> its caps
    std::map<Object, Object> set_gets_;              // a set's interface -> its get object
    std::map<Object, Bytes> regions_;                // region object -> its bytes
    std::map<std::string, int> tries_;
    std::map<std::string, std::string> users_; // name -> password
    std::size_t keys_next_ = 0;
    int directories_ = 0;
    int banks_ = 0;
};

} // namespace Vorn::Init_Model
