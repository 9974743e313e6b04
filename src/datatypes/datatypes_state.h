// The data-type analyses' state: only a cache (the log-Stirling row of the
// neutrality tests), which a test may empty.
#ifndef PELLISTRAD_DATATYPES_DATATYPES_STATE_H
#define PELLISTRAD_DATATYPES_DATATYPES_STATE_H

// Empties the caches of the data-type analyses.
void reset_datatypes_state();

#endif
