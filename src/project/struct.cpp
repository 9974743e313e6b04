/*
 * Reads the part of a project that sorts its samples into groups, and keeps, copies and prints the
 * result. NewReadStructure walks the part line by line and hands a Group key to read_group, which
 * places the listed names through add_name; finish then compares the groups read with NbGroups.
 * The groups hold pointers taken from the Samples object, so that object must be filled before
 * reading starts and must outlive the use of the structure. nbGroups, groups, groupSizes and
 * nbSamplesInGroups describe one grouping and have to change together.
 */
#include "project/struct.h"

#include <fstream>
#include <string>
#include <unordered_map>

#include "core/errors.h"
#include "core/escape.h"
#include "core/messages.h"
#include "core/parse.h"
#include "core/project_keys.h"
#include "core/sumstat.h"
#include "population/popbase.h"
#include "samples/sample.h"

namespace {

const char* const kReader = "Structure::NewReadStructure";

// Lines the keyword loop reads at most, plus one.
constexpr int kReadBudget = 10000;

}  // namespace

// Lookup tables that live for one call of NewReadStructure. firstByName gives a position in
// samples.populations. groupOf is filled by add_name with the zero-based group of each sample
// already placed, which is how a second mention is caught, in the same group or in another.
struct Structure::NameIndex {
    std::unordered_map<std::string, int> firstByName;  // first sample of each name
    std::unordered_map<const Population*, int> groupOf;
};

Structure::Structure() : nbSamplesInGroups(0), nbGroups(0) { profile.initialize(); }

// nbGroups is taken from the profile while groups stays empty, so the count can run ahead of the
// groups held. Code that loops up to nbGroups has to test groups.size() as well, as operator<<
// does.
Structure::Structure(ProfileSettings& p) : nbSamplesInGroups(0), nbGroups(0) {
    profile.initialize();
    profile = p;
    nbGroups = p.NbGroups;
}

Structure::~Structure() { reset(); }

// With a null pointer the old profile stays and the grouping alone is emptied. The structure's
// name is kept in both cases.
void Structure::initialize(ProfileSettings* p) {
    if (p) {
        profile = *p;
        nbGroups = p->NbGroups;
    } else {
        nbGroups = 0;
    }
    nbSamplesInGroups = 0;
    groups.clear();
    groupSizes.clear();
}

// Drops the grouping but keeps the profile and the name. NewReadStructure starts with this call,
// so nbGroups is 0 until an NbGroups line is read, whatever the profile says.
void Structure::reset() {
    groups.clear();
    groupSizes.clear();
    nbSamplesInGroups = 0;
    nbGroups = 0;
}

// Places one listed name in group g, which counts from 0 while the messages print g + 1; n is the
// line number they report. Returns 1 when the sample is placed and 0 once an error is reported,
// which read_group passes on as a refusal of the list. Where two samples share a name only the
// first can be found, so listing that name twice is refused as a repeat.
int Structure::add_name(const std::string& name, Samples& samples, NameIndex& index, int g, int n) {
    auto found = index.firstByName.find(name);
    if (found == index.firstByName.end()) {
        *_AOS_ << "\tError: Sample \"" << escaped_text(name) << "\" defined in Group #" << g + 1
               << " on line " << n << " has not been defined in the [Samples] section.\n"
               << "\tAborting reading project." << std::endl;
        E.error(ERROR, kReader, kMsgUnknownSampleName);
        return 0;
    }
    Population* pop = samples.populations[found->second];
    auto placed = index.groupOf.find(pop);
    if (placed != index.groupOf.end()) {
        *_AOS_ << "\tError: Sample \"" << escaped_text(name) << "\" defined in Group #" << g + 1
               << " on line " << n << " has been alredy included in group #" << placed->second + 1
               << ".\n"
               << "\tAborting reading project." << std::endl;
        E.error(ERROR, kReader, kMsgSampleTwice);
        return 0;
    }
    // Both checks come before the first change, so a refused name leaves the group and the counts
    // as they were. The group, groupOf, groupSizes and nbSamplesInGroups are updated together:
    // has_population relies on the sizes, and the repeat test above relies on groupOf.
    add_growing(*groups[static_cast<size_t>(g)], pop);
    index.groupOf.emplace(pop, g);
    ++groupSizes[static_cast<size_t>(g)];
    ++nbSamplesInGroups;
    return 1;
}

