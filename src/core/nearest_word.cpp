#include "core/nearest_word.h"

#include <algorithm>
#include <cstddef>

#include "core/parse.h"

namespace {

// Insertions, deletions and substitutions that turn a into b, when they are
// at most `bound`; else bound + 1. Only the cells within `bound` of the
// diagonal can stay within it, and a row past it ends the search. `row` is
// working room.
size_t bounded_distance(const std::string& a, const std::string& b, size_t bound,
                        std::vector<size_t>& row) {
    const size_t m = a.size(), n = b.size(), over = bound + 1;
    if ((m > n ? m - n : n - m) > bound) return over;
    row.assign(n + 2, over);
    for (size_t j = 0; j <= n && j <= bound; ++j) row[j] = j;
    for (size_t i = 1; i <= m; ++i) {
        const size_t lo = i > bound ? i - bound : 1;
        const size_t hi = std::min(n, i + bound);
        // row holds line i - 1; it becomes line i from lo to hi, cells left
        // of the band are past the bound.
        size_t diagonal = row[lo - 1];
        row[lo - 1] = lo == 1 && i <= bound ? i : over;
        size_t least = row[lo - 1];
        for (size_t j = lo; j <= hi; ++j) {
            const size_t above = row[j];
            size_t cell = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            if (above + 1 < cell) cell = above + 1;
            if (row[j - 1] + 1 < cell) cell = row[j - 1] + 1;
            if (cell > over) cell = over;
            diagonal = above;
            row[j] = cell;
            if (cell < least) least = cell;
        }
        if (least > bound) return over;
    }
    return row[n];
}

// How often each byte stands in a text, bytes 32 apart counted together.
struct ByteCounts {
    unsigned short n[32] = {};
    explicit ByteCounts(const std::string& text) {
        for (char c : text) ++n[static_cast<unsigned char>(c) & 31];
    }
};

// A lower bound of the distance of two texts from their counts: an edit
// takes one byte away, adds one, or both; so at least as many edits as the
// bytes one text has beyond the other.
size_t count_bound(const ByteCounts& a, const ByteCounts& b) {
    size_t more = 0, fewer = 0;
    for (int i = 0; i < 32; ++i) {
        if (a.n[i] > b.n[i])
            more += a.n[i] - b.n[i];
        else
            fewer += b.n[i] - a.n[i];
    }
    return more > fewer ? more : fewer;
}

}  // namespace

struct TNearestWord::Known {
    const char* word;
    std::string text;  // lowered
    ByteCounts counts;
};

TNearestWord::TNearestWord(const std::vector<const char*>& words) {
    for (const char* w : words) {
        std::string text = w;
        to_lower(text);
        known_.push_back({w, text, ByteCounts(text)});
    }
}

TNearestWord::~TNearestWord() = default;

const char* TNearestWord::nearest(const std::string& written) const {
    const int i = nearest_index(written);
    return i < 0 ? nullptr : known_[static_cast<size_t>(i)].word;
}

int TNearestWord::nearest_index(const std::string& written) const {
    std::string key = written;
    to_lower(key);
    const ByteCounts counts(key);
    std::vector<size_t> row;
    // Near: within a third of the written word's length.
    size_t bound = key.size() / 3;
    int nearest = -1;
    for (size_t i = 0; i < known_.size(); ++i) {
        const Known& k = known_[i];
        // No closer word past the length difference or the byte counts:
        // skipped unread.
        const size_t n = k.text.size();
        if ((n > key.size() ? n - key.size() : key.size() - n) > bound) continue;
        if (count_bound(counts, k.counts) > bound) continue;
        const size_t d = bounded_distance(key, k.text, bound, row);
        if (d > bound) continue;
        nearest = static_cast<int>(i);
        // Only a closer word may follow: the first among equals.
        if (d == 0) break;
        bound = d - 1;
    }
    return nearest;
}

namespace {

bool letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool in_word(char c) { return letter_or_digit(c) || c == '_'; }

}  // namespace

std::vector<TWordSpan> keyword_file_words(const std::string& line) {
    std::vector<TWordSpan> words;
    const size_t n = line.size();
    size_t i = 0;
    while (i < n) {
        if (!in_word(line[i])) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < n && (in_word(line[end]) ||
                           (line[end] == '-' && end + 1 < n && letter_or_digit(line[end - 1]) &&
                            letter_or_digit(line[end + 1]))))
            ++end;
        words.push_back({i, end - i});
        i = end;
    }
    return words;
}
