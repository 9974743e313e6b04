#include "model/hapldb.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/errors.h"
#include "core/escape.h"
#include "core/messages.h"
#include "core/parse.h"
#include "core/project_keys.h"
#include "core/public.h"
#include "core/sumstat.h"
#include "model/dmat.h"
#include "model/model_shared.h"

namespace {

const char* const kListCtx = "Haplo_DB::NewReadHaplotypeList()";
const char* const kAssoc1Ctx = "Haplo_DB::associate_with1()";

using model_shared::note;

// A run message: a tab, the text and a newline.
void log_line(const std::string& text) { note('\t' + text); }

bool is_word_delim(char c) { return c == ' ' || c == '\t' || c == '\0'; }

std::size_t content_hash(const char* s, int len) {
    return std::hash<std::string_view>()(std::string_view(s, static_cast<std::size_t>(len)));
}

// Identifiers of the definitions already listed.
std::unordered_set<std::string> listed_ids(const MY_TIArrayAsVector<HaploDef>& list) {
    std::unordered_set<std::string> ids;
    for (int i = 0; i < list.count; ++i)
        if (list.data[i]) ids.insert(list.data[i]->id.str);
    return ids;
}

}  // namespace

Haplo_DB::Haplo_DB() : profile(), name("no_name"), haplotypes(9, 100) {}

Haplo_DB::Haplo_DB(const ProfileSettings& p, const char* list_name, int capacity, int step)
    : profile(p),
      name(list_name ? list_name : "no_name"),
      haplotypes(capacity > 0 ? capacity - 1 : 0, step > 0 ? step : 100) {}

Haplo_DB::~Haplo_DB() { haplotypes.Flush(); }

void Haplo_DB::reset() {
    name = "no_name";
    haplotypes.Flush();
    reindex();
}

