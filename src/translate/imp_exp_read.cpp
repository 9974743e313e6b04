// Readers of the GenePop, PHYLIP and MEGA formats: each turns its file into
// project text on the translator's stream and refuses a malformed file with
// an ERROR naming the line.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <unordered_map>

#include "core/errors.h"
#include "core/messages.h"
#include "core/public.h"
#include "core/textstream.h"
#include "translate/imp_exp.h"
#include "translate/imp_exp_util.h"

using namespace translate_util;

namespace {

// Every line of the file, or false after a logged ERROR.
bool read_all_lines(const std::string& path, std::vector<std::string>& lines, const char* ctx,
                    const char* format) {
    // Opened in binary mode; translator_line drops the CR of a DOS line end, so the readers below
    // see the text alone.
    std::ifstream in;
    if (open_input_file(in, path.c_str(), std::ios::binary) != 0) {
        refuse(ctx, kMsgCannotOpenInput,
               std::string("Cannot open the ") + format + " file \"" + path + "\"");
        return false;
    }
    std::string line;
    int r;
    while ((r = translator_line(in, line, ctx)) == 1) lines.push_back(line);
    // A result of -1 is a line longer than kMaxLine, which translator_line has already reported,
    // so callers return 0 without a second message. The lines read before it stay in the vector.
    return r == 0;
}

std::string at_line(std::size_t index) { return "Line " + std::to_string(index + 1) + ": "; }

// True only for a non-empty run of the digits 0 to 9, so a sign or a decimal point is refused.
// Length is not limited here: callers check it before std::stoi, which throws on overflow.
bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A count of the header of a file: 1 to imp_exp::kMaxCount.
bool read_count(const std::string& token, int& value) {
    // Seven characters are enough for 1000000 and keep std::stoi within int. A number such as
    // 9999999 passes this test and is refused by the range test below, with value already
    // overwritten.
    if (!all_digits(token) || token.size() > 7) return false;
    value = std::stoi(token);
    return value >= 1 && value <= imp_exp::kMaxCount;
}

}  // namespace

// ---------------------------------------------------------------------------
// GenePop

int imp_exp::is_line_blank_rm(char* text) {
    // is_line_blank also answers 1 for a null pointer, so strlen is never reached with one. Past
    // this test the text has a character that is neither blank nor tab, which stops the loop
    // before end reaches 0.
    if (is_line_blank(text)) return 1;
    std::size_t end = std::strlen(text);
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    text[end] = '\0';
    return 0;
}

namespace {

// The whole trimmed line must be the word, in either case: "Pop" separates samples, while "Pop 1"
// does not.
bool is_pop_line(const std::string& line) { return upper(trim(line)) == "POP"; }

// One individual being collected. The two vectors grow together, one entry per locus, and 0 stands
// for a missing allele.
struct TGenePopInd {
    std::string name;
    int number = 0;
    std::vector<int> first, second;
};

}  // namespace

