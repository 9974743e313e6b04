// Within-sample values of a pass's summary: means and s.d. across samples,
// totals over sites, the statistics line's share of them (store_fs) and the
// driver that picks the sections of the summary tables. The tables' rows and
// cells are in summary_tables.cpp.
#include <cmath>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/arrays.h"
#include "core/html_out.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "datatypes/popdna.h"
#include "population/popgen.h"
#include "samples/sample.h"
#include "samples/summary_tables.h"

namespace {

int flag_at(const int* flags, int length, int i) { return flags && i < length ? flags[i] : 0; }

// Entries of the per-site arrays of a DNA or RFLP sample: they are sized by
// its reference haplotype.
int site_array_length(const PopGenetics& p) {
    return p.ref_hapl.definition.str ? p.ref_hapl.definition.length : 0;
}

}  // namespace

double computeHeterozygosity(TLocus* locus, char) {
    if (!locus) return 0;
    double n = 0, sum_sq = 0;
    for (int i = 0; i < locus->alleles.count; ++i)
        if (const TAllele* a = locus->alleles.data[i]) n += a->freq;
    if (!(n > 1)) return 0;
    for (int i = 0; i < locus->alleles.count; ++i)
        if (const TAllele* a = locus->alleles.data[i]) sum_sq += (a->freq / n) * (a->freq / n);
    return (1 - sum_sq) * n / (n - 1);
}

MeanSd summary_over_loci(const double* x, int m) {
    if (m >= 2) return mean_sd(x, static_cast<std::size_t>(m));
    MeanSd r;
    for (int i = 0; i < m; ++i) r.mean += x[i];
    return r;
}

int count_polymorphic_site_total(const MY_TIArrayAsVector<Population>& samples, int sites,
                                 TAlleleDB* db, char missing, bool dna) {
    static const char* const kAmbiguity[] = {"N", "R", "Y", "M", "K", "S", "W", "H", "B", "V", "D"};
    int total = 0;
    for (int i = 0; i < sites; ++i) {
        bool candidate = false;
        for (int k = 0; k < samples.count && !candidate; ++k) {
            const PopGenetics* p = dynamic_cast<const PopGenetics*>(samples.data[k]);
            if (!p) continue;
            const int len = site_array_length(*p);
            candidate = flag_at(p->locus_polym, len, i) && flag_at(p->usable_locus, len, i);
        }
        if (!candidate) continue;
        const TLocus* locus = db ? db->locus(i) : nullptr;
        if (!locus) continue;
        const int a = locus->alleles.count;
        if (a <= 2) continue;
        int aside = 0;
        for (int j = 1; j < a; ++j) {
            const TAllele* al = locus->alleles.data[j];
            if (!al || !al->name.str) continue;
            const my_string& name = al->name;
            bool set_aside = (name.length == 1 && name.str[0] == '-') ||
                             (name.length > 0 && name.str[0] == missing);
            if (!set_aside && dna && name.length == 1)
                for (const char* code : kAmbiguity)
                    if (name.str[0] == code[0]) set_aside = true;
            if (set_aside) ++aside;
        }
        if (a - aside >= 3) ++total;
    }
    return total;
}

void Samples::computeNumPrivateSubstSitesPerPop(settings&) {
    if (ProfileSettings::DataType != DNA || populations.count == 0) return;
    std::vector<PopulDNA*> dna;
    for (int k = 0; k < populations.count; ++k)
        if (PopulDNA* p = dynamic_cast<PopulDNA*>(populations.data[k])) dna.push_back(p);
    for (PopulDNA* p : dna) p->num_private_subst_sites = 0;
    const MY_TArrayAsVector<char>& global = PopGenetics::globalSubstPolymSites;
    for (int i = 0; i < global.count; ++i) {
        if (!global.data[i]) continue;
        PopulDNA* only = nullptr;
        int showing = 0;
        for (PopulDNA* p : dna) {
            // A sample showing the site shares it even where its missing
            // data keep the site out of its own S.
            if (p->counts_substitution_at(i)) {
                ++showing;
                only = p;
            }
        }
        // The one sample showing the site counts it only where its own S does.
        if (showing == 1 && flag_at(only->usable_locus, site_array_length(*only), i))
            ++only->num_private_subst_sites;
    }
}

namespace {

// Fu's Fs of each sample and their mean and s.d. across the samples, into
// the statistics line (the summary table shows the same values). A sample's
// mark stays in its own column; the mean and s.d. are NA beside one.
void store_fs(const std::vector<PopGenetics*>& pops) {
    std::vector<bool> marked;
    const std::vector<double> fs = summary_detail::fu_fs_values(pops, marked);
    const MeanSd ms = summary_detail::mean_sd_of_values(fs, marked);
    SumStat.FS.count = 0;
    for (double x : fs) add_growing(SumStat.FS, x);
    SumStat.FSsd.count = 0;
    if (SumStat.MEAN_FUFS) SumStat.meanFS = ms.mean;
    if (SumStat.SD_FUFS) SumStat.sdFS = ms.sd;
}

}  // namespace

int Samples::WriteSummaryStatistics(int haplotypeDefinitions, settings& s) {
    const int T = s.TaskNumber;
    if (!(T & kTaskWithinSample) || populations.count == 0) return 1;

    append_to_tree_script(s, [&](std::ostream& script) {
        TJSOut(script).aux(
            2, my_string(pooledGroups ? "Within-groups summary" : "Within-samples summary"),
            my_string(""));
    });

    // Without a result document the values are still stored.
    std::ostream discard(nullptr);
    std::ostream& os = s.ResultsStream ? static_cast<std::ostream&>(*s.ResultsStream) : discard;
    summary_detail::SummaryWriter writer(*this, s, os, haplotypeDefinitions);
    if (writer.samples() == 0) return 1;

    os << "\n\n"
       << std::string(80, '=') << "\n"
       << (pooledGroups ? "== Summary of computations done within groups"
                        : "== Summary of computations done within populations")
       << "\n"
       << std::string(80, '=') << "\n";

    const int R = s.RecessiveAllelesEM;
    const TDataType type = ProfileSettings::DataType;
    if ((T & kTaskStandardIndices) && R == 0) writer.section_a();
    if ((T & kTaskMolecularDiversity) && R == 0 &&
        (type == DNA || type == RFLP || type == FREQUENCY))
        writer.section_b();

    const bool genotypic = profile.GenotypicData != 0;
    const bool phaseKnown = profile.GameticPhase != 0;
    if ((T & kTaskNeutrality) && type != MICROSAT && (!genotypic || (phaseKnown && R == 0))) {
        if ((T & kTaskFuFs) && (type == DNA || type == RFLP)) store_fs(writer.pops());
        writer.section_c();
    }
    if ((T & kTaskMismatch) && (type == DNA || type == RFLP) && (!genotypic || phaseKnown)) {
        writer.section_d();
    }
    return 1;
}
