/*
 * Keeps the process-wide batch and run records, and drives the summary files that a batch run adds
 * to. Two tables steer it: one ties keywords to flags in the batch record, the other ties flags to
 * files, streams and headings. read_global_flags sets the flags from glbstreams.txt and must run
 * before initialize_morvelon_global_objects, which opens a stream for each file whose flag is set.
 * Rows are then pushed out by write_batch_lines and the streams ended by close_all_global_streams,
 * both of which report files not written whole. reset_core_state puts the shared state back for
 * another run in the same process.
 */
#include "core/glbobj.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <new>
#include <unistd.h>

#include "core/errors.h"
#include "core/escape.h"
#include "core/html_out.h"
#include "core/nearest_word.h"
#include "core/parse.h"
#include "core/public.h"
#include "core/resfile.h"
#include "core/sumstat.h"
#include "core/text_lines.h"

// Construction order matters to the profile readers and to main: the
// defaults and the summary-statistics object come up together here.
my_string UsedHaplListDefault("NONE");
my_string RecessiveAlleleDefault("null");
TSumStat SumStat;

// Ten slots of 39 characters and a NUL. initialize_morvelon_global_objects fills nine and leaves
// the last one empty.
char DistanceNames[10][40];

BatchRecord batch_record;
RunRecord run_record;

// This and the names that follow are references into the two records, not copies: a write through
// either form is seen through the other, and resetting a record changes what the plain names show.
my_string& _batch_dir = batch_record._batch_dir;

int& _GENE_DIVERSITY_ = batch_record._GENE_DIVERSITY_;
int& _NUCLEOTIDE_COMPOSITION_ = batch_record._NUCLEOTIDE_COMPOSITION_;
int& _MOLECULAR_DIVERSITY_ = batch_record._MOLECULAR_DIVERSITY_;
int& _MISMATCH_ = batch_record._MISMATCH_;
int& _THETA_ = batch_record._THETA_;
int& _LINKAGE_DISEQUILIBRIUM_ = batch_record._LINKAGE_DISEQUILIBRIUM_;
int& _HARDY_WEINBERG_ = batch_record._HARDY_WEINBERG_;
int& _TAJIMA_ = batch_record._TAJIMA_;
int& _FU_FS_ = batch_record._FU_FS_;
int& _EWENS_WATTERSON_ = batch_record._EWENS_WATTERSON_;
int& _CHAKRABORTY_ = batch_record._CHAKRABORTY_;
int& _PAIRWISE_DIST_ = batch_record._PAIRWISE_DIST_;
int& _AMOVA_RES_ = batch_record._AMOVA_RES_;
int& _ALLELE_FREQS_ = batch_record._ALLELE_FREQS_;
int& _DETECT_SELECTION_ = batch_record._DETECT_SELECTION_;

