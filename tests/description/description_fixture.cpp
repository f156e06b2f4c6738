// The description tests' machine and start state.

#include "description_fixture.h"

#include "installer/description/description_files.h"
#include "installer/description/description_state.h"
#include "installer/settings/install_settings.h"
#include "platform/screen/screen.h"
#include "transfer/transfer_state.h"
#include "ui/list.h"
#include "ui/ui_reset.h"

// Gives each description test its own machine with drives A and C, and puts the process-wide
// settings and states back to their start before the test and again after it. The two directories
// are set after the settings reset, so that it cannot undo them. packing_list and response_file
// write through the machine, so they can be called only once SetUp has made it.
void DescriptionTest::SetUp() {
    machine = std::make_unique<TempMachine>(std::vector<std::string>{"A", "C"});
    install_settings_reset();
    description_reset();
    lst_reset();
    transfer_reset();
    settings_set_text(install_settings().source_dir, "A:\\");
    settings_set_text(install_settings().target_dir, "C:\\NET\\");
}

void DescriptionTest::TearDown() {
    description_reset();
    lst_reset();
    // SetUp does not reset the library state or the screen, so the next test relies on these two
    // calls.
    ui_state_reset();
    screen_reset();
    transfer_reset();
    install_settings_reset();
}

void DescriptionTest::packing_list(const std::string& bytes) {
    machine->write("A:\\PACKING.LST", bytes);
    settings_set_text(install_settings().packing_list_path, "A:\\PACKING.LST");
}

void DescriptionTest::response_file(const std::string& bytes, const char* name) {
    std::string path = std::string("A:\\") + name;
    machine->write(path, bytes);
    settings_set_text(install_settings().response_file_path, path.c_str());
    install_settings().have_response_file = 1;
}
