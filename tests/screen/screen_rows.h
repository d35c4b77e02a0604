// Expected screen rows built from texts placed at columns, as sim_screen_line
// reads them (ASCII texts only; blanks at the end trimmed).
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

inline std::string screen_row(std::initializer_list<std::pair<int, std::string>> texts) {
    std::string row(80, ' ');
    for (const auto& [column, text] : texts) row.replace(static_cast<size_t>(column - 1), text.size(), text);
    return row.substr(0, row.find_last_not_of(' ') + 1);
}