// References to the pointers themselves, so when close_streams sets a record's pointer to null,
// the plain name reads null too.
TBatchStream*& ofs_gen_div = batch_record.ofs_gen_div;
TBatchStream*& ofs_nuc_comp = batch_record.ofs_nuc_comp;
TBatchStream*& ofs_mol_div = batch_record.ofs_mol_div;
TBatchStream*& ofs_mismatch = batch_record.ofs_mismatch;
TBatchStream*& ofs_mismatch_sp3 = batch_record.ofs_mismatch_sp3;
TBatchStream*& ofs_mismatch_sp4 = batch_record.ofs_mismatch_sp4;
TBatchStream*& ofs_only_mismatch = batch_record.ofs_only_mismatch;
TBatchStream*& ofs_theta = batch_record.ofs_theta;
TBatchStream*& ofs_link_dis = batch_record.ofs_link_dis;
TBatchStream*& ofs_link_dis_pro = batch_record.ofs_link_dis_pro;
TBatchStream*& ofs_link_dis_pro_inbreeding = batch_record.ofs_link_dis_pro_inbreeding;
TBatchStream*& ofs_distrib_LD = batch_record.ofs_distrib_LD;
TBatchStream*& ofs_HW = batch_record.ofs_HW;
TBatchStream*& ofs_tajima = batch_record.ofs_tajima;
TBatchStream*& ofs_fu_fs = batch_record.ofs_fu_fs;
TBatchStream*& ofs_ewens_watt = batch_record.ofs_ewens_watt;
TBatchStream*& ofs_chakra = batch_record.ofs_chakra;
TBatchStream*& ofs_pairw_dist = batch_record.ofs_pairw_dist;
TBatchStream*& ofs_FST_dist = batch_record.ofs_FST_dist;
TBatchStream*& ofs_varComp_dist = batch_record.ofs_varComp_dist;
TBatchStream*& ofs_pairw_diffs = batch_record.ofs_pairw_diffs;
TBatchStream*& ofs_tau_uneq = batch_record.ofs_tau_uneq;
TBatchStream*& ofs_concest = batch_record.ofs_concest;
TBatchStream*& ofs_slatkins = batch_record.ofs_slatkins;
TBatchStream*& ofs_NM_vals = batch_record.ofs_NM_vals;
TBatchStream*& ofs_amova_res = batch_record.ofs_amova_res;
TBatchStream*& ofs_selection_res = batch_record.ofs_selection_res;
TBatchStream*& ofs_allele_freqs = batch_record.ofs_allele_freqs;

char*& MorvelonExeDirectory = run_record.MorvelonExeDirectory;
char*& proj_file = run_record.proj_file;
char*& set_file = run_record.set_file;
char*& run_file = run_record.run_file;
int& numSamplesAnalysed = run_record.numSamplesAnalysed;

// ---- switches and streams -------------------------------------------------

