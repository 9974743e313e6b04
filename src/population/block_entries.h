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
    int entry = -1;  // its entry in the sample being read, -1 before its first
};

typedef std::unordered_map<std::string, Listed> ById;

// The definitions of the list by identifier, none with an entry yet.
ById by_identifier(const Haplo_DB& list);

// n copies (n > 0) of the listed definition: to the entry of an earlier line
// of its identifier or to a new entry, and to the definition's project
// total. True when the entry is new.
bool add_copies(PHaploList& entries, Listed& listed, int n);

}  // namespace block_entries

#endif