// 1: group read; -1: failed.
int Structure::read_group(std::ifstream& in, Samples& samples, NameIndex& index, int& n,
                          my_string& line, int g) {
    // NbGroups has to come before the first Group, because it sizes the vectors below. An explicit
    // NbGroups of 0 followed by a Group ends here too.
    if (nbGroups == 0) {
        *_AOS_ << "\tError: Unexpected \"Group\" section found on line " << n
               << ". Expected number of group is zero. Check that \"NbGroups\" has "
               << "been previously defined. Aborting reading project." << std::endl;
        E.error(ERROR, kReader, kMsgUnknownGroupCount);
        return -1;
    }
    // True for the first Group alone: all nbGroups groups are then created empty, and later calls
    // fill the one at index g. With NbGroups = 3, the first call makes three groups and puts names
    // in groups[0].
    if (groups.empty()) {
        // nbGroups is bounded by the number of samples when it is read.
        groupSizes.assign(static_cast<size_t>(nbGroups), 0);
        groups.reserve(static_cast<size_t>(nbGroups));
        for (int i = 0; i < nbGroups; ++i) {
            groups.emplace_back(new TGroup(10, 10));
            // The samples added later belong to the Samples object, so the group is marked as not
            // owning its items.
            groups.back()->ownsItems = 0;
        }
    }
    // A group past NbGroups would be dropped with the samples it holds.
    if (g == nbGroups) {
        *_AOS_ << "\tError: Group #" << g + 1 << " found on line " << n
               << ", while \"NbGroups\" is " << nbGroups << ". Aborting reading project."
               << std::endl;
        E.error(ERROR, kReader, kMsgInvalidNbGroups);
        E.detail("Group #" + std::to_string(g + 1) + " on line " + std::to_string(n) +
                 ", NbGroups=" + std::to_string(nbGroups));
        return -1;
    }
    if (!checkForPresenceOfEqualSign(line, "Group", n)) return -1;
    groupSizes[static_cast<size_t>(g)] = 0;
    // The names after the '{', on its line and the lines after it up to the
    // '}'; a heading or a key line ends a list whose '}' is missing.
    const TNameListEnd end = read_name_list(
        in, line, keyGroup, partStructure, n, line, kReader,
        [&](const std::string& name) { return add_name(name, samples, index, g, n) != 0; });
    if (end.kind == TNameListEnd::refused) return -1;
    // A list cut off would silently drop the samples meant to follow.
    if (end.kind != TNameListEnd::closed) {
        // A line number exists only when a later line cut the list short. 0 stands for the end of
        // the file, and both the message and the detail choose their words by it.
        const int endLine = end.kind == TNameListEnd::endedByLine ? end.line : 0;
        if (endLine == 0) read_at_last_text_line();
        *_AOS_ << "\tError: Missing closing brace in Group #" << g + 1 << " before "
               << (endLine > 0 ? "line " + std::to_string(endLine)
                               : std::string("the end of the file"))
               << ". Aborting reading project" << std::endl;
        E.error(ERROR, kReader, kMsgMissingGroupClosingBrace);
        E.detail(missing_brace_words("Group", endLine));
        return -1;
    }
    // A list can be closed and still hold no name, as in "Group={ }", so the count is tested apart
    // from the brace.
    if (groups[static_cast<size_t>(g)]->count == 0) {
        *_AOS_ << "\t\tError while exploring structure of Group # " << g + 1
               << ". It does not contain any population sample\n"
               << "\t\t\tCheck your [[Structure]] section, for unquoted sample names\n"
               << "\t\tAborting reading project." << std::endl;
        E.error(ERROR, kReader, kMsgEmptyGroup);
        return -1;
    }
    return 1;
}

