// The packing list: its walks, sizes, module list and the component table of start-up.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "description_fixture.h"
#include "installer/description/component_table.h"
#include "installer/description/description_state.h"
#include "installer/description/description_tokens.h"
#include "installer/description/packing_list.h"
#include "installer/settings/install_settings.h"

namespace {

// A list with comments, indented sets, a long line, a lone CR inside a line and groups that
// share a set name.
const std::string kList =
    "; demo packing list: any text that is no keyword is a comment\r\n"
    "BEGIN_MODULES\r\n"
    "  A_MODULE n[Client] c[Client files]\r\n"
    "\tA_MODULE n[Windows support] c[Windows files]\r\n"
    "  A_MODULE Nameless c[no name]\r\n"
    "END_MODULES\r\n"
    "BEGIN_MODULES\r\n"
    "  A_MODULE n[Second list] c[never read]\r\n"
    "END_MODULES\r\n"
    "BEGIN_GROUP n[Client]\r\n"
    "  AN_ENTRY f[1] p[KVNET.EXE] s[900] t[1994-03-05] v[5.1]\r\n"
    "  A_RULE r[CreateDir] f[BIN]\r\n"
    "  BEGIN_SET n[Common]\r\n"
    "    AN_ENTRY f[1] p[A.DAT] s[124] \r\n"
    "    A_RULE r[ModIni] f[WIN.INI] s[windows] k[load] v[X.EXE]\r\n"
    "\r\n"
    "    AN_ENTRY f[1] p[SKIP.DAT] s[]\r\n"
    "  END_SET\r\n"
    "  ; " +
    std::string(251, '-') +
    "A_RULE r[InTheMiddle] f[X]\r\n"
    "\tBEGIN_SET n[Extra]\r\n"
    "\t  AN_ENTRY f[2] p[kvclient\\B.DAT] s[1000] \rA_RULE r[AfterALoneCR] f[Y]\r\n"
    "\t  A_RULE r[ModFile] f[\\AUTOEXEC.BAT] s[KV] o[Append]\r\n"
    "\tEND_SET\r\n"
    "END_GROUP\r\n"
    "BEGIN_GROUP n[Common]\r\n"
    "  BEGIN_SET n[Common]\r\n"
    "    A_RULE r[CreateDir] f[COMMON]\r\n"
    "  END_SET\r\n"
    "END_GROUP\r\n"
    "BEGIN_GROUP n[Common]\r\n"
    "    A_RULE r[CreateDir] f[NEVER]\r\n"
    "END_GROUP\r\n";

// Collects a whole walk as a vector so that a test can compare it in one step. A null set walks
// the entire group through pl_next_in_group, otherwise pl_next_in_set keeps to the named set.
// want_rules picks A_RULE lines with 1 and AN_ENTRY lines with 0.
std::vector<std::string> walk(const char* group, const char* set, int want_rules) {
    std::vector<std::string> lines;
    char line[256];
    // Only the first call passes restart 1. The later ones pass 0 and go on from the place the
    // walk functions keep between calls.
    for (int restart = 1;; restart = 0) {
        int got = set ? pl_next_in_set(line, sizeof line, group, set, want_rules, restart)
                      : pl_next_in_group(line, sizeof line, group, want_rules, restart);
        if (!got) break;
        lines.push_back(line);
        // A walk that failed to end would hang the test, so it is cut off at the 101st line and
        // the comparison fails instead.
        if (lines.size() > 100) break;
    }
    return lines;
}

using Lines = std::vector<std::string>;

}  // namespace

using PackingList = DescriptionTest;

