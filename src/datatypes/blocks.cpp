#include "datatypes/blocks.h"

#include <fstream>

#include "core/errors.h"
#include "population/popgen.h"

namespace sampledriver {

void Block::log(const std::string& text) { *_AOS_ << text; }

void Block::write(const std::string& text) const {
    if (out) *out << text;
}

void Block::banner(const char* title, int width) const {
    const std::string rule(static_cast<std::size_t>(width), '=');
    write("\n" + rule + "\n" + title + (pop.name.str ? pop.name.str : "") + ")\n" + rule + "\n\n");
}

long long Block::elapsed_ms() const {
    return static_cast<long long>(static_cast<double>(std::clock() - started_) / CLOCKS_PER_SEC *
                                  1000.0);
}

void Block::done_timed() const { log("\tdone ! (" + std::to_string(elapsed_ms()) + " ms)\n"); }

}  // namespace sampledriver
