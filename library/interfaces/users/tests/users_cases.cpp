// The users family's clients against the users test server (users_server.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "library/interfaces/common/named_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "library/interfaces/users/auth_admin_client.hpp"
#include "library/interfaces/users/auth_client.hpp"
#include "library/interfaces/users/rights_admin_client.hpp"
#include "library/interfaces/users/rights_client.hpp"
#include "library/interfaces/users/user_client.hpp"
#include "testing/harness/test_client.hpp"

namespace {

namespace Users = Vorn::Interfaces::Users;
using Users::Auth::Client::Auth_Client;
using Users::Auth_Admin::Client::Auth_Admin_Client;
using Users::Rights::Client::Rights_Client;
using Users::Rights_Admin::Client::Rights_Admin_Client;
using Users::User::Client::User_Client;
using Vorn::Interfaces::Common::Named::Client::Named_Client;
using Vorn::Invocation::Word;
using namespace Vorn::Testing::Harness;

// Positions of the Offer calls in users_server.cpp's main; a change of order there has to be made
// here too.
constexpr int Auth_Object = 0;
constexpr int Auth_Admin_Object = 1;
constexpr int Rights_Object = 2;
constexpr int Rights_Admin_Object = 3;
constexpr int Odd_Rights_Object = 4;
constexpr int Odd_User_Object = 5;

// The item list of the texts, as it travels: a length word, the bytes, zeros to a multiple of 4.
std::vector<std::uint8_t> Items(std::initializer_list<std::string_view> texts) {
    // For "root" and "secret" this gives 20 bytes: 4 + 4 for the first, which needs no padding,
    // and 4 + 6 + 2 for the second. An empty text is just four zero bytes.
    std::vector<std::uint8_t> bytes;
    for (std::string_view text : texts) {
        // The length goes out lowest byte first, whatever the byte order of the host.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(text.size() >> (8 * i)));
        bytes.insert(bytes.end(), text.begin(), text.end());
        // Testing the size of the whole list is enough, because each item starts at a multiple of
        // 4.
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
    return bytes;
}

// The bytes of the call's buffer that the log holds. The smaller of the sent length and the size
// of Buffer is used, so a call longer than the logged buffer cannot lead past its end.
std::vector<std::uint8_t> Kept(const Logged_Call& call) {
    const std::size_t length = std::min<std::size_t>(call.Buffer_Length, call.Buffer.size());
    return {call.Buffer.begin(), call.Buffer.begin() + static_cast<std::ptrdiff_t>(length)};
}

} // namespace

VORN_CLIENT_CASE(login_gives_the_user_with_its_home_sessions_and_first_process) {
    Auth_Client auth(Object_Cap(Auth_Object));
    User_Client root = auth.Login("root", "secret");
    // Login wraps the cap it got without opening it. The opening calls come with Name below, after
    // the login call has been taken from the log.
    VORN_CHECK(!root.Is_Open());
    const auto login = Calls_On(Take_Log(), Users::Auth::Login_Endpoint);
    VORN_CHECK_EQ(login.size(), 1u);
    if (login.size() == 1)
        VORN_CHECK_EQ(Kept(login[0]), Items({"root", "secret"}));

    VORN_CHECK_EQ(root.Name(), "root");
    const auto opening = Calls_On(Take_Log(), Users::User::User_Interface);
    VORN_CHECK_EQ(opening.size(), 2u);
    if (opening.size() == 2) {
        // User has five endpoints, asked for in groups of at most four: 0 to 3, then endpoint 4
        // alone.
        VORN_CHECK_EQ(opening[0].Sent_Words(), (std::vector<Word>{0, 0, 4}));
        VORN_CHECK_EQ(opening[1].Sent_Words(), (std::vector<Word>{0, 4, 1}));
    }
    // The low digits are the user's serial number, and root, added first by the server, has 1. The
    // home directory below answers the same number as its creation time.
    VORN_CHECK_EQ(root.Observer_Token(), 0x05E2'0000'0000'0001u);

    auto home = root.Home_Directory();
    VORN_CHECK_EQ(home.Entry_Count(), 0);
    VORN_CHECK_EQ(home.Created(), 1u);
    home.Close();

    // Each session is a bank of its own, so what one reserves must not show in the usage of the
    // other.
    auto session = root.New_Session();
    auto other_session = root.New_Session();
    VORN_CHECK(session.Index() != other_session.Index());
    auto region = session.Reserve_Storage(3 * 4096);
    VORN_CHECK_EQ(session.Get_Usage().Count_1, 3u);
    VORN_CHECK_EQ(other_session.Get_Usage().Count_1, 0u);
    // Three of the bank's 32 pages are taken, which leaves 29, one too few for this request.
    VORN_CHECK_INVOCATION_ERROR(session.Reserve_Storage(30 * 4096), "Storage.Bank.Reserve_Storage");
    region.Release_And_Close();
    other_session.Close();
    session.Close();

    auto first = root.First_Process();
    VORN_CHECK_EQ(first.Metadata(), "first process of root");
    first.Close();

    // The Named ancestor, word 1, gives the same name.
    Named_Client named(root.Named_Cap());
    VORN_CHECK_EQ(named.Name(), "root");
    // Done before root.Close, so that named lets go of the cap while its owner still holds it.
    named.Initialize(0); // the cap is the user client's
    root.Close();
    auth.Close();
}

VORN_CLIENT_CASE(new_users_log_in_with_their_own_password) {
    Auth_Admin_Client admin(Object_Cap(Auth_Admin_Object));
    User_Client ada = admin.New_User("ada", "engine");
    VORN_CHECK_EQ(ada.Name(), "ada");
    VORN_CHECK_EQ(ada.Observer_Token(), 0x05E2'0000'0000'0002u);
    // A taken name is refused even with a different password, and the login below shows that the
    // first password still holds.
    VORN_CHECK_INVOCATION_ERROR(admin.New_User("ada", "again"), "Users.Auth_Admin.New_User");
    VORN_CHECK_INVOCATION_ERROR(admin.New_User("", "nobody"), "Users.Auth_Admin.New_User");

    Auth_Client auth(Object_Cap(Auth_Object));
    // The new user is found through the other object because Auth and Auth_Admin work on the same
    // table.
    User_Client again = auth.Login("ada", "engine");
    VORN_CHECK_EQ(again.Name(), "ada");
    // "secret" is root's password: name and password have to belong together. An unknown name
    // fails with the same error.
    VORN_CHECK_INVOCATION_ERROR(auth.Login("ada", "secret"), "Users.Auth.Login");
    VORN_CHECK_INVOCATION_ERROR(auth.Login("bob", "engine"), "Users.Auth.Login");

    // Two texts that do not fit in the invoke buffer together are not sent.
    Take_Log();
    // Each text needs a length word and 2100 bytes, already a multiple of 4, so the list would
    // take 4208 bytes.
    const std::string half(2100, 'n');
    VORN_CHECK_INVOCATION_ERROR(auth.Login(half, half), "Users.Auth.Login");
    // The client was opened by the logins above, so an opening call cannot appear here, and an
    // empty log means the refusal came before anything was sent.
    VORN_CHECK_EQ(Take_Log().size(), 0u);
    again.Close();
    ada.Close();
    auth.Close();
    admin.Close();
    Auth_Client none(0);
    VORN_CHECK_INVOCATION_ERROR(none.Login("root", "secret"), "Users.Auth.Open");
}

VORN_CLIENT_CASE(rights_are_granted_by_role_and_finished_once) {
    Rights_Admin_Client admin(Object_Cap(Rights_Admin_Object));
    // Mode 3 allows the bits 1 and 2. The answer is the number of roles allowed so far.
    VORN_CHECK_EQ(admin.Allow("printer", "any user", 3), 1u);
    const auto allow = Calls_On(Take_Log(), Users::Rights_Admin::Allow_Endpoint);
    VORN_CHECK_EQ(allow.size(), 1u);
    if (allow.size() == 1) {
        VORN_CHECK_EQ(Kept(allow[0]), Items({"printer", "any user"}));
        VORN_CHECK_EQ(allow[0].Sent_Words(), std::vector<Word>{3});
    }
    // Mode 0 puts the role in the table but allows no bit, so the request for disk with mode 1
    // below is refused.
    VORN_CHECK_EQ(admin.Allow("disk", "nobody", 0), 2u);

    Auth_Client auth(Object_Cap(Auth_Object));
    User_Client root = auth.Login("root", "secret");
    Rights_Client rights(Object_Cap(Rights_Object));
    Take_Log();
    const auto grant = rights.Request(root, "printer", 1);
    VORN_CHECK_EQ(grant.Number, 1u);
    const auto request = Calls_On(Take_Log(), Users::Rights::Request_Endpoint);
    VORN_CHECK_EQ(request.size(), 1u);
    if (request.size() == 1) {
        VORN_CHECK_EQ(request[0].Cap_Count, 1);
        // The user travels as a cap in the first place, the mode as a word and the role in the
        // buffer.
        VORN_CHECK(request[0].Cap_Present[0]);
        VORN_CHECK_EQ(request[0].Sent_Words(), std::vector<Word>{1});
        // A single text travels as its bare bytes, without the length word and padding that two
        // texts need; hence a length of 7.
        VORN_CHECK_EQ(std::string(request[0].Buffer.begin(), request[0].Buffer.begin() + 7),
                      "printer");
        VORN_CHECK_EQ(request[0].Buffer_Length, 7u);
    }
    Named_Client role(grant.Role);
    VORN_CHECK_EQ(role.Name(), "grant 1 of printer");
    role.Close();
    // Both 1 and 2 lie within the allowed 3, but 4 does not. A refused request uses up no number.
    VORN_CHECK_EQ(rights.Request(root, "printer", 2).Number, 2u);
    VORN_CHECK_INVOCATION_ERROR(rights.Request(root, "printer", 4), "Users.Rights.Request");
    VORN_CHECK_INVOCATION_ERROR(rights.Request(root, "disk", 1), "Users.Rights.Request");
    // Mode 0 asks for no bit, so this one fails just because the role was never allowed.
    VORN_CHECK_INVOCATION_ERROR(rights.Request(root, "plotter", 0), "Users.Rights.Request");
    User_Client nobody(0);
    VORN_CHECK_INVOCATION_ERROR(rights.Request(nobody, "printer", 1), "Users.Rights.Request");

    Take_Log();
    rights.Finish(root, 1);
    const auto finish = Calls_On(Take_Log(), Users::Rights::Finish_Endpoint);
    VORN_CHECK_EQ(finish.size(), 1u);
    if (finish.size() == 1) {
        VORN_CHECK_EQ(finish[0].Cap_Count, 1);
        VORN_CHECK_EQ(finish[0].Sent_Words(), std::vector<Word>{1});
    }
    // Finishing works once per number; 7 was never given out and is refused in the same way.
    VORN_CHECK_INVOCATION_ERROR(rights.Finish(root, 1), "Users.Rights.Finish");
    VORN_CHECK_INVOCATION_ERROR(rights.Finish(root, 7), "Users.Rights.Finish");
    rights.Close();
    root.Close();
    auth.Close();
    admin.Close();
}

VORN_CLIENT_CASE(missing_words_caps_and_lengths) {
    Rights_Client rights(Object_Cap(Odd_Rights_Object));
    User_Client user(Object_Cap(Odd_User_Object));
    const auto grant = rights.Request(user, "printer", 1);
    // The missing cap reads as 0, like the number the server really sent.
    VORN_CHECK_EQ(grant.Number, 0u);
    VORN_CHECK_EQ(grant.Role, 0u);
    // The server claims a name of 16#FFFF_FFFF# bytes, which the client must refuse as a length
    // and not try to read.
    VORN_CHECK_RAISES(user.Name(), Vorn::Range_Error);
    VORN_CHECK_EQ(user.Observer_Token(), 0x77u);
    auto home = user.Home_Directory();
    VORN_CHECK_EQ(home.Get_Interface(), 0u);
    // The home client has cap 0, so even a call that needs no entry fails at opening.
    VORN_CHECK_INVOCATION_ERROR(home.Entry_Count(), "Files.Writable_Directory.Open");
    user.Close();
    rights.Close();
}
