/*
 * Reads the samples part of a project into a list of populations, checks them, and runs the
 * analyses over them. NewReadSamples gathers a name and a size line by line until a data block
 * comes, reads the block into a temporary Population, and has typed_sample copy that into the
 * class of the data type. verify_data then drops data missing at every locus and requires one
 * number of loci throughout, which the analyses started by compute_stuff follow. The methods share
 * the populations list, whose slots may be null, and the static ProfileSettings::DataType and
 * LocusSeparator, the latter being reset while reading and in rm_separators. Refusals go to the
 * log or to E, and the reader and verify_data return 0.
 */
#include "samples/sample.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/proj_prep.h"
#include "core/project_keys.h"
#include "core/resfile.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/messages.h"
#include "core/parse.h"
#include "core/public.h"
#include "core/run_outputs.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "datatypes/popsta.h"
#include "model/model_shared.h"
#include "population/block_entries.h"
#include "population/popgen.h"

namespace {

// The reader and its helpers report under this one context; verify_data and compute_stuff give
// their own.
const char* const kReadContext = "Samples::NewRead()";

// A name from the project as a message repeats it.
std::string shown(const my_string& v) {
    // The text may be a null pointer, which becomes an empty string here so that callers can join
    // the result without a check.
    return v.str ? escaped_text(v.str, static_cast<size_t>(v.length)) : std::string();
}

// The analyses count gene copies in ints, also pooled over all samples.
const double kMaxPooledCopies = 2147483647.0;

// Most renamings of one duplicated sample name.
const int kMaxRenamings = 100;

using model_shared::note;

std::string num(long long n) { return std::to_string(n); }

// Processor time since start in milliseconds, truncated.
long long elapsed_ms(std::clock_t start) {
    // The ticks become a double before the multiplication by 1000, which could overflow clock_t
    // after a long run. With 1000000 ticks a second, 1234567 ticks give 1234.
    return static_cast<long long>(static_cast<double>(std::clock() - start) * 1000.0 /
                                  CLOCKS_PER_SEC);
}

// Every allele of the text is the one-character missing-data code, and
// there is at least one.
bool missing_everywhere(const my_string& text, char sep, char missing) {
    // Counting alleles tells a text made of missing codes from one that holds nothing: both pass
    // the loop, but the empty one gives false at the end.
    int alleles = 0;
    // With a space as separator and '?' as missing code, "? ?" counts two alleles and gives true,
    // while "? A" returns false at its second allele.
    for (int i = 0; i < text.length;) {
        int j = i;
        if (sep) {
            while (j < text.length && text.str[j] != sep) ++j;
        } else {
            j = i + 1;
        }
        // Neighbouring separators leave an empty piece with j equal to i, which is neither counted
        // nor held against the text.
        if (j > i) {
            if (j - i != 1 || text.str[i] != missing) return false;
            ++alleles;
        }
        // With a separator the next allele starts one past it; without one, j already stands on
        // the next character.
        i = sep ? j + 1 : j;
    }
    return alleles > 0;
}

// A sample without data is refused (samples whose every count is 0 come to
// this too), named in the log and on the console with the line naming it.
void refuse_sample_without_copies(const Population& p, const char* context) {
    const std::string sample = "sample \"" + shown(p.name) + "\"";
    note("\tSample \"" + shown(p.name) + "\"" +
         (p.nameLine > 0 ? " named on line " + num(p.nameLine) : std::string()) +
         " holds no gene copy. Aborting reading project.");
    // Both places are locals that last until the function returns, so the error below is raised
    // while the line of the name and the sample are in force.
    const ReadPlace line(E.place.file, p.nameLine);
    const ReadPlace part(sample);
    E.error(ERROR, context, kMsgNoData);
    // open_external_samples fills unopenedDataFile when the data file could not be opened, and the
    // message then gives that as the reason for the empty sample.
    E.detail(p.unopenedDataFile.empty()
                 ? std::string("holds no gene copy")
                 : "holds no gene copy: its data file \"" + p.unopenedDataFile +
                       "\" cannot be opened (see the log)");
}

// Names on the console the sample whose data differ in their number of
// loci, the one that differs and the first one.
std::string loci_differ_words(const Population& p, const char* what, const char* id, int loci,
                              const char* firstId, int firstLoci) {
    // Gives words such as: sample "S1", individual "b" has 3 loci where "a" has 4.
    return "sample \"" + shown(p.name) + "\", " + what + " \"" + shown(my_string(id)) + "\" has " +
           std::to_string(loci) + " loci where \"" + shown(my_string(firstId)) + "\" has " +
           std::to_string(firstLoci);
}

// Individuals (by their counts) or haplotypes left out for being missing at
// every locus change the sample's size from the one written: told on the
// console.
void tell_missing_everywhere(const Population& p, long long removed, bool genotypic) {
    char size[32];
    // sampleSize counts gene copies, two to an individual, so genotypic data show half of it: 18
    // copies are told as 9 individuals. It must already be the reduced size, so this is called
    // after the removal.
    std::snprintf(size, sizeof size, "%g", genotypic ? p.sampleSize / 2 : p.sampleSize);
    const char* what = genotypic ? (removed == 1 ? " individual" : " individuals")
                                 : (removed == 1 ? " haplotype" : " haplotypes");
    SumStat.tell_adjusted("missing",
                          "sample \"" + shown(p.name) + "\" has " + num(removed) + what +
                              " missing at every locus, left out: the values are those of a "
                              "sample of " +
                              size + (genotypic ? " individuals" : " gene copies"),
                          "have individuals or haplotypes missing at every locus, left out");
}

// The loci a sample's first datum carries; -1 without data.
int first_loci(const Population& p, bool genotypic, char sep) {
    // Looks at the first datum alone, which can speak for the sample once verify_data has compared
    // the others with it. A count of loci is not negative, so -1 can mark a sample without data.
    if (genotypic) {
        const TPhenotype* t = p.individuals.at(0);
        return t ? count_loci(t->text1, sep) : -1;
    }
    const PHaploDef* e = p.first_entry();
    return e && e->hapl ? count_loci(e->hapl->definition, sep) : -1;
}

// Starts the file afresh and closes it again at once; compute_stuff later reopens it in append
// mode, so the header has to be written before that.
void write_phase_header(std::ofstream& out, const my_string& file, const char* title, int n) {
    open_result_file(out, file.str, std::ios::out | std::ios::trunc);
    write_Morvelon_header_gibbs(my_string(title), n, ProfileSettings::DataType, out);
    close_result_file(out, file.str);
}

// A count of samples other than NbSamples is told on the console as well:
// the line then has columns for the samples listed, not for NbSamples.
void warn_sample_count(int listed, int declared, bool adjusting) {
    SumStat.tell_na("the project file lists " + num(listed) +
                    (listed == 1 ? " sample" : " samples") + " while its profile gives NbSamples=" +
                    num(declared) + ": the values are those of the samples listed");
    E.error(WARNING, kReadContext, kMsgBadNbSamples);
    // Adjusting is true at the end of the file, where the caller then sets NbSamples to the number
    // listed. When a heading ends the part, the caller leaves NbSamples as declared and the words
    // say nothing of a change.
    if (adjusting)
        *_AOS_ << "Warning: " << listed << " samples are actually listed in project file, while "
               << "\n"
               << declared << " are defined in the [[Profile]] section. Adjusting no. of samples..."
               << "\n"
               << std::endl;
    else
        *_AOS_ << "Warning: " << listed << " samples are actually listed in project file, while "
               << declared << " are defined in the [[Profile]] section"
               << "\n"
               << std::endl;
}

// A sample named without its data block is refused: read on, the next
// block would be taken for its data, every later value in the wrong column.
int refuse_sample_without_data(const my_string& name, int nameLine, const std::string& before) {
    // The text in before tells what was met instead of the data: the next sample, the next section
    // or the end of the file. The result is always 0, so the reader can return the call itself.
    note("\tSample \"" + shown(name) + "\" named on line " + num(nameLine) +
         " has no \"SampleData\" block before " + before + ". Aborting reading project.");
    E.error(ERROR, kReadContext, kMsgSampleWithoutData);
    E.detail("sample \"" + shown(name) + "\", line " + num(nameLine));
    return 0;
}

// Opens the file a "SampleData = EXTERN" line names, relative to the project
// folder unless a full path. A file that cannot be opened is only warned of
// (its reading fails next); false, reported, when the line names none in
// quotes.
bool open_external_samples(const my_string& line, int lineNumber, const ProfileSettings& profile,
                           Population& sample, std::ifstream& external_in,
                           std::unique_ptr<ReadPlace>& place) {
    const my_string& sampleName = sample.name;
    E.error(INFO, kReadContext, kMsgReadingExternalSamples);
    my_string file;
    if (!extern_file_name(line, keySampleData, lineNumber, kReadContext, file)) return false;
    std::string path(file.str);
    // The folder and the name are joined with no slash between them, so the folder must bring its
    // own: "/data/" and "s.txt" give "/data/s.txt". Without aux the name is opened as written.
    if (!detectFullPathInFileName(file) && profile.aux)
        path = std::string(profile.aux->ProjectDir.str) + path;
    // The result is kept because the warning below needs it to word why the file did not open.
    const int error = open_input_file(external_in, path.c_str());
    const std::string shownPath = escaped_text(shown_external_name(path));
    // Its lines are those of the file named.
    place.reset(new ReadPlace(shown_external_name(file.str), 0));
    if (!external_in.is_open() || !external_in) {
        *_AOS_ << "\tWarning: External file \"" << shownPath << "\" listed on line " << lineNumber
               << " " << model_shared::unopened_file_words(path.c_str(), error) << "..."
               << "\n"
               << std::endl;
        // Kept with the sample so that refuse_sample_without_copies can later name this file as
        // the cause of the missing data.
        sample.unopenedDataFile = escaped_text(shown_external_name(file.str));
    } else
        *_AOS_ << "\tReading sample data for population \"" << shown(sampleName)
               << "\" in external file\"" << shownPath << "\"" << std::endl;
    return true;
}

// False, reported, when the samples read so far hold more gene copies than
// the analyses can count.
bool copies_fit(double copies, const my_string& sampleName) {
    // The limit itself still fits: 2147483647 copies pass and 2147483648 are refused. The total is
    // a double, so it can go past the limit without wrapping round.
    if (!(copies > kMaxPooledCopies)) return true;
    char total[32];
    // A format with no decimals and no exponent shows the total to the last copy, which matters
    // when it lies just above the limit.
    std::snprintf(total, sizeof total, "%.0f", copies);
    note("\tSample \"" + shown(sampleName) + "\" : the samples read so far hold " + total +
         " gene copies, more than " + num(2147483647LL));
    E.error(ERROR, kReadContext, kMsgTooManyAllelesOrGenes);
    return false;
}

}  // namespace

