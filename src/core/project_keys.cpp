/*
 * Recognises and checks the lines of a project file: which key or section heading a line holds,
 * whether it belongs to the part being read, and whether its value is well formed. One table of
 * keys, looked up through a hash table built at compile time, stands behind the classification,
 * the refusals and the nearest-key hints. A reader typically classifies a line, screens the
 * result, takes the value, and for a block key opens the block and reads its lines until a brace,
 * heading or key ends it. Faults go to the console and to the shared error object E, whose place
 * must follow the line being read, so line numbers are passed along and kept in step with the
 * stream.
 */
#include "core/project_keys.h"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/escape.h"
#include "core/messages.h"
#include "core/nearest_word.h"
#include "core/parse.h"
#include "core/sumstat.h"

namespace {

// One bit for each part, so that a key read by several parts carries them or-ed together, as
// MatrixSize does, and a membership test is a single "and".
constexpr unsigned in(TProjectPart p) { return 1u << p; }

// A strlen that can run during compilation; the key table and its slots are built then.
constexpr std::size_t length_of(const char* s) {
    std::size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

// One row of the key table. The length is kept so that a lookup can reject a candidate before any
// letter is compared.
struct TKeyEntry {
    const char* name;
    std::size_t length;
    unsigned parts;  // the parts that read it; 0: none does
    bool block;      // its data follow on the lines after it
    bool obsolete;   // passed over, not refused, outside its parts
};

// A key that no part reads is marked obsolete here by itself: an empty parts mask means it is
// passed over wherever it stands, never refused as misplaced.
constexpr TKeyEntry entry(const char* name, unsigned parts, bool block = false) {
    return {name, length_of(name), parts, block, parts == 0};
}

// For a key that one part still accepts but that is passed over elsewhere. DistMatLabel is of its
// part in [[Structure]], yet in [Profile] it is told and skipped instead of being refused as a key
// of another section.
constexpr TKeyEntry obsolete(const char* name, unsigned parts) {
    return {name, length_of(name), parts, false, true};
}

// In the order of TProjectKey.
constexpr TKeyEntry kKeys[numProjectKeys] = {
    entry("Title", in(partProfile)),
    entry("NbSamples", in(partProfile)),
    entry("DataType", in(partProfile)),
    entry("GenotypicData", in(partProfile)),
    entry("LocusSeparator", in(partProfile)),
    entry("GameticPhase", in(partProfile)),
    entry("RecessiveData", in(partProfile)),
    entry("RecessiveAllele", in(partProfile)),
    entry("MissingData", in(partProfile)),
    entry("Frequency", in(partProfile)),
    entry("FrequencyThreshold", in(partProfile)),
    entry("EpsilonValue", in(partProfile)),
    entry("HaplListName", in(partHaplotypes)),
    entry("HaplList", in(partHaplotypes), true),
    entry("MatrixName", in(partMatrix)),
    entry("MatrixSize", in(partMatrix) | in(partMantel)),
    entry("LabelPosition", in(partMatrix)),
    entry("MatrixData", in(partMatrix), true),
    entry("SampleName", in(partSamples)),
    entry("SampleSize", in(partSamples)),
    entry("SampleData", in(partSamples), true),
    entry("StructureName", in(partStructure)),
    entry("NbGroups", in(partStructure)),
    entry("Group", in(partStructure), true),
    entry("YMatrix", in(partMantel)),
    entry("MatrixNumber", in(partMantel)),
    entry("YMatrixLabels", in(partMantel), true),
    entry("DistMatMantel", in(partMantel), true),
    entry("UsedYMatrixLabels", in(partMantel), true),
    entry("CompDistMatrix", 0),
    // Read by the structure as obsolete; written in the profile by the
    // older format.
    obsolete("DistMatLabel", in(partStructure)),
    obsolete("IndividualLevel", in(partStructure)),
    entry("NbLoci", 0),
    entry("LocusListing", 0),
    entry("LociLabels", 0),
    entry("UsedHaplList", 0),
    entry("Interleave", 0),
    entry("ExtHaplFile", 0),
    entry("DistMat", 0),
    entry("HaplLabels", 0),
    entry("SampleLocation", 0),
};
// Two probes of the order: a row added or dropped ahead of either index, without the same change
// to the enumeration, puts a key of another length there and stops the build. It does not compare
// every row, so a new key must still be put at its own place in both lists.
static_assert(kKeys[keyUsedYMatrixLabels].length == 17 && kKeys[keySampleLocation].length == 14,
              "kKeys follows TProjectKey");

// A byte with the case bit set: a letter in lower case. Keys are letters
// only, and only a letter of either case meets a key's letter so.
constexpr unsigned folded(char c) { return static_cast<unsigned char>(c) | 0x20u; }

// Every line of a project may be a key line: the key is found by an open
// table of slots, built when compiled, not by a walk through the keys.
constexpr unsigned kSlots = 128;
// Mixes the length with the first, middle and last letters, case folded, so that "title" and
// "TITLE" share a slot. For "Title": 5*7 + 116*3 + 116*5 + 101 = 1064, and 1064 & 127 = 40. n must
// be at least 1, since s[n - 1] is read; kSlots must stay a power of two for the mask to work as a
// remainder.
constexpr unsigned slot_of(const char* s, std::size_t n) {
    return (static_cast<unsigned>(n) * 7u + folded(s[0]) * 3u + folded(s[n / 2]) * 5u +
            folded(s[n - 1])) &
           (kSlots - 1);
}

// Each slot holds an index into kKeys, or -1 when free. A signed char is enough as long as key
// indices stay below 128.
struct TSlots {
    signed char key[kSlots];
};

// Open addressing with linear probing: a key whose slot is taken goes to the next free one,
// wrapping from 127 to 0. find_key walks the same way, so the step must be changed in both or in
// neither. There must be fewer keys than slots: a full table would leave this search, and that of
// an unknown word, without an end.
constexpr TSlots make_slots() {
    TSlots t{};
    for (unsigned i = 0; i < kSlots; ++i) t.key[i] = -1;
    for (int k = 0; k < numProjectKeys; ++k) {
        unsigned at = slot_of(kKeys[k].name, kKeys[k].length);
        while (t.key[at] >= 0) at = (at + 1) & (kSlots - 1);
        t.key[at] = static_cast<signed char>(k);
    }
    return t;
}

constexpr TSlots kSlotTable = make_slots();

// Whether the n bytes at s are the key name in any case: eight bytes at a
// time, the case bit of every byte set.
bool same_key(const char* s, const char* name, std::size_t n) {
    constexpr std::uint64_t kCaseBits = 0x2020202020202020ull;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // Copied out with memcpy because neither text need be aligned for an eight-byte read. Byte
        // order does not matter, as the two words are only compared for equality.
        std::uint64_t a, b;
        std::memcpy(&a, s + i, 8);
        std::memcpy(&b, name + i, 8);
        if ((a | kCaseBits) != (b | kCaseBits)) return false;
    }
    for (; i < n; ++i)
        if (folded(s[i]) != folded(name[i])) return false;
    return true;
}

// The key written at s, n bytes, in any case; -1 for none.
int find_key(const char* s, std::size_t n) {
    // slot_of reads the first and last bytes, so an empty word, as in a line "=5", has to leave
    // before it.
    if (n == 0) return -1;
    // Walks from the word's own slot until the key or a free slot is met. A free slot proves the
    // key absent, because make_slots would have put it there or earlier.
    for (unsigned at = slot_of(s, n);; at = (at + 1) & (kSlots - 1)) {
        const int k = kSlotTable.key[at];
        if (k < 0) return -1;
        const TKeyEntry& e = kKeys[k];
        // The length test comes first: same_key reads n bytes of both texts, and n may be longer
        // than the name in the table.
        if (e.length == n && same_key(s, e.name, n)) return k;
    }
}

// Indexed by TProjectPart, like kPartMessages below: a new part needs an entry in both, at the
// same position.
const char* const kHeadings[] = {"[Profile]",   "[[HaplotypeDefinition]]", "[[DistanceMatrix]]",
                                 "[[Samples]]", "[[Structure]]",           "[[Mantel]]"};

// The message of a line of a part that names no key of it.
const int kPartMessages[] = {
    kMsgBadProfileKeyword, kMsgBadHaplotypeDefinitionKeyword, kMsgUnexpectedDistanceMatrixKeyword,
    kMsgBadSamplesKeyword, kMsgBadStructureKeyword,           kMsgBadMantelKeyword};

// The part a key found in another belongs to: of the parts that read it
// (MatrixSize: the distance matrix and the Mantel section), the first after
// where it stands, as the parts come in the file; else its first.
TProjectPart home_of(int key, TProjectPart where) {
    // MatrixSize found in [[Samples]] is sent on to [[Mantel]], the next part that reads it; found
    // in [Profile] it is sent to [[DistanceMatrix]]. The key must have at least one part, or the
    // result would be -1. Keys of kind ofOtherPart do, since those without a part are obsolete and
    // passed over.
    const unsigned parts = kKeys[key].parts;
    int first = -1, after = -1;
    for (int p = partProfile; p <= partMantel; ++p) {
        if ((parts & in(static_cast<TProjectPart>(p))) == 0) continue;
        if (first < 0) first = p;
        if (after < 0 && p > where) after = p;
    }
    return static_cast<TProjectPart>(after >= 0 ? after : first);
}

// Only keys of the given part are candidates, so that the hint never proposes a key that would
// itself be refused there. Callers have to expect null, for no key near enough.
const char* nearest_key(const std::string& written, TProjectPart part) {
    std::vector<const char*> keys;
    for (const TKeyEntry& e : kKeys)
        if (e.parts & in(part)) keys.push_back(e.name);
    return TNearestWord(keys).nearest(written);
}

// Where the value of a key line stands: after its first '=', blanks around
// it cut; empty without '='.
void value_span(const my_string& line, std::size_t& begin, std::size_t& length) {
    // For a line Title= "x" followed by one blank, the '=' is at 5, begin moves from 6 to 7 and
    // end from 11 to 10: length 3, the quotes included. A missing '=' and an empty value both give
    // length 0, so a caller that must tell them apart has to look for the '=' itself.
    begin = length = 0;
    const void* const equalAt =
        line.str ? std::memchr(line.str, '=', static_cast<std::size_t>(line.length)) : nullptr;
    if (equalAt == nullptr) return;
    begin = static_cast<std::size_t>(static_cast<const char*>(equalAt) - line.str) + 1;
    std::size_t end = static_cast<std::size_t>(line.length);
    while (begin < end && (line.str[begin] == ' ' || line.str[begin] == '\t')) ++begin;
    while (end > begin &&
           (line.str[end - 1] == ' ' || line.str[end - 1] == '\t' || line.str[end - 1] == '\r'))
        --end;
    length = end - begin;
}

// The file being read, as the console names it before a line.
std::string file_words() {
    const std::string& file = E.place.file;
    // Ends in a comma and a blank because callers put "line N" right after it; with no file known
    // it is empty and the sentence still reads.
    return file.empty() ? std::string() : "file \"" + escaped_text(file) + "\", ";
}

void line_message(int lineNumber, const std::string& text) {
    *_AOS_ << "\tProject file, Line #" << lineNumber << " : " << text << std::endl;
}

}  // namespace

