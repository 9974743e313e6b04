// Allele counts of a sample locus by locus: the pooled counts of the run,
// the sample's allele frequencies, and the per-locus table of allele
// numbers and heterozygosities.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "core/mean_sd.h"
#include "core/profile.h"
#include "core/settings.h"
#include "model/sitetally.h"
#include "population/popgen.h"

namespace {

// Nucleotide ambiguity codes: such a DNA gene copy is not counted.
constexpr char kAmbiguityCodes[] = "RYMKSWHBVDN";

bool is_valid_allele(const TAllele* a, char missing, bool dna) {
    const char c = a->name.str ? a->name.str[0] : '\0';
    if (c == missing) return false;
    return !(dna && c != '\0' && std::strchr(kAmbiguityCodes, c));
}

// The size of a microsatellite allele: its name as a number, rounded half
// up; out-of-range names are clamped rather than overflowing.
int allele_size(const TAllele* a) {
    const double v = (a->name.str ? std::strtod(a->name.str, nullptr) : 0.0) + 0.5;
    if (!(v < 2147483647.0)) return v > 0 ? INT_MAX : 0;
    if (!(v > -2147483647.0)) return -INT_MAX;
    return static_cast<int>(v);
}

int clamp_int(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < -INT_MAX) return -INT_MAX;
    return static_cast<int>(v);
}

int truncated_count(double c) {
    if (!(c > 0)) return 0;  // NaN too
    return c < 2147483647.0 ? static_cast<int>(c) : INT_MAX;
}

// The distinct alleles met at one locus, in order of first appearance,
// with the copies counted for the valid ones. Looked up by the allele
// object: a short list is scanned, a long one indexed.
class LocusTally {
public:
    struct Item {
        TAllele* allele;
        long long count;
        bool valid;
    };
    std::vector<Item> items;
    long long n = 0;  // counted copies
    int k = 0;        // distinct valid alleles

    void reset(char missing, bool dna, bool count_all) {
        items.clear();
        if (!index_.empty()) index_.clear();  // clearing wipes every bucket
        n = 0;
        k = 0;
        missing_ = missing;
        dna_ = dna;
        count_all_ = count_all;
    }

    // Adds c copies of a; returns whether they were counted.
    bool add(TAllele* a, long long c) {
        Item& it = find(a);
        if (!it.valid) return false;
        it.count += c;
        n += c;
        return true;
    }

    // Adds every allele once to the pooled counts (0 for an invalid one):
    // the same alleles, order and counts as adding each copy in turn.
    void add_to_pool(TAlleleDB& pool, int locus) const {
        if (locus > pool.num_loci()) return;  // an earlier locus had no allele
        // One character per locus (sequences): the pool's character index
        // finds the allele without comparing names.
        const bool by_char = ProfileSettings::LocusSeparator == '\0';
        for (const Item& it : items) {
            const double c = it.valid ? static_cast<double>(it.count) : 0.0;
            const my_string& name = it.allele->name;
            if (by_char && name.str && name.length == 1)
                pool.InsertAllPos(locus, name.str[0], c);
            else
                pool.InsertAllPos(locus, name, c);
        }
    }

    // Each valid allele's frequency in the sample at position `pop`.
    void write_frequencies(int pop) const {
        if (items.empty() || n == 0 || pop < 0) return;
        for (const Item& it : items) {
            if (!it.valid || pop >= it.allele->pop_freq_length()) continue;
            it.allele->pop_freq[pop] = static_cast<double>(it.count) / static_cast<double>(n);
        }
    }

    // n/(n-1) (1 - sum of squared frequencies); 0 below two copies.
    double expected_heterozygosity() const {
        if (n < 2) return 0;
        const double nn = static_cast<double>(n);
        double s2 = 0;
        for (const Item& it : items)
            if (it.valid) s2 += static_cast<double>(it.count) * static_cast<double>(it.count);
        return nn / (nn - 1) * (1 - s2 / (nn * nn));
    }

