#pragma once
// The names that messages/installer_messages.h (IMSG_) and library_messages.h (LMSG_) give the
// kit's message numbers, read from the headers themselves, for the tests that collect from the
// sources the messages the code uses.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <regex>
#include <string>

#include "temp_machine.h"

// A message number as the sources write it: digits, or a name of either header.
constexpr const char* k_message_number = R"((?:\d+|[IL]MSG_\w+))";

// Name to number of one header of src/messages.
inline std::map<std::string, int> read_message_names(const std::string& header) {
    std::map<std::string, int> names;
    std::string text = read_host_file(std::string(KV_SOURCE_DIR) + "/src/messages/" + header);
    static const std::regex entry(R"(\b([IL]MSG_\w+)\s*=\s*(\d+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry);
         it != std::sregex_iterator(); ++it)
        names[(*it)[1].str()] = std::stoi((*it)[2].str());
    return names;
}

// The number that `written` (digits or a name) stands for; a name neither header has fails the
// test, so that a header the pattern no longer reads cannot leave uses unchecked.
inline int message_number(const std::string& written) {
    static const std::map<std::string, int> installer = read_message_names("installer_messages.h");
    static const std::map<std::string, int> library = read_message_names("library_messages.h");
    if (!written.empty() && std::isdigit(static_cast<unsigned char>(written[0])))
        return std::stoi(written);
    for (const auto* names : {&installer, &library}) {
        auto it = names->find(written);
        if (it != names->end()) return it->second;
    }
    ADD_FAILURE() << "no message is named " << written;
    return -1;
}