// A null string gives the same result as a line without '='; memchr and the pointer arithmetic
// below need a real text.
TKeyLine classify_key_line(const my_string& line, TProjectPart part) {
    return line.str ? classify_key_line(line.str, static_cast<std::size_t>(line.length), part)
                    : TKeyLine();
}

// The key is what stands before the first '=', blanks cut. "  MatrixSize = 4" asked for the
// samples part gives begin 2, length 10 and kind ofOtherPart; "NbLoci=3" gives passedOver in every
// part; "=5" gives noKey with length 0. Begin and length point into the text given, so the result
// is of use only together with that same line.
TKeyLine classify_key_line(const char* text, std::size_t length, TProjectPart part) {
    TKeyLine k;
    const void* const equalAt = std::memchr(text, '=', length);
    if (equalAt == nullptr) return k;
    std::size_t end = static_cast<std::size_t>(static_cast<const char*>(equalAt) - text);
    // A '#' ahead of the '=' puts the '=' inside a comment, so the line is no key line. A '#'
    // after it belongs to the value and is not looked at here.
    if (std::memchr(text, '#', end) != nullptr) return k;
    std::size_t begin = 0;
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r'))
        --end;
    k.begin = begin;
    k.length = end - begin;
    k.key = find_key(text + begin, end - begin);
    if (k.key < 0) {
        k.kind = TKeyLine::noKey;
        return k;
    }
    const TKeyEntry& e = kKeys[k.key];
    // The order of the tests matters: an obsolete key standing in a part that reads it must come
    // out as ofPart, and only elsewhere as passedOver.
    k.kind = (e.parts & in(part)) != 0 ? TKeyLine::ofPart
             : e.obsolete              ? TKeyLine::passedOver
                                       : TKeyLine::ofOtherPart;
    return k;
}

