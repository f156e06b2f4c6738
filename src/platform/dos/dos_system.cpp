// System services from the machine description.

#include "platform/dos/dos_system.h"

#include <cstring>

#include "platform/dos/dos_error.h"
#include "platform/dos/internal/machine_state.h"

namespace {

// Names are matched exactly, as DOS matches them: its SET stores them upper-cased, and the
// lower-case windir that Windows puts is another variable than a WINDIR set by hand.
bool name_matches(const std::string& entry, const char* name, size_t len) {
    return entry.size() > len && entry[len] == '=' && entry.compare(0, len, name, len) == 0;
}

}  // namespace

const char* dos_getenv(const char* name) {
    if (!name) return nullptr;
    size_t len = std::strlen(name);
    for (const std::string& e : machine_state().environment)
        if (name_matches(e, name, len)) return e.c_str() + len + 1;
    return nullptr;
}

int dos_putenv(const char* assignment) {
    if (!assignment) return -1;
    const char* eq = std::strchr(assignment, '=');
    if (!eq || eq == assignment) return -1;
    size_t len = static_cast<size_t>(eq - assignment);
    auto& env = machine_state().environment;
    for (auto it = env.begin(); it != env.end(); ++it) {
        if (name_matches(*it, assignment, len)) {
            if (eq[1] == 0)
                env.erase(it);
            else
                *it = assignment;
            return 0;
        }
    }
    if (eq[1] != 0) env.emplace_back(assignment);
    return 0;
}

std::vector<std::string> dos_environment() {
    return machine_state().environment;
}

const char* dos_program_path() {
    return machine_state().program_path.c_str();
}

unsigned dos_memory_paragraphs() {
    return machine_state().memory_paragraphs;
}

int dos_boot_drive() {
    return machine_state().boot_drive;
}

int dos_version_major() {
    return machine_state().dos_major;
}

int dos_version_minor() {
    return machine_state().dos_minor;
}

bool dos_get_ctrl_break() {
    return machine_state().ctrl_break;
}

void dos_set_ctrl_break(bool on) {
    machine_state().ctrl_break = on;
}

const char* dos_link_support_path() {
    return machine_state().link_support.c_str();
}

const char* dos_machine_type() {
    return machine_state().machine_type.c_str();
}

int dos_country_code() {
    return machine_state().country;
}
