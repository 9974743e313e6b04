// Samples read from a simulated genealogy, and data sets assembled locus by
// locus from simulated sets.
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/settings.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "datatypes/popsta.h"
#include "samples/sample.h"

namespace {

// Highest state that still has a one-character allele.
constexpr int kMaxCharState = 200;

// States 1, 2 and 3 become G, C and T. State 0 and every other value become A, so no state is
// refused here.
char dna_letter(int state) {
    switch (state) {
    case 1: return 'G';
    case 2: return 'C';
    case 3: return 'T';
    default: return 'A';
    }
}

// Adding 15 or 44 to '0' would give a question mark or a backslash, so these two states get a plus
// and a dollar sign. Both replacements lie below '0' in the character table and cannot collide
// with another state from 0 upwards.
char one_char_allele(int state) {
    if (state == 15) return '+';
    if (state == 44) return '$';
    return static_cast<char>('0' + state);
}

// Haplotype text and identifier of one tip; false for a state that has no
// one-character allele.
bool tip_text(const TNode& tip, const Mut_Type& model, bool separated, std::string& text,
              std::string& id) {
    text.clear();
    id.clear();
    const int L = tip.num_sites;
    // Either form of the tip's states (a sparse tip keeps no whole vector).
    static std::vector<int> whole;
    // The buffer is static and reused from tip to tip to spare an allocation for each. Its
    // contents hold only until the next call, so calls must not overlap.
    whole.resize(static_cast<std::size_t>(L > 0 ? L : 0));
    tip.copy_states(whole.data(), L);
    const int* v = whole.data();
    // Only this model without a locus separator packs each site into one character. With a
    // separator its states are written as numbers, like those of the remaining models.
    const bool one_char = model == kMutInfAlleles && !separated;
    for (int s = 0; s < L; ++s) {
        const int state = v[s];
        if (model == kMutTwoState) {
            text += state == 1 ? '1' : '0';
        } else if (model == kMutDNA) {
            text += dna_letter(state);
        } else if (one_char) {
            // The highest accepted state gives code 48 + 200 = 248, which still fits one byte. On
            // refusal the text is left half built, and the caller must not use it.
            if (state > kMaxCharState) return false;
            text += one_char_allele(state);
        } else {
            // State 3 becomes "203" and state -3 becomes "197", so moderately negative states
            // still read as positive numbers. The blank after each one lets allele_text_at split
            // the sites again.
            text += std::to_string(state + 200);
            text += ' ';
        }
    }
    // One site (the scan's case): the first site's state names the
    // haplotype. More sites: every state, so that different haplotypes never
    // share a name.
    if (L == 1) {
        if (one_char)
            id = text;
        else
            id = std::to_string(v[0]);
    } else {
        for (int s = 0; s < L; ++s) {
            // The underscore keeps identifiers apart: states 1 and 12 give "1_12", states 11 and 2
            // give "11_2", while both would read "112" without it.
            if (s) id += '_';
            id += std::to_string(v[s]);
        }
    }
    return true;
}

// Searches the list from the start and compares lengths before characters. The pointer returned
// still belongs to the list, and null means that the haplotype has not been seen yet.
HaploDef* find_by_id(Haplo_DB& list, const std::string& id) {
    for (int i = 0; i < list.haplotypes.count; ++i) {
        HaploDef* d = list.haplotypes.data[i];
        if (d && d->id.length == static_cast<int>(id.size()) && id.compare(d->id.str) == 0)
            return d;
    }
    return nullptr;
}

// Copies the filled working sample into the class that fits the mutation model. The object is
// newly allocated, and readPopDataFromSims puts it in the set's population list.
Population* typed_sample(const Population& work, const Mut_Type& model) {
    switch (model) {
    case kMutStepwise: return new PopulMicrosat(work);
    case kMutTwoState: return new PopulRFLP(work);
    case kMutDNA: return new PopulDNA(work);
    default: return new PopulStandard(work);
    }
}

// Room for n characters without changing the text.
void reserve_text(my_string& t, int n) {
    // Returns early when the buffer is already large enough. The test for a negative n must also
    // come before the cast below, which would turn it into a huge length.
    if (n < 0 || n >= my_string::max_length || t.size > n + 1) return;
    // The text is saved first because growing the buffer overwrites it: a filler of n characters
    // forces the allocation, is removed again, and the old text is appended.
    const my_string keep(t);
    t = std::string(static_cast<std::size_t>(n), 'x').c_str();
    t.remove(0, t.length);
    t += keep;
}

// The separator follows each allele, including the last, so the next locus can be appended without
// checking whether one is needed. A separator of 0 leaves the alleles directly side by side.
void append_allele(my_string& gamete, const std::string& allele, char sep) {
    gamete += allele.c_str();
    if (sep) gamete += sep;
}

const my_string& definition_of(const PHaploDef* e) {
    // A reference is returned, so the fallback has to outlive the call; a local string would be
    // gone by the time the caller read it.
    static const my_string empty;
    return e && e->hapl ? e->hapl->definition : empty;
}

}  // namespace

