// The structure sub-section in the older keyword format: its reader and the
// exploration that lists its groups for a user interface.
#include <cstring>
#include <fstream>
#include <string>

#include "core/errors.h"
#include "core/messages.h"
#include "core/parse.h"
#include "core/public.h"
#include "core/resfile.h"
#include "population/popbase.h"
#include "project/struct.h"
#include "samples/sample.h"

namespace {

// Reads the section key by key and hands each key to a content handler. open with read_id_content
// fills the structure with pointers into a sample set, whereas explore with explore_content copies
// the names to a file and looks none of them up. Both pairs count closed groups in the file-level
// NbGroupsRead, which the driver zeroes first, so one reading must end before another begins. A
// Group is refused while nbGroups is 0, and a reading succeeds only if the keys run out with the
// two counts equal.
const int kMaxGroups = 1000;
// get() returns an int so that the end value differs from every character; narrowing the result to
// char before the comparison would lose that.
const int kEof = std::char_traits<char>::eof();

// Groups read by the sub-section reader in progress.
int NbGroupsRead = 0;

void report(const std::string& context, int index) {
    E.error(ERROR, my_string(context.c_str()), index);
}

// g counts from 0 and the message from 1: g = 2 gives "(group#3)".
std::string group_context(const char* function, int g) {
    return std::string(function) + " (group#" + std::to_string(g + 1) + ")";
}

// Just past the next '{'; false when the stream ends first.
bool skip_past_open_brace(std::istream& in) {
    for (int c = in.get(); c != kEof; c = in.get())
        if (c == '{') return true;
    return false;
}

// Passes over everything but letters, digits and '}'; true on a '}'
// (consumed).
bool closing_brace_follows(std::istream& in) {
    // With " ; }" the blanks and the semicolon are dropped and the brace is consumed: true. With "
    // , B }" the B goes back into the stream for the next reader: false, as at the end of the
    // stream.
    for (int c = in.get(); c != kEof; c = in.get()) {
        if (c == '}') return true;
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            in.unget();
            return false;
        }
    }
    return false;
}

// nbgroups: the integer, or false when it cannot be read; in range or not.
bool read_group_count(std::istream& in, int& value, bool& inRange) {
    // Read as long long so that 3000000000 still parses and is judged out of range. Such a number
    // returns true with value 0, and callers then keep their former nbGroups. After a false return
    // the stream stays in its failed state.
    long long v = 0;
    if (!(in >> v)) return false;
    inRange = v >= 0 && v <= kMaxGroups;
    value = static_cast<int>(inRange ? v : 0);
    return true;
}

}  // namespace

int Structure::open(std::ifstream& in, ProfileSettings& p, Samples& samples) {
    reset();
    profile = p;
    NbGroupsRead = 0;
    for (;;) {
        my_string key;
        if (!get_next_ident(in, key)) {
            // After reset both counts are 0, so a section with neither NbGroups nor Group ends
            // here as a success.
            if (NbGroupsRead == nbGroups) return 1;
            report("Structure::open()", kMsgInvalidNbGroups);
            return 0;
        }
        if (!is_identifier(key)) {
            report("Structure::open()", kMsgBadStructureKeyword);
            return 0;
        }
        if (!read_id_content(in, samples, key)) {
            report(std::string("Structure::open() (\"") + key.str + "\")", kMsgInvalidKeywordValue);
            // A failure on any key empties the structure, even one on a name or label; the groups
            // read before it are dropped too.
            reset();
            return 0;
        }
    }
}

