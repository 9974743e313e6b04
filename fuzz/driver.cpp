// Entry point of a fuzz target where libFuzzer is not available: runs every
// seed, then inputs made by random edits of the seeds, from a fixed seed of
// the random stream, under the sanitizers the target was built with. Takes
// libFuzzer's form of command line, so that one command runs either kind:
//
//   fuzz_X [-seed=N] [-runs=N] [-max_total_time=S] [-timeout=S]
//          [-max_len=N] [-artifact_prefix=P] [-dict=FILE] DIR_OR_FILE...
//
// The words of a dictionary (libFuzzer's form: one quoted word a line) are
// inserted as the built-in tokens are.
// Files given by name are run once each, in order, and nothing else is done.
// Otherwise every file of the folders is a seed; with neither -runs nor
// -max_total_time the edits go on until the process is stopped. An input that crashes or
// runs longer than the timeout is kept as P + "crash-<n>" or "timeout-<n>".
// Other libFuzzer options are accepted and ignored.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define PELLISTRAD_HAVE_DEATH_CALLBACK 1
#endif
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// As with libFuzzer, a target may look at and change the command line first.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// The input running now, for the handlers that keep it when the run dies.
const std::vector<uint8_t>* g_current = nullptr;
unsigned long long g_run = 0;
std::string g_prefix;
char g_crash_path[4096];
char g_timeout_path[4096];

// Only async-signal-safe calls: this runs inside signal handlers.
void keep_input(const char* path) {
    if (!g_current) return;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    const uint8_t* p = g_current->data();
    size_t left = g_current->size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    close(fd);
    const char note[] = "\n== the input is kept as ";
    (void)!write(2, note, sizeof note - 1);
    (void)!write(2, path, strlen(path));
    (void)!write(2, "\n", 1);
}

void set_artifact_paths() {
    std::snprintf(g_crash_path, sizeof g_crash_path, "%scrash-%llu", g_prefix.c_str(), g_run);
    std::snprintf(g_timeout_path, sizeof g_timeout_path, "%stimeout-%llu", g_prefix.c_str(), g_run);
}

void on_death() { keep_input(g_crash_path); }

void on_fatal_signal(int sig) {
    keep_input(g_crash_path);
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_alarm(int) {
    const char note[] = "\n== timeout: an input ran longer than the limit\n";
    (void)!write(2, note, sizeof note - 1);
    keep_input(g_timeout_path);
    _exit(70);
}

// splitmix64: small, and the same sequence on every platform.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
};

// Pieces that matter to line- and keyword-based readers.
const char* const kTokens[] = {
    "\n",     "\r\n",       " ",           "\t",    "=",   "{",
    "}",      "\"",         "'",           "#",     "0",   "1",
    "-1",     "2147483648", "-2147483649", "1e308", "nan", "99999999999999999999",
    "EXTERN", "?",          ".",           "..",    "/"};

// The built-in tokens, then the words of the dictionary.
std::vector<std::string> g_tokens(std::begin(kTokens), std::end(kTokens));

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Adds the words of a dictionary: of each line the text between its first
// and last double quote, with \\, \" and \xHH read as libFuzzer reads them.
// Returns false when the file cannot be read or holds no word.
bool read_dictionary(const std::string& path) {
    std::ifstream in(path);
    if (!in) return false;
    size_t before = g_tokens.size();
    std::string line;
    while (std::getline(in, line)) {
        size_t open = line.find('"');
        size_t close = line.rfind('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
        std::string word;
        for (size_t i = open + 1; i < close; ++i) {
            if (line[i] != '\\' || i + 1 >= close) {
                word += line[i];
            } else if (line[i + 1] == 'x' && i + 3 < close && hex_digit(line[i + 2]) >= 0 &&
                       hex_digit(line[i + 3]) >= 0) {
                word += static_cast<char>(hex_digit(line[i + 2]) * 16 + hex_digit(line[i + 3]));
                i += 3;
            } else {
                word += line[++i];
            }
        }
        if (!word.empty()) g_tokens.push_back(word);
    }
    return g_tokens.size() > before;
}

void mutate(std::vector<uint8_t>& in, const std::vector<std::vector<uint8_t>>& seeds, Random& rnd,
            size_t max_len) {
    const int edits = 1 + static_cast<int>(rnd.below(5));
    for (int e = 0; e < edits; ++e) {
        const size_t n = in.size();
        switch (rnd.below(8)) {
        case 0:  // flip a bit
            if (n) in[rnd.below(n)] ^= static_cast<uint8_t>(1u << rnd.below(8));
            break;
        case 1:  // any byte
            if (n) in[rnd.below(n)] = static_cast<uint8_t>(rnd.next());
            break;
        case 2: {  // insert a few bytes
            size_t k = 1 + rnd.below(4);
            std::vector<uint8_t> bytes(k);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(rnd.next());
            in.insert(in.begin() + static_cast<std::ptrdiff_t>(rnd.below(n + 1)), bytes.begin(),
                      bytes.end());
            break;
        }
        case 3: {  // erase a range
            if (!n) break;
            size_t at = rnd.below(n);
            size_t k = 1 + rnd.below(std::min<size_t>(n - at, 64));
            in.erase(in.begin() + static_cast<std::ptrdiff_t>(at),
                     in.begin() + static_cast<std::ptrdiff_t>(at + k));
            break;
        }
        case 4: {  // repeat a range elsewhere
            if (!n) break;
            size_t at = rnd.below(n);
            size_t k = 1 + rnd.below(std::min<size_t>(n - at, 256));
            std::vector<uint8_t> piece(in.begin() + static_cast<std::ptrdiff_t>(at),
                                       in.begin() + static_cast<std::ptrdiff_t>(at + k));
            in.insert(in.begin() + static_cast<std::ptrdiff_t>(rnd.below(n + 1)), piece.begin(),
                      piece.end());
            break;
        }
        case 5: {  // insert a token
            const std::string& t = g_tokens[rnd.below(g_tokens.size())];
            in.insert(in.begin() + static_cast<std::ptrdiff_t>(rnd.below(n + 1)), t.begin(),
                      t.end());
            break;
        }
        case 6: {  // a digit becomes a run of digits
            if (!n) break;
            size_t at = rnd.below(n);
            std::string digits(1 + rnd.below(12), '9');
            in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), digits.begin(), digits.end());
            break;
        }
        default: {  // splice: this input's head, another seed's tail
            const std::vector<uint8_t>& other = seeds[rnd.below(seeds.size())];
            size_t head = rnd.below(n + 1);
            size_t from = rnd.below(other.size() + 1);
            in.resize(head);
            in.insert(in.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            break;
        }
        }
    }
    if (in.size() > max_len) in.resize(max_len);
}

bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void run_one(const std::vector<uint8_t>& input, unsigned timeout) {
    ++g_run;
    set_artifact_paths();
    g_current = &input;
    if (timeout) alarm(timeout);
    LLVMFuzzerTestOneInput(input.data(), input.size());
    if (timeout) alarm(0);
    g_current = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    long long runs = -1;
    uint64_t seed = 1;
    double max_time = 0;
    unsigned timeout = 1200;
    size_t max_len = 0;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() > 1 && a[0] == '-') {
            size_t eq = a.find('=');
            std::string key = a.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
            std::string value = eq == std::string::npos ? "" : a.substr(eq + 1);
            if (key == "runs")
                runs = std::atoll(value.c_str());
            else if (key == "seed")
                seed = std::strtoull(value.c_str(), nullptr, 10);
            else if (key == "max_total_time")
                max_time = std::atof(value.c_str());
            else if (key == "timeout")
                timeout = static_cast<unsigned>(std::atoi(value.c_str()));
            else if (key == "max_len")
                max_len = static_cast<size_t>(std::atoll(value.c_str()));
            else if (key == "artifact_prefix")
                g_prefix = value;
            else if (key == "dict" && !read_dictionary(value)) {
                std::fprintf(stderr, "cannot read the dictionary %s\n", value.c_str());
                return 1;
            }
            continue;
        }
        paths.push_back(a);
    }

#ifdef PELLISTRAD_HAVE_DEATH_CALLBACK
    // The sanitizers report faults and their own findings, then call this;
    // aborts (an uncaught exception) and illegal instructions are ours.
    __sanitizer_set_death_callback(on_death);
    for (int sig : {SIGABRT, SIGILL}) signal(sig, on_fatal_signal);
#else
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(sig, on_fatal_signal);
#endif
    signal(SIGALRM, on_alarm);

    namespace fs = std::filesystem;
    bool files_only = !paths.empty();
    for (const std::string& p : paths) files_only = files_only && fs::is_regular_file(p);
    std::vector<uint8_t> input;
    if (files_only) {
        for (const std::string& p : paths) {
            if (!read_file(p, input)) {
                std::fprintf(stderr, "cannot read %s\n", p.c_str());
                return 1;
            }
            std::fprintf(stderr, "Running: %s\n", p.c_str());
            run_one(input, timeout);
        }
        std::fprintf(stderr, "Executed %zu inputs\n", paths.size());
        return 0;
    }

    std::vector<std::vector<uint8_t>> seeds;
    for (const std::string& p : paths) {
        std::error_code ec;
        if (!fs::is_directory(p, ec)) continue;
        std::vector<fs::path> files;
        for (const fs::directory_entry& e : fs::directory_iterator(p, ec))
            if (e.is_regular_file()) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files)
            if (read_file(f, input)) seeds.push_back(input);
    }
    if (seeds.empty()) seeds.emplace_back();
    size_t longest = 0;
    for (const auto& s : seeds) longest = std::max(longest, s.size());
    if (max_len == 0) max_len = std::max<size_t>(4096, longest);

    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (const auto& s : seeds) run_one(s, timeout);
    std::fprintf(stderr, "INITED with %zu seeds\n", seeds.size());

    Random rnd{seed};
    long long done = 0;
    while ((runs < 0 || done < runs) && (max_time <= 0 || elapsed() < max_time)) {
        input = seeds[rnd.below(seeds.size())];
        mutate(input, seeds, rnd, max_len);
        run_one(input, timeout);
        ++done;
    }
    std::fprintf(stderr, "Done %llu runs in %.0f second(s)\n", g_run, elapsed());
    return 0;
}
