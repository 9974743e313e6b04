// The population statistics' own state: only a cache (the log-Stirling row
// of the Ewens probabilities), which reset_run_state empties.
#ifndef PELLISTRAD_POPULATION_POPULATION_STATE_H
#define PELLISTRAD_POPULATION_POPULATION_STATE_H

// Empties the caches of the population statistics.
void reset_population_state();

#endif
