// The in-memory file system of the test servers (see memory_files.hpp).
#include "library/interfaces/files/tests/memory_files.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "library/interfaces/files/directory_names_server.hpp"
#include "library/interfaces/files/kind_registry_server.hpp"
#include "library/interfaces/files/kinded_writable_directory_server.hpp"
#include "library/interfaces/files/tests/line_store.hpp"
#include "library/interfaces/files/tests/record_store.hpp"
#include "library/interfaces/files/transactional_writable_file_server.hpp"
#include "library/interfaces/files/writable_file_server.hpp"
#include "library/interfaces/processes/launch_server.hpp"
#include "library/interfaces/records/sequence_version_server.hpp"
#include "library/interfaces/records/writable_sequence_server.hpp"
#include "library/interfaces/streams/tests/byte_streams.hpp"
#include "library/interfaces/text/transactional_lines_server.hpp"
#include "library/interfaces/text/writable_lines_server.hpp"

namespace Vorn::Interfaces::Test_Files {

// What the directories need of every served file.
struct Served_File {
    // Virtual because the deque files owns the three file classes through this base and destroys
    // them through it.
    virtual ~Served_File() = default;
    // The cap that Get_Leaf and Get_Ordinary_File hand out, reached through the node's File
    // pointer; each file class answers with its richest reading view.
    virtual Cap Read_Cap() = 0;
    // The cap behind Get_Writable_File and Create_File_Of_Kind: the whole writable interface of
    // the file's class.
    virtual Cap Write_Cap() = 0;
};

namespace {

using Files::Directory::File_Kind;
using Test_Streams::Byte_Reader;
using Test_Streams::Byte_Writer;

namespace Directory_Unit = Files::Kinded_Writable_Directory::Server;
namespace File_Unit = Files::Writable_File::Server;
namespace Lines_Unit = Text::Writable_Lines::Server;
namespace Sequence_Unit = Records::Writable_Sequence::Server;
namespace Version_Unit = Files::Transactional_Writable_File::Server;
namespace Lines_Version_Unit = Text::Transactional_Lines::Server;
namespace Sequence_Version_Unit = Records::Sequence_Version::Server;

// Every refusal in this file system is this exception. Since it does not return, a function may
// end in it without a return statement, and code after a failed check can rely on the check.
[[noreturn]] void Refuse(const std::string& why) {
    throw std::runtime_error("memory files: " + why);
}

// Turns a number counted from 1 into a vector index, or refuses it. With a count of 4, number 4
// gives 3, while 0 and 5 are refused as "no entry 0" and "no entry 5". The test below 1 comes
// before the cast, which would turn a negative number into a huge one.
std::size_t Index(std::int32_t number, std::size_t count, const char* what) {
    if (number < 1 || static_cast<std::size_t>(number) > count)
        Refuse(std::string("no ") + what + " " + std::to_string(number));
    return static_cast<std::size_t>(number) - 1;
}

// File operations --------------------------------------------------------------------------------

// What every file and version does with its bytes: Contents are the file's or the version's.
template <class Interface> class File_Operations : public Interface {
  public:
    // The classes stack up from here: Writable_Operations adds writing, then Whole_File or
    // Version_Operations says which bytes Contents means, then Lines_Operations or
    // Sequence_Operations may read those bytes as lines or rows. The final classes add the caps.
    // The node is held by reference, so it must outlive the object; the file system keeps it in
    // nodes_.
    File_Operations(File_System& system, Node& node) : system_(system), node_(node) {}

    Streams::Releasable_Reader::Client::Releasable_Reader_Client Open_Reader() override {
        return Byte_Reader::Make(system_.Context(), Contents()).Releasable_Client();
    }
    // Times come from the node, not from the bytes, so a version answers with its file's times and
    // edits to its draft do not show here.
    std::uint64_t Created() override { return node_.Created; }
    std::uint64_t Modified() override { return node_.Modified; }
    std::int32_t Size() override { return static_cast<std::int32_t>(Contents().size()); }
    Streams::Seekable_Reader::Client::Seekable_Reader_Client Open_Seekable_Reader() override {
        return Byte_Reader::Make(system_.Context(), Contents()).Seekable_Client();
    }

  protected:
    // The one way to the bytes for the operations of the shared layers. Whole_File answers with
    // the node's bytes and Version_Operations with its draft, so the same code reads and writes
    // either.
    virtual Bytes& Contents() = 0;
    // To be called after the bytes have been changed through Contents; it decides whether the
    // change gets a time stamp.
    virtual void Changed() = 0;

    File_System& system_;
    Node& node_;
};

// Writing, the same for files and versions. Names of the base need this-> here because the base
// depends on the template parameter and would otherwise not be looked up in it.
template <class Interface> class Writable_Operations : public File_Operations<Interface> {
  public:
    using File_Operations<Interface>::File_Operations;

    Streams::Releasable_Writer::Client::Releasable_Writer_Client Append() override {
        // The writer works with the bytes of Contents, under File_Limit, and gets Changed as a
        // callback, so that writing through a file can stamp it while writing through a version
        // stamps nothing. The callback holds this, so the file or version must outlive the writer.
        return Byte_Writer::Make(this->system_.Context(), this->Contents(), File_Limit,
                                 [this] { this->Changed(); })
            .Client();
    }
    Streams::Releasable_Writer::Client::Releasable_Writer_Client Rewrite() override {
        // The old bytes go at once, before the caller has written anything: a Rewrite that is
        // followed by no writing leaves an empty file, already stamped. Append then starts at the
        // beginning, as nothing is left to add to.
        this->Contents().clear();
        this->Changed();
        return Append();
    }
    Files::Transactional_Writable_File::Client::Transactional_Writable_File_Client
    New_Version() override {
        // The node is passed on, not Contents. A version asked for a new version therefore gives
        // one that starts from the file's committed bytes, without the edits in its own draft.
        return Files::Transactional_Writable_File::Client::Transactional_Writable_File_Client::
            To_Client(this->system_.New_Version(this->node_));
    }
};

// A file's own bytes: a change stamps the file.
template <class Interface> class Whole_File : public Writable_Operations<Interface> {
  public:
    using Writable_Operations<Interface>::Writable_Operations;

  protected:
    // There is no copy in between: what is written here is what later reads of the file, and
    // drafts made later, start from.
    Bytes& Contents() override { return this->node_.Contents; }
    void Changed() override { this->node_.Modified = this->system_.Now(); }
};

// A version's bytes, the file's until a Commit makes them so.
template <class Interface> class Version_Operations : public Writable_Operations<Interface> {
  public:
    // The draft is a full copy taken now, so each version goes its own way. If two versions start
    // from "x", one commits "a" and then the other commits "b", the file ends as "b"; nothing is
    // merged.
    Version_Operations(File_System& system, Node& node)
        : Writable_Operations<Interface>(system, node), draft_(node.Contents) {}

    void Commit() override {
        Check_Live();
        // Copied, not moved, so that the version keeps its draft and can be edited and committed
        // again.
        this->node_.Contents = draft_;
        // The stamp belongs here because Changed does nothing for a version: the file's time moves
        // when the file's bytes do.
        this->node_.Modified = this->system_.Now();
    }
    void Rollback() override {
        Check_Live();
        // Takes the file's bytes as they are now. If another version has committed since this one
        // was made, its bytes come in here, and not the ones this version began with.
        draft_ = this->node_.Contents;
    }
    // Marks the version as ended and drops nothing else: the file stays as the last Commit left
    // it, and edits not committed are lost to clients. A second Release is refused, like a Commit
    // or Rollback after it.
    void Release() override {
        Check_Live();
        released_ = true;
    }

  protected:
    Bytes& Contents() override {
        // Reading, writing, lines and rows all fetch their bytes here, so this one check makes
        // them refuse after a Release without a check of their own.
        Check_Live();
        return draft_;
    }
    // Empty on purpose of the design: a draft edit leaves the file alone, so the file's Modified
    // must stay as it is until Commit.
    void Changed() override {}
    void Check_Live() const {
        if (released_)
            Refuse("the version was released");
    }

  private:
    Bytes draft_;
    bool released_ = false;
};

// Lines of the bytes.
template <class Base> class Lines_Operations : public Base {
  public:
    using Base::Base;

    // The lines are split anew from the bytes at each call. Nothing is cached, so the answer fits
    // the bytes even after an Append, a Rewrite or a Rollback. The text "inside" with its line
    // feed counts as 1 line.
    std::int32_t Line_Count() override {
        return static_cast<std::int32_t>(Line_Store(Line_Text()).Count());
    }
    std::string Get_Line(std::int32_t line) override {
        std::string text;
        // The number is tested before the cast, since a negative one would become a huge size. The
        // text comes back without its line end.
        if (line < 1 || !Line_Store(Line_Text()).Get(static_cast<std::size_t>(line), text))
            Refuse("no line " + std::to_string(line));
        return text;
    }

  protected:
    // Looks into the bytes without copying them, so the view is good only until they change.
    // Line_Store copies each line into strings of its own, which is why an edit may overwrite the
    // bytes after splitting them.
    std::string_view Line_Text() {
        const Bytes& bytes = this->Contents();
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
};

// Rows and fields of the record list the bytes hold.
template <class Base> class Sequence_Operations : public Base {
  public:
    using Base::Base;

    // This and the other answers on rows and fields load the records again from the bytes through
    // Store, so they follow each change of the bytes with no state to keep in step.
    std::uint64_t Type_Id() override { return Store().Type_Id(); }
    std::int32_t Row_Count() override { return static_cast<std::int32_t>(Store().Row_Count()); }
    std::int32_t Field_Count() override { return static_cast<std::int32_t>(Store().Field_Count()); }
    std::string Field_Name(std::int32_t field) override {
        std::string name;
        if (!Store().Field_Name(Number(field), name))
            Refuse("no field " + std::to_string(field));
        return name;
    }
    Records::Sequence::Value_Kind Field_Kind(std::int32_t field) override {
        std::uint32_t kind = 0;
        if (!Store().Field_Kind(Number(field), kind))
            Refuse("field " + std::to_string(field) + " has no value kind");
        return static_cast<Records::Sequence::Value_Kind>(kind);
    }
    std::uint64_t Get_Unsigned(std::int32_t row, std::int32_t field) override {
        std::uint64_t value = 0;
        // When the store answers false, No_Value throws, so the 0 the value starts with is not
        // handed out as if it were the field's. The other getters work the same way.
        if (!Store().Get_Unsigned(Number(row), Number(field), value))
            No_Value("an unsigned", row, field);
        return value;
    }
    std::int64_t Get_Signed(std::int32_t row, std::int32_t field) override {
        std::int64_t value = 0;
        if (!Store().Get_Signed(Number(row), Number(field), value))
            No_Value("a signed", row, field);
        return value;
    }
    bool Get_Boolean(std::int32_t row, std::int32_t field) override {
        bool value = false;
        if (!Store().Get_Boolean(Number(row), Number(field), value))
            No_Value("a boolean", row, field);
        return value;
    }
    std::string Get_Enumeration(std::int32_t row, std::int32_t field) override {
        std::string value;
        if (!Store().Get_Enumeration(Number(row), Number(field), value))
            No_Value("an enumeration", row, field);
        return value;
    }
    std::string Get_String(std::int32_t row, std::int32_t field) override {
        std::string value;
        if (!Store().Get_String(Number(row), Number(field), value))
            No_Value("a string", row, field);
        return value;
    }
    // At most the buffer's length of the row, and the count placed.
    std::uint64_t Read_Row(std::int32_t row, std::span<std::uint8_t> data) override {
        Bytes bytes;
        if (!Store().Row(Number(row), bytes))
            Refuse("no row " + std::to_string(row));
        // The smaller of the two lengths keeps the copy inside both. A row of 12 bytes read into a
        // buffer of 8 places the first 8 and returns 8; into a buffer of 20 it places 12 and
        // leaves the last 8 bytes alone.
        const std::size_t count = std::min(bytes.size(), data.size());
        std::copy_n(bytes.begin(), count, data.begin());
        return count;
    }

  protected:
    // Gives a store separate from the bytes: a change made to it reaches the file or version only
    // when its Bytes are written back, as Edit does in Sequence_Version.
    Record_Store Store() {
        Record_Store store;
        store.Load(this->Contents());
        return store;
    }
    // Numbers below 1 all become 0 for the store. A plain cast would turn -1 into the largest size
    // instead.
    static std::size_t Number(std::int32_t value) {
        return value < 1 ? 0 : static_cast<std::size_t>(value);
    }
    [[noreturn]] static void No_Value(const char* what, std::int32_t row, std::int32_t field) {
        Refuse("row " + std::to_string(row) + " has no " + what + " value in field " +
               std::to_string(field));
    }
};

// Files -------------------------------------------------------------------------------------------

class Memory_File final : public Whole_File<File_Unit::Writable_File_Interface>,
                          public Served_File {
  public:
    using Whole_File::Whole_File;

    // The caps of one file all lead to this same object; they differ in the interface id they are
    // made for.
    Cap Readable_Cap() override { return View(Files::Writable_File::Readable_Interface); }
    Cap Timestamped_Cap() override { return View(Files::Writable_File::Timestamped_Interface); }
    Cap File_Cap() override { return View(Files::Writable_File::File_Interface); }
    Cap Writable_File_Cap() override { return File_Unit::Interface_Cap_Of(Context(), *this); }
    // Directories hand this out for reading, so that the client gets the file view and not the
    // writable one.
    Cap Read_Cap() override { return File_Cap(); }
    Cap Write_Cap() override { return Writable_File_Cap(); }

  private:
    Server_Context& Context() { return system_.Context(); }
    // The id must be one of the interfaces that File_Unit serves; the callers here take theirs
    // from Files::Writable_File, which goes with that unit.
    Cap View(std::uint64_t id) { return File_Unit::Cap_Of(Context(), *this, id); }
};

// Text files. The layers beneath read the node's bytes as lines, while whole-file writing works on
// the same bytes, so text appended by a writer shows up as lines in the next call.
class Memory_Lines final
    : public Lines_Operations<Whole_File<Lines_Unit::Writable_Lines_Interface>>,
      public Served_File {
  public:
    using Lines_Operations::Lines_Operations;

    Cap Readable_Cap() override { return View(Text::Writable_Lines::Readable_Interface); }
    Cap Timestamped_Cap() override { return View(Text::Writable_Lines::Timestamped_Interface); }
    // The file view serves the lines too.
    Cap File_Cap() override { return Lines_Cap(); }
    // A client that asked for a plain writable file gets the lines interface behind it, so the cap
    // can also be taken for its richer interface.
    Cap Writable_File_Cap() override { return Writable_Lines_Cap(); }
    Cap Lines_Cap() override { return View(Text::Writable_Lines::Lines_Interface); }
    Cap Writable_Lines_Cap() override { return Lines_Unit::Interface_Cap_Of(Context(), *this); }
    Cap Read_Cap() override { return Lines_Cap(); }
    Cap Write_Cap() override { return Writable_Lines_Cap(); }

  private:
    Server_Context& Context() { return system_.Context(); }
    Cap View(std::uint64_t id) { return Lines_Unit::Cap_Of(Context(), *this, id); }
};

// Record files, built like Memory_Lines but with rows and fields. The file and writable file caps
// likewise lead to the sequence interfaces, so a cap got from a directory also serves records.
class Memory_Sequence final
    : public Sequence_Operations<Whole_File<Sequence_Unit::Writable_Sequence_Interface>>,
      public Served_File {
  public:
    using Sequence_Operations::Sequence_Operations;

    Cap Readable_Cap() override { return View(Records::Writable_Sequence::Readable_Interface); }
    Cap Timestamped_Cap() override {
        return View(Records::Writable_Sequence::Timestamped_Interface);
    }
    Cap File_Cap() override { return Sequence_Cap(); }
    Cap Writable_File_Cap() override { return Writable_Sequence_Cap(); }
    Cap Sequence_Cap() override { return View(Records::Writable_Sequence::Sequence_Interface); }
    Cap Writable_Sequence_Cap() override {
        return Sequence_Unit::Interface_Cap_Of(Context(), *this);
    }
    Cap Read_Cap() override { return Sequence_Cap(); }
    Cap Write_Cap() override { return Writable_Sequence_Cap(); }

  private:
    Server_Context& Context() { return system_.Context(); }
    Cap View(std::uint64_t id) { return Sequence_Unit::Cap_Of(Context(), *this, id); }
};

// Versions ----------------------------------------------------------------------------------------

class Plain_Version final
    : public Version_Operations<Version_Unit::Transactional_Writable_File_Interface> {
  public:
    using Version_Operations::Version_Operations;

    Cap Readable_Cap() override {
        return View(Files::Transactional_Writable_File::Readable_Interface);
    }
    Cap Timestamped_Cap() override {
        return View(Files::Transactional_Writable_File::Timestamped_Interface);
    }
    Cap File_Cap() override { return View(Files::Transactional_Writable_File::File_Interface); }
    Cap Writable_File_Cap() override {
        return View(Files::Transactional_Writable_File::Writable_File_Interface);
    }
    Cap Transactional_Cap() override {
        return View(Files::Transactional_Writable_File::Transactional_Interface);
    }
    Cap Resource_Cap() override {
        return View(Files::Transactional_Writable_File::Resource_Interface);
    }
    Cap Transactional_Writable_File_Cap() override {
        return Version_Unit::Interface_Cap_Of(system_.Context(), *this);
    }

  private:
    Cap View(std::uint64_t id) { return Version_Unit::Cap_Of(system_.Context(), *this, id); }
};

class Lines_Version final
    : public Lines_Operations<
          Version_Operations<Lines_Version_Unit::Transactional_Lines_Interface>> {
  public:
    using Lines_Operations::Lines_Operations;

    Cap Readable_Cap() override { return View(Text::Transactional_Lines::Readable_Interface); }
    Cap Timestamped_Cap() override {
        return View(Text::Transactional_Lines::Timestamped_Interface);
    }
    Cap File_Cap() override { return Lines_Cap(); }
    Cap Writable_File_Cap() override { return Writable_Lines_Cap(); }
    Cap Transactional_Cap() override {
        return View(Text::Transactional_Lines::Transactional_Interface);
    }
    Cap Resource_Cap() override { return View(Text::Transactional_Lines::Resource_Interface); }
    // New_Version gives its client type a cap of this richer interface for a text file, and asking
    // the version for its own cap of that type gives the same one.
    Cap Transactional_Writable_File_Cap() override { return Transactional_Lines_Cap(); }
    Cap Lines_Cap() override { return View(Text::Transactional_Lines::Lines_Interface); }
    Cap Writable_Lines_Cap() override {
        return View(Text::Transactional_Lines::Writable_Lines_Interface);
    }
    Cap Transactional_Lines_Cap() override {
        return Lines_Version_Unit::Interface_Cap_Of(system_.Context(), *this);
    }

    void Replace_Line(std::int32_t line, std::string_view text) override {
        Edit(line,
             [&](Line_Store& store, std::size_t index) { return store.Replace(index, text); });
    }
    void Insert_Line(std::int32_t line, std::string_view text) override {
        Edit(line, [&](Line_Store& store, std::size_t index) { return store.Insert(index, text); });
    }
    void Delete_Line(std::int32_t line) override {
        Edit(line, [](Line_Store& store, std::size_t index) { return store.Remove(index); });
    }

  private:
    // Split, change, join: the change works on the store's own copy, and a refusal comes before
    // the draft is touched, so a failed edit leaves it whole. The file sees nothing of this until
    // Commit.
    template <typename Change> void Edit(std::int32_t line, Change&& change) {
        Line_Store store(Line_Text());
        if (line < 1 || !change(store, static_cast<std::size_t>(line)))
            Refuse("line " + std::to_string(line) + " cannot be changed so");
        // Kept in a variable because both iterators below must come from the same string; two
        // calls of Bytes would give two.
        const std::string bytes = store.Bytes();
        Contents().assign(bytes.begin(), bytes.end());
    }
    Cap View(std::uint64_t id) { return Lines_Version_Unit::Cap_Of(system_.Context(), *this, id); }
};

class Sequence_Version final
    : public Sequence_Operations<
          Version_Operations<Sequence_Version_Unit::Sequence_Version_Interface>> {
  public:
    using Sequence_Operations::Sequence_Operations;

    Cap Readable_Cap() override { return View(Records::Sequence_Version::Readable_Interface); }
    Cap Timestamped_Cap() override {
        return View(Records::Sequence_Version::Timestamped_Interface);
    }
    Cap File_Cap() override { return Sequence_Cap(); }
    Cap Writable_File_Cap() override { return Writable_Sequence_Cap(); }
    Cap Transactional_Cap() override {
        return View(Records::Sequence_Version::Transactional_Interface);
    }
    Cap Resource_Cap() override { return View(Records::Sequence_Version::Resource_Interface); }
    Cap Transactional_Writable_File_Cap() override { return Sequence_Version_Cap(); }
    Cap Sequence_Cap() override { return View(Records::Sequence_Version::Sequence_Interface); }
    Cap Writable_Sequence_Cap() override {
        return View(Records::Sequence_Version::Writable_Sequence_Interface);
    }
    Cap Sequence_Version_Cap() override {
        return Sequence_Version_Unit::Interface_Cap_Of(system_.Context(), *this);
    }

    // The bytes of a row are judged by the store; when it answers false, Edit turns that into a
    // refusal.
    void Append_Row(std::span<const std::uint8_t> data) override {
        Edit([&](Record_Store& store) { return store.Append_Row(data); }, "a row");
    }
    void Set_Row(std::int32_t row, std::span<const std::uint8_t> data) override {
        Edit([&](Record_Store& store) { return store.Set_Row(Number(row), data); },
             "row " + std::to_string(row));
    }
    void Delete_Row(std::int32_t row) override {
        Edit([&](Record_Store& store) { return store.Delete_Row(Number(row)); },
             "row " + std::to_string(row));
    }

  private:
    // The same pattern as for lines: change a loaded copy, refuse if the store will not have it,
    // and only then replace the whole draft by the store's bytes. The text in what names the row
    // for the message.
    template <typename Change> void Edit(Change&& change, const std::string& what) {
        Record_Store store = Store();
        if (!change(store))
            Refuse(what + " cannot be changed so");
        Contents() = store.Bytes();
    }
    Cap View(std::uint64_t id) {
        return Sequence_Version_Unit::Cap_Of(system_.Context(), *this, id);
    }
};

// Directories ------------------------------------------------------------------------------------

} // namespace

class Memory_Directory final : public Directory_Unit::Kinded_Writable_Directory_Interface {
  public:
    // One such object stands for each directory node, made by File_System, and the node's
    // Directory points back to it. The entries live in the node, so this object keeps no list of
    // its own.
    Memory_Directory(File_System& system, Node& node) : system_(system), node_(node) {}

