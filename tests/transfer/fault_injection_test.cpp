// Every file operation of a copy and of the disk-swapping queue fails in turn, as an error, a
// short write and a full disk: afterwards every target is its old file, its new one (whole) or
// absent, and no temporary file is left.
#include <gtest/gtest.h>

#include <filesystem>

#include "installer/settings/install_settings.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/fault.h"
#include "queue_fixture.h"
#include "transfer/copy_engine.h"
#include "transfer/transfer_state.h"

namespace {

constexpr FaultKind k_kinds[] = {FaultKind::error, FaultKind::short_write, FaultKind::disk_full};
// Dates the targets that exist beforehand. It must not be zero, because put and on_medium, called
// here with time 0, would then set no time at all.
constexpr uint16_t k_old_date = dos_pack_date(1990, 1, 1);

std::string enters(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "Enter\n";
    return s;
}

class CopyFaults : public TransferTest {};

// Each pass makes the nth operation fail on a machine built from nothing, so that no damage
// carries over from the pass before. There is no upper limit for n: a pass whose fault never fires
// has gone past the last operation and ends the loop for its kind.
TEST_F(CopyFaults, EveryOperationOfACopy) {
    const std::string big = some_bytes(150000, 21), packed = some_bytes(120000, 22);
    struct Target {
        const char* path;
        std::string old_bytes;  // "" when there is none
        const std::string* new_bytes;
    };
    const std::string small = "a small new file";
    const Target targets[] = {{"C:\\NET\\BIG.BIN", "old big", &big},
                              {"C:\\NET\\PK.BIN", "old packed", &packed},
                              {"C:\\NET\\NEW\\S.TXT", "", &small}};
    // Kept outside both loops so that kvkit runs only in the very first pass; later passes write
    // the same packed bytes straight to the new machine.
    std::string packed_file;
    long runs = 0;
    for (FaultKind kind : k_kinds) {
        for (long n = 1;; ++n) {
            use_machine({"C"});
            settings_set_text(install_settings().target_dir, "C:\\NET\\");
            put("C:\\SRC\\BIG.BIN", big);
            put("C:\\SRC\\S.TXT", small);
            if (packed_file.empty()) {
                put_packed("C:\\SRC\\PK.BI_", packed, "PK.BIN");
                packed_file = machine_->read("C:\\SRC\\PK.BI_");
            } else {
                put("C:\\SRC\\PK.BI_", packed_file);
            }
            for (const Target& t : targets)
                if (!t.old_bytes.empty()) put(t.path, t.old_bytes, k_old_date, 0);
            keys(enters(30));
            // Armed only once the sources, old targets and keys are in place, so that n counts
            // operations of the copies and not of the preparation.
            fault_arm(n, kind);
            (void)copy_file("C:\\SRC\\BIG.BIN", targets[0].path, "");
            (void)copy_file("C:\\SRC\\PK.BIN", targets[1].path, "");
            (void)copy_file("C:\\SRC\\S.TXT", targets[2].path, "");
            bool fired = fault_fired();
            fault_reset();
            for (const Target& t : targets) {
                std::string now = machine_->read(t.path);
                // An existing target must equal its new or its old bytes in full: a BIG.BIN cut to
                // 65536 bytes matches neither and fails. Only S.TXT, which has no old bytes, may
                // be missing.
                bool ok = machine_->exists(t.path)
                              ? now == *t.new_bytes || (!t.old_bytes.empty() && now == t.old_bytes)
                              : t.old_bytes.empty();
                EXPECT_TRUE(ok) << "fault " << static_cast<int>(kind) << " at operation " << n
                                << ": " << t.path << " holds " << now.size() << " bytes";
            }
            EXPECT_TRUE(temporaries().empty()) << "fault at operation " << n;
            if (!fired) break;
            ++runs;
        }
    }
    // Guards against loops that end at once: if no fault ever fired, each kind would stop at n = 1
    // and runs would stay 0.
    EXPECT_GT(runs, 30);
}

TEST_F(QueueTest, EveryOperationOfTheQueue) {
    const std::vector<QueueFile> files = {{1, "F1.BIN", some_bytes(100000, 31)},
                                          {1, "F2.TXT", some_bytes(300, 32)},
                                          {2, "F3.BIN", some_bytes(50000, 33)}};
    long runs = 0;
    for (FaultKind kind : k_kinds) {
        for (long n = 1;; ++n) {
            make_drive(290, true, "A:\\");
            put_sources(files);
            on_medium("t", "F1.BIN", "old f1", k_old_date, 0);
            on_medium("t", "F3.BIN", "old f3", k_old_date, 0);
            // put_sources leaves d1 in the drive, but run checks for the target disk first, so the
            // script starts by changing to the third medium of make_drive's list, t.
            keys("medium A: 3\nEnter\n" + enters(60));
            fault_arm(n, kind);
            try {
                run(files, "A:\\");
            } catch (const ProgramEnded& ended) {
                EXPECT_EQ(ended.code, 1);  // a failed write on the target ends the program
            }
            // Reached after a ProgramEnded too, so a run broken off halfway meets the same checks
            // as a finished one.
            bool fired = fault_fired();
            fault_reset();
            for (const QueueFile& f : files) {
                std::string path = medium_file("t", f.name);
                std::string now = read_host_file(path);
                // F2.TXT is the one file given no old copy on t, so it alone may be absent; a
                // missing F1.BIN or F3.BIN means that an old file was lost.
                bool ok = !std::filesystem::exists(path)
                              ? f.name == "F2.TXT"
                              : now == f.bytes || now == "old f1" || now == "old f3";
                EXPECT_TRUE(ok) << "fault " << static_cast<int>(kind) << " at operation " << n
                                << ": " << f.name << " holds " << now.size() << " bytes";
            }
            EXPECT_TRUE(temporaries().empty())
                << "fault " << static_cast<int>(kind) << " at operation " << n;
            if (!fired) break;
            ++runs;
        }
    }
    EXPECT_GT(runs, 30);
}

}  // namespace