    Item& item_of(TAllele* a) { return find(a); }

private:
    static constexpr std::size_t kScanLimit = 16;
    std::unordered_map<const TAllele*, std::size_t> index_;
    char missing_ = '?';
    bool dna_ = false;
    bool count_all_ = false;

    Item& find(TAllele* a) {
        if (items.size() <= kScanLimit) {
            for (Item& it : items)
                if (it.allele == a) return it;
        } else {
            if (index_.empty())
                for (std::size_t i = 0; i < items.size(); ++i) index_.emplace(items[i].allele, i);
            auto hit = index_.find(a);
            if (hit != index_.end()) return items[hit->second];
        }
        const bool valid = count_all_ || is_valid_allele(a, missing_, dna_);
        items.push_back(Item{a, 0, valid});
        if (valid) ++k;
        if (!index_.empty()) index_.emplace(a, items.size() - 1);
        return items.back();
    }
};

// The alleles of the haplotype entries, locus by locus. Sequences (one
// character per locus, each entry's allele at a locus being the one its
// character names there) are counted by character in one sweep over the
// definitions; the allele object of a character is then taken from the
// first entry that carries it. Anything else is read allele by allele.
class HaplotypeCounter {
public:
    HaplotypeCounter(const PHaploList& entries, int loci) : entries_(entries), L_(loci) {
        if (ProfileSettings::LocusSeparator != '\0' || L_ <= 0) return;
        std::vector<const unsigned char*> seqs;
        std::vector<long long> weights;
        seqs.reserve(static_cast<std::size_t>(entries_.count));
        weights.reserve(static_cast<std::size_t>(entries_.count));
        for (int i = 0; i < entries_.count; ++i) {
            const PHaploDef* e = entries_.data[i];
            if (!e || !e->hapl || e->hapl->num_loci() != L_ || !e->hapl->definition.str ||
                e->hapl->definition.length < L_)
                return;
            seqs.push_back(reinterpret_cast<const unsigned char*>(e->hapl->definition.str));
            weights.push_back(e->count);
        }
        tally_.build(seqs.data(), weights.data(), entries_.count, L_);
        by_char_ = true;
    }

    // The alleles of locus l into t, in order of first appearance.
    void locus(int l, LocusTally& t) const {
        if (!by_char_) {
            for (int i = 0; i < entries_.count; ++i) {
                const PHaploDef* e = entries_.data[i];
                TAllele* a = e && e->hapl ? e->hapl->allele(l) : nullptr;
                if (a) t.add(a, e->count);
            }
            return;
        }
        const std::size_t S = tally_.chars.size();
        const std::size_t row = static_cast<std::size_t>(l) * S;
        const std::vector<int>& first = tally_.first;
        order_.clear();
        for (std::size_t k = 0; k < S; ++k)
            if (first[row + k] != SiteTally::kUnseen) order_.push_back(row + k);
        for (std::size_t i = 1; i < order_.size(); ++i)
            for (std::size_t j = i; j > 0 && first[order_[j]] < first[order_[j - 1]]; --j)
                std::swap(order_[j], order_[j - 1]);
        for (std::size_t at : order_) {
            TAllele* a = entries_.data[first[at]]->hapl->allele(l);
            if (a) t.add(a, tally_.count[at]);
        }
    }

private:
    const PHaploList& entries_;
    const int L_;
    bool by_char_ = false;
    SiteTally tally_;
    mutable std::vector<std::size_t> order_;
};

double sum_of(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s;
}

// Per-locus values of one call of the per-locus outputs.
struct LocusRow {
    int copies = 0;
    int alleles = 0;
    double obs_het = 0;
    double exp_het = 0;
    int range = 0;
    double gw = 0;
    bool polymorphic = false;
};