namespace {

// The blanks that are skipped between words. Form feeds, vertical tabs and no-break spaces are not
// among them; they count as text, which is why items_shown has to look for them.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The bytes of a text up to a NUL byte, as a my_string made of them holds.
std::size_t up_to_nul(const char* text, std::size_t length) {
    const void* const nul = std::memchr(text, '\0', length);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : length;
}

// The text from `from` on, blanks around it cut. Views, not copies: every
// key line is asked what it holds besides its value, and most hold nothing.
std::string trimmed(std::string_view text, std::size_t from) {
    // from may equal the size, as when a brace is the last byte, and then the result is empty;
    // beyond the size substr would throw.
    std::size_t end = text.size();
    while (from < end && blank(text[from])) ++from;
    while (end > from && blank(text[end - 1])) --end;
    return std::string(text.substr(from, end - from));
}

// The text between from and to and after past, outside the value.
std::string outside(std::string_view text, std::size_t from, std::size_t to, std::size_t past) {
    // Both pieces may hold something: HaplList=EXTERN junk "a.txt" more gives "junk ... more", so
    // that one message shows all that would be lost.
    const std::string before = trimmed(text.substr(0, to), from);
    const std::string after = trimmed(text, past);
    if (before.empty()) return after;
    return after.empty() ? before : before + " ... " + after;
}

// Where a quoted value closes (one past its closing quote), as
// getQuotedString reads it; npos when it does not.
std::size_t quoted_end(std::string_view text, std::size_t& open) {
    // The quote is searched from the start of the whole line, not from the value, so open may lie
    // before the '='. Callers must compare open with where the value starts before using the
    // result. Without any quote, open is left as it was.
    const char quote = value_quote(text);
    if (quote == 0) return std::string::npos;
    open = text.find(quote);
    const std::size_t close = text.find(quote, open + 1);
    return close == std::string::npos ? close : close + 1;
}

// How far the value of a key reaches, which decides where leftover text starts. formQuoted looks
// for its quote anywhere after the '=', so text before the quote is leftover too; formName
// requires the quote to be the first byte of the value.
enum TValueForm { formNone, formWord, formQuoted, formWordOrQuoted, formBlock, formName };

TValueForm value_form(int key) {
    switch (key) {
    case keyTitle:
    case keyRecessiveAllele:
    case keyMissingData:
    case keyHaplListName:
    case keyMatrixName:
    case keyStructureName:
    case keyYMatrix: return formQuoted;
    case keyLocusSeparator: return formWordOrQuoted;
    case keySampleName: return formName;
    case keyNbSamples:
    case keyDataType:
    case keyGenotypicData:
    case keyGameticPhase:
    case keyRecessiveData:
    case keyFrequency:
    case keyFrequencyThreshold:
    case keyEpsilonValue:
    case keyMatrixSize:
    case keyLabelPosition:
    case keySampleSize:
    case keyNbGroups:
    case keyMatrixNumber: return formWord;
    // Block keys are recognised by their table entry, so a new one needs no case here. What
    // remains, obsolete keys and -1 included, has no form, and key_line_leftover then reports
    // nothing for it. A new key with a plain value must get a case, or text after its value goes
    // unnoticed.
    default: return key >= 0 && key < numProjectKeys && kKeys[key].block ? formBlock : formNone;
    }
}

}  // namespace

// On success i moves one past the closing quote, so calls can follow each other: from i = 0 on
// "ab" "cd" the name is ab and i becomes 4. On failure neither i nor name changes. The name ends
// at a quote of the kind that opened it, so the other kind may stand inside, and an empty name is
// accepted.
bool quoted_name(std::string_view text, std::size_t& i, std::string& name) {
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return false;
    const std::size_t close = text.find(text[i], i + 1);
    if (close == std::string_view::npos) return false;
    name.assign(text.substr(i + 1, close - i - 1));
    i = close + 1;
    return true;
}

// On success name is set and fault stays untouched; on failure it is the reverse. The fault is
// raised here only as a WARNING, so the caller decides from the false returned whether reading
// goes on. Text after the closing quote is not looked at: key_line_leftover finds it.
bool key_line_name(const my_string& line, const char* key, int lineNumber, my_string& name,
                   std::string& fault) {
    std::size_t begin = 0, length = 0;
    value_span(line, begin, length);
    // With no value the view is made over a literal, because line.str may be null.
    const std::string_view text(length ? line.str + begin : "", length);
    std::size_t at = 0;
    std::string read;
    const bool quoted = !text.empty() && (text[0] == '"' || text[0] == '\'');
    if (quoted && quoted_name(text, at, read)) {
        name = read.c_str();
        return true;
    }
    E.error(WARNING, "readStringContent(...)", kMsgBadKeywordValue);
    const std::string value = escaped_excerpt(std::string(text));
    fault = quoted
                ? "the quote that opens the value of " + std::string(key) + " is not closed: \"" +
                      value + "\""
                : "the value of " + std::string(key) + " is no name in quotes: \"" + value + "\"";
    line_message(lineNumber, quoted ? std::string("Opened quote not closed after keyword '") + key +
                                          "'. Unable to assign value to key..."
                                    : std::string("No open quote after keyword '") + key + "'");
    line_message(lineNumber, fault);
    return false;
}

namespace {

// These blocks hold names that may stand in single quotes, so single quotes must hide a '}' too.
// In the items 'a}b'} list_brace finds the brace at 5, whereas block_brace, which heeds only
// double quotes, would stop at 2 inside the name.
bool name_list(int key) {
    return key == keyGroup || key == keyYMatrixLabels || key == keyUsedYMatrixLabels;
}

// Where the '}' of a line of a name list stands: outside the double or
// single quotes of its names; npos for none.
std::size_t list_brace(const std::string& text) {
    // Holds the quote that is open, 0 outside a name. Only the same kind closes it, so an
    // apostrophe within double quotes opens nothing.
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '}') {
            return i;
        }
    }
    return std::string::npos;
}

// One past the '}' that closes the block of key opened at open, quotes kept
// whole; npos when the line does not close it.
std::size_t block_end(std::string_view text, std::size_t open, int key) {
    const std::string items(text.substr(open + 1));
    const std::size_t brace = name_list(key) ? list_brace(items) : block_brace(items, true);
    // The brace was found in the text after the '{', so the two ones added are for the '{' and for
    // the step past the '}'. In HaplList={a b} x the '{' is at 9 and the brace at 3 of the items:
    // the result is 14, where the leftover starts.
    return brace == std::string::npos ? brace : open + 1 + brace + 1;
}

// In the order of TProjectHeading from headingProfile on: heading_of turns an index here into the
// enumerator by adding it.
const char* const kHeadingNames[] = {
    "PROFILE", "DATA", "HAPLOTYPEDEFINITION", "DISTANCEMATRIX", "SAMPLES", "STRUCTURE", "MANTEL"};

}  // namespace

// One or two brackets are taken on either side, and the counts need not match: "[ samples ]" and
// "[[Samples]]" are the same heading. Once a line opens with '[' it is never notHeading; a wrong
// name, a missing ']' or text after it gives headingUnknown. A comment counts as such text, so it
// must be cut before the call.
TProjectHeading heading_of(const char* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length && blank(text[i])) ++i;
    if (i == length || text[i] != '[') return notHeading;
    int opening = 0;
    while (i < length && text[i] == '[' && opening < 2) ++i, ++opening;
    while (i < length && blank(text[i])) ++i;
    const std::size_t name = i;
    while (i < length && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t nameLength = i - name;
    while (i < length && blank(text[i])) ++i;
    int closing = 0;
    while (i < length && text[i] == ']' && closing < 2) ++i, ++closing;
    while (i < length && blank(text[i])) ++i;
    if (closing == 0 || i != length) return headingUnknown;
    // The lengths are compared first, which keeps same_key inside both texts. The bytes compared
    // are letters only, as the scan above stopped at the first that is not, so folding the case
    // bit cannot make two different characters meet.
    for (std::size_t h = 0; h < std::size(kHeadingNames); ++h)
        if (length_of(kHeadingNames[h]) == nameLength &&
            same_key(text + name, kHeadingNames[h], nameLength))
            return static_cast<TProjectHeading>(headingProfile + static_cast<int>(h));
    return headingUnknown;
}

TProjectHeading heading_of(const my_string& line) {
    return line.str ? heading_of(line.str, static_cast<std::size_t>(line.length)) : notHeading;
}

// An unknown heading answers false here, while block_line_kind lets any line opening with '[' end
// a block.
bool names_section(const char* text, std::size_t length) {
    const TProjectHeading h = heading_of(text, length);
    return h != notHeading && h != headingUnknown;
}

