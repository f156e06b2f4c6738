// The settings record: initial values, reset, bounded texts.

#include <gtest/gtest.h>

#include <string>

#include "installer/settings/install_settings.h"

// Both tests work on the record that install_settings() hands out by reference, so this one resets
// it first; otherwise values left by a test that ran earlier would show up here as initial ones.
TEST(InstallSettings, InitialValues) {
    install_settings_reset();
    const InstallSettings& s = install_settings();
    EXPECT_STREQ(s.version, "VeRsIoN=5.1.14");
    EXPECT_STREQ(s.language.data(), "ENGLISH");
    EXPECT_STREQ(s.client_dir.data(), "C:\\KVCLIENT\\");
    EXPECT_STREQ(s.windows_dir.data(), "C:\\WINDOWS\\");
    EXPECT_STREQ(s.client_edit.data(), "C:\\KVCLIENT\\");
    EXPECT_STREQ(s.windows_edit.data(), "C:\\WINDOWS\\");
    EXPECT_STREQ(s.target_dir.data(), "");
    EXPECT_EQ(s.first_fixed_drive, -1);
    EXPECT_EQ(s.first_removable_drive, -1);
    EXPECT_EQ(s.boot_drive, -1);
    EXPECT_EQ(s.swap_check_kind, 1);
    EXPECT_EQ(s.modify_system_files, 1);
    EXPECT_EQ(s.display_percent, 1);
    EXPECT_EQ(s.run_configurator, 0);
    EXPECT_EQ(s.form_result, 0);
    EXPECT_EQ(s.serial_port, 0);
    EXPECT_EQ(s.module_count, 0);
    EXPECT_EQ(s.language.size(), 20u);
    EXPECT_EQ(s.start_dir.size(), 80u);
    EXPECT_EQ(s.source_dir.size(), 256u);
    EXPECT_EQ(s.components.size(), 16u);
    // The notice stamp is a marker word, "=", and the notice.
    EXPECT_NE(std::string(s.notice).find('='), std::string::npos);
}

TEST(InstallSettings, ResetAndBoundedTexts) {
    InstallSettings& s = install_settings();
    s.boot_drive = 3;
    s.components[2].selected = 1;
    settings_set_text(s.target_dir, std::string(300, 'X').c_str());
    // Of 300 characters 255 remain, so a long text is cut and still ends in a zero byte.
    EXPECT_EQ(std::string(s.target_dir.data()).size(), 255u);
    settings_set_text(s.language, "A_VERY_LONG_LANGUAGE_NAME");
    // language has 20 elements, so 19 of the 25 characters fit before the terminator.
    EXPECT_STREQ(s.language.data(), "A_VERY_LONG_LANGUAG");
    settings_set_text(s.start_dir, "C:\\DIR");
    settings_end_with_backslash(s.start_dir);
    EXPECT_STREQ(s.start_dir.data(), "C:\\DIR\\");
    // A second call must change nothing: the backslash is added when the text lacks one at its
    // end.
    settings_end_with_backslash(s.start_dir);
    EXPECT_STREQ(s.start_dir.data(), "C:\\DIR\\");
    settings_append_text(s.start_dir, std::string(100, 'y').c_str());
    // "C:\DIR\" takes 7 characters, so of the 100 added 72 fit in the 80 elements beside the
    // terminator: 7 + 72 = 79.
    EXPECT_EQ(std::string(s.start_dir.data()).size(), 79u);
    // s was bound before this reset, so the checks below also show that the record is restored in
    // place.
    install_settings_reset();
    EXPECT_EQ(s.boot_drive, -1);
    EXPECT_EQ(s.components[2].selected, 0);
    EXPECT_STREQ(s.target_dir.data(), "");
}
