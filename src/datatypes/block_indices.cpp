// Standard diversity indices of one sample.
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>

#include "core/glbobj.h"
#include "core/profile.h"
#include "core/references.h"
#include "core/settings.h"
#include "core/textstream.h"
#include "datatypes/blocks.h"
#include "datatypes/popdna.h"
#include "population/popgen.h"

namespace sampledriver {

namespace {

// Turns the sample size, a double, into a printable count: 12.7 gives 12, and values of 2147483647
// or more give 2147483647, since converting a double that does not fit an int is undefined.
int gene_copies(const PopGenetics& p) {
    const double n = p.sampleSize;
    // Written as a negation so that a NaN also gives 0.
    if (!(n > 0)) return 0;
    return n < 2147483647.0 ? static_cast<int>(n) : 2147483647;
}

// A text as one field of a tab-separated row: a tab or line break inside
// it would shift the columns or cut the row.
std::string field(const char* text) {
    // A null text becomes an empty field, which keeps the number of columns.
    std::string f = text ? text : "";
    for (char& c : f)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return f;
}

// The pointers refer to string literals, so copies are cheap and nothing is freed. Each label
// brings its own leading line feed.
struct Labels {
    const char* haplotypes;
    const char* original;
    const char* polymorphic;
};

// DNA samples count sequences, the others haplotypes; DNA and RFLP have polymorphic sites, the
// others loci.
Labels labels_of(Kind kind) {
    const char* haplotypes =
        kind == kDna ? "\nNo. of sequences         : " : "\nNo. haplotypes           : ";
    const char* original =
        kind == kDna ? "\nsequences in sample      : " : "\nhaplotypes in sample     : ";
    const char* polymorphic = kind == kDna || kind == kRflp ? "\nNo. of polymorphic sites : "
                                                            : "\nNo. of polymorphic loci  : ";
    return Labels{haplotypes, original, polymorphic};
}

// Two citations are passed as first (0) and last (2); a single one uses the default position.
void citations(Block& b) {
    if (!b.out) return;
    if (b.kind == kMicrosat) {
        References(*b.out, my_string("Nei_2"), 0);
        References(*b.out, my_string("Garza_Williamson"), 2);
    } else {
        References(*b.out, my_string("Nei_2"));
    }
}

// Leaves data_checked as it was, since nothing is checked here: a later block that needs checked
// data does it itself.
void recessive_form(Block& b) {
    if (!b.out) return;
    *b.out << "Most standard diversity indices cannot be computed \n"
           << "for recessive data\n\n"
           << "No. of gene copies in sample       : " << gene_copies(b.pop) << std::endl;
}

// Checks the sample, evaluates its polymorphism, then writes the indices to the document and, in a
// batch, one row to the gene diversity file. The statistics printed are fields of the population,
// so the calls that compute them must stay ahead of the output.
void full_form(Block& b) {
    PopGenetics& p = b.pop;
    settings& s = b.s;
    // The weights are kept in the population, where set_merging_distance() replaces them with 1.0,
    // so they are taken from the settings again here.
    if (b.kind == kDna) {
        PopulDNA& d = static_cast<PopulDNA&>(p);
        d.indel_weight = s.DeletionWeight;
        d.transition_weight = s.TransitionWeight;
        d.transversion_weight = s.TranversionWeight;
    }
    p.check_data();
    p.evaluate_polymorphism(s);

    // Without a result document the statistics are still computed; the
    // text goes nowhere.
    TTextStream sink;
    // The cast gives both branches one type; two different stream classes would not compile in a
    // conditional.
    std::ostream& out = b.out ? static_cast<std::ostream&>(*b.out) : sink;
    const Labels label = labels_of(b.kind);
    // Haplotype-level figures are given for haplotypic data, or for genotypes whose gametic phase
    // is known.
    const bool run_phased = s.GenotypicData == 0 || s.GameticPhase != 0;
    const bool batch = _GENE_DIVERSITY_ && ofs_gen_div;
    // The batch row is built whole and handed over in one piece.
    TTextStream row;

    out << "No. of gene copies       : " << gene_copies(p);
    if (run_phased) out << label.haplotypes << p.num_hapl;
    if (batch) {
        row << '"' << field(settings::input_file.str) << "\"\t\"" << field(p.name.str) << "\"\t"
            << gene_copies(p) << '\t' << p.num_hapl << '\t';
    }
    // When this holds, the batch row gains a column after the number of haplotypes: nine fields
    // instead of eight.
    const bool original = s.InferHaplotypeDefinitionFromDistanceMatrix &&
                          p.profile.GenotypicData == 0 &&
                          !(b.kind == kStandard && ProfileSettings::DataType == FREQUENCY);
    if (original) {
        out << "\nNo. of original " << label.original << p.entryCountBeforeMerge;
        if (batch) row << p.entryCountBeforeMerge << '\t';
    }
    // allowed_missing is a fraction: 0.05 is printed as " 5.00 %".
    const int loci = p.num_loci();
    out << "\nNo. of loci              : " << loci
        << "\nNo. of usable loci       : " << p.num_usable_loci << " loci with less than "
        << std::fixed << std::setw(5) << std::setprecision(2) << p.allowed_missing * 100
        << " % missing data" << label.polymorphic << p.num_poly_loci << std::endl;
    // These flags stay set on the stream, so they also apply to the per-locus tables and to what
    // later blocks write.
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.setf(std::ios::right, std::ios::adjustfield);
    out.setf(std::ios::showpoint);

    if (s.GenotypicData == 0)
        p.OutputAllelelNumberAndHetPerLocusHapl(out, s, true, true, true);
    else
        p.OutputAllelelNumberAndHetPerLocusDipl(p.individuals, out, s, true, true, true);

    if (run_phased) {
        // Both calls precede the output because gene_diversity and gene_diversity_sd are read from
        // the population below.
        p.calc_sample_homozygosity();
        p.calc_sample_sd_heterozygosity();
        const double sum_sq = *p.calc_F();
        out << "\nHaplotype-level computations\n"
            << "----------------------------\n"
            << "\nSum of square freqs.     : " << std::setw(7) << std::setprecision(4) << sum_sq
            << "\nGene diversity           : " << std::fixed << std::setw(7) << std::setprecision(4)
            << p.gene_diversity << " +/- " << std::setw(7) << std::setprecision(4)
            << p.gene_diversity_sd << "\n\n"
            << "(Standard deviation is for the sampling process)";
    }
    out << std::endl;

    if (batch) {
        // Asked for again because the haplotype-level part is skipped for genotypes of unknown
        // phase, while the row needs the value regardless. A homozygosity of 0.25 is written as
        // 0.750000.
        const double diversity = 1 - *p.calc_sample_homozygosity();
        // The row is a stream of its own: the flags set on the document do not reach it.
        row.setf(std::ios::fixed, std::ios::floatfield);
        row.setf(std::ios::right, std::ios::adjustfield);
        row.setf(std::ios::showpoint);
        row << loci << '\t' << p.num_usable_loci << '\t' << p.num_poly_loci << '\t'
            << std::setprecision(6) << diversity << '\n';
        *ofs_gen_div << row.str();
        // Hands the row on at once, so that finished samples do not wait in the buffer while later
        // ones are computed.
        ofs_gen_div->flush();
    }
    // Spares later blocks the data check: merge_allele_classes() tests this flag.
    b.data_checked = true;

    if (b.kind != kStandard && p.profile.GenotypicData == 1 && p.profile.GameticPhase == 1)
        p.compute_phenotype_heterozygosity(s, p.individuals);
}

}  // namespace

// Only standard data are timed: the clock started here is the one done_timed() closes below, so
// the two conditions must stay alike.
void standard_indices_block(Block& b) {
    if (b.kind == kStandard) b.start_clock();
    b.banner("== Standard diversity indices : (", 31);
    citations(b);
    if (b.s.RecessiveAllelesEM)
        recessive_form(b);
    else
        full_form(b);
    if (b.kind == kStandard)
        b.done_timed();
    else
        Block::log("\tdone !\n");
}

}  // namespace sampledriver
