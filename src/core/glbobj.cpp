#include "core/glbobj.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "core/errors.h"
#include "core/sumstat.h"

// Construction order matters to the profile readers and to main: the
// defaults and the summary-statistics object come up together here.
my_string UsedHaplListDefault("NONE");
my_string RecessiveAlleleDefault("null");
TSumStat SumStat;

my_string _batch_dir;
char DistanceNames[10][40];

int _GENE_DIVERSITY_ = 0, _NUCLEOTIDE_COMPOSITION_ = 0, _MOLECULAR_DIVERSITY_ = 0, _MISMATCH_ = 0,
    _THETA_ = 0, _LINKAGE_DISEQUILIBRIUM_ = 0, _HARDY_WEINBERG_ = 0, _TAJIMA_ = 0, _FU_FS_ = 0,
    _EWENS_WATTERSON_ = 0, _CHAKRABORTY_ = 0, _PAIRWISE_DIST_ = 0, _AMOVA_RES_ = 0,
    _ALLELE_FREQS_ = 0, _DETECT_SELECTION_ = 0;

TBatchStream *ofs_gen_div = nullptr, *ofs_nuc_comp = nullptr, *ofs_mol_div = nullptr,
             *ofs_mismatch = nullptr, *ofs_mismatch_sp3 = nullptr, *ofs_mismatch_sp4 = nullptr,
             *ofs_only_mismatch = nullptr, *ofs_theta = nullptr, *ofs_link_dis = nullptr,
             *ofs_link_dis_pro = nullptr, *ofs_link_dis_pro_inbreeding = nullptr,
             *ofs_distrib_LD = nullptr, *ofs_HW = nullptr, *ofs_tajima = nullptr,
             *ofs_fu_fs = nullptr, *ofs_ewens_watt = nullptr, *ofs_chakra = nullptr,
             *ofs_pairw_dist = nullptr, *ofs_FST_dist = nullptr, *ofs_varComp_dist = nullptr,
             *ofs_pairw_diffs = nullptr, *ofs_tau_uneq = nullptr, *ofs_concest = nullptr,
             *ofs_slatkins = nullptr, *ofs_NM_vals = nullptr, *ofs_amova_res = nullptr,
             *ofs_selection_res = nullptr, *ofs_allele_freqs = nullptr;

// ---- switches and streams -------------------------------------------------

