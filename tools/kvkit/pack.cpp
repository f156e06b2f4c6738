// kvkit pack FILE... [-d DIR] [--level N]: each file packed under the name the copy engine looks
// for (NAME.EXT as NAME.EX_, NAME as NAME._), beside it or in DIR, with the file's date and time.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pack_encoder.h"
#include "packed/packed_name.h"
#include "platform/base/ascii.h"
#include "platform/dos/dos_path.h"
#include "subcommand.h"

namespace fs = std::filesystem;

namespace {

// The packed name of a DOS file name: its last character becomes "_", or "._" is appended to a
// name without an extension ("_" alone to one that ends with the dot).
std::string packed_name_of(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name + "._";
    if (dot + 1 == name.size()) return name + "_";
    return name.substr(0, name.size() - 1) + "_";
}

// Two names of one file get the same key: the path made absolute with links followed, in upper
// case, since the DOS machine sees names without regard to case.
std::string same_file_key(const fs::path& path) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ascii_upper((ec ? path : key).string());
}

int usage() {
    std::fprintf(stderr,
                 "usage: kvkit pack FILE... [-d DIR] [--level N]   (N from %d to %d, default %d)\n",
                 PACK_MIN_LEVEL, PACK_MAX_LEVEL, PACK_DEFAULT_LEVEL);
    return 2;
}

bool read_file(const fs::path& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// Packs one file; `told` gets the line to show, for success or failure.
int pack_one(const fs::path& in, const std::string& stored, const fs::path& out, int level,
             std::string* told) {
    std::vector<uint8_t> data;
    std::error_code ec;
    if (!fs::is_regular_file(in, ec) || !read_file(in, &data)) {
        *told = "kvkit pack: cannot read " + in.string() + "\n";
        return 1;
    }
    if (data.size() > 0xFFFFFFFFull) {
        *told = "kvkit pack: " + in.string() + " is too large for a packed file\n";
        return 1;
    }
    std::vector<uint8_t> packed = pack_encode(data.data(), data.size(), stored.c_str(), level);
    if (!write_file(out, packed)) {
        *told = "kvkit pack: cannot write " + out.string() + "\n";
        return 1;
    }
    fs::last_write_time(out, fs::last_write_time(in), ec);
    if (ec) {
        *told = "kvkit pack: cannot set the date of " + out.string() + "\n";
        return 1;
    }
    *told = in.string() + " -> " + out.string() + " (" + std::to_string(data.size()) + " -> " +
            std::to_string(packed.size()) + " bytes)\n";
    return 0;
}

int run_pack(int argc, char** argv) {
    std::vector<fs::path> inputs;
    std::string dir;
    int level = PACK_DEFAULT_LEVEL;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-d") {
            if (++i >= argc) return usage();
            dir = argv[i];
        } else if (a == "--level" || a.rfind("--level=", 0) == 0) {
            std::string v = a == "--level" ? (++i < argc ? argv[i] : "") : a.substr(8);
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || n < PACK_MIN_LEVEL || n > PACK_MAX_LEVEL) return usage();
            level = static_cast<int>(n);
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return usage();
        } else {
            inputs.push_back(a);
        }
    }
    if (inputs.empty()) return usage();
    if (!dir.empty() && !fs::is_directory(dir)) {
        std::fprintf(stderr, "kvkit pack: %s is not a directory\n", dir.c_str());
        return 1;
    }

    // Every name is checked before anything is written: no output may be an input, since
    // writing it would destroy what is still to be read.
    std::set<std::string> input_keys;
    for (const fs::path& in : inputs) input_keys.insert(same_file_key(in));
    std::vector<std::pair<std::string, fs::path>> plan;  // stored name, output path
    std::set<std::string> outputs;
    for (const fs::path& in : inputs) {
        std::error_code ec;
        if (fs::is_directory(in, ec)) {
            std::fprintf(stderr, "kvkit pack: %s is a folder\n", in.c_str());
            return 1;
        }
        std::string stored = ascii_upper(in.filename().string());
        if (dos_is_device_name(stored.c_str())) {
            std::fprintf(stderr, "kvkit pack: %s: %s is a DOS device name, not a file name\n",
                         in.c_str(), stored.c_str());
            return 1;
        }
        if (stored.size() > 12 || !packed_name_is_safe(stored.c_str())) {
            std::fprintf(stderr, "kvkit pack: %s: not a DOS file name of at most 12 characters\n",
                         in.c_str());
            return 1;
        }
        fs::path out = (dir.empty() ? in.parent_path() : fs::path(dir)) / packed_name_of(stored);
        std::string k = same_file_key(out);
        if (k == same_file_key(in)) {
            std::fprintf(stderr, "kvkit pack: %s would be packed onto itself\n", in.c_str());
            return 1;
        }
        if (input_keys.count(k)) {
            std::fprintf(stderr, "kvkit pack: %s would be packed as %s, which is an input\n",
                         in.c_str(), out.c_str());
            return 1;
        }
        if (!outputs.insert(k).second) {
            std::fprintf(stderr, "kvkit pack: %s and another input would both be packed as %s\n",
                         in.c_str(), out.c_str());
            return 1;
        }
        plan.push_back({stored, out});
    }

    // Files are packed side by side; what each did is told in the order of the inputs, and
    // no file is started once one has failed.
    std::vector<std::string> told(inputs.size());
    std::vector<int> failed(inputs.size(), -1);  // -1 not done, 0 packed, 1 failed
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    auto work = [&] {
        for (size_t i; !stop && (i = next.fetch_add(1)) < inputs.size();) {
            failed[i] = pack_one(inputs[i], plan[i].first, plan[i].second, level, &told[i]);
            if (failed[i]) stop = true;
        }
    };
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<size_t>(threads, inputs.size()));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    // Files that were already under way when one failed are told too: they were written.
    int rc = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (failed[i] < 0) continue;
        std::fputs(told[i].c_str(), failed[i] ? stderr : stdout);
        if (failed[i]) rc = 1;
    }
    return rc;
}

const bool registered = register_subcommand(
    {"pack", run_pack, "pack FILE... [-d DIR] [--level N]",
     "      pack each FILE beside it (or into DIR) under its packed name, NAME.EXT\n"
     "      as NAME.EX_; --level 1 (fastest) to 9 (smallest), 6 by default\n"});

}  // namespace
