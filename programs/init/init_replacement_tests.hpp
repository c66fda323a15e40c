// The replacement tests of a test install: a running server replaced by a new version of its
// command with mem's Replacer, its state and caps taken over. The file and user servers are
// found through the holders Tavrin and Nimbrel, which hand back their servers' Replaceable;
// auth's is the replacement cap auth's start gave.
#pragma once

#include <string_view>

#include "programs/init/init.hpp"

namespace Vorn::Init::Replacement_Tests {

// Polls of a replacement's readiness in each of its two waits.
constexpr int Ready_Polls = 100000;

// Replaces the server behind Running (its Replaceable) by a new process of the command, launched
// in the replacement's bank with the one role "Previous" and result_caps caps awaited; true
// when the replacement reports it committed. Every missing cap or failed step answers false.
bool Launch_Replacement(Cap replacer, Cap running, Cap command, int result_caps);

bool File_Replace_Test();
// The user server and then, only once it was replaced, the directory server.
bool User_Replace_Test();
// Auth replaced; then the login with the password must still be accepted and the password with
// one letter more still refused.
bool Auth_Replace_Test(std::string_view name, std::string_view password);

} // namespace Vorn::Init::Replacement_Tests
