#pragma once
// A temporary DOS machine with the kit's installer message file in slot 1, for the parts of
// the installer that read its texts without a screen.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "editors/editor_hooks.h"
#include "fresh_world.h"
#include "installer/environment.h"
#include "installer/installer_state.h"
#include "installer/settings/install_settings.h"
#include "locale/country.h"
#include "messages/language_search.h"
#include "messages/message_file.h"
#include "temp_machine.h"
#include "transfer/transfer_state.h"

class InstallerTest : public ::testing::Test {
  protected:
    void start(std::vector<std::string> drives, const std::string& extra = "") {
        machine_ = std::make_unique<TempMachine>(drives, extra);
        put_kit_messages(*machine_, {"INSTALL.MSG"});
        install_settings_reset();
        installer_run_reset();
        free_environment_lists();
        transfer_reset();
        editors_reset();
        locale_reset();
        msg_reset();
        ASSERT_NO_FATAL_FAILURE(open_kit_messages(false));
    }
    void SetUp() override { start({"C"}); }
    void TearDown() override {
        world_reset(WORLD_MESSAGES | WORLD_SETTINGS);
        free_environment_lists();
    }
    std::unique_ptr<TempMachine> machine_;
};
