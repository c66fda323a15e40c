// The simulated network's pure parts: address texts, DNS messages (the self test's root query,
// names in any case, unknown names, hostile messages) and the fixture host's services.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/servers/network/network_addresses.hpp"
#include "platform/servers/network/network_dns.hpp"
#include "platform/servers/network/network_model.hpp"

namespace {

namespace Addresses = Vorn::Platform::Network::Addresses;
namespace Dns = Vorn::Platform::Network::Dns;
namespace Model = Vorn::Platform::Network::Model;
using Bytes = std::vector<std::uint8_t>;

TEST(Network_Addresses, OnlyFourDecimalPartsAreAnAddress) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"10.0.2.2", true},        {"127.0.0.1", true},  {"0.0.0.0", true},
        {"255.255.255.255", true}, {"10.0.2", false},    {"10.0.2.2.", false},
        {"10.0.2.256", false},     {"010.0.2.2", false}, {"10..2.2", false},
        {"-1.0.2.2", false},       {" 10.0.2.2", false}, {"10.0.2.2 ", false},
        {"1000.0.2.2", false},     {"", false},          {"a.b.c.d", false},
        {"10.0.2.2x", false},
    };
    for (const auto& [text, address] : cases) {
        const auto parsed = Addresses::Parse(text);
        EXPECT_EQ(parsed.has_value(), address) << text;
        if (parsed) {
            EXPECT_EQ(Addresses::Image(*parsed), text);
        }
    }
    const auto net = *Addresses::Parse("10.0.2.0");
    EXPECT_TRUE(Addresses::In_Prefix(*Addresses::Parse("10.0.2.2"), net, 24));
    EXPECT_FALSE(Addresses::In_Prefix(*Addresses::Parse("8.8.8.8"), net, 24));
    EXPECT_FALSE(
        Addresses::In_Prefix(*Addresses::Parse("10.0.2.2"), *Addresses::Parse("192.168.0.0"), 16));
    EXPECT_TRUE(Addresses::In_Prefix(*Addresses::Parse("8.8.8.8"), net, 0));
    EXPECT_TRUE(Addresses::In_Prefix(net, net, 32));
    EXPECT_FALSE(Addresses::In_Prefix(net, net, 33));
}

Bytes A_Query(std::uint16_t id, const std::string& name) {
    Dns::Message query;
    query.Identifier = id;
    query.Flags = Dns::Flag_Recursion_Desired;
    query.Questions.push_back({name, Dns::Type_A, Dns::Class_IN});
    return Dns::Write(query).value();
}

TEST(Network_Name_Server, AnswersTheRootQueryAndTheFixturesNameInAnyCase) {
    const Bytes root_query = {0x12, 0x98, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01};
    const auto root = Dns::Read(*Model::Answer_Query(root_query));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Identifier, 0x1298);
    EXPECT_NE(root->Flags & Dns::Flag_Response, 0);
    EXPECT_EQ(root->Flags & Dns::Rcode_Mask, 0);
    ASSERT_EQ(root->Answers.size(), 1u);
    EXPECT_EQ(root->Answers[0].Type, Dns::Type_NS);

    for (const std::string name :
         {"fixture.vorn.test", "FIXTURE.Vorn.TEST.", "Fixture.vorn.test"}) {
        const auto answer = Dns::Read(*Model::Answer_Query(A_Query(7, name)));
        ASSERT_TRUE(answer) << name;
        EXPECT_EQ(answer->Identifier, 7);
        ASSERT_EQ(answer->Answers.size(), 1u) << name;
        EXPECT_EQ(Dns::Address_Of(answer->Answers[0].Data), "10.0.2.100");
    }
    for (const std::string name : {"nowhere.invalid", "example.com", "x.fixture.vorn.test"}) {
        const auto answer = Dns::Read(*Model::Answer_Query(A_Query(9, name)));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Flags & Dns::Rcode_Mask, Dns::Rcode_Name_Error) << name;
        EXPECT_TRUE(answer->Answers.empty());
    }
}

TEST(Network_Dns, HostileMessagesAreUnreadableAndGetAFormatErrorAtMost) {
    const Bytes header = {0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const auto with = [&](Bytes tail) {
        Bytes message = header;
        message.insert(message.end(), tail.begin(), tail.end());
        return message;
    };
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"a pointer to itself", with({0xC0, 12, 0, 1, 0, 1})},
        {"a pointer forward", with({0xC0, 20, 0, 1, 0, 1, 0, 0, 0, 0})},
        {"a pointer past the message", with({0xC0, 0xFF, 0, 1, 0, 1})},
        {"a label past the end", with({5, 'a', 'b'})},
        {"a question cut short", with({0, 0, 1})},
        {"a reserved label type", with({0x40, 0, 1, 0, 1})},
        {"bytes after the last record", with({0, 0, 1, 0, 1, 9})},
        {"a header only, claiming a question", header},
    };
    for (const auto& [what, bytes] : cases) {
        EXPECT_FALSE(Dns::Read(bytes)) << what;
        const auto answer = Model::Answer_Query(bytes);
        ASSERT_TRUE(answer) << what;
        const auto read = Dns::Read(*answer);
        ASSERT_TRUE(read) << what;
        EXPECT_EQ(read->Flags & Dns::Rcode_Mask, Dns::Rcode_Format_Error) << what;
    }
    EXPECT_FALSE(Model::Answer_Query(Bytes(11, 0))) << "too short to answer";

    // Two pointers into each other: the second points backwards to the first, which points on.
    Bytes loop = header;
    loop[5] = 2;
    loop.insert(loop.end(), {0xC0, 14, 0, 1, 0, 1, 0xC0, 12, 0, 1, 0, 1});
    EXPECT_FALSE(Dns::Read(loop));
    // A name of 256 bytes in labels is too long, 253 characters fits.
    Bytes long_name = header;
    for (int i = 0; i < 4; ++i) {
        long_name.push_back(63);
        long_name.insert(long_name.end(), 63, 'a');
    }
    long_name.insert(long_name.end(), {0, 0, 1, 0, 1});
    EXPECT_FALSE(Dns::Read(long_name));
    EXPECT_TRUE(Dns::Canonical_Name(std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                    std::string(63, 'c') + "." + std::string(61, 'd')));
}

