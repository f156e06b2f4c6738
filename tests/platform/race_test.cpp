// A writer beside the programs swaps a folder of the drive for a link to a folder outside it,
// and back, again and again, while files are created, rewritten, renamed, deleted and given
// attributes in that folder: nothing outside may change, whichever instant the swap hits.
// Bounded in rounds and in time; the swapping thread uses host calls only.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "durable_rewrite.h"
#include "folder_swap.h"
#include "platform/base/exit.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/durable_file.h"
#include "receipt/plan.h"
#include "receipt/receipt.h"
#include "temp_machine.h"

TEST(Race, AFolderSwappedForALinkOutsideTakesNoByteOutside) {
    TempMachine m({"C", "D:norename"});
    std::string outside = m.root() + "/outside";
    std::filesystem::create_directories(outside);
    for (const char* name : {"CONFIGD.EXE", "A.INI", "TMP1.$$$", "TMP0.$$$"})
        write_host_file(outside + "/" + name, "the outside file " + std::string(name));
    const auto before = host_tree(outside);
    long rounds = 0;
    {
        m.mkdir("C:\\NET\\BIN");
        m.mkdir("D:\\NET\\BIN");
        FolderSwapper c(m.host("C:\\NET\\BIN"), outside), d(m.host("D:\\NET\\BIN"), outside);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        for (; rounds < 400 && std::chrono::steady_clock::now() < until; ++rounds) {
            for (const char* bin : {"C:\\NET\\BIN\\", "D:\\NET\\BIN\\"}) {
                std::string dir = bin;
                int h = -1;
                if (dos_create((dir + "CONFIGD.EXE").c_str(), DOS_ATTR_NORMAL, &h) == 0) {
                    (void)dos_write_text(h, "written by the program");
                    (void)dos_close(h);
                }
                if (dos_open((dir + "CONFIGD.EXE").c_str(), DOS_READ_WRITE, &h) == 0) {
                    (void)dos_write_text(h, "again");
                    (void)dos_close(h);
                }
                durable_rewrite((dir + "A.INI").c_str(), "rewritten by the program");
                durable_rewrite_from_file((dir + "A.INI").c_str(), "copied by the program");
                (void)dos_set_attributes((dir + "CONFIGD.EXE").c_str(),
                                         DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN);
                (void)dos_set_attributes((dir + "CONFIGD.EXE").c_str(), DOS_ATTR_NORMAL);
                (void)dos_make_dir((dir + "SUB").c_str());
                (void)dos_remove_dir((dir + "SUB").c_str());
                (void)dos_rename((dir + "CONFIGD.EXE").c_str(), (dir + "CONFIGD.OLD").c_str());
                (void)dos_delete((dir + "CONFIGD.OLD").c_str());
                (void)dos_delete((dir + "A.INI").c_str());
                (void)dos_delete((dir + "TMP1.$$$").c_str());
            }
            durable_reset();
        }
        EXPECT_GT(c.swaps() + d.swaps(), 0);
    }
    EXPECT_GT(rounds, 10);
    EXPECT_EQ(host_tree(outside), before) << "after " << rounds << " rounds";
}

// The receipt keeps a copy of each file as it was before the run changed it, and hashes it
// after: with the folder swapped for a link outside between the service's walk and those
// reads, neither may read the outside file, so no receipt ever holds its bytes.
struct RunStopped {};

TEST(Race, AReceiptNeverCopiesAFileOutsideTheDrive) {
    TempMachine m({"C"});
    std::string outside = m.root() + "/outside";
    std::filesystem::create_directories(outside);
    const std::string marker = "the outside file's own bytes";
    write_host_file(outside + "/A.INI", marker);
    m.mkdir("C:\\NET\\BIN");
    long rounds = 0, swaps = 0, stopped = 0;
    std::string found;
    platform_set_exit_handler([](int) { throw RunStopped{}; });
    {
        FolderSwapper swap(m.host("C:\\NET\\BIN"), outside);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        for (; rounds < 2000 && found.empty() && std::chrono::steady_clock::now() < until;
             ++rounds) {
            std::string receipt = m.root() + "/receipt" + std::to_string(rounds), error;
            ASSERT_EQ(
                change_receipt_start(receipt.c_str(), {"test", m.description_path(), ""}, &error),
                0)
                << error;
            try {
                for (const char* name : {"C:\\NET\\BIN\\A.INI", "C:\\NET\\BIN\\B.INI"}) {
                    int h = -1;
                    if (dos_open(name, DOS_READ_WRITE, &h) == 0 ||
                        dos_create(name, DOS_ATTR_NORMAL, &h) == 0) {
                        (void)dos_write_text(h, "written by the program");
                        (void)dos_close(h);
                    }
                }
            } catch (const RunStopped&) {
                ++stopped;  // a receipt that cannot read a state before stops the run
            }
            change_receipt_finish("installed", 0);
            for (const auto& e : std::filesystem::directory_iterator(receipt))
                if (read_host_file(e.path().string()).find(marker) != std::string::npos)
                    found = e.path().string();
            std::filesystem::remove_all(receipt);
        }
        swaps = swap.swaps();
    }
    platform_set_exit_handler(nullptr);
    receipt_reset();
    EXPECT_GT(swaps, 0);
    EXPECT_GT(rounds, 10);
    EXPECT_EQ(found, "") << "after " << rounds << " rounds, " << stopped << " stopped";
    EXPECT_EQ(read_host_file(outside + "/A.INI"), marker);
}

