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

ById by_identifier(const Haplo_DB& list) {
    ById by_id;
    by_id.reserve(static_cast<std::size_t>(list.haplotypes.count) * 2 + 16);
    for (int i = 0; i < list.haplotypes.count; ++i)
        if (HaploDef* h = list.haplotypes.data[i]) by_id.emplace(h->id.str, Listed{h});
    return by_id;
}

bool add_copies(PHaploList& entries, Listed& listed, int n) {
    listed.def->count = add_count(listed.def->count, n);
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
