// The smallest cases as readable hex fixtures (data/*.hex): "# " comments, the expected
// result and output, then the packed file's bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "packed_run.h"
#include "temp_machine.h"

using namespace packed_test;

namespace {

// Decodes each .hex file in the data directory and compares the outcome with what the file itself
// states: the test sorts the lines by prefix into comments, result, output and packed bytes, and
// unhex turns the space-separated pairs into bytes.
std::string unhex(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair) out += static_cast<char>(std::stoi(pair, nullptr, 16));
    return out;
}

}  // namespace

TEST(PackedFixtures, HexFilesDecodeAsTheyState) {
    // A wrong version still decodes, so it maps to PACKED_OK here and is told apart by
    // right_version below.
    const std::map<std::string, int> results = {
        {"ok", PACKED_OK}, {"wrong-version", PACKED_OK}, {"read-past-end", PACKED_READ_PAST_END}};
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("data")) {
        if (entry.path().extension() != ".hex") continue;
        SCOPED_TRACE(entry.path().string());
        std::istringstream in(read_host_file(entry.path().string()));
        std::string line, result, output, bytes;
        while (std::getline(in, line)) {
            if (line.rfind("#", 0) == 0) continue;
            if (line.rfind("result: ", 0) == 0)
                result = line.substr(8);
            else if (line.rfind("output: ", 0) == 0) {
                // Output digits are written without spaces but unhex splits on them, so 6162
                // becomes "61 62 ".
                for (size_t i = 8; i + 1 < line.size(); i += 2) output += line.substr(i, 2) + " ";
            } else
                bytes += line + " ";
        }
        // Stops at a missing or unknown result before at() would throw on it.
        ASSERT_TRUE(results.count(result)) << result;
        Decoded r = run_both(unhex(bytes));
        EXPECT_EQ(r.rc, results.at(result));
        EXPECT_EQ(r.right_version, result != "wrong-version");
        EXPECT_EQ(r.out, unhex(output));
        ++count;
    }
    // Without this the test would pass on a directory that holds no fixtures.
    EXPECT_GE(count, 5);
}
