// The character readers of a sample's data block in the older keyword
// format of project files. They leave the block's closing brace in the
// stream for the samples reader.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "core/errors.h"
#include "core/escape.h"
#include "core/messages.h"
#include "core/parse.h"
#include "core/public.h"
#include "model/model_shared.h"
#include "population/block_entries.h"
#include "population/popbase.h"

namespace {

const char* const kGameticContext = "Population::read_gametic_data()";
const char* const kGenotypicContext = "Population::read_genotypic_data()";

const int kEof = std::char_traits<char>::eof();

bool is_graph(int c) { return c > 0x20 && c < 0x7f; }
bool is_word_end(int c) { return c == kEof || c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_line(std::istream& in) {
    for (int c = in.get(); c != kEof && c != '\n'; c = in.get()) {
    }
}

// A read that ran into the end of the stream is no failure of the data:
// the next read sees the end again.
bool stream_failed(std::istream& in) {
    if (in.bad()) return true;
    if (in.fail() && in.eof()) {
        in.clear(std::ios::eofbit);
        return false;
    }
    return in.fail();
}

// Skips non-graphic characters and '#' comments; returns the first graphic
// character, left in the stream, or kEof.
int skip_to_graphic(std::istream& in) {
    for (;;) {
        const int c = in.peek();
        if (c == kEof) return kEof;
        if (c == '#') {
            skip_line(in);
            continue;
        }
        if (is_graph(c)) return c;
        in.get();
    }
}

// A word up to a blank, tab or line end; false when it would exceed the
// text type's limit (the rest of the word is left unread).
bool read_word(std::istream& in, std::string& out) {
    out.clear();
    while (!is_word_end(in.peek())) {
        if (out.size() >= static_cast<std::size_t>(my_string::max_length)) return false;
        out.push_back(static_cast<char>(in.get()));
    }
    return !out.empty();
}

// Blanks and tabs up to the next graphic character or the end of the line
// (consumed, as is a comment); true when the line ended.
bool skip_blanks_on_line(std::istream& in, int& stop) {
    for (;;) {
        const int c = in.peek();
        stop = c;
        if (c == kEof) return false;
        if (c == '\n') {
            in.get();
            return true;
        }
        if (c == '#') {
            skip_line(in);
            stop = '\n';
            return true;
        }
        if (is_graph(c)) return false;
        in.get();
    }
}

// The rest of the line without its line end; false past the limit.
bool read_rest_of_line(std::istream& in, std::string& out) {
    out.clear();
    for (int c = in.get(); c != kEof && c != '\n'; c = in.get()) {
        if (out.size() >= static_cast<std::size_t>(my_string::max_length)) return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

// Cut at the first '#', trailing blanks, tabs and a CR dropped.
void clean_gamete(std::string& s) {
    const std::size_t hash = s.find('#');
    if (hash != std::string::npos) s.erase(hash);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
}

// A count an int holds: relative frequencies times the sample size must
// fit too.
bool count_fits(double v) { return v >= 0 && v <= 2147483647.0; }

std::string size_context(const char* function, double declared, double total) {
    return std::string(function) + " (SampleSize=" + std::to_string(trunc_to_int(declared)) +
           "; Sum. Freq.=" + std::to_string(trunc_to_int(total)) + ")";
}

std::string relative_sum_context(const char* function, double sum) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", sum);
    return std::string(function) + " sum of Relative frequencies=" + buf;
}

void report_unexpected(const char* where, int c) {
    *_AOS_ << where << (c == kEof ? std::string() : std::string(1, static_cast<char>(c))) << "\n";
    _AOS_->flush();
}

}  // namespace

int Population::read_gametic_data(std::ifstream& in, Haplo_DB& list, int external,
                                  block_entries::Index* ids) {
    if (in.fail()) {
        E.error(ERROR, kGameticContext, kMsgBadHaplotypicData);
        return 0;
    }
    const double declared = sampleSize;
    const bool absolute = profile.Frequency == 0;
    dataLineCount = 0;
    double total = 0;
    double relative_sum = 0;

    block_entries::Index own;
    block_entries::Index& by_id = ids ? *ids : own;
    by_id.begin_block(list);

    std::string id, word;
    for (;;) {
        const int first = skip_to_graphic(in);
        if (first == kEof) {
            if (external) return 1;
            report_unexpected(
                " ** read gametic data1_l_172:the character is not the expected one c:", kEof);
            E.error(ERROR, kGameticContext, kMsgInvalidInputCharacter);
            return 0;
        }
        if (first == '}') break;

        if (!read_word(in, id) || stream_failed(in)) {
            E.error(ERROR, kGameticContext, kMsgUnableToReadHaplotypeId);
            return 0;
        }
        block_entries::Listed* found = by_id.find(id);
        block_entries::Listed& listed = found ? *found : by_id.append(list, id);
        HaploDef* def = listed.def;

        // The count follows the id after blanks: a sign, a point or any
        // other text is part of it, and refused unless the item is a count.
        for (int c = in.peek(); c == ' ' || c == '\t' || c == '\r'; c = in.peek()) in.get();
        const int c = in.peek();
        if (c == kEof || c == '\n' || c == '#' || !read_word(in, word)) {
            E.error(ERROR, kGameticContext, kMsgUnableToReadHaplotypeFreq);
            return 0;
        }
        double count = 0;
        const bool valid =
            model_shared::read_count_item(word.data(), word.data() + word.size(), absolute, count);
        if (valid && !absolute) {
            relative_sum += count;
            count = std::trunc(count * declared + 0.5);
        }
        if (!valid || !count_fits(count)) {
            model_shared::note("\tProblem reading haplotype frequency (\"" + escaped_text(word) +
                               "\"). Aborting reading file");
            E.error(ERROR, kGameticContext, kMsgUnableToReadHaplotypeFreq);
            return 0;
        }

        int stop = kEof;
        // An external file may end right after its last count.
        const bool line_ended = skip_blanks_on_line(in, stop) || (external && stop == kEof);
        if (!line_ended && (stop == '}' || stop == kEof)) {
            report_unexpected(
                " ** read gametic data2_l_285:the character is not the expected one c:", stop);
            E.error(ERROR, kGameticContext, kMsgInvalidInputCharacter);
            return 0;
        }
        total += count;

        if (def->definition.length == 0) {
            if (line_ended && ProfileSettings::DataType != FREQUENCY) {
                E.error(ERROR,
                        my_string((std::string(kGameticContext) + " (Hapl " + id + ")").c_str()),
                        kMsgMissingHaplotypeDefinition);
                return 0;
            }
            if (!def->read_data(in, profile)) {
                haplotypeEntries.Flush();
                return 0;
            }
        } else if (!line_ended) {
            E.error(WARNING, my_string((std::string(kGameticContext) + ",  " + id + " : ").c_str()),
                    kMsgDataAlreadyDefined);
            HaploDef scratch;
            if (!scratch.read_data(in, profile)) {
                haplotypeEntries.Flush();
                return 0;
            }
            if (std::string(scratch.definition.str) != def->definition.str) {
                E.error(ERROR, kGameticContext, kMsgHaplotypeAlreadyDefined);
                haplotypeEntries.Flush();
                return 0;
            }
            if (!skip_comments(in)) return 0;
        }

        // An identifier is one haplotype: its lines add to one entry.
        if (count != 0 &&
            block_entries::add_copies(haplotypeEntries, listed, static_cast<int>(count)))
            ++dataLineCount;
        if (stream_failed(in)) {
            E.error(ERROR, kGameticContext, kMsgBadHaplotypicData);
            return 0;
        }
    }

    if (absolute && total != declared)
        E.error(WARNING, my_string(size_context(kGameticContext, declared, total).c_str()),
                kMsgHaplotypeSumMismatch);
    if (!absolute && std::fabs(relative_sum - 1) > 0.001)
        E.error(WARNING, my_string(relative_sum_context(kGameticContext, relative_sum).c_str()),
                kMsgRelativeSumNotOne);
    sampleSize = total;
    inverseSampleSize = total != 0 ? 1.0 / total : 1.0;
    return 1;
}

int Population::read_genotypic_data(std::ifstream& in, int external) {
    if (in.fail()) {
        E.error(ERROR, kGenotypicContext, kMsgErrorReadingGenotypes);
        return 0;
    }
    const double declared = sampleSize;  // individuals
    const bool absolute = profile.Frequency == 0;
    double total = 0;
    double relative_sum = 0;
    int read = 0;

    std::string id, word, gamete1, gamete2;
    for (;;) {
        const int first = skip_to_graphic(in);
        if (first == kEof) {
            if (external) return 1;
            E.error(ERROR, kGenotypicContext, kMsgMissingSampleClosingBrace);
            return 0;
        }
        if (first == '}') break;

        read_word(in, id);
        int stop = kEof;
        double count = 0;
        bool valid = false;
        if (!skip_blanks_on_line(in, stop) && stop != kEof && read_word(in, word)) {
            valid = model_shared::read_count_item(word.data(), word.data() + word.size(), absolute,
                                                  count);
            if (valid && !absolute) {
                relative_sum += count;
                count = std::trunc(count * declared + 0.5);
            }
            if (!valid || !count_fits(count))
                model_shared::note("\tProblem reading genotype frequency (\"" + escaped_text(word) +
                                   "\"). Aborting reading file");
        }
        if (!valid || !(count > 0) || !count_fits(count)) {
            E.error(ERROR, kGenotypicContext, kMsgUnableToReadGenotypeFreq);
            return 0;
        }
        total += static_cast<int>(count);

        if (skip_blanks_on_line(in, stop) || stop == kEof) {
            E.error(ERROR, kGenotypicContext, kMsgUnableToReadGenotypeData);
            return 0;
        }
        if (!read_rest_of_line(in, gamete1)) {
            E.error(ERROR, kGenotypicContext, kMsgUnableToReadGenotypeData);
            return 0;
        }
        clean_gamete(gamete1);
        // The second gamete: lines without data before it are skipped, as
        // everywhere in a block; neither the stream nor the block may end
        // before it.
        gamete2.clear();
        while (gamete2.empty() && in.peek() != kEof) {
            if (!read_rest_of_line(in, gamete2)) {
                E.error(ERROR, kGenotypicContext, kMsgUnableToReadGenotypeData);
                return 0;
            }
            clean_gamete(gamete2);  // a line of blanks and comment is left empty
        }
        if (gamete2.empty()) {
            E.error(ERROR, kGenotypicContext, kMsgUnableToReadGenotypeData);
            return 0;
        }
        if (gamete2[gamete2.find_first_not_of(" \t")] == '}') {
            E.error(ERROR, kGenotypicContext, kMsgNoSecondGamete);
            return 0;
        }

        TPhenotype* ind = nullptr;
        try {
            ind = new TPhenotype();
        } catch (const std::bad_alloc&) {
            E.error(MEMORY, kGenotypicContext, kMsgNotEnoughMemory);
            return 0;
        }
        ind->name = id.c_str();
        ind->count = static_cast<int>(count);
        ind->text1 = gamete1.c_str();
        ind->text2 = gamete2.c_str();
        add_growing(individuals.phenotypes, ind);
        ++read;
        if (stream_failed(in)) {
            E.error(ERROR, kGenotypicContext, kMsgErrorReadingGenotypes);
            return 0;
        }
    }

    if (absolute && total != declared)
        E.error(WARNING, my_string(size_context(kGenotypicContext, declared, total).c_str()),
                kMsgGenotypeSumMismatch);
    if (!absolute && std::fabs(relative_sum - 1) > 0.001)
        E.error(WARNING, my_string(relative_sum_context(kGenotypicContext, relative_sum).c_str()),
                kMsgRelativeSumNotOne);
    sampleSize = 2 * total;
    dataLineCount = read;
    inverseSampleSize = sampleSize != 0 ? 1.0 / sampleSize : 1.0;
    return 1;
}
