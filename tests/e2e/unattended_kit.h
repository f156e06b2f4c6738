/*
 * Supplies the input of the unattended tests and much of what they compare the result with. A test
 * calls make_kit first, which fills the two disks and the user's drive C, may then change single
 * files, and runs the installer. Copied files are checked against the same constants they were
 * made from, so a change here moves both sides. The results of edited INI and NET.CFG files are
 * spelled out in the tests and must be changed there by hand.
 */
#pragma once
// The small kit of the unattended whole-program tests: every operation, a rule without its
// tokens, an unknown operation, files on two disks (one packed, one in the client directory,
// one never copied), and the user's system files before the installation.

#include <string>

#include "install_kit.h"

// Rule order shows in the results: SYSTEM.INI is backed up after AddToIni, so the backup already
// holds device=KVVXD.386. The last ModIni has neither k nor v and causes the report that the
// tests' key lists answer.
inline const char k_packing_list[] =
    "BEGIN_MODULES\r\n"
    "  A_MODULE n[Client] c[Client files]\r\n"
    "END_MODULES\r\n"
    "BEGIN_GROUP n[Common]\r\n"
    "  BEGIN_SET n[Common]\r\n"
    "    A_RULE r[CreateDir] f[BIN]\r\n"
    "    A_RULE r[modini] f[WIN.INI] s[windows] k[load] v[KVNET.EXE]\r\n"
    "    AN_ENTRY f[1] p[KVSTART.BAT] s[21] \r\n"
    "  END_SET\r\n"
    "END_GROUP\r\n"
    "BEGIN_GROUP n[Client]\r\n"
    "  BEGIN_SET n[Files]\r\n"
    "    A_RULE r[AddToIni] f[SYSTEM.INI] s[386Enh] k[device] v[KVVXD.386]\r\n"
    // Protected by the kit's texts (installer messages 191 to 196), not by the editors' own.
    "    A_RULE r[ModIni] f[SYSTEM.INI] s[boot] k[system.drv] v[KVSYS.DRV]\r\n"
    "    A_RULE r[ModNetCfg] f[kvclient\\NET.CFG] s[Link Driver KVODI] k[Frame] v[ETHERNET_II]\r\n"
    "    A_RULE r[ModFile] f[\\AUTOEXEC.BAT] s[%loadhi%C:\\NET\\KVSTART.BAT] o[Append]\r\n"
    "    A_RULE r[BackupFile] f[\\CONFIG.SYS]\r\n"
    "    A_RULE r[BackupFile] f[windows\\system.ini]\r\n"
    "    A_RULE r[DeleteFile] f[OLD.TXT]\r\n"
    "    A_RULE r[AddIcon] t[KV Client] g[KVCLIENT.GRP] n[KV Start] c[KVSTART.BAT]\r\n"
    "    A_RULE r[AddIcon] t[KV Client] g[KVCLIENT.GRP] n[KV Setup] c[BIN\\KVCFG.EXE] f[KV.ICO] "
    "i[2]\r\n"
    "    A_RULE r[Copy] f[README.TXT]\r\n"
    "    A_RULE r[ModIni] f[WIN.INI] s[windows]\r\n"
    "    AN_ENTRY f[1] p[README.TXT] s[12] \r\n"
    "    AN_ENTRY f[2] p[KVNET.EXE] s[3000] \r\n"
    "    AN_ENTRY f[2] p[kvclient\\KVLINK.COM] s[100] \r\n"
    "    AN_ENTRY f[2] p[NOTES.TXT] s[] \r\n"
    "  END_SET\r\n"
    "END_GROUP\r\n";

// Comp1 in the header names the group Client, and Comp1 in that section its set Files. Common is
// not listed, yet the tests expect its rules and file to be installed as well.
inline const char k_response[] =
    "[Install Switches]\r\n"
    "DestinationDir=C:\\NET\r\n"
    "NoInterface=True\r\n"
    "\r\n"
    "[Header]\r\n"
    "ComponentCount=1\r\n"
    "Comp1=Client\r\n"
    "\r\n"
    "[Client]\r\n"
    "ComponentCount=1\r\n"
    "Comp1=Files\r\n";

inline const std::string k_start_bat = "@ECHO OFF\r\nKVNET\r\n";
inline const std::string k_readme = "Read me.\r\n\r\n";
inline const std::string k_link = std::string(100, 'L');
// The text is 14 characters long and each block of 700 bytes shifts it by one more: byte 0 is K,
// byte 700 is L. Blocks therefore differ, and a misplaced one shows in the comparison.
inline std::string kvnet_bytes() {
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += static_cast<char>("KVNET program "[i % 14] + i / 700);
    return bytes;
}

inline const std::string k_config = "FILES=30\r\nDEVICE=C:\\DOS\\QMEM.SYS\r\n";
inline const std::string k_autoexec = "@ECHO OFF\r\nPATH C:\\DOS\r\n";
// The load key exists with no value, so the rule is expected to fill this line in.
inline const std::string k_win_ini = "[windows]\r\nload=\r\n\r\n[Desktop]\r\nWallpaper=(None)\r\n";
inline const std::string k_system_ini =
    "[boot]\r\nshell=progman.exe\r\nsystem.drv=system.drv\r\n\r\n[386Enh]\r\ndevice=*vpicd\r\n";
// The old Frame line is expected to stay, commented out with a semicolon, above the new one.
inline const std::string k_net_cfg = "Link Driver KVODI\r\n   Frame ETHERNET_802.2\r\n\r\n";

// The kit on its two disks and the user's machine before the installation.
inline void make_kit(InstallKit& kit) {
    kit.on_disk(1, "PACKING.LST", k_packing_list);
    kit.on_disk(1, "DEFAULT.RSP", k_response);
    kit.on_disk(1, "KVSTART.BAT", k_start_bat);
    kit.on_disk(1, "README.TXT", k_readme);
    kit.packed_on_disk(2, "KVNET.EXE", kvnet_bytes());
    kit.on_disk(2, "KVCLIENT/KVLINK.COM", k_link);
    kit.on_disk(2, "NOTES.TXT", "never copied");
    TempMachine& m = kit.machine();
    m.write("C:\\CONFIG.SYS", k_config);
    m.write("C:\\AUTOEXEC.BAT", k_autoexec);
    m.write("C:\\WINDOWS\\WIN.INI", k_win_ini);
    m.write("C:\\WINDOWS\\SYSTEM.INI", k_system_ini);
    m.write("C:\\KVCLIENT\\NET.CFG", k_net_cfg);
    // Gives the DeleteFile rule something to delete; the first test fails on paths it does not
    // expect, so a leftover is noticed.
    m.write("C:\\NET\\OLD.TXT", "old");
    m.mkdir("C:\\DOS");
    m.mkdir("C:\\TEMP");
}
