/*
 * Cuts each wanted name to the book's width, adds a numbered tail if that name is taken, and logs
 * each result that differs from the full name.
 */
#include "translate/name_book.h"

#include <algorithm>

#include "core/errors.h"
#include "core/escape.h"

std::string TNameBook::stem(const std::string& wanted, std::size_t tail) const {
    if (!width_ || wanted.size() + tail <= width_) return wanted;
    return wanted.substr(0, width_ > tail ? width_ - tail : 0);
}

std::string TNameBook::unique(const std::string& wanted, const std::string& full) {
    std::string name = width_ && wanted.size() > width_ ? wanted.substr(0, width_) : wanted;
    if (used_.count(name)) {
        // Numbers of d digits, d = 1, 2, ..., each range after the other.
        long long low = 1, high = 10;
        for (std::size_t digits = 1;; ++digits, low = high, high *= 10) {
            // The extra character is the "~": at width 10 one digit leaves a stem of 8 and two
            // digits one of 7, so counters go by digits and stem.
            const std::string st = stem(wanted, digits + 1);
            long long& next = next_[std::to_string(digits) + ':' + st];
            long long n = std::max(low, next);
            while (n < high && used_.count(st + "~" + std::to_string(n))) ++n;
            // Kept even when the range is used up, so a later call moves straight on to more
            // digits.
            next = n;
            if (n < high) {
                name = st + "~" + std::to_string(n);
                next = n + 1;
                break;
            }
        }
    }
    used_.insert(name);
    if (name != full)
        *_AOS_ << "\t\tName \"" << escaped_text(name) << "\" stands for \"" << escaped_text(full)
               << "\"\n";
    return name;
}