TEST_F(PackingList, Walks) {
    packing_list(kList);
    // A group walk passes through the sets as well as the group's own lines. The comment line is 4
    // + 251 = 255 characters and fills the 256-byte buffer, so A_RULE r[InTheMiddle] arrives as
    // the start of the next piece and must not be taken for a line of its own.
    EXPECT_EQ(walk("Client", nullptr, 1),
              (Lines{"A_RULE r[CreateDir] f[BIN]\n",
                     "A_RULE r[ModIni] f[WIN.INI] s[windows] k[load] v[X.EXE]\n",
                     "A_RULE r[ModFile] f[\\AUTOEXEC.BAT] s[KV] o[Append]\n"}));
    // Group names match without regard to case. SKIP.DAT is missing because its size is empty. CR
    // LF comes back as a plain line feed, while the lone CR stays inside the B.DAT line, so the
    // rule text behind it does not become a line.
    EXPECT_EQ(walk("client", nullptr, 0),
              (Lines{"AN_ENTRY f[1] p[KVNET.EXE] s[900] t[1994-03-05] v[5.1]\n",
                     "AN_ENTRY f[1] p[A.DAT] s[124] \n",
                     "AN_ENTRY f[2] p[kvclient\\B.DAT] s[1000] \rA_RULE r[AfterALoneCR] f[Y]\n"}));
    // Both groups Client and Common hold a set named Common. The group decides which one is
    // walked, so COMMON does not turn up here.
    EXPECT_EQ(walk("Client", "Common", 0), (Lines{"AN_ENTRY f[1] p[A.DAT] s[124] \n"}));
    EXPECT_EQ(walk("Client", "extra", 1),
              (Lines{"A_RULE r[ModFile] f[\\AUTOEXEC.BAT] s[KV] o[Append]\n"}));
    // The set search starts at the group's own line; the second group of a name is never used.
    EXPECT_EQ(walk("Common", "Common", 1), (Lines{"A_RULE r[CreateDir] f[COMMON]\n"}));
    EXPECT_EQ(walk("Common", nullptr, 1), (Lines{"A_RULE r[CreateDir] f[COMMON]\n"}));
    EXPECT_EQ(walk("Missing", nullptr, 1), Lines{});
    EXPECT_EQ(walk("Client", "Missing", 1), Lines{});
    // Extra exists in Client alone. A set of another group is not borrowed when the named group
    // lacks it.
    EXPECT_EQ(walk("Common", "Extra", 1), Lines{});
}

TEST_F(PackingList, AnEndedWalkStaysEnded) {
    packing_list(kList);
    char line[256];
    // The set Common of Client holds a single rule, ModIni, so this first call already uses up the
    // walk.
    ASSERT_EQ(pl_next_in_set(line, sizeof line, "Client", "Common", 1, 1), 1);
    EXPECT_EQ(pl_next_in_set(line, sizeof line, "Client", "Common", 1, 0), 0);
    // Without restart the walk does not run on into the lines after its end.
    EXPECT_EQ(pl_next_in_set(line, sizeof line, "Client", "Common", 1, 0), 0);
    // Both walk functions share the ended state. Client still has the ModFile rule further down,
    // yet a group walk without restart gives nothing after the set walk has ended.
    EXPECT_EQ(pl_next_in_group(line, sizeof line, "Client", 1, 0), 0);
}

// A group line must start in the first column with exactly one blank before n[, while a set line
// may be indented by blanks or tabs. Both need the closing ] right after the name, so ClientX does
// not match Client, and both ignore case.
TEST_F(PackingList, GroupAndSetLines) {
    const struct {
        const char* line;
        bool group, set;  // as the line of group / set "Client"
    } cases[] = {
        {"begin_group n[client]\n", true, false},
        {"BEGIN_GROUP n[Client] trailing words\n", true, false},
        {"  BEGIN_GROUP n[Client]\n", false, false},
        {"BEGIN_GROUP  n[Client]\n", false, false},
        {"BEGIN_GROUP n[ClientX]\n", false, false},
        {"\t begin_set n[CLIENT]\n", false, true},
        {"BEGIN_SET n[Client\n", false, false},
    };
    // Each line goes through both checks, so a group line must also be refused as a set line and
    // the other way round.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(pl_is_group_line(c.line, "Client"), c.group);
        EXPECT_EQ(pl_is_set_line(c.line, "Client"), c.set);
    }
}

TEST_F(PackingList, SetWithoutEndStopsAtItsGroupsEnd) {
    packing_list(
        "BEGIN_GROUP n[G]\r\n BEGIN_SET n[S]\r\n  A_RULE r[CreateDir] f[A]\r\nEND_GROUP\r\n"
        "BEGIN_GROUP n[H]\r\n  A_RULE r[CreateDir] f[OTHER]\r\nEND_GROUP\r\n");
    // The set S has no END_SET, so END_GROUP has to end the walk. Otherwise it would run on into
    // group H and return the OTHER rule too.
    EXPECT_EQ(walk("G", "S", 1), (Lines{"A_RULE r[CreateDir] f[A]\n"}));
}