// Works in two passes. The first collects the names as written, so that a new name cannot collide
// with one a later sample carries: for A, A, A0 the second sample finds A0 taken and becomes A01,
// and the third keeps its name. False means that a sample could not be renamed; samples renamed
// before it keep their new names.
bool rename_repeated_samples(MY_TIArrayAsVector<Population>& samples, const char* reporter) {
    std::unordered_set<std::string> taken;       // every name of the file, and each new one
    std::unordered_map<std::string, int> first;  // the first sample giving each name
    for (int i = 0; i < samples.count; ++i) {
        const my_string& n = samples.data[i]->name;
        const std::string written(n.str ? n.str : "", static_cast<std::size_t>(n.length));
        taken.insert(written);
        // emplace leaves an existing entry alone, so a repeated name keeps the index of the sample
        // that gave it first.
        first.emplace(written, i);
    }
    for (int i = 0; i < samples.count; ++i) {
        Population& p = *samples.data[i];
        const std::string written(p.name.str ? p.name.str : "",
                                  static_cast<std::size_t>(p.name.length));
        // The first pass entered this name, so the lookup finds it. The sample is still under its
        // written name here, since a sample is renamed in its own turn.
        const int earlier = first[written];
        if (earlier == i) continue;
        // One digit at a time, 0 to 9 and 0 again: the eleventh copy of "A"
        // is "A0123456789", the twelfth "A01234567890".
        std::string unique(written);
        // Digits are added to the end of the name until it is free, with one warning for each
        // digit added. The count of j stops the loop, so a new name is at most kMaxRenamings
        // characters longer than the written one.
        for (int j = 0; taken.count(unique) && j < kMaxRenamings; ++j) {
            unique += static_cast<char>('0' + j % 10);
            E.error(WARNING, reporter, kMsgDuplicateSampleName);
        }
        const int firstLine = samples.data[earlier]->nameLine;
        const std::string lines =
            p.nameLine > 0
                ? " (" +
                      std::string(E.place.file.empty()
                                      ? ""
                                      : "file \"" + escaped_text(E.place.file) + "\", ") +
                      "lines " + num(firstLine) + " and " + num(p.nameLine) + ")"
                : std::string();
        const std::string given =
            "sample name \"" + escaped_text(written) + "\" given twice" + lines;
        // Still taken here means that the loop ran out of digits, not that it found a free name.
        if (taken.count(unique)) {
            note("\t" + given + ": no name of its own is left for the second sample after " +
                 num(kMaxRenamings) + " digits. Aborting reading project.");
            // Named at the sample's own line, not where the part ended; the
            // place names the file.
            if (p.nameLine > 0) read_at_line(p.nameLine);
            E.error(ERROR, reporter, kMsgSampleNotRenamed);
            const std::string name = "sample name \"" + escaped_text(written) + "\"";
            E.detail(p.nameLine > 0
                         ? name + " given on line " + num(firstLine) + " and again on line " +
                               num(p.nameLine) + ": no new name is left for the sample of line " +
                               num(p.nameLine)
                         : name + " given twice: no new name is left for it");
            return false;
        }
        // The new name joins the taken ones, so that the next copy gets another: the second A
        // becomes A0 and the third goes on to A01.
        taken.insert(unique);
        p.name = unique.c_str();
        // Stored files rely on the new name, which the log alone would hide.
        if (p.nameLine > 0)
            SumStat.tell_adjusted("renamed",
                                  given + ": the sample of line " + num(p.nameLine) +
                                      " is renamed \"" + escaped_text(unique) + "\"",
                                  "named as an earlier sample were renamed");
    }
    return true;
}