// NbSamples=3 SampleSize=4 gives "SampleSize=4". An empty result does not mean that the value is
// good: a value that cannot be read, such as one whose quote is not closed, gives empty as well
// and is left to the function that reads it.
std::string key_line_leftover(const my_string& line, int key) {
    if (line.str == nullptr) return std::string();
    const std::string_view text(line.str, static_cast<std::size_t>(line.length));
    const std::size_t equal = text.find('=');
    if (equal == std::string::npos) return std::string();
    std::size_t value = equal + 1;
    while (value < text.size() && blank(text[value])) ++value;
    if (value == text.size()) return std::string();
    TValueForm form = value_form(key);
    // Settled by the first byte of the value, before the switch: a separator may be written bare
    // or in quotes, and a quoted one may hold a blank that would otherwise end the word.
    if (form == formWordOrQuoted)
        form = text[value] == '"' || text[value] == '\'' ? formQuoted : formWord;
    switch (form) {
    case formNone: return std::string();
    case formWord: {
        std::size_t end = value;
        while (end < text.size() && !blank(text[end])) ++end;
        return trimmed(text, end);
    }
    case formQuoted: {
        std::size_t open = 0;
        const std::size_t end = quoted_end(text, open);
        // A quote before the '=' is not that of the value, so nothing can be said about what is
        // left over.
        if (end == std::string::npos || open < equal) return std::string();
        return outside(text, equal + 1, open, end);
    }
    case formName: {
        std::size_t end = value;
        std::string name;
        if (!quoted_name(text, end, name)) return std::string();
        return trimmed(text, end);
    }
    case formBlock: {
        // Items may follow the '{' on the key line. Only when the block also closes there is the
        // rest leftover; otherwise it is data of the block.
        if (text[value] == '{') {
            const std::size_t end = block_end(text, value, key);
            return end == std::string::npos ? std::string() : trimmed(text, end);
        }
        // Neither '{' nor EXTERN: open_block refuses such a value, so it is not reported as
        // leftover.
        if (!value_is_extern(line)) return std::string();
        std::size_t open = 0;
        const std::size_t end = quoted_end(text, open);
        if (end == std::string::npos || open < value) return std::string();
        // The 6 is the length of EXTERN: anything between the word and the quote is leftover, as
        // is what follows the closing quote.
        return outside(text, value + 6, open, end);
    }
    // Cannot be met, since this form was replaced above; it is listed so that the switch names
    // each form.
    case formWordOrQuoted: break;
    }
    return std::string();
}

// Returns false in every case, so that a caller can report and give up in one return statement.
// refuse_key_line and refuse_quoted_value work the same way.
bool refuse_leftover(int key, const std::string& leftover, int lineNumber, const char* reporter) {
    const char* const name = project_key_name(key);
    const std::string words = "\"" + escaped_excerpt(leftover) + "\" left after the value of " +
                              name + " (one key a line)";
    line_message(lineNumber, "text left after the value of keyword \"" + std::string(name) +
                                 "\": \"" + escaped_excerpt(leftover) +
                                 "\". Aborting reading project.");
    E.error(ERROR, reporter, kMsgTextAfterValue);
    E.detail(words);
    return false;
}

// The value as written, with any quotes still around it.
std::string key_line_value(const my_string& line) {
    std::size_t begin = 0, length = 0;
    value_span(line, begin, length);
    return length == 0 ? std::string() : std::string(line.str + begin, length);
}

// Indexed by the enumerator without a range check, so the array must keep one entry for each
// heading, with the empty ones at both ends for notHeading and headingUnknown.
const char* project_heading_name(TProjectHeading heading) {
    static const char* const names[] = {"",
                                        "[Profile]",
                                        "[Data]",
                                        "[[HaplotypeDefinition]]",
                                        "[[DistanceMatrix]]",
                                        "[[Samples]]",
                                        "[[Structure]]",
                                        "[[Mantel]]",
                                        ""};
    return names[heading];
}

// Any number may be given: the -1 of a failed lookup yields an empty name, not a read outside the
// table.
const char* project_key_name(int key) {
    return key >= 0 && key < numProjectKeys ? kKeys[key].name : "";
}

const char* project_part_heading(TProjectPart part) { return kHeadings[part]; }

// k must come from classify_key_line on this same line, with kind ofOtherPart or noKey: the second
// branch cuts the written word out of line.str by k.begin and k.length.
bool refuse_key_line(const TKeyLine& k, const my_string& line, TProjectPart part, int lineNumber,
                     const char* reporter) {
    const char* const here = kHeadings[part];
    int message = kPartMessages[part];
    std::string words;
    if (k.kind == TKeyLine::ofOtherPart) {
        const TProjectPart home = home_of(k.key, part);
        const std::string key = std::string("keyword \"") + kKeys[k.key].name + "\"";
        line_message(lineNumber, key + " belongs to the " + kHeadings[home] + " section, not to " +
                                     here + ", where it would not be read as meant. Aborting " +
                                     "reading project.");
        // A key of a section whose heading is lost: the section is named.
        if (home == partStructure || home == partMantel) {
            // These two replace the message of the part being read, because the likely cause lies
            // in the section heading and not in the key.
            message = home == partStructure ? kMsgIllDefinedStructure : kMsgMantelKeyOutsideSection;
            words = key + " outside a " + kHeadings[home] + " section";
        } else {
            words = key + " of " + kHeadings[home] + " found in " + here;
        }
    } else {
        // Shown as the user wrote it, with its own case, so that it can be found again in the
        // file.
        const std::string written(line.str + k.begin, k.length);
        words = "\"" + escaped_excerpt(written) + "\" is no key of " + here;
        const char* const nearest = nearest_key(written, part);
        if (nearest != nullptr) words += std::string("; the nearest key is ") + nearest;
        line_message(lineNumber, words + ". Aborting reading project.");
    }
    E.error(ERROR, reporter, message);
    E.detail(words);
    return false;
}

// True means refused, the opposite of refuse_key_line. False says only that the line does not look
// like a mistyped key: nothing has been reported and the caller still has to deal with it.
bool refuse_unkeyed_line(const my_string& line, TProjectPart part, int lineNumber,
                         const char* reporter) {
    if (line.str == nullptr) return false;
    const std::string text(line.str, static_cast<std::size_t>(line.length));
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '[') return false;
    const std::vector<TWordSpan> words = keyword_file_words(text);
    // The word must open the line. When the text starts with something that is no word, a word
    // further on is not taken for a key.
    if (words.empty() || words[0].start != first) return false;
    const std::string word = text.substr(words[0].start, words[0].length);
    const char* const nearest = nearest_key(word, part);
    if (nearest == nullptr) return false;
    std::string shown = text.substr(first);
    shown.erase(shown.find_last_not_of(" \t\r") + 1);
    const std::string words_said = "\"" + escaped_excerpt(shown) +
                                   "\" has no '=' and names no key of " + kHeadings[part] +
                                   "; the nearest key is " + nearest;
    line_message(lineNumber, words_said + ". Aborting reading project.");
    E.error(ERROR, reporter, kPartMessages[part]);
    E.detail(words_said);
    return true;
}