std::string allele_text_at(const my_string& text, int locus, char separator) {
    if (locus < 0 || !text.str) return std::string();
    const char* p = text.str;
    const int n = text.length;
    const bool blanks = separator != 0 || text.contains(' ') || text.contains('\t');
    // Without separators or blanks one character is one locus, so locus 2 of "0110" is "1". A
    // locus past the end gives an empty string.
    if (!blanks) return locus < n ? std::string(1, p[locus]) : std::string();
    // A run of separators counts as one and leading ones are skipped, so "203 197 " has two
    // pieces, and locus 1 is "197".
    auto is_sep = [&](char c) { return c == separator || c == ' ' || c == '\t'; };
    int piece = 0;
    for (int i = 0; i < n;) {
        while (i < n && is_sep(p[i])) ++i;
        if (i >= n) break;
        int j = i;
        while (j < n && !is_sep(p[j])) ++j;
        if (piece == locus) return std::string(p + i, static_cast<std::size_t>(j - i));
        ++piece;
        i = j;
    }
    return std::string();
}

int& Samples::sprinkle_mutations(const double& mu, const int& sites, const Mut_Type& model,
                                 const double& gammaShape, const double& rateParam1,
                                 const double& rateParam2, const double& transitionRatio,
                                 const int& boundedRange) {
    numMutations = 0;
    // The site counters have to be reset before mutations are placed. If that fails, the call ends
    // with a warning and a mutation count of 0.
    if (!TNode::reset_site_counters(sites, gammaShape, rateParam1, rateParam2)) {
        E.error(WARNING, "Samples::sprinkle_mutations()", kMsgHitsBadSize);
        return numMutations;
    }
    TNode* root = tree.root();
    if (!root || sites < 0) return numMutations;
    // The other models may mutate repeatedly along the tree, starting at the root, and report how
    // many mutations were added. The two models excluded here always get exactly one.
    if (model != kMutTwoState && model != kMutDNA) {
        int seed = 1;
        numMutations = root->add_mutations(mu, &seed, 0, sites, model, gammaShape, transitionRatio,
                                           boundedRange, 0.0);
        return numMutations;
    }
    // One SNP. Every node is left with exactly the one site it writes, so
    // that states of an earlier, longer sprinkling are not compared when
    // tips are merged.
    const int nodes = 2 * tree.size - 1;
    for (int i = 0; i < nodes; ++i) {
        myVectInt* st = tree.nodes[i].states;
        if (st && st->size != 1) st->resize(1);
    }
    root->count_desc();
    // Without auxiliary settings the frequency threshold is 0, the same value that the fallback
    // below uses.
    const double minDaf = profile.aux ? profile.aux->MinDafFreq : 0.0;
    // The branch list is static and shared by all genealogies: it is built
    // afresh for this tree, and again for the fallback over all branches.
    TTree::matchingNodes.Flush();
    TTree::nodeWeights.count = 0;
    TNode* chosen = tree.getRootNodeForMutation(0, minDaf);
    int ancestral = 0;
    // No branch was returned for the threshold, so the choice is repeated with a threshold of 0.
    // Passing 2 instead of 0 for both state arguments lets the placement tell this case from the
    // normal one.
    if (!chosen) {
        TTree::matchingNodes.Flush();
        TTree::nodeWeights.count = 0;
        chosen = tree.getRootNodeForMutation(0, 0.0);
        ancestral = 2;
    }
    root->new_Add_SNP_Mutation(0, chosen, ancestral, ancestral);
    numMutations = 1;
    return numMutations;
}

// Uses the template set's own population order and profile; the work is done by the overload that
// takes them separately.
void Samples::readPopDataFromSims(const Samples& templateSet, Haplo_DB& haplotypes,
                                  TAlleleDB* alleles, const Mut_Type& model, bool diploid) {
    readPopDataFromSims(templateSet.populations.data, templateSet.populations.count,
                        templateSet.profile, haplotypes, alleles, model, diploid);
}

