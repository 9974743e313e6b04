// The known word nearest to a word that is none of them: how a misspelt key
// or keyword is named back to the user.
#ifndef PELLISTRAD_CORE_NEAREST_WORD_H
#define PELLISTRAD_CORE_NEAREST_WORD_H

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

private:
    struct Known;
    std::vector<Known> known_;
};

#endif