// For a key whose '=' was forgotten. "SampleData {" in [[Samples]] gives keySampleData, while
// "Title5" gives -1 because its letters run into a digit. Nothing is reported; the caller chooses
// what to do with the key.
int key_without_equal(const my_string& line, TProjectPart part) {
    if (line.str == nullptr) return -1;
    const std::size_t length = static_cast<std::size_t>(line.length);
    const char* const text = line.str;
    if (std::memchr(text, '=', length) != nullptr) return -1;
    std::size_t begin = 0;
    while (begin < length && blank(text[begin])) ++begin;
    std::size_t end = begin;
    while (end < length && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
    // The word has to end at a blank, a '{' or the end of the line, or it is only the start of
    // some longer text.
    if (end < length && !blank(text[end]) && text[end] != '{') return -1;
    const int key = find_key(text + begin, end - begin);
    return key >= 0 && (kKeys[key].parts & in(part)) != 0 ? key : -1;
}

// Takes the lines that classify_key_line cannot judge, those without '='. True means refused.
// Blank lines, comments, lines with an '=' and known headings give false; every other line is
// refused, in the most telling words that fit: a forgotten '=', then a near key, then a plain
// statement.
bool refuse_unread_line(const my_string& line, TProjectPart part, int lineNumber,
                        const char* reporter) {
    if (line.str == nullptr) return false;
    std::string text(line.str, static_cast<std::size_t>(line.length));
    // Without a '#' find gives npos, and min turns it into the size, so that erase removes nothing
    // instead of throwing. The same idiom is used wherever a comment is cut below.
    text.erase(std::min(text.find('#'), text.size()));
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos || text.find('=') != std::string::npos) return false;
    const TProjectHeading heading = heading_of(text.data(), text.size());
    if (heading != notHeading && heading != headingUnknown) return false;
    if (heading == notHeading) {
        std::size_t word = first;
        while (word < text.size() && std::isalpha(static_cast<unsigned char>(text[word]))) ++word;
        const int key = find_key(text.data() + first, word - first);
        // A key of any part counts, not only one of this part: the missing '=' is the first thing
        // to mend.
        if (key >= 0) {
            checkForPresenceOfEqualSign(line, kKeys[key].name, lineNumber);
            return true;
        }
        // The copy with its comment cut is passed, not the line, so that words of a comment do not
        // reach the message.
        if (refuse_unkeyed_line(my_string(text.c_str()), part, lineNumber, reporter)) return true;
    }
    std::string shown = text.substr(first);
    shown.erase(shown.find_last_not_of(" \t\r") + 1);
    const std::string words =
        "\"" + escaped_text(shown) + "\" " +
        (heading == headingUnknown
             ? std::string("is no heading of a section")
             : std::string("has no '=' and names no key of ") + kHeadings[part]);
    line_message(lineNumber, words + ". Aborting reading project.");
    E.error(ERROR, reporter, kPartMessages[part]);
    E.detail(words);
    return true;
}

// Told on the console and in the summary, but not as an error: reading goes on with the next line.
// k.key must be a real key, as it is for kind passedOver.
void tell_key_passed_over(const TKeyLine& k, int lineNumber) {
    const char* const name = kKeys[k.key].name;
    line_message(lineNumber, std::string("keyword \"") + name +
                                 "\" is obsolete or of the older project format: it is not read");
    SumStat.tell_na(std::string(name) + " (" + file_words() + "line " + std::to_string(lineNumber) +
                    ") is a key that this program does not read: the line is passed over");
}

// The gate a reader puts each classified line through: on refuse the error has already been
// reported, on passOver the user has been told, and only on read should the value be looked at.
TKeyLineStep screen_key_line(const TKeyLine& k, const my_string& line, TProjectPart part,
                             int lineNumber, const char* reporter) {
    if (k.kind == TKeyLine::ofOtherPart || k.kind == TKeyLine::noKey) {
        refuse_key_line(k, line, part, lineNumber, reporter);
        return TKeyLineStep::refuse;
    }
    if (k.kind == TKeyLine::passedOver) {
        tell_key_passed_over(k, lineNumber);
        return TKeyLineStep::passOver;
    }
    // Asked only once the key is known to belong here, so that a misplaced key is reported as
    // misplaced and not for its value.
    if (k.kind == TKeyLine::ofPart && refuse_extern_without_file(line, k.key, lineNumber, reporter))
        return TKeyLineStep::refuse;
    return TKeyLineStep::read;
}

// Words for a value already found unreadable, not a test: any value with a quote in it gets the
// second answer, even a good one.
std::string quoted_value_fault(const my_string& line) {
    const std::string text =
        line.str ? std::string(line.str, static_cast<size_t>(line.length)) : std::string();
    // The comment is cut before any reader sees the line.
    if (value_quote(text) == 0) return "the value is not in quotes";
    return "no closing quote (a '#' starts a comment, also inside quotes)";
}

bool value_is_extern(const my_string& line) {
    return line.str != nullptr && value_is_extern(line.str, static_cast<std::size_t>(line.length));
}

namespace {

// Whether the value after the '=' at equalAt opens with the word EXTERN:
// blanks before it skipped, and after it a blank, a quote or the end.
bool extern_after(const char* text, std::size_t size, const char* equalAt) {
    // at never passes size, so the subtraction below cannot wrap round, even when the '=' is the
    // last byte.
    std::size_t at = static_cast<std::size_t>(equalAt - text) + 1;
    while (at < size && (text[at] == ' ' || text[at] == '\t')) ++at;
    // Matched in capitals only and as a whole word: =EXTERN"a.txt" passes, =EXTERNAL and =extern
    // do not.
    if (size - at < 6 || std::memcmp(text + at, "EXTERN", 6) != 0) return false;
    if (size - at == 6) return true;
    const char next = text[at + 6];
    return blank(next) || next == '"' || next == '\'';
}

}  // namespace

bool value_is_extern(const char* text, std::size_t size) {
    const void* const equalAt = text ? std::memchr(text, '=', size) : nullptr;
    return equalAt != nullptr && extern_after(text, size, static_cast<const char*>(equalAt));
}

// The one list of keys that may name a file. The message in refuse_extern_without_file spells out
// the same four, so the two have to change together.
bool key_takes_file(int key) {
    return key == keyHaplList || key == keyMatrixData || key == keySampleData ||
           key == keyDistMatMantel;
}

bool refuse_extern_without_file(const my_string& line, int key, int lineNumber,
                                const char* reporter) {
    // StructureName is let through here along with the keys that take a file. False means that
    // nothing was wrong and nothing was reported.
    if (key_takes_file(key) || key == keyStructureName || !value_is_extern(line)) return false;
    // Read as a value of its own, a name after EXTERN would be dropped or
    // taken for the value (a DataType whose file name holds "dna").
    const char* const name = project_key_name(key);
    const std::string why = std::string(name) +
                            " reads no file after EXTERN (only HaplList, MatrixData, SampleData "
                            "and DistMatMantel do)";
    line_message(lineNumber, std::string(name) + "=" + escaped_excerpt(key_line_value(line)) +
                                 ": " + why + ". Aborting reading project.");
    E.error(ERROR, reporter, kMsgBadKeywordValue);
    E.detail(key_value_words(line, name, lineNumber) + ": " + why);
    return true;
}

