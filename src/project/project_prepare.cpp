// Before a run's passes: the project object, the sample data made usable
// for the analyses asked, the checks that make a run possible, and the
// result document and tree script opened and closed.
#include "project/project.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>

#include "core/counts.h"
#include "core/docstream.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/glbobj.h"
#include "core/html_out.h"
#include "core/messages.h"
#include "core/public.h"
#include "core/resfile.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "core/xml.h"
#include "core/textstream.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "datatypes/popsta.h"
#include "demography/genealgy.h"
#include "population/popbase.h"
#include "project/pages.h"
#include "project/project_reader.h"
#include "project/struct.h"
#include "samples/sample.h"

namespace {

// The sample object of the run's data type, built as a copy of p.
Population* make_typed_population(const Population& p) {
    switch (ProfileSettings::DataType) {
    case DNA: return new PopulDNA(p);
    case RFLP: return new PopulRFLP(p);
    case MICROSAT: return new PopulMicrosat(p);
    default: return new PopulStandard(p);
    }
}

}  // namespace

Project::Project()
    : samples(nullptr),
      structure(nullptr),
      distancePopulation(nullptr),
      startTicks(0),
      elapsedMs(0),
      alleleVectorsBuilt(0),
      phenotypesConverted(0),
      runNumber(0),
      writeBackup(0),
      distMatComputed(0),
      distanceMatrixSize(0),
      inGroupPass(0),
      projectReady(0),
      hasAppendOverride(false),
      appendOverride(0),
      hasKeepOverride(false),
      keepOverride(0),
      results_(nullptr) {
    try {
        profile.initialize();
        samples = new Samples;
        structure = new Structure;
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "Project::Project()", kMsgNotEnoughMemory);
    }
}

Project::~Project() {
    delete samples;
    delete structure;
    // A run cut short leaves its unfinished document and script behind.
    if (results_) {
        delete results_;
        remove_own_working_file(documentTemp_);
        if (!scriptFinal_.empty()) {
            take_tree_script();
            remove_own_working_file(settings.TreeScriptFile.str);
        }
    }
}

void Project::build_res_bac_names() {
    my_string path(settings::input_file);
    my_string stem = path_without_extension(path);
    settings.ResultsFile = stem;
    settings.ResultsFile += ".htm";
    settings.BackupFile = stem;
    settings.BackupFile += ".bac";
    my_string dir(settings.ResultsFile);
    dir.extract_path();
    settings.ProjectDir = dir;
}

void Project::set_run_overrides(bool hasAppend, int append, bool hasKeep, int keep) {
    hasAppendOverride = hasAppend;
    appendOverride = append;
    hasKeepOverride = hasKeep;
    keepOverride = keep;
}

void Project::apply_run_overrides() {
    if (hasAppendOverride) settings.AppendResultFiles = appendOverride;
    if (hasKeepOverride) settings.KeepNullDistrib = keepOverride;
}

void Project::clean() {
    distanceMatrix.reset();
    if (structure) structure->reset();
    if (samples) samples->clean();
    haplotypeList.reset();
    alleleDB.destroy();
    // The next project of the run must not see this one's Mantel matrices.
    mantel.reset();
    // The translator removes its own work files ("trans_out.txt",
    // "dum_vxl.vxp"); files of those names here may be a user's.
    E.resultStream = nullptr;
}

void Project::print_error_message() { write_exchange_error(MorvelonExeDirectory); }

void Project::New_print_html_frames_output(bool flag) {
    ::New_print_html_frames_output(settings, flag);
}
void Project::New_print_html_results_header(bool xml) {
    ::New_print_html_results_header(settings, xml);
}
void Project::New_print_html_results_footer(bool existed, bool xml) {
    ::New_print_html_results_footer(settings, existed, xml);
}

// ---------------------------------------------------------------------------
// Run preparation

namespace {

void timing_line(std::clock_t t0) { *_AOS_ << "\n\t\tdone in " << elapsed_ms(t0) << " ms\n"; }

}  // namespace

int Project::build_all_vectors(TAlleleDB& db) {
    // The whole list at once, locus by locus: the same alleles, orders and
    // counts as linking the definitions one after the other.
    return haplotypeList.build_all_vectors(&db, ProfileSettings::LocusSeparator, 0.1);
}

int Project::IsAmovaStructure() {
    const char* ctx = "Project::IsAmovaStructure()";
    int result = 1;
    if (structure->nbSamplesInGroups == 0) {
        E.error(WARNING, ctx, kMsgNoSamples);
        result = 0;
    }
    if (structure->nbGroups == 0) {
        E.error(WARNING, ctx, kMsgNoGroups);
        result = 0;
    }
    if (structure->nbGroups == structure->nbSamplesInGroups && structure->nbGroups != 1) {
        E.error(WARNING, ctx, kMsgOnePopulationPerGroup);
        result = 0;
    }
    return result;
}

