// Time of building a text one character (or one one-character text) at a
// time, and of reading one long line or token, at several lengths: every
// figure per character should stay flat as the length grows.
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

#include "core/cstring.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the mean seconds for building one text of n characters. Each repeat starts from an empty
// my_string, so the growth of its storage is part of the cost; as_text chooses between appending a
// C string and a single char.
double append_chars(int n, int repeats, bool as_text) {
    static char const* const pieces[] = {"A", "C", "G", "T"};
    auto start = std::chrono::steady_clock::now();
    // Summing the lengths uses each result and checks it: 20 repeats of 100000 characters must
    // give 2000000.
    long long check = 0;
    for (int r = 0; r < repeats; ++r) {
        my_string s;
        if (as_text)
            for (int i = 0; i < n; ++i) s += pieces[i & 3];
        else
            for (int i = 0; i < n; ++i) s += "ACGT"[i & 3];
        check += s.length;
    }
    double t = seconds_since(start) / repeats;
    if (check != static_cast<long long>(n) * repeats) std::printf("wrong length\n");
    return t;
}

// The line holds no blanks, so a token and a whole line both come to n characters, without the
// newline. The stream and the target are made anew for each repeat, before the clock starts.
double read_long(int n, int repeats, bool token) {
    std::string line(static_cast<std::size_t>(n), 'A');
    line += "\n";
    double total = 0;
    for (int r = 0; r < repeats; ++r) {
        std::istringstream in(line);
        my_string s;
        auto start = std::chrono::steady_clock::now();
        if (token)
            s.read_token(in);
        else
            s.read_line(in);
        total += seconds_since(start);
        if (s.length != n) std::printf("wrong length\n");
    }
    return total / repeats;
}

}  // namespace

int main() {
    const int sizes[] = {100000, 200000, 500000, 1000000};
    std::printf("ns per character\n%10s %12s %12s %12s %12s\n", "length", "+= char", "+= text",
                "read_line", "read_token");
    for (int n : sizes) {
        // Seconds per text times 1e9 / n give nanoseconds per character: 0.001 s for 100000
        // characters is 10 ns.
        double ac = append_chars(n, 20, false);
        double at = append_chars(n, 20, true);
        double rl = read_long(n, 20, false);
        double rt = read_long(n, 20, true);
        std::printf("%10d %12.2f %12.2f %12.2f %12.2f\n", n, ac * 1e9 / n, at * 1e9 / n,
                    rl * 1e9 / n, rt * 1e9 / n);
    }
    // The buffer is a static member, which no my_string destructor can be relied on to release;
    // the null pointer leaves no stale address behind.
    delete[] my_string::_buf;
    my_string::_buf = nullptr;
    return 0;
}
