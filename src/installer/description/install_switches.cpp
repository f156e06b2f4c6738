// The response file's install switches.

#include "installer/description/install_switches.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "installer/description/description_stream.h"
#include "installer/description/description_text.h"
#include "installer/description/response_file.h"
#include "installer/settings/install_settings.h"
#include "locale/characters.h"

namespace {

constexpr const char* SWITCHES = "Install Switches";

// A directory value into `field` with its trailing backslash. An empty value counts as none
// (the default is taken: an empty directory would be the current one, wherever that is); a value
// that has no room left for the backslash leaves the field as it was. The value is upper-cased,
// as a directory typed on the main screen is, so that the checks of the screen take it alike.
void read_directory(const char* key, const char* fallback, std::array<char, 256>& field) {
    char value[256];
    rsp_get_string(SWITCHES, key, fallback, value, sizeof value);
    if (value[0] == 0) settings_copy_text(value, sizeof value, fallback);
    upper_text(value);
    size_t length = std::strlen(value);
    if (length == 0) return;
    if (value[length - 1] != '\\') {
        if (length + 1 >= sizeof value) return;
        value[length] = '\\';
        value[length + 1] = 0;
    }
    settings_set_text(field, value);
}

// The first four characters of the switch's value against `word` ("True" or "Fals").
bool switch_says(const char* key, const char* fallback, const char* word) {
    char value[256];
    rsp_get_string(SWITCHES, key, fallback, value, sizeof value);
    return value[0] && starts_with_word(value, word);
}

}  // namespace

int read_install_switches() {
    InstallSettings& s = install_settings();
    if (!s.have_response_file || !rsp_open(1)) return 0;

    char target[256] = "";
    if (s.first_fixed_drive >= 0 && s.first_fixed_drive < 26)
        std::snprintf(target, sizeof target, "%c:%s", 'A' + s.first_fixed_drive, "\\NET50\\");
    else if (s.first_removable_drive >= 0 && s.first_removable_drive < 26)
        std::snprintf(target, sizeof target, "%c:%s", 'A' + s.first_removable_drive, "\\");
    else
        settings_copy_text(target, sizeof target, s.target_dir.data());
    read_directory("DestinationDir", target, s.target_dir);

    char source[256];
    settings_copy_text(source, sizeof source, s.source_dir.data());
    read_directory("SourceDir", source, s.source_dir);

    if (switch_says("NoInterface", "False", "True")) s.no_interface = 1;
    if (switch_says("ModifySystemFiles", "True", "Fals")) s.modify_system_files = 0;
    if (switch_says("DisplayPercent", "True", "Fals")) s.display_percent = 0;
    return 1;
}
