// Sums of squared deviations of the upper levels from the population and
// group tables. The designs compute these sums themselves; these are the
// plain forms over the tables, kept with the class.
#include "amova/amova.h"
#include "amova/amova_pop.h"

void set_up_vector_of_existing_haplotypes(Population& p) {
    p.presentHaplotypeCount = 0;
    if (!p.permWeights || !p.permHaplotypes) return;
    for (int h = 0; h < p.permCount; ++h)
        if (p.permWeights[h] != 0) p.permHaplotypes[p.presentHaplotypeCount++] = h;
}

namespace {

// A share of a sum; an empty population or group shares nothing.
double per_copy(double sum, double size) { return size != 0 ? sum / size : 0; }

}  // namespace

void Amova::compute_SSDWP() {
    double sum = 0;
    for (const Population* p : pops)
        if (p) sum += per_copy(p->ssdWithin, p->sampleSize);
    SSDWP = sum;
}

void Amova::compute_SSDAP() {
    double sum = 0;
    for (std::size_t g = 0; g < groupPops.size() && g < groupSize.size(); ++g) {
        const int gi = static_cast<int>(g);
        double within = 0;
        for (const Population* p : groupPops[g])
            if (p) within += per_copy(p->ssdWithin, p->sampleSize);
        sum += per_copy(groupMat(gi, gi), groupSize[g]) - within;
    }
    SSDAP = sum;
}

void Amova::compute_SSDAG() {
    double groups = 0;
    for (std::size_t g = 0; g < groupSize.size(); ++g) {
        const int gi = static_cast<int>(g);
        groups += per_copy(groupMat(gi, gi), groupSize[g]);
    }
    SSDAG = per_copy(totalPairSum, nbUnits) - groups;
}

void Amova::compute_SSDG_SSDAG() {
    const int G = static_cast<int>(groupPops.size());
    groupMat.create(G);
    groupSize.assign(static_cast<std::size_t>(G), 0.0);
    groupSSD.assign(static_cast<std::size_t>(G), 0.0);
    for (int g = 0; g < G; ++g) {
        for (const Population* p : groupPops[g]) {
            if (!p) continue;
            groupSize[static_cast<std::size_t>(g)] += p->sampleSize;
            // Every pair of populations once: this one with itself and with
            // each member of this or an earlier group that precedes it.
            for (int h = 0; h <= g; ++h)
                for (const Population* q : groupPops[h]) {
                    if (!q) continue;
                    if (h == g && q == p) {
                        groupMat(g, g) += popMat(p->sampleIndex, p->sampleIndex);
                        break;
                    }
                    groupMat(g, h) += popMat(p->sampleIndex, q->sampleIndex);
                }
        }
        groupSSD[static_cast<std::size_t>(g)] =
            per_copy(groupMat(g, g), groupSize[static_cast<std::size_t>(g)]);
    }
    compute_SSDAG();
}