int Haplo_DB::NewReadHaplotypeList(std::istream& is, ProfileSettings& p, bool external,
                                   int& line_counter) {
    const int eof = std::char_traits<char>::eof();
    // An inline list at the end of the file lacks its brace (below).
    if (external && (is.fail() || is.eof())) {
        log_line("Unable to read haplotype list, aborting reading procedure");
        E.error(ERROR, kListCtx, kMsgErrorReadingHaplotypeList);
        return 0;
    }
    const char sep = ProfileSettings::LocusSeparator;
    std::unordered_set<std::string> ids = listed_ids(haplotypes);
    // A line that cannot be read ends the list, which is emptied.
    auto refuse_line = [&](int message) {
        haplotypes.Flush();
        reindex();
        log_line("Unable to read haplotype definition on line " + std::to_string(line_counter) +
                 ", aborting reading procedure");
        E.error(ERROR, kListCtx, message);
        return 0;
    };

    long long expected = -1;
    bool closed = false;
    int endLine = 0;  // the line that ends a list whose brace is missing; 0: the end of the file
    std::string line;
    std::string content;
    for (;;) {
        if (is.fail() || is.eof()) {
            if (closed) return 1;
            break;
        }
        if (closed)
            return !external || external_file_ends(is, line_counter, "HaplList", kListCtx) ? 1 : 0;
        model_shared::skip_blanks(is);
        if (is.peek() == eof) continue;  // nothing left: no further line
        ++line_counter;
        model_shared::read_text_line(is, line);
        read_at_line(line_counter, line);
        std::string::size_type hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        // Longer than any text can hold: it would be cut, not read.
        if (line.size() >= static_cast<std::size_t>(my_string::max_length))
            return refuse_line(kMsgStringTooLong);

        // A heading or a key line ends a list whose brace is missing; a name
        // holding a section's word is data. In an external file only a
        // heading does, and is refused.
        const TBlockLine kind =
            block_line_kind(line.data(), line.size(), partHaplotypes, !external);
        if (kind == TBlockLine::ends) {
            endLine = line_counter;
            break;
        }

        // The brace may follow the last item; nothing but a comment after it.
        if (!cut_block_line(line, closed, "HaplList", line_counter, kListCtx)) return 0;
        if (closed && line.find_first_not_of(" \t\r") == std::string::npos) continue;

        // Words separated by single blanks; two blanks in a row give an empty
        // word, as do trailing blanks.
        std::string::size_type pos = 0;
        const std::string::size_type len = line.size();
        std::string id;
        bool have_id = false;
        long long words = 0;
        content.clear();
        content.reserve(len + 1);
        for (;;) {
            std::string::size_type start = pos;
            while (pos < len && !is_word_delim(line[pos])) ++pos;
            std::string::size_type wlen = pos - start;
            if (!have_id) {
                if (wlen > 0) {
                    id.assign(line, start, wlen);
                    have_id = true;
                }
            } else if (wlen > 0) {
                ++words;
                if (sep != '\0') content += sep;
                content.append(line, start, wlen);
            } else if (words > 0 && sep != '\0') {
                content += sep;
            }
            if (pos >= len) break;
            ++pos;  // the delimiter
        }
        if (!have_id) continue;

        if (ids.count(id)) {
            haplotypes.Flush();
            reindex();
            log_line("Haplotype \"" + escaped_text(id) + "\" listed on line " +
                     std::to_string(line_counter) +
                     " is already defined previously, aborting reading procedure...");
            E.error(ERROR, kListCtx, kMsgHaplotypeAlreadyDefined);
            return 0;
        }

        long long nloci = sep == '\0' ? static_cast<long long>(content.size()) : words;
        if (expected < 0) {
            expected = nloci;
        } else if (nloci != expected) {
            log_line("Number of loci for haplotype \"" + escaped_text(id) + "\" is different (" +
                     std::to_string(nloci) + ") from that previously defined (" +
                     std::to_string(expected) + ") on line " + std::to_string(line_counter));
            E.error(ERROR, kListCtx, kMsgPhenotypeLociDiffer);
            return 0;
        }

        HaploDef* h = new HaploDef();
        h->id = id.c_str();
        my_string text;
        text = content.c_str();
        bool ok = static_cast<std::size_t>(text.length) == content.size();
        if (ok) ok = h->read_data(text, p) != 0;
        if (!ok) {
            delete h;
            return refuse_line(kMsgUnableToReadHaplotypeData);
        }
        add_growing(haplotypes, h);
        ids.insert(id);
    }
    // An external file may simply end; a heading in it would drop the
    // lines after it.
    if (external && endLine == 0) return 1;
    if (endLine == 0) read_at_last_text_line();
    log_line("Missing closing brace in Haplotype definition list, aborting reading procedure");
    E.error(ERROR, kListCtx, kMsgHaplListWithoutClosingBrace);
    E.detail(missing_brace_words("HaplList", endLine));
    return 0;
}

std::ostream& operator<<(std::ostream& os, Haplo_DB& db) {
    if (db.haplotypes.count == 0) return os;
    os << "\n\t[[HaplotypeDefinition]]\n\n";
    os << "\t\tHaplListName=";
    if (std::strcmp(db.name.str, "UNKNOWN") == 0)
        os << "\"generated by morvelon\"\n";
    else
        os << '"' << db.name << "\"\n";
    os << "\t\tHaplList={\n";
    for (int i = 0; i < db.haplotypes.count; ++i) {
        HaploDef* h = db.haplotypes.data[i];
        if (h) os << *h;
        os << "\n";
        os.flush();
    }
    os << "\t\t}\n"
       << "\n";
    os.flush();
    return os;
}