// Returns a new object copied from p, which the caller must own; the reader hands it to the
// populations list. A data type without a case of its own becomes a PopulStandard.
Population* typed_sample(const Population& p) {
    switch (ProfileSettings::DataType) {
    case DNA: return new PopulDNA(p);
    case RFLP: return new PopulRFLP(p);
    case MICROSAT: return new PopulMicrosat(p);
    default: return new PopulStandard(p);
    }
}

Samples::Samples() : populations(19, 20), numHaplClasses(0), pooledGroups(false), numMutations(0) {
    profile.initialize();
}

Samples::~Samples() { clean(); }

// Deletes the populations if the list owns them and otherwise just forgets them. With the count at
// 0 a further call does nothing, so both the destructor and the start of a new read can call it.
void Samples::clean() {
    if (populations.ownsItems) {
        for (int i = 0; i < populations.count; ++i) {
            delete populations.data[i];
            populations.data[i] = nullptr;
        }
    }
    populations.count = 0;
}

// The totals are static, so they are reset before the populations give their estimates, and the
// work that concerns several samples at once is added at the end without overwriting what they
// left.
void Samples::evaluate_work(settings& s) {
    settings::global_work_done = 0;
    settings::global_work_to_do = 0;
    for (int i = 0; i < populations.count; ++i)
        if (populations.data[i]) populations.data[i]->evaluate_work(&s);
    // A double keeps the number of pairs, n * (n - 1) / 2, out of int arithmetic, where many
    // samples could overflow it.
    const double n = populations.count;
    const Population* first = populations.count > 0 ? populations.data[0] : nullptr;
    double extra = 0;
    if ((s.TaskNumber & kTaskAmova) && first) {
        const double L = first->evaluate_nb_loci();
        // The individual level raises the factor from 3 to 4. With 1000 permutations, 10 loci and
        // that level, the first term adds 1000 * 4 / 100 = 40 and the locus by locus one 400.
        const double k = s.IncludeIndividualLevel ? 4 : 3;
        if (s.HaplAMOVA) extra += s.NumPermutationsAMOVA * k / 100;
        if (s.LocByLocAMOVA) extra += L * k * s.NumPermutationsAMOVA / 100;
    }
    // Work grows with the number of pairs: 5 samples make 10 pairs, so 1000 permutations add 100.
    if (s.TaskNumber & kTaskPairwiseFst) extra += s.NumPermutationsFST * (n * (n - 1) / 2) / 100;
    // Counts one more unit than there are pairs. The divisor doubles from 20000 steps on, so with
    // 5 samples 10000 steps give 11 * 10000 / 500 = 220, and 20000 steps give 220 as well.
    if (s.TaskNumber & kTaskExactTest)
        extra += (n * (n - 1) / 2 + 1) * s.NumPermutPopDiff /
                 (s.NumPermutPopDiff > 19999 ? 1000.0 : 500.0);
    if (s.DetectSelectedLoci) {
        extra += 10.0 * s.NumberOfSimsForFDist2;
        // The loci are counted through the first sample's alleleDB, which init_all_pointers sets;
        // while it is null, this share of the work is left out.
        if (first && first->alleleDB) extra += 3.0 * first->alleleDB->num_loci();
    }
    settings::global_work_to_do += extra;
}

