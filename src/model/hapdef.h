// One haplotype of a project's haplotype list: identifier, allelic content
// as read, and (once linked) one allele per locus of an allele database.
#ifndef PELLISTRAD_MODEL_HAPDEF_H
#define PELLISTRAD_MODEL_HAPDEF_H

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "core/arrays.h"
#include "core/cstring.h"
#include "core/profile.h"
#include "model/alldb.h"

// Non-negative ints, or -1 for none, in the narrowest of 1, 2 or 4 bytes
// per value that holds them all.
class PackedPositions {
public:
    void assign(const std::vector<int>& values);
    void clear();
    int size() const { return n_; }
    int width() const { return width_; }  // bytes per value
    // The i-th value (0 <= i < size()).
    int operator[](int i) const {
        const unsigned char* b = bytes_.data() + static_cast<std::size_t>(i) * width_;
        unsigned v = b[0];
        if (width_ > 1) v |= static_cast<unsigned>(b[1]) << 8;
        if (width_ > 2) v |= static_cast<unsigned>(b[2]) << 16 | static_cast<unsigned>(b[3]) << 24;
        return v == 0 ? -1 : static_cast<int>(v - 1);
    }

private:
    std::vector<unsigned char> bytes_;  // value + 1, least significant byte first
    int width_ = 1;
    int n_ = 0;
};

class HaploDef {
public:
    int index;  // position in the distance matrix, -1 if none
    my_string id;
    my_string definition;  // allelic content as read
    int count;             // total count over the samples

    HaploDef();
    // A copy gives the same allele objects as its source (none is copied).
    HaploDef(const HaploDef& src);
    ~HaploDef();
    HaploDef& operator=(const HaploDef& src);

    // Sets `definition` from the text according to ProfileSettings::DataType;
    // 1 on success, 0 on failure (invalid characters are reported).
    int read_data(my_string& text, ProfileSettings& profile);
    // The same, taking characters from the stream up to the end of the line.
    int read_data(std::istream& is, ProfileSettings& profile);

    // Links the definition to the database: one allele per locus, each given
    // `count` more occurrences. A NUL separator makes every character a locus;
    // the allele of a locus is then found from that character of `definition`,
    // which must not change until the definition is linked again. The
    // database must outlive the link (or the definition).
    void build_haplovect(TAlleleDB* db, const char& separator, int unused, double count);
    // Links the definition to the given alleles, one per locus (not owned),
    // for definitions made from haplotypes whose alleles are already known.
    void set_alleles(TAllele* const* alleles, int n);

    // 1 when other holds the same allele object at every position of ours.
    int hasSameAllelicContent(const HaploDef& other) const;

    // Loci linked; 0 before linking.
    int num_loci() const { return loci_; }
    // The allele at locus k (0-based); null outside 0..num_loci()-1.
    TAllele* allele(int k) const {
        if (k < 0 || k >= loci_) return nullptr;
        switch (form_) {
        case kByCharacter:
            return k < definition.length ? db_->allele_by_char(k, definition.str[k]) : nullptr;
        case kByPosition: {
            const TLocus* l = db_->locus(k);
            return l ? l->allele(positions_[k]) : nullptr;
        }
        case kGiven: return given_[static_cast<std::size_t>(k)];
        default: return nullptr;
        }
    }

private:
    // How the allele of a locus is found: no per-site pointers, which would
    // cost more than the sequences themselves.
    enum Form : unsigned char {
        kUnlinked,
        kByCharacter,  // from the locus's character of `definition`
        kByPosition,   // from its position in the locus (`positions_`)
        kGiven         // as given (`given_`)
    };
    TAlleleDB* db_;  // not owned; null unless linked by build_haplovect
    int loci_;
    Form form_;
    PackedPositions positions_;    // kByPosition: one per locus
    std::vector<TAllele*> given_;  // kGiven: one per locus, not owned

    friend class Haplo_DB;  // links whole lists at once
    void unlink();
    // Marks the definition linked to db by its characters, once they are in.
    void linked_by_character(TAlleleDB* db);
    bool store(const std::string& content);
    // The reading shared by both read_data forms; `next` gives the
    // characters of checked content and fills unchecked content itself.
    template <class Next>
    int read_content(Next next, ProfileSettings& profile);
};

// id, a tab and the definition; " " and the id when the definition is empty.
std::ostream& operator<<(std::ostream& os, HaploDef& h);

#endif