namespace {

const char* const kRunCheck = "Project::make_run_possible()";

// A task the settings switch on that these data do not allow: the
// console hears of it once the run is done.
void tell_task_skipped(int bit, const char* why) {
    SumStat.tell_skipped(task_words(bit) + " is skipped", why);
}

// Chains of the Markov-chain tests too short to forget their start are
// lengthened; the log tells so only for a test the run makes, since a
// count of a test not made (0, when its key is missing) means nothing: the
// exact test of linkage disequilibrium runs on known gametes alone (other
// genotypes get the likelihood-ratio test, which has no burn-in), and no
// test runs without its switch or with a chain of no step.
void lengthen_short_dememorisation(::settings& s, bool knownGametes) {
    if (s.MarkovChainDememorisationStepsLD < 500) {
        if ((s.TaskNumber & kTaskLinkage) && s.MakeExactTestLD && s.MarkovChainStepsLD > 0 &&
            knownGametes)
            *_AOS_ << " Too few steps for dememorization (" << s.MarkovChainDememorisationStepsLD
                   << " ) in linkage disequilibrium test, setting it to 1000...\n";
        s.MarkovChainDememorisationStepsLD = 1000;
    }
    if (s.MarkovChainDememorisationStepsHW < 500) {
        if ((s.TaskNumber & kTaskHardyWeinberg) && s.MakeHWExactTest && s.MarkovChainStepsHW > 0)
            *_AOS_ << " Too few steps for dememorization (" << s.MarkovChainDememorisationStepsHW
                   << " ) in Hardy-Weinberg disequilibrium test, setting it to 1000...\n";
        s.MarkovChainDememorisationStepsHW = 1000;
    }
}

// Tajima's and Fu's tests and the expansion bootstraps simulate
// genealogies of each sample's own size: a sample larger than a genealogy
// can be is refused before any work, naming the sample and the limit.
bool samples_fit_simulations(const Samples& samples, const ::settings& s, TDataType type,
                             bool haplotypic) {
    if ((type != DNA && type != RFLP) || !haplotypic) return true;
    const bool neutrality = (s.TaskNumber & (kTaskTajima | kTaskFuFs)) && s.NumSimulFuTest > 0;
    const bool bootstrap = (s.TaskNumber & kTaskMismatch) && s.NumBootExpDem > 0 &&
                           (s.MismatchDemogExp || s.MismatchSpatialExp);
    if (!neutrality && !bootstrap) return true;
    for (int i = 0; i < samples.populations.count; ++i) {
        const Population* p = samples.populations.data[i];
        if (!p || !(p->sampleSize > static_cast<double>(TTree::max_tips()))) continue;
        std::ostringstream detail;
        detail << std::fixed << std::setprecision(0) << "Sample \""
               << escaped_text(p->name.str ? p->name.str : "") << "\" holds " << p->sampleSize
               << " gene copies; the simulations of "
               << (neutrality ? "Tajima's and Fu's tests" : "the expansion bootstraps")
               << " hold at most " << TTree::max_tips();
        refuse_setting(kRunCheck, detail.str(), kMsgTooManyCopiesToSimulate);
        return false;
    }
    return true;
}

}  // namespace

int Project::prepare_sample_data(bool genotypicSet) {
    ::settings& s = settings;
    s.AlleleDB = &alleleDB;
    samples->init_all_pointers(&alleleDB);
    if (samples->populations.count == 0) {
        E.error(ERROR, kRunCheck, kMsgNoSamples);
        return 0;
    }
    samples->populations[0]->make_all_blanks(ProfileSettings::LocusSeparator);
    if (genotypicSet) {
        const std::clock_t t0 = std::clock();
        *_AOS_ << "\t\tBuilding vectors of alleles...";
        samples->build_all_vectors(ProfileSettings::LocusSeparator);
        timing_line(t0);
    }
    auto build_vectors = [&]() {
        if (alleleVectorsBuilt) return;
        const std::clock_t t0 = std::clock();
        *_AOS_ << "\t\tBuilding vectors of alleles...";
        build_all_vectors(alleleDB);
        alleleVectorsBuilt = 1;
        timing_line(t0);
    };
    if (!profile.GenotypicData) build_vectors();
    if (!samples->verify_data()) return 0;

    if (profile.GenotypicData) {
        const bool known = profile.GameticPhase != 0;
        const bool convert =
            known || (s.RecessiveAllelesEM == 0 &&
                      ((s.TaskNumber & kTaskIndicesOrDiversity) || s.DetectSelectedLoci));
        if (convert) {
            if (!phenotypesConverted) {
                const std::clock_t t0 = std::clock();
                *_AOS_ << "\t\tProcessing phenotypes into pseudo-haplotypes...";
                samples->phen_to_gam(&haplotypeList, &profile, &s);
                timing_line(t0);
                phenotypesConverted = 1;
            }
            build_vectors();
        }
    }
    return 1;
}

