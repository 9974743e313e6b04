// Every file and folder a run creates in its result folder goes through
// these helpers. None is written through a symbolic link planted there: a
// link in the way is removed (its target is left alone) and the file or
// folder made afresh; a pipe, a device or a folder where a file belongs is
// refused. Only the last part of a name is checked, so a result folder that
// is itself a link chosen by the user works as before.
//
// The helpers also keep the run's record of result files that could not be
// written whole: a run whose files are incomplete must not report success.
#ifndef PELLISTRAD_CORE_RESFILE_H
#define PELLISTRAD_CORE_RESFILE_H

#include <cstdio>
#include <fstream>
#include <functional>
#include <ios>
#include <string>

// A file checked and held open while a stream opens it by name(): the name
// is the descriptor's own entry where the system offers one, which no link
// swapped in afterwards can redirect.
class TResultTarget {
public:
    explicit TResultTarget(const std::string& path);
    ~TResultTarget();
    TResultTarget(const TResultTarget&) = delete;
    TResultTarget& operator=(const TResultTarget&) = delete;

    bool ok() const { return fd_ >= 0; }
    const char* name() const { return name_.c_str(); }
    // errno of the failure when !ok().
    int error() const { return error_; }

private:
    int fd_;
    int error_;
    std::string name_;
};

// Opens the stream on path with mode (creating the file); false, and the
// failure recorded, when the file cannot be opened safely.
bool open_result_file(std::ofstream& out, const std::string& path, std::ios::openmode mode);
bool open_result_file(std::fstream& out, const std::string& path, std::ios::openmode mode);
// Closes a stream opened above; false, and recorded, when a write failed
// (a full disk, a size limit) at any time since it was opened.
bool close_result_file(std::ofstream& out, const std::string& path);
bool close_result_file(std::fstream& out, const std::string& path);

// Opens the stream on path as open_result_file does (a link planted at the
// name is replaced, its target left alone), for the run's files outside the
// result folder: a failure (errno set) is not recorded as the run's.
bool open_file_no_follow(std::ofstream& out, const std::string& path, std::ios::openmode mode);

// An output file of the result folder, opened through open_result_file,
// that checks on closing (at the latest when it goes) that every write
// reached the file.
class TResultStream : public std::ofstream {
public:
    TResultStream() = default;
    TResultStream(const std::string& path, std::ios::openmode mode) { open(path, mode); }
    ~TResultStream() override { close(); }
    bool open(const std::string& path, std::ios::openmode mode) {
        close();
        path_ = path;
        return open_result_file(*this, path, mode);
    }
    bool close() { return close_result_file(*this, path_); }

private:
    std::string path_;
};

// Creates the folder or enters the one that is there; false, and recorded,
// when something other than a folder stands at the name.
bool make_result_folder(const std::string& path);

// Moves a complete file under its final name in one step: readers see the
// former file or the new one, never a mix. False, and recorded, on failure
// (the temporary file is then removed).
bool publish_result_file(const std::string& temp, const std::string& final);

// Copies the file at from, byte for byte, into a result file to; false
// (recorded) when the copy is not whole.
bool copy_into_result_file(const std::string& from, const std::string& to);

// The name a run writes a result file under until it is complete: the
// file's folder, process_file_tag(), '.' and the file's own name.
std::string process_working_name(const std::string& finalPath);

// Writes the file at path whole with write(stream), under the process's
// working name first, then published: runs writing it at the same time
// leave the whole output of one of them. False (recorded) on any failure.
template <class Write>
bool write_whole_result_file(const std::string& path, Write write) {
    const std::string temp = process_working_name(path);
    std::ofstream out;
    if (!open_result_file(out, temp, std::ios::out | std::ios::trunc)) return false;
    write(static_cast<std::ostream&>(out));
    if (!close_result_file(out, temp)) {
        std::remove(temp.c_str());
        return false;
    }
    return publish_result_file(temp, path);
}

// The run's record of result files not written whole; error is the
// system's reason (an errno), 0 when it is not known.
void note_result_file_failure(const std::string& path, int error);
bool result_files_failed();
const std::string& first_failed_result_file();
int first_failed_result_error();  // the reason given with the first failure
void reset_result_file_failures();

// "p<pid>@<host>": put in front of the names of the working files a run
// keeps in a result folder. Runs on different machines sharing a folder then
// never meet, and each machine can tell its own dead runs' files.
std::string process_file_tag();
// Removes, from folder, files that runs of this machine left when they were
// killed: names starting with "p<pid>@<host>" followed by '_' or '.', whose
// process no longer exists and which were last changed more than
// minAgeSeconds ago. Returns the number removed.
int sweep_dead_run_files(const std::string& folder, int minAgeSeconds = 60);

// The sweep behind sweep_dead_run_files, for any naming: removes, from
// folder, entries for which pidOf(name) gives the pid of a process of this
// machine that no longer exists (0: not such a name), last changed more than
// minAgeSeconds ago, and never a folder (with regularOnly, only regular
// files). Reads the folder once. Returns the number removed.
int sweep_ended_process_files(const std::string& folder,
                              const std::function<long long(const std::string&)>& pidOf,
                              bool regularOnly, int minAgeSeconds);

// An fcntl write lock on a run's own working file, held while the object
// lives. The lock is forwarded by network file systems, so a run on any
// machine can tell a file whose lock it can take: its run has ended.
class TWorkFileLock {
public:
    explicit TWorkFileLock(const char* path);
    ~TWorkFileLock();
    TWorkFileLock(const TWorkFileLock&) = delete;
    TWorkFileLock& operator=(const TWorkFileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};
// Removes, from folder, files named prefix, digits, suffix (but not
// ownName) that were last changed more than minAgeSeconds ago and whose
// lock can be taken. Returns the number removed.
int sweep_unlocked_run_files(const std::string& folder, const std::string& prefix,
                             const std::string& suffix, const std::string& ownName,
                             int minAgeSeconds = 60);

// True when folder is due for a sweep: its marker file (never followed
// through a link) is missing or was last touched periodSeconds ago or
// more, or in the future; the marker is then touched. Runs thus read a
// folder of many files at most once per period instead of on every call.
bool sweep_due(const std::string& folder, const std::string& marker, int periodSeconds = 60);

#endif