// Prepares the output files, runs test_methods on the samples in list order, and writes the
// summary last. A bad GibbsNumSamples is reported and turns the phase files off, but the analyses
// go on and the result is still 1.
int Samples::compute_stuff(int haplotypeDefinitions, settings& s) {
    const int n = populations.count;
    if (s.TaskNumber & kTaskLinkage) {
        // An existing file is emptied; a missing one is not created.
        // A pipe or device there is never opened to find out: that could wait.
        if (input_file_error(s.LDFile.str) == 0) {
            std::ofstream truncate;
            open_result_file(truncate, s.LDFile.str, std::ios::out | std::ios::trunc);
            close_result_file(truncate, s.LDFile.str);
        }
    }

    int files = 0;  // phase files: GibbsNumSamples + 1
    if (s.GibbsOutputGamPhase) {
        // Widened before 1 is added, since the largest int would wrap. A GibbsNumSamples of 0 is
        // valid and gives one file, the one of the best phases.
        const long long wanted = static_cast<long long>(s.GibbsNumSamples) + 1;
        if (wanted < 1 || wanted > kMaxGibbsPhaseFiles) {
            note("\tGibbsNumSamples=" + num(s.GibbsNumSamples) + " is not within 0.." +
                 num(kMaxGibbsPhaseFiles - 1) + ": no phase files are written");
            E.error(ERROR, "Samples::compute_stuff()", kMsgInvalidKeywordValue);
            // The settings go on to test_methods, so the option is cleared there too and not just
            // in the local file count.
            s.GibbsOutputGamPhase = 0;
        } else {
            files = static_cast<int>(wanted);
        }
    }
    if (files > 0) {
        // Arrays left by an earlier run are freed first; delete[] on a null pointer does nothing,
        // so a first run with null pointers passes as well. The new arrays stay with the settings
        // after the return.
        delete[] s.GibbsPhaseStreams;
        delete[] s.GibbsPhaseFileNames;
        s.GibbsPhaseStreams = new std::ofstream[files];
        s.GibbsPhaseFileNames = new my_string[files];

        std::string folder(s.ResultsFile.str);
        // The phase folder goes beside the results file: "out/run.xml" gives "out/" before
        // kPhaseFolder is added. A name without a slash leaves a path relative to the current
        // folder.
        const std::size_t cut = folder.find_last_of('/');
        folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
        folder += kPhaseFolder;
        make_result_folder(folder);

        const std::string batch = folder + "/KWB_PhaseDistribution.vxb";
        settings::gibbs_BatchFilename = batch.c_str();
        // The batch file lists the phase files by bare name, without the folder, as they lie in
        // the same folder as the list itself.
        std::ofstream list;
        open_result_file(list, batch, std::ios::out | std::ios::trunc);
        s.GibbsPhaseFileNames[0] = (folder + "/KWB_Best_Phases.vxp").c_str();
        write_phase_header(s.GibbsPhaseStreams[0], s.GibbsPhaseFileNames[0],
                           "Modal phase estimated with the KWB algorithm", n);
        list << "KWB_Best_Phases.vxp"
             << "\n";
        // Slot 0 holds the best phases, so the numbers in the names run one behind the slots: a
        // GibbsNumSamples of 3 makes 4 files, the best phases and #0 to #2.
        for (int k = 1; k < files; ++k) {
            const std::string file = "KWB_EstimatedPhase#" + num(k - 1) + ".vxp";
            s.GibbsPhaseFileNames[k] = (folder + "/" + file).c_str();
            write_phase_header(s.GibbsPhaseStreams[k], s.GibbsPhaseFileNames[k],
                               "Genotypic data with phase estimated with the KWB algorithm", n);
            list << file << "\n";
        }
        close_result_file(list, batch);
    }
    // Opens, writes and closes the files one after the other, so that none stays open between two
    // pieces. With files at 0 the loop does not run, and the calls below need no check of the
    // option.
    auto append_to_phase_files = [&](auto write) {
        for (int k = 0; k < files; ++k) {
            std::ofstream& out = s.GibbsPhaseStreams[k];
            open_result_file(out, s.GibbsPhaseFileNames[k].str, std::ios::out | std::ios::app);
            write(out);
            close_result_file(out, s.GibbsPhaseFileNames[k].str);
        }
    };

    if ((s.TaskNumber & kTaskStandardIndices) && s.AlleleDB) s.AlleleDB->create_pop_freq_vector(n);

    for (int i = 0; i < n; ++i) {
        Population* p = populations.data[i];
        if (!p) continue;
        // The header goes out before test_methods and the footer after it, so whatever the
        // analysis appends to the phase files in between falls inside this sample's block.
        append_to_phase_files([&](std::ofstream& out) {
            write_Morvelon_sample_header_gibbs(p->name, p->dataLineCount, out);
        });
        const std::clock_t start = std::clock();
        *_AOS_ << "\nPopulation '" << shown(p->name) << "' : " << std::endl;
        p->test_methods(s);
        *_AOS_ << "done in " << elapsed_ms(start) << " ms" << std::endl;
        append_to_phase_files([](std::ofstream& out) { write_Morvelon_sample_footer_gibbs(out); });
    }

    // Comes after the last sample's footer and puts the samples in one group, named in list order,
    // with null slots left out as in the loop above.
    append_to_phase_files([&](std::ofstream& out) {
        out << "[[Structure]]"
            << "\n";
        out << "StructureName=\"Simulated data\""
            << "\n";
        out << "NbGroups=1"
            << "\n";
        out << "Group={"
            << "\n";
        for (int i = 0; i < n; ++i)
            if (populations.data[i]) out << "    \"" << populations.data[i]->name << "\"\n";
        out << "\t}"
            << "\n";
    });

    WriteSummaryStatistics(haplotypeDefinitions, s);
    if (n > 0 && populations.data[0]) populations.data[0]->clean_bnum();
    return 1;
}

