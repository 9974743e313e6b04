// The data block of one sample: its two line readers (haplotypes, diploid
// individuals) and its writer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <new>
#include <string>

#include "core/counts.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/messages.h"
#include "core/parse.h"
#include "core/project_keys.h"
#include "core/sumstat.h"
#include "model/alldb.h"
#include "model/model_shared.h"
#include "population/block_entries.h"
#include "population/popbase.h"

namespace {

const char* const kGameticContext = "Population::New_read_gametic_data()";
const char* const kGenotypicContext = "Population::New_read_genotypic_data()";

using model_shared::note;

std::string num(int n) { return std::to_string(n); }

enum LineRead { kNoLine, kLine, kTooLong };

// The next line into `line`; a line longer than the text type holds is
// refused rather than read in part.
LineRead next_line(std::istream& in, my_string& line) {
    if (in.fail()) return kNoLine;
    line.read_line(in);
    if (!in.fail()) return kLine;
    if (in.bad() || in.eof()) return kNoLine;
    return kTooLong;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char* skip_blanks(const char* p, const char* end) {
    while (p < end && is_blank(*p)) ++p;
    return p;
}

// The first blank or tab from p, or end; found with memchr, which keeps a
// long sequence item cheap.
const char* token_end(const char* p, const char* end) {
    if (p >= end) return end;
    const void* space = std::memchr(p, ' ', static_cast<std::size_t>(end - p));
    const char* e = space ? static_cast<const char*>(space) : end;
    const void* tab = std::memchr(p, '\t', static_cast<std::size_t>(e - p));
    return tab ? static_cast<const char*>(tab) : e;
}

const char* trim_end(const char* begin, const char* end) {
    while (end > begin && is_blank(end[-1])) --end;
    return end;
}

// One line of a block, cut at its comment and at a closing brace.
struct BlockLine {
    const char* begin;
    const char* end;
    bool brace_first;  // the line is a closing brace: the block ends here
};

// Leading blanks are dropped; a closing brace sets `closing`. False after
// the refusal of text after the brace.
bool cut_line(const my_string& line, bool& closing, int lineCounter, const char* context,
              BlockLine& b) {
    const char* end = line.str + line.length;
    const char* p = skip_blanks(line.str, end);
    const std::size_t n = static_cast<std::size_t>(end - p);
    if (const void* hash = std::memchr(p, '#', n)) end = static_cast<const char*>(hash);
    if (const void* brace = std::memchr(p, '}', static_cast<std::size_t>(end - p))) {
        std::string text(p, end);
        if (!cut_block_line(text, closing, "SampleData", lineCounter, context)) return false;
        end = static_cast<const char*>(brace);
        b = BlockLine{p, end, brace == p};
        return true;
    }
    b = BlockLine{p, end, false};
    return true;
}

// The allelic content of a line into out, items separated by single blanks
// or tabs: DNA items are joined, other items each follow the locus separator.
void collect_content(const char* p, const char* end, std::string& out, int& loci) {
    const char sep = ProfileSettings::LocusSeparator;
    const bool dna = ProfileSettings::DataType == DNA;
    out.clear();
    for (;;) {
        const char* e = token_end(p, end);
        if (!dna && sep) out += sep;
        out.append(p, static_cast<std::size_t>(e - p));
        if (e >= end) break;
        p = e + 1;
    }
    if (dna || !sep) {
        loci = static_cast<int>(out.size());
    } else {
        loci = 0;
        bool in_piece = false;
        for (char c : out) {
            if (c == sep) {
                in_piece = false;
            } else if (!in_piece) {
                in_piece = true;
                ++loci;
            }
        }
    }
}

// A sample as the messages name it.
std::string sample_words(const my_string& sample) {
    return "sample \"" + escaped_text(sample.str ? sample.str : "") + "\"";
}

// Microsatellite alleles are numbers of several digits: without a locus
// separator each digit would be read as a locus of its own.
bool separator_holds_alleles(const char* context) {
    if (ProfileSettings::DataType != MICROSAT || ProfileSettings::LocusSeparator != 0) return true;
    note(
        "\tLocusSeparator=NONE reads each character as a locus, which cannot hold microsatellite "
        "sizes: MICROSAT data need LocusSeparator=WHITESPACE, TAB or a separator character (only "
        "DNA, RFLP and STANDARD data of one character per locus go without one). Aborting "
        "reading project.");
    E.error(ERROR, context, kMsgMicrosatWithoutSeparator);
    E.detail(
        "LocusSeparator=NONE reads each digit as a locus; give WHITESPACE, TAB or a character");
    return false;
}

// The first allele of collected microsatellite content that is neither a
// whole number within the int range nor the missing-data code: its locus (from 1) and text;
// locus 0 when every allele is one. zero: some allele is a size of 0.
struct SizeCheck {
    int locus = 0;
    std::string allele;
    bool zero = false;
};

SizeCheck check_sizes(const std::string& content, char missing) {
    const char sep = ProfileSettings::LocusSeparator;
    SizeCheck c;
    int locus = 0;
    for (std::size_t i = 0; i < content.size();) {
        std::size_t j = i;
        while (j < content.size() && content[j] != sep) ++j;
        if (j > i) {
            ++locus;
            const bool is_missing = j - i == 1 && content[i] == missing;
            bool digits = true, all_zero = true;
            for (std::size_t k = i; k < j && digits; ++k) {
                digits = content[k] >= '0' && content[k] <= '9';
                all_zero = all_zero && content[k] == '0';
            }
            // A size past the int range would be read as another size.
            int size = 0;
            if (!is_missing && (!digits || !read_whole_number(content.substr(i, j - i), size))) {
                c.locus = locus;
                c.allele = content.substr(i, j - i);
                return c;
            }
            if (!is_missing && all_zero) c.zero = true;
            if (!is_missing) note_size_spelling(locus - 1, content.data() + i, content.data() + j);
        }
        i = j + 1;
    }
    return c;
}

// Content of a MICROSAT sample that holds an allele that is not a size is
// refused, naming where it stands; a size of 0 is told once per run, as 0
// may be meant for missing data. what: "individual" or "haplotype".
bool sizes_readable(const std::string& content, char missing, const my_string& sample,
                    const char* what, const std::string& id, int lineCounter, const char* context) {
    if (ProfileSettings::DataType != MICROSAT) return true;
    const SizeCheck c = check_sizes(content, missing);
    if (c.locus > 0) {
        const std::string where = sample_words(sample) + ", " + what + " \"" + escaped_text(id) +
                                  "\", locus " + num(c.locus) + ", line " + num(lineCounter);
        note("\tAllele \"" + escaped_text(c.allele) + "\" (" + where +
             ") is neither a microsatellite size (a whole number up to 2147483647) nor the "
             "missing-data code '" +
             escaped_text(std::string(1, missing)) + "'. Aborting reading project.");
        E.error(ERROR, context, kMsgInvalidMICROSATData);
        E.detail(where + ": \"" + escaped_text(c.allele) + "\"");
        return false;
    }
    if (c.zero && missing != '0') {
        SumStat.tell_first("a microsatellite allele of size 0 was read",
                           " (first in " + sample_words(sample) + ", line " + num(lineCounter) +
                               ") and counted as a size; where 0 stands for missing data, "
                               "declare it in the profile with MissingData='0'");
    }
    return true;
}

// A gamete of DNA or RFLP data, read as the content of a haplotype line is
// (HaploDef::read_data): a character the data type refuses refuses the
// individual, one beyond the documented alphabet is told.
bool gamete_readable(const std::string& gamete, ProfileSettings& profile, const std::string& id,
                     int lineCounter) {
    if (ProfileSettings::DataType != DNA && ProfileSettings::DataType != RFLP) return true;
    HaploDef scratch;
    my_string text;
    text = gamete.c_str();
    if (scratch.read_data(text, profile)) return true;
    note("\tUnable to read genotype \"" + escaped_text(id) + "\" definition on line " +
         num(lineCounter) + ", aborting reading procedure");
    E.error(ERROR, kGenotypicContext, kMsgUnableToReadGenotypeData);
    return false;
}

// An individual whose block ends before its second line: refused, as its
// second gamete would otherwise be lost without a word. end_line: the line
// of the brace that ends the block; 0 for the end of the file.
void report_no_second_line(const my_string& sample, const std::string& id, int first_line,
                           int end_line) {
    note("\tIndividual \"" + escaped_text(id) + "\" of " + sample_words(sample) + " (line " +
         num(first_line) + ") has no second line: " +
         (end_line > 0 ? "the block ends on line " + num(end_line)
                       : std::string("the file ends after it")) +
         ". Aborting reading project.");
    E.error(ERROR, kGenotypicContext, kMsgNoSecondGamete);
    E.detail(sample_words(sample) + ", individual \"" + escaped_text(id) + "\" on line " +
             num(first_line));
}

// A line of FREQUENCY data holds an identifier and a frequency: a word
// after them would be read as nothing.
void refuse_frequency_words(const my_string& sample, const std::string& id,
                            const std::string& words, int lineCounter) {
    note("\tHaplotype \"" + escaped_text(id) + "\" on line " + num(lineCounter) +
         " holds more than its identifier and frequency: \"" + escaped_excerpt(words) +
         "\". Aborting reading project.");
    E.error(ERROR, kGameticContext, kMsgFrequencyLineWords);
    E.detail(sample_words(sample) + ", haplotype \"" + escaped_text(id) + "\": \"" +
             escaped_excerpt(words) + "\" after its frequency");
}

// A count or a sum as the console writes it: up to 6 significant digits.
std::string number_words(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// "1 individual", "2.5 gene copies": unit is the plural, ending in "s" or
// "ies".
std::string amount(double v, const std::string& unit) {
    std::string u = unit;
    if (v == 1)
        u = u.size() > 3 && u.compare(u.size() - 3, 3, "ies") == 0 ? u.substr(0, u.size() - 3) + "y"
                                                                   : u.substr(0, u.size() - 1);
    return number_words(v) + " " + u;
}

std::string relative_sum_context(const char* function, double sum) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", sum);
    return std::string(function) + " sum of Relative frequencies=" + buf;
}

std::string size_context(const char* function, double declared, double total) {
    return std::string(function) + " (SampleSize=" + std::to_string(trunc_to_int(declared)) +
           "; Sum. Freq.=" + std::to_string(trunc_to_int(total)) + ")";
}

// What ends a block at the end of its stream: a brace seen before, or an
// external file; otherwise the brace is missing.
bool block_ends_with_stream(bool closing, int external, const my_string& sample,
                            const char* context) {
    if (closing || external) return true;
    read_at_last_text_line();
    note("\tMissing closing brace for sample \"" + escaped_text(sample.str) +
         "\", aborting reading procedure");
    E.error(ERROR, context, kMsgMissingSampleDataBrace);
    E.detail(missing_brace_words("SampleData", 0));
    return false;
}

void report_section_found(const my_string& sample, int lineCounter, const char* context) {
    note("\tMissing closing brace for sample \"" + escaped_text(sample.str) +
         "\". New section found on line " + num(lineCounter) +
         " before finding closing brace.  Aborting reading procedure");
    E.error(ERROR, context, kMsgMissingSampleDataBrace);
    E.detail(missing_brace_words("SampleData", lineCounter));
}

void report_too_long(int lineCounter, const char* context) {
    note("\tLine " + num(lineCounter) + " is longer than " + num(my_string::max_length) +
         " characters, aborting reading procedure");
    E.error(ERROR, context, kMsgStringTooLong);
}

enum BlockStep { kBlockDone, kBlockFailed, kBlockLine };

// One line of the block into b, counted and cut: kBlockDone at the end of
// the stream (not counted), kBlockFailed after the message for a line too
// long or one that opens the next part of the project.
BlockStep read_block_line(std::istream& in, my_string& line, int& lineCounter, bool& closing,
                          const my_string& sample, const char* context, BlockLine& b) {
    const LineRead r = next_line(in, line);
    if (r == kNoLine) return kBlockDone;
    ++lineCounter;
    read_at_line(lineCounter, line);
    if (r == kTooLong) {
        report_too_long(lineCounter, context);
        return kBlockFailed;
    }
    if (!cut_line(line, closing, lineCounter, context, b)) return kBlockFailed;
    if (!b.brace_first &&
        ends_open_block(b.begin, static_cast<std::size_t>(b.end - b.begin), partSamples)) {
        report_section_found(sample, lineCounter, context);
        return kBlockFailed;
    }
    return kBlockLine;
}

// The next line of the block that holds data, blank lines skipped:
// kBlockDone once the block is complete, kBlockFailed after the message.
BlockStep next_data_line(std::istream& in, my_string& line, int external, int& lineCounter,
                         bool& closing, const my_string& sample, const char* context,
                         BlockLine& b) {
    for (;;) {
        if (closing) return kBlockDone;
        const BlockStep step = read_block_line(in, line, lineCounter, closing, sample, context, b);
        if (step == kBlockDone)
            return block_ends_with_stream(closing, external, sample, context) ? kBlockDone
                                                                              : kBlockFailed;
        if (step == kBlockFailed) return kBlockFailed;
        if (b.brace_first) return kBlockDone;
        if (b.begin != b.end) return kBlockLine;
    }
}

// The counts of one block: absolute counts as read, relative frequencies
// turned into counts of the declared size.
struct BlockTotals {
    double declared;
    bool absolute;
    double total = 0;
    double relative_sum = 0;
    // The first relative frequency whose count had to be rounded: "0.25 x
    // 21 = 5.25 read as 5", empty when every count was whole.
    std::string rounded{};

    // The count a value read stands for, added to the total.
    double take(double value) {
        if (!absolute) {
            relative_sum += value;
            const double exact = value * declared;
            const double count = trunc_to_int(exact + 0.5);
            // Frequencies written to a few decimals miss a whole count by
            // far less than this; a size that does not hold them misses it
            // by a fraction of a copy.
            if (rounded.empty() &&
                std::fabs(exact - std::nearbyint(exact)) > 1e-6 * std::max(declared, 1.0))
                rounded = number_words(value) + " x " + number_words(declared) + " = " +
                          number_words(exact) + " read as " + number_words(count);
            value = count;
        }
        total += value;
        return value;
    }

    // The warnings of a complete block: a total other than the declared
    // size, or relative frequencies that do not sum to 1. The values are
    // then those of another size than written: the console hears of it.
    // unit: what the counts count ("gene copies", "individuals").
    void warn(const char* context, int size_message, const my_string& sample,
              const char* unit) const {
        const std::string size = " the values are those of a sample of " + amount(total, unit);
        if (absolute && total != declared) {
            E.error(WARNING, my_string(size_context(context, declared, total).c_str()),
                    size_message);
            SumStat.tell_adjusted("sum",
                                  sample_words(sample) + " has counts summing to " +
                                      amount(total, unit) + " while its SampleSize is " +
                                      number_words(declared) + ":" + size,
                                  "have counts that do not sum to their SampleSize (see the log)");
        }
        if (!absolute && std::fabs(relative_sum - 1) > 0.001) {
            E.error(WARNING, my_string(relative_sum_context(context, relative_sum).c_str()),
                    kMsgRelativeSumNotOne);
            SumStat.tell_adjusted("relative",
                                  sample_words(sample) + " has relative frequencies summing to " +
                                      number_words(relative_sum) + ", not 1:" + size +
                                      ", the counts they give of its SampleSize of " +
                                      number_words(declared),
                                  "have relative frequencies that do not sum to 1 (see the log)");
        }
        if (!rounded.empty()) {
            E.error(WARNING, my_string((std::string(context) + " (" + rounded + ")").c_str()),
                    kMsgRelativeCountsRounded);
            SumStat.tell_adjusted("rounded",
                                  sample_words(sample) + " gives relative frequencies that " +
                                      "SampleSize=" + number_words(declared) +
                                      " does not hold in whole " + unit + ": the counts are " +
                                      "rounded (" + rounded + ")",
                                  "give relative frequencies that their SampleSize does not hold "
                                  "in whole counts (see the log)");
        }
    }
};

// The first definition of a block fixes its number of loci; a later one
// with another number is refused after the message.
bool loci_agree(int& expected, int loci, const char* what, const std::string& id, int lineCounter,
                const char* context) {
    if (expected < 0) {
        expected = loci;
        return true;
    }
    if (loci == expected) return true;
    note(std::string("\tNumber of loci for ") + what + " \"" + escaped_text(id) +
         "\" is different (" + num(loci) + ") from that previously defined (" + num(expected) +
         ") on line " + num(lineCounter));
    E.error(ERROR, context, kMsgPhenotypeLociDiffer);
    return false;
}

// The list's definition of id, appended to the list (and the index) when
// the list does not hold it.
block_entries::Listed& listed_definition(Haplo_DB& list, block_entries::Index& ids,
                                         const std::string& id, bool& listed_before) {
    block_entries::Listed* found = ids.find(id);
    listed_before = found != nullptr;
    return found ? *found : ids.append(list, id);
}

// The work of the haplotypic reader kept from line to line.
struct GameticBlock {
    int expected_loci = -1;
    std::string collected;
    my_string text;
};

// The definition part of a haplotype line, [content, content_end): defines
// def when it has no content yet, or checks a repeated definition against
// its content. False after the messages (the sample's entries flushed
// after a definition that cannot be read or does not match).
bool take_definition(Population& pop, HaploDef* def, const std::string& id, bool listed_before,
                     const char* content, const char* content_end, int lineCounter,
                     GameticBlock& g) {
    const bool follows = content < content_end;
    if (!(def->definition.length == 0 || follows)) return true;
    if (def->definition.length == 0 && !follows && !listed_before) {
        note("\tHaplotype \"" + escaped_text(id) + "\" listed on line " + num(lineCounter) +
             " is undefined. Aborting reading project.");
        E.error(ERROR, kGameticContext, kMsgUnableToReadSampleData);
        return false;
    }
    const bool redefinition = def->definition.length > 0;
    if (redefinition) {
        E.error(
            WARNING,
            my_string((std::string(kGameticContext) + ",  " + escaped_text(id) + " : ").c_str()),
            kMsgDataAlreadyDefined);
        note("\tHaplotype " + escaped_text(id) + " defined on line " + num(lineCounter) +
             " has already been defined previously...");
    }
    int loci = 0;
    collect_content(content, content_end, g.collected, loci);
    g.text = g.collected.c_str();
    if (!loci_agree(g.expected_loci, loci, "haplotype", id, lineCounter, kGameticContext))
        return false;
    if (!sizes_readable(g.collected, pop.profile.MissingData, pop.name, "haplotype", id,
                        lineCounter, kGameticContext))
        return false;
    if (!redefinition) {
        if (!def->read_data(g.text, pop.profile)) {
            pop.haplotypeEntries.Flush();
            note("\tUnable to read haplotype definition on line " + num(lineCounter) +
                 ", aborting reading procedure");
            E.error(ERROR, kGameticContext, kMsgUnableToReadSampleData);
            return false;
        }
        return true;
    }
    HaploDef scratch;
    if (!scratch.read_data(g.text, pop.profile)) {
        pop.haplotypeEntries.Flush();
        note("\tUnable to read haplotype definition on line " + num(lineCounter) +
             ". Aborting reading project.");
        E.error(ERROR, kGameticContext, kMsgUnableToReadHaplotypeData);
        return false;
    }
    if (std::string(scratch.definition.str) != def->definition.str) {
        pop.haplotypeEntries.Flush();
        note("\tDefinition of haplotype " + escaped_text(id) + " defined on line " +
             num(lineCounter) +
             " does not match its previous definition, aborting reading project.");
        E.error(ERROR, kGameticContext, kMsgHaplotypeAlreadyDefined);
        return false;
    }
    return true;
}

// Whether the counts read so far stay within the gene copies a run holds
// (copiesPerCount: 2 for individuals); past it the sample is refused at the
// line that takes it there.
bool within_copies_held(const BlockTotals& totals, double copiesPerCount, const my_string& sample,
                        const std::string& id, int lineCounter, const char* context) {
    if (!(totals.total * copiesPerCount > kMaxGeneCopies)) return true;
    note("\tSample \"" + escaped_text(sample.str ? sample.str : "") + "\": the counts up to \"" +
         escaped_text(id) + "\" on line " + num(lineCounter) + " make more than " +
         num(static_cast<int>(kMaxGeneCopies)) +
         " gene copies in one sample. Aborting reading project.");
    E.error(ERROR, context, kMsgTooManyCopies);
    return false;
}

// The individual appended to the sample's genotype database; a MEMORY
// error when it cannot be allocated.
bool add_individual(Population& pop, const std::string& id, double count,
                    const std::string& gamete1, const std::string& gamete2) {
    TPhenotype* ind = nullptr;
    try {
        ind = new TPhenotype();
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, kGenotypicContext, kMsgNotEnoughMemory);
        return false;
    }
    ind->name = id.c_str();
    ind->count = count;
    ind->text1 = gamete1.c_str();
    ind->text2 = gamete2.c_str();
    add_growing(pop.individuals.phenotypes, ind);
    return true;
}

}  // namespace

