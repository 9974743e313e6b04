// The translator's book of distinct names: the resumed search for a free
// number against the plain search from 1 for every name.
#include "translate/name_book.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Every name tries n = 1, 2, ... until stem + "~n" is free.
std::vector<std::string> plain_names(std::size_t width, const std::vector<std::string>& wanted) {
    std::unordered_set<std::string> used;
    std::vector<std::string> out;
    for (const std::string& w : wanted) {
        std::string name = width && w.size() > width ? w.substr(0, width) : w;
        for (int n = 1; used.count(name); ++n) {
            const std::string tail = "~" + std::to_string(n);
            std::string stem = w;
            if (width && stem.size() + tail.size() > width)
                stem = stem.substr(0, width > tail.size() ? width - tail.size() : 0);
            name = stem + tail;
        }
        used.insert(name);
        out.push_back(name);
    }
    return out;
}

std::vector<std::string> book_names(std::size_t width, const std::vector<std::string>& wanted) {
    TNameBook book(width);
    std::vector<std::string> out;
    for (const std::string& w : wanted) out.push_back(book.unique(w, w));
    return out;
}

TEST(TranslatorNameBook, CutAndTakenNamesGetTheFirstFreeNumber) {
    // Width 10: the cut name, then stems of 8 characters for "~1".."~9"
    // and of 7 for "~10".
    std::vector<std::string> wanted(11, "ABCDEFGHIJK");
    const std::vector<std::string> got = book_names(10, wanted);
    EXPECT_EQ(got[0], "ABCDEFGHIJ");
    EXPECT_EQ(got[1], "ABCDEFGH~1");
    EXPECT_EQ(got[9], "ABCDEFGH~9");
    EXPECT_EQ(got[10], "ABCDEFG~10");
    // A name given as it stands takes its place; "~1" is then skipped.
    EXPECT_EQ(book_names(0, {"a~1", "a", "a", "a"}),
              (std::vector<std::string>{"a~1", "a", "a~2", "a~3"}));
}

TEST(TranslatorNameBook, SameNamesAsThePlainSearch) {
    // Names alike in their first characters share stems across tails of
    // different lengths; names that look like tails are taken beforehand;
    // a width below the tail leaves no stem at all.
    std::vector<std::string> wanted;
    for (int i = 0; i < 600; ++i) {
        wanted.push_back("ABCDEF0" + std::to_string(i % 2));
        wanted.push_back("ABCDEFG" + std::to_string(i % 7) + "xyz");
        if (i % 50 == 0) wanted.push_back("ABCDEFG~" + std::to_string(10 + i / 50));
        if (i % 3 == 0) wanted.push_back("short");
    }
    for (std::size_t width : {std::size_t(0), std::size_t(10), std::size_t(7), std::size_t(2)})
        EXPECT_EQ(book_names(width, wanted), plain_names(width, wanted)) << "width " << width;
}

}  // namespace