int Haplo_DB::build_all_vectors(TAlleleDB* db, const char& separator, double count) {
    int linked = 0;
    if (separator != '\0' || !db) {
        for (int i = 0; i < haplotypes.count; ++i)
            if (HaploDef* h = haplotypes.data[i]) {
                h->build_haplovect(db, separator, 0, count);
                ++linked;
            }
        return linked;
    }
    // One site per character. Going one definition after the other would
    // walk the alleles of every locus once per definition, far more memory
    // than any cache holds. Locus by locus instead: the characters of the
    // locus are counted over the list, then each allele gets its additions,
    // one by one and in list order as before (the same sums to the last
    // bit), and the alleles are made in the order their characters first
    // appear, as before.
    struct Site {
        HaploDef* h;
        const char* s;
        int len;
    };
    std::vector<Site> sites;
    sites.reserve(static_cast<std::size_t>(haplotypes.count));
    for (int i = 0; i < haplotypes.count; ++i)
        if (HaploDef* h = haplotypes.data[i]) {
            h->unlink();
            sites.push_back({h, h->definition.str, h->definition.length});
        }
    // Identical definitions add the same characters: each distinct text is
    // walked once, weighted by how many definitions hold it. Texts are
    // taken in the order they first appear, so characters first appear in
    // the same order as over the whole list.
    struct Text {
        const char* s;
        int len;
        int weight;
    };
    std::vector<Text> texts;
    {
        std::unordered_map<std::string_view, std::size_t> seen;
        seen.reserve(sites.size() * 2 + 1);
        for (const Site& site : sites) {
            const std::string_view text(site.s, static_cast<std::size_t>(site.len));
            auto it = seen.emplace(text, texts.size());
            if (it.second)
                texts.push_back({site.s, site.len, 1});
            else
                ++texts[it.first->second].weight;
        }
    }
    int longest = 0;
    for (const Text& t : texts) longest = std::max(longest, t.len);
    int shortest = texts.empty() ? 0 : texts[0].len;
    for (const Text& t : texts) shortest = std::min(shortest, t.len);
    int tally[256] = {};
    bool met[256] = {};
    unsigned char order[256];
    int kinds = 0;
    auto take = [&](int weight, unsigned char c) {
        tally[c] += weight;
        if (!met[c]) {
            met[c] = true;
            order[kinds++] = c;
        }
    };
    // sum[j]: count added j times from nothing, one addition after the other
    // (what a fresh allele met j times holds).
    std::vector<double> sum(2, count);
    for (std::size_t j = 2; j <= sites.size(); ++j) sum.push_back(sum.back() + count);
    // The characters of a block of loci, locus after locus, so that the
    // counting reads them in order rather than one line of every text
    // (blocks narrower for long lists: about a megabyte of them at most).
    const std::size_t n = texts.size();
    const int block =
        static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(64, (1u << 20) / (n + 1))));
    std::vector<unsigned char> column(static_cast<std::size_t>(block) * n);
    for (int k0 = 0; k0 < longest; k0 += block) {
        const int width = std::min(block, longest - k0);
        // Where a text ends within the block, sites are read in place.
        const bool whole = k0 + width <= shortest;
        if (whole)
            for (std::size_t i = 0; i < n; ++i) {
                const char* p = texts[i].s + k0;
                for (int j = 0; j < width; ++j)
                    column[static_cast<std::size_t>(j) * n + i] = static_cast<unsigned char>(p[j]);
            }
        for (int j = 0; j < width; ++j) {
            const int k = k0 + j;
            kinds = 0;
            if (whole) {
                const unsigned char* col = column.data() + static_cast<std::size_t>(j) * n;
                for (std::size_t i = 0; i < n; ++i) take(texts[i].weight, col[i]);
            } else {
                for (std::size_t i = 0; i < n; ++i)
                    if (k < texts[i].len)
                        take(texts[i].weight, static_cast<unsigned char>(texts[i].s[k]));
            }
            for (int m = 0; m < kinds; ++m) {
                const unsigned char c = order[m];
                const int times = tally[c];
                tally[c] = 0;
                met[c] = false;
                // The first occurrence through the insertion proper, which
                // makes the allele when the locus has none for this character.
                const int pos = db->InsertAllPos(k, static_cast<char>(c), count);
                TAllele* a = pos >= 0 ? (*db)(k, pos) : nullptr;
                if (!a) continue;
                double f = a->freq;
                if (std::memcmp(&f, &sum[1], sizeof f) == 0) {
                    f = sum[static_cast<std::size_t>(times)];
                } else {
                    for (int r = 1; r < times; ++r) f += count;
                }
                a->freq = f;
            }
        }
    }
    for (const Site& site : sites) {
        site.h->linked_by_character(db);
        ++linked;
    }
    return linked;
}

namespace {

// Values that a matrix's distances would give are NA: the console hears why.
void tell_matrix_unused(const DistMat& m, const std::string& why) {
    SumStat.tell_na("the distance matrix \"" + escaped_text(m.name.str ? m.name.str : "") +
                    "\" is not used: " + why + ": the values computed from its distances are NA");
}

}  // namespace