namespace {

struct Switch {
    const char* keyword;
    int* flag;
};

const Switch kSwitches[] = {
    {"_GENE_DIVERSITY_", &_GENE_DIVERSITY_},
    {"_NUCLEOTIDE_COMPOSITION_", &_NUCLEOTIDE_COMPOSITION_},
    {"_MOLECULAR_DIVERSITY_", &_MOLECULAR_DIVERSITY_},
    {"_MISMATCH_", &_MISMATCH_},
    {"_THETA_", &_THETA_},
    {"_LINKAGE_DISEQUILIBRIUM_", &_LINKAGE_DISEQUILIBRIUM_},
    {"_HARDY_WEINBERG_", &_HARDY_WEINBERG_},
    {"_TAJIMA_", &_TAJIMA_},
    {"_FU_FS_", &_FU_FS_},
    {"_EWENS_WATTERSON_", &_EWENS_WATTERSON_},
    {"_CHAKRABORTY_", &_CHAKRABORTY_},
    {"_PAIRWISE_DIST_", &_PAIRWISE_DIST_},
    {"_AMOVA_RES_", &_AMOVA_RES_},
    {"_ALLELE_FREQS_", &_ALLELE_FREQS_},
    {"_DETECT_SELECTION_", &_DETECT_SELECTION_},
};

// One batch file: its switch, stream, mode, banner and opening lines. The
// opening text is written as given; "\n" ends each of its lines.
struct BatchFile {
    int* flag;
    TBatchStream** stream;
    const char* file;
    bool append;
    bool banner;
    const char* opening;
};

const char* const kPairHead = "\tfile_name\n";

const BatchFile kBatchFiles[] = {
    {&_GENE_DIVERSITY_, &ofs_gen_div, "gen_div.sum", true, true,
     "Gene diversity indices:\n"
     "file_name\tpop_name\tnb_gene_copies\tnb_haplotypes\t[orig_nb_haplotypes]\tnum_loci\t"
     "_nb_usable_loci\t_nb_pol_sites\tgene_diversity\n"},
    {&_NUCLEOTIDE_COMPOSITION_, &ofs_nuc_comp, "nucl_comp.sum", true, true,
     "Nucleotide composition\nfile_name\tpop_name\tC\tT\tA\tG\tsum(CTAG)\n"},
    {&_MOLECULAR_DIVERSITY_, &ofs_mol_div, "mold_div.sum", true, true,
     "Molecular diversity indices\n"
     "file_name\tpop_name\tindel_w\tts_w\ttv_w\tmiss_lev\t#ts_s\t#tv_s\t#subs_s\t#del_s\t#pol_s\t"
     "#nucl_s\t#usa_loci\tdist_met\tgamma_a\tmol_div\tnucl_div\n"},
    {&_MISMATCH_, &ofs_mismatch, "mismatch.sum", true, true,
     "Mismatch distribution\n"
     "file_name\tpop_name\tDistance\tgamma_a\tmean\tvariance\ttheta0\ttau\ttheta1\t"
     "Mismatch distribution starting from the zero difference class\n"},
    {&_MISMATCH_, &ofs_mismatch_sp3, "mismatch_sp3.sum", true, true,
     "Mismatch distribution\n"
     "file_name\tpop_name\tDistance\tgamma_a\tmean\tvariance\ttau\ttheta\tM\t"
     "Mismatch distribution starting from the zero difference class\n"},
    {&_MISMATCH_, &ofs_mismatch_sp4, "mismatch_sp4.sum", true, true,
     "Mismatch distribution\n"
     "file_name\tpop_name\tDistance\tgamma_a\tmean\tvariance\ttheta0\ttau\ttheta\tM\t"
     "Mismatch distribution starting from the zero difference class\n"},
    {&_MISMATCH_, &ofs_only_mismatch, "only_mismatch_sp.txt", false, false,
     "Mismatch distributions\n"},
    {&_THETA_, &ofs_theta, "theta.sum", true, true, kPairHead},
    {&_LINKAGE_DISEQUILIBRIUM_, &ofs_link_dis, "link_dis.sum", true, true,
     "Linkage disequilibrium indices\nalpha_lev\ty\t#usable_loci\n"},
    {&_LINKAGE_DISEQUILIBRIUM_, &ofs_link_dis_pro, "l_d_pro.sum", true, true,
     "Linkage disequilibrium probabilities\n"
     "file_name\tpop_name\tloc_1\tloc_2\t#resampl\tl_d_proba\ts.d.\n"},
    {&_LINKAGE_DISEQUILIBRIUM_, &ofs_link_dis_pro_inbreeding, "l_d_proIBD.sum", true, true,
     "Linkage disequilibrium likelihood ration test with inbreeding\n"
     "file_name\tpop_name\tComp_inbreeding \tlnLHoodLDf \tf_coeff_LD \tlnLHoodLEf \tf_coeff_LE\t"
     "Chi2f \tdf \tP_Chi2f\tComp_inbreeding \tlnLHoodLDf \tf_coeff_LD \tlnLHoodLE \tf_coeff_LE\t"
     "Chi2 \tdf \tP_Chi2\t\tP_Chi2_resamp\tnum_boot\n"},
    {&_LINKAGE_DISEQUILIBRIUM_, &ofs_distrib_LD, "l_d_val.sum", true, true,
     "Linkage disequilibrium values\n"
     "file_name\tpop_name\tloc_1\tloc_2\tD\tDprime\tD_hedrick\tR\tR2\tR2_hedrick\n"},
    {&_HARDY_WEINBERG_, &ofs_HW, "hw.sum", true, true,
     "file_name\tpop_name\nlocus\tHetObs\tHetExp\tHWEPval\tdeltaPval\n"},
    {&_TAJIMA_, &ofs_tajima, "tajima.sum", true, true,
     "Tajima's D indices:\n"
     "file_name\tpop_name\tnum gene copies\tnum polym sites\ttheta_S\ttheta_pi\tTajima's D\t"
     "P-value beta approx.\tP-value simul.\tProb(Simulated D <= 0)\tNum. simulations\n"},
    {&_FU_FS_, &ofs_fu_fs, "fu_fs.sum", true, true,
     "file_name\tpop_name\tNo. of Genes copies\tNo. of Haplotypes\tTheta\tFs\t"
     "Prob(sim_Fs <=obs_Fs)\tP( Fs <= 0\tNo. Simulations\n"},
    {&_EWENS_WATTERSON_, &ofs_ewens_watt, "ewens.sum", true, true,
     "Ewens-Watterson neutrality test indices\n"
     "file_name\tpop_name\tnb_genes\t[nb_orig_hapl]\tnb_#all\tobs_F\texp_F\tp_Ewens_Watt\t"
     "p_exact_Slatkin\n"},
    {&_CHAKRABORTY_, &ofs_chakra, "chakra.sum", true, true,
     "Chakraborty's neutrality test indices\n"
     "file_name\tpop_name\tnb_genes\tnb_haplotypes\thomozygosity\texp_k(hom)\tp_k_all\t"
     "p_>=k_all\n"},
    {&_PAIRWISE_DIST_, &ofs_pairw_dist, "pairdist.sum", true, true, kPairHead},
    {&_PAIRWISE_DIST_, &ofs_FST_dist, "FSTdist.sum", true, true, kPairHead},
    {&_PAIRWISE_DIST_, &ofs_varComp_dist, "VCompdist.sum", true, true, "\n"},
    {&_PAIRWISE_DIST_, &ofs_pairw_diffs, "pairdiff.sum", true, true, kPairHead},
    {&_PAIRWISE_DIST_, &ofs_tau_uneq, "tau_uneq.sum", true, true, kPairHead},
    {&_PAIRWISE_DIST_, &ofs_concest, "coanst_c.sum", true, true, kPairHead},
    {&_PAIRWISE_DIST_, &ofs_slatkins, "slatkin.sum", true, true, kPairHead},
    {&_PAIRWISE_DIST_, &ofs_NM_vals, "NM_value.sum", true, true, kPairHead},
    {&_AMOVA_RES_, &ofs_amova_res, "amovares.sum", true, false,
     "\nAMOVA computations ...\nfile_name\n"},
    {&_DETECT_SELECTION_, &ofs_selection_res, "selectionDetection.sum", true, false,
     "\nDetection of loci under selection:\n"
     "fileName\tnumSims\tNumTestedLoci\tnumLowFSTLociBelow_1e-3\tnumLowFSTLociBelow_5e-3\t"
     "numLowFSTLociBelow_1e-2\tnumLowFSTLociBelow_2.5e-2\tnumLociBelow_5e-2\t"
     "numHighFCTLociBelow_1e-3\tnumHighFCTLociBelow_5e-3\tnumHighFCTLociBelow_1e-2\t"
     "numHighFCTLociBelow_2.5e-2\tnumHighFCTLociBelow_5e-2\tnumLowFCTLociBelow_1e-3\t"
     "numLowFCTLociBelow_5e-3\tnumLowFCTLociBelow_1e-2\tnumLowFCTLociBelow_2.5e-2\t"
     "numLociBelow_5e-2\tnumHighFCTLociBelow_1e-3\tnumHighFCTLociBelow_5e-3\t"
     "numHighFCTLociBelow_1e-2\tnumHighFCTLociBelow_2.5e-2\tnumHighFCTLociBelow_5e-2\n"},
    {&_ALLELE_FREQS_, &ofs_allele_freqs, "allele_freqs.sum", true, true,
     "Allele frequencies\nfile_name\n"
     "Population 1 id\tFreq. all. 1\tFreq. all. 2\t...\tPopulation 2 id\tFreq. all. 1\t"
     "Freq. all. 2\t...\n"},
};

const char* const kDistanceNames[9] = {
    "Pairwise difference",
    "Jukes and Cantor",
    "Kimura 2P",
    "Proportion of difference",
    "Tajima and Nei",
    "Tamura",
    "Tamura and Nei",
    "No. of different alleles (FST)",
    "Sum of squared size difference (RST)",
};

}  // namespace

