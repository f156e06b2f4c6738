// Fixtures of the editor tests.

#include "editor_fixture.h"

#include <filesystem>

#include "editors/editor_hooks.h"
#include "installer/settings/install_settings.h"
#include "platform/dos/fault.h"

namespace fs = std::filesystem;

// Replays an edit with one file operation failing per run and checks that each file ends in an
// accepted state. build_world makes a machine with settings and editors at their start, and
// snapshot turns its disk into a comparable map. expect_no_damage collects the accepted maps from
// runs without a fault, then repeats the edit with the fault one operation further on each time.
// Fault state, settings and editor state are global, which is why each run starts with a new
// world.
FileSet snapshot(const TempMachine& m) {
    FileSet files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(m.root(), ec);
         it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        std::string rel = fs::relative(it->path(), m.root()).string();
        // machine.ini lies directly under the root, outside the drive folders. If it counted, the
        // tests that compare snapshot(m).size() would be one too high.
        if (rel == "machine.ini") continue;
        files[rel] = read_host_file(it->path().string());
    }
    return files;
}

void reset_editor_world() {
    install_settings_reset();
    editors_reset();
    fault_reset();
    settings_set_text(install_settings().target_dir, "C:\\NET\\");
}

std::unique_ptr<TempMachine> build_world(const World& world) {
    // A fault still armed from an earlier run could strike while the machine is made and filled;
    // the reset in reset_editor_world comes only after that.
    fault_reset();
    auto m = std::make_unique<TempMachine>(world.drives, world.extra);
    for (const auto& [path, bytes] : world.files) m->write(path, bytes);
    reset_editor_world();
    // Runs last, because the reset before it would wipe the settings made here.
    if (world.configure) world.configure();
    return m;
}

namespace {

std::string show(const FileSet& files) {
    std::string out;
    for (const auto& [path, bytes] : files) out += "  " + path + ": [" + bytes + "]\n";
    return out;
}

}  // namespace

long expect_no_damage(const World& world, const std::function<void()>& edit,
                      const std::vector<std::function<void()>>& steps) {
    std::vector<FileSet> allowed;
    {
        // The untouched world is an accepted state: an edit that fails early may leave everything
        // as it was.
        auto m = build_world(world);
        allowed.push_back(snapshot(*m));
    }
    for (const auto& step : steps) {
        auto m = build_world(world);
        step();
        allowed.push_back(snapshot(*m));
    }
    {
        auto m = build_world(world);
        edit();
        allowed.push_back(snapshot(*m));
    }
    const FaultKind kinds[] = {FaultKind::error, FaultKind::short_write, FaultKind::disk_full};
    long runs = 0;
    for (FaultKind kind : kinds) {
        // n is the operation that fails, counted from 1. The bound ends the loop even if the fault
        // keeps firing.
        for (long n = 1; n < 5000; ++n) {
            auto m = build_world(world);
            fault_arm(n, kind);
            edit();
            // Asked before fault_reset, which puts the fault state back to its start.
            bool fired = fault_fired();
            fault_reset();
            FileSet now = snapshot(*m);
            for (const auto& [path, bytes] : now) {
                bool ok = false;
                // Each file is matched on its own, so after one fault NET.CFG may hold its new
                // bytes while another file still holds its old ones.
                for (const FileSet& s : allowed) {
                    auto it = s.find(path);
                    if (it != s.end() && it->second == bytes) ok = true;
                }
                EXPECT_TRUE(ok) << "fault " << static_cast<int>(kind) << " at operation " << n
                                << ": " << path << " is [" << bytes << "]\nallowed states:\n"
                                << [&] {
                                       std::string all;
                                       for (const FileSet& s : allowed) all += show(s) + "--\n";
                                       return all;
                                   }();
            }
            // A file that was there before or after must not be gone unless a state lacks it.
            for (const FileSet& s : allowed) {
                for (const auto& [path, bytes] : s) {
                    if (now.count(path)) continue;
                    bool may_lack = false;
                    // One accepted state without the file is enough. A backup that only the
                    // finished edit creates may be missing; a file found in all states may not.
                    for (const FileSet& t : allowed) may_lack = may_lack || !t.count(path);
                    EXPECT_TRUE(may_lack) << "fault at operation " << n << ": " << path << " lost";
                }
            }
            // Stops at the first damaged state, as later runs would mostly repeat the report. A
            // failure recorded earlier in the same test ends the loop here too.
            if (::testing::Test::HasFailure()) return runs;
            // No fault means that the edit has fewer than n operations. If the fault fires for n =
            // 1 to 12, this kind adds 12 runs and stops at 13.
            if (!fired) break;
            ++runs;
        }
    }
    return runs;
}