// The per-locus counts of a sample start empty with room for L loci, and an
// empty pooled database gets room for as many.
void start_counts(MY_TArrayAsVector<int>& copies, MY_TArrayAsVector<int>& alleles, int L) {
    copies.Reallocate(L);
    alleles.Reallocate(L);
    if (PopGenetics::globalAllelicDB.num_loci() == 0) {
        PopGenetics::globalAllelicDB.destroy();
        PopGenetics::globalAllelicDB.loci.Reallocate(L);
    }
}

}  // namespace

void PopGenetics::computeAlleFreqHapl(settings const& s) {
    if (ProfileSettings::DataType == FREQUENCY) return;
    const int L = num_loci();
    start_counts(locus_gene_copies, locus_num_alleles, L);
    const bool dna = ProfileSettings::DataType == DNA;
    const HaplotypeCounter counter(haplotypeEntries, L);
    LocusTally t;
    for (int l = 0; l < L; ++l) {
        t.reset(profile.MissingData, dna, s.ComputeMissDataFreq);
        counter.locus(l, t);
        t.add_to_pool(globalAllelicDB, l);
        t.write_frequencies(sampleIndex);
        locus_num_alleles.Add(t.k);
        locus_gene_copies.Add(clamp_int(t.n));
    }
}

void PopGenetics::computeAlleFreqDipl(TPhenDB&, settings const& s) {
    if (ProfileSettings::DataType == FREQUENCY) return;
    const int L = num_loci();
    start_counts(locus_gene_copies, locus_num_alleles, L);
    const bool dna = ProfileSettings::DataType == DNA;
    LocusTally t;
    for (int l = 0; l < L; ++l) {
        t.reset(profile.MissingData, dna, s.ComputeMissDataFreq);
        for (int i = 0; i < individuals.phenotypes.count; ++i) {
            const TPhenotype* p = individuals.phenotypes.data[i];
            if (!p) continue;
            const int c = truncated_count(p->count);
            TAllele* a1 = p->gamete1 ? p->gamete1->allele(l) : nullptr;
            TAllele* a2 = p->gamete2 ? p->gamete2->allele(l) : nullptr;
            if (a1) t.add(a1, c);
            if (a2) t.add(a2, c);
        }
        t.add_to_pool(globalAllelicDB, l);
        t.write_frequencies(sampleIndex);
        locus_num_alleles.Add(t.k);
        locus_gene_copies.Add(clamp_int(t.n));
    }
}

void PopGenetics::computeMeanAlleleSizes() {
    int L = n_loci;
    if (L == 0 && haplotypeEntries.count > 0) {
        const PHaploDef* first = first_entry();
        L = first && first->hapl ? first->hapl->num_loci() : 0;
        n_loci = L;
    }
    locus_mean_size.Reallocate(L);
    const char missing = profile.MissingData;
    auto counted = [missing](const TAllele* a) {
        return a && !(a->name.str && a->name.str[0] == missing);
    };
    const bool genotypic = individuals.phenotypes.count > 0;
    for (int l = 0; l < L; ++l) {
        double total = 0, sum = 0;
        if (genotypic) {
            for (int i = 0; i < individuals.phenotypes.count; ++i) {
                const TPhenotype* p = individuals.phenotypes.data[i];
                if (!p) continue;
                const double w = p->count;
                for (const TPopHaplotype* g : {p->gamete1, p->gamete2}) {
                    const TAllele* a = g ? g->allele(l) : nullptr;
                    if (!counted(a)) continue;
                    total += w;
                    sum += w * allele_size(a);
                }
            }
        } else {
            for (int i = 0; i < haplotypeEntries.count; ++i) {
                const PHaploDef* e = haplotypeEntries.data[i];
                if (!e || e->count == 0 || !e->hapl) continue;
                const TAllele* a = e->hapl->allele(l);
                if (!counted(a)) continue;
                total += e->count;
                sum += static_cast<double>(e->count) * allele_size(a);
            }
        }
        locus_mean_size.Add(total != 0 ? sum / total : 0.0);
    }
}