// Works in two passes over the lines: the POP lines are counted first, because NbSamples precedes
// the samples in the project text. Genotypes then gather in ind until a new name, a POP line or
// the end of the file flushes them, so an individual may span several lines. Malformed genotypes
// clear ok but reading goes on, so one run reports them all; the text written by then stays on the
// stream even when 0 is returned.
int imp_exp::read_gen_pop() {
    const char* ctx = "imp_exp::read_gen_pop()";
    std::vector<std::string> lines;
    if (!read_all_lines(infile, lines, ctx, "GenePop")) return 0;
    std::ostream& os = *ostr;

    // The title: the first line that is not blank, without its trailing
    // blanks (leading ones are part of it).
    std::size_t i = 0;
    std::string title;
    for (; i < lines.size(); ++i) {
        // is_line_blank_rm cuts in place and needs a terminated, writable buffer, hence the copy.
        std::vector<char> text(lines[i].begin(), lines[i].end());
        text.push_back('\0');
        if (!is_line_blank_rm(text.data())) {
            title = text.data();
            break;
        }
    }
    // The title is written between double quotes, so quotes inside it become blanks.
    for (char& c : title)
        if (c == '"') c = ' ';
    // Steps past the title. If no line held text, i ends beyond lines.size(); the loops below test
    // i first, and the missing POP line is then refused.
    ++i;
    int nbSamples = 0;
    // Counting starts after the title, so a title that is itself "POP" opens no sample.
    for (std::size_t k = i; k < lines.size(); ++k)
        if (is_pop_line(lines[k])) ++nbSamples;
    if (nbSamples == 0) {
        refuse(ctx, kMsgNoSamples, "The GenePop file \"" + infile + "\" holds no \"POP\" line");
        return 0;
    }

    os << "[Profile]\n\n"
       << "\t Title=\"" << title << "\"\n"
       << "\t NbSamples=" << nbSamples << "\n"
       << (genotypic ? "\t GenotypicData=1\n" : "\t GenotypicData=0\n") << "\t GameticPhase=0\n"
       << "\t DataType=STANDARD\n"
       << "\t LocusSeparator=WHITESPACE\n"
       << "\t MissingData=\"?\"\n";
    os << "# The names of the loci taken from the GenePop file are listed below as comments\n";
    // This stops at a POP line, which the count above guarantees. The locus names are not counted:
    // the number of loci is taken from the first individual that has genotypes.
    for (; i < lines.size() && !is_pop_line(lines[i]); ++i) os << "# " << lines[i] << "\n";
    ++i;  // the first POP line
    os << "\n\n[Data]\n\t [[Samples]]\n"
       << "\t\t SampleName= \"Population1\"\n"
       << "\t\t SampleSize=100"
       << "  #Wrong on purpose,  but it does not matter here "
       << "\n"
       << "\t\t SampleData={\n";

    int ok = 1;
    // Population1 is opened above, outside the main loop; later POP lines close the sample before
    // them and open the next number.
    int sample = 1;
    int loci = -1;  // loci of the first individual; every other must agree
    TGenePopInd ind;
    bool open = false;
    // Writes the pending individual, if there is one. Clearing open first makes a repeated call
    // harmless, as when a POP line is followed by a named individual. An individual without
    // genotypes is dropped, though its number stays used.
    auto flush = [&]() {
        if (!open) return;
        open = false;
        if (ind.first.empty()) return;
        if (loci < 0) loci = static_cast<int>(ind.first.size());
        // Comparing first is enough, since add_tokens lengthens both gametes together. A mismatch
        // is reported and the line is still written, but the reader will return 0.
        if (static_cast<int>(ind.first.size()) != loci) {
            refuse(ctx, kMsgInvalidKeywordValue,
                   "Individual \"" + ind.name + "\" of sample " + std::to_string(sample) + " has " +
                       std::to_string(ind.first.size()) + " loci, the first individual " +
                       std::to_string(loci));
            ok = 0;
        }
        TTextStream label;
        // The name, its number within the sample and a copy count of 1: the third individual "A"
        // gives "A_3   1  ". The number keeps apart individuals that share a name.
        label << ind.name << "_" << ind.number << "   1  ";
        os << std::setw(35) << label.str();
        for (int v : ind.first) (v == 0 ? os << "? " : os << v << " ");
        os << "\n";
        // The padding of 35 puts the second gamete under the first. For haplotypes the second half
        // of each genotype is read and checked but not written.
        if (genotypic) {
            os << std::setw(35) << " ";
            for (int v : ind.second) (v == 0 ? os << "? " : os << v << " ");
            os << "\n";
        }
    };
    // Splits the text at blanks, tabs and commas and adds one locus to ind per token. Tokens do
    // not run over a line end, because the last one is taken before returning.
    auto add_tokens = [&](const std::string& text, std::size_t lineIndex) {
        std::string t;
        auto take = [&]() {
            if (t.empty()) return;
            // Each half is one allele: "0103" gives 1 and 3, "120124" gives 120 and 124.
            // Conversion to int drops leading zeros, and a half of "00" or "000" becomes 0,
            // written as "?".
            const std::size_t half = t.size() / 2;
            if ((t.size() == 4 || t.size() == 6) && all_digits(t)) {
                ind.first.push_back(std::stoi(t.substr(0, half)));
                ind.second.push_back(std::stoi(t.substr(half)));
            } else {
                os << "# error in definition of allele " << t.substr(0, 30) << "\n";
                refuse(ctx, kMsgInvalidInputCharacter,
                       at_line(lineIndex) + "the genotype \"" + t.substr(0, 30) +
                           "\" has not 4 or 6 digits");
                // A missing pair holds the place of the bad genotype, so the same mistake does not
                // also show up as a wrong number of loci.
                ind.first.push_back(0);
                ind.second.push_back(0);
                ok = 0;
            }
            t.clear();
        };
        for (char c : text) {
            if (c == ' ' || c == '\t' || c == ',')
                take();
            else
                t += c;
        }
        take();
    };
    for (; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (is_blank(line)) continue;
        if (is_pop_line(line)) {
            // The pending individual must go out before the sample number changes, since its error
            // message names the sample, and before the closing brace of its data.
            flush();
            ++sample;
            ind.number = 0;
            os << "     }\n\n"
               << "\t\t SampleName= \"Population" << sample << "\"\n"
               << "\t\t SampleSize=100"
               << "  #Wrong on purpose, but it does not matter here"
               << "\n"
               << "\t\t SampleData={\n";
            continue;
        }
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos) {
            // Without a comma the line continues the individual under way. Directly after a POP
            // line there is none, so the line is refused and skipped.
            if (!open) {
                refuse(ctx, kMsgInvalidInputCharacter,
                       at_line(i) + "a genotype without an individual's name and comma");
                ok = 0;
                continue;
            }
            add_tokens(line, i);
            continue;
        }
        flush();
        // The count is saved because resetting ind would set it back to 0; it restarts only at a
        // POP line.
        const int number = ind.number + 1;
        ind = TGenePopInd();
        ind.number = number;
        // Blanks inside the name are dropped to keep it one word: "A 12" becomes "A12".
        for (std::size_t k = 0; k < comma; ++k)
            if (line[k] != ' ' && line[k] != '\t') ind.name += line[k];
        open = true;
        add_tokens(line.substr(comma + 1), i);
    }
    // No later line follows the last individual to trigger its output.
    flush();
    os << "     }\n\n";
    return ok;
}