int extern_file_key(const char* text, std::size_t length) {
    // Most lines hold no '=': one search, no copy.
    const void* const equalAt = std::memchr(text, '=', length);
    if (equalAt == nullptr || !extern_after(text, length, static_cast<const char*>(equalAt)))
        return -1;
    // Only the key is used, not the kind, so the part given makes no difference to the answer.
    const TKeyLine k = classify_key_line(text, length, partProfile);
    return k.key >= 0 && key_takes_file(k.key) ? k.key : -1;
}

// Reads the name into name and returns true, or reports one reason and returns false. The checks
// go from the outside in: is there a quote after EXTERN, is it closed, does it hold anything. On
// false, name may already have been written and must not be used.
bool extern_file_name(const my_string& line, int key, int lineNumber, const char* reporter,
                      my_string& name) {
    const char* const label = project_key_name(key);
    const std::string text =
        line.str ? std::string(line.str, static_cast<size_t>(line.length)) : std::string();
    // The quotes stand after the word: "EXTERN" in quotes names no file.
    const std::size_t ext = text.find("EXTERN", std::min(text.find('='), text.size()));
    const std::size_t after = ext == std::string::npos ? text.size() : ext + 6;
    const std::size_t open = text.find_first_of("\"'", after);
    std::string why;
    // The first quote after the word must be of the kind value_quote picks for the line, because
    // that is the one getQuotedString goes by; otherwise the name read might be cut at other
    // places than the one judged here.
    if (open == std::string::npos || value_quote(text) != text[open]) {
        std::string rest = text.substr(after);
        rest.erase(0, std::min(rest.find_first_not_of(" \t"), rest.size()));
        // When nothing but blanks is left, find_last_not_of gives npos, and npos + 1 wraps to 0:
        // erase then empties the text, which is what the test below relies on.
        rest.erase(rest.find_last_not_of(" \t\r") + 1);
        why = rest.empty() ? "no file name follows EXTERN"
                           : "the file name is not in quotes: write EXTERN \"" +
                                 escaped_excerpt(rest) + "\"";
    } else if (!getQuotedString(line, name, label, lineNumber)) {
        why =
            "the quote before the file name is not closed (a '#' starts a comment, also "
            "inside quotes)";
    } else if (name.length == 0) {
        why = "the quotes after EXTERN hold no file name";
    }
    if (why.empty()) return true;
    line_message(lineNumber,
                 std::string("keyword \"") + label + "\": " + why + ". Aborting reading project.");
    E.error(ERROR, reporter, kMsgExternNameNotQuoted);
    E.detail(key_value_words(line, label, lineNumber) + ": " + why);
    return false;
}

std::string told_key_line(const my_string& line, const char* key, int lineNumber) {
    return std::string(key) + "=" + escaped_excerpt(key_line_value(line)) + " (" + file_words() +
           "line " + std::to_string(lineNumber) + ")";
}

bool refuse_quoted_value(const my_string& line, const char* key, int lineNumber,
                         const char* reporter, int message) {
    const std::string why = quoted_value_fault(line);
    line_message(lineNumber, std::string("the value of keyword \"") + key + "\" cannot be read (" +
                                 why + "). Aborting reading project.");
    E.error(ERROR, reporter, message);
    E.detail(key_value_words(line, key, lineNumber) + ": " + why);
    return false;
}

bool TKeysGiven::take(int key, const my_string& line, int lineNumber, const char* reporter) {
    std::size_t begin = 0, length = 0;
    value_span(line, begin, length);
    const char* const given = line.str ? line.str + begin : "";
    // 0 stands for "not given yet", so line numbers must start at 1.
    if (line_[key] == 0) {
        line_[key] = lineNumber;
        value_[key].assign(given, length);
        return true;
    }
    const TKeyEntry& e = kKeys[key];
    if (!e.block && value_[key].compare(0, std::string::npos, given, length) == 0) return true;
    const std::string value(given, length);
    // Shortened for the message only; the comparison above needs the whole value.
    std::string before = value_[key].substr(0, kShown);
    if (value_[key].size() > kShown) before += "...";
    const std::string first = std::to_string(line_[key]), again = std::to_string(lineNumber);
    std::string words = std::string(e.name) + " given twice: ";
    if (e.block) {
        words += "on line " + first + " and on line " + again;
    } else {
        words += std::string(e.name) + "=" + escaped_text(before) + " on line " + first + ", " +
                 e.name + "=" + escaped_excerpt(value) + " on line " + again;
    }
    line_message(lineNumber, std::string("keyword \"") + e.name + "\" given again" +
                                 (e.block ? " in its section, first on line "
                                          : ", with another value than on line ") +
                                 first + ". Aborting reading project.");
    E.error(ERROR, reporter, kMsgProjectKeyTwice);
    E.detail(words);
    return false;
}

// With quoted set, a '}' in double quotes is data: for "a}b" } the result is 6, without it 2. A
// quote left open hides every brace to the end of the line, so the block then appears not to close
// there.
std::size_t block_brace(const std::string& text, bool quoted) {
    if (!quoted) return text.find('}');
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"') {
            quote = c;
        } else if (c == '}') {
            return i;
        }
    }
    return std::string::npos;
}

namespace {

// The text of another line, or a key or heading, would be lost.
bool refuse_after_brace(const std::string& after, const char* block, int lineNumber,
                        const char* reporter) {
    line_message(lineNumber, "text left after the closing brace of " + std::string(block) + ": \"" +
                                 escaped_excerpt(after) + "\". Aborting reading project.");
    E.error(ERROR, reporter, kMsgTextAfterBrace);
    E.detail("\"" + escaped_excerpt(after) + "\" after the closing brace of " + block);
    return false;
}

}  // namespace

// Leaves in text only the items before the brace: "a b  }" becomes "a b". Without a brace the text
// stays as it is and the answer is true. closes is set before the rest is judged, so it can be
// true although the call returns false; the return value has to be checked first.
bool cut_block_line(std::string& text, bool& closes, const char* block, int lineNumber,
                    const char* reporter, bool quoted) {
    const std::size_t brace = block_brace(text, quoted);
    closes = brace != std::string::npos;
    if (!closes) return true;
    const std::string after = trimmed(text, brace + 1);
    std::size_t end = brace;
    while (end > 0 && blank(text[end - 1])) --end;
    text.erase(end);
    return after.empty() || refuse_after_brace(after, block, lineNumber, reporter);
}

// Tells that a block was never closed. Only a key of the part being read ends it; a key of another
// part does not, and neither does a heading whose name is unknown.
bool ends_open_block(const char* text, std::size_t length, TProjectPart part) {
    if (names_section(text, length)) return true;
    // The key is read as a text is: up to a NUL byte.
    const TKeyLine k = classify_key_line(text, up_to_nul(text, length), part);
    return k.kind == TKeyLine::ofPart;
}

// With keysEnd false a line with an '=' is data whatever word it holds. With it true, in
// [[Samples]] "SampleSize=5" ends the block but "x=5" is still items, because x is no key of that
// part.
TBlockLine block_line_kind(const char* text, std::size_t length, TProjectPart part, bool keysEnd) {
    std::size_t i = 0;
    while (i < length && blank(text[i])) ++i;
    if (i == length) return TBlockLine::blank;
    // Whatever its brackets hold, a line opening with '[' is a heading.
    if (text[i] == '[') return TBlockLine::ends;
    // The search for '=' is a cheap filter: most data lines hold none and skip the key lookup.
    if (keysEnd && std::memchr(text + i, '=', length - i) != nullptr &&
        classify_key_line(text, up_to_nul(text, length), part).kind == TKeyLine::ofPart)
        return TBlockLine::ends;
    return TBlockLine::items;
}

