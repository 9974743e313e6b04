/*
 * Releases the contingency table by swapping it with an empty temporary, dropping its capacity
 * too.
 */
#include <vector>

#include "comparisons/exacttest.h"

namespace {

void release(std::vector<std::vector<int>>& table) { std::vector<std::vector<int>>().swap(table); }

}  // namespace

void DiffInterPop::clean_table() { release(table); }

void DiffInterPop::clean_big_table() { release(table); }
