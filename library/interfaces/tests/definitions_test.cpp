// The interface definitions and what is generated from them: the ids other parts rely on, the
// ancestor and method numbering, the names table, and the generator's refusal of definitions
// that cannot be served.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "library/interfaces/caps/bank_constructor.hpp"
#include "library/interfaces/caps/cap.hpp"
#include "library/interfaces/common/resource.hpp"
#include "library/interfaces/files/kinded_writable_directory.hpp"
#include "library/interfaces/files/transactional_writable_file.hpp"
#include "library/interfaces/files/writable_directory.hpp"
#include "library/interfaces/held_call.hpp"
#include "library/interfaces/names.hpp"
#include "library/interfaces/processes/process.hpp"
#include "library/interfaces/processes/restorable.hpp"
#include "library/interfaces/processes/signalled.hpp"
#include "library/interfaces/records/sequence_version.hpp"
#include "library/interfaces/screens/test_surface.hpp"
#include "library/interfaces/storage/bank.hpp"
#include "library/interfaces/streams/seekable_reader.hpp"
#include "library/interfaces/text/transactional_lines.hpp"
#include "library/server/server.hpp"

namespace {

namespace I = Vorn::Interfaces;

// The ids the server framework relies on by value are the definitions' own.
static_assert(Vorn::Server::Restored_Endpoint == I::Processes::Restorable::Restored_Endpoint);
// These are checked while compiling. The framework keeps its own constants, and if one drifted
// from the definition, a method would arrive under an id that the framework does not recognise.
static_assert(Vorn::Server::Signal_Endpoint == I::Processes::Signalled::Signal_Endpoint);
// One method, one endpoint id, in every interface that inherits it.
static_assert(I::Caps::Bank_Constructor::Create_Endpoint == 0x60B2083F'1008D3D5);
// A method keeps its id down the line of inheritance, so a call reaches the same method whichever
// of the interfaces the caller knows.
static_assert(I::Processes::Process::Destroy_Endpoint == I::Caps::Cap::Destroy_Endpoint);
// Written out as a number on purpose: comparing generated constants with each other would not
// notice if they all changed together.
static_assert(I::Held_Call::Release_Endpoint == 0xB8856059'36B79A62);
static_assert(I::Files::Transactional_Writable_File::Release_Endpoint ==
              I::Common::Resource::Release_Endpoint);
// The same short name does not make the same method; declared separately, the two Destroy methods
// have different ids.
static_assert(I::Caps::Cap::Destroy_Endpoint != I::Storage::Bank::Destroy_Endpoint);

// Ancestors in post-order, methods after their ancestors'.
static_assert(I::Files::Writable_Directory::Writable_Directory_Ancestor_Count == 4);
// The count is also the size of the cap array a client is opened with: the client test gives
// Writable_Directory_Client 25 caps.
static_assert(I::Files::Writable_Directory::Writable_Directory_Method_Count == 25);
static_assert(I::Files::Kinded_Writable_Directory::Kinded_Writable_Directory_Ancestor_Count == 6);
static_assert(I::Files::Kinded_Writable_Directory::Kinded_Writable_Directory_Method_Count == 27);
static_assert(I::Files::Transactional_Writable_File::Transactional_Writable_File_Method_Count ==
              11);
// The ancestor count bounds the indexes by which ancestor caps are asked for, which run from 1 up
// to it.
static_assert(I::Records::Sequence_Version::Sequence_Version_Ancestor_Count == 9);
static_assert(I::Records::Sequence_Version::Sequence_Version_Method_Count == 25);
static_assert(I::Text::Transactional_Lines::Transactional_Lines_Method_Count == 16);
static_assert(I::Screens::Test_Surface::Test_Surface_Method_Count == 10);
static_assert(I::Processes::Process::Process_Method_Count == 12);
static_assert(I::Streams::Seekable_Reader::Seekable_Reader_Ancestor_Count == 4);

TEST(Interface_Names, EveryIdHasOneNameAndTheTableIsSorted) {
    const auto entries = I::Names::Entries();
    // A lower bound, so that new interfaces may be added without touching this test while a table
    // that lost entries is noticed.
    ASSERT_GE(entries.size(), 242u); // the ids of every declared interface and method
    std::set<std::uint64_t> ids;
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The insertion reports false for an id that is already in the set, and the message then
        // gives the name of the second holder.
        EXPECT_TRUE(ids.insert(entries[i].Id).second) << entries[i].Name;
        EXPECT_TRUE(names.insert(entries[i].Name).second) << entries[i].Name;
        // The first entry has no predecessor to compare with. The comparison is strict, so equal
        // neighbours fail it as well.
        if (i > 0) {
            EXPECT_LT(entries[i - 1].Id, entries[i].Id);
        }
    }
}

TEST(Interface_Names, MethodsAreNamedByTheirDeclaringInterfaceAndInterfacesByThemselves) {
    struct Case {
        std::uint64_t id;
        std::string_view name;
        I::Names::Name_Kind kind;
    };
    // The ids are taken from inheriting interfaces where possible: Release reached through
    // Held_Call must still be listed as Common.Resource.Release, since the id is shared and the
    // table has one name for it.
    const std::vector<Case> cases = {
        {I::Held_Call::Wait_Endpoint, "Held_Call.Wait", I::Names::Name_Kind::METHOD},
        {I::Held_Call::Release_Endpoint, "Common.Resource.Release", I::Names::Name_Kind::METHOD},
        {I::Caps::Bank_Constructor::Create_Endpoint, "Caps.Constructor.Create",
         I::Names::Name_Kind::METHOD},
        {I::Held_Call::Held_Call_Interface, "Held_Call", I::Names::Name_Kind::INTERFACE},
        {0x8EBE14B1'86EA92C2, "Devices.Event_Listener", I::Names::Name_Kind::INTERFACE},
        {0x01E64FF2'78E89D49, "Processes.Signalled.Signal", I::Names::Name_Kind::METHOD},
    };
    for (const Case& c : cases) {
        const I::Names::Name_Entry* entry = I::Names::Find(c.id);
        // Find gives null for an unknown id, so the test has to stop here before the entry is
        // read.
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->Name, c.name);
        EXPECT_EQ(entry->Kind, c.kind) << c.name;
    }
    // For an id that is not in the table Find answers with null and Name_Of with an empty name, so
    // neither raises.
    EXPECT_EQ(I::Names::Find(0), nullptr);
    EXPECT_EQ(I::Names::Name_Of(0x1234), "");
}

// The generator on a definition of its own, checking only.
std::string Check(const std::string& definition, int& status,
                  const std::string& other_family = "") {
    // Runs the generator as a separate program on temporary files and returns what it printed; its
    // exit status comes back through the reference. The program's path is set by the build.
    std::string command = std::string(VORN_INTERFACE_GENERATOR) + " --check";
    // Named by the process, so that two builds' tests run side by side do not share them.
    const std::string stem = testing::TempDir() + "/definitions_" + std::to_string(getpid());
    const std::string path = stem + "_probe.vif";
    const std::string other = stem + "_other.vif";
    // The stream is a temporary that closes at the end of the statement, so the definition is
    // fully written before the generator reads it.
    std::ofstream(path) << definition;
    command += " " + path;
    // An empty second text means that one file is checked alone; otherwise both go to the same
    // run, so that one family can refer to the other.
    if (!other_family.empty()) {
        std::ofstream(other) << other_family;
        command += " " + other;
    }
    // The pipe carries standard output alone, so error messages are joined to it.
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char chunk[256];
    // A line longer than the chunk arrives in pieces, which appending puts together again. Reading
    // to the end also keeps the generator from blocking on a full pipe.
    while (pipe != nullptr && std::fgets(chunk, sizeof chunk, pipe) != nullptr)
        output += chunk;
    // Closing waits for the program to end and gives its status, 0 for success. A pipe that could
    // not be opened counts as -1, which is not 0 either.
    status = pipe == nullptr ? -1 : pclose(pipe);
    std::remove(path.c_str());
    // The second file may not have been written; removing it then fails, and the result is
    // ignored.
    std::remove(other.c_str());
    return output;
}

TEST(Interface_Generator, RefusesDefinitionsThatCannotBeServed) {
    struct Case {
        const char* what;
        std::string definition;
        std::string message;
    };
    // Shared by several definitions below. Its method has id 0x11, which the first case gives to
    // an interface too: ids are unique across interfaces and methods together.
    const std::string resource = "interface Resource = 0x10\n    method Release = 0x11\nend\n";
    // Each case breaks one rule and expects its message. In the one on words, four 64-bit
    // arguments take two words each, which makes 8, and the fifth argument brings it to 9.
    const std::vector<Case> cases = {
        {"two ids alike", "family P\n" + resource + "interface Q = 0x11\nend\n",
         "interface P.Q has the id of method P.Resource.Release"},
        {"unknown parent", "family P\ninterface Q = 0x20 : Missing\nend\n",
         "unknown parent Missing"},
        {"a method name from two ancestors",
         "family P\ninterface A = 0x1\n    method M = 0x2\nend\ninterface B = 0x3\n    method M = "
         "0x4\nend\ninterface C = 0x5 : A, B\nend\n",
         "clashes with method P.A.M in P.C"},
        {"an ancestry cycle", "family P\ninterface A = 0x1 : B\nend\ninterface B = 0x2 : A\nend\n",
         "is its own ancestor"},
        {"a count without a buffer",
         "family P\ninterface A = 0x1\n    method M = 0x2 -> count\nend\n",
         "a count result needs a buffer argument"},
        {"a text and a buffer",
         "family P\ninterface A = 0x1\n    method M = 0x2 (T : text, B : buffer) -> count\nend\n",
         "one invoke buffer"},
        {"nine words",
         "family P\ninterface A = 0x1\n    method M = 0x2 (A : word64, B : word64, C : word64, D "
         ": word64, E : word)\nend\n",
         "more than 8 words"},
        {"a malformed id", "family P\ninterface A = 12\nend\n", "a 64-bit id"},
        {"a method named like a client operation",
         "family P\ninterface A = 0x1\n    method Close = 0x2\nend\n",
         "clashes with the client operation Close"},
        {"no end", "family P\ninterface A = 0x1\n", "has no end"},
        {"an alias without its header",
         "family P\ninterface A = 0x1\n    enum E = X, Y alias Q.E\nend\n",
         "the header of the aliased enumeration is missing"},
    };
    for (const Case& c : cases) {
        // Starts as success, so that the test for a non-zero status can pass through the
        // generator's answer alone.
        int status = 0;
        const std::string output = Check(c.definition, status);
        EXPECT_NE(status, 0) << c.what;
        // Looks for the message as a part of the output, so that text around it does not matter.
        EXPECT_NE(output.find(c.message), std::string::npos) << c.what << ": " << output;
    }
    int status = 0;
    // The family that declares the parent is given to the same run, and the definition is still
    // refused: the using family has to name it in its uses line.
    const std::string output = Check("family P\ninterface A = 0x1 : Common.Resource\nend\n", status,
                                     "family Common\n" + resource);
    EXPECT_NE(status, 0);
    EXPECT_NE(output.find("Common.Resource is used but Common is not in the uses line"),
              std::string::npos)
        << output;

    // Set to a failure first, so the 0 expected below must come from the run.
    status = 1;
    // The counterpart to the refusals: a comment line, a parent of the same family, an argument
    // list broken over two lines and a method that returns its own interface are all accepted.
    Check("family P\n# Doc.\n" + resource +
              "interface Q = 0x20 : Resource\n    method M = 0x21 (A : positive,\n        B : "
              "text) -> Q\nend\n",
          status);
    EXPECT_EQ(status, 0);
}

} // namespace