    Cap Tree_Cap() override { return View(Files::Kinded_Writable_Directory::Tree_Interface); }
    Cap Timestamped_Cap() override {
        return View(Files::Kinded_Writable_Directory::Timestamped_Interface);
    }
    Cap Directory_Cap() override {
        return View(Files::Kinded_Writable_Directory::Directory_Interface);
    }
    Cap Fixed_Directory_Cap() override {
        return View(Files::Kinded_Writable_Directory::Fixed_Directory_Interface);
    }
    Cap Writable_Directory_Cap() override {
        return View(Files::Kinded_Writable_Directory::Writable_Directory_Interface);
    }
    Cap Kinded_Directory_Cap() override {
        return View(Files::Kinded_Writable_Directory::Kinded_Directory_Interface);
    }
    Cap Kinded_Writable_Directory_Cap() override {
        return Directory_Unit::Interface_Cap_Of(system_.Context(), *this);
    }

    // Common.Tree
    std::int32_t Entry_Count() override { return static_cast<std::int32_t>(node_.Entries.size()); }
    std::string Entry_Name(std::int32_t entry) override { return At(entry).Name; }
    // Sorts the three file kinds into the tree's coarser ones. In the test server's root, entries
    // 1 and 2 are leaves, 3 is a branch and 4, the console, is Other, so neither Get_Branch nor
    // Get_Leaf accepts it.
    Common::Tree::Tree_Entry_Kind Entry_Kind_Of(std::int32_t entry) override {
        switch (Target(entry).Type) {
        case File_Kind::DIRECTORY:
            return Common::Tree::Tree_Entry_Kind::Branch;
        case File_Kind::ORDINARY_FILE:
            return Common::Tree::Tree_Entry_Kind::Leaf;
        default:
            return Common::Tree::Tree_Entry_Kind::Other;
        }
    }
    // Answers the entry's number counted from 1, which leaves 0 free to mean not found; the
    // callers below test for that. In the test server's root "data" has index 2 and gives 3. Add
    // and Rename refuse a name that is taken, so there is one match at most.
    std::int32_t Find_Entry(std::string_view name) override {
        for (std::size_t i = 0; i < node_.Entries.size(); ++i)
            if (node_.Entries[i].Name == name)
                return static_cast<std::int32_t>(i + 1);
        return 0;
    }
    // Subdirectory refuses other entries first, so the Directory pointer followed here is one that
    // Make_Directory has set.
    Common::Tree::Client::Tree_Client Get_Branch(std::int32_t entry) override {
        return Common::Tree::Client::Tree_Client::To_Client(
            Subdirectory(entry).Directory->Tree_Cap());
    }
    Streams::Readable::Client::Readable_Client Get_Leaf(std::int32_t entry) override {
        return Streams::Readable::Client::Readable_Client::To_Client(
            system_.Read_Cap(Ordinary(entry)));
    }

