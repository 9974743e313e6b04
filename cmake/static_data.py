#!/usr/bin/env python3
"""Lists the writable static data of the built objects of src/ that is not
one of the run-state records or on the allow list below, and fails when
there is any: a run's state lives in the records, which reset_run_state
returns to the state at start, so a new global or function-local static
would outlive a run unseen.

    python3 cmake/static_data.py [build dir] [--all] [--count]

Objects are those of each folder's library, as for cmake/folder_uses.py.
Writable static data is every object symbol (global, file-local or
function-local) in a writable section (.data, .bss, .tdata, .tbss and their
subsections, not .data.rel.ro); guard variables are left out, their statics
are counted. --all lists every such name with its object, --count prints
only how many names there are. Exit status 1 when a name is not allowed.
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Names allowed to be writable static data, matched whole (demangled), each
# with the reason it may stay. A name outside this list fails the check.
ALLOWED = {
    # The run-state records: reset_run_state returns each to its start.
    "batch_record": "core: batch files and their switches",
    "run_record": "core: the driver's files, counts, progress, external names",
    "reporter_record": "core: the reporter's sink and counters",
    "genealogy_record": "demography: the simulators' counters and tables",
    "allele_record": "model: the allele model's counts",
    "phase_record": "phase: the phase estimations' parameters",
    # Written once by the C++ runtime's start-up code.
    "std::__ioinit": "<iostream>'s std::ios_base::Init object",
    # Run state that reset_run_state already returns to its start, not yet
    # inside a record.
    "E": "the reporter (reset_reporter)",
    "PPP": "the run's project (deleted by reset_run_state)",
    "SumStat": "the summary statistics of the run (rebuilt by reset_core_state)",
    "DistanceNames": "distance-method names (cleared by reset_core_state)",
    "ProfileSettings::DataType": "data type of the project (reset_run_state)",
    "ProfileSettings::LocusSeparator": "locus separator of the project (reset_run_state)",
    "htmlOutput": "document kind (reset_run_state)",
    "Project::locusAmovaRunner": "test hook of the locus-by-locus AMOVA (reset_run_state)",
    "PopGenetics::BMat": "the population statistics' B matrix (reset_run_state)",
    "PopGenetics::_B_num_exist": "whether BMat is read (reset_run_state)",
    "PopGenetics::globalAllelicDB": "pooled alleles of a pass (emptied by each pass)",
    "PopGenetics::globalSubstPolymSites": "pooled sites of a pass (emptied by each pass)",
    "(anonymous namespace)::log_guard": "escaping filter of the log stream (set by init_log_file)",
    "(anonymous namespace)::failures": "failed result files (reset_result_file_failures)",
    "(anonymous namespace)::working_claim()::claim": "the claimed result folder (release_working_folder)",
    "(anonymous namespace)::own_working_files()::files": "working files the run made (release_working_folder)",
    "run_output_files()::files": "the list of outputs, made once from a constant table",
    "(anonymous namespace)::run_file_taken()::name": "the run file's name (setVxlRunString)",
    "(anonymous namespace)::collected()::script": "tree script being collected (take_tree_script)",
    "(anonymous namespace)::factorials": "factorial cache (reset_factorial_caches)",
    "(anonymous namespace)::poisson": "Poisson deviate's kept mean (reset_random_stream)",
    "ran3_state::inext": "random stream (reset_random_stream)",
    "ran3_state::inextp": "random stream (reset_random_stream)",
    "ran3_state::ma": "random stream (reset_random_stream)",
    "ran3_state::started": "random stream (reset_random_stream)",
    "clockSeedSource": "test hook of the clock seed",
    "(anonymous namespace)::stirling_cache": "log-Stirling cache (reset_datatypes_state)",
    "(anonymous namespace)::stirling_row_cache": "log-Stirling row cache (reset_population_state)",
    "(anonymous namespace)::outcomeDetail": "the driver's outcome of the run (set per run)",
    "(anonymous namespace)::NbGroupsRead": "groups counted by the old structure reader (set per read)",
    "SIMPLE_VXLRUN_NAME": "name of the run file of this process (setVxlRunString)",
    "(anonymous namespace)::gatheringHead":
        "live gathering buffers; each unlinks itself, valid through start-up and exit",
    "(anonymous namespace)::end_record":
        "what the handler of an ending signal removes, filled beforehand: the process's own "
        "files as they are made and let go, not a run's state",
    "(anonymous namespace)::closedAtStart":
        "which standard descriptors the process was started with closed; set once at start",
    "(anonymous namespace)::inherited":
        "the descriptors the process was given and the files they were open on; noted once at start",
    "(anonymous namespace)::gatherNew":
        "whether new logs and batch files gather lines; a plain bool, valid at exit",
    "(anonymous namespace)::linesLostForMemory":
        "a stream lost a line for want of memory and the run has not yet thrown it again; "
        "cleared by that throw",
    "(anonymous namespace)::unfinishedLineLogger":
        "the reporter's hook for a file that ended in an unfinished line, set with E",
    "(anonymous namespace)::tellingUnfinishedLine":
        "true only while that hook writes its WARNING, false between calls",
    "(anonymous namespace)::heldLog":
        "the log this process holds by its lock, for its life or until the next log (reset_reporter)",
    "(anonymous namespace)::unfinishedBeforeLog":
        "unfinished lines told before the log opened, for the next log (reset_reporter)",
    # Caches whose content depends only on their arguments or the machine:
    # what a run leaves there gives the next run the same answers.
    "ewens_first_class_size(double, int, int)::prepared_for": "(theta, n) of the kept sampler",
    "ewens_first_class_size(double, int, int)::sampler": "the kept sampler",
    "dnadist::(anonymous namespace)::have_popcnt()::have": "the processor's popcnt",
    "dnadist::(anonymous namespace)::have_vpopcnt()::have": "the processor's vector popcnt",
    "dnadist::compare_nucleotides(char, char)::table": "constant table built on first use",
    "file_host_name[abi:cxx11]()::host": "the host's name",
    "nearest_settings_key(std::__cxx11::basic_string<char, std::char_traits<char>, "
    "std::allocator<char> > const&)::known":
        "the settings keys in lower case, built once from a constant table",
    "(anonymous namespace)::nearest_keyword(std::__cxx11::basic_string<char, "
    "std::char_traits<char>, std::allocator<char> > const&)::known":
        "the keywords of ssdefs.txt in lower case, built once from a constant table",
    "(anonymous namespace)::nearest_switch(std::__cxx11::basic_string<char, "
    "std::char_traits<char>, std::allocator<char> > const&)::table":
        "the batch keywords without their end underscores, built once from a constant table",
    "file_host_name()::host": "the host's name (other ABI)",
    "(anonymous namespace)::crt_state": "the emulated C rand() stream, seeded by crt_srand",
    # Constant after start-up (tables, sinks and buffers whose content no
    # run changes), or a buffer that a call returns and the next overwrites.
    "Identifiers": "keyword table of the project reader",
    "SubSections": "section table of the project reader",
    "VxlXmlTags::dataTag": "constant tag",
    "VxlXmlTags::headerTag": "constant tag",
    "VxlXmlTags::refTag": "constant tag",
    "VxlXmlTags::rootTag": "constant tag",
    "RecessiveAlleleDefault": "constant default name",
    "UsedHaplListDefault": "constant default name",
    "my_string::_buf": "the text type's line buffer, refilled by every read",
    "(anonymous namespace)::null_buffer": "the sink before a log is open",
    "(anonymous namespace)::null_stream": "the sink before a log is open",
    "sampledriver::(anonymous namespace)::result_stream(sampledriver::Block&)::discard":
        "a sink for blocks without a document",
    "(anonymous namespace)::definition_of(PHaploDef const*)::empty": "an empty definition",
    "(anonymous namespace)::entry_id(MY_TIArrayAsVector<PHaploDef> const&, int)::none":
        "an empty name",
    "(anonymous namespace)::tip_text(TNode const&, int const&, bool, "
    "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >&, "
    "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >&)::whole":
        "a scratch text refilled by every call",
    "run_outcome_text(int)::text": "the text a call returns",
    "settings::print_message()::text": "the text a call returns",
}

# Names made by the compiler and runtime, not by this program.
IGNORED = re.compile(r"^(guard variable for |DW\.ref\.|__dso_handle$|_*(gcov|llvm_|asan|ubsan|sancov))")

WRITABLE = re.compile(r"^\.(data|bss|tdata|tbss)(\..*)?$")
READ_ONLY = re.compile(r"^\.data\.rel\.ro(\..*)?$")


def read_folders():
    folders = []
    with open(os.path.join(HERE, "layers.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                folders.extend(line.split())
    return folders


def objects(build, source):
    for folder in read_folders():
        root = os.path.join(build, "CMakeFiles", f"pellistrad_{folder}.dir", "src", folder)
        for fdir, _, objs in os.walk(root):
            for obj in sorted(objs):
                # Objects left by sources since moved or removed are skipped.
                rel = os.path.relpath(os.path.join(fdir, obj[:-2]), root)
                if obj.endswith(".o") and os.path.exists(os.path.join(source, folder, rel)):
                    yield os.path.join(fdir, obj), f"{folder}/{rel}"


def writable_symbols(path):
    """Demangled names of the object symbols in writable sections."""
    out = subprocess.run(["objdump", "-t", "-C", path], capture_output=True, text=True,
                         check=True).stdout
    names = []
    for line in out.splitlines():
        # "<address> <flags, 7 columns> <section>\t<size> <name>"
        if "\t" not in line or len(line) < 26:
            continue
        head, tail = line.split("\t", 1)
        parts = head.split()
        if len(parts) < 2 or "O" not in head[17:25]:
            continue
        section = parts[-1]
        if not WRITABLE.match(section) or READ_ONLY.match(section):
            continue
        name = tail.split(None, 1)[1] if " " in tail.strip() else ""
        name = name.strip()
        # A hidden symbol's name follows a ".hidden" marker.
        if name.startswith(".hidden "):
            name = name[len(".hidden "):]
        if name and not IGNORED.match(name):
            names.append(name)
    return names


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    build = args[0] if args else "build"
    source = os.path.join(HERE, "..", "src")
    found = {}
    count = 0
    for path, rel in objects(build, source):
        count += 1
        for name in writable_symbols(path):
            found.setdefault(name, set()).add(rel)
    if count == 0:
        print(f"no objects under {build}: build first", file=sys.stderr)
        return 1
    if "--count" in sys.argv:
        print(len(found), "writable static objects,",
              len([n for n in found if n not in ALLOWED]), "outside the records and allow list")
        return 0
    bad = sorted(n for n in found if n not in ALLOWED)
    shown = sorted(found) if "--all" in sys.argv else bad
    for name in shown:
        print(f"{name}\t{' '.join(sorted(found[name]))}")
    if bad:
        print(f"{len(bad)} writable static objects outside the run-state records: move them "
              "into a record (and its reset), make them const, or, when they are not a run's "
              "state, add them with a reason to ALLOWED in cmake/static_data.py", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
