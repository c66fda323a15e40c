// The http stand-in's URLs and messages: the URL cases the network self test sends and the
// hostile ones, and responses read whole, byte by byte and when they lie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/servers/http/http_messages.hpp"
#include "platform/servers/http/http_urls.hpp"

namespace {

namespace Urls = Vorn::Platform::Http::Urls;
namespace Messages = Vorn::Platform::Http::Messages;
using State = Messages::Response_Reader::State;

// Borrows the text without copying it, so the text must outlive the span.
std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each case runs through Parse once. Accepted ones are compared in host, port and target; refused
// ones need only carry some reason, so the wording of messages can change freely.
TEST(Http_Urls, AcceptTheSelfTestsFormsAndRefuseTheRest) {
    struct Case {
        std::string text;
        bool accepted;
        std::string host;
        int port;
        std::string target;
    };
    // The cases sit on the limits: ports 1 and 65535 pass while 0 and 65536 do not. The long URL
    // is 18 + 2100 = 2118 bytes, over the 2048 allowed, and "h%41" shows that escapes in a host
    // are refused, not decoded.
    const std::vector<Case> cases = {
        {"http://10.0.2.100/hello.txt", true, "10.0.2.100", 80, "/hello.txt"},
        {"HTTP://10.0.2.100:80/hello.txt#top", true, "10.0.2.100", 80, "/hello.txt"},
        {"hTtP://fixture.vorn.test", true, "fixture.vorn.test", 80, "/"},
        {"http://10.0.2.2:1/", true, "10.0.2.2", 1, "/"},
        {"http://h:65535/a?b=c", true, "h", 65535, "/a?b=c"},
        {"http://h?q", true, "h", 80, "/?q"},
        {"ftp://10.0.2.100/", false, "", 0, ""},
        {"http://10.0.2.100:0/", false, "", 0, ""},
        {"http://10.0.2.100:65536/", false, "", 0, ""},
        {"http://10.0.2.100:99999999999/", false, "", 0, ""},
        {"http://10.0.2.100:/", false, "", 0, ""},
        {"http://10.0.2.100:8x/", false, "", 0, ""},
        {"http://user@10.0.2.100/", false, "", 0, ""},
        {"http:///path", false, "", 0, ""},
        {"10.0.2.100/hello.txt", false, "", 0, ""},
        {"http://10.0.2.100/a b", false, "", 0, ""},
        {std::string("http://10.0.2.100/\x01", 19), false, "", 0, ""},
        {"http://10.0.2.100/" + std::string(2100, 'a'), false, "", 0, ""},
        {"http://h%41/", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        const auto parsed = Urls::Parse(c.text);
        const auto* url = std::get_if<Urls::Url>(&parsed);
        // An assertion and not an expectation, because the lines below read whichever alternative
        // the case promises.
        ASSERT_EQ(url != nullptr, c.accepted) << c.text.substr(0, 60);
        if (!url) {
            EXPECT_FALSE(std::get<Urls::Refusal>(parsed).Reason.empty());
            continue;
        }
        EXPECT_EQ(url->Host, c.host) << c.text;
        EXPECT_EQ(url->Port, c.port) << c.text;
        EXPECT_EQ(url->Target, c.target) << c.text;
    }
}

struct Read_Result {
    State state;
    int status;
    std::string body;
};

// Feeds the response in pieces of the given size (0: whole), then ends the connection.
Read_Result Read_Response(std::string_view response, std::size_t piece) {
    Messages::Response_Reader reader;
    std::vector<std::uint8_t> body;
    const std::span<const std::uint8_t> bytes = Bytes(response);
    // One more than the size makes the loop take a single step. An empty response never enters the
    // loop, so Finish alone decides its state.
    if (piece == 0)
        piece = bytes.size() + 1;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        reader.Feed(bytes.subspan(at, std::min(piece, bytes.size() - at)), body);
    // Called even after a failure or a complete body, so the tests also check that ending the
    // connection leaves a settled state as it was.
    reader.Finish();
    return {reader.Current(), reader.Status(), std::string(body.begin(), body.end())};
}

// The sizes place the piece borders differently: 1 splits every line end, 7 falls at odd places in
// the head, and 1460 usually carries head and body together. The 20000-byte body is longer than
// Max_Head (16384), which shows that the limit binds the head and not the body.
TEST(Http_Messages, ResponsesReadWholeOrByteByByteGiveTheirBody) {
    const std::string big(20000, 'x');
    for (const std::string& body :
         {std::string("Hello from the http fixture.\n"), big, std::string()}) {
        const std::string response = Messages::Response(200, "OK", body);
        for (const std::size_t piece :
             {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1460}}) {
            const Read_Result result = Read_Response(response, piece);
            EXPECT_EQ(result.state, State::Done) << piece;
            EXPECT_EQ(result.status, 200);
            EXPECT_EQ(result.body, body) << piece;
        }
    }
    // A 404 is a sound response to the reader; judging the status is left to its callers.
    const Read_Result missing = Read_Response(Messages::Response(404, "Not Found", "no\n"), 3);
    EXPECT_EQ(missing.state, State::Done);
    EXPECT_EQ(missing.status, 404);
    // Without a Content-Length the body runs until the connection closes, so Finish brings Done
    // here and not Failed. The response also shows that HTTP/1.0 is accepted.
    const Read_Result unsized = Read_Response("HTTP/1.0 200 OK\r\n\r\nto the end", 4);
    EXPECT_EQ(unsized.state, State::Done);
    EXPECT_EQ(unsized.body, "to the end");
}

// Every response must end in Failed both whole and byte by byte, so a fault has to be found
// wherever the pieces break.
TEST(Http_Messages, LyingOrBrokenResponsesAreRefused) {
    // The two differing lengths come with a two-byte body that would satisfy the first, so the
    // conflict itself must be refused. The last header line but one runs past 16384 bytes, and the
    // empty response fails only because the connection ends.
    const std::vector<std::string> refused = {
        "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", // closed early
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nlonger", // more than it said
        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nx",      // a body after none
        "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\nx",
        "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nab",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nno colon\r\n\r\n",
        "HTTP/1.1 2x0 OK\r\n\r\n",
        "HTTP/2 200 OK\r\n\r\n",
        "HTTP/1.1 200 OK\r\nX: a\x01z\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n", // no end of the head
        "HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'a') + "\r\n\r\n",
        "",
    };
    for (const std::string& response : refused) {
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
            const Read_Result result = Read_Response(response, piece);
            EXPECT_EQ(result.state, State::Failed)
                << response.substr(0, 50) << " in pieces of " << piece;
        }
    }
}