    // Files.Timestamped
    std::uint64_t Created() override { return node_.Created; }
    std::uint64_t Modified() override { return node_.Modified; }

    // Files.Directory
    File_Kind Entry_File_Kind(std::int32_t entry) override { return Target(entry).Type; }
    // The length of the node's bytes. Directories and special files are made without any, so they
    // answer 0.
    std::int32_t Entry_Size(std::int32_t entry) override {
        return static_cast<std::int32_t>(Target(entry).Contents.size());
    }
    std::uint64_t Entry_Created(std::int32_t entry) override { return Target(entry).Created; }
    std::uint64_t Entry_Modified(std::int32_t entry) override { return Target(entry).Modified; }
    Files::File::Client::File_Client Get_Ordinary_File(std::int32_t entry) override {
        return Files::File::Client::File_Client::To_Client(system_.Read_Cap(Ordinary(entry)));
    }
    Files::Directory::Client::Directory_Client Get_Directory(std::int32_t entry) override {
        return Files::Directory::Client::Directory_Client::To_Client(
            Subdirectory(entry).Directory->Directory_Cap());
    }
    // The reader client is made over the same cap that Get_Special_File uses; the directory opens
    // nothing and keeps no position in the stream.
    Streams::Reader::Client::Reader_Client Get_Special_Reader(std::int32_t entry) override {
        return Streams::Reader::Client::Reader_Client::To_Client(Special(entry).Stream);
    }

