// reset_run_state: after a run has changed the state of every layer, the
// reset gives back what the program starts with. The values at start are
// the documented ones (counters from 1, Gibbs alpha and epsilon 0.1, window
// 5, the rate table's fixed rate 1 over 1 site, "none", "not set yet", ...).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "core/glbobj.h"
#include "core/core_state.h"
#include "core/profile.h"
#include "core/proj_prep.h"
#include "core/public.h"
#include "core/random.h"
#include "core/resfile.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/xml.h"
#include "demography/genealgy.h"
#include "model/alldb.h"
#include "phase/em_steps.h"
#include "phase/gp_gibbs.h"
#include "project/project.h"
#include "run/run_state.h"
#include "../support/test_support.h"

namespace {

// A run's worth of changes in every record.
void change_everything(test_support::ScratchDir& dir, std::ostringstream& sink) {
    _HARDY_WEINBERG_ = 1;
    initialize_morvelon_global_objects();  // opens hw.sum in the working directory
    proj_file = new char[8]{"p.vxp"};
    MorvelonExeDirectory = new char[4]{"d/"};
    numSamplesAnalysed = 3;
    silentMorvelon = true;
    settings::message = "working";
    settings::global_work_done = 5;
    settings::global_work_to_do = 10;
    settings::num_proj_done = 2;
    settings::gibbs_BatchFilename = "g.txt";
    xmlOutput = false;
    TXmlTag::time = "12:00";
    run_record.externalNames["p_ext1.txt"] = "matrix.txt";  // a cleaned external file
    SumStat.statsLine = "1\t2\t";
    SumStat.computeSumStats = true;

    E.init_log_file(my_string(dir.file("log.txt").c_str()), false);
    E.error(WARNING, "test", 0);  // counters move to 2
    E.resultStream = &sink;

    int seed = -7;
    ran3(&seed);

    TNode::node_count = 9;
    TNode::_tot_mut = 4;
    TNode::max_mic = 30;
    TNode::reset_site_counters(6, 0.5, 1.0, 0.0);  // 6 counters and drawn rates
    TAllele::numPop = 4;
    TAllele::numGroup = 2;

    TGenotIndividual::alpha = 0.5;
    TGenotIndividual::epsilon = 0.2;
    TGenotIndividual::gamma = 1;
    TGenotIndividual::winAroundHetSites = 2;
    TGenotIndividual::numLoci = 3;
    TGamete::numLoci = 3;
    const double weights[3] = {1, 1, 1};
    TGenotIndividual::createAndFillSiteWeight(weights, 3);
    TGenotSample::packedCounts = false;
    em_steps::use_lookups = false;
    em_steps::enumeration_budget = 1024;

    ProfileSettings::DataType = DNA;
    ProfileSettings::LocusSeparator = ',';
    PPP = new Project();

    // A result folder claimed under the second tag (another run has the
    // first), and the run file's name taken.
    test_support::write_file(
        dir.file("p" + std::to_string(getpid()) + "@" + file_host_name() + ".lock"), "");
    claim_working_folder(dir.path());
    setVxlRunString("vxl_run_taken.txt");
}

TEST(RunState, ResetGivesBackTheStateAtStart) {
    test_support::ScratchDir dir("run_state");
    ASSERT_TRUE(dir.enter());
    std::ostringstream sink;
    change_everything(dir, sink);
    ASSERT_NE(ofs_HW, nullptr);
    ASSERT_EQ(Errors::mess_count, 2);
    ASSERT_EQ(shown_external_name("d/p_ext1.txt"), "d/matrix.txt");
    ASSERT_EQ(process_file_tag(), "p" + std::to_string(getpid()) + "-2@" + file_host_name());

    reset_run_state();

    // Batch files: closed, with what was written whole in them.
    EXPECT_EQ(ofs_HW, nullptr);
    EXPECT_EQ(_HARDY_WEINBERG_, 0);
    const std::string hw = test_support::read_file(dir.file("hw.sum"));
    EXPECT_NE(hw.find("locus\tHetObs\tHetExp\tHWEPval\tdeltaPval\n"), std::string::npos) << hw;
    EXPECT_EQ(hw.back(), '\n');

    // The claim of the result folder ends with its anchor; the run file
    // has its first name again.
    const std::string plain = "p" + std::to_string(getpid()) + "@" + file_host_name();
    EXPECT_EQ(process_file_tag(), plain);
    EXPECT_FALSE(std::filesystem::exists(
        dir.file("p" + std::to_string(getpid()) + "-2@" + file_host_name() + ".lock")));
    EXPECT_EQ(std::string(getVxlRunString().str), run_file_name(0));

    // The driver's globals and the settings statics.
    EXPECT_EQ(proj_file, nullptr);
    EXPECT_EQ(MorvelonExeDirectory, nullptr);
    EXPECT_EQ(numSamplesAnalysed, 0);
    EXPECT_FALSE(silentMorvelon);
    EXPECT_TRUE(settings::message.is_null());
    EXPECT_EQ(settings::global_work_done, 0);
    EXPECT_EQ(settings::global_work_to_do, 0);
    EXPECT_EQ(settings::num_proj_done, 0);
    EXPECT_STREQ(settings::gibbs_BatchFilename.str, "none");
    EXPECT_TRUE(xmlOutput);
    EXPECT_STREQ(TXmlTag::time.str, "not set yet");
    EXPECT_EQ(shown_external_name("d/p_ext1.txt"), "d/p_ext1.txt");
    EXPECT_TRUE(SumStat.statsLine.empty());
    EXPECT_FALSE(SumStat.computeSumStats);

    // The reporter: no log, counters from 1, and a report goes nowhere.
    EXPECT_EQ(E.logOpen, 0);
    EXPECT_EQ(E.resultStream, nullptr);
    EXPECT_EQ(_AOS_, &null_log_stream());
    E.error(WARNING, "test", 0);
    EXPECT_EQ(Errors::mess_count, 1);
    EXPECT_EQ(Errors::warning_count, 1);
    EXPECT_EQ(sink.str(), "");

    // The stream starts again on its first draw as if seeded with the
    // magnitude of that draw's seed argument.
    int one = 1;
    const double first = ran3(&one);
    int minus_one = -1;
    EXPECT_EQ(first, ran3(&minus_one));

    EXPECT_EQ(TNode::node_count, 0);
    EXPECT_EQ(TNode::_tot_mut, 0);
    EXPECT_EQ(TNode::max_mic, 0);
    EXPECT_EQ(TNode::hits.count, 0);
    EXPECT_EQ(TNode::mut_rates.rates, nullptr);
    EXPECT_EQ(TNode::mut_rates.count, 0);
    EXPECT_EQ(TNode::mut_rates.alpha, 0);
    EXPECT_EQ(TNode::mut_rates.fixedRate, 1);
    EXPECT_EQ(TNode::mut_rates.nFixed, 1);
    EXPECT_EQ(TTree::matchingNodes.count, 0);
    // Counters of another length may be made again.
    EXPECT_TRUE(TNode::reset_site_counters(4, 0, 1.0, 0.0));
    EXPECT_EQ(TAllele::numPop, 0);
    EXPECT_EQ(TAllele::numGroup, 0);

    EXPECT_EQ(TGenotIndividual::alpha, 0.1);
    EXPECT_EQ(TGenotIndividual::epsilon, 0.1);
    EXPECT_EQ(TGenotIndividual::gamma, 0);
    EXPECT_EQ(TGenotIndividual::winAroundHetSites, 5);
    EXPECT_EQ(TGenotIndividual::numLoci, 0);
    EXPECT_EQ(TGamete::numLoci, 0);
    EXPECT_EQ(TGenotIndividual::siteWeight, nullptr);
    EXPECT_TRUE(TGenotSample::packedCounts);
    EXPECT_TRUE(em_steps::use_lookups);
    EXPECT_EQ(em_steps::enumeration_budget, 1073741824.0);  // 1 GiB

    EXPECT_EQ(ProfileSettings::DataType, STANDARD);
    EXPECT_EQ(ProfileSettings::LocusSeparator, '\0');
    EXPECT_EQ(PPP, nullptr);
}

}  // namespace
