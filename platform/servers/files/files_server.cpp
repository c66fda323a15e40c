// The files server's tree, its objects and their bounds.
#include "platform/servers/files/files_server.hpp"

#include <time.h>

#include <algorithm>

#include "library/interfaces/files/writable_directory.hpp"
#include "library/interfaces/objects.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/servers/files/files_server_directories.hpp"
#include "platform/servers/files/files_server_files.hpp"
#include "platform/servers/files/files_server_names.hpp"

namespace Vorn::Files_Server {

namespace {

namespace SC = System_Calls;

// The one server of the process, for the receive hook.
Server* active = nullptr;

// The hook is a plain function and carries no server of its own, so it reaches the server through
// active. With no server, a record passes untouched.
void Receive_Hook(Invocation::Invocation_Record& record) {
    if (active != nullptr)
        active->On_Receive(record);
}

// Nanoseconds since the epoch: 2 seconds and 5 nanoseconds give 2'000'000'005.
Time Host_Time() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<Time>(now.tv_sec) * 1'000'000'000u + static_cast<Time>(now.tv_nsec);
}

} // namespace

// Defined here, where the directory and file object types are complete, because destroying a node
// destroys the objects it owns.
Node::Node() = default;
Node::~Node() = default;
Served::~Served() = default;

Time Clock::Now() {
    // Both a missing client and a client with a null interface mean there is no clock to call.
    if (client_ == nullptr || client_->Get_Interface() == 0)
        return Host_Time();
    try {
        return client_->Realtime();
    } catch (const Interfaces::Objects::Invocation_Error&) {
        // A clock that stopped answering: the host's time is still a time.
        return Host_Time();
    }
}

// The root is the one node without a parent, and Path_Of stops its walk there. It is entered in
// nodes_ like the others, but in no By_Name.
Server::Server(Vorn::Server::Server_Context& context, std::unique_ptr<Store::Store> store,
               Clock clock)
    : context_(context), store_(std::move(store)), clock_(clock), root_(std::make_unique<Node>()) {
    root_->Id = ++next_id_;
    root_->Type = Entry_Type::DIRECTORY;
    nodes_[root_->Id] = root_.get();
    active = this;
    Vorn::Server::Set_Receive_Hook(context_, Receive_Hook);
}

Server::~Server() {
    // A server constructed later has put itself in active, and ending this one must not cut that
    // one off from the hook.
    if (active == this)
        active = nullptr;
}

Cap Server::Root_Cap(std::uint64_t interface_id) {
    return Directory_Of(*root_).Cap_For(interface_id);
}

Cap Server::Names_Cap() {
    // Made at the first call and then kept. It is not counted in node_objects_, so
    // Trim_Node_Objects does not end it.
    if (!names_) {
        names_ = std::make_unique<Names_Object>(*this);
        Start(*names_);
    }
    return static_cast<Names_Object&>(*names_).Directory_Names_Cap();
}

// The tree ------------------------------------------------------------------------------------

void Server::Sync(Node& directory) {
    const std::vector<Store::Entry_Info> listed = store_->List(Path_Of(directory));
    // The keys and pointers here refer into listed, so listed must stay unchanged while found is
    // in use. Add_Node copies the name.
    std::map<std::string_view, const Store::Entry_Info*> found;
    for (const Store::Entry_Info& info : listed)
        found[info.Name] = &info;
    // An entry the store no longer has, or has as something else now, goes; special files are
    // the server's own.
    std::vector<Node*> gone;
    for (const auto& child : directory.Children) {
        if (child->Type == Entry_Type::SPECIAL_FILE)
            continue;
        const auto entry = found.find(child->Name);
        const bool is_directory = child->Type == Entry_Type::DIRECTORY;
        if (entry == found.end() ||
            (entry->second->Type == Store::Entry_Type::DIRECTORY) != is_directory)
            gone.push_back(child.get());
    }
    // Removal waits until the loop above is done, since Remove_Node erases from the Children being
    // walked.
    for (Node* child : gone)
        Remove_Node(*child);
    // std::map keeps the new names in name order.
    for (const auto& [name, info] : found) {
        // An entry still known keeps its node, identifier and objects. A special file also hides a
        // store entry of the same name. A file that became a directory was removed above, so it is
        // added here as a new node.
        if (directory.By_Name.contains(name))
            continue;
        Add_Node(directory, name,
                 info->Type == Store::Entry_Type::DIRECTORY ? Entry_Type::DIRECTORY
                                                            : Entry_Type::ORDINARY_FILE,
                 info->Kind);
    }
    directory.Listed = true;
}