TEST(Network_Dns, CanonicalNamesRefuseEmptyLabelsAndOddBytes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Fixture.Vorn.Test.", "fixture.vorn.test"},
        {"a-b_c.d", "a-b_c.d"},
        {"fixture..vorn.test", ""},
        {".vorn", ""},
        {"", ""},
        {".", ""},
        {"a b", ""},
        {"a/b", ""},
        {std::string(64, 'x'), ""},
        {"a..", ""},
    };
    for (const auto& [name, canonical] : cases) {
        const auto got = Dns::Canonical_Name(name);
        EXPECT_EQ(got.value_or(""), canonical) << name;
    }
}

std::string Read_All(Model::Connection& connection) {
    std::string text;
    std::uint8_t buffer[4096];
    for (;;) {
        const auto count = connection.Read(buffer);
        if (!count || *count == 0)
            return text;
        EXPECT_LE(*count, Model::Segment_Size);
        text.append(reinterpret_cast<const char*>(buffer), *count);
    }
}

std::span<const std::uint8_t> Span(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Network_Hosts, TheFixtureEchoesAndServesItsDocuments) {
    const auto fixture = *Addresses::Parse(Model::Fixture_Host);
    EXPECT_EQ(Model::Listener_On(fixture, 7), Model::Listener::ECHO);
    EXPECT_EQ(Model::Listener_On(fixture, 80), Model::Listener::HTTP);
    EXPECT_EQ(Model::Listener_On(*Addresses::Parse(Model::Gateway), 1), Model::Listener::NOBODY);
    EXPECT_FALSE(Model::Answers_Echo(*Addresses::Parse("10.0.2.99")));
    EXPECT_TRUE(Model::Answers_Echo(*Addresses::Parse("127.0.0.1")));

    Model::Connection echo(Model::Listener::ECHO);
    std::string data;
    for (int i = 1; i <= 3000; ++i)
        data += static_cast<char>(i % 251);
    ASSERT_TRUE(echo.Write(Span(data)));
    std::uint8_t buffer[3000];
    std::string got;
    while (got.size() < data.size()) {
        const auto count = echo.Read(buffer);
        ASSERT_TRUE(count && *count > 0);
        got.append(reinterpret_cast<const char*>(buffer), *count);
    }
    EXPECT_EQ(got, data);
    EXPECT_FALSE(echo.Read(buffer)) << "an open echo with nothing to read makes the reader wait";
    echo.Release();
    EXPECT_FALSE(echo.Write(Span(data)));

    const struct {
        std::string target;
        std::string status;
        std::string body;
    } documents[] = {{"/hello.txt", "HTTP/1.1 200 OK", Model::Hello_Text()},
                     {"/big", "HTTP/1.1 200 OK", Model::Big_Text()},
                     {"/missing", "HTTP/1.1 404 Not Found", ""}};
    for (const auto& document : documents) {
        Model::Connection http(Model::Listener::HTTP);
        ASSERT_TRUE(http.Write(Span("GET " + document.target + " HTTP/1.1\r\nHost: x\r\n\r\n")));
        const std::string response = Read_All(http);
        EXPECT_EQ(response.substr(0, document.status.size()), document.status);
        if (!document.body.empty()) {
            EXPECT_EQ(response.substr(response.size() - document.body.size()), document.body);
        }
    }
    EXPECT_EQ(Model::Big_Text().size(), 20000u);
    EXPECT_EQ(Model::Big_Text().substr(0, 40), "00001" + std::string(34, 'x') + "\n");
}

TEST(Network_Hosts, DatagramsToTheNameServerAreAnsweredAndCutToTheReadersBuffer) {
    Model::Datagram_Endpoint endpoint(*Addresses::Parse(Model::Name_Server), 53);
    std::uint8_t buffer[512];
    EXPECT_EQ(endpoint.Receive(buffer), 0u);
    bool answered = false;
    ASSERT_TRUE(endpoint.Send(A_Query(3, "fixture.vorn.test"), answered));
    EXPECT_TRUE(answered);
    std::uint8_t small[5];
    EXPECT_EQ(endpoint.Receive(small), 5u);
    EXPECT_EQ(endpoint.Receive(buffer), 0u) << "the rest of a datagram read short is lost";
    Model::Datagram_Endpoint nobody(*Addresses::Parse("10.0.2.99"), 53);
    ASSERT_TRUE(nobody.Send(A_Query(3, "x"), answered));
    EXPECT_FALSE(answered);
    endpoint.Release();
    EXPECT_FALSE(endpoint.Send(A_Query(4, "x"), answered));
}

} // namespace
