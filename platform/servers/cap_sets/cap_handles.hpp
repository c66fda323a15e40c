// Caps.Cap objects that stand for something a stand-in server keeps for a client (an armed
// timer, a cap set): Destroy gives it up, Get_Object_Id names it. A server takes one handle per
// thing from a pool and spends it when the thing is gone.
//
// The generated Caps.Cap unit never detaches an object, so handles are attached once and
// reused. A spent handle keeps its caps working (a later Destroy does nothing) until the pool
// needs it for something new; it then revokes them first, with the process's rescind cap, so
// that an old holder can never reach the new thing. Without a rescind cap a spent handle is
// never reused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "library/interfaces/caps/cap_server.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

namespace Vorn::Platform::Cap_Handles {

using Invocation::Cap;
using Vorn::Server::Server_Context;

class Pool;

class Handle final : public Interfaces::Caps::Cap::Server::Cap_Interface {
  public:
    Handle(Pool& pool, Server_Context& context) : pool_(pool), context_(context) {}

    Cap Cap_Cap() override;
    // Runs the owner's hook once, while the handle stands for something; nothing after that.
    void Destroy() override;
    // A number never given to another handle's thing in this run.
    std::uint64_t Get_Object_Id() override { return serial_; }

    bool Live() const { return live_; }

  private:
    friend class Pool;
    Pool& pool_;
    Server_Context& context_;
    std::uint64_t serial_ = 0;
    bool live_ = false;
    std::function<void()> on_destroy_;
};

class Pool {
  public:
    // At most limit handles ever exist.
    Pool(Server_Context& context, std::size_t limit) : context_(context), limit_(limit) {}
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A live handle for something new, whose Destroy runs on_destroy; null when every handle
    // is live, or spent and not reusable. Handles are made up to the limit before spent ones
    // are reused, oldest first, so that a spent handle answers its holder as long as it can.
    Handle* Take(std::uint64_t serial, std::function<void()> on_destroy);
    // The handle no longer stands for anything; a spent handle is left as it is.
    void Spend(Handle& handle);
    // The handle's interface cap, the one to hand to a client.
    Cap Interface_Cap(const Handle& handle) const;

    std::size_t Made() const { return made_.size(); }
    std::size_t Spent() const { return spent_.size(); }

  private:
    // Revokes every cap handed out on the handle; the server's own stay valid.
    void Revoke(Handle& handle);

    Server_Context& context_;
    std::size_t limit_;
    std::deque<std::unique_ptr<Handle>> made_;
    std::deque<Handle*> spent_;
};

} // namespace Vorn::Platform::Cap_Handles