    // Files.Fixed_Directory
    Files::Writable_File::Client::Writable_File_Client
    Get_Writable_File(std::int32_t entry) override {
        return Files::Writable_File::Client::Writable_File_Client::To_Client(
            system_.Write_Cap(Ordinary(entry)));
    }
    Files::Fixed_Directory::Client::Fixed_Directory_Client
    Get_Fixed_Directory(std::int32_t entry) override {
        return Files::Fixed_Directory::Client::Fixed_Directory_Client::To_Client(
            Subdirectory(entry).Directory->Fixed_Directory_Cap());
    }
    Streams::Stream::Client::Stream_Client Get_Special_File(std::int32_t entry) override {
        return Streams::Stream::Client::Stream_Client::To_Client(Special(entry).Stream);
    }

    // Files.Writable_Directory
    Files::Writable_Directory::Client::Writable_Directory_Client
    Get_Writable_Directory(std::int32_t entry) override {
        return Writable(Subdirectory(entry));
    }
    // The text kind makes the new file serve lines, even though the client returned is typed as a
    // plain writable file.
    Files::Writable_File::Client::Writable_File_Client Create_File(std::string_view name) override {
        return Create_File_Of_Kind(name, Text_Kind);
    }
    Files::Writable_Directory::Client::Writable_Directory_Client
    Create_Directory(std::string_view name) override {
        // A directory of that name is given back as it is.
        if (const std::int32_t found = Find_Entry(name); found != 0)
            return Writable(Subdirectory(found));
        return Writable(system_.Make_Directory(node_, name));
    }
    void Rename(std::string_view old_name, std::string_view new_name) override {
        const std::int32_t found = Find_Entry(old_name);
        if (found == 0)
            Refuse("no entry '" + std::string(old_name) + "'");
        // Also refuses renaming an entry to the name it already has, since Find_Entry finds the
        // entry itself.
        if (new_name.empty() || Find_Entry(new_name) != 0)
            Refuse("cannot rename to '" + std::string(new_name) + "'");
        // The entry is renamed in place: its number, its node and the clients already opened on it
        // stay as they were, and only the directory gets a new time.
        At(found).Name = std::string(new_name);
        node_.Modified = system_.Now();
    }
    void Delete_File(std::string_view name) override {
        const std::int32_t found = Find_Entry(name);
        // Anything but a directory can be deleted here, special files included. Find_Entry's 0 is
        // tested first, because Target would refuse it with a message about a number the caller
        // never gave.
        if (found == 0 || Target(found).Type == File_Kind::DIRECTORY)
            Refuse("no file '" + std::string(name) + "'");
        Remove(found);
    }
    void Delete_Directory(std::string_view name) override {
        const std::int32_t found = Find_Entry(name);
        if (found == 0 || Target(found).Type != File_Kind::DIRECTORY)
            Refuse("no directory '" + std::string(name) + "'");
        // Only an empty directory may go, so no entries are cut off from the tree along with it.
        if (!Target(found).Entries.empty())
            Refuse("the directory '" + std::string(name) + "' has entries");
        Remove(found);
    }
    void Add_Special_File(std::string_view name, Streams::Stream::Stream_Object& stream) override {
        system_.Make_Special(node_, name, stream.Stream_Cap());
    }

