// The library reference's index (docs/README.md) links every page of docs/.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_machine.h"

namespace fs = std::filesystem;

// Walks the top level of docs/ without descending into folders and searches the index for the
// literal "](name.md)", so a link with a path prefix or an anchor does not count.
TEST(DocsIndex, EveryPageIsLinkedFromTheIndex) {
    const std::string docs = std::string(KV_SOURCE_DIR) + "/docs";
    const std::string index = read_host_file(docs + "/README.md");
    int pages = 0;
    for (const auto& e : fs::directory_iterator(docs)) {
        std::string name = e.path().filename().string();
        if (e.path().extension() != ".md" || name == "README.md") continue;
        ++pages;
        EXPECT_NE(index.find("](" + name + ")"), std::string::npos)
            << "docs/README.md does not link " << name;
    }
    // Keeps a folder without pages from passing unchecked.
    EXPECT_GT(pages, 0);
}