// Returns 1 when the part was read and the number of groups agrees, 0 once something was refused.
// The four found flags are set to true here and not cleared, so the caller has to start them at
// false. lineCounter and line are shared with the caller: the count goes on from the value passed
// in, and the last line read is left in line.
int Structure::NewReadStructure(std::ifstream& in, ProfileSettings& p, Samples& samples,
                                int& lineCounter, my_string& line, bool& structureNameFound,
                                bool& nbGroupsFound, bool& individualLevelFound, bool& groupFound) {
    reset();
    profile = p;
    int groupsRead = 0;
    int budget = kReadBudget;

    NameIndex index;
    TKeysGiven given;
    for (int i = 0; i < samples.populations.count; ++i) {
        const my_string& nm = samples.populations[i]->name;
        // emplace leaves an existing entry alone: if samples 0 and 3 are both called "A", the
        // index for "A" stays 0.
        index.firstByName.emplace(std::string(nm.str, static_cast<size_t>(nm.length)), i);
    }

    for (;;) {
        // The countdown from 10000 reaches 0 on the 10000th pass, so the loop itself reads at most
        // 9999 lines. The stream is tested again here because a last line that holds text is still
        // handled when reading it made the stream fail; the next pass then stops.
        if (in.fail() || --budget == 0) break;
        line.read_line(in);
        if (in.fail() && line.is_null()) {
            // The groups the end of the file leaves short are named at its
            // last line that holds text.
            read_at_last_text_line();
            break;
        }
        // Counted after the test for the end of the file, so that a read giving nothing adds no
        // line, and before empty lines are passed over, so that they do count.
        ++lineCounter;
        read_at_line(lineCounter, line);
        if (line.is_null()) continue;
        clearLineAfterPoundSign(line);
        // Any heading ends the part, left in `line` for the project reader,
        // which refuses a section that has no place here.
        if (heading_of(line) != notHeading) break;
        // A line is read by the key before its '='; a quoted name holding
        // the word of a key or a section is only a name.
        const TKeyLine k = classify_key_line(line, partStructure);
        const TKeyLineStep step = screen_key_line(k, line, partStructure, lineCounter, kReader);
        if (step == TKeyLineStep::refuse) return 0;
        if (step == TKeyLineStep::passOver) continue;
        if (k.kind != TKeyLine::ofPart) {
            // A key whose '=' is left out is refused as such.
            const int key = key_without_equal(line, partStructure);
            if (key >= 0) {
                // Called for the error it reports about the missing sign; the part is refused
                // whatever it returns.
                checkForPresenceOfEqualSign(line, project_key_name(key), lineCounter);
                return 0;
            }
            if (refuse_unread_line(line, partStructure, lineCounter, kReader)) return 0;
            continue;
        }
        if (k.key == keyStructureName) {
            structureNameFound = true;
            if (value_is_extern(line)) {
                E.error(ERROR, "Structure::NewReadStructure()", kMsgExternalStructureUnsupported);
                E.detail(key_value_words(line, "StructureName", lineCounter));
                *_AOS_ << "\tWarning: External definition of the GENETIC STRUCTURE is not possible "
                          "anymore.\n"
                       << "\tPlease incorporate it into the project. Skipping reading of the "
                          "Genetic structure."
                       << std::endl;
                break;
            }
        }
        // One key a line: a second key would be lost.
        const std::string leftover = key_line_leftover(line, k.key);
        if (!leftover.empty()) return refuse_leftover(k.key, leftover, lineCounter, kReader);
        // The obsolete keys are read by nothing, so no value of theirs
        // contradicts another; groups are many.
        if (k.key != keyGroup && k.key != keyDistMatLabel && k.key != keyIndividualLevel &&
            !given.take(k.key, line, lineCounter, kReader))
            return 0;

        switch (k.key) {
        case keyStructureName:
            // A name cut short (a '#' inside its quotes) is refused on its
            // own line, not later as groups that were never read.
            if (!getQuotedString(line, name, "StructureName", lineCounter)) {
                *_AOS_ << "\tWarning: Bad value assigned to StructureName on line " << lineCounter
                       << std::endl;
                refuse_quoted_value(line, "StructureName", lineCounter, kReader,
                                    kMsgInvalidStructureName);
                return 0;
            }
            break;
        case keyNbGroups: {
            nbGroupsFound = true;
            int v = 0;
            if (!getWholeValue(line, v, "NbGroups", lineCounter)) {
                *_AOS_ << "\tError: Invalid number of groups on line " << lineCounter
                       << ": it must be a whole number. Aborting reading project." << std::endl;
                E.error(ERROR, kReader, kMsgInvalidNbGroups);
                E.detail(key_value_words(line, "NbGroups", lineCounter));
                return 0;
            }
            // Every group holds at least one sample and no sample twice, so
            // more groups than samples cannot be read; refusing them here
            // keeps a claimed count from sizing anything.
            const int samplesRead = samples.populations.count;
            // With 5 samples the accepted values run from 0 to 5: -1 is reported as an invalid
            // number and 6 as too many groups.
            if (v < 0 || v > samplesRead) {
                *_AOS_ << "\tError: Invalid number of groups (" << v << ") on line " << lineCounter
                       << ": it must lie between 0 and the number of samples (" << samplesRead
                       << "). Aborting reading project." << std::endl;
                E.error(ERROR, kReader, v < 0 ? kMsgInvalidNbGroups : kMsgTooManyGroups);
                E.detail(key_value_words(line, "NbGroups", lineCounter));
                return 0;
            }
            // The first Group has created exactly nbGroups groups, and read_group tests its index
            // against nbGroups, not against groups.size(). A larger value taken now would let that
            // index run past the end of the vector.
            if (!groups.empty() && v != nbGroups) {
                *_AOS_ << "\tError: \"NbGroups\" changed on line " << lineCounter
                       << " after groups were read. Aborting reading project." << std::endl;
                E.error(ERROR, kReader, kMsgInvalidNbGroups);
                return 0;
            }
            nbGroups = v;
            break;
        }
        case keyDistMatLabel:
            *_AOS_ << "\tWarning: Keyword \"DistMatLabel\" is obsolete. Skipping keyword."
                   << std::endl;
            break;
        case keyIndividualLevel: {
            individualLevelFound = true;
            *_AOS_ << "\tWarning: Keyword \"IndividualLevel\" defined on line " << lineCounter
                   << " is obsolete. Activation of this option is now made through the interface."
                   << std::endl;
            // Asked for here, the individual level would silently not be.
            const my_string value = line.extract_after('=');
            int level = 0;
            // A value of 0 asks for nothing and passes without this notice. Another number, or
            // text that is no whole number, is told to the user, and reading goes on in each case.
            if (!read_whole_number(value.str ? value.str : "", level) || level != 0)
                SumStat.tell_na(told_key_line(line, "IndividualLevel", lineCounter) +
                                ": the settings choose the individual level, not the structure: "
                                "the line is passed over");
            break;
        }
        case keyGroup: {
            groupFound = true;
            // groupsRead serves as the zero-based index of the group being read and goes up only
            // after success, so it also counts the complete groups for finish. The line and its
            // counter go by reference because a list of names may run over several lines.
            if (read_group(in, samples, index, lineCounter, line, groupsRead) < 0) return 0;
            ++groupsRead;
            break;
        }
        default: break;
        }
    }
    return finish(groupsRead);
}

