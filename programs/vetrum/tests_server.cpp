// Two server instances: one with 3000 instances of two endpoints, one whose even instances are
// removed again. The caps are plain numbers here; nothing is invoked.
#include "programs/vetrum/tests_server.hpp"

#include "library/server/server.hpp"
#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Server {

namespace {

constexpr Invocation::Endpoint_Id First_Endpoint = 0x1001;
constexpr Invocation::Endpoint_Id Second_Endpoint = 0x1002;
constexpr Invocation::Endpoint_Id Unused_Endpoint = 0x1003;
constexpr Vorn::Server::Identifier Count = 3000;

bool Check_Filled(Vorn::Server::Server_Instance& a) {
    namespace S = Vorn::Server;
    for (S::Identifier i = 1; i <= Count; ++i) {
        S::Set_Instance_Cap(a, First_Endpoint, i, 4 * i + 1);
        S::Set_Instance_Cap(a, Second_Endpoint, i, 4 * i + 2);
    }
    for (S::Identifier i = 1; i <= Count; ++i)
        if (S::Get_Instance_Cap(a, First_Endpoint, i) != 4 * i + 1 ||
            S::Get_Instance_Cap(a, Second_Endpoint, i) != 4 * i + 2 ||
            !S::Has_Instance(a, First_Endpoint, i) || S::Has_Instance(a, Unused_Endpoint, i))
            return false;
    if (S::Has_Instance(a, First_Endpoint, Count + 1) ||
        S::Get_Instance_Cap(a, First_Endpoint, Count + 1) != 0)
        return false;
    // A second cap for an instance that has one keeps the first.
    S::Set_Instance_Cap(a, First_Endpoint, 1, 9);
    return S::Get_Instance_Cap(a, First_Endpoint, 1) == 5;
}

bool Check_Removed(Vorn::Server::Server_Instance& b) {
    namespace S = Vorn::Server;
    for (S::Identifier j = 1; j <= Count; ++j)
        S::Set_Instance_Cap(b, First_Endpoint, j, 0);
    for (S::Identifier j = 2; j <= Count; j += 2)
        S::Remove_Instance(b, j);
    // An instance whose cap is null is still there.
    for (S::Identifier k = 1; k <= Count; ++k)
        if (S::Has_Instance(b, First_Endpoint, k) != (k % 2 == 1))
            return false;
    return true;
}

} // namespace

bool Server_Instance_Test() {
    Output::Put("Server instance test");
    Vorn::Server::Server_Instance a;
    Vorn::Server::Server_Instance b;
    return Check_Filled(a) && Check_Removed(b);
}

} // namespace Vorn::Tests::Server
