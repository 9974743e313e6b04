// The index of the list's identifiers that the samples reader keeps from
// block to block, against the plain form that indexes the whole list anew
// for every block.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/arrays.h"
#include "population/block_entries.h"
#include "population/popbase.h"

namespace {

using block_entries::Listed;

// The plain form: the first definition of each identifier in the list,
// none with an entry yet, built for one block.
typedef std::unordered_map<std::string, Listed> PlainIndex;

PlainIndex plain_index(const Haplo_DB& list) {
    PlainIndex byId;
    for (int i = 0; i < list.haplotypes.count; ++i)
        if (HaploDef* h = list.haplotypes.data[i]) byId.emplace(h->id.str, Listed{h});
    return byId;
}

Listed& plain_listed(Haplo_DB& list, PlainIndex& byId, const std::string& id) {
    auto found = byId.find(id);
    if (found != byId.end()) return found->second;
    HaploDef* def = new HaploDef();
    def->id = id.c_str();
    add_growing(list.haplotypes, def);
    return byId.emplace(id, Listed{def}).first->second;
}

HaploDef* append_def(Haplo_DB& list, const std::string& id) {
    HaploDef* def = new HaploDef();
    def->id = id.c_str();
    add_growing(list.haplotypes, def);
    return def;
}

int position_in(const Haplo_DB& list, const HaploDef* def) {
    for (int i = 0; i < list.haplotypes.count; ++i)
        if (list.haplotypes.data[i] == def) return i;
    return -1;
}

// A sample's entries as (position of the definition in its list, count):
// positions tell apart two definitions of one identifier.
std::vector<std::pair<int, int>> entries_of(const PHaploList& entries, const Haplo_DB& list) {
    std::vector<std::pair<int, int>> v;
    for (int i = 0; i < entries.count; ++i)
        v.emplace_back(position_in(list, entries.data[i]->hapl), entries.data[i]->count);
    return v;
}

// The list as (identifier, project total) in its order.
std::vector<std::pair<std::string, int>> list_of(const Haplo_DB& list) {
    std::vector<std::pair<std::string, int>> v;
    for (int i = 0; i < list.haplotypes.count; ++i)
        v.emplace_back(list.haplotypes.data[i]->id.str, list.haplotypes.data[i]->count);
    return v;
}

}  // namespace

// Random blocks: identifiers repeated within a block and across blocks, new
// ones, and definitions appended to the list between blocks by others (an
// identifier listed twice among them). Each block gives the entries and the
// list the plain form gives.
TEST(BlockEntries, KeptIndexGivesThePlainEntries) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        Haplo_DB plainList;
        Haplo_DB fastList;
        block_entries::Index index;
        int names = 1;  // identifiers h0 .. h<names - 1> may occur
        for (int block = 0; block < 150; ++block) {
            if (below(8) == 0) {
                // Appended by others: a new identifier or one listed already.
                const std::string id = "h" + std::to_string(below(4) == 0 ? below(names) : names++);
                append_def(plainList, id);
                append_def(fastList, id);
            }
            PHaploList plainEntries;
            PHaploList fastEntries;
            PlainIndex plain = plain_index(plainList);
            index.begin_block(fastList);
            const int lines = below(9);
            for (int l = 0; l < lines; ++l) {
                const std::string id = "h" + std::to_string(below(3) == 0 ? names++ : below(names));
                const int n = 1 + below(3);
                const bool plainHad = plain.count(id) != 0;
                Listed& p = plain_listed(plainList, plain, id);
                Listed* found = index.find(id);
                Listed& f = found ? *found : index.append(fastList, id);
                ASSERT_EQ(plainHad, found != nullptr) << "seed " << seed << ", block " << block;
                const bool plainNew = block_entries::add_copies(plainEntries, p, n);
                const bool fastNew = block_entries::add_copies(fastEntries, f, n);
                ASSERT_EQ(plainNew, fastNew) << "seed " << seed << ", block " << block;
                ASSERT_EQ(position_in(plainList, p.def), position_in(fastList, f.def))
                    << "seed " << seed << ", block " << block << ", " << id;
            }
            ASSERT_EQ(entries_of(plainEntries, plainList), entries_of(fastEntries, fastList))
                << "seed " << seed << ", block " << block;
        }
        EXPECT_EQ(list_of(plainList), list_of(fastList)) << "seed " << seed;
    }
}

// The samples reader's blocks with one index for all of them read as each
// block alone reads; an identifier of an earlier block starts a new entry.
TEST(BlockEntries, BlocksReadWithTheKeptIndexAsAlone) {
    test_support::LogCapture log;
    test_support::use_profile(DNA, 0);
    for (unsigned seed = 1; seed <= 10; ++seed) {
        std::mt19937 rng(seed);
        auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        const char* const contents[] = {"ACGT", "ACGA", "TCGA", "ACTT"};
        std::vector<std::string> blocks;
        std::unordered_map<std::string, int> contentOf;  // one content per identifier
        for (int b = 0; b < 40; ++b) {
            std::string text;
            const int lines = 1 + below(6);
            for (int l = 0; l < lines; ++l) {
                const std::string id = "x" + std::to_string(below(25));
                const bool first = contentOf.emplace(id, below(4)).second;
                text += id + " " + std::to_string(1 + below(3));
                // Defined at its first line, repeated or left out later.
                if (first || below(2) == 0) text += std::string(" ") + contents[contentOf[id]];
                text += "\n";
            }
            blocks.push_back(text + "}\n");
        }
        Haplo_DB aloneList;
        Haplo_DB keptList;
        block_entries::Index index;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            Population alone;
            Population kept;
            alone.sampleSize = kept.sampleSize = 0;
            std::istringstream a(blocks[b]);
            std::istringstream k(blocks[b]);
            my_string line;
            int counter = 0;
            ASSERT_EQ(alone.New_read_gametic_data(a, aloneList, 0, counter, line), 1)
                << blocks[b] << log.text();
            ASSERT_EQ(kept.New_read_gametic_data(k, keptList, 0, counter, line, &index), 1);
            ASSERT_EQ(entries_of(alone.haplotypeEntries, aloneList),
                      entries_of(kept.haplotypeEntries, keptList))
                << "seed " << seed << ", block " << b << "\n"
                << blocks[b];
            EXPECT_EQ(alone.dataLineCount, kept.dataLineCount);
        }
        EXPECT_EQ(list_of(aloneList), list_of(keptList)) << "seed " << seed;
    }
}
