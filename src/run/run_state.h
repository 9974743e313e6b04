// One reset for the whole run's state, at the top of the layers so that it
// reaches every layer's records without any of them including upward.
#ifndef PELLISTRAD_RUN_RUN_STATE_H
#define PELLISTRAD_RUN_RUN_STATE_H

// Returns the run's mutable state to what the program starts with: the
// core's records (batch files, run globals, reporter, random stream,
// SumStat, caches), the simulators', the allele model's and the phase
// estimations' records, the data-type caches, and the statics of the
// profile, the population statistics and the project (PPP, the document
// kinds). Open batch streams and the log are closed; PPP is deleted.
void reset_run_state();

#endif
