// The vorn command run as a child, the way the README's main job runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Command_Run {
    std::string output;
    int status = -1;
};

Command_Run Vorn(const std::string& arguments) {
    Command_Run run;
    // A run that does not end within the limit is killed and counts as a failure (status 124).
    FILE* pipe =
        popen(("timeout 30 " + std::string(VORN_COMMAND) + " " + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return run;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
        run.output += chunk;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(Vorn_Command, DemoShowsWhatTheClientGotFromTheServer) {
    const Command_Run run = Vorn("demo");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("server: serving greetings\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("client: calling the server with 20, 22 and \"client\"\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("client: the server answered 42 and \"hello, client\"\n"),
              std::string::npos)
        << run.output;
}

TEST(Vorn_Command, TracePrintsEachInvocationWhenAskedBeforeOrAfterTheCommandWord) {
    for (const char* arguments : {"--trace demo", "demo --trace"}) {
        SCOPED_TRACE(arguments);
        const Command_Run run = Vorn(arguments);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("client: the server answered 42"), std::string::npos);
        // The client's greeting call, with the words and buffer it sent and the reply's word.
        EXPECT_NE(run.output.find(") words (20, 22) buffer 64 bytes: done words (42)\n"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("vorn trace: process 1 (demo-server) receive cap "),
                  std::string::npos)
            << run.output;
    }
    EXPECT_EQ(Vorn("demo").output.find("vorn trace:"), std::string::npos);
}

TEST(Vorn_Command, WrongUseAndMissingProgramsFail) {
    EXPECT_EQ(Vorn("").status, 2);
    EXPECT_EQ(Vorn("frobnicate").status, 2);
    const Command_Run missing = Vorn("start /no/such/program");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("cannot run /no/such/program"), std::string::npos)
        << missing.output;
}

// Servers started without the caps their launch call names: their receive cap never works.
// Each must end with a failure at once instead of taking the failed receives for calls.
TEST(Vorn_Command, StartedServersWhoseReceiveFailsEndInsteadOfSpinning) {
    for (const char* server : {"clock", "calden", "kinds", "cap_sets", "terminal", "vorn_files"}) {
        SCOPED_TRACE(server);
        const std::string program = std::string(VORN_INSTALL) + "/" + server;
        const Command_Run run = Vorn("start " + program + " </dev/null");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("vorn: " + program + " exited (status 1)"), std::string::npos)
            << run.output;
    }
}

} // namespace

namespace {

// The bank, the command finder over the install tree and the cap set server, each used.
TEST(Vorn_Command, RunGivesTheBankCommandLookupAndCapSetRolesTheManifestDeclares) {
    const Command_Run found = Vorn("run vorn_roles_probe");
    EXPECT_EQ(found.status, 0) << found.output;
    EXPECT_EQ(found.output, "finder: skerrin: command Vorn.Core.Games.Skerrin\n"
                            "bank: 1 regions\n"
                            "cap sets: a set of 1\n");
    const Command_Run unknown = Vorn("run vorn_roles_probe no_such_command");
    EXPECT_NE(unknown.output.find("finder: no_such_command: Commands.Lookup.Find\n"),
              std::string::npos)
        << unknown.output;
}

} // namespace