// The count adds up bytes over the whole group, sets included, and divides once at the end: 1000 +
// 24 = 1024 gives 1 KiB, whereas rounding each entry down would give 0. An entry whose size is
// empty or ends the line adds neither bytes nor an entry.
TEST_F(PackingList, CountGroup) {
    const struct {
        const char* name;
        std::string body;
        // The expected KiB stop at 65535: two sizes of 4294967295 bytes come to more than 8
        // million KiB, and the result is held at that ceiling instead of wrapping to a small
        // number.
        int kib, entries, rules;
    } cases[] = {
        {"size followed by a blank counts", "AN_ENTRY f[1] p[FOO.EXE] s[900] t[x]\r\n", 0, 1, 0},
        {"size last on the line is not counted", "AN_ENTRY f[1] p[FOO.EXE] s[900]\r\n", 0, 0, 0},
        {"empty size is not counted", "AN_ENTRY f[1] p[FOO.EXE] s[] \r\n", 0, 0, 0},
        {"1,023 bytes are 0 KiB", "AN_ENTRY f[1] p[A] s[1000] \r\n AN_ENTRY f[1] p[B] s[23] \r\n",
         0, 2, 0},
        {"1,024 bytes are 1 KiB", "AN_ENTRY f[1] p[A] s[1000] \r\n AN_ENTRY f[1] p[B] s[24] \r\n",
         1, 2, 0},
        {"rules and entries of every set",
         "A_RULE r[X]\r\n BEGIN_SET n[S]\r\n  a_rule r[Y]\r\n"
         "  an_entry f[1] p[C] s[2048] \r\n END_SET\r\n",
         2, 1, 2},
        {"an indented END_GROUP does not end the count",
         "  END_GROUP\r\n AN_ENTRY f[1] p[C] s[4096] \r\n", 4, 1, 0},
        {"sizes over 4 GiB do not wrap",
         "AN_ENTRY f[1] p[A] s[4294967295] \r\n"
         "AN_ENTRY f[1] p[B] s[4294967295] \r\n",
         65535, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes a new list, so the state left by the case before is dropped first.
        description_reset();
        // The entry Z lies behind the END_GROUP in the first column. If the count ran past that
        // line, the first case would give (900 + 5000) / 1024 = 5 KiB and two entries instead of 0
        // and one.
        packing_list("BEGIN_GROUP n[G]\r\n" + c.body +
                     "END_GROUP\r\nAN_ENTRY f[1] p[Z] s[5000] \r\n");
        uint16_t entries = 0, rules = 0;
        EXPECT_EQ(pl_count_group("G", &entries, &rules), c.kib);
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(rules, c.rules);
    }
    // For an unknown group the counters are not written, so the 7 and 8 must survive. A caller has
    // to set them to a sensible value before the call.
    uint16_t entries = 7, rules = 8;
    EXPECT_EQ(pl_count_group("Missing", &entries, &rules), 0);
    EXPECT_EQ(entries, 7);
    EXPECT_EQ(rules, 8);
}

// The keyword may be indented and in any case but needs a blank after it, and n[ may follow other
// fields. A ] that is last on the line does not close the name, so the rest of the line, line feed
// included, is returned.
TEST_F(PackingList, ModuleNames) {
    const struct {
        const char* line;
        int found;
        const char* name;
    } cases[] = {
        {"A_MODULE n[Client] c[Client files]\n", 1, "Client"},
        {"A_MODULE n[Client]\n", 1, "Client]\n"},
        {"\t a_module n[Two words] c[x]\n", 1, "Two words"},
        {"A_MODULE Nameless c[no name]\n", 0, ""},
        {"A_MODULE c[text] n[Late]\n", 1, "Late]\n"},
        {"A_MODULEn[Client] c[x]\n", 0, ""},
        {"AN_ENTRY n[Client] c[x]\n", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Left unset on purpose: the cases with no name expect an empty string, so the function
        // itself must write the terminator even when it returns 0.
        char name[64];
        EXPECT_EQ(pl_module_name(c.line, name, sizeof name), c.found);
        EXPECT_STREQ(name, c.name);
    }
}

TEST_F(PackingList, ReadModules) {
    packing_list(kList);
    ListContext list;
    // The first block has three A_MODULE lines, but the one without n[ is skipped, which leaves 2.
    // The second BEGIN_MODULES block adds nothing because reading stops at the first END_MODULES.
    ASSERT_EQ(pl_read_modules(&list), 2);
    ASSERT_NE(list.first, nullptr);
    EXPECT_EQ(list.first->text, "Client");
    EXPECT_EQ(list.first->next->text, "Windows support");
    EXPECT_EQ(list.first->next->next, nullptr);
    // The current list of the UI library is left as it was.
    EXPECT_EQ(lst_state().context.first, nullptr);
    // Filling again replaces the names.
    packing_list("BEGIN_MODULES\r\nA_MODULE n[Only] c[x]\r\n");
    // The earlier read may have left the old list open. Closing it makes the next read start on
    // the new text.
    pl_close();
    // This list has no END_MODULES, so the end of the file ends the block and the one name still
    // counts.
    EXPECT_EQ(pl_read_modules(&list), 1);
    EXPECT_EQ(list.first->text, "Only");
    description_state().module_list = list;  // freed by the reset

    // A module line counts only inside a BEGIN_MODULES block, so this list yields 0 modules.
    packing_list("A_MODULE n[Outside] c[x]\r\n");
    pl_close();
    ListContext none;
    EXPECT_EQ(pl_read_modules(&none), 0);
}

TEST_F(PackingList, UnreadableListGivesNothing) {
    // The settings name a file that was not written. Walks, counts and module reading must treat
    // the failed open as an empty list, and pl_open itself reports it with a null pointer.
    settings_set_text(install_settings().packing_list_path, "A:\\GONE.LST");
    char line[256];
    EXPECT_EQ(pl_next_in_group(line, sizeof line, "G", 1, 1), 0);
    uint16_t entries = 0, rules = 0;
    EXPECT_EQ(pl_count_group("G", &entries, &rules), 0);
    ListContext list;
    EXPECT_EQ(pl_read_modules(&list), 0);
    EXPECT_EQ(pl_open(1), nullptr);
}

namespace {

// A list of `count` modules M1, M2, ...; module i has i entries of 1 KiB and one rule.
std::string modules_list(int count) {
    std::string list = "BEGIN_MODULES\r\n";
    for (int i = 1; i <= count; ++i)
        list += "  A_MODULE n[M" + std::to_string(i) + "] c[Module]\r\n";
    list += "END_MODULES\r\n";
    for (int i = 1; i <= count; ++i) {
        list += "BEGIN_GROUP n[M" + std::to_string(i) + "]\r\n  A_RULE r[CreateDir] f[D]\r\n";
        // The blank behind s[1024] is needed, since an entry whose size ends the line is not
        // counted. Module M3 thus gets three entries and 3 KiB.
        for (int j = 0; j < i; ++j)
            list += "  AN_ENTRY f[1] p[F" + std::to_string(j) + "] s[1024] \r\n";
        list += "END_GROUP\r\n";
    }
    return list;
}

}  // namespace

using ComponentTable = DescriptionTest;

// Sixteen is the most the table holds. Module i has i entries and i KiB, so a row filled from the
// wrong group shows up at once. The first component alone starts out selected.
TEST_F(ComponentTable, SixteenModulesFillTheTable) {
    packing_list(modules_list(16));
    EXPECT_EQ(prepare_packing_list(), PREPARE_OK);
    const InstallSettings& s = install_settings();
    ASSERT_EQ(s.module_count, 16);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(s.components[i].name.data()), "M" + std::to_string(i + 1));
        EXPECT_EQ(s.components[i].selected, i == 0 ? 1 : 0);
        EXPECT_EQ(s.components[i].size_kb, i + 1);
        EXPECT_EQ(s.components[i].entry_count, i + 1);
        EXPECT_EQ(s.components[i].rule_count, 1);
    }
    EXPECT_STREQ(description_state().first_unfitting_module.data(), "");
}

