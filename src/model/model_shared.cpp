/*
 * Gives the project-file readers and the model small free functions that keep no state of their
 * own; notes go to the global run stream and random draws to the shared generator. The character
 * readers work as a pair: first_graphic takes the first meaningful character out of the input, and
 * read_upper_word puts it back before reading the whole word, so nothing may be read between the
 * two calls. For external files, external_path builds the name to open, and unopened_file_words
 * turns a failed open into the end of a message.
 */
#include "model/model_shared.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "core/errors.h"
#include "core/parse.h"
#include "core/proj_prep.h"
#include "core/project_keys.h"
#include "core/public.h"
#include "core/random.h"
#include "core/settings.h"

namespace model_shared {

void note(const std::string& text) {
    *_AOS_ << text << '\n';
    _AOS_->flush();
}

bool read_text_line(std::istream& is, std::string& line) {
    if (!std::getline(is, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void skip_blanks(std::istream& is) {
    while (is.peek() == ' ' || is.peek() == '\t') is.get();
}

void to_upper_ascii(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

bool names_later_section(const std::string& upper_line) {
    return names_section(upper_line.data(), upper_line.size());
}

// With absolute set, "3" passes and "3.5" is refused; without it both pass. value may already be
// overwritten when the answer is false, so use it only after true.
bool read_count_item(const char* p, const char* end, bool absolute, double& value) {
    const DecimalWord w = read_decimal_word(p, end);
    if (!w.number || !w.finite) return false;
    value = w.value;
    if (value < 0) return false;
    // Read as 0, a count too small for a double is no whole count.
    if (absolute && w.tiny) return false;
    if (absolute && (value != std::floor(value) || value > 2147483647.0)) return false;
    return true;
}

// The range check comes first because std::isalnum is undefined for negative values other than
// EOF; EOF itself gives false.
bool is_alnum(int c) { return c >= 0 && c < 256 && std::isalnum(c); }
bool is_graph(int c) { return c >= 0 && c < 256 && std::isgraph(c); }

int first_graphic(std::istream& is) {
    const int eof = std::char_traits<char>::eof();
    for (;;) {
        int c = is.get();
        if (c == eof) return c;
        if (c == '#') {
            // The newline ending the comment is consumed too. If the input ends inside the
            // comment, the next get() reports EOF again and the loop stops.
            do c = is.get();
            while (c != '\n' && c != eof);
            continue;
        }
        if (is_graph(c)) return c;
    }
}

bool read_upper_word(std::istream& is, int first, my_string& word) {
    is.putback(static_cast<char>(first));
    if (!get_qstring(is, word)) return false;
    word.Upper();
    return true;
}

my_string external_path(const ProfileSettings& profile, const char* file) {
    if (!file) file = "";
    if (std::strchr(file, '\\') || std::strchr(file, '/')) return my_string(file);
    if (profile.aux) {
        const std::string joined = std::string(profile.aux->ProjectDir.str) + file;
        return my_string(joined.c_str());
    }
    note("Pointer to project dir is not initialized. ERROR");
    return my_string(file);
}

std::string unopened_file_words(const char* path, int error) {
    if (!path) path = "";
    const std::string looked = shown_external_name(path);
    if (looked != path) {
        path = looked.c_str();
        // The error passed in belongs to the path that was tried, so it is asked for again once
        // the words are about another file.
        error = input_file_error(path);
    }
    struct stat st;
    if (error == EISDIR) return "cannot be open: it is a folder, not a file";
    if (error == EINVAL && path && ::stat(path, &st) == 0) {
        if (S_ISFIFO(st.st_mode)) return "cannot be open: it is a pipe, not a file";
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            return "cannot be open: it is a device, not a file";
        if (S_ISSOCK(st.st_mode)) return "cannot be open: it is a socket, not a file";
        return "cannot be open: it is not a regular file";
    }
    if (error == ENOENT || error == ENOTDIR || error == 0)
        return "cannot be open. Check that it exists";
    return std::string("cannot be open (") + std::strerror(error) + ")";
}

double running_uniform() {
    int seed = 1;
    return ran3(&seed);
}

}  // namespace model_shared
