// A project's haplotype list: the named, ordered set of haplotype
// definitions of its "[[HaplotypeDefinition]]" section, with the readers and
// the writer of that section and the association with a distance matrix.
#ifndef PELLISTRAD_MODEL_HAPLDB_H
#define PELLISTRAD_MODEL_HAPLDB_H

#include <cstddef>
#include <iosfwd>
#include <istream>
#include <ostream>
#include <unordered_map>
#include <vector>

#include "core/arrays.h"
#include "core/cstring.h"
#include "core/profile.h"
#include "model/hapdef.h"

class DistMat;

class Haplo_DB {
public:
    ProfileSettings profile;                  // copy of the project profile
    my_string name;                           // "no_name" when unnamed
    MY_TIArrayAsVector<HaploDef> haplotypes;  // in reading order; owned

    Haplo_DB();  // "no_name", capacity 10, step 100
    Haplo_DB(const ProfileSettings& p, const char* list_name, int capacity, int step);
    ~Haplo_DB();
    Haplo_DB(const Haplo_DB&) = delete;
    Haplo_DB& operator=(const Haplo_DB&) = delete;

    int num_haplotypes() const { return haplotypes.count; }

    // Reads haplotype lines (identifier, then the allelic content) up to a
    // line holding "}" or, for an external file, its end. 1 on success, 0
    // after a report; line_counter grows by one per line read.
    int NewReadHaplotypeList(std::istream& is, ProfileSettings& p, bool external,
                             int& line_counter);

    // Links every definition to the database, in list order, exactly as
    // HaploDef::build_haplovect one after the other would (same alleles,
    // positions and counts); returns the number of definitions linked.
    int build_all_vectors(TAlleleDB* db, const char& separator, double count);

    // index of each definition from the matrix labels (1), or its position (2).
    int associate_with1(const DistMat& m);
    int associate_with2(const DistMat& m);

    // First definition whose content equals `content` exactly; null if none.
    // Definitions appended to the list are indexed at the next lookup; code
    // that changes the list otherwise (removes, reorders or replaces
    // definitions, or edits their contents in place) calls reindex() before
    // the next lookup.
    HaploDef* find(my_string& content);
    void reindex();

    void reset();  // "no_name", no definitions

    // Older keyword format.
    int open(std::ifstream& is, const ProfileSettings& p);
    int get_settings(std::ifstream& is);
    int read_id_content(std::ifstream& is, my_string key);
    int read_haplotype(std::istream& is);

private:
    // Index of contents for find(): hash of a content -> position of the
    // first definition holding it, over the list's first indexed_ entries.
    // Checking only the last of them keeps a lookup from walking the list;
    // a shorter list or another last entry rebuilds the index.
    std::unordered_multimap<std::size_t, int> content_index_;
    int indexed_ = 0;
    const HaploDef* last_indexed_ = nullptr;
    void update_content_index();
    int first_with(const char* s, int len, std::size_t hash) const;
};

// Writes the "[[HaplotypeDefinition]]" section; nothing for an empty list.
std::ostream& operator<<(std::ostream& os, Haplo_DB& db);

#endif
