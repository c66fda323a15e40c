// The times test: the Created and Modified times a directory server and its file servers keep,
// in a directory server of the test's own in a sub-bank. A new object's times are now; each
// operation changes exactly the times it should; the listing shows the objects' own times; a
// version carries its file's times. Every check goes on after a failure.
#include "programs/vetrum/tests_times.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "library/interfaces/files/transactional_writable_file_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/streams/stream_client.hpp"
#include "library/interfaces/time/clock_client.hpp"
#include "programs/vetrum/tests_banks.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Times {

namespace {

using Files::Closing;
using Interfaces::Objects::Invocation_Error;
using Invocation::Cap;
using Bank = Interfaces::Storage::Bank::Client::Bank_Client;
using Clock = Interfaces::Time::Clock::Client::Clock_Client;
using Stream = Interfaces::Streams::Stream::Client::Stream_Client;
using Timestamped = Interfaces::Files::Timestamped::Timestamped_Object;
using Version =
    Interfaces::Files::Transactional_Writable_File::Client::Transactional_Writable_File_Client;
using Writable_Directory = Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client;
using Writable_File = Interfaces::Files::Writable_File::Client::Writable_File_Client;

// The readings of the clock a tick waits for.
constexpr int Most_Readings = 1'000'000;

// Each step of the test goes Tick, operation, Now, and then Changed asks whether a time falls in
// that window. With a tick of 100 and a reading of 103 after the operation, 100 to 103 count as
// changed and 99 doesn't. Failures are noted, not thrown, so one run can report several.
class Times_Run {
  public:
    explicit Times_Run(Cap clock) : clock_(clock, "Time.Clock.Open") {}

    bool Passed() const { return passed_; }

    // Adds the reason to the test's output line and returns to the caller; once false, passed_
    // stays false for the rest of the run.
    void Fail(std::string_view reason) {
        Output::Put(": ");
        Output::Put(reason);
        passed_ = false;
    }

    // Waits for the clock to move: the new reading.
    std::uint64_t Tick() {
        const std::uint64_t first = clock_.Realtime();
        std::uint64_t now = first;
        // The bound makes a clock that stands still a failed check, not an endless loop.
        for (int i = 0; i < Most_Readings && now == first; ++i)
            now = clock_.Realtime();
        if (now == first)
            Fail("the clock doesn't move");
        // Set even when the clock didn't move, so that the checks that follow still have a window
        // to compare with.
        tick_ = now;
        return now;
    }

    // The reading just after an operation.
    void Now() { now_ = clock_.Realtime(); }

    // Whether the time lies between the last tick and the reading after the operation.
    bool Changed(std::uint64_t time) const { return time >= tick_ && time <= now_; }

    // Compares what the directory lists under a name with the times expected. Entry 0 means the
    // name wasn't found, and then there is nothing to ask the times of.
    void Check_Entry(Writable_Directory& directory, const std::string& name, std::uint64_t created,
                     std::uint64_t modified) {
        const std::int32_t entry = directory.Find_Entry(name);
        if (entry == 0) {
            Fail(name + " is missing");
            return;
        }
        if (directory.Entry_Created(entry) != created)
            Fail(name + ": wrong Entry_Created");
        if (directory.Entry_Modified(entry) != modified)
            Fail(name + ": wrong Entry_Modified");
    }

    // Takes the expected times from the object itself, so the listing and the object must agree
    // whatever the times are.
    void Check_Entry(Writable_Directory& directory, const std::string& name, Timestamped& object) {
        Check_Entry(directory, name, object.Created(), object.Modified());
    }