// Returns 1 at the end of the file or at a heading, which is then left in line for the caller, and
// 0 after a refusal. A SampleName must come before its SampleData, and the block completes the
// sample. The three flags are set when their key is met and are not cleared here, so the caller
// must give them their starting values.
int Samples::NewReadSamples(std::ifstream& in, ProfileSettings& prof, Haplo_DB& haplotypeList,
                            int& lineNumber, my_string& line, bool& sawSampleName,
                            bool& sawSampleSize, bool& sawSampleData) {
    // Samples of an earlier read go first. The profile is copied, so the NbSamples corrected at
    // the end of the file is that of this object and not the caller's.
    clean();
    profile = prof;
    int listed = 0;  // SampleName lines accepted
    my_string sampleName;
    bool nameSeen = false;  // the current sample's data are still due
    int nameLine = 0;
    double sizeValue = 0;
    double copies = 0;                      // gene copies of the samples read so far
    block_entries::Index ids;               // of the haplotype list, over all blocks
    std::unique_ptr<ReadPlace> samplePart;  // the sample named last
    TKeysGiven given;                       // of the sample being read

    for (;;) {
        bool got = !in.fail();
        if (got) {
            line.read_line(in);
            // A read that fails without end of file or a broken stream still counts as a line: it
            // was too long for the text type. It is let through here so that it gets its number
            // before it is refused below.
            got = !in.fail() || !(in.eof() || in.bad());
        }
        if (!got) {
            // A name still waiting for its data at the end of the file is refused before the names
            // are compared or the samples counted.
            if (nameSeen)
                return refuse_sample_without_data(sampleName, nameLine, "the end of the file");
            if (!rename_repeated_samples(populations, kReadContext)) return 0;
            if (ProfileSettings::DataType == DNA) ProfileSettings::LocusSeparator = 0;
            if (listed != profile.NbSamples) {
                warn_sample_count(listed, profile.NbSamples, true);
                profile.NbSamples = listed;
            }
            return 1;
        }
        ++lineNumber;
        // Set before the checks below, so that their messages point at this line.
        read_at_line(lineNumber, line);
        if (in.fail()) {
            // A line the text type cannot hold is refused, not read in part.
            note("\tProject file, Line #" + num(lineNumber) + " : line longer than " +
                 num(my_string::max_length) + " characters");
            E.error(ERROR, kReadContext, kMsgStringTooLong);
            return 0;
        }
        // Empty lines are passed over, but they have been counted, which keeps the reported
        // numbers true to the file.
        if (line.length == 0) continue;
        // Any heading ends the part, left in `line` (its comment cut) for the
        // project reader; a sample name holding a section's word is a name.
        my_string uncommented(line);
        clearLineAfterPoundSign(uncommented);
        // The comment was cut on a copy, so a line that is no heading reaches the key readers as
        // written.
        if (heading_of(uncommented) != notHeading) {
            line = uncommented;
            if (nameSeen)
                return refuse_sample_without_data(
                    sampleName, nameLine, "the next section (line " + num(lineNumber) + ")");
            if (!rename_repeated_samples(populations, kReadContext)) return 0;
            if (listed != profile.NbSamples)
                warn_sample_count(listed, profile.NbSamples, false);
            else if (ProfileSettings::DataType == DNA)
                ProfileSettings::LocusSeparator = 0;
            return 1;
        }
        // A key line names a key of the samples; a line without '=' (or
        // with a comment before it, which this part does not cut) is read
        // by the keyword it contains.
        const TKeyLine k = classify_key_line(line, partSamples);
        // The step decides the line's fate: refuse ends the read, passOver goes to the next line,
        // and otherwise the line is read below as a key.
        const TKeyLineStep step = screen_key_line(k, line, partSamples, lineNumber, kReadContext);
        if (step == TKeyLineStep::refuse) return 0;
        if (step == TKeyLineStep::passOver) continue;
        const bool keyLine = k.kind == TKeyLine::ofPart;
        // One key a line: a second key would be lost.
        if (keyLine) {
            const std::string leftover = key_line_leftover(line, k.key);
            if (!leftover.empty())
                return refuse_leftover(k.key, leftover, lineNumber, kReadContext);
        }
        // A key whose '=' is left out goes to its reader, which refuses it;
        // a name or data holding a key's word is no key.
        const int key = keyLine ? k.key : key_without_equal(line, partSamples);
        if (key == keySampleName) {
            sawSampleName = true;
            if (!checkForPresenceOfEqualSign(line, "SampleName", lineNumber)) return 0;
            // Read as the names of a Group or a Mantel list are, which name
            // the sample.
            my_string value;
            std::string fault;
            if (!key_line_name(line, "SampleName", lineNumber, value, fault)) {
                E.error(ERROR, kReadContext, kMsgInvalidSampleName);
                E.detail(fault);
                return 0;
            }
            // A second name while the first still waits for data means that the first sample has
            // no block. The new name has been read by now, so a faulty one is reported first.
            if (nameSeen)
                return refuse_sample_without_data(sampleName, nameLine,
                                                  "the next sample (line " + num(lineNumber) + ")");
            sampleName = value;
            // reset with a new object builds that object before it deletes the old one. Emptying
            // the pointer first ends the old sample's place before the new one begins.
            samplePart.reset();
            samplePart.reset(new ReadPlace("sample \"" + shown(sampleName) + "\""));
            // Counts the names accepted, not the blocks read; the sample's index and the
            // comparison with NbSamples both rest on it.
            ++listed;
            nameSeen = true;
            nameLine = lineNumber;
        } else if (key == keySampleSize) {
            sawSampleSize = true;
            // One size a sample: a second one with another value would
            // silently replace the first.
            if (keyLine && !given.take(keySampleSize, line, lineNumber, kReadContext)) return 0;
            // An invalid size never lets the previous sample's one stand.
            int value = 0;
            if (!checkForPresenceOfEqualSign(line, "SampleSize", lineNumber)) {
                E.error(ERROR, kReadContext, kMsgInvalidSampleSize);
                return 0;
            }
            // Zero is refused along with negative and unreadable values, so 1 is the smallest size
            // accepted.
            if (!getWholeValue(line, value, "SampleSize", lineNumber) || value < 1) {
                note("\tProject file, Line #" + num(lineNumber) +
                     " : SampleSize must be a positive whole number of copies");
                E.error(ERROR, kReadContext, kMsgInvalidSampleSize);
                E.detail("sample \"" + escaped_text(sampleName.str ? sampleName.str : "") + "\", " +
                         key_value_words(line, "SampleSize", lineNumber));
                return 0;
            }
            sizeValue = value;
        } else if (key == keySampleData) {
            // nameSeen is cleared after a block has been read, so a second SampleData under the
            // same name ends here too, as does one before the first name.
            if (!nameSeen) {
                E.error(WARNING, kReadContext, kMsgSampleNameMissing);
                *_AOS_ << "Warning: Keyword \"SampleName\" not found while data is defined for "
                          "population #"
                       << listed + 1 << std::endl;
                // Refused: the console hears why.
                E.error(ERROR, kReadContext, kMsgUnableToReadSampleData);
                E.detail("a \"SampleData\" block without its \"SampleName\"");
                return 0;
            }
            sawSampleData = true;
            // Holds the sample while it is read; typed_sample copies it into its final class, and
            // this one ends with the block.
            Population temp;
            temp.initialize();
            temp.profile = profile;
            // The name has already been counted, so the first sample gets index 0.
            temp.sampleIndex = listed - 1;
            temp.sampleSize = sizeValue;
            temp.name = sampleName;
            temp.nameLine = nameLine;

            std::ifstream external_in;
            std::istream* data = &in;
            const bool external = value_is_extern(line);
            // Line numbers for the block reader: an inline block goes on from the project file's
            // count, while an external file starts from 0 with lines of its own.
            int counter = lineNumber;
            std::unique_ptr<ReadPlace> externalFile;
            std::unique_ptr<TBlockInput> inline_block;
            if (external) {
                if (!open_external_samples(line, lineNumber, profile, temp, external_in,
                                           externalFile))
                    return 0;
                data = &external_in;
                counter = 0;
            } else {
                // The items after the '{' are the block's first line.
                std::string items;
                int openLine = 0;
                if (!open_block(in, line, keySampleData, lineNumber, items, openLine, kReadContext))
                    return 0;
                inline_block.reset(new TBlockInput(in, items, openLine));
                data = &inline_block->stream();
                counter = inline_block->first_counter();
            }
            const std::clock_t start = std::clock();
            *_AOS_ << "\tReading " << shown(sampleName) << " ... " << std::endl;
            // Gametic data are entered in the shared haplotype list with the index kept over the
            // blocks; genotypic data are read without either.
            const int ok = profile.GenotypicData
                               ? temp.New_read_genotypic_data(*data, external, counter, line)
                               : temp.New_read_gametic_data(*data, haplotypeList, external, counter,
                                                            line, &ids);
            if (!ok) {
                E.error(ERROR, kReadContext, kMsgUnableToReadSampleData);
                return 0;
            }
            // The inline block has moved the project file on, so the count follows it. After an
            // external file the project stream still stands behind the SampleData line, and its
            // number stays.
            if (!external) lineNumber = counter;
            // Ends the external file's place before the checks that follow, so that their messages
            // belong to the project file again.
            externalFile.reset();
            copies += temp.sampleSize;
            if (!copies_fit(copies, sampleName)) return 0;
            *_AOS_ << "\tdone ! (" << elapsed_ms(start) << " ms)"
                   << "\n"
                   << std::endl;

            // The list takes over the new object, which clean() deletes as long as the list owns
            // its items.
            add_growing(populations, typed_sample(temp));
            // The next sample may give a size of its own, which would otherwise count as a second
            // one for this sample.
            given.forget(keySampleSize);
            nameSeen = false;
            samplePart.reset();
        } else if (refuse_unread_line(line, partSamples, lineNumber, kReadContext)) {
            return 0;
        }
    }
}