    // Files.Kinded_Directory and Files.Kinded_Writable_Directory
    std::uint64_t Entry_Kind(std::int32_t entry) override { return Target(entry).Kind; }
    // Make_File refuses a bad or taken name, so an existing file is not opened or emptied by this.
    // The new file starts without bytes, and the kind decides for good which class serves it.
    Files::Writable_File::Client::Writable_File_Client
    Create_File_Of_Kind(std::string_view name, std::uint64_t kind) override {
        return Files::Writable_File::Client::Writable_File_Client::To_Client(
            system_.Write_Cap(system_.Make_File(node_, name, kind, {})));
    }

  private:
    Cap View(std::uint64_t id) { return Directory_Unit::Cap_Of(system_.Context(), *this, id); }
    // The reference is good until the list of entries changes; adding or removing an entry may
    // move the others.
    Entry& At(std::int32_t entry) {
        return node_.Entries[Index(entry, node_.Entries.size(), "entry")];
    }
    // The node, unlike the entry, is owned by the file system, so a reference to it outlives
    // changes to the list.
    Node& Target(std::int32_t entry) { return *At(entry).Target; }
    Node& Subdirectory(std::int32_t entry) {
        Node& target = Target(entry);
        if (target.Type != File_Kind::DIRECTORY)
            Refuse("entry " + std::to_string(entry) + " is not a directory");
        return target;
    }
    Node& Ordinary(std::int32_t entry) {
        Node& target = Target(entry);
        if (target.Type != File_Kind::ORDINARY_FILE)
            Refuse("entry " + std::to_string(entry) + " is not an ordinary file");
        return target;
    }
    Node& Special(std::int32_t entry) {
        Node& target = Target(entry);
        if (target.Type != File_Kind::SPECIAL_FILE)
            Refuse("entry " + std::to_string(entry) + " is not a special file");
        return target;
    }
    Files::Writable_Directory::Client::Writable_Directory_Client Writable(Node& directory) {
        return Files::Writable_Directory::Client::Writable_Directory_Client::To_Client(
            directory.Directory->Writable_Directory_Cap());
    }
    // The entries after the removed one move down by one: with "blob.bin" at 2 gone from the test
    // root, "data" becomes 2 and "console" 3. Numbers a client kept may then mean other entries.
    // The node itself stays in the file system, so files and directories opened earlier go on
    // working.
    void Remove(std::int32_t entry) {
        node_.Entries.erase(node_.Entries.begin() + static_cast<std::ptrdiff_t>(Index(
                                                        entry, node_.Entries.size(), "entry")));
        node_.Modified = system_.Now();
    }

