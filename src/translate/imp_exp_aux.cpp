// Translator operations that no conversion calls.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "translate/imp_exp.h"

int imp_exp::open_of_str() {
    std::error_code ec;
    // The stream truncates: never through a link planted under the name.
    if (std::filesystem::is_symlink(outfile, ec)) return 0;
    std::unique_ptr<std::ofstream> f(new std::ofstream(outfile, std::ios::out | std::ios::trunc));
    if (!*f) return 0;
    own_ostr_ = std::move(f);
    ostr = own_ostr_.get();
    return 1;
}

void imp_exp::close_of_str() {
    if (own_ostr_) {
        own_ostr_->close();
        if (ostr == own_ostr_.get()) ostr = nullptr;
        own_ostr_.reset();
    }
    ostr = nullptr;
}

int imp_exp::is_line_blank(const char* line) {
    if (!line) return 1;
    for (const char* c = line; *c; ++c)
        if (*c != ' ' && *c != '\t') return 0;
    return 1;
}

void imp_exp::create_header2() {}
