// Writing a finite number in fixed notation, right-aligned in a field, as a
// stream set to fixed notation would write it, without the stream's
// formatting machinery: the per-locus tables write tens of thousands of cells.
#ifndef PELLISTRAD_CORE_FIXEDFMT_H
#define PELLISTRAD_CORE_FIXEDFMT_H

#include <ostream>

// Writes v with the given decimals right-aligned in width characters and
// returns true when the stream's state allows the short way (fixed notation,
// right or default alignment, blank fill, no forced sign, 1 to 17 decimals,
// v finite); the stream keeps that precision afterwards, as with setprecision.
// Otherwise writes nothing and returns false.
bool write_fixed_cell(std::ostream& os, int width, double v, int decimals);

// A whole number right-aligned in width characters, under the same
// conditions on the stream (decimal base); false when the stream must write it.
bool write_int_cell(std::ostream& os, int width, long long v);

#endif
