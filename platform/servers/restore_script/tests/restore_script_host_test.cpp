// The scripted restore on the host kernel as init starts it: its caps in a cap set of Corvash's,
// the fifth the send cap of init's request endpoint, which the test serves. The calls of each
// path arrive as init would receive them, and the streams of the install paths read back as the
// install media's files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "library/interfaces/caps/constructor.hpp"
#include "library/interfaces/common/resource.hpp"
#include "library/interfaces/streams/reader.hpp"
#include "platform/kernel/host_kernel.hpp"

namespace {

using namespace Vorn;
using Host_Kernel::Host_Cap;
using Host_Kernel::Kernel;
using Host_Kernel::Message;
using Host_Kernel::Process_Id;
using Host_Kernel::Received;
using Invocation::Word;

constexpr int Wait_Ms = 10000;

std::string File_Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Restore_Script_On_Host_Kernel : public testing::Test {
  protected:
    Kernel kernel;
    std::vector<std::string> reports;
    std::vector<Received> calls;
    Host_Cap create_endpoint = 0;
    Host_Cap create = 0;

    void SetUp() override {
        kernel.Report = [this](std::string_view text) { reports.emplace_back(text); };
        create_endpoint = kernel.Create_Endpoint_Cap();
        const Process_Id corvash =
            Start("corvash", CORVASH_PROGRAM, {create_endpoint, kernel.Exit_Cap()});
        kernel.Run_Until(
            [&] {
                create =
                    kernel.Endpoint_Cap(corvash, Interfaces::Caps::Constructor::Create_Endpoint, 0);
                return create != 0;
            },
            Wait_Ms);
        ASSERT_NE(create, 0u);
    }

    Process_Id Start(const std::string& name, const std::string& program,
                     std::vector<Host_Cap> caps) {
        Host_Kernel::Process_Options options;
        options.Name = name;
        options.Executable = program;
        options.Initial_Caps = std::move(caps);
        std::string error;
        const Process_Id id = kernel.Create_Process(options, error);
        EXPECT_NE(id, 0u) << error;
        return id;
    }

    Received Call(Host_Cap target, Message message) {
        const auto answer = kernel.Call_And_Wait(target, std::move(message), Wait_Ms);
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(Received{});
    }

    // Restore as init launches it: a cap set of 16 caps whose fifth is the request endpoint.
    // Init's answer to each call that waits is empty.
    void Start_Restore(const std::string& program) {
        const Host_Cap requests = kernel.Create_Host_Endpoint(0xF977, 0, [this](Received& in) {
            calls.push_back(in);
            if (in.Reply != 0)
                kernel.Host_Reply(in.Reply, {});
        });
        const Received set = Call(create, {});
        ASSERT_FALSE(set.Caps.empty());
        const Received methods = Call(set.Caps[0], {});
        ASSERT_EQ(methods.Caps.size(), 3u);
        for (int position = 1; position <= 16; ++position) {
            Message append;
            if (position == 5)
                append.Caps = {requests};
            Call(methods.Caps[0], append);
        }
        Start("restore", std::string(INSTALL_FOLDER) + "/" + program,
              {create_endpoint, methods.Caps[1]});
    }

    bool Calls_Came(std::size_t count) {
        return kernel.Run_Until([&] { return calls.size() >= count; }, Wait_Ms);
    }

    // The whole of a stream, read as init reads it: its Read method, in pieces of 256 bytes.
    std::string Read_All(Host_Cap stream) {
        const Received method = Call(stream, {{0, 0, 1}});
        if (method.Caps.empty())
            return "(no read method)";
        std::string bytes;
        for (int pieces = 0; pieces < 100000; ++pieces) {
            Message read;
            read.Has_Buffer = true;
            read.Writable = true;
            read.Buffer.assign(256, 0);
            const Received got = Call(method.Caps[0], read);
            if (got.Is_Error || got.Words.empty() || got.Words[0] == 0)
                break;
            bytes.append(got.Buffer.begin(),
                         got.Buffer.begin() +
                             std::min<std::size_t>(got.Words[0], got.Buffer.size()));
        }
        return bytes;
    }
};

TEST_F(Restore_Script_On_Host_Kernel, TheRestoredPathSendsOutcomeOneAndWaitsForTheAnswer) {
    Start_Restore("restore_script_restored");
    ASSERT_TRUE(Calls_Came(1));
    EXPECT_EQ(calls[0].Words, (std::vector<Word>{1}));
    EXPECT_TRUE(calls[0].Caps.empty());
    EXPECT_NE(calls[0].Reply, 0u);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(Restore_Script_On_Host_Kernel, AFreshInstallStreamsTheMediasListsImagesAndLibraryFiles) {
    Start_Restore("restore_script_fresh_install");
    ASSERT_TRUE(Calls_Came(4));
    const std::string media = MEDIA_TREE;
    // Exec, then the command registry: the caps file and the image, the image's size in word 0.
    for (const auto& [index, name] :
         std::vector<std::pair<std::size_t, std::string>>{{0, "exec"}, {1, "command"}}) {
        const Received& start = calls[index];
        ASSERT_EQ(start.Caps.size(), 2u) << name;
        EXPECT_EQ(Read_All(start.Caps[0]), File_Text(media + "/bin/" + name + ".caps")) << name;
        const std::string image = File_Text(media + "/bin/" + name);
        ASSERT_FALSE(start.Words.empty());
        EXPECT_EQ(start.Words[0], image.size()) << name;
        if (!image.empty()) {
            EXPECT_EQ(Read_All(start.Caps[1]), image) << name;
        }
        EXPECT_EQ(start.Reply, 0u) << "a call that carries streams does not wait";
    }
    EXPECT_EQ(std::string(calls[1].Buffer.begin(), calls[1].Buffer.end()), "command");
    // The library's file, as restore's code 2, then outcome 0.
    const Received& copy = calls[2];
    EXPECT_EQ(std::string(copy.Buffer.begin(), copy.Buffer.end()), "display/settings/font");
    const std::string font = File_Text(media + "/library/display/settings/font");
    EXPECT_EQ(copy.Words, (std::vector<Word>{static_cast<Word>(font.size()), 2}));
    ASSERT_EQ(copy.Caps.size(), 1u);
    EXPECT_EQ(Read_All(copy.Caps[0]), font);
    EXPECT_EQ(calls[3].Words, (std::vector<Word>{0}));
    EXPECT_TRUE(calls[3].Caps.empty());
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(Restore_Script_On_Host_Kernel, TheShortCopyAnnouncesOneByteMoreThanItSends) {
    Start_Restore("restore_script_fresh_install_short_copy");
    ASSERT_TRUE(Calls_Came(4));
    const std::string font = File_Text(std::string(MEDIA_TREE) + "/library/display/settings/font");
    EXPECT_EQ(calls[2].Words, (std::vector<Word>{static_cast<Word>(font.size() + 1), 2}));
    EXPECT_EQ(Read_All(calls[2].Caps[0]), font);
}

} // namespace