// Takes the samples in order: first the loci within a sample must agree, then data missing
// everywhere are removed, then the sample is compared with those before it. Returns 0 at the first
// problem, with samples already handled left in their reduced form.
int Samples::verify_data() {
    const bool genotypic = profile.GenotypicData != 0;
    const char sep = ProfileSettings::LocusSeparator;
    const char missing = profile.MissingData;
    // Keeps the inverse in step with the size. When nothing is left the inverse is not computed,
    // as that would divide by zero.
    auto resize = [](Population& p, double copies) {
        p.sampleSize -= copies;
        if (p.sampleSize > 0) p.inverseSampleSize = 1.0 / p.sampleSize;
    };
    // Stays at -1 until the first sample sets the number that the later ones must match.
    int loci = -1;
    for (int s = 0; s < populations.count; ++s) {
        Population* p = populations.data[s];
        if (!p) continue;
        // Individuals (a count of 2 is two) or haplotypes missing everywhere.
        long long removed = 0;
        if (genotypic) {
            MY_TIArrayAsVector<TPhenotype>& ind = p->individuals.phenotypes;
            if (ind.count == 0) {
                refuse_sample_without_copies(*p, "Samples::verify_data() ");
                return 0;
            }
            const int n = count_loci(ind.data[0]->text1, sep);
            for (int i = 1; i < ind.count; ++i)
                if (count_loci(ind.data[i]->text1, sep) != n) {
                    E.error(ERROR, "Samples::verify_data()", kMsgPhenotypeLociDiffer);
                    E.detail(loci_differ_words(*p, "individual", ind.data[i]->name.str,
                                               count_loci(ind.data[i]->text1, sep),
                                               ind.data[0]->name.str, n));
                    return 0;
                }
            // The kept individuals move down in place and in order: of a, b, c with b removed, a
            // stays in slot 0 and c goes to slot 1.
            int kept = 0;
            for (int i = 0; i < ind.count; ++i) {
                TPhenotype* t = ind.data[i];
                // Both gene copies must be missing at every locus; an individual with data in one
                // of them stays.
                if (missing_everywhere(t->text1, sep, missing) &&
                    missing_everywhere(t->text2, sep, missing)) {
                    // One entry can stand for several individuals: a count of 3 adds 3 to those
                    // removed and takes 6 data lines and 6 gene copies from the sample.
                    const int v = trunc_to_int(t->count);
                    t->delete_pheno();
                    if (ind.ownsItems) delete t;
                    removed += v;
                    p->dataLineCount -= 2 * v;
                    resize(*p, 2.0 * v);
                } else {
                    ind.data[kept++] = t;
                }
            }
            // The slots past the kept ones still hold pointers that were moved down or deleted.
            // They are cleared before the count shrinks, so that no stale pointer remains in the
            // array.
            for (int i = kept; i < ind.count; ++i) ind.data[i] = nullptr;
            ind.count = kept;
            // Runs after the removal, so the conversion works on the individuals kept and the
            // reduced size.
            p->individuals.convert_freq_to_real();
        } else {
            PHaploList& entries = p->haplotypeEntries;
            if (entries.count == 0) {
                refuse_sample_without_copies(*p, "Samples::verify_data()");
                return 0;
            }
            const int n = first_loci(*p, false, sep);
            for (int i = 1; i < entries.count; ++i) {
                // An entry without a haplotype gives -1, as first_loci does, so it cannot agree
                // with a first entry that has loci. The details are told when both haplotypes
                // exist to be named.
                const HaploDef* h = entries.data[i] ? entries.data[i]->hapl : nullptr;
                if ((h ? count_loci(h->definition, sep) : -1) != n) {
                    E.error(ERROR, "Samples::verify_data()", kMsgHaplotypeLociDiffer);
                    const HaploDef* first = entries.data[0] ? entries.data[0]->hapl : nullptr;
                    if (h && first)
                        E.detail(loci_differ_words(*p, "haplotype", h->id.str,
                                                   count_loci(h->definition, sep), first->id.str,
                                                   n));
                    return 0;
                }
            }
            int kept = 0;
            for (int i = 0; i < entries.count; ++i) {
                PHaploDef* e = entries.data[i];
                if (e && e->hapl && missing_everywhere(e->hapl->definition, sep, missing)) {
                    // The entry is deleted but the haplotype it points to is not, so its count is
                    // set to 0 to show that it is no longer in use.
                    e->hapl->count = 0;
                    // Read before the entry is deleted, since resize needs it afterwards.
                    const double copies = e->count;
                    if (entries.ownsItems) delete e;
                    // Counts haplotypes and not copies: an entry with 5 copies adds 1 here while
                    // the sample's size falls by 5.
                    ++removed;
                    p->dataLineCount -= 1;
                    resize(*p, copies);
                } else {
                    entries.data[kept++] = e;
                }
            }
            for (int i = kept; i < entries.count; ++i) entries.data[i] = nullptr;
            entries.count = kept;
        }
        if (removed > 0) tell_missing_everywhere(*p, removed, genotypic);
        // A sample left without data by the removal has none to analyse.
        const int here = first_loci(*p, genotypic, sep);
        if (here < 0) {
            refuse_sample_without_copies(*p, "Samples::verify_data()");
            return 0;
        }
        // The first sample with data sets the number of loci. With samples of 4, 4 and 5 loci the
        // third is refused, and the message gives 5 against 4.
        if (loci < 0) {
            loci = here;
        } else if (here != loci) {
            E.error(ERROR, "Samples::verify_data()", kMsgSampleLociDiffer);
            E.detail("sample \"" + shown(p->name) + "\" has " + num(here) +
                     " loci, the samples before it " + num(loci));
            return 0;
        }
    }
    return 1;
}