bool ends_open_block(const my_string& line, TProjectPart part) {
    return line.str != nullptr &&
           ends_open_block(line.str, static_cast<std::size_t>(line.length), part);
}

namespace {

// The next line of in that holds text once its comment is cut, into l, and
// where its text starts; false at the end of the input.
bool next_text_line(std::istream& in, int& lineNumber, std::string& l, std::size_t& first) {
    // Blank and comment lines are counted too, so that lineNumber keeps matching the file. The
    // place is recorded before the comment is cut, with the line as it was read. At the end of the
    // input lineNumber stays at the last line read.
    while (std::getline(in, l)) {
        ++lineNumber;
        read_at_line(lineNumber, l);
        l.erase(std::min(l.find('#'), l.size()));
        first = l.find_first_not_of(" \t\r");
        if (first != std::string::npos) return true;
    }
    return false;
}

}  // namespace

// To be called once the closing brace of an external block has been read. It consumes the rest of
// the stream, or stops at the first line with text and refuses it.
bool external_file_ends(std::istream& in, int& lineNumber, const char* block,
                        const char* reporter) {
    std::string l;
    std::size_t first = 0;
    if (next_text_line(in, lineNumber, l, first)) {
        l.erase(l.find_last_not_of(" \t\r") + 1);
        // Data after the block would be lost without a word.
        const std::string shown = "\"" + escaped_excerpt(l.substr(first)) + "\"";
        const std::string file = file_words();
        *_AOS_ << "\tExternal " << (file.empty() ? "file, " : file) << "line " << lineNumber
               << " : text after the closing brace of " << block << ": " << shown
               << ". Aborting reading project." << std::endl;
        E.error(ERROR, reporter, kMsgTextAfterExternalBlock);
        E.detail(shown + " after the closing brace of " + block +
                 ", where an external file holds only blank and comment lines");
        return false;
    }
    return true;
}

// endLine is the line that cut the block short; 0 means that the file ended first.
std::string missing_brace_words(const char* block, int endLine) {
    // The line that ends the block is where the reader stands: the console
    // names it.
    return std::string(block) + " without its closing brace, ended by " +
           (endLine > 0 ? "a heading or a key line" : "the end of the file");
}

// One row and size 4 give "... ends after 1 row, where MatrixSize=4".
std::string short_matrix_words(const std::string& matrix, int rows, int size) {
    return matrix + " ends after " + std::to_string(rows) + (rows == 1 ? " row" : " rows") +
           ", where MatrixSize=" + std::to_string(size);
}

namespace {

// A block key's value that opens no block: refused naming the key line.
bool refuse_opening(const char* key, const std::string& words, int lineNumber,
                    const char* reporter) {
    line_message(lineNumber, std::string("keyword \"") + key + "\" opens no block: " + words +
                                 ". Aborting reading project.");
    E.error(ERROR, reporter, kMsgBadKeywordValue);
    E.detail(std::string(key) + " opens no block: " + words);
    return false;
}

// What a byte sequence that shows nothing is called, for the console: a
// form feed or a no-break space after a '{' is no item, and looks like none.
const char* unseen_name(const std::string& text, std::size_t at, std::size_t& length) {
    // length tells the caller how many bytes to step over. It is 1 except for the no-break space
    // in UTF-8, whose first byte, judged alone, would pass for a visible character.
    length = 1;
    switch (text[at]) {
    case '\f': return "a form feed";
    case '\v': return "a vertical tab";
    case '\0': return "a NUL byte";
    default: break;
    }
    if (text.compare(at, 2, "\xc2\xa0") == 0) {
        length = 2;
        return "a no-break space";
    }
    const unsigned char c = static_cast<unsigned char>(text[at]);
    // Reached only for a lone 0xa0: the two-byte form was taken above.
    if (c == 0xa0) return "a no-break space";  // written in Latin-1
    return c < 0x20 || c == 0x7f ? "a control character" : nullptr;
}

// The items after a '{' that are only characters that show nothing: no
// item, though the readers would take them for one. Refused naming them.
bool items_shown(const char* key, const std::string& items, int lineNumber, const char* reporter) {
    // The first unseen character gives the name in the message, but a single visible byte anywhere
    // makes the whole text count as items and the answer true.
    const char* name = nullptr;
    for (std::size_t i = 0, n = 0; i < items.size(); i += n) {
        // Set again at each turn, because unseen_name may have left it at 2 and a blank skips that
        // call.
        n = 1;
        if (blank(items[i])) continue;
        const char* const unseen = unseen_name(items, i, n);
        if (unseen == nullptr) return true;
        if (name == nullptr) name = unseen;
    }
    // Nothing but blanks after the '{' is fine: the items then start on the next line.
    if (name == nullptr) return true;
    std::string shown = items;
    shown.erase(0, std::min(shown.find_first_not_of(" \t\r"), shown.size()));
    shown.erase(shown.find_last_not_of(" \t\r") + 1);
    return refuse_opening(
        key, "\"" + escaped_excerpt(shown) + "\" after its '{' is " + name + ", not an item",
        lineNumber, reporter);
}

}  // namespace

// Finds the '{' on the key line or, when the value is empty, as the first text of a later line.
// items receives all that follows it, which may include the closing '}', so the caller must scan
// items before reading on. lineNumber ends at the line of the '{'; false means that the fault has
// been reported.
bool open_block(std::istream& in, const my_string& keyLine, int key, int& lineNumber,
                std::string& items, int& openLine, const char* reporter) {
    const char* const name = project_key_name(key);
    std::string value = key_line_value(keyLine);
    // A value that is only a comment becomes empty here, so that the '{' is looked for on the
    // following lines.
    value.erase(std::min(value.find('#'), value.size()));
    // Set before the search below moves lineNumber on, so that it holds for a brace on the key
    // line.
    openLine = lineNumber;
    if (!value.empty()) {
        if (value[0] == '{') {
            items = value.substr(1);
            return items_shown(name, items, lineNumber, reporter);
        }
        // Only a key that takes a file may be given EXTERN instead.
        return refuse_opening(name,
                              "\"" + escaped_excerpt(value) + "\" is no '{' before its items" +
                                  (key_takes_file(key) ? ", nor EXTERN and a file name" : ""),
                              lineNumber, reporter);
    }
    // The '{' on a line of its own: the next line that holds text.
    std::string l;
    std::size_t first = 0;
    if (next_text_line(in, lineNumber, l, first)) {
        if (l[first] == '{') {
            openLine = lineNumber;
            items = l.substr(first + 1);
            return items_shown(name, items, lineNumber, reporter);
        }
        l.erase(l.find_last_not_of(" \t\r") + 1);
        // Named at that line, so that the console keeps the part it is in.
        return refuse_opening(name,
                              "its value is left empty, and the next line of text is \"" +
                                  escaped_excerpt(l.substr(first)) + "\", not '{'",
                              lineNumber, reporter);
    }
    // Cut by the end of the file: named at the key line, the last that
    // holds text, not at the blank lines after it.
    return refuse_opening(name, "its value is left empty and no '{' follows",
                          static_cast<int>(read_at_last_text_line()), reporter);
}