    File_System& system_;
    Node& node_;
};

namespace {

// Kinds, names and launchers ---------------------------------------------------------------------

class Memory_Kinds final : public Files::Kind_Registry::Server::Kind_Registry_Interface {
  public:
    explicit Memory_Kinds(Server_Context& context) : context_(context) {}

    Cap Kind_Table_Cap() override {
        return Files::Kind_Registry::Server::Cap_Of(context_, *this,
                                                    Files::Kind_Registry::Kind_Table_Interface);
    }
    Cap Kind_Registry_Cap() override {
        return Files::Kind_Registry::Server::Interface_Cap_Of(context_, *this);
    }
    // Gives out the cap stored by Add_Kind. A kind without a launcher is refused, not answered
    // with an empty cap.
    Processes::Launch::Client::Launch_Client Launch_For(std::uint64_t kind) override {
        const auto found = launchers_.find(kind);
        if (found == launchers_.end())
            Refuse("no launcher for the kind");
        return Processes::Launch::Client::Launch_Client::To_Client(found->second);
    }
    // A later launcher of the same kind takes the earlier one's place.
    void Add_Kind(std::uint64_t kind, Processes::Launch::Launch_Object& launcher) override {
        launchers_[kind] = launcher.Launch_Cap();
    }

  private:
    Server_Context& context_;
    std::map<std::uint64_t, Cap> launchers_;
};

class Memory_Names final : public Files::Directory_Names::Server::Directory_Names_Interface {
  public:
    // Each node must be a directory, for its Directory pointer is followed without a check when
    // the name is asked for. The names belong to this table: renaming an entry in a directory does
    // not change them.
    Memory_Names(Server_Context& context, std::vector<std::pair<std::string, Node*>> names)
        : context_(context), names_(std::move(names)) {}