// A plan fills its private copy from the drive's folders as the run looks into them, and at the
// end compares the copy with them: with a folder swapped for a link outside at any instant of
// that, neither the copy (what the run reads) nor the report may hold an outside file.
TEST(Race, APlanNeverBringsAFileOutsideTheDriveIntoItsCopyOrReport) {
    TempMachine m({"C"});
    std::string outside = m.root() + "/outside";
    std::filesystem::create_directories(outside);
    const std::string marker = "the outside file's own bytes";
    write_host_file(outside + "/A.INI", marker);
    write_host_file(outside + "/OUTSIDE.TXT", marker);
    std::filesystem::create_directories(outside + "/DEEP");
    write_host_file(outside + "/DEEP/B.INI", marker);
    m.write("C:\\NET\\BIN\\A.INI", "the drive's own A.INI");
    m.write("C:\\NET\\BIN\\DEEP\\B.INI", "the drive's own B.INI");
    const auto before = host_tree(outside);
    const std::string temp = m.root() + "/tmp";
    std::filesystem::create_directories(temp);
    const char* was = std::getenv("TMPDIR");
    const std::string kept = was ? was : "";
    setenv("TMPDIR", temp.c_str(), 1);
    long rounds = 0, swaps = 0, stopped = 0;
    std::string found;
    platform_set_exit_handler([](int) { throw RunStopped{}; });
    {
        FolderSwapper swap(m.host("C:\\NET\\BIN"), outside);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        for (; rounds < 2000 && found.empty() && std::chrono::steady_clock::now() < until;
             ++rounds) {
            std::string error;
            ASSERT_EQ(change_plan_start(&error), 0) << error;
            try {
                for (const char* name : {"C:\\NET\\BIN\\A.INI", "C:\\NET\\BIN\\DEEP\\B.INI"}) {
                    std::string read = read_through_dos(name, DOS_READ, "");
                    if (read.find(marker) != std::string::npos) found = "the run read " + read;
                }
                DosFind f;
                for (int rc = dos_find_first("C:\\NET\\BIN\\*.*", DOS_ATTR_DIRECTORY, &f); rc == 0;
                     rc = dos_find_next(&f))
                    if (std::string(f.name) == "OUTSIDE.TXT") found = "the run listed OUTSIDE.TXT";
                int h = -1;
                if (dos_open("C:\\NET\\BIN\\A.INI", DOS_READ_WRITE, &h) == 0) {
                    (void)dos_write_text(h, "written by the program");
                    (void)dos_close(h);
                }
                for (const PlanChange& c : change_plan_changes())
                    if (c.dos.find("OUTSIDE") != std::string::npos ||
                        c.bytes_before.find(marker) != std::string::npos ||
                        c.bytes_after.find(marker) != std::string::npos)
                        found = "the report names " + c.dos;
            } catch (const RunStopped&) {
                ++stopped;  // a plan that cannot copy a folder of the drive stops the run
            }
            for (const auto& e : std::filesystem::recursive_directory_iterator(temp))
                if (e.is_regular_file() && !e.is_symlink() &&
                    read_host_file(e.path().string()).find(marker) != std::string::npos)
                    found = "the copy holds " + e.path().string();
            change_plan_end();
        }
        swaps = swap.swaps();
    }
    platform_set_exit_handler(nullptr);
    receipt_reset();
    if (kept.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", kept.c_str(), 1);
    EXPECT_GT(swaps, 0);
    EXPECT_GT(rounds, 10);
    EXPECT_LT(stopped, rounds) << "every run stopped";
    EXPECT_EQ(found, "") << "after " << rounds << " rounds, " << stopped << " stopped";
    EXPECT_EQ(host_tree(outside), before);
}
