// The names of one output file of the translator, kept distinct.
#ifndef PELLISTRAD_TRANSLATE_NAME_BOOK_H
#define PELLISTRAD_TRANSLATE_NAME_BOOK_H

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>

// Names that must stay distinct within one output file, at most `width`
// characters (0: any length). A name cut, or taken already, gets the first
// free running number n = 1, 2, ... as the tail "~n", its stem cut so that
// stem and tail fit the width; the translator logs every name it changes.
class TNameBook {
public:
    explicit TNameBook(std::size_t width) : width_(width) {}

    // The name that stands for `full` (wanted before it is made distinct).
    // Names taken before are never offered again, so the search for a free
    // number resumes where the last one with the same stem and the same
    // number of digits ended: n names cost about n look-ups in all.
    std::string unique(const std::string& wanted, const std::string& full);

private:
    // The stem that goes with a tail of `tail` characters.
    std::string stem(const std::string& wanted, std::size_t tail) const;

    std::size_t width_;
    std::unordered_set<std::string> used_;
    // Per stem and number of digits ("stem\n<digits>"): every number below
    // the one kept is taken.
    std::unordered_map<std::string, long long> next_;
};

#endif
