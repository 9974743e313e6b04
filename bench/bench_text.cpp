// Time of building a text one character at a time and of reading one long
// line, at several lengths: both should grow linearly with the length.
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

#include "core/cstring.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double append_chars(int n, int repeats) {
  auto start = std::chrono::steady_clock::now();
  long long check = 0;
  for (int r = 0; r < repeats; ++r) {
    my_string s;
    for (int i = 0; i < n; ++i) s += "ACGT"[i & 3];
    check += s.length;
  }
  double t = seconds_since(start) / repeats;
  if (check != static_cast<long long>(n) * repeats) std::printf("wrong length\n");
  return t;
}

double read_long_line(int n, int repeats) {
  std::string line(static_cast<std::size_t>(n), 'A');
  line += "\n";
  double total = 0;
  for (int r = 0; r < repeats; ++r) {
    std::istringstream in(line);
    my_string s;
    auto start = std::chrono::steady_clock::now();
    s.read_line(in);
    total += seconds_since(start);
    if (s.length != n) std::printf("wrong length\n");
  }
  return total / repeats;
}

}  // namespace

int main() {
  const int sizes[] = {100000, 200000, 500000, 1000000};
  std::printf("%10s %16s %12s %16s %12s\n", "length", "append ms", "ns/char", "read_line ms",
              "ns/char");
  for (int n : sizes) {
    double a = append_chars(n, 20);
    double r = read_long_line(n, 20);
    std::printf("%10d %16.3f %12.2f %16.3f %12.2f\n", n, a * 1e3, a * 1e9 / n, r * 1e3,
                r * 1e9 / n);
  }
  delete[] my_string::_buf;
  my_string::_buf = nullptr;
  return 0;
}