// The first look-up lists the whole directory, so entries are numbered in name order. Later ones
// ask the store about this name alone, and the tree is corrected for that one entry.
Node* Server::Look_Up(Node& directory, std::string_view name) {
    if (!directory.Listed) {
        Sync(directory);
        return Child(directory, name);
    }
    Node* known = Child(directory, name);
    if (known != nullptr && known->Type == Entry_Type::SPECIAL_FILE)
        return known;
    const auto info = store_->Find(Path_Of(directory), name);
    const bool is_directory = info && info->Type == Store::Entry_Type::DIRECTORY;
    if (known != nullptr && info && (known->Type == Entry_Type::DIRECTORY) == is_directory)
        return known;
    // The store lost the entry or holds another type under its name, so the old node's objects
    // must not serve what is there now.
    if (known != nullptr)
        Remove_Node(*known);
    if (!info)
        return nullptr;
    return &Add_Node(directory, name,
                     is_directory ? Entry_Type::DIRECTORY : Entry_Type::ORDINARY_FILE, info->Kind);
}

Node& Server::Entry(Node& directory, std::int32_t number) {
    if (!directory.Listed)
        Sync(directory);
    // Entries are numbered from 1: with three children, 1 to 3 are taken, and 0, negative numbers
    // and 4 are refused. Testing the lower bound first keeps a negative number out of the unsigned
    // cast.
    if (number < 1 || static_cast<std::size_t>(number) > directory.Children.size())
        throw Refused("there is no entry " + std::to_string(number) + " (the directory has " +
                      std::to_string(directory.Children.size()) + ")");
    return *directory.Children[static_cast<std::size_t>(number) - 1];
}

// The reverse of Entry, from the tree as it stands: the child at index 2 gives 3, and an unknown
// name gives 0. It relies on By_Name and Children holding the same nodes.
std::int32_t Server::Number_Of(Node& directory, std::string_view name) {
    const auto found = directory.By_Name.find(name);
    if (found == directory.By_Name.end())
        return 0;
    const auto place =
        std::find_if(directory.Children.begin(), directory.Children.end(),
                     [&](const auto& child) { return child.get() == found->second; });
    return static_cast<std::int32_t>(place - directory.Children.begin()) + 1;
}

Node* Server::Child(Node& directory, std::string_view name) {
    const auto found = directory.By_Name.find(name);
    return found == directory.By_Name.end() ? nullptr : found->second;
}

Store::Path Server::Path_Of(const Node& directory) const {
    Store::Path path;
    // Names are gathered from the leaf up and then reversed: for c in b in a, the walk gives c, b,
    // a and the path is a, b, c. The root gives an empty path.
    for (const Node* n = &directory; n->Parent != nullptr; n = n->Parent)
        path.push_back(n->Name);
    std::reverse(path.begin(), path.end());
    return path;
}

Node* Server::Node_Of(std::uint64_t id) {
    const auto found = nodes_.find(id);
    return found == nodes_.end() ? nullptr : found->second;
}

// The name must be free in the directory: no check is made here, and a second node would take over
// the By_Name entry while both stayed in Children.
Node& Server::Add_Node(Node& directory, std::string_view name, Entry_Type type,
                       std::uint64_t kind) {
    auto node = std::make_unique<Node>();
    node->Id = ++next_id_;
    node->Parent = &directory;
    node->Name = std::string(name);
    node->Type = type;
    node->Kind = kind;
    // The node itself stays put on the heap when its owning pointer moves into Children, so this
    // reference and the pointers in both maps remain good.
    Node& added = *node;
    nodes_[added.Id] = &added;
    directory.By_Name[added.Name] = &added;
    directory.Children.push_back(std::move(node));
    return added;
}

// Works through the whole subtree, children first, so that no identifier below a removed directory
// still finds a node. The nodes themselves are left for the caller to unlink.
void Server::Forget_Objects(Node& node) {
    for (const auto& child : node.Children)
        Forget_Objects(*child);
    nodes_.erase(node.Id);
    if (node.Directory) {
        // The object lives on in retired_ after its node has left the tree, so it is told first.
        node.Directory->Forget_Node();
        Stop(*node.Directory);
        retired_.push_back(std::move(node.Directory));
        --node_objects_;
    }
    if (node.File) {
        Stop(*node.File);
        retired_.push_back(std::move(node.File));
        --node_objects_;
    }
    if (node.Stream != 0) {
        SC::Delete_Cap(node.Stream);
        node.Stream = 0;
    }
}

// Not for the root, which has no parent. The name stays readable after the call because the node
// waits in removed_.
void Server::Remove_Node(Node& child) {
    Node& directory = *child.Parent;
    Forget_Objects(child);
    directory.By_Name.erase(child.Name);
    const auto place = std::find_if(directory.Children.begin(), directory.Children.end(),
                                    [&](const auto& node) { return node.get() == &child; });
    if (place == directory.Children.end())
        return;
    // The node may be the one whose call is being served: it is freed after the call.
    removed_.push_back(std::move(*place));
    // Later entries move down by one: with four entries, removing number 2 turns 3 into 2 and 4
    // into 3.
    directory.Children.erase(place);
}

// Changes the tree only, not the store. The node keeps its number, identifier and objects, and
// paths below it follow, as Path_Of builds them from the current names. The new name must be free.
void Server::Rename_Node(Node& child, std::string_view name) {
    Node& directory = *child.Parent;
    // The old key has to go while child.Name still holds it.
    directory.By_Name.erase(child.Name);
    child.Name = std::string(name);
    directory.By_Name[child.Name] = &child;
}

