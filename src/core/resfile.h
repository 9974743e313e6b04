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

// Removes the working file at path where this run made it (and has not
// put it in place since): a file found at a working name that the run did
// not make is left as it is.
void remove_own_working_file(const std::string& path);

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
        remove_own_working_file(temp);
        return false;
    }
    return publish_result_file(temp, path);
}

// The run's record of result files not written whole; error is the
// system's reason (an errno), 0 when it is not known. A working file is
// recorded under the name of the file it was to become.
void note_result_file_failure(const std::string& path, int error);
bool result_files_failed();
const std::string& first_failed_result_file();
int first_failed_result_error();  // the reason given with the first failure
// The reason for the first failure, as told to the user: the system's, or
// that the file's working file was removed while the run went on (another
// run's sweep, where locks do not exclude across machines); empty when not
// known.
std::string first_failed_result_reason();
void reset_result_file_failures();
// The first result file that lost text for want of memory (error ENOMEM);
// empty when none: the run then ends as out of memory.
const std::string& first_result_file_out_of_memory();

// A file made under a name nothing else had, and locked while the object
// holds it: the mark by which every process on the file system (in any pid
// namespace, and on other machines through network locking) tells a live
// run's files from those of an ended one. The lock belongs to the open file
// where the system offers such locks, so the process may open and close the
// file by its name meanwhile; it goes with the process however that ends.
class TOwnedFile {
public:
    TOwnedFile() = default;
    ~TOwnedFile() { close(); }
    TOwnedFile(const TOwnedFile&) = delete;
    TOwnedFile& operator=(const TOwnedFile&) = delete;

    // Makes the regular file at path and locks it; false when anything
    // stands at the name already (a live run's file or an ended one's) or
    // the file cannot be made. A held file is let go first.
    bool create(const std::string& path);
    // Makes the file under the first free name of name(0), name(1), ...
    // (taken ones belong to live runs or wait for a sweep; name(k) up to
    // k = 999998, whose "-<k+1>" sweeps still read); the number of the name
    // taken, or -1 (errno EEXIST when all were taken).
    int create_first_free(const std::function<std::string(int)>& name);
    bool held() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Removes the file while the name still leads to it, then lets it go.
    void remove();
    // Lets the file go (the lock with it) and leaves it where it is.
    void close();

private:
    int fd_ = -1;
    std::string path_;
};

// The host part of the names of a run's files: the host name with every
// character but letters, digits and '-' made '-', at most 64 of them;
// "localhost" when the system gives none.
const std::string& file_host_name();

// "p<pid>@<host>", or "p<pid>-<n>@<host>" when claim_working_folder found
// that taken (equal pids are the norm across pid namespaces): put in front
// of the names of the working files a run keeps in a result folder.
std::string process_file_tag();
// Claims the tag in folder before the run puts working files there: the
// tag's anchor "<tag>.lock", made and locked for as long as the claim
// lasts, ties them all to one lock by their names. Where the anchor of a
// tag is taken, the next tag is tried. A claim on another folder ends the
// former one. False (errno set, the plain tag kept) when no anchor can be
// made there: no working file may then go there, sweeps would take it.
bool claim_working_folder(const std::string& folder);
// Ends the claim: the anchor goes, the tag is the plain one again.
void release_working_folder();

// Removes, from folder, the working files that ended runs of this machine
// left: names "p<pid>[-<n>]@<host>" followed by '_' or '.', whose anchor's
// lock is free (or that have no anchor), and that were last changed more
// than minAgeSeconds ago; never a folder, never this run's own. The pid is
// not looked at: a process here with that pid (pid 1 of a container always
// lives) may be another run, or none. Returns the number removed.
int sweep_dead_run_files(const std::string& folder, int minAgeSeconds = 60);

// Removes, from folder, the regular files that made() tells were made by a
// run of this program (never ownName), whose lock is free and that were
// last changed more than minAgeSeconds ago (a run that has just made its
// file takes the lock a moment later). Reads the folder once. Returns the
// number removed.
int sweep_ended_process_files(const std::string& folder,
                              const std::function<bool(const std::string&)>& made,
                              int minAgeSeconds, const std::string& ownName = std::string());

// The k-th name a run file may take (k from 0): "vxl_run_<pid>@<host>.txt",
// then "vxl_run_<pid>-<k+1>@<host>.txt".
std::string run_file_name(int k);
// Removes, from folder, the run files of ended runs, of any machine: names
// run_file_name gives (other than ownName), whose lock is free and that
// were last changed more than minAgeSeconds ago. A user's "vxl_run_1.txt"
// is not such a name. Returns the number removed.
int sweep_unlocked_run_files(const std::string& folder, const std::string& ownName,
                             int minAgeSeconds = 60);

// True when folder is due for a sweep: its marker file (never followed
// through a link) is missing or was last touched periodSeconds ago or
// more, or in the future; the marker is then touched. Runs thus read a
// folder of many files at most once per period instead of on every call.
bool sweep_due(const std::string& folder, const std::string& marker, int periodSeconds = 60);

#endif