int Population::New_read_gametic_data(std::istream& in, Haplo_DB& list, int external,
                                      int& lineCounter, my_string& line,
                                      block_entries::Index* ids) {
    BlockTotals totals{sampleSize, profile.Frequency == 0};
    dataLineCount = 0;
    bool closing = false;
    if (!separator_holds_alleles(kGameticContext)) return 0;

    // Ids of the list: one lookup per line instead of a walk of the list,
    // and, with the index of the samples read before, none per block.
    block_entries::Index own;
    block_entries::Index& by_id = ids ? *ids : own;
    by_id.begin_block(list);

    GameticBlock g;  // buffers kept from line to line
    BlockLine b{};
    for (;;) {
        const BlockStep step =
            next_data_line(in, line, external, lineCounter, closing, name, kGameticContext, b);
        if (step == kBlockFailed) return 0;
        if (step == kBlockDone) break;

        const char* id_end = token_end(b.begin, b.end);
        const std::string id(b.begin, id_end);
        const char* p = skip_blanks(id_end, b.end);
        bool listed_before = true;
        block_entries::Listed& listed = listed_definition(list, by_id, id, listed_before);
        HaploDef* def = listed.def;

        if (p == b.end) {
            note("\tUnable to read haplotype \"" + escaped_text(id) + "\" frequency on line " +
                 num(lineCounter) + ", aborting reading procedure");
            E.error(ERROR, kGameticContext, kMsgUnableToReadHaplotypeFreq);
            return 0;
        }
        const char* count_end = token_end(p, b.end);
        double count = 0;
        if (!model_shared::read_count_item(p, count_end, totals.absolute, count)) {
            note("\tProblem reading haplotype frequency (\"" +
                 escaped_text(std::string(p, count_end)) + "\") on line " + num(lineCounter) +
                 " . Aborting reading file");
            E.error(ERROR, kGameticContext, kMsgUnableToReadHaplotypeFreq);
            return 0;
        }
        count = totals.take(count);
        if (!within_copies_held(totals, 1, name, id, lineCounter, kGameticContext)) return 0;

        const char* content = skip_blanks(count_end, b.end);
        const char* content_end = trim_end(content, b.end);
        if (ProfileSettings::DataType != FREQUENCY) {
            if (!take_definition(*this, def, id, listed_before, content, content_end, lineCounter,
                                 g))
                return 0;
        } else if (content != content_end) {
            refuse_frequency_words(name, id, std::string(content, content_end), lineCounter);
            return 0;
        }

        // An identifier is one haplotype: its lines add to one entry.
        if (count != 0 && block_entries::add_copies(haplotypeEntries, listed, trunc_to_int(count)))
            ++dataLineCount;
    }

    if (external && closing && !external_file_ends(in, lineCounter, "SampleData", kGameticContext))
        return 0;
    totals.warn(kGameticContext, kMsgHaplotypeSumMismatch, name, "gene copies");
    sampleSize = totals.total;
    inverseSampleSize = totals.total != 0 ? 1.0 / totals.total : 1.0;
    return 1;
}

