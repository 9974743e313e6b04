// Small text helpers shared by the translator's readers and writers.
#ifndef PELLISTRAD_TRANSLATE_IMP_EXP_UTIL_H
#define PELLISTRAD_TRANSLATE_IMP_EXP_UTIL_H

#include <string>
#include <vector>

namespace translate_util {

// Logs the detail line, then an ERROR from context with the message index.
void refuse(const char* context, int index, const std::string& detail);
// Without leading and trailing blanks and tabs.
std::string trim(const std::string& s);
// Runs of characters other than blanks and tabs.
std::vector<std::string> tokens(const std::string& s);
std::string upper(std::string s);
// Empty or only blanks and tabs.
bool is_blank(const std::string& s);

}  // namespace translate_util

#endif
