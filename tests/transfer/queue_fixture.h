#pragma once
// A drive A: of three media (two source disks and a target disk) for the disk-swapping queue,
// and a run over it as the interactive driver makes one.

#include <map>
#include <string>
#include <vector>

#include "transfer_fixture.h"

// One file of a run: its source disk (1 or 2), its name there and its bytes.
struct QueueFile {
    int disk;
    std::string name;
    std::string bytes;
};

class QueueTest : public TransferTest {
  protected:
    // The machine: C: for the messages, A: of the media d1, d2 and t; `memory_kb` for the
    // program (the queue's buffer is what is left less its reserve).
    void make_drive(int memory_kb, bool autoload, const std::string& target_dir = "A:\\NET\\");
    void on_medium(const std::string& medium, const std::string& path, const std::string& bytes,
                   uint16_t date = 0, uint16_t time = 0);
    std::string medium_file(const std::string& medium, const std::string& path) const;
    bool medium_has(const std::string& medium, const std::string& path) const;
    // The files on their source disks, each with its own date, and the disk markers.
    void put_sources(const std::vector<QueueFile>& files);
    // As the driver: the target disk check, then for each file its source disk and copy_file,
    // then the final flush. Answers the copies' results, then the final flush's.
    std::vector<int> run(const std::vector<QueueFile>& files, const std::string& target_dir);
    // The date given to a file of put_sources.
    static uint16_t date_of(size_t i);
};