// The line "A" 'B' } adds A and B and sets closes. Names are appended, so the caller clears the
// list between lines, and those read before a fault stay in it. Two names may touch without a
// blank, since each ends at its own quote.
bool list_line_names(const std::string& text, std::vector<std::string>& names, bool& closes,
                     int key, int lineNumber, const char* reporter) {
    const char* const block = project_key_name(key);
    closes = false;
    std::string why, shown;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (blank(c)) {
            ++i;
        } else if (c == '"' || c == '\'') {
            std::string name;
            if (!quoted_name(text, i, name)) {
                // quoted_name leaves i at the opening quote when it fails, so the text shown
                // starts after it.
                shown = trimmed(text, i + 1);
                why =
                    "the quote before it is not closed: a '#' starts a comment, also inside "
                    "quotes";
                break;
            }
            names.push_back(name);
        } else if (c == '}') {
            closes = true;
            const std::string after = trimmed(text, i + 1);
            // The brace ends the list whatever comes next; text after it is refused here, not read
            // as more names.
            return after.empty() || refuse_after_brace(after, block, lineNumber, reporter);
        } else {
            // The text up to the next name, blank or brace, as written.
            std::size_t end = i;
            while (end < text.size() && !blank(text[end]) && text[end] != '"' &&
                   text[end] != '\'' && text[end] != '}')
                ++end;
            shown = text.substr(i, end - i);
            why =
                "it is no name in quotes: names stand in double or single quotes, separated by "
                "blanks";
            break;
        }
    }
    if (why.empty()) return true;
    const std::string words =
        "\"" + escaped_excerpt(shown) + "\" in the names of " + block + ": " + why;
    line_message(lineNumber, words + ". Aborting reading project.");
    E.error(ERROR, reporter, kMsgTextBetweenNames);
    E.detail(words);
    return false;
}

namespace {

bool holds_text(const std::string& s) { return s.find_first_not_of(" \t\r") != std::string::npos; }

}  // namespace

// Opens the block, then hands each name to take, line by line, until the '}' closes it. The result
// says how it ended: refused, when a fault was reported or take returned false; endedByFile or
// endedByLine, when the brace is missing and the caller has to report it. The names of earlier
// lines have been taken by then, so a caller may hold part of a list.
TNameListEnd read_name_list(std::istream& in, const my_string& keyLine, int key, TProjectPart part,
                            int& lineNumber, my_string& lastLine, const char* reporter,
                            const std::function<bool(const std::string&)>& take) {
    TNameListEnd end;
    std::string text;
    int openLine = 0;
    std::vector<std::string> names;
    bool closes = false;
    const auto take_line = [&]() {
        names.clear();
        if (!list_line_names(text, names, closes, key, lineNumber, reporter)) return false;
        for (const std::string& name : names)
            if (!take(name)) return false;
        return true;
    };
    // The opening line goes through the same step as the others, as it may hold names and even the
    // closing brace; the loop is then never entered.
    if (!open_block(in, keyLine, key, lineNumber, text, openLine, reporter) || !take_line()) {
        end.kind = TNameListEnd::refused;
        return end;
    }
    while (!closes) {
        if (!in.good()) {
            end.kind = TNameListEnd::endedByFile;
            return end;
        }
        lastLine.read_line(in);
        // A failed read that still delivered text is a last line without its line feed and must be
        // used; only one that brought nothing is the end.
        if (in.fail() && lastLine.length == 0) {
            end.kind = TNameListEnd::endedByFile;
            return end;
        }
        ++lineNumber;
        read_at_line(lineNumber, lastLine);
        clearLineAfterPoundSign(lastLine);
        // Asked before the line is read as names, or a heading after a forgotten '}' would be
        // refused as text that is no name. lastLine still holds the line, so that the caller can
        // go on from it.
        if (ends_open_block(lastLine, part)) {
            end.kind = TNameListEnd::endedByLine;
            end.line = lineNumber;
            return end;
        }
        text.assign(lastLine.str ? lastLine.str : "", static_cast<std::size_t>(lastLine.length));
        if (!take_line()) {
            end.kind = TNameListEnd::refused;
            return end;
        }
    }
    return end;
}

// Serves the bytes of its own string first, then those of the stream underneath. The get area
// points into first_, which must therefore not change while it is being read.
TBlockInput::Buffer::Buffer(std::streambuf* under, std::string first)
    : under_(under), first_(std::move(first)) {
    char* const begin = first_.empty() ? nullptr : &first_[0];
    setg(begin, begin, begin ? begin + first_.size() : nullptr);
}

// Runs once, when the string is used up: the reading stream is switched to the buffer underneath,
// so that later reads no longer pass through this one.
void TBlockInput::Buffer::pass_on() {
    if (past_) return;
    past_ = true;
    // With no get area left, underflow and uflow go straight to the buffer underneath from now on.
    setg(nullptr, nullptr, nullptr);
    if (reader_ == nullptr || under_ == nullptr) return;
    // rdbuf() clears the state: the reader's is kept.
    const std::ios::iostate state = reader_->rdstate();
    reader_->rdbuf(under_);
    reader_->clear(state);
}

// Still has to answer from the buffer underneath after the switch, because the read that caused it
// is under way and was begun on this buffer.
TBlockInput::Buffer::int_type TBlockInput::Buffer::underflow() {
    if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
    pass_on();
    return under_ ? under_->sgetc() : traits_type::eof();
}

// The inherited uflow would advance within this buffer's get area, which is gone after the switch;
// taking the byte with sbumpc moves the buffer underneath instead.
TBlockInput::Buffer::int_type TBlockInput::Buffer::uflow() {
    if (gptr() != nullptr && gptr() < egptr()) {
        const int_type c = traits_type::to_int_type(*gptr());
        gbump(1);
        return c;
    }
    pass_on();
    return under_ ? under_->sbumpc() : traits_type::eof();
}

// Stepping back works only after the switch, on the buffer underneath; before it, a step back past
// the start of the string fails. When no character is named, as from sungetc, not_eof makes sure
// that success is not mistaken for the end.
TBlockInput::Buffer::int_type TBlockInput::Buffer::pbackfail(int_type c) {
    if (!past_ || under_ == nullptr) return traits_type::eof();
    const int_type back = under_->sungetc();
    if (back == traits_type::eof()) return back;
    return traits_type::eq_int_type(c, traits_type::eof()) ? traits_type::not_eof(back) : c;
}

// Items that follow the '{' on its line are given a line feed, so that readers meet them as a
// first line of their own. With blanks only, the string is empty and the first read goes to the
// stream itself. buffer_ uses prefixed_ and own_ uses buffer_, so the class has to declare the
// members in this order.
TBlockInput::TBlockInput(std::istream& in, const std::string& items, int openLine)
    : in_(in),
      prefixed_(holds_text(items)),
      openLine_(openLine),
      buffer_(in.rdbuf(), prefixed_ ? items + "\n" : std::string()),
      own_(&buffer_) {
    // Given only now that own_ exists; without a reader the buffer would go on forwarding each
    // byte but could not hand the stream over.
    buffer_.read_by(&own_);
}