    Cap Directory_Names_Cap() override {
        return Files::Directory_Names::Server::Interface_Cap_Of(context_, *this);
    }
    Files::Directory::Client::Directory_Client Get_Directory(std::string_view name) override {
        // Compares whole names, with no paths, and the first match wins if a name was given twice.
        for (const auto& [known, directory] : names_)
            if (known == name)
                return Files::Directory::Client::Directory_Client::To_Client(
                    directory->Directory->Directory_Cap());
        Refuse("no directory named '" + std::string(name) + "'");
    }

  private:
    Server_Context& context_;
    std::vector<std::pair<std::string, Node*>> names_;
};

// A launcher that can be told apart by its Metadata and does nothing else: both ways of launching
// are refused.
class Named_Launcher final : public Processes::Launch::Server::Launch_Interface {
  public:
    Named_Launcher(Server_Context& context, std::string name)
        : context_(context), name_(std::move(name)) {}

    Cap Launch_Cap() override {
        return Processes::Launch::Server::Interface_Cap_Of(context_, *this);
    }
    Processes::Process_Control::Client::Process_Control_Client Launch(Cap) override {
        Refuse("the test launcher launches nothing");
    }
    Cap Launch_Command(Cap) override { Refuse("the test launcher launches nothing"); }
    std::string Metadata() override { return name_; }

