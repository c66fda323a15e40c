// Objects served by hand (see raw_object.hpp). Their endpoint records serve only their own
// identifiers, so the generated units' records for the same endpoint ids are not disturbed.
#include "testing/harness/raw_object.hpp"

#include <map>
#include <set>

#include "library/kernel/system_calls.hpp"

namespace Vorn::Testing::Harness {

namespace SC = System_Calls;

// Lets hand-written replies be served through an ordinary server context. Constructing a
// Raw_Object enters it in a shared map under a new identifier and registers handlers for its
// interface and method endpoints; a later call is led back to its object by the identifier in the
// record. The map holds bare pointers, so an object must stay alive while its caps can be called.
struct Raw_Dispatch {
    static std::map<Server::Identifier, Raw_Object*>& Objects() {
        static std::map<Server::Identifier, Raw_Object*> objects;
        return objects;
    }
    static std::set<std::pair<Server::Server_Context*, Endpoint_Id>>& Registered() {
        static std::set<std::pair<Server::Server_Context*, Endpoint_Id>> registered;
        return registered;
    }

    static bool Serves(Server::Server_Context&, Server::Identifier identifier) {
        return Objects().contains(identifier);
    }

    static void Interface(Server::Server_Context&, Invocation_Record& record) {
        Raw_Object& object = *Objects().at(record.Identifier);
        const Invocation::Word first = SC::Get_Word_32(record, 1);
        const Invocation::Word count = SC::Get_Word_32(record, 2);
        SC::Initialize_Reply(record, record.Reply_Cap);
        // One reply carries at most four caps, starting at First. With 6 methods, First 4 and
        // Count 10, caps 4 and 5 are sent; a First past the end sends none.
        for (std::size_t i = first;
             i < object.method_caps_.size() && i < first + count && i < first + 4u; ++i)
            SC::Send_Cap(record, object.method_caps_[i]);
    }

    static void Method(Server::Server_Context&, Invocation_Record& record) {
        Raw_Object& object = *Objects().at(record.Identifier);
        // The reply is built in the same record, so the call is copied before Initialize_Reply
        // changes it.
        const Invocation_Record call = record;
        SC::Initialize_Reply(record, record.Reply_Cap);
        for (const Raw_Object::Method& method : object.methods_)
            if (method.Endpoint == call.Endpoint()) {
                if (method.Reply)
                    method.Reply(call, record);
                return;
            }
    }

    static void Register(Server::Server_Context& context, Endpoint_Id endpoint,
                         Server::Context_Handler_Procedure handler) {
        // A second object with the same endpoint id in this context adds no second handler; the
        // one already there finds either object by its identifier.
        if (Registered().emplace(&context, endpoint).second)
            Server::Register_Context_Handler(context, endpoint, handler, Serves);
    }
};

Raw_Object::Raw_Object(Server::Server_Context& context, Endpoint_Id interface_id,
                       std::vector<Method> methods)
    : identifier_(Server::New_Identifier()), methods_(std::move(methods)) {
    Raw_Dispatch::Objects()[identifier_] = this;
    Raw_Dispatch::Register(context, interface_id, Raw_Dispatch::Interface);
    interface_cap_ = Server::Create_Endpoint(interface_id, identifier_);
    // Caps are appended in the order of methods_, so a cap's position in the interface reply is
    // its method's position in the list.
    for (const Method& method : methods_) {
        Raw_Dispatch::Register(context, method.Endpoint, Raw_Dispatch::Method);
        method_caps_.push_back(Server::Create_Endpoint(method.Endpoint, identifier_));
    }
}

} // namespace Vorn::Testing::Harness