// Gives each template sample the next run of consecutive tips and builds a typed population from
// it. In haploid mode it collects distinct haplotypes with their copies, in diploid mode pairs of
// gene copies. An error returns at once and leaves the samples already added in the set.
void Samples::readPopDataFromSims(const Population* const* order, int count,
                                  const ProfileSettings& templateProfile, Haplo_DB& haplotypes,
                                  TAlleleDB* alleles, const Mut_Type& model, bool diploid) {
    const bool separated = ProfileSettings::LocusSeparator != 0;
    std::string text, id;
    int first = 0;
    for (int i = 0; i < count; ++i) {
        const Population* tmpl = order[i];
        // A null template uses no tips, and the later samples still keep their own position i as
        // sampleIndex.
        if (!tmpl) continue;
        const int n = tmpl->sampleSize > 0 ? static_cast<int>(tmpl->sampleSize) : 0;
        Population work;
        double total = 0;
        // Compares with the tips that are left instead of adding first and n, which could overflow
        // for a very large sample size.
        const bool in_tree = n <= tree.size - first;
        const TNode* tips = tree.nodes ? tree.nodes + first : nullptr;
        if (in_tree && n > 0 && tips && tips[0].has_states() && tips[0].num_sites > 0) {
            if (!diploid) tree.compute_hapl_freq(first, n);
            TPhenotype ind;
            ind.name = "simGen";
            ind.count = 1;
            int visited = 0;
            for (int t = 0; t < n; ++t) {
                const TNode& tip = tips[t];
                // Merged duplicates only exist in haploid mode; in diploid
                // mode every gene copy is read, whatever a previous haploid
                // reading left in the flags.
                if (!diploid && !tip.is_hapl) continue;
                const int copies = diploid ? 1 : tip.hapl_count;
                // A tip without states gives no haplotype but still counts in the total, so the
                // check against the sample size below holds.
                if (!tip.has_states() || tip.num_sites <= 0) {
                    total += copies;
                    continue;
                }
                if (!tip_text(tip, model, separated, text, id)) {
                    E.error(ERROR, "Samples::readPopDataFromSims sample()", kMsgTooManyMutations);
                    return;
                }
                total += copies;
                if (diploid) {
                    // Two tips read one after the other form one individual, which is added only
                    // when its second text is known. Five tips thus give two individuals and a
                    // sample size of 4.
                    if (visited % 2 == 0) {
                        ind.text1 = text.c_str();
                    } else {
                        ind.text2 = text.c_str();
                        work.individuals.add_copy(ind);
                    }
                    ++visited;
                } else {
                    // The haplotype list is shared by the samples read in one call, so a known
                    // definition gathers copies over samples, while the PHaploDef entry keeps this
                    // sample's share.
                    HaploDef* def = find_by_id(haplotypes, id);
                    if (def) {
                        def->count += copies;
                    } else {
                        def = new HaploDef();
                        def->index = -1;
                        def->id = id.c_str();
                        def->definition = text.c_str();
                        def->count = copies;
                        haplotypes.haplotypes.Add(def);
                    }
                    work.haplotypeEntries.Add(new PHaploDef(def, copies));
                }
            }
        }
        // The copies found must add up to the requested size: counts of 6, 3 and 1 satisfy a
        // sample of 10. A sample whose first tip has no states was not read, so it fails here
        // unless its size is 0.
        if (!in_tree || total != n) {
            E.error(ERROR, "Samples::readPopDataFromSims()", kMsgBadHaplotypicData);
            return;
        }
        first += n;
        work.dataLineCount =
            diploid ? 2 * work.individuals.num_phenotypes() : work.haplotypeEntries.count;
        work.sampleSize = diploid ? 2.0 * work.individuals.num_phenotypes() : total;
        // An empty sample gets an inverse of 1, which avoids a division by zero.
        work.inverseSampleSize = work.sampleSize != 0 ? 1.0 / work.sampleSize : 1.0;
        Population* made = typed_sample(work, model);
        made->name = tmpl->name;
        add_growing(populations, made);
        made->profile = templateProfile;
        made->profile.GenotypicData = diploid ? 1 : 0;
        made->sampleIndex = i;
        made->alleleDB = alleles;
    }
}

