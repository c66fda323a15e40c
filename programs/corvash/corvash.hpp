// Corvash, the boot-time cap-set service: up to 100 sets of up to 30 caps each, made and
// filled by init for the boot modules it launches and read by those modules, served until
// init stops it.
//
// A set is reached only through caps that carry its identifier. Identifiers are never reused
// while Corvash runs, so the caps of a set that was released lead nowhere, even when its place
// in the table holds a new set.
#pragma once

#include <cstdint>

#include "library/interfaces/common/resource.hpp"
#include "programs/corvash/corvash_server.hpp"

namespace Vorn::Corvash {

using Server::Cap;
using Server::Endpoint_Id;
using Server::Invocation_Record;
using Server::Word;

constexpr int Max_Sets = 100;
constexpr int Max_Set_Caps = 30;

// The release endpoint of a resource, served here as the stop of the whole service.
constexpr Endpoint_Id Stop_Endpoint = Interfaces::Common::Resource::Release_Endpoint;

// Caps Corvash is started with.
constexpr Cap Create_Endpoint_Cap = 1;
constexpr Cap End_Cap = 2; // invoked once, with no data, when the service ends

// The program's one server context.
Server::Context& Context();

// Puts the service in its start state, then registers its endpoints, in this order: the
// constructor (with its Create method cap made), stop, the cap set, and the cap object
// through whose Destroy a set's owner releases it.
void Register_Handlers();
// Serves until stopped, then invokes the end cap.
void Serve();
bool Stopped();

// The object operations. A refusal sets the last error, so the caller gets an error reply.
// A new set: its Cap_Set interface cap, and its Caps.Cap interface cap for releasing it.
Server::Caps_Constructor::Operations::Created Create_Cap_Set(Word identifier);
// Keeps the cap (null too, so that positions stay as the appender counts them); refused when
// the set is full.
void Append_Cap(Word identifier, Cap cap);
// The cap at the position, counted from 1; refused outside 1 .. the set's count.
Cap Get_Cap(Word identifier, Word index);
Word Cap_Count(Word identifier);
// Deletes the set's caps and frees its place.
void Release_Cap_Set(Word identifier);
// Empties and frees every set; the pass answers the call and the service ends.
void Stop(Server::Context& context, Invocation_Record& record);

} // namespace Vorn::Corvash