namespace {

// What differs between the two per-locus outputs.
struct PerLocusForm {
    bool genotypic;
    bool sizes;  // microsatellite size statistics
    bool separators;
    bool table;
};

}  // namespace

namespace {

// Copies of locus l of the individuals into t; the share of heterozygotes
// among the individuals typed for both copies.
double tally_individuals(const TPhenDB& individuals, int l, LocusTally& t) {
    long long typed = 0, het = 0;
    for (int i = 0; i < individuals.phenotypes.count; ++i) {
        const TPhenotype* ind = individuals.phenotypes.data[i];
        if (!ind) continue;
        const int c = truncated_count(ind->count);
        TAllele* a1 = ind->gamete1 ? ind->gamete1->allele(l) : nullptr;
        TAllele* a2 = ind->gamete2 ? ind->gamete2->allele(l) : nullptr;
        const bool ok1 = a1 && t.add(a1, c);
        const bool ok2 = a2 && t.add(a2, c);
        if (ok1 && ok2) {
            typed += c;
            if (a1 != a2) het += c;
        }
    }
    return typed > 0 ? static_cast<double>(het) / static_cast<double>(typed) : 0.0;
}

// Allele sizes of one microsatellite locus.
struct SizeStats {
    int lo = 0;
    int hi = 0;
    int range = 0;
    double mean = 0;
};

// Sizes of the counted alleles. A locus without any keeps the start values
// (minimum above maximum: no size, which the pooled range of the samples
// passes over), with range 0.
SizeStats size_stats(const LocusTally& t) {
    SizeStats z;
    int lo = INT_MAX, hi = -INT_MAX;
    for (const LocusTally::Item& it : t.items) {
        if (!it.valid) continue;
        const int a = allele_size(it.allele);
        if (a < lo) lo = a;
        if (a > hi) hi = a;
        if (t.n > 0) z.mean += a * (static_cast<double>(it.count) / static_cast<double>(t.n));
    }
    z.lo = lo;
    z.hi = hi;
    z.range = t.k > 0 ? clamp_int(static_cast<long long>(hi) - lo) : 0;
    return z;
}

// The per-locus counts of the sample, one row per locus, also stored in its
// per-locus arrays, in the pooled counts and in its allele frequencies.
std::vector<LocusRow> count_loci(PopGenetics& p, const PerLocusForm& f, bool sizes) {
    const int L = p.num_loci();
    const bool msat = ProfileSettings::DataType == MICROSAT;
    const bool dna = ProfileSettings::DataType == DNA;
    p.locus_gene_copies.Reallocate(L);
    p.locus_num_alleles.Reallocate(L);
    p.locus_exp_het.Reallocate(L);
    p.locus_obs_het.Reallocate(L);
    if (msat) {
        p.locus_min_size.Reallocate(L);
        p.locus_max_size.Reallocate(L);
        p.locus_mean_size.Reallocate(L);
        p.locus_range.Reallocate(L);
        p.locus_gw.Reallocate(L);
    }
    TAlleleDB& pool = PopGenetics::globalAllelicDB;
    if (pool.num_loci() == 0) {
        pool.destroy();
        pool.loci.Reallocate(L);
    }
    std::vector<LocusRow> rows(static_cast<std::size_t>(L > 0 ? L : 0));
    std::unique_ptr<HaplotypeCounter> counter;
    if (!f.genotypic) counter.reset(new HaplotypeCounter(p.haplotypeEntries, L));
    LocusTally t;
    for (int l = 0; l < L; ++l) {
        LocusRow& r = rows[static_cast<std::size_t>(l)];
        r.polymorphic = p.locus_polym && p.locus_polym[l];
        t.reset(p.profile.MissingData, dna, false);
        if (f.genotypic)
            r.obs_het = tally_individuals(p.individuals, l, t);
        else
            counter->locus(l, t);
        t.add_to_pool(pool, l);
        t.write_frequencies(p.sampleIndex);
        r.copies = clamp_int(t.n);
        r.alleles = t.k;
        r.exp_het = t.expected_heterozygosity();
        p.locus_gene_copies.Add(r.copies);
        p.locus_num_alleles.Add(r.alleles);
        p.locus_exp_het.Add(r.exp_het);
        if (f.genotypic) p.locus_obs_het.Add(r.obs_het);
        if (sizes) {
            const SizeStats z = size_stats(t);
            r.range = z.range;
            r.gw = t.k / (static_cast<double>(r.range) + 1);
            p.locus_min_size.Add(z.lo);
            p.locus_max_size.Add(z.hi);
            p.locus_mean_size.Add(z.mean);
            p.locus_range.Add(r.range);
            p.locus_gw.Add(r.gw);
        }
    }
    return rows;
}

// The columns of the rows over the polymorphic loci (table, range and G-W)
// and over all loci (the stored means of copies, alleles and
// heterozygosity).
struct LocusColumns {
    std::vector<double> pc, pk, po, pe, pr, pg, ac, ak, ae;
};

LocusColumns columns_of(const std::vector<LocusRow>& rows) {
    LocusColumns c;
    for (const LocusRow& r : rows) {
        c.ac.push_back(r.copies);
        c.ak.push_back(r.alleles);
        c.ae.push_back(r.exp_het);
        if (!r.polymorphic) continue;
        c.pc.push_back(r.copies);
        c.pk.push_back(r.alleles);
        c.po.push_back(r.obs_het);
        c.pe.push_back(r.exp_het);
        c.pr.push_back(r.range);
        c.pg.push_back(r.gw);
    }
    return c;
}

// The table of the polymorphic loci, with their means and s.d. when asked.
void write_locus_table(std::ostream& out, const PerLocusForm& f, bool sizes,
                       const std::vector<LocusRow>& rows, const LocusColumns& cols, bool means) {
    const bool msat = ProfileSettings::DataType == MICROSAT;
    const std::string rule(msat ? 69 : 49, '-');
    auto separator = [&] {
        if (msat)
            out << "\n" << rule << std::endl;
        else
            out << std::endl << rule << std::endl;
    };
    out << "\n\nResults are only shown for polymorphic loci";
    if (f.separators) separator();
    out << std::setw(16) << "Num.\n";
    out << std::setw(15) << "gene" << std::setw(9) << "Num.";
    if (f.genotypic)
        out << std::setw(12) << "Obs." << std::setw(10) << "Exp.";
    else
        out << std::setw(12) << "Exp.";
    if (sizes) out << std::setw(10) << "Allelic" << std::setw(11) << "G-W";
    out << std::endl;
    out << std::setw(6) << "Locus#" << std::setw(10) << "copies" << std::setw(10) << "alleles";
    if (f.genotypic)
        out << std::setw(10) << "Het." << std::setw(10) << "Het";
    else
        out << std::setw(10) << "Het";
    if (sizes) out << std::setw(10) << "range" << std::setw(12) << "stat.";
    if (f.separators) separator();
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.setf(std::ios::right, std::ios::adjustfield);
    out.setf(std::ios::showpoint);
    out << std::setprecision(5);
    for (std::size_t l = 0; l < rows.size(); ++l) {
        const LocusRow& r = rows[l];
        if (!r.polymorphic) continue;
        out << std::setw(6) << l + 1 << std::setw(10) << r.copies << std::setw(10) << r.alleles;
        if (f.genotypic) out << std::setw(10) << r.obs_het;
        out << std::setw(10) << r.exp_het;
        if (sizes) out << std::setw(10) << r.range << std::setw(12) << r.gw;
        out << std::endl;
    }
    if (f.separators) out << rule << std::endl;
    if (means) {
        const MeanSd c = mean_sd(cols.pc), k = mean_sd(cols.pk), o = mean_sd(cols.po),
                     e = mean_sd(cols.pe), rg = mean_sd(cols.pr), g = mean_sd(cols.pg);
        auto row = [&](const char* label, double MeanSd::*v) {
            out << std::setw(6) << label << std::setprecision(3) << std::setw(10) << c.*v
                << std::setw(10) << k.*v << std::setprecision(5);
            if (f.genotypic) out << std::setw(10) << o.*v;
            out << std::setw(10) << e.*v;
            if (sizes)
                out << std::setprecision(3) << std::setw(10) << rg.*v << std::setprecision(5)
                    << std::setw(12) << g.*v;
            out << std::endl;
        };
        row("Mean", &MeanSd::mean);
        row("s.d.", &MeanSd::sd);
        out << rule << std::endl;
    }
    out << std::endl;
}

// The sample's means over loci: from two loci on, mean and s.d. whether a
// locus is polymorphic or not, so that a sample's K and H mean the same
// with or without one; with one locus, that locus's values (summed over
// the polymorphic loci, for all but the number of alleles).
void store_locus_means(PopGenetics& p, const PerLocusForm& f, bool sizes,
                       const std::vector<LocusRow>& rows, const LocusColumns& cols) {
    if (rows.size() >= 2) {
        const MeanSd c = mean_sd(cols.ac);
        p.mean_gene_copies = c.mean;
        p.mean_gene_copies_sd = c.sd;
        const bool over_poly = f.genotypic && ProfileSettings::DataType == DNA;
        const MeanSd e = mean_sd(over_poly ? cols.pe : cols.ae),
                     k = mean_sd(over_poly ? cols.pk : cols.ak);
        p.mean_exp_het = e.mean;
        p.mean_exp_het_sd = e.sd;
        p.mean_num_alleles = k.mean;
        p.mean_num_alleles_sd = k.sd;
        const MeanSd rg = sizes ? mean_sd(cols.pr) : MeanSd(),
                     g = sizes ? mean_sd(cols.pg) : MeanSd();
        p.mean_range = rg.mean;
        p.mean_range_sd = rg.sd;
        p.mean_gw = g.mean;
        p.mean_gw_sd = g.sd;
    } else {
        p.mean_exp_het = sum_of(cols.pe);
        p.mean_num_alleles = rows.empty() ? 0 : rows[0].alleles;
        p.mean_gene_copies = sum_of(cols.pc);
        p.mean_range = sizes ? sum_of(cols.pr) : 0;
        p.mean_gw = sizes ? sum_of(cols.pg) : 0;
        p.mean_exp_het_sd = p.mean_num_alleles_sd = p.mean_gene_copies_sd = 0;
        p.mean_range_sd = p.mean_gw_sd = 0;
    }
}

}  // namespace

// The per-locus statistics of both forms, their means and their table.
static void per_locus_outputs(PopGenetics& p, std::ostream& out, const PerLocusForm& f) {
    const bool sizes = ProfileSettings::DataType == MICROSAT && f.sizes;
    const std::vector<LocusRow> rows = count_loci(p, f, sizes);
    const LocusColumns cols = columns_of(rows);
    const bool means = !cols.pc.empty() && rows.size() >= 2;
    if (f.table) write_locus_table(out, f, sizes, rows, cols, means);
    store_locus_means(p, f, sizes, rows, cols);
}

void PopGenetics::OutputAllelelNumberAndHetPerLocusHapl(std::ostream& out, settings const&, bool,
                                                        bool, bool) {
    if (ProfileSettings::DataType == FREQUENCY) return;
    per_locus_outputs(*this, out, PerLocusForm{false, true, true, true});
}

void PopGenetics::OutputAllelelNumberAndHetPerLocusDipl(TPhenDB&, std::ostream& out,
                                                        settings const&, bool b1, bool b2,
                                                        bool b3) {
    if (ProfileSettings::DataType == FREQUENCY) return;
    per_locus_outputs(*this, out, PerLocusForm{true, b1 || b2, b1 || b2, b3});
}