int Haplo_DB::associate_with1(const DistMat& m) {
    for (int i = 0; i < haplotypes.count; ++i)
        if (haplotypes.data[i]) haplotypes.data[i]->index = -1;
    if (!m.labels) {
        E.error(WARNING, kAssoc1Ctx, kMsgNoDistanceMatrixLabels);
        return 0;
    }
    if (!m.refusal.empty()) {
        tell_matrix_unused(m, m.refusal);
        return 0;
    }
    // First definition of each identifier.
    std::unordered_map<std::string, int> by_id;
    by_id.reserve(static_cast<std::size_t>(haplotypes.count) * 2 + 1);
    for (int i = 0; i < haplotypes.count; ++i)
        if (haplotypes.data[i]) by_id.emplace(haplotypes.data[i]->id.str, i);
    long long unmatched = 0;
    for (int j = 0; j < m.num_labels; ++j) {
        auto it = by_id.find(m.labels[j].str);
        if (it != by_id.end()) {
            haplotypes.data[it->second]->index = j;
        } else {
            E.error(WARNING, kAssoc1Ctx, kMsgMatrixHaplotypeNotInSamples);
            *_AOS_ << "\tHaplotype \"" << escaped_text(m.labels[j].str ? m.labels[j].str : "")
                   << "\" defined in the labels of the user-defined\n"
                   << "\tdistance matrix was not found in any population sample\n";
            ++unmatched;
        }
    }
    for (int i = 0; i < haplotypes.count; ++i) {
        if (haplotypes.data[i] && haplotypes.data[i]->index == -1) {
            E.error(ERROR, kAssoc1Ctx, kMsgNoMatrixLabelForHaplotype);
            const my_string& id = haplotypes.data[i]->id;
            tell_matrix_unused(m, "it has no label for the haplotype \"" +
                                      escaped_text(id.str ? id.str : "") + "\"");
            return 0;
        }
    }
    if (unmatched) {
        *_AOS_ << "      During the association of the Distance matrix LABELS and \n"
               << "      the haplotype list, " << unmatched << " LABELS where found\n"
               << "      that did not correspond to any haplotype defined in the samples.\n"
               << "      To be sure that there is no error in the data input file\n"
               << "      check if all LABELS or Haplotype names are valid.\n";
        _AOS_->flush();
    }
    return 1;
}

int Haplo_DB::associate_with2(const DistMat& m) {
    if (haplotypes.count != m.num_labels && !m.conventional) {
        E.error(ERROR, "Haplo_DB::associate_with2()", kMsgBadDistanceMatrixSize);
        return 0;
    }
    for (int i = 0; i < haplotypes.count; ++i)
        if (haplotypes.data[i]) haplotypes.data[i]->index = i;
    return 1;
}

int Haplo_DB::first_with(const char* s, int len, std::size_t hash) const {
    int best = -1;
    auto range = content_index_.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        const HaploDef* h = haplotypes.data[it->second];
        if (h && h->definition.length == len &&
            std::memcmp(h->definition.str, s, static_cast<std::size_t>(len)) == 0 &&
            (best < 0 || it->second < best))
            best = it->second;
    }
    return best;
}

void Haplo_DB::update_content_index() {
    // Definitions appended since the last lookup are added; a list that
    // shrank or whose last indexed entry moved is indexed anew.
    const int n = haplotypes.count;
    if (indexed_ > n || (indexed_ > 0 && haplotypes.data[indexed_ - 1] != last_indexed_)) reindex();
    for (int i = indexed_; i < n; ++i) {
        const HaploDef* h = haplotypes.data[i];
        if (!h) continue;
        // A later definition of a content already indexed is never the first.
        const std::size_t hash = content_hash(h->definition.str, h->definition.length);
        if (first_with(h->definition.str, h->definition.length, hash) < 0)
            content_index_.emplace(hash, i);
    }
    indexed_ = n;
    last_indexed_ = n > 0 ? haplotypes.data[n - 1] : nullptr;
}

void Haplo_DB::reindex() {
    content_index_.clear();
    indexed_ = 0;
    last_indexed_ = nullptr;
}