// Reached whenever the loop ends without a refusal: at a heading, at the end of the file or when
// the line budget is spent. NbGroups = 3 with two groups read is refused, while a part with
// neither NbGroups nor groups compares 0 with 0 and is accepted.
int Structure::finish(int groupsRead) {
    if (groupsRead == nbGroups) return 1;
    *_AOS_ << "\tInvalid number of groups defined. " << nbGroups << "were expected, while "
           << groupsRead << " have been found!\n"
           << "\tCheck your [[Structure]] section, for missing group or unquoted sample names\n"
           << "\tAborting reading project." << std::endl;
    E.error(ERROR, kReader, kMsgInvalidNbGroups);
    return 0;
}

// The groups themselves come from operator<<, which writes nothing when nbGroups is 0; the banner
// and the count of groups are printed even then.
void Structure::print_structure(std::ostream& os) const {
    const std::string rule(65, '=');
    os << "\n"
       << rule << "\n  AMOVA ANALYSIS"
       << "\n"
       << rule << "\n\n";
    os << "\n---------------------------\n"
       << "Genetic structure to test :\n"
       << "---------------------------\n\n";
    os << "No. of Groups = " << nbGroups << "\n\n";
    os << *this;
    os << "---------------------------\n" << std::endl;
}

// Compares addresses, not names: a sample of the same name from another Samples object is not
// found. Returns 1 or 0, and a null p is simply looked for like any other pointer.
int Structure::has_population(const Population* p) const {
    for (size_t i = 0; i < groups.size(); ++i) {
        const TGroup& g = *groups[i];
        int n = i < groupSizes.size() ? groupSizes[i] : 0;
        // The smaller of the recorded size and the real count bounds the search: a size of 4 for a
        // group of 3 looks at 3 items. A group with no recorded size counts as empty.
        if (n > g.count) n = g.count;
        for (int k = 0; k < n; ++k)
            if (g.data[k] == p) return 1;
    }
    return 0;
}