int Population::New_read_genotypic_data(std::istream& in, int external, int& lineCounter,
                                        my_string& line) {
    BlockTotals totals{sampleSize, profile.Frequency == 0};  // individuals
    dataLineCount = 0;
    int expected_loci = -1;
    bool closing = false;
    if (!separator_holds_alleles(kGenotypicContext)) return 0;

    std::string gamete1;
    std::string gamete2;
    BlockLine b{};
    for (;;) {
        const BlockStep step =
            next_data_line(in, line, external, lineCounter, closing, name, kGenotypicContext, b);
        if (step == kBlockFailed) return 0;
        if (step == kBlockDone) break;

        const char* id_end = token_end(b.begin, b.end);
        const std::string id(b.begin, id_end);
        if (id_end == b.end) {
            note("\tUnable to read genotype ID on line " + num(lineCounter) +
                 ", aborting reading procedure");
            return 0;
        }
        const char* p = skip_blanks(id_end, b.end);
        if (p == b.end) {
            note("\tUnable to read read genotype frequency on line " + num(lineCounter) +
                 ". Aborting reading project");
            E.error(ERROR, "New_read_genotypic_data()", kMsgUnableToReadGenotypeFreq);
            return 0;
        }
        const char* count_end = token_end(p, b.end);
        double count = 0;
        if (!model_shared::read_count_item(p, count_end, totals.absolute, count)) {
            note("\tProblem reading genotype frequency (\"" +
                 escaped_text(std::string(p, count_end)) + "\") on line " + num(lineCounter) +
                 " . Aborting reading project");
            E.error(ERROR, kGenotypicContext, kMsgUnableToReadGenotypeFreq);
            return 0;
        }
        count = totals.take(count);
        if (!within_copies_held(totals, 2, name, id, lineCounter, kGenotypicContext)) return 0;

        if (count_end == b.end) {
            note("\tUnable to read genotype \"" + escaped_text(id) + "\" definition on line " +
                 num(lineCounter) + ". Aborting reading project");
            E.error(ERROR, kGenotypicContext, kMsgUnableToReadGenotypeFreq);
            return 0;
        }
        const char* content = skip_blanks(count_end, b.end);
        if (content == b.end) {
            note("\tUnable to read phenotype \"" + escaped_text(id) + "\" definition on line " +
                 num(lineCounter) + ". Aborting reading project");
            E.error(ERROR, kGenotypicContext, kMsgUnableToReadGenotypeData);
            return 0;
        }
        int loci = 0;
        collect_content(content, trim_end(content, b.end), gamete1, loci);
        if (!loci_agree(expected_loci, loci, "genotype", id, lineCounter, kGenotypicContext))
            return 0;
        if (!sizes_readable(gamete1, profile.MissingData, name, "individual", id, lineCounter,
                            kGenotypicContext) ||
            !gamete_readable(gamete1, profile, id, lineCounter))
            return 0;

        // The second gamete: lines without data before it are skipped, as
        // everywhere in a block.
        const int first_line = lineCounter;
        if (closing) {  // the brace ends the block on the individual's first line
            report_no_second_line(name, id, first_line, first_line);
            return 0;
        }
        BlockStep second;
        do second = read_block_line(in, line, lineCounter, closing, name, kGenotypicContext, b);
        while (second == kBlockLine && !b.brace_first && b.begin == trim_end(b.begin, b.end));
        if (second == kBlockDone) {
            // The individual is cut off by the end of the stream.
            read_at_line(first_line);
            report_no_second_line(name, id, first_line, 0);
            return 0;
        }
        if (second == kBlockFailed) return 0;
        if (b.brace_first) {
            report_no_second_line(name, id, first_line, lineCounter);
            return 0;
        }
        collect_content(b.begin, trim_end(b.begin, b.end), gamete2, loci);
        if (!loci_agree(expected_loci, loci, "genotype", id, lineCounter, kGenotypicContext))
            return 0;
        if (!sizes_readable(gamete2, profile.MissingData, name, "individual", id, lineCounter,
                            kGenotypicContext) ||
            !gamete_readable(gamete2, profile, id, lineCounter))
            return 0;
        // Like a haplotype of count 0, an individual of count 0 holds no
        // gene copy of the sample: read and checked, not kept.
        if (count == 0) continue;
        dataLineCount += 2;
        if (!add_individual(*this, id, count, gamete1, gamete2)) return 0;
    }

    if (external && closing &&
        !external_file_ends(in, lineCounter, "SampleData", kGenotypicContext))
        return 0;
    totals.warn(kGenotypicContext, kMsgGenotypeSumMismatch, name, "individuals");
    sampleSize = 2 * totals.total;
    inverseSampleSize = sampleSize != 0 ? 1.0 / sampleSize : 1.0;
    return 1;
}