void read_global_flags(const char* directory) {
    for (const Switch& s : kSwitches) *s.flag = 0;
    std::string path = directory ? directory : "";
    path += "glbstreams.txt";
    std::ifstream in(path.c_str());
    if (!in) return;
    // The text type's line reader bounds every line; a line past its limit
    // ends the reading.
    my_string line;
    line.read_line(in);  // the first line is a title
    for (int i = 0; i < 200 && in.good(); ++i) {
        line.read_line(in);
        line.to_upper();
        for (const Switch& s : kSwitches)
            if (line.contains(s.keyword)) *s.flag = 1;
    }
}

void initialize_morvelon_global_objects() {
    if (E.logFile) _AOS_ = E.logFile;  // else keep the start-up sink
    _batch_dir = "";
    for (int i = 0; i < 10; ++i) DistanceNames[i][0] = '\0';
    for (int i = 0; i < 9; ++i) {
        std::strncpy(DistanceNames[i], kDistanceNames[i], 39);
        DistanceNames[i][39] = '\0';
    }
    const std::string banner =
        "\n\n" + std::string(67, '-') + "\nMorvelon batch run summary file\n";
    for (const BatchFile& b : kBatchFiles) {
        if (*b.stream) continue;  // already open: never leak or reopen
        if (!*b.flag) continue;
        std::string path = std::string(_batch_dir.str ? _batch_dir.str : "") + b.file;
        TBatchStream* s = new TBatchStream(path.c_str(), b.append);
        // Banner and heading in one piece, so that they reach the file in one
        // write even while other processes append to it.
        *s << (b.banner ? banner + b.opening : std::string(b.opening));
        s->flush();
        *b.stream = s;
    }
}

void close_all_global_streams() {
    for (const BatchFile& b : kBatchFiles) {
        if (!*b.stream) continue;
        (*b.stream)->close();
        delete *b.stream;
        *b.stream = nullptr;
    }
}

char* MorvelonExeDirectory = nullptr;
char* proj_file = nullptr;
char* set_file = nullptr;
char* run_file = nullptr;
int numSamplesAnalysed = 0;
