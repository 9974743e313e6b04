// The C library's heap, prepared for a call that builds many small objects
// and then exits.
#ifndef PELLISTRAD_RUN_HEAP_H
#define PELLISTRAD_RUN_HEAP_H

// Grows the heap in large steps and keeps large blocks on it, where the
// process's address-space and data limits leave room for that; under a
// limit the steps are small and the heap keeps what it has reached, and
// under a tight one it grows by what is asked. Should an allocation fail
// all the same, the steps are dropped and it is tried once more, so that a
// run fails for memory only when its data need it. Call once, at start.
void prepare_heap();

#endif