void Project::choose_amova_distances(TDataType type) {
    ::settings& s = settings;
    const bool matrixGiven = distanceMatrix.dim != 0;
    if (s.ComputeConventionalFST) {
        s.ComputeDistanceMatrixAMOVA = 1;
    } else if (!s.ComputeDistanceMatrixAMOVA && !matrixGiven) {
        *_AOS_ << "    !!!No matrix was specified in input file, Morvelon will compute it from "
                  "the data\n";
        s.ComputeDistanceMatrixAMOVA = 1;
    }
    if (type == FREQUENCY) {
        if (!matrixGiven && !s.ComputeConventionalFST) {
            *_AOS_ << "   !!!No molecular information is available for testing genetic "
                      "structure,\n"
                   << "      haplotype frequencies will be used, and conventional Fst will be "
                      "computed\n";
            s.ComputeDistanceMatrixAMOVA = 1;
            s.ComputeConventionalFST = 1;
        } else if (s.ComputeDistanceMatrixAMOVA) {
            s.ComputeConventionalFST = 1;
        }
    }
    if (s.ComputeDistanceMatrixAMOVA && !profile.GenotypicData && !alleleVectorsBuilt &&
        (type == MICROSAT || type == STANDARD || type == FREQUENCY)) {
        build_all_vectors(alleleDB);
        alleleVectorsBuilt = 1;
    }
}

bool Project::mantel_takes_fst(const ::settings& s) const {
    return (s.TaskNumber & kTaskMantel) && !mantel.y_given();
}

