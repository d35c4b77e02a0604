#include "common/play_time.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

double parse_play_time(const std::string& text) {
    double total = 0;
    size_t from = 0;
    int parts = 0;
    for (;;) {
        const size_t colon = text.find(':', from);
        std::string part = text.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        const bool last = colon == std::string::npos;
        // Only the last part may have a fraction; the ones after the first
        // count up to 59.
        std::string whole = part, fraction;
        if (last) {
            if (size_t dot = part.find('.'); dot != std::string::npos) {
                whole = part.substr(0, dot);
                fraction = part.substr(dot + 1);
                if (!fraction.empty() && !all_digits(fraction)) return -1;
            }
        }
        if (!all_digits(whole) || whole.size() > 9) return -1;
        const double value = std::atof((whole + (fraction.empty() ? "" : "." + fraction)).c_str());
        if (parts > 0 && value >= 60) return -1;
        total = total * 60 + value;
        if (++parts > 3) return -1;
        if (last) return total;
        from = colon + 1;
    }
}

std::string play_time_text(long seconds) {
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
    }
    return text;
}
