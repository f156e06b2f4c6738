// Durable replacement of a file: the sequence of renames and the in-place rewrite, with every
// file operation failing in turn; on folder drives and on disk-image drives.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "durable_rewrite.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/durable_file.h"
#include "platform/dos/fault.h"
#include "temp_machine.h"

namespace {

size_t file_count(const TempMachine& m) {
    // Counts the files left on drive C, so that a forgotten temporary file shows up as one too
    // many.
    return m.files("C").size();
}

std::string file_names(const TempMachine& m) {
    std::string names;
    for (const std::string& f : m.files("C")) names += " " + f;
    return names;
}

// A folder drive replaces a file by renames or (norename) in place; an image always in place.
std::vector<const char*> drive_kinds(Backend backend) {
    return backend == Backend::image ? std::vector<const char*>{"C"}
                                     : std::vector<const char*>{"C", "C:norename"};
}

class DurableFiles : public OnBothBackends {};

}  // namespace

TEST_P(DurableFiles, ReplacesCreatesAndKeepsTime) {
    for (const char* drive : drive_kinds(GetParam())) {
        SCOPED_TRACE(drive);
        TempMachine m({drive}, "", GetParam());
        m.write("C:\\A.TXT", "old content");
        EXPECT_EQ(durable_rewrite("C:\\A.TXT", "new"), 0);
        EXPECT_EQ(m.read("C:\\A.TXT"), "new");
        // The folder SUB does not exist, and the rewrite does not make it: it fails and adds
        // nothing to the file count checked below.
        EXPECT_EQ(durable_rewrite("C:\\SUB\\B.TXT", "x"), DOS_ENOPATH);
        EXPECT_EQ(durable_rewrite("C:\\B.TXT", "fresh"), 0);
        EXPECT_EQ(m.read("C:\\B.TXT"), "fresh");
        DurableFile f;
        // DOS_TEXT has each "\n" stored as "\r\n", which the read after the commit confirms.
        ASSERT_EQ(durable_begin(&f, "C:\\A.TXT", DOS_TEXT), 0);
        (void)durable_write_text(&f, "line\n");
        // The time is handed over before the commit, and the search below must find exactly this
        // date and time on the finished file.
        durable_keep_time(&f, dos_pack_date(1991, 2, 3), dos_pack_time(4, 5, 6));
        ASSERT_EQ(durable_commit(&f), 0);
        EXPECT_EQ(m.read("C:\\A.TXT"), "line\r\n");
        DosFind find;
        ASSERT_EQ(dos_find_first("C:\\A.TXT", 0, &find), 0);
        EXPECT_EQ(find.date, dos_pack_date(1991, 2, 3));
        EXPECT_EQ(find.time, dos_pack_time(4, 5, 6));
        // Dropped new content leaves the old.
        ASSERT_EQ(durable_begin(&f, "C:\\A.TXT", 0), 0);
        (void)durable_write_text(&f, "never");
        durable_abort(&f);
        EXPECT_EQ(m.read("C:\\A.TXT"), "line\r\n");
        // Only A.TXT and B.TXT may remain: neither the commit nor the abort leaves a temporary
        // file behind.
        EXPECT_EQ(file_count(m), 2u);
    }
}

TEST_P(DurableFiles, TakesTheFirstFreeTemporaryName) {
    TempMachine m({"C"}, "", GetParam());
    m.write("C:\\D\\TMP1.$$$", "someone's");
    char name[80];
    int n = 0;
    // The search starts at number 1. TMP1.$$$ is taken by someone else's file, so the name becomes
    // TMP2.$$$ and n reports the 2.
    ASSERT_EQ(durable_temp_name("C:\\D\\F.INI", 1, name, sizeof name, &n), 0);
    EXPECT_STREQ(name, "C:\\D\\TMP2.$$$");
    EXPECT_EQ(n, 2);
    ASSERT_EQ(durable_rewrite("C:\\D\\F.INI", "x"), 0);
    EXPECT_EQ(m.read("C:\\D\\TMP1.$$$"), "someone's");
}