  private:
    Banks::Borrowing<Clock> clock_;
    bool passed_ = true;
    // The window's two ends, both inclusive: an operation may get the very reading of the tick
    // before it or of the reading after it.
    std::uint64_t tick_ = 0;
    std::uint64_t now_ = 0;
};

bool Same_Times(Timestamped& a, Timestamped& b) {
    return a.Created() == b.Created() && a.Modified() == b.Modified();
}

// The steps build on each other: the file made as "b" is written, versioned, renamed to "c" and
// deleted in turn. Only a missing directory server ends the run early, since every later step
// needs it.
void Run(Times_Run& run, Bank& sub_bank) {
    run.Tick();
    Closing<Writable_Directory> d(Registry::Start_Directory_Server(sub_bank.Get_Interface(), 0));
    run.Now();
    if (d.Get_Interface() == 0) {
        run.Fail("no directory server");
        return;
    }
    // Kept for the whole run: the directory's Created is compared with it after the first file is
    // made and again at the end.
    const std::uint64_t c0 = d.Created();
    if (!run.Changed(c0))
        run.Fail("a new directory's Created isn't now");
    // A new object's two times must be equal, not merely close.
    if (d.Modified() != c0)
        run.Fail("a new directory has changed");

    run.Tick();
    Closing<Writable_File> f(d.Create_File("b").Get_Interface());
    run.Now();
    if (!run.Changed(f.Created()))
        run.Fail("a new file's Created isn't now");
    if (f.Modified() != f.Created())
        run.Fail("a new file has changed");
    // One operation, two objects: the same window must hold the new file's Created and the
    // directory's Modified.
    if (!run.Changed(d.Modified()))
        run.Fail("creating a file didn't change the directory");
    if (d.Created() != c0)
        run.Fail("the directory's Created changed");
    run.Check_Entry(d, "b", f);

    // Times that must stay are read before the tick. As the clock moves in between, an unwanted
    // update would give another value and couldn't pass as unchanged.
    std::uint64_t file_created = f.Created();
    std::uint64_t directory_modified = d.Modified();
    run.Tick();
    Files::Append_String(f, "hello");
    run.Now();
    if (!run.Changed(f.Modified()))
        run.Fail("appending didn't change the file");
    if (f.Created() != file_created)
        run.Fail("appending changed Created");
    if (d.Modified() != directory_modified)
        run.Fail("appending changed the directory");
    run.Check_Entry(d, "b", f);

    run.Tick();
    // The same bytes as before: a rewrite must count as a change even when the contents come out
    // equal.
    Files::Rewrite_String(f, "hello");
    run.Now();
    if (!run.Changed(f.Modified()))
        run.Fail("rewriting didn't change the file");

    // No window here: the version must have exactly the file's times, not the time it was made.
    Closing<Version> v(f.New_Version().Get_Interface());
    if (!Same_Times(v, f))
        run.Fail("a new version doesn't have the file's time");

    std::uint64_t file_modified = f.Modified();
    run.Tick();
    // From here the two times part: the write must move the version's Modified and leave the
    // file's alone until the commit.
    Files::Rewrite_String(v, "llo");
    run.Now();
    if (!run.Changed(v.Modified()))
        run.Fail("a write into a version didn't change it");
    if (f.Modified() != file_modified)
        run.Fail("a write into a version changed the file");

    file_created = f.Created();
    directory_modified = d.Modified();
    // This tick puts the write into the version before the window. If the write was at 100 and the
    // tick reads 105, a file that took over 100 at the commit would fail: it must get the commit's
    // own time.
    run.Tick();
    v.Commit();
    run.Now();
    if (!run.Changed(f.Modified()))
        run.Fail("a commit didn't change the file");
    if (f.Created() != file_created)
        run.Fail("a commit changed Created");
    if (d.Modified() != directory_modified)
        run.Fail("a commit changed the directory");

    file_modified = f.Modified();
    run.Tick();
    // Written first so that the rollback has something to undo; the version must then go back to
    // the file's times, and the file must show no trace.
    Files::Append_String(v, "hello");
    v.Rollback();
    run.Now();
    if (f.Modified() != file_modified)
        run.Fail("a rollback changed the file");
    if (!Same_Times(v, f))
        run.Fail("a rolled back version doesn't have the file's time");

    file_modified = f.Modified();
    run.Tick();
    Files::Append_String(v, "hello");
    // Released with an uncommitted append in it, which must not reach the file's Modified.
    v.Release();
    run.Now();
    if (f.Modified() != file_modified)
        run.Fail("a release changed the file");
    run.Check_Entry(d, "b", f);

    run.Tick();
    // The file is still held through its own cap, so the entry under the new name can be compared
    // with it.
    d.Rename("b", "c");
    run.Now();
    if (!run.Changed(d.Modified()))
        run.Fail("renaming didn't change the directory");
    run.Check_Entry(d, "c", f);

    run.Tick();
    Closing<Writable_Directory> s(d.Create_Directory("sub").Get_Interface());
    run.Now();
    if (!run.Changed(s.Created()))
        run.Fail("a new subdirectory's Created isn't now");
    if (s.Modified() != s.Created())
        run.Fail("a new subdirectory has changed");
    if (!run.Changed(d.Modified()))
        run.Fail("creating a directory didn't change its parent");
    run.Check_Entry(d, "sub", s);

    Closing<Stream> null_stream(Registry::Start_Fennow());
    // Without the stream only this step is left out; the failure is noted and the deletions below
    // still run.
    if (null_stream.Get_Interface() == 0) {
        run.Fail("no null stream");
    } else {
        run.Tick();
        d.Add_Special_File("null", null_stream);
        run.Now();
        // Read once, as it serves twice: as the directory's Modified and as both times expected of
        // the new entry.
        const std::uint64_t added = d.Modified();
        if (!run.Changed(added))
            run.Fail("adding a special file didn't change the directory");
        // The special file's entry carries the time of the add as both its times.
        run.Check_Entry(d, "null", added, added);
    }

    run.Tick();
    d.Delete_File("c");
    run.Now();
    if (!run.Changed(d.Modified()))
        run.Fail("deleting a file didn't change the directory");

    run.Tick();
    d.Delete_Directory("sub");
    run.Now();
    if (!run.Changed(d.Modified()))
        run.Fail("deleting a directory didn't change its parent");

    if (d.Created() != c0)
        run.Fail("the directory's Created changed");

    // Entries count from 1, so this is the first number without one: with only "null" left the
    // count is 1 and entry 2 is asked for.
    const std::int32_t past_last = d.Entry_Count() + 1;
    try {
        // The result is dropped, as only the raise matters; reaching the next line is the failure.
        d.Entry_Created(past_last);
        run.Fail("an entry that isn't there has times");
    } catch (const Invocation_Error&) {
        // No entry, no times.
    }
}

} // namespace

// Gives the run a sub-bank of its own and destroys it on the skipped path as well as after the
// run. Without a clock there is nothing to compare with, so the test counts as passed.
bool Times_Test() {
    Closing<Bank> sub_bank(Registry::Own_Bank().Create_Sub_Bank(0, 0).Get_Interface());
    Output::Put("Times test");
    if (Registry::Clock_Cap() == 0) {
        Output::Put(" (skipped: no clock)");
        sub_bank.Destroy();
        return true;
    }
    bool passed = false;
    try {
        Times_Run run(Registry::Clock_Cap());
        Run(run, sub_bank);
        // Reached only when Run returns, so a call that raises leaves passed false.
        passed = run.Passed();
    } catch (const Invocation_Error&) {
        Output::Put(": a call failed");
    }
    // The servers started in the sub-bank end with it.
    sub_bank.Destroy();
    return passed;
}

} // namespace Vorn::Tests::Times
