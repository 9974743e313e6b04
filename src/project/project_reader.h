// The reader of the line-oriented project file that Project::newOpen runs,
// and the duration format its log lines share with the run driver.
#ifndef PELLISTRAD_PROJECT_PROJECT_READER_H
#define PELLISTRAD_PROJECT_PROJECT_READER_H

#include <ctime>

class Project;

// Reads the project file at path into the project's members (profile,
// haplotype list, distance matrix, samples, structure, Mantel section): 1
// when read whole with every required keyword, 0 after the log says why.
// What was stored before a failure stays for Project::clean.
int read_project_file(Project& project, const char* path);

// Processor milliseconds since from, truncated, as the log shows them.
int elapsed_ms(std::clock_t from);

#endif