namespace {

// Applies f to every sequence text of the samples; false (after ERROR 68
// with the context) at the first sample without data.
template <class F>
bool for_each_sequence(MY_TIArrayAsVector<Population>& pops, bool genotypic, const char* context,
                       F f) {
    // Goes sample by sample, so the texts of the samples before an empty one have already been
    // changed when false is returned.
    for (int s = 0; s < pops.count; ++s) {
        Population* p = pops.data[s];
        if (!p) continue;
        // Genotypic data live in the individuals and gametic data in the haplotype entries, so the
        // check looks at the list that the loop below will walk.
        const bool empty =
            genotypic ? p->individuals.phenotypes.count == 0 : p->haplotypeEntries.count == 0;
        if (empty) {
            refuse_sample_without_copies(*p, context);
            return false;
        }
        if (genotypic) {
            for (int i = 0; i < p->individuals.phenotypes.count; ++i) {
                TPhenotype* t = p->individuals.phenotypes.data[i];
                f(t->text1);
                f(t->text2);
            }
        } else {
            for (int i = 0; i < p->haplotypeEntries.count; ++i) {
                PHaploDef* e = p->haplotypeEntries.data[i];
                // Entries that point to one haplotype pass its text more than once, so f must do
                // no harm when repeated; changing to upper case and removing blanks both meet
                // this.
                if (e && e->hapl) f(e->hapl->definition);
            }
        }
    }
    return true;
}

}  // namespace