TEST_F(ComponentTable, SeventeenModulesRefusedOnTheInteractivePathOnly) {
    packing_list(modules_list(17));
    EXPECT_EQ(prepare_packing_list(), PREPARE_TOO_MANY_MODULES);
    // The name of the first module beyond the table is kept, so that module_limit_text can show it
    // together with the limit of 16.
    EXPECT_STREQ(description_state().first_unfitting_module.data(), "M17");
    char text[256];
    module_limit_text(text, sizeof text);
    EXPECT_NE(std::string(text).find("16"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("M17\n"), std::string::npos) << text;

    // Starts over with a fresh fixture, because the first half has already filled the settings and
    // the description state.
    SetUp();
    packing_list(modules_list(17));
    // Written to the disk only, without touching the settings: prepare_packing_list has to find
    // the response file and read the switch itself. With NoInterface on, the component table is
    // not filled, so 17 modules do no harm and module_count stays 0.
    machine->write("A:\\DEFAULT.RSP", "[Install Switches]\r\nNoInterface=True\r\n");
    EXPECT_EQ(prepare_packing_list(), PREPARE_OK);
    EXPECT_EQ(install_settings().no_interface, 1);
    EXPECT_EQ(install_settings().module_count, 0);
}

TEST_F(ComponentTable, MissingPackingList) {
    EXPECT_EQ(prepare_packing_list(), PREPARE_NO_PACKING_LIST);
}

// A tag is searched as plain text, so its leading blank is part of the match and keeps \" s[\"
// from hitting xs[. A missing tag and an empty value such as v[] both leave an empty string, and
// only the return value tells them apart.
TEST(EntryTokens, FindToken) {
    const char* line = "AN_ENTRY f[2] p[windows\\SYSTEM\\KV.DRV] s[900] t[1994] v[] xs[9]";
    const struct {
        const char* tag;
        int found;
        const char* value;
    } cases[] = {{" f[", 1, "2"},   {" p[", 1, "windows\\SYSTEM\\KV.DRV"},
                 {" s[", 1, "900"}, {"t[", 1, "1994"},
                 {"v[", 1, ""},     {" c[", 0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        char out[64];
        EXPECT_EQ(find_token(line, c.tag, out, sizeof out), c.found);
        EXPECT_STREQ(out, c.value);
    }
    char small[4];
    // A value too long for the buffer is reported as not found instead of being cut, so no
    // shortened path can be used by mistake.
    EXPECT_EQ(find_token(line, " p[", small, sizeof small), 0) << "a value that does not fit";
    EXPECT_EQ(find_token("A_RULE r[ModIni", "r[", small, sizeof small), 0) << "no ]";
}

// A leading windows or kvclient directory, in any case, is a marker: for the target it is replaced
// by the Windows or client directory, and for the source it stays, in lower case. Any other
// directory, such as BIN, is kept below the target directory.
TEST_F(PackingList, EntryPaths) {
    InstallSettings& s = install_settings();
    settings_set_text(s.windows_dir, "C:\\WIN\\");
    settings_set_text(s.client_dir, "C:\\KVC\\");
    const struct {
        const char* path;
        const char* source;
        const char* target;
    } cases[] = {
        {"KVNET.EXE", "A:\\KVNET.EXE", "C:\\NET\\KVNET.EXE"},
        {"BIN\\TOOL.EXE", "A:\\BIN\\TOOL.EXE", "C:\\NET\\BIN\\TOOL.EXE"},
        {"Windows\\SYSTEM\\KV.DRV", "A:\\windows\\SYSTEM\\KV.DRV", "C:\\WIN\\SYSTEM\\KV.DRV"},
        {"KVCLIENT\\KVLINK.COM", "A:\\kvclient\\KVLINK.COM", "C:\\KVC\\KVLINK.COM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        char out[256];
        EXPECT_EQ(entry_source_path(c.path, out, sizeof out), 1);
        EXPECT_STREQ(out, c.source);
        EXPECT_EQ(entry_target_path(c.path, out, sizeof out), 1);
        EXPECT_STREQ(out, c.target);
    }
    // A:\LONGNAME.EXE needs 15 characters and a terminator. When a path does not fit, the result
    // is 0 and the buffer is emptied, so no partial path is left behind.
    char small[8];
    EXPECT_EQ(entry_source_path("LONGNAME.EXE", small, sizeof small), 0);
    EXPECT_STREQ(small, "");
}
