// The files server: a tree of directories, ordinary files and special files kept by a store (in
// memory, or over a host folder), served through the Files, Text and Records interfaces.
//
// Entries are numbered from 1 in the order they came: a new entry goes last, a deleted one
// leaves a gap that closes, a renamed one keeps its place. Every directory, file, version,
// reader and writer handed out is an object of its own attached to the server's context; the
// caps a client gets are the views its interface allows (a read-only directory is the
// directory's Kinded_Directory view, a read-only text file its Text.Lines view).
//
// No one tells a server that a client has ended, so what clients hold is bounded instead:
// versions, readers and writers beyond Max_Transients go, least recently used first (a version
// that goes is rolled back), and so do directory and file objects beyond Max_Node_Objects; what
// goes is detached, so its caps die and the server keeps no cap for it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/files/directory.hpp"
#include "library/interfaces/time/clock_client.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"
#include "platform/servers/files/files_server_store.hpp"

namespace Vorn::Files_Server {

using Invocation::Cap;
using Store::Time;
using Entry_Type = Interfaces::Files::Directory::File_Kind;

constexpr std::size_t Max_Transients = 128;
constexpr std::size_t Max_Node_Objects = 384;

// The kind of a special file: it is served as a stream.
constexpr std::uint64_t Stream_Kind = 0x3B6F3C83'8AC499FB;

class Served;
class Directory_Object;
class File_Object;

// An entry of the tree.
struct Node {
    Node();
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    std::uint64_t Id = 0;
    Node* Parent = nullptr;
    std::string Name;
    Entry_Type Type = Entry_Type::DIRECTORY;
    std::uint64_t Kind = 0;

    // A directory's entries in their order, and by name.
    std::vector<std::unique_ptr<Node>> Children;
    std::map<std::string, Node*, std::less<>> By_Name;
    bool Listed = false;

    // A special file: the stream it stands for, and its times.
    Cap Stream = 0;
    Time Created = 0;
    Time Modified = 0;

    // The objects that serve it, made when a client first asks for them.
    std::unique_ptr<Directory_Object> Directory;
    std::unique_ptr<File_Object> File;
};

// What every attached object of the server is.
class Served {
  public:
    virtual ~Served();
    // Attaches the object to its server unit and gives its identifier.
    virtual Vorn::Server::Identifier Attach() = 0;
    // Stops serving it: the caps it handed out die.
    virtual void Detach() = 0;

    std::uint64_t Serial = 0;
    Vorn::Server::Identifier Identifier = 0;
    std::uint64_t Last_Use = 0;
};

// The real time: the clock stand-in's when the server has one, else the host's.
class Clock {
  public:
    explicit Clock(Interfaces::Time::Clock::Client::Clock_Client* client) : client_(client) {}
    Time Now();

  private:
    Interfaces::Time::Clock::Client::Clock_Client* client_;
};

class Server {
  public:
    Server(Vorn::Server::Server_Context& context, std::unique_ptr<Store::Store> store, Clock clock);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    Vorn::Server::Server_Context& Context() { return context_; }
    Store::Store& Storage() { return *store_; }
    Time Now() { return clock_.Now(); }
    Node& Root() { return *root_; }

    // The caps of the root that the server hands its launcher, and the named directories.
    Cap Root_Cap(std::uint64_t interface_id);
    Cap Names_Cap();

    // The tree. Sync brings a directory's entries up to date with the store (entries the host
    // folder lost go, new ones come last in name order); Entry syncs a directory that was
    // never listed and refuses a number out of range.
    void Sync(Node& directory);
    // The entry of that name, brought up to date with the store alone; null when there is none.
    Node* Look_Up(Node& directory, std::string_view name);
    Node& Entry(Node& directory, std::int32_t number);
    std::int32_t Number_Of(Node& directory, std::string_view name);
    Node* Child(Node& directory, std::string_view name);
    Store::Path Path_Of(const Node& directory) const;
    Node* Node_Of(std::uint64_t id);
    Node& Add_Node(Node& directory, std::string_view name, Entry_Type type, std::uint64_t kind);
    void Remove_Node(Node& child);
    void Rename_Node(Node& child, std::string_view name);

    Directory_Object& Directory_Of(Node& directory);
    File_Object& File_Of(Node& file);

    // Versions, readers and writers: kept until released, or until they are the least recently
    // used of more than Max_Transients.
    template <typename T> T& Keep(std::unique_ptr<T> object) {
        T& kept = *object;
        Start(kept);
        transients_.emplace(kept.Serial, std::move(object));
        Trim_Transients();
        return kept;
    }
    Served* Transient(std::uint64_t serial);
    // Detaches a transient object; it is freed before the next call is served.
    void Release(Served& object);

    // Run before each call is served.
    void On_Receive(Invocation::Invocation_Record& record);

  private:
    void Start(Served& object);
    void Stop(Served& object);
    void Trim_Transients();
    void Trim_Node_Objects(const Served& keep);
    void Forget_Objects(Node& node);

    Vorn::Server::Server_Context& context_;
    std::unique_ptr<Store::Store> store_;
    Clock clock_;
    std::unique_ptr<Node> root_;
    std::unique_ptr<Served> names_;
    std::uint64_t next_id_ = 0;
    std::uint64_t next_serial_ = 0;
    std::uint64_t uses_ = 0;
    std::map<std::uint64_t, Node*> nodes_;
    std::map<Vorn::Server::Identifier, Served*> by_identifier_;
    std::map<std::uint64_t, std::unique_ptr<Served>> transients_;
    std::size_t node_objects_ = 0;
    std::vector<std::unique_ptr<Served>> retired_;
    std::vector<std::unique_ptr<Node>> removed_;
};

} // namespace Vorn::Files_Server
