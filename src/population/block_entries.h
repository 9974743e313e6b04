// What the readers of a sample's data block share about its haplotype
// entries: an identifier is one haplotype, so every line of one identifier
// in a block adds to one entry, found through the identifier's slot.
#ifndef PELLISTRAD_POPULATION_BLOCK_ENTRIES_H
#define PELLISTRAD_POPULATION_BLOCK_ENTRIES_H

#include <string>
#include <unordered_map>

#include "population/popbase.h"

namespace block_entries {

// A definition of the project's list as a block finds it by its identifier.
struct Listed {
    HaploDef* def;   // in the project's list, which owns it
    int entry = -1;  // its entry in the block being read, -1 before its first
    int block = -1;  // the block `entry` belongs to
};

// The definitions of the project's list by identifier (the first one of an
// identifier listed twice), kept from block to block while the samples of
// a project are read: a block pays for its own lines, not for the list
// that the blocks before it made. Owned by the reader of the samples; the
// definitions stay the list's.
class Index {
public:
    // Starts a block, in which no definition has an entry yet. Definitions
    // appended to the list since the last block are indexed; a list that
    // shrank or whose last indexed definition is another one is indexed
    // anew.
    void begin_block(const Haplo_DB& list);

    // The definition of id, null when the list has none.
    Listed* find(const std::string& id);

    // A new definition of id (no content yet), appended to the list.
    Listed& append(Haplo_DB& list, const std::string& id);

private:
    std::unordered_map<std::string, Listed> byId_;
    int indexed_ = 0;                        // list entries indexed
    const HaploDef* lastIndexed_ = nullptr;  // the last of them
    int block_ = 0;                          // the block being read
};

// n copies (n > 0) of the listed definition: to the entry of an earlier line
// of its identifier or to a new entry, and to the definition's project
// total. True when the entry is new.
bool add_copies(PHaploList& entries, Listed& listed, int n);

}  // namespace block_entries

#endif
