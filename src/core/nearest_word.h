// The known word nearest to a word that is none of them: how a misspelt key
// or keyword is named back to the user.
#ifndef PELLISTRAD_CORE_NEAREST_WORD_H
#define PELLISTRAD_CORE_NEAREST_WORD_H

#include <cstddef>
#include <string>
#include <vector>

class TNearestWord {
public:
    // words: the known words, in order of preference; they must outlive
    // this object.
    explicit TNearestWord(const std::vector<const char*>& words);
    ~TNearestWord();
    TNearestWord(const TNearestWord&) = delete;
    TNearestWord& operator=(const TNearestWord&) = delete;

    // The known word with the fewest insertions, deletions and
    // substitutions from written, ASCII case aside, the first among equals;
    // null when none is within a third of written's length (rounded down).
    const char* nearest(const std::string& written) const;
    // The same word by its place in words; -1 when none is near.
    int nearest_index(const std::string& written) const;

private:
    struct Known;
    std::vector<Known> known_;
};

// Where a word of a keyword file stands in a line: a run of letters, digits
// and underscores, hyphens between two letters or digits included
// ("GENE-DIVERSITY"), as a keyword misspelt is most often written.
struct TWordSpan {
    size_t start;
    size_t length;
};
std::vector<TWordSpan> keyword_file_words(const std::string& line);

#endif
