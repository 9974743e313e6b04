/*
 * Reports progress, results and failures for the test blocks of one sample. Progress text goes to
 * the shared log stream, results go to the block's own document and are dropped when it has none,
 * and values that cannot be computed are also passed to SumStat.
 */
#include "datatypes/blocks.h"

#include <fstream>
#include <sstream>

#include "core/errors.h"
#include "core/escape.h"
#include "core/sumstat.h"
#include "population/popgen.h"

namespace sampledriver {

void Block::log(const std::string& text) { *_AOS_ << text; }

void Block::write(const std::string& text) const {
    if (out) *out << text;
}

// The title must bring its own opening parenthesis, since the sample name and a closing one are
// appended.
void Block::banner(const char* title, int width) const {
    const std::string rule(static_cast<std::size_t>(width), '=');
    write("\n" + rule + "\n" + title + (pop.name.str ? pop.name.str : "") + ")\n" + rule + "\n\n");
}

long long Block::elapsed_ms() const {
    // Divided as a double to keep fractions of a second: at 1000000 ticks per second, 1500000
    // ticks give 1500 ms.
    return static_cast<long long>(static_cast<double>(std::clock() - started_) / CLOCKS_PER_SEC *
                                  1000.0);
}

void Block::done_timed() const { log("\tdone ! (" + std::to_string(elapsed_ms()) + " ms)\n"); }

void Block::distances_failed(const char* method, double gamma, const std::string& setting) const {
    const std::string name = pop.name.str ? pop.name.str : "";
    std::ostringstream shape;
    // With gamma 0 both messages name the method alone.
    if (gamma != 0) shape << " with gamma a=" << gamma;
    const char* const kind =
        pop.isPooledGroup ? " distances of group \"" : " distances of sample \"";
    SumStat.tell_na(std::string("the ") + method + shape.str() + kind + escaped_text(name) +
                    "\" could not be computed: the values computed from them are NA");
    write(std::string("\nThe ") + method + shape.str() + " distances (" + setting +
          ") could not be computed (see the log): the values computed from them are not "
          "available.\n");
}

// On false the sample is already reported as skipped, so a caller such as fu_block just returns.
bool Block::stirling_table(int bit) const {
    if (PopGenetics::get_B_num_mat()) return true;
    tell_sample_skipped(pop, bit, "its table of Stirling numbers could not be made");
    return false;
}

}  // namespace sampledriver