TEST_P(DurableFiles, CommitsAWholeFileWrittenBeside) {
    for (const char* drive : drive_kinds(GetParam())) {
        SCOPED_TRACE(drive);
        TempMachine m({drive}, "", GetParam());
        m.write("C:\\A.TXT", "old content");
        // This way the new content is first written as a file of its own and then committed over
        // the target, whether or not the target exists yet.
        EXPECT_EQ(durable_rewrite_from_file("C:\\A.TXT", "new"), 0);
        EXPECT_EQ(m.read("C:\\A.TXT"), "new");
        EXPECT_EQ(durable_rewrite_from_file("C:\\B.TXT", "fresh"), 0);
        EXPECT_EQ(m.read("C:\\B.TXT"), "fresh");
        EXPECT_EQ(file_count(m), 2u);
        // A read-only file is refused and keeps its content; the temporary file goes.
        m.write("C:\\TMP7.$$$", "other");
        ASSERT_EQ(dos_set_attributes("C:\\A.TXT", DOS_ATTR_READ_ONLY), 0);
        EXPECT_EQ(durable_commit_file("C:\\TMP7.$$$", "C:\\A.TXT"), DOS_EACCES);
        EXPECT_EQ(m.read("C:\\A.TXT"), "new");
        EXPECT_FALSE(m.exists("C:\\TMP7.$$$"));
    }
}

// Fails the first file operation of a rewrite, then the second, and so on, for both ways of
// rewriting, with and without an old file. After each failure the disk must show the whole old
// state or the whole new one.
TEST_P(DurableFiles, EveryFailingOperationLeavesOldOrNew) {
    const FaultKind kinds[] = {FaultKind::error, FaultKind::short_write, FaultKind::disk_full};
    for (auto replace : {durable_rewrite, durable_rewrite_from_file})
        for (const char* drive : drive_kinds(GetParam())) {
            for (bool existing : {true, false}) {
                for (FaultKind kind : kinds) {
                    long n = 1;
                    // The loop ends when fault n no longer fires, which means that the rewrite
                    // finished with fewer than n operations. The 1000 only bounds a run that would
                    // never get there.
                    for (; n < 1000; ++n) {
                        TempMachine m({drive}, "", GetParam());
                        if (existing) m.write("C:\\F.INI", "the old content");
                        // The fault is armed after the old file has been written, so that n counts
                        // the operations of the rewrite and not those of the preparation.
                        fault_reset();
                        fault_arm(n, kind);
                        // The result is ignored on purpose: with a fault it may be an error or a
                        // success, and the state of the disk is what is judged.
                        replace("C:\\F.INI", "the new content, longer than the old");
                        // Has to be read before the reset. The reset in turn comes before the
                        // reads below, so that the checks themselves run without a fault.
                        bool fired = fault_fired();
                        fault_reset();
                        std::string now = m.read("C:\\F.INI");
                        bool there = m.exists("C:\\F.INI");
                        // Without an earlier file the old state is that no file exists; an empty
                        // or partial one does not count as old.
                        bool old_state = existing ? now == "the old content" : !there;
                        EXPECT_TRUE(old_state || now == "the new content, longer than the old")
                            << drive << " kind " << static_cast<int>(kind) << " op " << n << ": "
                            << now;
                        EXPECT_EQ(file_count(m), there ? 1u : 0u)
                            << drive << " kind " << static_cast<int>(kind) << " op " << n << ":"
                            << file_names(m);
                        if (!fired || ::testing::Test::HasFailure()) break;
                    }
                    // Guards against a test that proves nothing: if no fault ever fired, the loop
                    // would stop at n = 1 and all the checks above would pass.
                    EXPECT_GT(n, 5);
                }
            }
        }
}

