// The samples part of a project file in the older keyword format, read by
// the whole-file keyword reader on the translator's path.
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <string>
#include <unordered_set>

#include "core/errors.h"
#include "core/messages.h"
#include "core/parse.h"
#include "core/public.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "datatypes/popsta.h"
#include "population/block_entries.h"
#include "samples/sample.h"

namespace {

// Reads the samples of a project in keyword form, one block after another, into the set's list.
// Each sample is gathered in a temporary Population: its keywords change either the set's profile
// or the sample itself until the data keyword, and the data then come from a brace block in the
// same stream or from an external file. The temporary is copied into a sample of the run's data
// type and appended, and repeated names are settled once the whole list is there. A failed read
// returns false and keeps the samples appended before it.
const char* const kContext = "Samples::Read()";
const int kEof = std::char_traits<char>::eof();

// Processor time since start, not wall time. The product is taken in double so that a large tick
// count cannot overflow, and the cast drops the fraction: with 1000000 ticks per second, 2500
// ticks give 2.5 and so 2 ms.
long long elapsed_ms(std::clock_t start) {
    return static_cast<long long>(static_cast<double>(std::clock() - start) * 1000.0 /
                                  CLOCKS_PER_SEC);
}

// Blanks, line ends and '#' comments; the next character, left unread.
int next_non_blank(std::istream& in) {
    for (;;) {
        const int c = in.peek();
        if (c == kEof) return kEof;
        if (c == '#') {
            // A comment runs to its line end, which is consumed too; scanning then resumes on the
            // next line.
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            continue;
        }
        // Only printable ASCII stops the scan. Control characters and bytes from 0x7f up are
        // skipped like blanks, so callers can test for '{', '"' or a letter directly.
        if (c > 0x20 && c < 0x7f) return c;
        in.get();
    }
}

// Reports the error and gives false, so that a caller can report and leave in one return
// statement.
bool fail(const std::string& context, int index) {
    E.error(ERROR, my_string(context.c_str()), index);
    return false;
}

// "(x, y)" up to the end of the line into the two coordinates.
void read_location(std::istream& in, Population& p) {
    std::string rest;
    std::getline(in, rest);
    // "(12.5, 7)" splits into "(12.5" and " 7)", which the two erasures below reduce to "12.5" and
    // " 7". Without a comma the whole text goes to x and y stays empty.
    const std::size_t comma = rest.find(',');
    std::string x = rest.substr(0, comma);
    std::string y = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
    const std::size_t open = x.find('(');
    if (open != std::string::npos) x.erase(0, open + 1);
    const std::size_t close = y.find(')');
    if (close != std::string::npos) y.erase(close);
    p.locationX = my_atof(x.c_str());
    p.locationY = my_atof(y.c_str());
}

}  // namespace

