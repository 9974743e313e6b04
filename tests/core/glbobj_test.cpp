/*
 * Checks how a switch file turns on global flags and how those flags decide which batch summary
 * files are opened, with which opening lines. The flags are read first, then the global objects
 * are initialised, which opens the files in the working directory, and closing the streams brings
 * their text to disk. Flags and streams are process-wide, so each test has to set the state it
 * relies on and leave no stream open for the next. The line buffering of a batch stream and the
 * filled name tables are checked separately.
 */
#include "core/glbobj.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../support/in_child.h"
#include "../support/test_support.h"

namespace {

class GlbObj : public ::testing::Test {
protected:
    // The batch streams are globals and outlive the fixture, so they are closed after each test,
    // also when an assertion has ended the body early.
    void TearDown() override { close_all_global_streams(); }
    void writeSwitches(const std::string& text) {
        test_support::write_file(dir + "glbstreams.txt", text);
    }
    static std::string read(const std::string& p) { return test_support::read_file(p); }
    test_support::ScratchDir scratch{"glbobj"};
    // Declared after scratch because members are initialised in declaration order and this one
    // reads its path. The slash at the end is needed: file names are appended to it directly, here
    // and in the calls that pass it as the folder.
    const std::string dir = scratch.path() + "/";
};

TEST_F(GlbObj, SwitchFileLinesSetTheirKeywords) {
    std::string lines200;
    for (int i = 0; i < 199; ++i) lines200 += "nothing here\n";
    struct Case {
        const char* what;
        std::string text;
        // Flags expected to be 1 and 0 after the read; a null pointer means that side is not
        // checked for the case.
        int* on;
        int* off;
    };
    const Case cases[] = {
        {"first line ignored", "_THETA_\n", nullptr, &_THETA_},
        {"anywhere on a line, any case, after #", "title\n# _tajima_ and _Fu_FS_\n", &_TAJIMA_,
         &_THETA_},
        {"second keyword of the same line", "title\n# _tajima_ and _Fu_FS_\n", &_FU_FS_,
         &_MISMATCH_},
        {"201st line is read", "title\n" + lines200 + "_AMOVA_RES_\n", &_AMOVA_RES_, nullptr},
        {"202nd line is not", "title\n" + lines200 + "x\n_AMOVA_RES_\n", nullptr, &_AMOVA_RES_},
        // A line longer than a line holds is passed over, a comment too.
        {"read past a line too long", "title\n#" + std::string(1001100, 'x') + "\n_THETA_\n",
         &_THETA_, nullptr},
        {"a line too long is not read", "title\n_THETA_" + std::string(1001100, ' ') + "\n",
         nullptr, &_THETA_},
        // A CR ends a line; lines are counted by their line feeds.
        {"a CR after the title", "title\r_THETA_\n", &_THETA_, nullptr},
        {"201st line after a CR", "title\na\rb\n" + lines200.substr(13) + "_AMOVA_RES_\n",
         &_AMOVA_RES_, nullptr},
    };
    // All cases share the same flags, so a read must also clear what an earlier one set: _THETA_
    // is switched on by the case before the overlong keyword line, which then expects it to be 0.
    for (const Case& c : cases) {
        writeSwitches(c.text);
        read_global_flags(dir.c_str());
        if (c.on) {
            EXPECT_EQ(*c.on, 1) << c.what;
        }
        if (c.off) {
            EXPECT_EQ(*c.off, 0) << c.what;
        }
    }
    std::filesystem::remove(dir + "glbstreams.txt");
    read_global_flags(dir.c_str());
    EXPECT_EQ(_TAJIMA_, 0);
}

// A switch file that is a fifo or a folder switches nothing on, at once:
// no run may wait for a writer. The child's alarm fails a reader that waits.
TEST_F(GlbObj, SwitchFileThatIsNoRegularFileIsNotRead) {
    for (const char* kind : {"fifo", "folder"}) {
        // Clears whatever stands under the name, including the fifo of the first pass, which would
        // keep the folder from being created.
        std::filesystem::remove_all(dir + "glbstreams.txt");
        if (std::string(kind) == "fifo") {
            ASSERT_EQ(::mkfifo((dir + "glbstreams.txt").c_str(), 0600), 0);
        } else {
            std::filesystem::create_directory(dir + "glbstreams.txt");
        }
        // Opening a fifo for reading normally blocks until a writer appears, hence the child with
        // a limit of 20 seconds. The flag is set to 1 first, so that a result of 0 proves the read
        // cleared it and did not just leave it alone.
        EXPECT_EQ(test_support::in_child_within(20,
                                                [&] {
                                                    _THETA_ = 1;
                                                    read_global_flags(dir.c_str());
                                                    return _THETA_;
                                                }),
                  0)
            << kind;
    }
    std::filesystem::remove_all(dir + "glbstreams.txt");
}

// Lines reach the file whole: a piece without its line break waits, even
// through a flush, until the line is complete; one never completed (a
// writer stopped half way) does not go out at the close either.
TEST_F(GlbObj, BatchStreamWritesOnlyCompleteLines) {
    const std::string p = dir + "x.sum";
    TBatchStream s(p.c_str(), true);
    ASSERT_TRUE(s.is_open());
    // The flush comes in the middle of a line, so the file is still empty. The endl below
    // completes the line and makes it readable before the close, while the c after it is held back
    // and finally dropped, though close still reports success.
    s << "a\t" << 12 << std::flush;
    EXPECT_EQ(read(p), "");
    s << "\tb" << std::endl << "c";
    EXPECT_EQ(read(p), "a\t12\tb\n");
    EXPECT_TRUE(s.close());
    EXPECT_EQ(read(p), "a\t12\tb\n");

    // A path that cannot be opened gives a usable object: it reports itself as not open, and a
    // write sets the fail state instead of ending the run.
    TBatchStream bad((dir + "no/such/dir/x.sum").c_str(), true);
    EXPECT_FALSE(bad.is_open());
    bad << "lost\n";
    EXPECT_TRUE(bad.fail());
}

// Every batch file as one process leaves it: banner (where due), then its
// opening lines. A second process appends another block, except to the
// mismatch list, which it rewrites.
TEST_F(GlbObj, AllSwitchesOpenEveryBatchFileWithItsHeading) {
    // The two leading line breaks belong to the banner, so they also set off the block a second
    // process appends.
    const std::string banner =
        "\n\n" + std::string(67, '-') + "\nMorvelon batch run summary file\n";
    const std::string mismatchTail =
        "\tMismatch distribution starting from the zero difference class\n";
    struct File {
        const char* name;
        bool banner;
        std::string opening;
    };
    // The comparison is byte for byte, tabs and blanks included, so a changed heading in the
    // program needs the same change here. The table must also stay complete, as the files made are
    // counted against it at the end.
    const File files[] = {
        {"gen_div.sum", true,
         "Gene diversity indices:\nfile_name\tpop_name\tnb_gene_copies\tnb_haplotypes\t"
         "[orig_nb_haplotypes]\tnum_loci\t_nb_usable_loci\t_nb_pol_sites\tgene_diversity\n"},
        {"nucl_comp.sum", true,
         "Nucleotide composition\nfile_name\tpop_name\tC\tT\tA\tG\tsum(CTAG)\n"},
        {"mold_div.sum", true,
         "Molecular diversity indices\nfile_name\tpop_name\tindel_w\tts_w\ttv_w\tmiss_lev\t#ts_s\t"
         "#tv_s\t#subs_s\t#del_s\t#pol_s\t#nucl_s\t#usa_loci\tdist_met\tgamma_a\tmol_div\tnucl_"
         "div\n"},
        {"mismatch.sum", true,
         "Mismatch "
         "distribution\nfile_name\tpop_name\tDistance\tgamma_a\tmean\tvariance\ttheta0\ttau"
         "\ttheta1" +
             mismatchTail},
        {"mismatch_sp3.sum", true,
         "Mismatch "
         "distribution\nfile_name\tpop_name\tDistance\tgamma_a\tmean\tvariance\ttau\ttheta\tM" +
             mismatchTail},
        {"mismatch_sp4.sum", true,
         "Mismatch "
         "distribution\nfile_name\tpop_name\tDistance\tgamma_a\tmean\tvariance\ttheta0\ttau\t"
         "theta\tM" +
             mismatchTail},
        {"only_mismatch_sp.txt", false, "Mismatch distributions\n"},
        {"theta.sum", true, "\tfile_name\n"},
        {"link_dis.sum", true, "Linkage disequilibrium indices\nalpha_lev\ty\t#usable_loci\n"},
        {"l_d_pro.sum", true,
         "Linkage disequilibrium probabilities\nfile_name\tpop_name\tloc_1\tloc_2\t#resampl\t"
         "l_d_proba\ts.d.\n"},
        {"l_d_proIBD.sum", true,
         "Linkage disequilibrium likelihood ration test with inbreeding\nfile_name\tpop_name\t"
         "Comp_inbreeding \tlnLHoodLDf \tf_coeff_LD \tlnLHoodLEf \tf_coeff_LE\tChi2f \tdf "
         "\tP_Chi2f\t"
         "Comp_inbreeding \tlnLHoodLDf \tf_coeff_LD \tlnLHoodLE \tf_coeff_LE\tChi2 \tdf "
         "\tP_Chi2\t\t"
         "P_Chi2_resamp\tnum_boot\n"},
        {"l_d_val.sum", true,
         "Linkage disequilibrium "
         "values\nfile_name\tpop_name\tloc_1\tloc_2\tD\tDprime\tD_hedrick\tR\t"
         "R2\tR2_hedrick\n"},
        {"hw.sum", true, "file_name\tpop_name\nlocus\tHetObs\tHetExp\tHWEPval\tdeltaPval\n"},
        {"tajima.sum", true,
         "Tajima's D indices:\nfile_name\tpop_name\tnum gene copies\tnum polym sites\ttheta_S\t"
         "theta_pi\tTajima's D\tP-value beta approx.\tP-value simul.\tProb(Simulated D <= 0)\t"
         "Num. simulations\n"},
        {"fu_fs.sum", true,
         "file_name\tpop_name\tNo. of Genes copies\tNo. of Haplotypes\tTheta\tFs\t"
         "Prob(sim_Fs <=obs_Fs)\tP( Fs <= 0\tNo. Simulations\n"},
        {"ewens.sum", true,
         "Ewens-Watterson neutrality test indices\nfile_name\tpop_name\tnb_genes\t[nb_orig_hapl]\t"
         "nb_#all\tobs_F\texp_F\tp_Ewens_Watt\tp_exact_Slatkin\n"},
        {"chakra.sum", true,
         "Chakraborty's neutrality test indices\nfile_name\tpop_name\tnb_genes\tnb_haplotypes\t"
         "homozygosity\texp_k(hom)\tp_k_all\tp_>=k_all\n"},
        {"pairdist.sum", true, "\tfile_name\n"},
        {"FSTdist.sum", true, "\tfile_name\n"},
        {"VCompdist.sum", true, "\n"},
        {"pairdiff.sum", true, "\tfile_name\n"},
        {"tau_uneq.sum", true, "\tfile_name\n"},
        {"coanst_c.sum", true, "\tfile_name\n"},
        {"slatkin.sum", true, "\tfile_name\n"},
        {"NM_value.sum", true, "\tfile_name\n"},
        {"amovares.sum", false, "\nAMOVA computations ...\nfile_name\n"},
        {"selectionDetection.sum", false,
         "\nDetection of loci under selection:\nfileName\tnumSims\tNumTestedLoci\t"
         "numLowFSTLociBelow_1e-3\tnumLowFSTLociBelow_5e-3\tnumLowFSTLociBelow_1e-2\t"
         "numLowFSTLociBelow_2.5e-2\tnumLociBelow_5e-2\tnumHighFCTLociBelow_1e-3\t"
         "numHighFCTLociBelow_5e-3\tnumHighFCTLociBelow_1e-2\tnumHighFCTLociBelow_2.5e-2\t"
         "numHighFCTLociBelow_5e-2\tnumLowFCTLociBelow_1e-3\tnumLowFCTLociBelow_5e-3\t"
         "numLowFCTLociBelow_1e-2\tnumLowFCTLociBelow_2.5e-2\tnumLociBelow_5e-2\t"
         "numHighFCTLociBelow_1e-3\tnumHighFCTLociBelow_5e-3\tnumHighFCTLociBelow_1e-2\t"
         "numHighFCTLociBelow_2.5e-2\tnumHighFCTLociBelow_5e-2\n"},
        {"allele_freqs.sum", true,
         "Allele frequencies\nfile_name\nPopulation 1 id\tFreq. all. 1\tFreq. all. 2\t...\t"
         "Population 2 id\tFreq. all. 1\tFreq. all. 2\t...\n"},
    };
    // The first line is a title and is skipped. The 15 keywords below it open 28 files, since one
    // switch can open several.
    writeSwitches(
        "switches\n_GENE_DIVERSITY_ _NUCLEOTIDE_COMPOSITION_ _MOLECULAR_DIVERSITY_ _MISMATCH_\n"
        "_THETA_ _LINKAGE_DISEQUILIBRIUM_ _HARDY_WEINBERG_ _TAJIMA_ _FU_FS_ _EWENS_WATTERSON_\n"
        "_CHAKRABORTY_ _PAIRWISE_DIST_ _AMOVA_RES_ _ALLELE_FREQS_ _DETECT_SELECTION_\n");
    // The batch files go to the working directory.
    const std::filesystem::path previous = std::filesystem::current_path();
    // The checks in the loop are EXPECT, not ASSERT, so a mismatch does not return before the
    // working directory is put back; later tests would otherwise run inside this scratch folder.
    std::filesystem::current_path(dir);
    for (int process = 1; process <= 2; ++process) {
        // The order matters: the flags decide which files the initialisation opens, and the close
        // must come before the files are read back. Running the three steps twice in one process
        // stands for two runs, so the second pass must be able to open everything afresh.
        read_global_flags(dir.c_str());
        initialize_morvelon_global_objects();
        close_all_global_streams();
        EXPECT_EQ(ofs_gen_div, nullptr);
        for (const File& f : files) {
            const std::string block = (f.banner ? banner : std::string()) + f.opening;
            const bool rewritten = std::string(f.name) == "only_mismatch_sp.txt";
            // The condition groups as (rewritten or first pass), so the mismatch list is expected
            // to hold one block both times and the other files two blocks after the second pass.
            EXPECT_EQ(read(dir + f.name), rewritten || process == 1 ? block : block + block)
                << f.name << ", process " << process;
        }
    }
    std::filesystem::current_path(previous);
    size_t made = 0;
    // Skipping .txt leaves out both the switch file and the mismatch list. That gives 27 files,
    // and adding 1 for the list matches the 28 table entries; an unlisted batch file would break
    // the sum.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        made += e.path().extension() != ".txt" ? 1 : 0;
    EXPECT_EQ(made + 1, sizeof files / sizeof files[0]);  // all but the mismatch list end in .sum
}

TEST(GlbObjNames, DistanceNamesAreFilled) {
    // Flags switched on by an earlier test in the same process would still be set, so a read from
    // a missing folder clears them before the initialisation.
    read_global_flags("/nonexistent-dir/");  // no batch file may be opened
    initialize_morvelon_global_objects();
    EXPECT_STREQ(DistanceNames[0], "Pairwise difference");
    EXPECT_STREQ(DistanceNames[6], "Tamura and Nei");
    EXPECT_STREQ(DistanceNames[8], "Sum of squared size difference (RST)");
    // The entry after the last name has to be an empty string; a null pointer would fail this
    // comparison.
    EXPECT_STREQ(DistanceNames[9], "");
    EXPECT_STREQ(UsedHaplListDefault.str, "NONE");
    EXPECT_STREQ(RecessiveAlleleDefault.str, "null");
}

}  // namespace