int Structure::read_id_content(std::ifstream& in, Samples& samples, my_string key) {
    const char* ctx = "Structure::read_id_content()";
    // The keys are compared with lower-case spellings, so get_next_ident has to deliver them in
    // lower case.
    const std::string k(key.str);
    if (k == "structurename") {
        my_string value;
        if (!get_qstring(in, value)) {
            report(ctx, kMsgInvalidStructureName);
            return 0;
        }
        if (std::strcmp(value.str, "EXTERN") == 0 && get_qstring(in, value)) {
            my_string file(value);
            // Two characters are removed below, so the length test keeps out a lone quote.
            if (file.contains('"') && file.length >= 2) {
                file.remove(file.length - 1, 1);
                file.remove(0, 1);
            }
            // Only a regular file counts: opening a pipe would wait.
            if (input_file_error(file.str) != 0) {
                report(ctx, kMsgCannotOpenExternalStructure);
                return 0;
            }
            *_AOS_ << "\t\tMust read External AMOVA Group file...\n";
        }
        // Once EXTERN is followed by a second string, value holds that string, and it becomes the
        // name.
        name = value;
        return 1;
    }
    if (k == "nbgroups") {
        int v = 0;
        bool inRange = false;
        if (!read_group_count(in, v, inRange)) {
            report(ctx, kMsgInvalidNbGroups);
            return 0;
        }
        // An out-of-range count is reported but does not end the reading: the former nbGroups
        // stays, and if that is 0 the next Group fails.
        if (inRange)
            nbGroups = v;
        else
            report(ctx, kMsgInvalidNbGroups);
        return 1;
    }
    if (k == "distmatlabel") {
        my_string value;
        if (!get_qstring(in, value)) {
            report(ctx, kMsgInvalidDistMatLabel);
            return 0;
        }
        // Only the structure's own profile takes the label; the project's p keeps its value.
        profile.DistMatLabel = value;
        return 1;
    }
    if (k == "group") {
        if (nbGroups == 0) {
            report(ctx, kMsgUnknownGroupCount);
            return 0;
        }
        // All nbGroups lists are made at the first Group, so later groups only fill the list at
        // their index.
        if (NbGroupsRead == 0) {
            groups.clear();
            groupSizes.assign(static_cast<size_t>(nbGroups), 0);
            for (int i = 0; i < nbGroups; ++i) {
                groups.emplace_back(new TGroup(11, 10));
                // The members belong to the sample set, so a list must not delete them when it
                // goes.
                groups.back()->ownsItems = 0;
            }
        }
        const int g = NbGroupsRead;
        // A count raised after the lists were made has no list to fill.
        if (g >= nbGroups || static_cast<size_t>(g) >= groups.size()) {
            reset();
            report(ctx, kMsgTooManyGroups);
            return 0;
        }
        if (!skip_past_open_brace(in)) {
            report(group_context(ctx, g), kMsgMissingOpeningBrace);
            return 0;
        }
        groupSizes[static_cast<size_t>(g)] = 0;
        my_string sampleName;
        // Names must match exactly, case included, and the first sample of that name wins. The
        // loop stops at whatever get_qstring refuses; closing_brace_follows then decides whether
        // the group ended properly.
        while (get_qstring(in, sampleName)) {
            Population* member = nullptr;
            for (int i = 0; i < samples.populations.count && !member; ++i) {
                Population* pop = samples.populations.data[i];
                if (pop && std::strcmp(pop->name.str, sampleName.str) == 0) member = pop;
            }
            if (!member) {
                report(std::string(ctx) + " (\"" + sampleName.str + "\")", kMsgUnknownSampleName);
                reset();
                // This counter lies outside the structure, so it is cleared separately from the
                // reset.
                NbGroupsRead = 0;
                return 0;
            }
            ++groupSizes[static_cast<size_t>(g)];
            ++nbSamplesInGroups;
            add_growing(*groups[static_cast<size_t>(g)], member);
        }
        if (closing_brace_follows(in)) {
            // The group counts only once its brace is found; an unclosed one leaves NbGroupsRead
            // unchanged.
            NbGroupsRead = g + 1;
            return 1;
        }
        report(group_context(ctx, g), kMsgMissingGroupClosingBrace);
        return 0;
    }
    // The profile is asked last, so the four keys above never reach it.
    if (profile.read_profile_id_content(in, key)) return 1;
    report(ctx, kMsgBadStructureKeyword);
    return 0;
}

int Structure::explore(std::ifstream& in, const char* fileName) {
    std::ofstream out;
    open_file_no_follow(out, fileName ? fileName : "", std::ios::out | std::ios::trunc);
    // Nothing is reset here, unlike in open: an nbGroups already held applies until the section
    // gives its own.
    NbGroupsRead = 0;
    int result = 0;
    for (;;) {
        my_string key;
        if (!get_next_ident(in, key)) {
            if (NbGroupsRead == nbGroups)
                result = 1;
            else
                report("Structure::explore(ifstream& ifs)", kMsgInvalidNbGroups);
            break;
        }
        if (!is_identifier(key)) {
            report("Structure::explore(ifstream& ifs)", kMsgBadStructureKeyword);
            break;
        }
        if (!explore_content(in, key, out)) {
            report(std::string("Structure::explore(ifstream& ifs) (\"") + key.str + "\")",
                   kMsgInvalidKeywordValue);
            break;
        }
    }
    // Every exit from the loop is a break, so the file is closed after a failure too, holding what
    // was written up to then.
    out.close();
    return result;
}

int Structure::explore_content(std::ifstream& in, my_string key, std::ofstream& out) {
    const char* ctx = "Structure::explore_content()";
    const std::string k(key.str);
    // These values are read only to move the stream past them; neither is stored or written.
    if (k == "structurename" || k == "distmatlabel") {
        my_string value;
        if (get_qstring(in, value)) return 1;
        report(ctx, k == "structurename" ? kMsgInvalidStructureName2 : kMsgInvalidDistMatLabel2);
        return 0;
    }
    if (k == "nbgroups") {
        int v = 0;
        bool inRange = false;
        if (!read_group_count(in, v, inRange)) {
            report(ctx, kMsgInvalidNbGroups);
            return 0;
        }
        if (inRange) {
            nbGroups = v;
            out << v << "\n";
        } else {
            report(ctx, kMsgInvalidNbGroups);
        }
        return 1;
    }
    if (k == "group") {
        if (nbGroups == 0) {
            report(ctx, kMsgUnknownGroupCount);
            return 0;
        }
        const int g = NbGroupsRead;
        // A surplus group is passed over without output or count, where read_id_content would
        // fail.
        if (g >= nbGroups) return 1;
        // Written before the input's brace is sought, so a failure below leaves an unclosed "{" in
        // the file.
        out << "{"
            << "\n";
        if (!skip_past_open_brace(in)) {
            report(group_context(ctx, g), kMsgMissingOpeningBrace);
            return 0;
        }
        my_string sampleName;
        while (get_qstring(in, sampleName)) out << sampleName << "\n";
        if (closing_brace_follows(in)) {
            out << "}"
                << "\n";
            NbGroupsRead = g + 1;
            return 1;
        }
        report(group_context(ctx, g), kMsgMissingGroupClosingBrace);
        return 0;
    }
    if (profile.read_profile_id_content(in, key)) return 1;
    report(ctx, kMsgBadStructureKeyword);
    return 0;
}