bool Samples::Read(std::ifstream& in, ProfileSettings& prof, Haplo_DB& haplotypeList) {
    clean();
    // The keywords below change this copy; the caller's profile keeps its values.
    profile = prof;
    block_entries::Index ids;  // of the haplotype list, over all blocks

    for (int i = 0; i < profile.NbSamples; ++i) {
        my_string ident;
        if (!get_next_ident(in, ident)) return fail(kContext, kMsgInvalidSampleName);
        if (std::strcmp(ident.str, "samplename") != 0)
            return fail(kContext, kMsgSectionMustStartWithName);
        my_string sampleName;
        if (!get_qstring(in, sampleName)) return fail(kContext, kMsgInvalidSampleName);

        // A new temporary for each sample, so a size or location never carries over from the
        // sample before.
        Population temp;
        temp.initialize();
        temp.profile = profile;
        temp.sampleIndex = i;
        temp.name = sampleName;

        for (;;) {
            // Identifiers that run out before the data leave the sample
            // without a block.
            if (!get_next_ident(in, ident)) return fail(kContext, kMsgUnableToReadSampleData);
            const std::string key(ident.str);
            int ok = 1;
            // Profile keywords act on the set's profile, not on this sample alone: a setting given
            // in one sample stays in force for the following ones until another keyword changes
            // it.
            if (key == "datatype") {
                ok = profile.read_DataType(in);
            } else if (key == "frequency") {
                ok = profile.read_Frequency(in);
            } else if (key == "genotypicdata") {
                ok = profile.read_GenotypicData(in);
            } else if (key == "gameticphase") {
                ok = profile.read_GameticPhase(in);
            } else if (key == "individuallevel") {
                ok = profile.read_IndividualLevel(in);
            } else if (key == "interleave") {
                ok = profile.read_Interleave(in);
            } else if (key == "locusseparator") {
                ok = profile.read_LocusSeparator(in);
            } else if (key == "locilabels") {
                ok = profile.read_LociLabels(in);
            } else if (key == "locuslisting") {
                ok = profile.read_LocusListing(in);
            } else if (key == "missingdata") {
                ok = profile.read_MissingData(in);
            } else if (key == "nbloci") {
                ok = profile.read_NbLoci(in);
            } else if (key == "usedhapllist") {
                ok = profile.read_UsedHaplList(in);
            } else if (key == "samplesize") {
                int size = 0;
                // Text that is no number ends the read, whereas a negative number is reported and
                // the loop goes on with the size held before.
                if (!(in >> size)) return fail(kContext, kMsgInvalidSampleSize);
                if (size < 0)
                    E.error(ERROR, kContext, kMsgInvalidSampleSize);
                else
                    temp.sampleSize = size;
                continue;
            } else if (key == "samplelocation") {
                read_location(in, temp);
                continue;
            } else if (key == "sampledata") {
                break;
            } else {
                return fail(kContext, kMsgBadSamplesKeyword);
            }
            if (!ok) return false;
            // The sample takes the changed profile at once, since its data are read under its own
            // copy; the size read so far is put back, so the size keyword may come before or after
            // the profile keywords.
            const double size = temp.sampleSize;
            temp.profile = profile;
            temp.sampleSize = size;
        }

        // Decided only here, because the sample's own keywords may just have changed the data type
        // settings.
        const bool genotypic = profile.GenotypicData != 0;
        const int c = next_non_blank(in);
        if (c == '{') {
            in.get();
            const std::clock_t start = std::clock();
            *_AOS_ << "\tReading " << sampleName << " ... " << std::endl;
            // The third or second argument, 0 here and 1 for an external file, tells the reader
            // where the block comes from. Only the gametic reader receives the haplotype list and
            // its index.
            const int ok = genotypic ? temp.read_genotypic_data(in, 0)
                                     : temp.read_gametic_data(in, haplotypeList, 0, &ids);
            if (!ok) return fail(kContext, kMsgUnableToReadSampleData);
            *_AOS_ << "\tdone ! (" << elapsed_ms(start) << " ms)"
                   << "\n"
                   << std::endl;
            // A missing brace is reported, but the character found is left unread and the sample
            // is still added.
            if (next_non_blank(in) == '}')
                in.get();
            else
                E.error(
                    ERROR,
                    my_string((std::string(kContext) + " (\"" + sampleName.str + "\")").c_str()),
                    kMsgMissingSampleClosingBrace);
        } else if (c == '"' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            my_string word, file;
            if (!get_qstring(in, word)) return fail(kContext, kMsgUnableToReadSampleData);
            // Raised to upper case so that the comparison accepts the word in any mix of cases.
            word.Upper();
            if (std::strcmp(word.str, "EXTERN") != 0 || !get_qstring(in, file))
                return fail(kContext, kMsgUnableToReadSampleData);
            E.error(INFO, kContext, kMsgReadingExternalSamples);
            const my_string path = build_ext_name(file.str);
            // Local to this sample: the file closes when the branch is left, on failure as well as
            // on success.
            std::ifstream ext;
            open_input_file(ext, path.str);
            if (!ext.is_open() || !ext)
                return fail(std::string(kContext) + " (\"" + path.str + "\")",
                            kMsgUnableToReadSampleData);
            const int ok = genotypic ? temp.read_genotypic_data(ext, 1)
                                     : temp.read_gametic_data(ext, haplotypeList, 1, &ids);
            if (!ok) return fail(kContext, kMsgUnableToReadSampleData);
        } else {
            return fail(kContext, kMsgUnableToReadSampleData);
        }

        // The list receives a separate copy, because temp is destroyed at the end of this turn of
        // the loop.
        add_growing(populations, typed_sample(temp));
    }
    // Has to wait for the last sample, since a new name must also differ from names that come
    // later in the file.
    return rename_repeated_samples(populations, kContext);
}
