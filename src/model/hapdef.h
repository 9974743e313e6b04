// One haplotype of a project's haplotype list: identifier, allelic content
// as read, and (once linked) one pointer per locus into an allele database.
#ifndef PELLISTRAD_MODEL_HAPDEF_H
#define PELLISTRAD_MODEL_HAPDEF_H

#include <istream>
#include <ostream>
#include <string>

#include "core/arrays.h"
#include "core/cstring.h"
#include "core/profile.h"
#include "model/alldb.h"

class HaploDef {
public:
    MY_TIArrayAsVector<TAllele> alleles;  // one per locus; not owned
    int index;                            // position in the distance matrix, -1 if none
    my_string id;
    my_string definition;                 // allelic content as read
    int count;                            // total count over the samples

    HaploDef();
    HaploDef(const HaploDef& src);
    ~HaploDef();
    // Shares the source's allele pointers (no allele is copied).
    HaploDef& operator=(const HaploDef& src);

    // Sets `definition` from the text according to ProfileSettings::DataType;
    // 1 on success, 0 on failure (invalid characters are reported).
    int read_data(my_string& text, ProfileSettings& profile);
    // The same, taking characters from the stream up to the end of the line.
    int read_data(std::istream& is, ProfileSettings& profile);

    // Links the definition to the database: one allele per locus, each given
    // `count` more occurrences. A NUL separator makes every character a locus.
    void build_haplovect(TAlleleDB* db, const char& separator, int unused, double count);

    // 1 when other holds the same allele object at every position of ours.
    int hasSameAllelicContent(const HaploDef& other) const;

    int num_loci() const { return alleles.count; }
    // The allele at locus k (0-based); null outside 0..num_loci()-1.
    TAllele* allele(int k) const {
        return k >= 0 && k < alleles.count ? alleles.data[k] : nullptr;
    }

private:
    bool store(const std::string& content);
    // The reading shared by both read_data forms; `next` gives the
    // characters of checked content and fills unchecked content itself.
    template <class Next>
    int read_content(Next next, ProfileSettings& profile);
};

// id, a tab and the definition; " " and the id when the definition is empty.
std::ostream& operator<<(std::ostream& os, HaploDef& h);

#endif
