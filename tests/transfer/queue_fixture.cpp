/*
 * Builds a drive A: whose three media are host folders, and takes files through the disk-swapping
 * queue on it. make_drive comes first, since it creates the machine and its settings; on_medium
 * and put_sources then fill the folders, and run does the disk checks, the copies and the final
 * flush. Contents are written and looked up by host path, so they can be reached whichever medium
 * is in the drive.
 */
#include "queue_fixture.h"

#include <filesystem>

#include "installer/settings/install_settings.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/machine.h"
#include "transfer/copy_engine.h"
#include "transfer/copy_queue.h"
#include "transfer/disk_checks.h"
#include "transfer/transfer_state.h"

void QueueTest::make_drive(int memory_kb, bool autoload, const std::string& target_dir) {
    use_machine({"C"});
    for (const char* m : {"d1", "d2", "t"})
        std::filesystem::create_directories(machine_->root() + "/A/" + m);
    std::string description =
        "[drives]\nC = C\nA = A/d1 | A/d2 | A/t, removable\n[machine]\n"
        "memory = " +
        std::to_string(memory_kb) + "K\nautoload = " + (autoload ? "on" : "off") + "\n";
    ASSERT_EQ(machine_->load_raw(description), "");
    // use_machine stopped the clock already, but loading the new description has started it again.
    stop_clock();
    InstallSettings& s = install_settings();
    settings_set_text(s.source_dir, "A:\\");
    settings_set_text(s.target_dir, target_dir.c_str());
}

std::string QueueTest::medium_file(const std::string& medium, const std::string& path) const {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    return machine_->root() + "/A/" + medium + "/" + p;
}

void QueueTest::on_medium(const std::string& medium, const std::string& path,
                          const std::string& bytes, uint16_t date, uint16_t time) {
    write_host_file(medium_file(medium, path), bytes);
    if (date == 0) return;
    // The date is set through DOS, which reaches only the inserted medium. So the file's own
    // medium goes in for the moment, and the former one comes back afterwards.
    int was = machine_inserted_medium(0);
    machine_insert_medium(0, medium == "d1" ? 0 : medium == "d2" ? 1 : 2);
    int handle = -1;
    if (dos_open(("A:\\" + path).c_str(), DOS_WRITE, &handle) == 0) {
        (void)dos_set_file_time(handle, date, time);
        (void)dos_close(handle);
    }
    machine_insert_medium(0, was);
}

bool QueueTest::medium_has(const std::string& medium, const std::string& path) const {
    return std::filesystem::exists(medium_file(medium, path));
}

uint16_t QueueTest::date_of(size_t i) {
    // The remainders keep month and day valid for any index, as no day exceeds 28: file 0 gets 1
    // January, file 13 gets 14 February.
    return dos_pack_date(1993, 1 + static_cast<int>(i % 12), 1 + static_cast<int>(i % 28));
}

void QueueTest::put_sources(const std::vector<QueueFile>& files) {
    on_medium("d1", "DISK1", "");
    on_medium("d1", "Disk1", "");
    on_medium("d2", "Disk2", "");
    for (size_t i = 0; i < files.size(); ++i)
        on_medium(files[i].disk == 1 ? "d1" : "d2", "SRC/" + files[i].name, files[i].bytes,
                  date_of(i), dos_pack_time(12, 0, 0));
    machine_insert_medium(0, 0);
}

std::vector<int> QueueTest::run(const std::vector<QueueFile>& files,
                                const std::string& target_dir) {
    InstallSettings& s = install_settings();
    std::vector<int> results;
    s.same_drive_swap = 1;
    s.swap_check_kind = 1;
    // Without its target disk the run copies nothing, and the lone -9 tells this apart from a full
    // run, which answers one result more than it has files.
    if (check_disk(DISK_TARGET) != 0) return {-9};
    s.swap_check_kind = 5;
    for (const QueueFile& f : files) {
        set_disk_name(std::to_string(f.disk).c_str());
        check_disk(DISK_NAMED_SOURCE);
        std::string source = "A:\\SRC\\" + f.name;
        std::string target = target_dir + f.name;
        results.push_back(copy_file(source.c_str(), target.c_str(), f.name.c_str()));
    }
    transfer_state().queue_final = 1;
    results.push_back(queue_file(QUEUE_LAST_FILE, QUEUE_LAST_FILE));
    return results;
}
