// A checkpoint taken in one run of the kernel and restored in another (checkpoint_cycle, each
// run its own Linux process): the counters' saved memory is back, their unsaved memory is zero,
// what changed after the checkpoint is gone, a second checkpoint saves only what changed and is
// restored with the first's pages, a held call is answered after the restart, the transient
// counter is not restored, banks that no process runs in come back with their limits, derived
// caps are derived as before (a rescind revokes them), an interrupt goes to the restored process
// that took it, caps on a boot module's endpoints are served by the next boot's module only under
// identifier 0 and stable identifiers, and a damaged last entry makes the restore take the one
// before it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

Outcome Cycle(const std::string& arguments) {
    Outcome run;
    const std::string command = std::string(CHECKPOINT_CYCLE) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool Has(const Outcome& run, const std::string& line) {
    return run.out.find(line + "\n") != std::string::npos;
}

std::string Fresh_Directory(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vorn-checkpoint-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

TEST(Checkpoint, ACounterRestoredInANewKernelHasItsSavedStateAndNothingElse) {
    const std::string dir = Fresh_Directory("counter");
    const Outcome saved = Cycle("save " + dir + " " + CHECKPOINT_COUNTER);
    ASSERT_EQ(saved.status, 0) << saved.out;
    EXPECT_TRUE(Has(saved, "a: static 2 heap 2 shared 2 unsaved 2 notices 0")) << saved.out;
    EXPECT_TRUE(Has(saved, "a's banks: limit 64, a bank made below")) << saved.out;
    EXPECT_TRUE(Has(saved, "device page mapped: the machine's")) << saved.out;
    EXPECT_TRUE(Has(saved, "b between: static 2 heap 2 shared 2 unsaved 2 notices 0")) << saved.out;
    EXPECT_TRUE(Has(saved, "b after: static 3 heap 3 shared 3 unsaved 3 notices 0")) << saved.out;
    // The second checkpoint saved only what changed since the first: a few pages.
    unsigned first = 0, second = 0;
    const auto at = saved.out.find("checkpoints of ");
    ASSERT_NE(at, std::string::npos) << saved.out;
    ASSERT_EQ(
        std::sscanf(saved.out.c_str() + at, "checkpoints of %u and %u pages", &first, &second), 2);
    EXPECT_LT(second * 3, first) << saved.out;

    const Outcome restored = Cycle("restore " + dir);
    ASSERT_EQ(restored.status, 0) << restored.out;
    // Restore's own scanner accepted the entry the kernel wrote.
    EXPECT_NE(restored.out.find("; all consistent"), std::string::npos) << restored.out;
    EXPECT_NE(restored.out.find("restore: log: checkpoint at "), std::string::npos) << restored.out;
    EXPECT_TRUE(Has(restored, "processes: 2")) << restored.out;
    EXPECT_TRUE(Has(restored, "transient: not restored")) << restored.out;
    // The saved counts are back, the unsaved one is zero, b's count after the checkpoint is gone.
    EXPECT_TRUE(Has(restored, "b answered its held call: yes")) << restored.out;
    EXPECT_TRUE(Has(restored, "a got from b: 2")) << restored.out;
    // a reads its default queue (b does not): it was told it was restored.
    EXPECT_TRUE(Has(restored, "a: static 2 heap 2 shared 2 unsaved 0 notices 1")) << restored.out;
    // b's pages come from the second checkpoint and, where they did not change, the first.
    EXPECT_TRUE(Has(restored, "b: static 2 heap 2 shared 2 unsaved 0 notices 0")) << restored.out;
    EXPECT_TRUE(Has(restored, "a counts on: static 3 heap 3 shared 3 unsaved 1 notices 1"))
        << restored.out;
    // Banks no process runs in come back with their limits, their caps and method caps working.
    EXPECT_TRUE(Has(restored, "a's banks: limit 64, a bank made below")) << restored.out;
    // Device pages are not saved but mapped again from the new machine: a write reaches it.
    EXPECT_TRUE(Has(restored, "device page after the restore: the machine's")) << restored.out;
    // Caps on a boot module's endpoints: this boot's module serves its own interface's
    // (identifier 0) and the stable identifiers it made again; an ordinary identifier names
    // another object in this boot, so a call on it stays closed.
    EXPECT_TRUE(Has(saved, "module endpoints: identifier 0 the last boot's, ordinary the last "
                           "boot's, stable the last boot's"))
        << saved.out;
    EXPECT_TRUE(Has(restored, "module endpoints after the restore: identifier 0 this boot's, "
                              "ordinary closed, stable this boot's"))
        << restored.out;
    std::filesystem::remove_all(dir);
}

// The first counter holds parent, child and grandchild, derived one from the other by the
// transient counter, which is not saved: after the restore only the derivation records tie them.
TEST(Checkpoint, RestoredDerivedCapsAreRevokedByARescindOfTheirRestoredParent) {
    const std::string dir = Fresh_Directory("derived");
    const Outcome saved = Cycle("save " + dir + " " + CHECKPOINT_COUNTER);
    ASSERT_EQ(saved.status, 0) << saved.out;
    EXPECT_TRUE(Has(saved, "kept: parent works child works grandchild works")) << saved.out;

    const Outcome restored = Cycle("restore " + dir);
    ASSERT_EQ(restored.status, 0) << restored.out;
    EXPECT_TRUE(Has(restored, "derivation records: 3")) << restored.out;
    EXPECT_TRUE(Has(restored, "kept: parent works child works grandchild works")) << restored.out;
    // The grandchild is three deep, as before the restart: five more derivations reach the limit.
    EXPECT_TRUE(Has(restored, "derived from the grandchild: 5 deeper")) << restored.out;
    EXPECT_TRUE(Has(restored, "after rescinding the parent: parent works child revoked "
                              "grandchild revoked deepest revoked"))
        << restored.out;

    // Derivation records that are not the checkpoint's are refused, and nothing is restored.
    const struct {
        const char* How;
        const char* Refusal;
    } refused[] = {
        {"damaged", "vorn kernel: restore: derivation record 1 of 3: its parent is not an earlier "
                    "record"},
        {"withheld", "its 3 derivation records were not handed over; nothing more is restored"},
        {"other",
         "the derivation records handed over are not the checkpoint's; nothing more is restored"},
    };
    for (const auto& c : refused) {
        const Outcome run = Cycle("restore " + dir + " " + c.How);
        EXPECT_NE(run.status, 0) << c.How << "\n" << run.out;
        EXPECT_NE(run.out.find(c.Refusal), std::string::npos) << c.How << "\n" << run.out;
        EXPECT_NE(run.out.find("restore: counter-a: the kernel cannot restore it"),
                  std::string::npos)
            << c.How << "\n"
            << run.out;
    }
    std::filesystem::remove_all(dir);
}

// a took vector 33 with a signal of its own: the restored a gets it again, through the interrupt
// record restore hands back; a record that is not the checkpoint's is refused.
TEST(Checkpoint, ARestoredProcessGetsItsInterruptAgain) {
    const std::string dir = Fresh_Directory("interrupt");
    const Outcome saved = Cycle("save " + dir + " " + CHECKPOINT_COUNTER);
    ASSERT_EQ(saved.status, 0) << saved.out;
    EXPECT_TRUE(Has(saved, "interrupt 33 taken: signal bits 512")) << saved.out;
    const struct {
        const char* How;
        const char* Refusal; // empty: none
        const char* Signal;
    } runs[] = {
        {"", "", "512"},
        {"interrupt-vector", "interrupt 34: not an interrupt record of the checkpoint", "0"},
        {"interrupt-process", "interrupt 33: not an interrupt record of the checkpoint", "0"},
        {"interrupt-cap", "interrupt 33: not an interrupt record of the checkpoint", "0"},
        {"interrupt-twice", "interrupt 33: restored already", "512"},
    };
    for (const auto& run : runs) {
        const Outcome restored = Cycle("restore " + dir + " " + run.How);
        ASSERT_EQ(restored.status, 0) << run.How << "\n" << restored.out;
        EXPECT_TRUE(Has(restored, "interrupt records: 1")) << run.How << "\n" << restored.out;
        EXPECT_TRUE(
            Has(restored, std::string("interrupt 33 after the restore: signal bits ") + run.Signal))
            << run.How << "\n"
            << restored.out;
        const bool refused = *run.Refusal != '\0';
        EXPECT_EQ(Has(restored, "restore: the kernel cannot restore an interrupt"), refused)
            << run.How << "\n"
            << restored.out;
        if (refused) {
            EXPECT_TRUE(Has(restored, std::string("vorn kernel: restore: ") + run.Refusal))
                << run.How << "\n"
                << restored.out;
        }
    }
    std::filesystem::remove_all(dir);
}

std::set<std::string> Kept_Programs(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(dir + "/programs"))
        names.insert(file.path().filename().string());
    return names;
}

// The program store is found in the machine's folder as it is named now (a folder given by a
// relative path, or moved), and a checkpoint of a restored system keeps its programs as they
// are in the store: restored again, and again, from the same files.
TEST(Checkpoint, ARestoredSystemIsCheckpointedAndRestoredAgainFromAMovedFolder) {
    const std::string first = Fresh_Directory("before-move");
    const Outcome saved = Cycle("save " + first + " " + CHECKPOINT_COUNTER);
    ASSERT_EQ(saved.status, 0) << saved.out;
    const std::set<std::string> programs = Kept_Programs(first);
    const std::string dir = first + "-moved";
    std::filesystem::remove_all(dir);
    std::filesystem::rename(first, dir);
    for (const char* how : {"then-checkpoint", "then-checkpoint", ""}) {
        const Outcome restored = Cycle("restore " + dir + " " + how);
        ASSERT_EQ(restored.status, 0) << how << "\n" << restored.out;
        EXPECT_TRUE(Has(restored, "processes: 2")) << how << "\n" << restored.out;
        EXPECT_TRUE(Has(restored, "b answered its held call: yes")) << how << "\n" << restored.out;
        EXPECT_EQ(Kept_Programs(dir), programs) << how;
    }
    std::filesystem::remove_all(dir);
}

TEST(Checkpoint, ADamagedLastEntryMakesTheRestoreTakeTheOneBefore) {
    const std::string dir = Fresh_Directory("damaged");
    ASSERT_EQ(Cycle("save " + dir + " " + CHECKPOINT_COUNTER).status, 0);
    const Outcome second = Cycle("save " + dir + " " + CHECKPOINT_COUNTER);
    ASSERT_EQ(second.status, 0) << second.out;
    ASSERT_EQ(Cycle("damage " + dir).status, 0);
    const Outcome restored = Cycle("restore " + dir);
    ASSERT_EQ(restored.status, 0) << restored.out;
    EXPECT_NE(restored.out.find("restore: log: 4 entries"), std::string::npos) << restored.out;
    EXPECT_NE(restored.out.find("; 1 inconsistent"), std::string::npos) << restored.out;
    EXPECT_TRUE(Has(restored, "a: static 2 heap 2 shared 2 unsaved 0 notices 1")) << restored.out;
    std::filesystem::remove_all(dir);
}

} // namespace