// Builds new groups but shares the samples: the copy points to the same Population objects as
// other and depends on the same owner. Without the self-assignment test, groups.clear() would
// empty the source before it is copied. Each entry of other.groups must be non-null, since it is
// dereferenced.
Structure& Structure::operator=(const Structure& other) {
    if (this == &other) return *this;
    profile = other.profile;
    name = other.name;
    nbSamplesInGroups = other.nbSamplesInGroups;
    nbGroups = other.nbGroups;
    groupSizes = other.groupSizes;
    groups.clear();
    groups.reserve(other.groups.size());
    for (const auto& g : other.groups) {
        groups.emplace_back(new TGroup(10, 10));
        groups.back()->ownsItems = 0;
        for (int k = 0; k < g->count; ++k) add_growing(*groups.back(), g->data[k]);
    }
    return *this;
}

// Writes the structure in the layout of a project file, with the keys NewReadStructure reads.
// NbGroups is written before the groups, the order the reader insists on.
std::ostream& operator<<(std::ostream& os, const Structure& s) {
    if (s.nbGroups == 0) return os;
    os << "\n\t[[Structure]]\n\n";
    os << "\t\tStructureName = "
       << "\"" << s.name << "\""
       << "\n";
    os << "\t\tNbGroups = " << s.nbGroups << "\n";
    for (int i = 1; i <= s.nbGroups; ++i) {
        // The reader drops text from a '#' on, so this line is a label for people and has no
        // effect when the file is read back.
        os << "\t#Group" << i << "\n";
        os << "\t\tGroup={\n\t\t";
        // nbGroups may exceed the groups held, for instance after construction from a profile.
        // Such a group is written with empty braces instead of being read past the end of the
        // vector.
        if (static_cast<size_t>(i - 1) < s.groups.size()) {
            const TGroup& g = *s.groups[static_cast<size_t>(i - 1)];
            for (int k = 0; k < g.count; ++k) os << "\"" << g.data[k]->name << "\"\n\t\t";
        }
        os << "}\n" << std::endl;
    }
    return os;
}