std::ostream& operator<<(std::ostream& os, const Population& p) {
    const bool genotypic = p.profile.GenotypicData != 0;
    const double size = genotypic ? p.sampleSize / 2 : p.sampleSize;
    os << "\t\tSampleName=\"" << p.name << "\"\n";
    os << "\t\tSampleSize=" << trunc_to_int(size) << "\n";
    os << "\t\tSampleData={"
       << "\n";
    const TPhenDB& ind = p.individuals;
    if (ind.phenotypes.count == 0) {
        for (int i = 0; i < p.haplotypeEntries.count; ++i) {
            const PHaploDef* e = p.haplotypeEntries.data[i];
            if (!e) continue;
            os << std::right << std::setw(16);
            if (e->hapl)
                os << e->hapl->id;
            else
                os << "ERROR";
            os << std::setw(10) << e->count;
            if (e->hapl && e->hapl->definition.length > 0) os << '\t' << e->hapl->definition;
            os << "\n";
        }
        if (p.haplotypeEntries.count > 0) os << std::fixed << std::setprecision(2);
    } else if (genotypic) {
        for (int i = 0; i < ind.phenotypes.count; ++i) {
            const TPhenotype* t = ind.phenotypes.data[i];
            os << std::right << std::setw(16) << t->name << std::fixed << std::setprecision(2)
               << std::setw(10) << t->count << '\t' << t->text1 << "\n";
            os << std::string(26, ' ') << '\t' << t->text2 << "\n";
        }
    } else {
        my_string stem = p.name.convert_blank_to_underline();
        int written = 0;
        for (int i = 0; i < ind.phenotypes.count; ++i) {
            const TPhenotype* t = ind.phenotypes.data[i];
            for (const my_string* g : {&t->text1, &t->text2}) {
                if (g->length == 0) continue;
                const std::string id = std::string(stem.str) + "_" + num(++written);
                os << std::right << std::setw(30) << id << std::fixed << std::setprecision(2)
                   << std::setw(10) << t->count << '\t' << *g << "\n";
            }
        }
    }
    os << "\t\t}" << std::endl;
    return os;
}
