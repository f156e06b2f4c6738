// NET.CFG: the section tables, the byte-level lines, the backup and the results.

#include <gtest/gtest.h>

#include <string>

#include "editor_fixture.h"
#include "editors/net_cfg.h"
#include "installer/settings/install_settings.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/fault.h"

namespace {

// Checks the exact bytes the NET.CFG editor writes, the backup it leaves beside the file and the
// result it returns. Some tests go through update_net_cfg, which brings both sections up to date;
// others call the functions that read or write a single section. The usual path is to put a file
// on a temporary machine, run the editor and compare the whole text, so a changed blank, line end
// or entry order shows. Editor state is global, so the editing tests call reset_editor_world after
// making their machine.
const char* kPath = "C:\\KVCLIENT\\NET.CFG";

// Sets only the interrupt and the port. The link constants index the same value array, so a record
// has a meaning only together with the section it is passed for. driver(4, 0x3F8) is written as
// "Int 4" and "Port 3f8": the port in lower-case hex without a prefix.
NetcfgRecord driver(uint16_t irq, uint16_t port) {
    NetcfgRecord r;
    r.value[DRIVER_INTERRUPT] = irq;
    r.value[DRIVER_PORT] = port;
    return r;
}

}  // namespace

// Link Support values are raised to at least 6192, 10 and 1580, each compared on its own. MemPool
// 8192 stays while "Buffers 8 1024" becomes "10 1580", and "Buffers 20" without a size becomes "20
// 1580". MemPool 40000 is above 32767, so it counts as no value and 6192 is written.
TEST(NetCfg, UpdateCases) {
    struct {
        const char* name;
        // Line ends matter here: only CR ends a line. A text with LF alone is one long line, so
        // its "Link Support" is not recognised, the text stays as it is and a new section is
        // appended.
        std::string before;
        // In a section that is found, the editor's own entries move directly below the section
        // line in a fixed order and the other lines follow, so "Frame X" stays behind Int and
        // Port. The section line itself is written anew, which changes its case and drops a
        // comment after the name. A missing section goes to the end behind one empty line.
        std::string after;
    } cases[] = {
        {"values raised, larger kept, other entry untouched",
         "Link Support\r\n   MemPool 8192\r\n   Buffers 8 1024\r\n   Max Stacks 8\r\n",
         "Link Support\r\n   MemPool 8192\r\n   Buffers 10 1580\r\n   Max Stacks 8\r\n"
         "\r\nLink Driver SLDRV\r\n   Int 4\r\n   Port 3f8\r\n"},
        {"no Link Support: empty line and the section appended", "Protocol X\r\n   Bind A\r\n",
         "Protocol X\r\n   Bind A\r\n\r\nLink Support\r\n   MemPool 6192\r\n   Buffers 10 1580\r\n"
         "\r\nLink Driver SLDRV\r\n   Int 4\r\n   Port 3f8\r\n"},
        {"a file ending with an empty line gets no second one", "Protocol X\r\n\r\n",
         "Protocol X\r\n\r\nLink Support\r\n   MemPool 6192\r\n   Buffers 10 1580\r\n"
         "\r\nLink Driver SLDRV\r\n   Int 4\r\n   Port 3f8\r\n"},
        {"instance marks read, entries rewritten in table order",
         "Link Driver SLDRV\r\n   PORT #1 2F8\r\n   INT #1 3\r\n   Frame X\r\nLink Support\r\n"
         "   MemPool 7000\r\n   Buffers 12 2000\r\n",
         "Link Driver SLDRV\r\n   Int 4\r\n   Port 3f8\r\n   Frame X\r\nLink Support\r\n"
         "   MemPool 7000\r\n   Buffers 12 2000\r\n"},
        {"lower-case section name found; two blanks between the words not",
         "link support\r\n   mempool 9000\r\nLink  Support\r\n   MemPool 1\r\n",
         "Link Support\r\n   MemPool 9000\r\n   Buffers 10 1580\r\nLink  Support\r\n   MemPool "
         "1\r\n"
         "\r\nLink Driver SLDRV\r\n   Int 4\r\n   Port 3f8\r\n"},
        {"a commented entry is kept and not read",
         "Link Support\r\n   ;MemPool 9000\r\n   # Buffers 40 4000\r\n",
         "Link Support\r\n   MemPool 6192\r\n   Buffers 10 1580\r\n   ;MemPool 9000\r\n"
         "   # Buffers 40 4000\r\n\r\nLink Driver SLDRV\r\n   Int 4\r\n   Port 3f8\r\n"},
        {"40000 is no signed 16-bit value", "Link Support\r\n   MemPool 40000\r\n",
         "Link Support\r\n   MemPool 6192\r\n   Buffers 10 1580\r\n"
         "\r\nLink Driver SLDRV\r\n   Int 4\r\n   Port 3f8\r\n"},
        {"a name with a comment after it matches; a longer word does not",
         "LINK SUPPORT ; pools\r\n   MemPool 7000\r\nLink Supports\r\n",
         "Link Support\r\n   MemPool 7000\r\n   Buffers 10 1580\r\nLink Supports\r\n"
         "\r\nLink Driver SLDRV\r\n   Int 4\r\n   Port 3f8\r\n"},
        {"Ctrl-Z: exactly one at the end, what follows ignored",
         "Link Support\r\n   MemPool 7000\r\n\x1a garbage\r\n",
         "Link Support\r\n   MemPool 7000\r\n   Buffers 10 1580\r\n"
         "\r\nLink Driver SLDRV\r\n   Int 4\r\n   Port 3f8\r\n\x1a"},
        {"lines ending in LF alone are one line", "Link Support\n   MemPool 9000\n",
         "Link Support\n   MemPool 9000\n\r\n\r\nLink Support\r\n   MemPool 6192\r\n"
         "   Buffers 10 1580\r\n\r\nLink Driver SLDRV\r\n   Int 4\r\n   Port 3f8\r\n"},
        {"last line without a line end gets CR LF; comments and blank lines kept",
         "; top\r\n\r\nLink Support\r\n\r\n   ; note\r\n   Buffers 20",
         "; top\r\n\r\nLink Support\r\n   MemPool 6192\r\n   Buffers 20 1580\r\n\r\n   ; note\r\n"
         "\r\nLink Driver SLDRV\r\n   Int 4\r\n   Port 3f8\r\n"},
        {"a CR alone ends a line without eating the next byte", "; a\rLink Support\r\n",
         "; a\r\nLink Support\r\n   MemPool 6192\r\n   Buffers 10 1580\r\n"
         "\r\nLink Driver SLDRV\r\n   Int 4\r\n   Port 3f8\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each case, so that no NET.CFG or NET.BAK from the case before takes
        // part.
        TempMachine m({"C"});
        reset_editor_world();
        m.write(kPath, c.before);
        update_net_cfg(kPath, driver(4, 0x3F8));
        EXPECT_EQ(m.read(kPath), c.after);
    }
}

TEST(NetCfg, MissingFileIsCreatedWithBothSections) {
    TempMachine m({"C"});
    reset_editor_world();
    // The editor does not make the folder; without it the result would be NETCFG_CREATE_FAILED, as
    // the Results test shows.
    m.mkdir("C:\\KVCLIENT");
    update_net_cfg(kPath, driver(3, 0x2F8));
    EXPECT_EQ(m.read(kPath),
              "Link Support\r\n   MemPool 6192\r\n   Buffers 10 1580\r\n\r\nLink Driver SLDRV\r\n"
              "   Int 3\r\n   Port 2f8\r\n");
    // The backup holds the file as the first section left it.
    EXPECT_EQ(m.read("C:\\KVCLIENT\\NET.BAK"),
              "Link Support\r\n   MemPool 6192\r\n   Buffers 10 1580\r\n");
}

TEST(NetCfg, BackupKeepsContentAndDate) {
    TempMachine m({"C"});
    reset_editor_world();
    m.write(kPath, "Link Support\r\n   MemPool 9000\r\n");
    int h = -1;
    ASSERT_EQ(dos_open(kPath, DOS_READ_WRITE, &h), 0);
    // A date far from the day of the run: a backup stamped with the current time would fail the
    // check below. DOS keeps seconds in steps of two, so an even number such as 30 comes back
    // unchanged.
    ASSERT_EQ(dos_set_file_time(h, dos_pack_date(1993, 7, 14), dos_pack_time(10, 20, 30)), 0);
    ASSERT_EQ(dos_close(h), 0);
    NetcfgRecord r;
    r.value[LINK_MEM_POOL] = 9000;
    r.value[LINK_BUFFER_COUNT] = 10;
    r.value[LINK_BUFFER_SIZE] = 1580;
    EXPECT_EQ(netcfg_write_section(kPath, NETCFG_LINK_SUPPORT, r), NETCFG_OK);
    EXPECT_EQ(m.read("C:\\KVCLIENT\\NET.BAK"), "Link Support\r\n   MemPool 9000\r\n");
    DosFind find;
    ASSERT_EQ(dos_find_first("C:\\KVCLIENT\\NET.BAK", 0, &find), 0);
    EXPECT_EQ(find.date, dos_pack_date(1993, 7, 14));
    EXPECT_EQ(find.time, dos_pack_time(10, 20, 30));
    // Only a dot in the last part of the path starts an extension. The one in "A.B" belongs to a
    // folder, so ".BAK" is added at the end instead of cutting the path there.
    EXPECT_EQ(netcfg_backup_path("C:\\A.B\\NETCFG"), "C:\\A.B\\NETCFG.BAK");
    EXPECT_EQ(netcfg_backup_path("C:\\NET.CFG"), "C:\\NET.BAK");
    // Paths longer than 39 characters are no trouble.
    std::string deep = "C:\\" + std::string(40, 'D') + "\\NET.CFG";
    EXPECT_EQ(netcfg_backup_path(deep.c_str()), "C:\\" + std::string(40, 'D') + "\\NET.BAK");
}

// The steps share one machine and build on each other: the NET.BAK left by the first is the one
// made read-only for the second. Their order must stay.
TEST(NetCfg, Results) {
    TempMachine m({"C"});
    reset_editor_world();
    NetcfgRecord r = driver(4, 0x3F8);
    // Read-only NET.CFG: backed up, not written.
    m.write(kPath, "X\r\n");
    ASSERT_EQ(dos_set_attributes(kPath, DOS_ATTR_READ_ONLY), 0);
    EXPECT_EQ(netcfg_write_section(kPath, NETCFG_LINK_DRIVER, r), NETCFG_CREATE_FAILED);
    EXPECT_EQ(m.read(kPath), "X\r\n");
    EXPECT_EQ(m.read("C:\\KVCLIENT\\NET.BAK"), "X\r\n");
    // Read-only backup: -2000 and NET.CFG untouched.
    ASSERT_EQ(dos_set_attributes(kPath, 0), 0);
    ASSERT_EQ(dos_set_attributes("C:\\KVCLIENT\\NET.BAK", DOS_ATTR_READ_ONLY), 0);
    EXPECT_EQ(netcfg_write_section(kPath, NETCFG_LINK_DRIVER, r), NETCFG_BACKUP_FAILED);
    EXPECT_EQ(m.read(kPath), "X\r\n");
    // No folder for a new NET.CFG.
    EXPECT_EQ(netcfg_write_section("C:\\NONE\\NET.CFG", NETCFG_LINK_DRIVER, r),
              NETCFG_CREATE_FAILED);
    // These are NET.CFG and NET.BAK in C:\KVCLIENT; the failed create left no file behind.
    EXPECT_EQ(snapshot(m).size(), 2u);
    // A NET.CFG that cannot be opened (here a folder of that name) is left as it is.
    m.mkdir("C:\\KV2\\NET.CFG");
    // A path that exists but cannot be opened has its own result, apart from NETCFG_CREATE_FAILED
    // for a file that cannot be created.
    EXPECT_EQ(netcfg_write_section("C:\\KV2\\NET.CFG", NETCFG_LINK_DRIVER, r), NETCFG_NOT_WRITABLE);
    // The folder named NET.CFG does not count, as snapshot takes regular files only. No backup was
    // made for it either.
    EXPECT_EQ(snapshot(m).size(), 2u);
}

TEST(NetCfg, UnreadableFileKeepsItsLinkSupport) {
    // Values above the minimums, so that a rewrite from an empty record would lower them.
    const std::string before = "Link Support\r\n   MemPool 9000\r\n   Buffers 20 2000\r\n";
    long reads = 0;
    {
        TempMachine m({"C"});
        reset_editor_world();
        m.write(kPath, before);
        NetcfgRecord r;
        EXPECT_EQ(netcfg_read_link_support(kPath, &r), 0);
        // The number of operations in one read is measured, not written down, so the loop below
        // still covers them all when the reader changes.
        reads = fault_operation_count();
    }
    // Open, at least one read and close. With fewer, the loop would not reach each stage of the
    // read.
    ASSERT_GT(reads, 2);
    // Each operation of the read failing in turn: open, reads, close.
    for (long n = 1; n <= reads; ++n) {
        SCOPED_TRACE(n);
        TempMachine m({"C"});
        reset_editor_world();
        m.write(kPath, before);
        // Armed after the file is written, so the fault strikes within the update, whose first
        // operations are the read of Link Support.
        fault_arm(n);
        // The result reports the failed read, yet the driver section is still written: a fault
        // strikes one operation and the later ones go through.
        EXPECT_EQ(update_net_cfg(kPath, driver(4, 0x3F8)), NETCFG_READ_FAILED);
        EXPECT_TRUE(fault_fired());
        fault_reset();
        // 9000, 20 and 2000 stand unchanged. Had the update gone on with an empty record, the
        // minimums 6192, 10 and 1580 would have replaced them.
        EXPECT_EQ(m.read(kPath), before + "\r\nLink Driver SLDRV\r\n   Int 4\r\n   Port 3f8\r\n");
        // Only one section was written, so the backup still holds the original. With both written,
        // the second backup would hold the first section's result.
        EXPECT_EQ(m.read("C:\\KVCLIENT\\NET.BAK"), before);
    }
}

TEST(NetCfg, ReadLinkSupport) {
    TempMachine m({"C"});
    reset_editor_world();
    // Characters before the number are skipped, so "-8" and "x12" read as 8 and 12. A tab may
    // separate the two buffer values but a comma may not: "-8,1024" gives no size. MemPool under
    // another section and the longer word "MemPools" are not taken.
    struct {
        const char* text;
        uint16_t pool, count, size;
    } cases[] = {
        {"Link Support\r\n   MemPool 8192\r\n   Buffers 8 1024\r\n", 8192, 8, 1024},
        {"Link Support\r\n   Buffers -8,1024\r\n", 0, 8, 0},
        {"Link Support\r\n   Buffers x12\t600\r\nOther\r\n   MemPool 7000\r\n", 0, 12, 600},
        {"Other\r\n   MemPool 7000\r\n", 0, 0, 0},
        {"Link Support\r\n; c\r\n   MemPool\r\n   MemPools 5\r\n", 0, 0, 0},
    };
    for (const auto& c : cases) {
        m.write(kPath, c.text);
        NetcfgRecord r;
        r.value[0] = 99;
        netcfg_read_link_support(kPath, &r);
        EXPECT_EQ(r.value[LINK_MEM_POOL], c.pool) << c.text;
        EXPECT_EQ(r.value[LINK_BUFFER_COUNT], c.count) << c.text;
        EXPECT_EQ(r.value[LINK_BUFFER_SIZE], c.size) << c.text;
    }
    NetcfgRecord none;
    // A missing file must clear the record as well: the 5 put in here has to be 0 after the call.
    none.value[0] = 5;
    netcfg_read_link_support("C:\\MISSING.CFG", &none);
    EXPECT_EQ(none.value[0], 0);
}

TEST(NetCfg, DriverValuesAndLongLines) {
    TempMachine m({"C"});
    reset_editor_world();
    // Far longer than a usual entry; it has to come through the rewrite whole, behind the driver's
    // entries.
    std::string long_line = "   Comment " + std::string(400, 'c');
    m.write(kPath, "Link Driver SLDRV\r\n   Int #1\r\n" + long_line + "\r\n");
    NetcfgRecord r = driver(7, 0);
    // Unlike netcfg_read_link_support, this leaves the values already in the record where the file
    // gives no usable one, so the caller can preset defaults.
    netcfg_read_section(kPath, NETCFG_LINK_DRIVER, &r);
    EXPECT_EQ(r.value[DRIVER_INTERRUPT], 7);  // "#1" with nothing after it reads nothing
    EXPECT_EQ(netcfg_write_section(kPath, NETCFG_LINK_DRIVER, driver(5, 0x2E8)), NETCFG_OK);
    EXPECT_EQ(m.read(kPath),
              "Link Driver SLDRV\r\n   Int 5\r\n   Port 2e8\r\n" + long_line + "\r\n");
    // Interrupt 16 and port 0 are not accepted, so the presets 4 and 3f8 must survive the read.
    m.write(kPath, "Link Driver SLDRV\r\n   Int 16\r\n   Port 0\r\n");
    r = driver(4, 0x3F8);
    netcfg_read_section(kPath, NETCFG_LINK_DRIVER, &r);
    EXPECT_EQ(r.value[DRIVER_INTERRUPT], 4);
    EXPECT_EQ(r.value[DRIVER_PORT], 0x3F8);
}

TEST(NetCfg, LinkSupportDriverPath) {
    char out[128] = "junk";
    {
        TempMachine m({"C"}, "[machine]\nlink_support = C:\\KV\\KVLINK.COM\n");
        lsl_query_path(out, sizeof out);
        EXPECT_STREQ(out, "C:\\KV\\KVLINK.COM");
    }
    TempMachine m({"C"});
    lsl_query_path(out, sizeof out);
    // The buffer still holds the path from the first machine, so an empty string proves that the
    // query wrote to it although no driver is present.
    EXPECT_STREQ(out, "");
}