Directory_Object& Server::Directory_Of(Node& directory) {
    if (directory.Type != Entry_Type::DIRECTORY)
        throw Refused("'" + directory.Name + "' is not a directory");
    if (!directory.Directory) {
        directory.Directory = std::make_unique<Directory_Object>(*this, directory);
        Start(*directory.Directory);
        ++node_objects_;
        // The new object is passed as the one to keep, so making room cannot end the object about
        // to be returned.
        Trim_Node_Objects(*directory.Directory);
    }
    return *directory.Directory;
}

File_Object& Server::File_Of(Node& file) {
    if (file.Type != Entry_Type::ORDINARY_FILE)
        throw Refused("'" + file.Name + "' is not an ordinary file");
    if (!file.File) {
        // The kind decides the object once, when it is made; a file whose kind is not of the
        // record flavour is served as text.
        if (Flavour_Of(file.Kind) == Flavour::RECORDS)
            file.File = std::make_unique<Record_File_Object>(*this, file, false, Store::Bytes{});
        else
            file.File = std::make_unique<Text_File_Object>(*this, file, false, Store::Bytes{});
        Start(*file.File);
        ++node_objects_;
        Trim_Node_Objects(*file.File);
    }
    return *file.File;
}

// Objects -------------------------------------------------------------------------------------

void Server::Start(Served& object) {
    // The serial finds a transient object, the identifier finds the object a call is for. Last_Use
    // comes from one counter for all objects, so their ages can be compared and no two are equal.
    object.Serial = ++next_serial_;
    object.Last_Use = ++uses_;
    object.Identifier = object.Attach();
    by_identifier_[object.Identifier] = &object;
}

// Ends the serving but does not free the object: the callers move it to retired_, as it may be the
// one whose method is running.
void Server::Stop(Served& object) {
    by_identifier_.erase(object.Identifier);
    object.Detach();
}

Served* Server::Transient(std::uint64_t serial) {
    const auto found = transients_.find(serial);
    return found == transients_.end() ? nullptr : found->second.get();
}

void Server::Release(Served& object) {
    const auto found = transients_.find(object.Serial);
    // Objects that belong to nodes, and those already released, are not in transients_ and are
    // left alone.
    if (found == transients_.end() || found->second.get() != &object)
        return;
    Stop(object);
    retired_.push_back(std::move(found->second));
    transients_.erase(found);
}

void Server::Trim_Transients() {
    while (transients_.size() > Max_Transients) {
        auto oldest = std::min_element(
            transients_.begin(), transients_.end(),
            [](const auto& a, const auto& b) { return a.second->Last_Use < b.second->Last_Use; });
        // Each pass must remove one object for the loop to end, which holds as long as every
        // transient is filed under its own Serial.
        Release(*oldest->second);
    }
}

void Server::Trim_Node_Objects(const Served& keep) {
    while (node_objects_ > Max_Node_Objects) {
        Node* oldest = nullptr;
        std::uint64_t use = 0;
        for (const auto& [id, node] : nodes_) {
            // The root's object is counted but not ended, so the caps its launcher was given keep
            // working.
            if (node == root_.get())
                continue;
            for (Served* object : {static_cast<Served*>(node->Directory.get()),
                                   static_cast<Served*>(node->File.get())}) {
                if (object != nullptr && object != &keep &&
                    (oldest == nullptr || object->Last_Use < use)) {
                    oldest = node;
                    use = object->Last_Use;
                }
            }
        }
        // Nothing is left that may be ended, so the count stays above the bound.
        if (oldest == nullptr)
            return;
        // Asked for again, the entry gets a new object with caps of its own.
        if (oldest->Directory && oldest->Directory->Last_Use == use) {
            // Unlike in Forget_Objects, the node stays in the tree, so the object is not told to
            // forget it.
            Stop(*oldest->Directory);
            retired_.push_back(std::move(oldest->Directory));
        } else {
            Stop(*oldest->File);
            retired_.push_back(std::move(oldest->File));
        }
        --node_objects_;
    }
}

void Server::On_Receive(Invocation::Invocation_Record& record) {
    // The call that retired these has ended by the time another is received. Objects go before
    // nodes, since they were built with references to them.
    retired_.clear();
    removed_.clear();
    // Caps no method takes would stay in the server's table for ever: only Add_Special_File,
    // called on a directory that is served, keeps the one cap it is sent (and owns it then).
    const auto found = by_identifier_.find(record.Identifier);
    // An identifier that finds no object counts as no directory, so all the caps sent with such a
    // call are dropped.
    const bool to_directory =
        found != by_identifier_.end() && dynamic_cast<Directory_Object*>(found->second) != nullptr;
    const int kept =
        to_directory && record.Endpoint() ==
                            Interfaces::Files::Writable_Directory::Add_Special_File_Endpoint
            ? 1
            : 0;
    Vorn::Server::Drop_Sent_Caps(record, kept);
    // Marked before the call is served, so any trimming during it takes objects that have been
    // idle longer first.
    if (found != by_identifier_.end())
        found->second->Last_Use = ++uses_;
}

} // namespace Vorn::Files_Server