  private:
    Server_Context& context_;
    std::string name_;
};

// These lists own what the file system serves. The objects sit behind unique_ptr, so their
// addresses stay fixed while the lists grow; nodes and the server context are given pointers or
// references to them. Nothing here takes an object out again.
std::deque<std::unique_ptr<Served_File>> files;
std::deque<std::unique_ptr<Memory_Directory>> directories;
// Versions stay here after their Release, so a late call still finds an object, whose Check_Live
// refuses it.
std::deque<std::unique_ptr<Plain_Version>> plain_versions;
std::deque<std::unique_ptr<Lines_Version>> lines_versions;
std::deque<std::unique_ptr<Sequence_Version>> sequence_versions;
std::deque<std::unique_ptr<Memory_Kinds>> registries;
std::deque<std::unique_ptr<Memory_Names>> name_tables;
std::deque<std::unique_ptr<Named_Launcher>> launchers;

} // namespace

// The file system ---------------------------------------------------------------------------------

File_System::File_System(Server_Context& context) : context_(context) {
    // The root is built by hand, as Add needs a parent to put a node in.
    auto root = std::make_unique<Node>();
    root->Created = root->Modified = Now();
    root_ = root.get();
    nodes_.push_back(std::move(root));
    Memory_Directory& served =
        *directories.emplace_back(std::make_unique<Memory_Directory>(*this, *root_));
    // Attached before any cap of it is asked for; the other makers below keep to the same order.
    Directory_Unit::Attach(context_, served);
    root_->Directory = &served;
}

// A counter, not the time of day: each call moves it on by the same step, so a later change gets a
// greater stamp however quickly it follows, and the same calls give the same stamps in each run.
std::uint64_t File_System::Now() {
    clock_ += 1'000'003;
    return clock_;
}

// The checks come first, so a refusal leaves the parent as it was, and the new node is destroyed
// with its unique_ptr. The node gets its type and contents from the caller, and its times here.
Node& File_System::Add(Node& parent, std::string_view name, std::unique_ptr<Node> node) {
    if (parent.Type != File_Kind::DIRECTORY)
        Refuse("not a directory");
    if (name.empty() || name.find('/') != std::string_view::npos)
        Refuse("a name may not be '" + std::string(name) + "'");
    for (const Entry& entry : parent.Entries)
        if (entry.Name == name)
            Refuse("an entry named '" + std::string(name) + "' is there already");
    node->Created = node->Modified = Now();
    // Taken before the move, after which node is null. The Node itself does not move, so the
    // reference stays good.
    Node& added = *node;
    nodes_.push_back(std::move(node));
    parent.Entries.push_back({std::string(name), &added});
    // The parent takes the new node's time and not another from Now, so both show one and the same
    // moment.
    parent.Modified = added.Created;
    return added;
}

Node& File_System::Make_Directory(Node& parent, std::string_view name) {
    auto node = std::make_unique<Node>();
    node->Type = File_Kind::DIRECTORY;
    Node& added = Add(parent, name, std::move(node));
    // Made only once Add has accepted the name, so a refused directory leaves no served object
    // behind. Until Directory is set below, the node could not hand out a cap.
    Memory_Directory& served =
        *directories.emplace_back(std::make_unique<Memory_Directory>(*this, added));
    Directory_Unit::Attach(context_, served);
    added.Directory = &served;
    return added;
}

Node& File_System::Make_File(Node& parent, std::string_view name, std::uint64_t kind,
                             Bytes contents) {
    auto node = std::make_unique<Node>();
    node->Type = File_Kind::ORDINARY_FILE;
    node->Kind = kind;
    node->Contents = std::move(contents);
    Node& added = Add(parent, name, std::move(node));
    // The kind picks the class that serves the file, and New_Version makes the same choice, so a
    // file and its versions agree on lines, rows or plain bytes. A kind that is neither text nor
    // record is served as plain bytes.
    if (kind == Text_Kind) {
        auto served = std::make_unique<Memory_Lines>(*this, added);
        // Attach and the pointer in the node come before the move into files, which leaves served
        // null; Attach also needs the concrete class, which the list no longer shows.
        Lines_Unit::Attach(context_, *served);
        added.File = served.get();
        files.push_back(std::move(served));
    } else if (kind == Record_Kind) {
        auto served = std::make_unique<Memory_Sequence>(*this, added);
        Sequence_Unit::Attach(context_, *served);
        added.File = served.get();
        files.push_back(std::move(served));
    } else {
        auto served = std::make_unique<Memory_File>(*this, added);
        File_Unit::Attach(context_, *served);
        added.File = served.get();
        files.push_back(std::move(served));
    }
    return added;
}

// Nothing is made to serve the entry: the node just carries the cap, and the stream's own server
// answers for it.
Node& File_System::Make_Special(Node& parent, std::string_view name, Cap stream) {
    auto node = std::make_unique<Node>();
    node->Type = File_Kind::SPECIAL_FILE;
    node->Stream = stream;
    return Add(parent, name, std::move(node));
}

Cap File_System::Directory_Cap(Node& directory) {
    // Directory is set for the root and by Make_Directory, so a null pointer marks a file or
    // special file.
    if (directory.Directory == nullptr)
        Refuse("not a directory");
    return directory.Directory->Kinded_Writable_Directory_Cap();
}

Cap File_System::Read_Cap(Node& file) {
    // File is set by Make_File alone; a directory or special file ends here.
    if (file.File == nullptr)
        Refuse("not an ordinary file");
    return file.File->Read_Cap();
}

Cap File_System::Write_Cap(Node& file) {
    if (file.File == nullptr)
        Refuse("not an ordinary file");
    return file.File->Write_Cap();
}

// Each call makes a new version with its own draft, also when others on the same file are still
// open. The cap is the widest the version has, so a text file's version can be taken for a lines
// version.
Cap File_System::New_Version(Node& file) {
    if (file.Kind == Text_Kind) {
        Lines_Version& version =
            *lines_versions.emplace_back(std::make_unique<Lines_Version>(*this, file));
        Lines_Version_Unit::Attach(context_, version);
        return version.Transactional_Lines_Cap();
    }
    if (file.Kind == Record_Kind) {
        Sequence_Version& version =
            *sequence_versions.emplace_back(std::make_unique<Sequence_Version>(*this, file));
        Sequence_Version_Unit::Attach(context_, version);
        return version.Sequence_Version_Cap();
    }
    Plain_Version& version =
        *plain_versions.emplace_back(std::make_unique<Plain_Version>(*this, file));
    Version_Unit::Attach(context_, version);
    return version.Transactional_Writable_File_Cap();
}

Cap File_System::Make_Kind_Registry() {
    Memory_Kinds& registry = *registries.emplace_back(std::make_unique<Memory_Kinds>(context_));
    Files::Kind_Registry::Server::Attach(context_, registry);
    return registry.Kind_Registry_Cap();
}

// The caller's nodes are kept as pointers, so they must belong to a file system that lasts as long
// as the table.
Cap File_System::Make_Directory_Names(std::vector<std::pair<std::string, Node*>> names) {
    Memory_Names& table =
        *name_tables.emplace_back(std::make_unique<Memory_Names>(context_, std::move(names)));
    Files::Directory_Names::Server::Attach(context_, table);
    return table.Directory_Names_Cap();
}

Cap File_System::Make_Launcher(std::string name) {
    Named_Launcher& launcher =
        *launchers.emplace_back(std::make_unique<Named_Launcher>(context_, std::move(name)));
    Processes::Launch::Server::Attach(context_, launcher);
    return launcher.Launch_Cap();
}

} // namespace Vorn::Interfaces::Test_Files