namespace {

// The flag is a member pointer rather than an address, so one table serves the global record as
// well as whichever record reset() is called on.
struct Switch {
    const char* keyword;
    int BatchRecord::*flag;
};

// Keywords must be in upper case, since lines are upper-cased before the search. A row's position
// matters as well: nearest_switch uses an index into the list of cores as an index into this
// table.
const Switch kSwitches[] = {
    {"_GENE_DIVERSITY_", &BatchRecord::_GENE_DIVERSITY_},
    {"_NUCLEOTIDE_COMPOSITION_", &BatchRecord::_NUCLEOTIDE_COMPOSITION_},
    {"_MOLECULAR_DIVERSITY_", &BatchRecord::_MOLECULAR_DIVERSITY_},
    {"_MISMATCH_", &BatchRecord::_MISMATCH_},
    {"_THETA_", &BatchRecord::_THETA_},
    {"_LINKAGE_DISEQUILIBRIUM_", &BatchRecord::_LINKAGE_DISEQUILIBRIUM_},
    {"_HARDY_WEINBERG_", &BatchRecord::_HARDY_WEINBERG_},
    {"_TAJIMA_", &BatchRecord::_TAJIMA_},
    {"_FU_FS_", &BatchRecord::_FU_FS_},
    {"_EWENS_WATTERSON_", &BatchRecord::_EWENS_WATTERSON_},
    {"_CHAKRABORTY_", &BatchRecord::_CHAKRABORTY_},
    {"_PAIRWISE_DIST_", &BatchRecord::_PAIRWISE_DIST_},
    {"_AMOVA_RES_", &BatchRecord::_AMOVA_RES_},
    {"_ALLELE_FREQS_", &BatchRecord::_ALLELE_FREQS_},
    {"_DETECT_SELECTION_", &BatchRecord::_DETECT_SELECTION_},
};

// One batch file: its switch, stream, mode, banner and opening lines. The
// opening text is written as given; "\n" ends each of its lines.
struct BatchFile {
    // Rows may share a flag: _MISMATCH_ governs four files and _PAIRWISE_DIST_ eight.
    int BatchRecord::*flag;
    // Names the record's pointer for this file; null there means the file is not open.
    TBatchStream* BatchRecord::*stream;
    const char* file;
    bool append;
    // Independent of append: amovares.sum is appended to but has no banner.
    bool banner;
    const char* opening;
};

// Starts with a tab, so the first column of these tables has no heading.
const char* const kPairHead = "\tfile_name\n";

// The order of the rows is the order in which files are listed, opened, flushed and closed. A new
// row needs a stream member of its own, because initialize_morvelon_global_objects skips a row
// whose stream is already set.
const BatchFile kBatchFiles[] = {
    {&BatchRecord::_GENE_DIVERSITY_, &BatchRecord::ofs_gen_div, "gen_div.sum", true, true,
     "Gene diversity indices:\n"
     "file_name\tpop_name\tnb_gene_copies\tnb_haplotypes\t[orig_nb_haplotypes]\tnum_loci\t"
     "_nb_usable_loci\t_nb_pol_sites\tgene_diversity\n"},
    {&BatchRecord::_NUCLEOTIDE_COMPOSITION_, &BatchRecord::ofs_nuc_comp, "nucl_comp.sum", true,
     true, "Nucleotide composition\nfile_name\tpop_name\tC\tT\tA\tG\tsum(CTAG)\n"},
    {&BatchRecord::_MOLECULAR_DIVERSITY_, &BatchRecord::ofs_mol_div, "mold_div.sum", true, true,
     "Molecular diversity indices\n"
     "file_name\tpop_name\tindel_w\tts_w\ttv_w\tmiss_lev\t#ts_s\t#tv_s\t#subs_s\t#del_s\t#pol_s\t"
     "#nucl_s\t#usa_loci\tdist_met\tgamma_a\tmol_div\tnucl_div\n"},
    {&BatchRecord::_MISMATCH_, &BatchRecord::ofs_mismatch, "mismatch.sum", true, true,
     "Mismatch distribution\n"
     "file_name\tpop_name\tDistance\tgamma_a\tmean\tvariance\ttheta0\ttau\ttheta1\t"
     "Mismatch distribution starting from the zero difference class\n"},
    {&BatchRecord::_MISMATCH_, &BatchRecord::ofs_mismatch_sp3, "mismatch_sp3.sum", true, true,
     "Mismatch distribution\n"
     "file_name\tpop_name\tDistance\tgamma_a\tmean\tvariance\ttau\ttheta\tM\t"
     "Mismatch distribution starting from the zero difference class\n"},
    {&BatchRecord::_MISMATCH_, &BatchRecord::ofs_mismatch_sp4, "mismatch_sp4.sum", true, true,
     "Mismatch distribution\n"
     "file_name\tpop_name\tDistance\tgamma_a\tmean\tvariance\ttheta0\ttau\ttheta\tM\t"
     "Mismatch distribution starting from the zero difference class\n"},
    {&BatchRecord::_MISMATCH_, &BatchRecord::ofs_only_mismatch, "only_mismatch_sp.txt", false,
     false, "Mismatch distributions\n"},
    {&BatchRecord::_THETA_, &BatchRecord::ofs_theta, "theta.sum", true, true, kPairHead},
    {&BatchRecord::_LINKAGE_DISEQUILIBRIUM_, &BatchRecord::ofs_link_dis, "link_dis.sum", true, true,
     "Linkage disequilibrium indices\nalpha_lev\ty\t#usable_loci\n"},
    {&BatchRecord::_LINKAGE_DISEQUILIBRIUM_, &BatchRecord::ofs_link_dis_pro, "l_d_pro.sum", true,
     true,
     "Linkage disequilibrium probabilities\n"
     "file_name\tpop_name\tloc_1\tloc_2\t#resampl\tl_d_proba\ts.d.\n"},
    {&BatchRecord::_LINKAGE_DISEQUILIBRIUM_, &BatchRecord::ofs_link_dis_pro_inbreeding,
     "l_d_proIBD.sum", true, true,
     "Linkage disequilibrium likelihood ration test with inbreeding\n"
     "file_name\tpop_name\tComp_inbreeding \tlnLHoodLDf \tf_coeff_LD \tlnLHoodLEf \tf_coeff_LE\t"
     "Chi2f \tdf \tP_Chi2f\tComp_inbreeding \tlnLHoodLDf \tf_coeff_LD \tlnLHoodLE \tf_coeff_LE\t"
     "Chi2 \tdf \tP_Chi2\t\tP_Chi2_resamp\tnum_boot\n"},
    {&BatchRecord::_LINKAGE_DISEQUILIBRIUM_, &BatchRecord::ofs_distrib_LD, "l_d_val.sum", true,
     true,
     "Linkage disequilibrium values\n"
     "file_name\tpop_name\tloc_1\tloc_2\tD\tDprime\tD_hedrick\tR\tR2\tR2_hedrick\n"},
    {&BatchRecord::_HARDY_WEINBERG_, &BatchRecord::ofs_HW, "hw.sum", true, true,
     "file_name\tpop_name\nlocus\tHetObs\tHetExp\tHWEPval\tdeltaPval\n"},
    {&BatchRecord::_TAJIMA_, &BatchRecord::ofs_tajima, "tajima.sum", true, true,
     "Tajima's D indices:\n"
     "file_name\tpop_name\tnum gene copies\tnum polym sites\ttheta_S\ttheta_pi\tTajima's D\t"
     "P-value beta approx.\tP-value simul.\tProb(Simulated D <= 0)\tNum. simulations\n"},
    {&BatchRecord::_FU_FS_, &BatchRecord::ofs_fu_fs, "fu_fs.sum", true, true,
     "file_name\tpop_name\tNo. of Genes copies\tNo. of Haplotypes\tTheta\tFs\t"
     "Prob(sim_Fs <=obs_Fs)\tP( Fs <= 0\tNo. Simulations\n"},
    {&BatchRecord::_EWENS_WATTERSON_, &BatchRecord::ofs_ewens_watt, "ewens.sum", true, true,
     "Ewens-Watterson neutrality test indices\n"
     "file_name\tpop_name\tnb_genes\t[nb_orig_hapl]\tnb_#all\tobs_F\texp_F\tp_Ewens_Watt\t"
     "p_exact_Slatkin\n"},
    {&BatchRecord::_CHAKRABORTY_, &BatchRecord::ofs_chakra, "chakra.sum", true, true,
     "Chakraborty's neutrality test indices\n"
     "file_name\tpop_name\tnb_genes\tnb_haplotypes\thomozygosity\texp_k(hom)\tp_k_all\t"
     "p_>=k_all\n"},
    {&BatchRecord::_PAIRWISE_DIST_, &BatchRecord::ofs_pairw_dist, "pairdist.sum", true, true,
     kPairHead},
    {&BatchRecord::_PAIRWISE_DIST_, &BatchRecord::ofs_FST_dist, "FSTdist.sum", true, true,
     kPairHead},
    {&BatchRecord::_PAIRWISE_DIST_, &BatchRecord::ofs_varComp_dist, "VCompdist.sum", true, true,
     "\n"},
    {&BatchRecord::_PAIRWISE_DIST_, &BatchRecord::ofs_pairw_diffs, "pairdiff.sum", true, true,
     kPairHead},
    {&BatchRecord::_PAIRWISE_DIST_, &BatchRecord::ofs_tau_uneq, "tau_uneq.sum", true, true,
     kPairHead},
    {&BatchRecord::_PAIRWISE_DIST_, &BatchRecord::ofs_concest, "coanst_c.sum", true, true,
     kPairHead},
    {&BatchRecord::_PAIRWISE_DIST_, &BatchRecord::ofs_slatkins, "slatkin.sum", true, true,
     kPairHead},
    {&BatchRecord::_PAIRWISE_DIST_, &BatchRecord::ofs_NM_vals, "NM_value.sum", true, true,
     kPairHead},
    {&BatchRecord::_AMOVA_RES_, &BatchRecord::ofs_amova_res, "amovares.sum", true, false,
     "\nAMOVA computations ...\nfile_name\n"},
    {&BatchRecord::_DETECT_SELECTION_, &BatchRecord::ofs_selection_res, "selectionDetection.sum",
     true, false,
     "\nDetection of loci under selection:\n"
     "fileName\tnumSims\tNumTestedLoci\tnumLowFSTLociBelow_1e-3\tnumLowFSTLociBelow_5e-3\t"
     "numLowFSTLociBelow_1e-2\tnumLowFSTLociBelow_2.5e-2\tnumLociBelow_5e-2\t"
     "numHighFCTLociBelow_1e-3\tnumHighFCTLociBelow_5e-3\tnumHighFCTLociBelow_1e-2\t"
     "numHighFCTLociBelow_2.5e-2\tnumHighFCTLociBelow_5e-2\tnumLowFCTLociBelow_1e-3\t"
     "numLowFCTLociBelow_5e-3\tnumLowFCTLociBelow_1e-2\tnumLowFCTLociBelow_2.5e-2\t"
     "numLociBelow_5e-2\tnumHighFCTLociBelow_1e-3\tnumHighFCTLociBelow_5e-3\t"
     "numHighFCTLociBelow_1e-2\tnumHighFCTLociBelow_2.5e-2\tnumHighFCTLociBelow_5e-2\n"},
    {&BatchRecord::_ALLELE_FREQS_, &BatchRecord::ofs_allele_freqs, "allele_freqs.sum", true, true,
     "Allele frequencies\nfile_name\n"
     "Population 1 id\tFreq. all. 1\tFreq. all. 2\t...\tPopulation 2 id\tFreq. all. 1\t"
     "Freq. all. 2\t...\n"},
};

// An entry may have up to 39 characters; a longer one would be cut when copied into DistanceNames.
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

// The pointers lead to string literals, so they stay valid for the whole program and the caller
// frees nothing.
std::vector<const char*> batch_switch_keywords() {
    std::vector<const char*> words;
    for (const Switch& s : kSwitches) words.push_back(s.keyword);
    return words;
}

// Lists every file, switched on or not, and reads no flag. The opening text comes without the
// banner, which is put in front only when a file is opened.
std::vector<TBatchFileInfo> batch_files() {
    std::vector<TBatchFileInfo> files;
    for (const BatchFile& b : kBatchFiles) {
        // The two tables meet through equal member pointers. The empty word would remain for a
        // file whose flag had no keyword.
        const char* keyword = "";
        for (const Switch& s : kSwitches)
            if (s.flag == b.flag) keyword = s.keyword;
        files.push_back({keyword, b.file, b.opening});
    }
    return files;
}

namespace {

// A keyword without the underscores that stand at its ends
// ("GENE_DIVERSITY"): what a misspelt switch is compared with, so that a
// word that lost an end underscore is as near as one that lost a letter.
std::string switch_core(const std::string& word) {
    // Only the ends are trimmed: "_FU_FS_" has its first other character at 1 and its last at 5,
    // which gives the five characters "FU_FS". A word made of underscores and hyphens alone gives
    // an empty string.
    const size_t b = word.find_first_not_of("_-");
    if (b == std::string::npos) return std::string();
    return word.substr(b, word.find_last_not_of("_-") - b + 1);
}

// The switches' cores and the search among them, built once.
struct SwitchCores {
    // The three members must stay in this order, as members are initialised in the order of
    // declaration: words takes pointers into the strings of cores, and known is built from words.
    // For the same reason cores must not change afterwards, and a copy of the object would still
    // point into the first one.
    std::vector<std::string> cores;
    std::vector<const char*> words;
    TNearestWord known;
    static std::vector<std::string> of_switches() {
        std::vector<std::string> c;
        // Kept in the order of kSwitches, so that index i means the same switch in both.
        for (const Switch& s : kSwitches) c.push_back(switch_core(s.keyword));
        return c;
    }
    static std::vector<const char*> pointers(const std::vector<std::string>& texts) {
        std::vector<const char*> p;
        for (const std::string& text : texts) p.push_back(text.c_str());
        return p;
    }
    SwitchCores() : cores(of_switches()), words(pointers(cores)), known(words) {}
};

// The switch nearest to a word that is none, by their cores; null when none
// is near.
const char* nearest_switch(const std::string& word) {
    // Built on the first call, so a run whose file holds no doubtful word never builds it.
    static const SwitchCores table;
    // The word must already be in upper case, like the cores it is compared with.
    const int i = table.known.nearest_index(switch_core(word));
    return i < 0 ? nullptr : kSwitches[i].keyword;
}

// Notes each word of an upper-cased line that holds no switch but is
// written like one: a word with an underscore that has one at both ends
// ("_GENE_DIVERSTY_"), or is near a switch ("GENE_DIVERSITY",
// "_HARDY_WEINBERG", "_GENE-DIVERSITY_"). The batch file the user meant
// would be missing without a word. Words without an underscore ("Tajima",
// "mismatch") are taken for the text they most often are.
void note_unknown_switches(const std::string& written, const std::string& upper, int lineNumber) {
    std::vector<BatchRecord::Unknown>& unknown = batch_record.unknownSwitches;
    // The spans are found in the upper-cased line but also used to cut the written one. That works
    // because upper-casing swaps byte for byte and the caller passes both at the same length.
    for (const TWordSpan& span : keyword_file_words(upper)) {
        const std::string word = upper.substr(span.start, span.length);
        // Besides words without an underscore, this drops rulers such as "_____" or "-_-", which
        // have nothing left to compare.
        if (word.find('_') == std::string::npos || switch_core(word).empty()) continue;
        bool holdsSwitch = false;
        // The same substring test as in read_global_flags: "X_THETA_Y" has already raised the flag
        // of _THETA_, so it is not reported as unknown.
        for (const Switch& s : kSwitches)
            if (word.find(s.keyword) != std::string::npos) holdsSwitch = true;
        if (holdsSwitch) continue;
        const bool switchForm = word.size() >= 3 && word.front() == '_' && word.back() == '_';
        // A word with an underscore at both ends is noted even if no keyword is near it; any other
        // word needs a near one.
        if (!switchForm && nearest_switch(word) == nullptr) continue;
        bool noted = false;
        for (const BatchRecord::Unknown& u : unknown) {
            std::string seen = u.word;
            for (char& c : seen)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (seen == word) noted = true;
        }
        // Stored as the user wrote it, so that the message can be matched with the file.
        if (!noted) unknown.push_back({written.substr(span.start, span.length), lineNumber});
    }
}

}  // namespace

std::vector<std::string> unknown_switch_notices() {
    const std::vector<BatchRecord::Unknown>& unknown = batch_record.unknownSwitches;
    // The notes on whole lines come first, then those on single words.
    std::vector<std::string> notices = batch_record.lineNotes.notices("glbstreams.txt");
    // Limits the words named one by one: with 12 unknown words, ten get a notice of their own and
    // a last one says "and 2 more words".
    const size_t kNamed = 10;
    for (size_t i = 0; i < unknown.size() && i < kNamed; ++i) {
        std::string n = "\"glbstreams.txt\" line " + std::to_string(unknown[i].line) + ": " +
                        excerpt(unknown[i].word) + " is no batch keyword and switches no file on";
        // The stored word keeps its case, whereas nearest_switch compares with upper-case cores.
        std::string upper = unknown[i].word;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (const char* nearest = nearest_switch(upper))
            n += std::string("; the nearest keyword is ") + nearest;
        notices.push_back(n);
    }
    if (unknown.size() > kNamed)
        notices.push_back("\"glbstreams.txt\": and " + std::to_string(unknown.size() - kNamed) +
                          " more words that are no batch keyword");
    return notices;
}

void read_global_flags(const char* directory) {
    // Everything an earlier call left is cleared before the file is tried, so a file that cannot
    // be opened leaves all switches off and no old notes behind.
    for (const Switch& s : kSwitches) batch_record.*s.flag = 0;
    batch_record.unknownSwitches.clear();
    batch_record.lineNotes.clear();
    batch_record.nulLine = 0;
    // The file name is joined on directly, so a directory must come with its closing separator.
    // Null counts as an empty prefix and gives a path relative to the current folder.
    std::string path = directory ? directory : "";
    path += "glbstreams.txt";
    // A pipe or device is never opened: no run may wait for a writer here.
    std::ifstream in;
    if (open_input_file(in, path.c_str()) != 0) return;
    // UTF-16 switches nothing on (the run names the file).
    TTextLines lines(in, kLongestTextLine);
    std::string written, upper;
    // The title, then 200 lines.
    const long long kLastLine = 201;
    bool title = true;
    while (lines.next(written) && lines.number() <= kLastLine) {
        const long long n = lines.number();
        // Ahead of the title test, so that a stray carriage return in the title is noted as well.
        if (lines.cr_between_texts()) batch_record.lineNotes.cr_inside(n);
        if (title) {
            title = false;
            continue;
        }
        // Without comments, a switch may stand anywhere on a line not held.
        if (lines.too_long()) {
            // A line over the limit is noted but not searched, so a keyword on it switches nothing
            // on.
            batch_record.lineNotes.too_long(n);
            continue;
        }
        // The written form is kept beside the upper-cased copy, because notices quote the user's
        // own spelling.
        upper = written;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // A NUL byte ends the text read, as it ends a C text.
        upper.erase(std::min(upper.find('\0'), upper.size()));
        // All switches are tried on each line, so one line can raise several. Flags are only
        // raised here, and a keyword found twice changes nothing.
        for (const Switch& s : kSwitches)
            if (upper.find(s.keyword) != std::string::npos) batch_record.*s.flag = 1;
        // Cut to the length of upper, which may have been shortened at a NUL byte; both strings
        // then end at the same place and the word spans fit either.
        note_unknown_switches(written.substr(0, upper.size()), upper, static_cast<int>(n));
    }
    if (lines.nul_line() <= kLastLine) batch_record.nulLine = static_cast<int>(lines.nul_line());
}

// Opens no batch file, but does replace the flags and notes in batch_record, as the file is read
// anew on each call.
std::vector<const char*> switched_on_batch_files(const char* directory) {
    read_global_flags(directory);
    std::vector<const char*> files;
    for (const BatchFile& b : kBatchFiles)
        if (batch_record.*b.flag) files.push_back(b.file);
    return files;
}

void initialize_morvelon_global_objects() {
    if (E.logFile) _AOS_ = E.logFile;  // else keep the start-up sink
    // Cleared before any path is built, so the files below are opened under their bare names,
    // relative to the current folder.
    _batch_dir = "";
    for (int i = 0; i < 10; ++i) DistanceNames[i][0] = '\0';
    for (int i = 0; i < 9; ++i) {
        // strncpy adds no NUL when the source fills all 39 characters; the next line sets one in
        // every case.
        std::strncpy(DistanceNames[i], kDistanceNames[i], 39);
        DistanceNames[i][39] = '\0';
    }
    const std::string banner =
        "\n\n" + std::string(67, '-') + "\nMorvelon batch run summary file\n";
    for (const BatchFile& b : kBatchFiles) {
        // A reference to the record's pointer, so that the assignment at the end of the loop
        // stores the stream there and under its plain global name.
        TBatchStream*& stream = batch_record.*b.stream;
        // Tested before the flag: a stream that is open stays open even if its switch has since
        // been turned off, and a second call writes no second banner.
        if (stream) continue;  // already open: never leak or reopen
        if (!(batch_record.*b.flag)) continue;
        std::string path = std::string(_batch_dir.str ? _batch_dir.str : "") + b.file;
        // Never written through a link planted at the name.
        TResultTarget target(path);
        // A refused target still gets a stream object, made with an empty name, so the record's
        // pointer is set and the error has somewhere to stay until noted() asks for it. The full
        // path is passed as well, whatever the target's state.
        TBatchStream* s = new TBatchStream(target.ok() ? target.name() : "", b.append,
                                           gathered_lines(), path.c_str());
        // Its rows would be lost: the run fails when its files are checked.
        if (!target.ok()) s->refuse(target.error());
        // Banner and heading in one piece, so that they reach the file in one
        // write even while other processes append to it, and at once, also
        // when the run's lines are gathered: the file shows the run from its
        // start, and takes its lock then.
        *s << (b.banner ? banner + b.opening : std::string(b.opening));
        s->write_lines();
        // From here the record owns the stream, and close_streams deletes it.
        stream = s;
    }
}

namespace {

// A batch file whose rows did not all go out is a result file not written
// whole: noted with its name as the user knows it.
bool noted(bool whole, const BatchFile& b, const TBatchStream& stream) {
    // Builds the name from the same folder and file parts as the opening did. The result is handed
    // back unchanged, so callers can combine it with those of the other files.
    if (!whole)
        note_result_file_failure(std::string(_batch_dir.str ? _batch_dir.str : "") + b.file,
                                 stream.error());
    return whole;
}

}  // namespace

bool close_all_global_streams() {
    bool whole = true;
    // The call stands to the left of && on purpose: with whole first, one failed file would make
    // the operator skip closing all the files after it. This pass leaves the objects alive,
    // because noted() still reads the error from them.
    for (const BatchFile& b : kBatchFiles)
        if (TBatchStream* stream = batch_record.*b.stream)
            whole = noted(stream->close(), b, *stream) && whole;
    // Only now are the objects deleted and the pointers set to null, so a later
    // initialize_morvelon_global_objects can open the files again.
    batch_record.close_streams();
    return whole;
}

bool write_batch_lines() {
    bool whole = true;
    // As when closing, one failure does not keep later files from being written. The streams stay
    // open, and files without one are passed over.
    for (const BatchFile& b : kBatchFiles)
        if (TBatchStream* stream = batch_record.*b.stream)
            whole = noted(stream->write_lines(), b, *stream) && whole;
    return whole;
}

// ---- the records' resets ----------------------------------------------------

void BatchRecord::close_streams() {
    for (const BatchFile& b : kBatchFiles) {
        // By reference, so that the null set below reaches the record. It makes a second call
        // harmless, since rows without a stream are skipped.
        TBatchStream*& stream = this->*b.stream;
        if (!stream) continue;
        // The result is dropped here. A caller who has to know whether the rows went out calls
        // close_all_global_streams first.
        stream->close();
        delete stream;
        stream = nullptr;
    }
}

void BatchRecord::reset() {
    // Streams still open are closed without any failure being noted, as this goes straight to
    // close_streams.
    close_streams();
    for (const Switch& s : kSwitches) this->*s.flag = 0;
    unknownSwitches.clear();
    lineNotes.clear();
    nulLine = 0;
    _batch_dir = "";
}

void RunRecord::reset() {
    // The record owns these four names, which must come from new[] or be null. They are freed
    // before the assignment below, which would otherwise overwrite the last pointers to them.
    for (char** name : {&MorvelonExeDirectory, &proj_file, &set_file, &run_file}) {
        delete[] * name;
        *name = nullptr;
    }
    *this = RunRecord();
}

void reset_core_state() {
    batch_record.reset();
    run_record.reset();
    // Its value arrays cannot be assigned: rebuilt in place.
    SumStat.~TSumStat();
    // The new object takes the same storage, so the name SumStat and addresses taken of it stay
    // usable. The destructor has to run first, or whatever the old object held would not be
    // released.
    new (&SumStat) TSumStat();
    // Every distance name is empty from here until initialize_morvelon_global_objects copies them
    // in again.
    std::memset(DistanceNames, 0, sizeof DistanceNames);
    reset_reporter();
    reset_random_stream();
    reset_factorial_caches();
    reset_result_file_failures();
    release_working_folder();
    setVxlRunString("");
    take_tree_script();  // drops a tree script still being collected
}