// Does nothing for other data types. The result of the walk is not passed on: a sample without
// data is reported through E, and the caller gets no sign of it.
void Samples::convert_dna_upper() {
    if (ProfileSettings::DataType != DNA) return;
    for_each_sequence(populations, profile.GenotypicData != 0, "Samples::convert_dna_upper()",
                      [](my_string& t) { t.Upper(); });
}

// For DNA and RFLP the blanks are removed from the texts, so "A C G" becomes "ACG". The separator
// is set to 0 after that, because 0 means one character to a locus and would be wrong while blanks
// remain. For other data types the texts stay as they are and the separator is set to 0 as well. A
// sample without data ends the method with the separator unchanged.
void Samples::rm_separators() {
    const TDataType type = ProfileSettings::DataType;
    if ((type == DNA || type == RFLP) && ProfileSettings::LocusSeparator) {
        if (!for_each_sequence(populations, profile.GenotypicData != 0, "Samples::rm_separators()",
                               [](my_string& t) { t.remove_blanks(); }))
            return;
    }
    ProfileSettings::LocusSeparator = 0;
}

// The populations share the one object given here; the pointer is copied and nothing is allocated.
void Samples::init_all_pointers(TAlleleDB* db) {
    for (int i = 0; i < populations.count; ++i)
        if (populations.data[i]) populations.data[i]->alleleDB = db;
}

void Samples::build_all_vectors(char const& separator) {
    for (int i = 0; i < populations.count; ++i)
        if (populations.data[i]) populations.data[i]->build_allele_vectors(separator);
}

void Samples::phen_to_gam(Haplo_DB* list, ProfileSettings* prof, settings* s) {
    for (int i = 0; i < populations.count; ++i)
        if (populations.data[i]) populations.data[i]->phen_to_gam(list, prof, s);
}

void Samples::h_pop_db_to_gam(Haplo_DB& list) {
    for (int i = 0; i < populations.count; ++i)
        if (populations.data[i]) populations.data[i]->h_pop_db_to_gam(&list, nullptr);
}

// A name holding a slash or a backslash counts as a path and is returned as it is. Otherwise the
// result folder goes in front with no slash added: "/out/" and "a.txt" give "/out/a.txt". A null
// name is treated as an empty one, which gives the folder alone.
my_string Samples::build_ext_name(const char* name) const {
    if (!name) name = "";
    if (std::strchr(name, '\\') || std::strchr(name, '/')) return my_string(name);
    if (profile.aux) return my_string((std::string(profile.aux->ResultDir.str) + name).c_str());
    *_AOS_ << "Pointer to project dir is not initialized. ERROR" << std::endl;
    return my_string(name);
}

// Writes the samples in list order under their heading, passing over null slots, and leaves the
// form of a sample to its own output operator.
std::ostream& operator<<(std::ostream& os, const Samples& s) {
    os << "\n\t[[Samples]]\n\n";
    for (int i = 0; i < s.populations.count; ++i)
        if (s.populations.data[i]) os << *s.populations.data[i];
    os << "\n\n";
    return os;
}