// The first call on an empty set copies the populations of the other set and cuts them to one
// locus; later calls append one allele to each gamete. In haploid mode, haplotype copies are
// paired into individuals in entry order.
void Samples::addLocus(const Samples& other, int locus, int loci, bool diploid) {
    const char sep = ProfileSettings::LocusSeparator;
    if (populations.count == 0 && this != &other) {
        profile = other.profile;
        int L = -1;
        for (int i = 0; i < other.populations.count; ++i) {
            const Population* src = other.populations.data[i];
            if (!src) continue;
            Population* copy = new Population(*src);
            add_growing(populations, copy);
            if (!diploid) {
                copy->individuals.phenotypes.Flush();
                TPhenotype ind;
                ind.name = "simPhen";
                ind.count = 1;
                int k = 0;
                for (int e = 0; e < src->haplotypeEntries.count; ++e) {
                    const PHaploDef* entry = src->haplotypeEntries.data[e];
                    if (!entry) continue;
                    const std::string a = allele_text_at(definition_of(entry), locus, sep);
                    if (L < 0) L = static_cast<int>(a.size());
                    // The counter k runs on across entries, so a pair may join two haplotypes.
                    // Copies A, A, A, B, B give the individuals A/A and A/B, with one B left over.
                    for (int c = 0; c < entry->count; ++c, ++k) {
                        if (k % 2 == 0) {
                            ind.text1 = "";
                            append_allele(ind.text1, a, sep);
                        } else {
                            ind.text2 = "";
                            append_allele(ind.text2, a, sep);
                            copy->individuals.add_copy(ind);
                        }
                    }
                }
                // An odd number of copies leaves a first gamete without a partner. It is kept as
                // an individual whose second text is empty.
                if (k % 2 == 1) {
                    ind.text2 = "";
                    copy->individuals.add_copy(ind);
                }
            } else {
                // The copies hold whole gamete texts; each is cut down to
                // this locus so that later loci line up behind it.
                for (int j = 0; j < copy->individuals.num_phenotypes(); ++j) {
                    TPhenotype* p = copy->individuals.phenotypes.data[j];
                    const std::string a1 = allele_text_at(p->text1, locus, sep);
                    const std::string a2 = allele_text_at(p->text2, locus, sep);
                    if (L < 0) L = static_cast<int>(a1.size());
                    p->text1 = "";
                    p->text2 = "";
                    append_allele(p->text1, a1, sep);
                    append_allele(p->text2, a2, sep);
                }
            }
        }
        if (L < 0) L = 0;
        // Room for each locus's allele and separator plus two spare characters, judged by the
        // first allele read: 100 loci of one character ask for 100 * 2 + 2 = 202. This spares
        // repeated reallocation as loci are appended.
        const long long room = static_cast<long long>(loci > 0 ? loci : 1) * (L + 1) + 2;
        for (int i = 0; i < populations.count; ++i) {
            Population* p = populations.data[i];
            for (int j = 0; p && j < p->individuals.num_phenotypes(); ++j) {
                TPhenotype* ind = p->individuals.phenotypes.data[j];
                if (room < my_string::max_length) {
                    reserve_text(ind->text1, static_cast<int>(room));
                    reserve_text(ind->text2, static_cast<int>(room));
                }
            }
        }
        return;
    }
    // Populations are matched by position, and those beyond the shorter list get nothing.
    const int m =
        populations.count < other.populations.count ? populations.count : other.populations.count;
    for (int i = 0; i < m; ++i) {
        Population* mine = populations.data[i];
        const Population* src = other.populations.data[i];
        if (!mine || !src) continue;
        const int inds = mine->individuals.num_phenotypes();
        if (!diploid) {
            int k = 0;
            for (int e = 0; e < src->haplotypeEntries.count; ++e) {
                const PHaploDef* entry = src->haplotypeEntries.data[e];
                if (!entry) continue;
                const std::string a = allele_text_at(definition_of(entry), locus, sep);
                // Copy k belongs to individual k / 2, first gamete when k is even: copy 5 is the
                // second gamete of individual 2. The bound stops before copies for which the first
                // call made no individual.
                for (int c = 0; c < entry->count && k / 2 < inds; ++c, ++k) {
                    TPhenotype* ind = mine->individuals.phenotypes.data[k / 2];
                    append_allele(k % 2 == 0 ? ind->text1 : ind->text2, a, sep);
                }
            }
        } else {
            const int theirs = src->individuals.num_phenotypes();
            // Individuals are matched by index, and the shorter list sets the limit. Those beyond
            // it keep the text they already have.
            for (int j = 0; j < inds && j < theirs; ++j) {
                TPhenotype* ind = mine->individuals.phenotypes.data[j];
                const TPhenotype* s = src->individuals.phenotypes.data[j];
                append_allele(ind->text1, allele_text_at(s->text1, locus, sep), sep);
                append_allele(ind->text2, allele_text_at(s->text2, locus, sep), sep);
            }
        }
    }
}