// ---------------------------------------------------------------------------
// PHYLIP

int imp_exp::read_phylip() {
    // The taxa are collected and checked in full before the stream is touched, so a refused file
    // leaves no project text behind.
    const char* ctx = "imp_exp::read_phylip()";
    std::vector<std::string> lines;
    if (!read_all_lines(infile, lines, ctx, "PHYLIP")) return 0;
    std::size_t i = 0;
    while (i < lines.size() && is_blank(lines[i])) ++i;
    // Only the first two words are used; further ones on the line are ignored. A file of blank
    // lines gives an empty list and is refused below.
    const std::vector<std::string> head =
        i < lines.size() ? tokens(lines[i]) : std::vector<std::string>();
    int taxa = 0, chars = 0;
    if (head.size() < 2 || !read_count(head[0], taxa) || !read_count(head[1], chars)) {
        refuse(ctx, kMsgInvalidKeywordValue,
               "The first line of the PHYLIP file \"" + infile +
                   "\" must give the numbers of taxa and of characters (1 to " +
                   std::to_string(kMaxCount) + ")");
        return 0;
    }
    ++i;
    // Each taxon: a 10-character name, then its characters, either one per
    // position (possibly over several lines, blanks ignored) or separated by
    // blanks when an allele is longer than one character.
    struct TTaxon {
        std::string name, data;
    };
    std::vector<TTaxon> taxa_;
    // The layout is settled once, from the first taxon's first line, and then holds for the whole
    // file.
    bool separated = false;
    bool decided = false;
    std::size_t have = 0;  // characters of the taxon being read (one per position)
    for (; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (is_blank(line)) continue;
        // Only the one-per-position layout can continue over lines. With 10 characters announced,
        // a taxon holding 5 takes the next line as more data without a name field; once it holds
        // 10, the next line starts a new taxon.
        const bool continuing =
            decided && !separated && !taxa_.empty() && have < static_cast<std::size_t>(chars);
        std::string rest;
        if (!continuing) {
            if (static_cast<int>(taxa_.size()) == taxa) {
                refuse(ctx, kMsgInvalidKeywordValue,
                       at_line(i) + "more taxa than the " + std::to_string(taxa) + " announced");
                return 0;
            }
            std::string name = trim(line.substr(0, 10));
            // The name must stay one word in the project's data line, so blanks inside it become
            // underscores.
            for (char& c : name)
                if (c == ' ' || c == '\t') c = '_';
            if (name.empty()) {
                refuse(ctx, kMsgInvalidInputCharacter, at_line(i) + "a taxon without a name");
                return 0;
            }
            taxa_.push_back({name, std::string()});
            rest = line.size() > 10 ? line.substr(10) : std::string();
            have = 0;
            if (!decided) {
                const std::vector<std::string> t = tokens(rest);
                bool longAllele = false;
                for (const std::string& x : t)
                    if (x.size() > 1) longAllele = true;
                // Both conditions are needed. With 3 characters, "12 7 104" has long alleles and 3
                // words, so it is separated; with 10, "ACGTA CGTAC" has long words but only 2 of
                // them, so it is read by position.
                separated = longAllele && static_cast<int>(t.size()) == chars;
                decided = true;
            }
        } else {
            rest = line;
        }
        if (separated) {
            const std::vector<std::string> t = tokens(rest);
            if (static_cast<int>(t.size()) != chars) {
                refuse(ctx, kMsgInvalidKeywordValue,
                       at_line(i) + "taxon \"" + taxa_.back().name + "\" has " +
                           std::to_string(t.size()) + " characters, not " + std::to_string(chars));
                return 0;
            }
            // Alleles are rejoined with single blanks, to match the WHITESPACE separator written
            // in the profile.
            for (const std::string& x : t)
                taxa_.back().data += (taxa_.back().data.empty() ? "" : " ") + x;
        } else {
            for (char c : rest)
                if (c != ' ' && c != '\t') {
                    taxa_.back().data += c;
                    ++have;
                }
            if (have > static_cast<std::size_t>(chars)) {
                refuse(ctx, kMsgInvalidKeywordValue,
                       at_line(i) + "taxon \"" + taxa_.back().name + "\" has more than " +
                           std::to_string(chars) + " characters");
                return 0;
            }
        }
    }
    // Testing have covers the last taxon alone: the earlier ones had to be complete before another
    // could start.
    if (static_cast<int>(taxa_.size()) != taxa ||
        (!separated && !taxa_.empty() && have != static_cast<std::size_t>(chars))) {
        refuse(ctx, kMsgInvalidKeywordValue,
               "The PHYLIP file \"" + infile + "\" ends before its " + std::to_string(taxa) +
                   " taxa of " + std::to_string(chars) + " characters");
        return 0;
    }
    std::ostream& os = *ostr;
    os << "[Profile]\n"
       << "\t Title=\"File translated from  PHYLIP\"\n"
       << "\t NbSamples=1\n"
       << "\t GenotypicData=0\n"
       << "\t MissingData=\"?\"\n"
       << "\t DataType=STANDARD\n"
       << (separated ? "\t LocusSeparator=WHITESPACE\n" : "\t LocusSeparator=NONE\n") << "\n"
       << "[Data]\n"
       << "\t [[Samples]]\n"
       << "\t\t SampleName= \"Population1\"\n"
       << "\t\t SampleSize= " << taxa << "\n"
       << "\t\t SampleData={\n";
    for (const TTaxon& t : taxa_) os << t.name << " 1 " << t.data << "\n";
    os << "}\n";
    return 1;
}