HaploDef* Haplo_DB::find(my_string& content) {
    if (haplotypes.count == 0) return nullptr;
    // Contents of long sequences mostly share long prefixes: comparing them
    // one by one per lookup would cost the whole list's length every time.
    update_content_index();
    const int pos =
        first_with(content.str, content.length, content_hash(content.str, content.length));
    return pos < 0 ? nullptr : haplotypes.data[pos];
}

int Haplo_DB::open(std::ifstream& is, const ProfileSettings& p) {
    profile = p;
    haplotypes.Flush();
    reindex();
    return get_settings(is);
}

int Haplo_DB::get_settings(std::ifstream& is) {
    const char* ctx = "Haplo_DB::get_settings(ifstream& ifs)";
    for (;;) {
        my_string ident;
        if (!get_next_ident(is, ident)) return 1;
        if (!is_identifier(ident)) {
            E.error(WARNING, ctx, kMsgBadHaplotypeDefinitionKeyword);
            return 0;
        }
        if (!read_id_content(is, ident)) {
            E.error(WARNING, ctx, kMsgBadHaplotypeDefinitionKeyword);
            haplotypes.Flush();
            reindex();
            return 0;
        }
    }
}

int Haplo_DB::read_id_content(std::ifstream& is, my_string key) {
    const char* ctx = "Haplo_DB::read_id_content()";
    if (std::strcmp(key.str, "hapllistname") == 0) {
        my_string v;
        if (!get_qstring(is, v)) {
            E.error(ERROR, ctx, kMsgBadHaplListName);
            return 0;
        }
        name = v;
        return 1;
    }
    if (std::strcmp(key.str, "hapllist") == 0) {
        int c = model_shared::first_graphic(is);
        if (model_shared::is_alnum(c)) {
            my_string word;
            if (!model_shared::read_upper_word(is, c, word) ||
                std::strcmp(word.str, "EXTERN") != 0) {
                E.error(ERROR, ctx, kMsgBadHaplListKeyword);
                return 0;
            }
            my_string file;
            if (!get_qstring(is, file)) return 1;
            E.error(INFO, ctx, kMsgReadingExternalHaplotypeList);
            const my_string path = model_shared::external_path(profile, file.str);
            // Only a regular file: a pipe or a device (/dev/zero) could
            // hold the reader for ever.
            std::ifstream ext;
            if (open_input_file(ext, path.str) != 0) {
                E.error(ERROR, ctx, kMsgCannotOpenExternalHaplotypes);
                return 0;
            }
            if (read_haplotype(ext)) return 1;
            E.error(ERROR, ctx, kMsgErrorReadingExternalHaplotypes);
            return 0;
        }
        if (c == '{') {
            if (read_haplotype(is)) {
                is.get();  // the closing brace
                return 1;
            }
            E.error(ERROR, ctx, kMsgErrorReadingHaplotypeList);
            return 0;
        }
        E.error(ERROR, ctx, kMsgMissingHaplListBraces);
        return 0;
    }
    if (profile.read_profile_id_content(is, key)) return 1;
    E.error(WARNING, ctx, kMsgBadHaplotypeDefinitionKeyword);
    return 0;
}

int Haplo_DB::read_haplotype(std::istream& is) {
    std::unordered_set<std::string> ids = listed_ids(haplotypes);
    for (;;) {
        skip_comments(is);
        my_string id;
        if (!get_qstring(is, id)) return 1;
        std::string ctx = std::string("Haplo_DB::read_haplotype() (\"") + id.str + "\")";
        if (ids.count(id.str)) {
            haplotypes.Flush();
            reindex();
            E.error(ERROR, ctx.c_str(), kMsgHaplotypeAlreadyDefined);
            return 0;
        }
        if (test_end_of_line(is)) {
            E.error(ERROR, ctx.c_str(), kMsgMissingHaplotypeData);
            return 0;
        }
        HaploDef* h = new HaploDef();
        h->id = id;
        if (!h->read_data(is, profile)) {
            delete h;
            E.error(ERROR, "Haplo_DB::read_haplotype()", kMsgUnableToReadHaplotypeData);
            haplotypes.Flush();
            reindex();
            return 0;
        }
        add_growing(haplotypes, h);
        ids.insert(id.str);
    }
}