// The good request arrives one byte at a time, which makes the reader keep a partial head between
// calls.
TEST(Http_Messages, TheFixturesRequestReaderTakesAGetAndRefusesGarbage) {
    Messages::Request_Reader reader;
    const std::string request = Messages::Get_Request("10.0.2.100", "/hello.txt");
    for (const char c : request)
        reader.Feed(Bytes(std::string_view(&c, 1)));
    ASSERT_EQ(reader.Current(), Messages::Request_Reader::State::Done);
    EXPECT_EQ(reader.Got().Method, "GET");
    EXPECT_EQ(reader.Got().Target, "/hello.txt");
    // Each bad request must fail in a single Feed, as a request reader has no Finish to settle it
    // later. The 17000 letters hold no line end and are refused for passing 16384 bytes.
    for (const std::string& bad :
         std::vector<std::string>{"GET\r\n\r\n", "GET /a HTTP/9\r\n\r\n", "GET a HTTP/1.1\r\n\r\n",
                                  "G T /a b HTTP/1.1\r\n\r\n", std::string(17000, 'G')}) {
        Messages::Request_Reader refused;
        EXPECT_EQ(refused.Feed(Bytes(bad)), Messages::Request_Reader::State::Failed)
            << bad.substr(0, 30);
    }
}

} // namespace