int Project::make_run_possible() {
    ::settings& s = settings;
    const bool genotypicSet = samples->profile.GenotypicData != 0;
    const TDataType type = ProfileSettings::DataType;
    *_AOS_ << "  Checking all selected options..."
           << "\n";
    if (!profile.GenotypicData && (s.TaskNumber & kTaskHardyWeinberg)) {
        *_AOS_ << "     !!!Hardy-Weinberg disequilibrium test is not possible on Haplotypic data,\n"
               << "        this task will be skipped." << std::endl;
        tell_task_skipped(kTaskHardyWeinberg, "the data are haplotypic (GenotypicData=0)");
        s.TaskNumber &= ~kTaskHardyWeinberg;
    }
    // A Mantel test whose Y is made of pairwise FST takes them from the
    // pairwise comparisons, switched on before the phenotypes are made into
    // the gametes those comparisons read.
    const int asked = s.TaskNumber;
    if (mantel_takes_fst(s)) s.TaskNumber |= kTaskPairwiseFst;
    s.TasksSwitchedOn = s.TaskNumber & ~asked;
    if (!prepare_sample_data(genotypicSet)) return 0;
    if (!samples_fit_simulations(*samples, s, type, !profile.GenotypicData || profile.GameticPhase))
        return 0;
    // Only the exact test is refused: the AMOVA and the pairwise comparisons
    // are skipped on recessive data, and told, when the pass comes to them.
    const bool phaseAndRecessive = genotypicSet && profile.RecessiveData && profile.GameticPhase;
    if ((s.TaskNumber & kTaskExactTest) && phaseAndRecessive) {
        E.error(ERROR, kRunCheck, kMsgPhaseAndRecessive);
        return 0;
    }
    if ((s.TaskNumber & kTaskAssignment) && !genotypicSet) {
        *_AOS_ << "   !!!The computation of the likelihood of all individuals in each\n"
               << "      population is only possible for Genotypic data \n"
               << "      skipping the task...\n";
        tell_task_skipped(kTaskAssignment, "the data are not genotypic (GenotypicData=0)");
        s.TaskNumber &= ~kTaskAssignment;
    }
    // The bit keeps its other effects: the comparisons switched on above
    // fill the pairwise columns, which the user did not ask for. Whether they
    // run is told apart: recessive data, for one, skip them.
    if ((s.TaskNumber & kTaskMantel) && mantel.matrixSize == 0)
        tell_task_skipped(kTaskMantel,
                          (s.TasksSwitchedOn & kTaskPairwiseFst)
                              ? "the project defines no Mantel section ([[Mantel]]); it still "
                                "switches on TaskNumber 1024 (pairwise FST)"
                              : "the project defines no Mantel section ([[Mantel]])");
    // A Mantel test of FST takes its distances as those comparisons do.
    const bool forStructure = (asked & (kTaskAmova | kTaskPairwiseFst)) ||
                              (type == FREQUENCY && s.EliminateRedondHaplodefs);
    if (forStructure || mantel_takes_fst(s)) choose_amova_distances(type);
    if ((s.TaskNumber & kTaskAmova) && (s.HaplAMOVA || s.LocByLocAMOVA) && !IsAmovaStructure()) {
        s.TaskNumber &= ~kTaskAmova;
        const char* notice =
            "  An AMOVA analysis was selected and no Genetic structure\n  is defined, AMOVA task "
            "is skipped.";
        *_AOS_ << notice << std::endl;
        if (s.ResultsStream) *s.ResultsStream << notice << std::endl;
        tell_task_skipped(kTaskAmova, structure->nbGroups == 0
                                          ? "the project defines no genetic structure "
                                            "([[Structure]])"
                                          : "the genetic structure ([[Structure]]) cannot carry "
                                            "an AMOVA (see the log)");
    }
    *_AOS_ << "  done!" << std::endl << "  check selected settings..." << std::endl;
    // Before the chains are lengthened: a test skipped has no chain to tell of.
    if ((s.TaskNumber & kTaskHardyWeinberg) && s.RecessiveAllelesEM) {
        *_AOS_ << "   !!!Hardy-Weinberg disequilibrium test is not possible with recessive data,\n"
               << "      skipping task...\n";
        tell_task_skipped(kTaskHardyWeinberg, "the data are recessive (RecessiveAllelesEM=1)");
        s.TaskNumber &= ~kTaskHardyWeinberg;
    }
    lengthen_short_dememorisation(s, !profile.GenotypicData || profile.GameticPhase);
    *_AOS_ << "  done!" << std::endl;
    if (type == FREQUENCY) s.InferHaplotypeDefinitionFromDistanceMatrix = 0;
    if ((s.EliminateRedondHaplodefs || s.InferHaplotypeDefinitionFromDistanceMatrix) &&
        (!profile.GenotypicData || profile.GameticPhase)) {
        eliminate_redond_haplodef();
        if (s.ComputeDistanceMatrixAMOVA) distanceMatrix.reset();
    }
    if (type == MICROSAT) {
        for (int bit : {kTaskEwensWatterson, kTaskChakraborty})
            if (s.TaskNumber & bit) tell_task_skipped(bit, "it is not made on MICROSAT data");
        s.TaskNumber &= ~(kTaskEwensWatterson | kTaskChakraborty);
    }
    if (profile.GenotypicData && !profile.GameticPhase) {
        s.PrintDistanceMatrix = 0;
        s.PrintMinSpannNetworkPop = 0;
        s.PrintMinSpannNetworkGlob = 0;
        s.PrintPopDistMat = 0;
        s.PrintHaplDistMat = 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Pooling samples into groups

const int* Project::poolSamplesInGroups(const Samples& source, const Structure& sourceStructure,
                                        Samples& pooled, Structure& pooledStructure) {
    const int G = sourceStructure.nbGroups;
    pooledStructure.groups.clear();
    pooledStructure.groups.emplace_back(new TGroup(10, 10));
    pooledStructure.groups.back()->ownsItems = 0;
    pooledStructure.groupSizes.assign(1, 0);

    for (int i = 0; i < G; ++i) {
        Population blank;
        blank.initialize();
        char groupName[32];
        std::snprintf(groupName, sizeof groupName, "Group%i", i + 1);
        blank.name = groupName;
        blank.sampleIndex = i;
        blank.profile = source.profile;
        blank.isPooledGroup = true;
        add_growing(pooled.populations, make_typed_population(blank));
    }
    for (int i = 0; i < G && static_cast<size_t>(i) < sourceStructure.groups.size(); ++i) {
        pooled.populations[i]->pool(*sourceStructure.groups[static_cast<size_t>(i)]);
    }
    if (profile.GenotypicData) {
        pooled.phen_to_gam(&haplotypeList, &profile, &settings);
        phenotypesConverted = 1;
    }
    for (int i = 0; i < G; ++i) add_growing(*pooledStructure.groups[0], pooled.populations[i]);
    pooledStructure.nbGroups = 1;
    pooledStructure.name = "Pooled flat structure";
    pooledStructure.nbSamplesInGroups = G;
    pooledStructure.groupSizes[0] = G;
    return pooledStructure.groupSizes.data();
}

// ---------------------------------------------------------------------------
// Project file reader

int Project::newOpen() {
    return read_project_file(*this, readPath_.is_null() ? settings::input_file.str : readPath_.str);
}

// ---------------------------------------------------------------------------
// Run driver

namespace {

// True when the document can take another run: it ends with the closing
// root element (and the blank lines the tail writes after it).
bool ends_with_root(const char* path, const std::string& rootEnd, std::streamoff& back) {
    std::ifstream in;
    if (open_input_file(in, path, std::ios::binary) != 0) return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    back = static_cast<std::streamoff>(rootEnd.size()) + 3;
    if (size < back) return false;
    in.seekg(size - back);
    std::string tail(static_cast<size_t>(back), '\0');
    in.read(&tail[0], back);
    if (!in) return false;
    size_t at = tail.rfind(rootEnd);
    if (at == std::string::npos) return false;
    for (size_t i = at + rootEnd.size(); i < tail.size(); ++i)
        if (tail[i] != '\n' && tail[i] != '\r' && tail[i] != ' ') return false;
    return true;
}

}  // namespace

// The document is written under the run's own working name and put in
// place when complete: runs of one project at the same time each leave a
// whole document, never a mix.
std::fstream* Project::open_result_document(bool existed) {
    const std::string path = settings.ResultsFile.str;
    documentTemp_ = process_working_name(path);
    std::unique_ptr<std::fstream> doc(new TDocumentStream);
    std::streamoff back = 0;
    const std::string rootEnd = VxlXmlTags::rootTag.end().str;
    if (settings.AppendResultFiles && xmlOutput && existed &&
        ends_with_root(path.c_str(), rootEnd, back) && copy_into_result_file(path, documentTemp_)) {
        open_result_file(*doc, documentTemp_, std::ios::in | std::ios::out | std::ios::binary);
        doc->seekp(-back, std::ios::end);
    } else {
        // A document that does not end with its root element cannot be
        // continued in place: it starts afresh.
        open_result_file(*doc, documentTemp_, std::ios::out | std::ios::trunc);
    }
    return doc.release();
}

// The navigation script's entries are collected in memory during the run
// and written once, under the run's working name, with the document.
void Project::open_tree_script() {
    scriptFinal_ = settings.TreeScriptFile.str;
    const std::string temp = process_working_name(scriptFinal_);
    const bool continued =
        settings.AppendResultFiles && is_readable_regular_file(scriptFinal_.c_str());
    settings.TreeScriptFile = temp.c_str();
    TTextStream text;
    if (continued) {
        std::ifstream former;
        open_input_file(former, scriptFinal_.c_str(), std::ios::binary);
        if (former && former.peek() != std::ifstream::traits_type::eof()) text << former.rdbuf();
    } else {
        my_string inputName(settings::input_file);
        inputName.rm_path();
        my_string title("MORVELON RESULTS (");
        title += inputName;
        title += ")";
        TJSOut(text).foldersTree(settings.WorkDir, settings.ResultDir, title, my_string(""));
    }
    collect_tree_script(temp, text.str());
}

void Project::close_result_document(bool existed) {
    if (!results_) return;
    // The project's batch rows are on file before its document appears.
    write_batch_lines();
    New_print_html_results_footer(existed, xmlOutput);
    close_result_file(*results_, documentTemp_);
    delete results_;
    results_ = nullptr;
    settings.ResultsStream = nullptr;
    E.resultStream = nullptr;
    // The script is written before either file is put in place: one that
    // cannot be written keeps the former pair.
    if (!scriptFinal_.empty()) {
        const std::string temp = settings.TreeScriptFile.str;
        const std::string text = take_tree_script();
        std::ofstream js;
        if (!result_files_failed() &&
            open_result_file(js, temp, std::ios::out | std::ios::trunc | std::ios::binary)) {
            js << text;
            close_result_file(js, temp);
        }
    }
    // A run whose files are not all whole replaces neither the document nor
    // the script: the former pair stays, matching each other.
    const bool whole = !result_files_failed();
    if (whole)
        publish_result_file(documentTemp_, settings.ResultsFile.str);
    else
        remove_own_working_file(documentTemp_);
    if (!scriptFinal_.empty()) {
        const std::string temp = settings.TreeScriptFile.str;
        if (whole)
            publish_result_file(temp, scriptFinal_);
        else
            remove_own_working_file(temp);
        settings.TreeScriptFile = scriptFinal_.c_str();
        scriptFinal_.clear();
    }
}
