/*
 * Gives each test a fresh machine and reset installer, editor, locale and message state. SetUp
 * calls start with drive C alone; a test that needs other drives or description lines calls start
 * again, which discards the earlier machine and its files. Settings and files therefore have to be
 * put in place after the last start.
 */
#pragma once
// A temporary DOS machine with the kit's installer message file in slot 1, for the parts of
// the installer that read its texts without a screen.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "editors/editor_hooks.h"
#include "installer/environment.h"
#include "installer/installer_state.h"
#include "installer/settings/install_settings.h"
#include "locale/country.h"
#include "messages/language_search.h"
#include "messages/message_file.h"
#include "temp_machine.h"
#include "transfer/transfer_state.h"

inline std::string kit_text_file(const char* name) {
    return read_host_file(std::string(KV_BIN_DIR) + "/../kit/disk1/NLS/ENGLISH/" + name);
}

class InstallerTest : public ::testing::Test {
  protected:
    void start(std::vector<std::string> drives, const std::string& extra = "") {
        machine_ = std::make_unique<TempMachine>(drives, extra);
        machine_->write("C:\\KIT\\NLS\\ENGLISH\\INSTALL.MSG", kit_text_file("INSTALL.MSG"));
        install_settings_reset();
        installer_run_reset();
        free_environment_lists();
        transfer_reset();
        editors_reset();
        locale_reset();
        msg_reset();
        msg_set_load_dir("C:\\KIT\\INSTALL.EXE");
        msg_configure(MSG_READ_WHOLE, 256, 50);
        // A failure here leaves only start: a test that called it from its body runs on.
        ASSERT_EQ(msg_open(1, "INSTALL.MSG", nullptr), 1);
    }
    void SetUp() override { start({"C"}); }
    void TearDown() override {
        msg_reset();
        install_settings_reset();
        free_environment_lists();
    }
    std::unique_ptr<TempMachine> machine_;
};