// ---------------------------------------------------------------------------
// MEGA

int imp_exp::read_mega() {
    // The heading is written while reading, so a file refused later leaves a partial project on
    // the stream. The sequences and the matrix are held back until their sizes agree.
    const char* ctx = "imp_exp::read_mega()";
    std::vector<std::string> lines;
    if (!read_all_lines(infile, lines, ctx, "MEGA")) return 0;
    std::ostream& os = *ostr;
    std::size_t i = 0;
    os << "# A data file tranlated from " << (i < lines.size() ? lines[i] : std::string()) << "\n";
    os << "[Profile]\n";
    ++i;
    // The first five characters of the second line are skipped whatever they are; a line of five
    // or fewer gives an empty title.
    std::string title =
        i < lines.size() && lines[i].size() > 5 ? lines[i].substr(5) : std::string();
    for (char& c : title)
        if (c == '"') c = ' ';
    os << "\t Title= \" " << title << " \"\n";
    ++i;
    // Lines between the title and the first sequence are kept as comments, and empty ones are
    // dropped. The search starts at the third line, so a # opening either of the first two is not
    // taken for a sequence.
    for (; i < lines.size() && (lines[i].empty() || lines[i][0] != '#'); ++i)
        if (!lines[i].empty()) os << "#" << lines[i] << "\n";
    if (i >= lines.size()) {
        refuse(ctx, kMsgNoSamples,
               "The MEGA file \"" + infile + "\" holds no sequence (no line beginning with #)");
        return 0;
    }
    std::vector<std::string> names, sequences;
    // Maps a name to its position in names and sequences, so that interleaved blocks repeating a
    // name extend the same sequence. names keeps the order of first appearance, which the matrix
    // rows and labels follow.
    std::unordered_map<std::string, std::size_t> index;
    std::string current;
    // Drops blanks and quoted remarks: AC "site 3" GT gives ACGT. The quote state starts afresh on
    // each line, so an unclosed quote hides only the rest of its own line.
    auto sequence_part = [](const std::string& text) {
        std::string out;
        bool quoted = false;
        for (char c : text) {
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && c != ' ' && c != '\t')
                out += c;
        }
        return out;
    };
    for (; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::string part;
        if (is_blank(line)) {
            // A single blank line between blocks is passed over when a # line follows at once.
            // Otherwise the sequences end here, and what remains is read as the distance matrix.
            if (i + 1 < lines.size() && !lines[i + 1].empty() && lines[i + 1][0] == '#') continue;
            break;
        }
        if (line[0] == '#') {
            // The name runs from after the # to the first blank or tab: in "#Seq1 ACGT" end is 5
            // and the name is the 4 characters before it. Without a blank the line is all name,
            // and its sites come from later lines.
            std::size_t end = line.find_first_of(" \t", 1);
            if (end == std::string::npos) end = line.size();
            current = line.substr(1, end - 1);
            part = line.substr(end);
            if (current.empty()) {
                refuse(ctx, kMsgInvalidInputCharacter,
                       at_line(i) + "a sequence without a name after #");
                return 0;
            }
        } else {
            // The loop begins on a # line, so current already names a sequence when a line without
            // # is reached.
            part = line;
        }
        const std::string seq = sequence_part(part);
        auto found = index.find(current);
        if (found == index.end()) {
            index.emplace(current, names.size());
            names.push_back(current);
            sequences.push_back(seq);
        } else {
            sequences[found->second] += seq;
        }
    }
    const std::size_t n = names.size();
    // With no locus separator each character is a locus, so all lengths must agree. At least one
    // sequence exists here, which makes sequences[0] valid.
    for (std::size_t k = 1; k < n; ++k)
        if (sequences[k].size() != sequences[0].size()) {
            refuse(ctx, kMsgInvalidKeywordValue,
                   "Sequence \"" + names[k] + "\" has " + std::to_string(sequences[k].size()) +
                       " sites, \"" + names[0] + "\" " + std::to_string(sequences[0].size()));
            return 0;
        }
    // What follows the sequences: the rows 2 to n of a lower-triangular
    // distance matrix between them, without the diagonal.
    std::vector<std::string> rows;
    for (; i < lines.size(); ++i)
        if (!is_blank(lines[i])) {
            // Row lengths grow by one. For 4 sequences the rows hold 1, 2 and 3 values, and a
            // fourth row is refused because 3 + 1 reaches n. The values are counted but not
            // checked to be numbers.
            const std::size_t expected = rows.size() + 1;
            if (tokens(lines[i]).size() != expected || rows.size() + 1 >= n) {
                refuse(ctx, kMsgInvalidKeywordValue,
                       at_line(i) + "a distance-matrix row must hold " + std::to_string(expected) +
                           " values, for " + std::to_string(n) + " sequences");
                return 0;
            }
            rows.push_back(trim(lines[i]));
        }
    // No rows at all is accepted and means no matrix. The message counts the implied first row
    // too: 2 rows read for 4 sequences are reported as 3.
    if (!rows.empty() && rows.size() + 1 != n) {
        refuse(ctx, kMsgInvalidKeywordValue,
               "The distance matrix of \"" + infile + "\" has " + std::to_string(rows.size() + 1) +
                   " rows for " + std::to_string(n) + " sequences");
        return 0;
    }
    os << "\t NbSamples=1\n"
       << "\t GenotypicData=0\n"
       << "\t DataType=STANDARD\n"
       << "\t MissingData=\"?\"\n"
       << "\t LocusSeparator=NONE\n\n"
       << "[Data]\n"
       << "\t [[Samples]]\n"
       << "\t\t SampleName=\"Population1\"\n"
       << "\t\t SampleSize=" << n << "\n"
       << "\t\t SampleData={\n";
    for (std::size_t k = 0; k < n; ++k) os << names[k] << " 1 " << sequences[k] << "\n";
    os << "       }\n\n";
    if (!rows.empty()) {
        os << "\t\t[[DistanceMatrix]] \n"
           << "\t\t     MatrixName=\"Generic Distmat\"\n"
           << "\t\t     MatrixSize=" << n << "\n"
           << "\t\t     LabelPosition=LINE \n"
           << "\t\t     MatrixData={ \n";
        for (const std::string& name : names) os << name << " ";
        // Restores the diagonal: the first sequence gets a row of its own zero, and each row read
        // gains one at its end. Rows "0.1" and "0.2 0.3" become "0.0", "0.1 0.0" and "0.2 0.3
        // 0.0".
        os << "\n0.0\n";
        for (const std::string& row : rows) os << row << " 0.0\n";
        os << "}\n";
    }
    return 1;
}