// What a stopped rewrite leaves, as a later run finds it on the disk: the notes are read from
// the file, and only what they name is touched.
TEST_P(DurableFiles, PutsRightWhatTheNotesOfAStoppedRewriteName) {
    // Recovery knows its own notes by this first line. In the case that starts with "someone's
    // list" instead, the same kind of note is left alone, file and all.
    const std::string head = "; files being replaced here; the next rewrite puts them right\r\n";
    struct Case {
        const char* what;
        std::string notes;        // TMP0.$$$ ("" : none)
        std::string file;         // F.INI before ("" : none)
        std::string expect_file;  // after the recovery ("" : none)
        bool notes_stay;
    } cases[] = {
        {"new content being written is dropped", head + "new TMP1.$$$ F.INI\r\n", "old", "old",
         false},
        {"so is a new file's", head + "new TMP1.$$$ F.INI\r\n", "", "", false},
        {"a whole copy aside goes back", head + "aside TMP3.$$$ F.INI\r\nwhole TMP3.$$$ F.INI\r\n",
         "half", "from aside", false},
        {"a copy aside not yet whole is dropped", head + "aside TMP3.$$$ F.INI\r\n", "old", "old",
         false},
        {"a file being made is removed", head + "new TMP1.$$$ F.INI\r\nabsent TMP3.$$$ F.INI\r\n",
         "half", "", false},
        {"a line cut short is not taken", head + "whole TMP3.$$$ F.I", "old", "old", false},
        {"notes that are not ours stay", "someone's list\r\nwhole TMP3.$$$ F.INI\r\n", "old", "old",
         true},
        {"a name with a path is not taken", head + "absent TMP3.$$$ ..\\F.INI\r\n", "old", "old",
         false},
    };
    // In the cases, "new" names unfinished content to drop, "aside" a copy of the old file that
    // has been started, "whole" that this copy is complete and can go back, and "absent" that
    // there was no old file, so the target is removed.
    for (const char* drive : drive_kinds(GetParam())) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(drive) + ": " + c.what);
            TempMachine m({drive}, "", GetParam());
            m.write("C:\\D\\TMP0.$$$", c.notes);
            if (!c.file.empty()) m.write("C:\\D\\F.INI", c.file);
            // The temporary files are there in every case, named by the notes or not. TMP4.$$$ is
            // named by none of them and must always survive.
            m.write("C:\\D\\TMP1.$$$", "new, cut sh");
            m.write("C:\\D\\TMP3.$$$", "from aside");
            m.write("C:\\D\\TMP4.$$$", "someone's");
            // This is the file that the note with ..\F.INI points at. It must keep its content,
            // since recovery stays within the folder of the notes.
            m.write("C:\\F.INI", "outside");
            EXPECT_EQ(durable_recover("C:\\D\\F.INI"), 0);
            EXPECT_EQ(m.exists("C:\\D\\F.INI"), !c.expect_file.empty());
            // An absent file reads as empty, so the check of its existence above is needed to tell
            // a removed file from an empty one.
            EXPECT_EQ(m.read("C:\\D\\F.INI"), c.expect_file);
            EXPECT_EQ(m.read("C:\\D\\TMP4.$$$"), "someone's");
            EXPECT_EQ(m.read("C:\\F.INI"), "outside");
            EXPECT_EQ(m.exists("C:\\D\\TMP0.$$$"), c.notes_stay);
            // Only what a note names goes.
            bool named = c.notes.find("TMP1") != std::string::npos && !c.notes_stay;
            // TMP1.$$$ goes only if the notes are our own and mention it. After the cut-off "whole
            // TMP3.$$$ F.I" it is still there, because that line does not name it.
            EXPECT_EQ(m.exists("C:\\D\\TMP1.$$$"), !named);
            // A rewrite after it works and leaves nothing of its own.
            EXPECT_EQ(durable_rewrite("C:\\D\\F.INI", "new"), 0);
            EXPECT_EQ(m.read("C:\\D\\F.INI"), "new");
            // Foreign notes must come through the rewrite unchanged as well, not just the
            // recovery; our own are gone, which reads as empty.
            EXPECT_EQ(m.read("C:\\D\\TMP0.$$$"), c.notes_stay ? c.notes : "");
        }
    }
}

// The copy engine's queue keeps several files under way in one folder: a rewrite that starts
// beside them must not take them for stopped ones.
TEST_P(DurableFiles, RewritesUnderWayInOneFolderKeepEachOther) {
    for (const char* drive : drive_kinds(GetParam())) {
        SCOPED_TRACE(drive);
        TempMachine m({drive}, "", GetParam());
        m.write("C:\\A.TXT", "old a");
        DurableFile a, b;
        ASSERT_EQ(durable_begin(&a, "C:\\A.TXT", 0), 0);
        (void)durable_write_text(&a, "new a");
        ASSERT_EQ(durable_begin(&b, "C:\\B.TXT", 0), 0);
        (void)durable_write_text(&b, "new b");
        // A and B are both begun and not committed here, so their notes and temporary files look
        // much like those of a stopped rewrite. This third one must leave them alone.
        EXPECT_EQ(durable_rewrite("C:\\C.TXT", "new c"), 0);
        // B is committed before A, against the order in which they began, so finishing one must
        // not take away what the other still needs.
        EXPECT_EQ(durable_commit(&b), 0);
        EXPECT_EQ(durable_commit(&a), 0);
        EXPECT_EQ(m.read("C:\\A.TXT"), "new a");
        EXPECT_EQ(m.read("C:\\B.TXT"), "new b");
        EXPECT_EQ(m.read("C:\\C.TXT"), "new c");
        EXPECT_EQ(file_count(m), 3u) << file_names(m);
    }
}

INSTANTIATE_ON_BOTH_BACKENDS(DurableFiles);
