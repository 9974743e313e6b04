/*
 * Gathers the lines of a data block into one entry per haplotype definition. begin_block opens a
 * block and brings the identifier map up to date, find or append gives the slot of an identifier,
 * and add_copies books the copies through that slot.
 */
#include "population/block_entries.h"

#include "core/arrays.h"

namespace block_entries {

namespace {

// a + b for counts kept as int: held below the int range's top.
int add_count(int a, int b) {
    const long long s = static_cast<long long>(a) + b;
    return s > 2147483647LL ? 2147483647 : static_cast<int>(s);
}

}  // namespace

void Index::begin_block(const Haplo_DB& list) {
    const MY_TIArrayAsVector<HaploDef>& defs = list.haplotypes;
    if (indexed_ > defs.count || (indexed_ > 0 && defs.data[indexed_ - 1] != lastIndexed_)) {
        byId_.clear();
        indexed_ = 0;
    }
    // emplace leaves a key that is already there alone, so the first definition of a repeated
    // identifier wins.
    for (int i = indexed_; i < defs.count; ++i)
        if (HaploDef* h = defs.data[i]) byId_.emplace(h->id.str ? h->id.str : "", Listed{h});
    indexed_ = defs.count;
    lastIndexed_ = indexed_ > 0 ? defs.data[indexed_ - 1] : nullptr;
    ++block_;
}

Listed* Index::find(const std::string& id) {
    auto found = byId_.find(id);
    if (found == byId_.end()) return nullptr;
    Listed& listed = found->second;
    // An entry of an earlier block is none of this one.
    if (listed.block != block_) {
        listed.block = block_;
        listed.entry = -1;
    }
    return &listed;
}

Listed& Index::append(Haplo_DB& list, const std::string& id) {
    HaploDef* def = new HaploDef();
    def->id = id.c_str();
    add_growing(list.haplotypes, def);
    // Counting the new definition as indexed keeps the next begin_block from reading it again.
    indexed_ = list.haplotypes.count;
    lastIndexed_ = def;
    Listed& listed = byId_.emplace(id, Listed{def}).first->second;
    listed.block = block_;
    return listed;
}

bool add_copies(PHaploList& entries, Listed& listed, int n) {
    listed.def->count = add_count(listed.def->count, n);
    // The remembered position counts only while it still holds this very definition; otherwise a
    // new entry is made and its position remembered.
    if (listed.entry >= 0 && listed.entry < entries.count && entries.data[listed.entry] &&
        entries.data[listed.entry]->hapl == listed.def) {
        PHaploDef* held = entries.data[listed.entry];
        held->count = add_count(held->count, n);
        return false;
    }
    listed.entry = entries.count;
    add_growing(entries, new PHaploDef(listed.def, n));
    return true;
}

}  // namespace block_entries
