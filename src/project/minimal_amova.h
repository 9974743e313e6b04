// The FST of a sample set under the project's structure, by one AMOVA of its
// own (a function of the project, whose AMOVA it runs).
#ifndef PELLISTRAD_PROJECT_MINIMAL_AMOVA_H
#define PELLISTRAD_PROJECT_MINIMAL_AMOVA_H

class Haplo_DB;
class Project;
class Samples;

// FST of an AMOVA of samples under the project's structure, on the
// distances between the definitions of list; the project's matrix and
// haplotype list stay untouched.
double minimalAMOVA(Samples& samples, Haplo_DB& list, Project& project);

#endif
