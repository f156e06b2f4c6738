// Any bytes as a FAT disk image: mounted or refused, every folder walked and every file read,
// then changes made; never a crash, never a walk without end, never a byte written outside.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos_file.h"
#include "platform/dos/fault.h"
#include "platform/image/internal/fat_image.h"

namespace {

// The budget is shared by the whole recursion through the pointer and pays one for each folder
// tried, so a damaged tree whose folders point back at their ancestors cannot multiply the work.
// The depth limit alone would still let it branch at every level; it keeps the stack shallow, with
// depths 0 to 8 listed.
void walk(FatVolume& v, uint32_t dir, int depth, int* budget) {
    std::vector<FatEntry> entries;
    if (depth > 8 || --*budget < 0 || v.list(dir, &entries, true) != 0) return;
    for (const FatEntry& e : entries) {
        // This also passes over "." and "..", which lead back to the folder itself and to its
        // parent.
        if (e.name[0] == '.') continue;
        if (e.attributes & DOS_ATTR_DIRECTORY) {
            walk(v, e.cluster, depth + 1, budget);
            continue;
        }
        int rc = 0;
        auto n = v.node(e, &rc);
        if (!n) continue;
        char buf[4096];
        size_t done = 0;
        // The image may claim a size of gigabytes, so at most 256 reads of 4096 bytes (1 MiB) are
        // made; the cap also keeps the offset from wrapping.
        for (uint32_t at = 0; at < n->size && at < 1u << 20; at += sizeof buf)
            if (v.read(*n, at, buf, sizeof buf, &done) != 0) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = [] {
        fault_host_flushes(false);
        char tmpl[] = "/tmp/kvfuzz-fat-XXXXXX";
        std::string dir = mkdtemp(tmpl);
        return dir + "/image";
    }();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 0;
    if (size && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    ::close(fd);
    // The image is written once per input, so changes left in it by one pass are there when the
    // next partition number is opened.
    for (int partition : {0, 2, 5}) {
        std::string error;
        auto v = FatVolume::open(path, partition, true, &error);
        if (!v) {
            // A refusal has to come with a reason.
            if (error.empty()) __builtin_trap();
            continue;
        }
        int budget = 200;
        walk(*v, 0, 0, &budget);
        v->label();
        // Changes: whatever they answer, the image keeps its size.
        uint8_t name[11];
        FatVolume::stored_name("NEW.TXT", name);
        FatEntry made;
        if (v->create(0, name, DOS_ATTR_ARCHIVE, 0, 0, &made) == 0) {
            int rc = 0;
            if (auto n = v->node(made, &rc)) {
                size_t done = 0;
                std::string bytes(3000, 'x');
                v->write(*n, 0, bytes.data(), bytes.size(), &done);
                v->commit(*n);
            }
        }
        FatVolume::stored_name("DIR", name);
        v->make_dir(0, name, 0, 0);
        std::vector<FatEntry> entries;
        if (v->list(0, &entries) == 0 && !entries.empty()) {
            const FatEntry& first = entries.front();
            FatVolume::stored_name("MOVED", name);
            if (!(first.attributes & DOS_ATTR_DIRECTORY)) v->rename(first, 0, 0, name);
            v->remove(first);
        }
        // A write past the end would grow the host file, so any size other than the input's traps.
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != size)
            __builtin_trap();
    }
    return 0;
}
