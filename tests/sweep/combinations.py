#!/usr/bin/env python3
"""The analyses between samples in combination.

Each data type (from the examples, some with their profile changed) gets a
genetic structure and a Mantel section of each form of Y, or none. Every
TaskNumber made of bits 1, 2, 512 and 1024 is run with and without bit
65536, together with ComputeConventionalFST, ComputePairwiseFST,
PrintMissIntermatchs and the pass levels, which take each of their 16
combinations once per project and section (a Latin square over the 16 task
numbers). Each run must exit 0 without an internal error or memory that ran
out, and the line with bit 65536 must be that without it: the Mantel test
has no column, and the pairwise FST it switches on when its Y is made of
them are asked for in the run without it too.

With --bits, every example as shipped and with a Mantel section of Y "fst"
(and a structure where it has none) runs every TaskNumber bit alone, every
pair of bits and all bits at once, with or without the group level and
ComputeConventionalFST=1 in turn: each run exits 0 without an internal
error or memory that ran out.

    combinations.py --program build/pellistrad_seeded [--bits] [-j N] [--every K]

--every K runs one case in K (the sanitizer builds).
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")

MANTEL = 65536
PAIRWISE_FST = 1024
BITS = (1, 2, 512, 1024)
Y_FORMS = (None, "fst", "log_fst", "slatkinlinearfst", "log_slatkinlinearfst", "nm", "custom")

# label: example folder, project file, profile keys replaced.
PROJECTS = {
    "dna": ("dna_gene_copies", "dna_gene_copies.vxp", {}),
    "dna_matrix": ("dna_haplist", "dna_haplist.vxp", {}),
    "frequency": ("frequency", "frequency.vxp", {}),
    "microsat_unphased": ("microsat_unphased", "microsat_unphased.vxp", {}),
    "microsat_phased": ("microsat_unphased", "microsat_unphased.vxp", {"GameticPhase": "1"}),
    "standard_genotypic": ("standard_genotypic", "standard_genotypic.vxp", {}),
    "standard_recessive": ("standard_genotypic", "standard_genotypic.vxp",
                           {"GameticPhase": "0", "RecessiveData": "1",
                            "RecessiveAllele": '"null"'}),
    "rflp": ("rflp", "rflp.vxp", {}),
}

ALL_BITS = [1 << k for k in range(17)]

# The examples as shipped, for the table of bits.
EXAMPLE_PROJECTS = {
    "basic": ("basic", "example.vxp", {}),
    "dna_gene_copies": ("dna_gene_copies", "dna_gene_copies.vxp", {}),
    "dna_haplist": ("dna_haplist", "dna_haplist.vxp", {}),
    "dna_missing": ("dna_missing", "dna_missing.vxp", {}),
    "frequency": ("frequency", "frequency.vxp", {}),
    "mantel": ("mantel", "mantel.vxp", {}),
    "microsat_unphased": ("microsat_unphased", "microsat_unphased.vxp", {}),
    "rflp": ("rflp", "rflp.vxp", {}),
    "standard_genotypic": ("standard_genotypic", "standard_genotypic.vxp", {}),
}

SSDEFS = "ALL_K ALL_H ALL_PI GLOBAL_FSTAT PAIRWISE_FST PAIRWISE_PI\n"
NAME = re.compile(r'^\s*SampleName\s*=\s*"([^"]*)"', re.I | re.M)
HEADING = re.compile(r"^\s*\[\[(\w+)\]\]", re.M)


def set_key(text, key, value):
    """The line of key given value, or a new line after the profile's first
    key line."""
    pattern = re.compile(r"^(\s*%s\s*=).*$" % key, re.I | re.M)
    if pattern.search(text):
        return pattern.sub(lambda m: m.group(1) + value, text, count=1)
    return re.sub(r"^(\s*Title\s*=.*)$", lambda m: "%s\n\t%s=%s" % (m.group(1), key, value),
                  text, count=1, flags=re.M)


def without_mantel(text):
    """The project up to its own Mantel section, if any."""
    m = re.search(r"^\s*\[\[Mantel\]\]", text, re.I | re.M)
    return text[:m.start()].rstrip("\n") + "\n" if m else text


def mantel_section(names, form):
    """A Mantel section on the samples, filled up to three rows; Y given
    when custom, one X matrix."""
    labels = list(names) + ["Beyond %d" % k for k in range(1, 4 - len(names))]
    quoted = " ".join('"%s"' % n for n in labels)
    n = len(labels)
    lines = ["", "\t[[Mantel]]", "\t\tMatrixSize=%d" % n,
             "\t\tMatrixNumber=2", '\t\tYMatrix="%s"' % form,
             "\t\tYMatrixLabels={%s}" % quoted]
    for seed in range(2 if form == "custom" else 1):
        rows = [" ".join([str(1 + (seed * 3 + r * 5 + c * 7) % 11) for c in range(r)] + ["0"])
                for r in range(n)]
        lines += ["\t\tDistMatMantel={"] + ["\t\t\t" + r for r in rows] + ["\t\t}"]
    return "\n".join(lines + ["\t\tUsedYMatrixLabels={%s}" % quoted, ""])


def project_text(label, form, projects=PROJECTS):
    """The project with a structure and the section of Y form (none: no
    section); the example as shipped with form "shipped"."""
    folder, name, keys = projects[label]
    with open(os.path.join(EXAMPLES, folder, name)) as f:
        text = f.read()
    if form == "shipped":
        return text
    for key, value in keys.items():
        text = set_key(text, key, value)
    text = without_mantel(text)
    names = NAME.findall(text)
    if not any(h.lower() == "structure" for h in HEADING.findall(text)):
        group = " ".join('"%s"' % n for n in names)
        text += ('\n\t[[Structure]]\n\t\tStructureName="All"\n\t\tNbGroups=1\n'
                 "\t\tGroup={%s}\n" % group)
    if form:
        text += mantel_section(names, form)
    return text


def settings_text(folder, task, conventional=None, pairwise=None, pi=None):
    """The example's settings with the TaskNumber given; the switches and
    short permutation tests unless they are None."""
    with open(os.path.join(EXAMPLES, folder, "vxl_run.vxs")) as f:
        text = f.read()
    if conventional is None:
        text, n = re.subn(r"^TaskNumber=.*$", "TaskNumber=%d" % task, text, flags=re.M)
        assert n == 1
        return text
    for key, value in (("TaskNumber", task), ("ComputeConventionalFST", conventional),
                       ("ComputePairwiseFST", pairwise), ("PrintMissIntermatchs", pi),
                       ("PrintFstVals", 1), ("NumPermutationsFST", 20),
                       ("NumPermutationsAMOVA", 20), ("NumPermMantel", 20)):
        text, n = re.subn(r"^%s=.*$" % key, "%s=%s" % (key, value), text, flags=re.M)
        assert n == 1, key
    return text


def cases():
    """(label, form, task without 65536, switches) of the table."""
    tasks = [sum(b for k, b in enumerate(BITS) if i >> k & 1) for i in range(16)]
    for p, label in enumerate(PROJECTS):
        for f, form in enumerate(Y_FORMS):
            for t, task in enumerate(tasks):
                s = (t * 5 + f * 3 + p) % 16
                yield label, form, task, (s & 1, s >> 1 & 1, s >> 2 & 1, s >> 3 & 1)


def bit_cases():
    """(example, form, TaskNumber, variant) of the table of bits; the
    variant's bit 0 adds the group level, its bit 1 sets
    ComputeConventionalFST=1, and the four take turns over the sets of
    bits."""
    sets = [b for b in ALL_BITS] + [a | b for i, a in enumerate(ALL_BITS)
                                     for b in ALL_BITS[i + 1:]] + [sum(ALL_BITS)]
    for e, label in enumerate(EXAMPLE_PROJECTS):
        for f, form in enumerate(("shipped", "fst")):
            for t, task in enumerate(sets):
                yield label, form, task, (t + 2 * f + e) % 4


def run(program, base, label, form, task, switches, projects=PROJECTS):
    """Exit status, standard error and table of one run; switches None
    keeps the example's settings and statistics but the TaskNumber and the
    pass level (group)."""
    folder, name = projects[label][0], projects[label][1]
    work = tempfile.mkdtemp(dir=base)
    # The example's folder may hold a user's own run of it (the README's
    # first command leaves out.txt and the result folder): not copied, and
    # the table is written afresh.
    shutil.copytree(os.path.join(EXAMPLES, folder), os.path.join(work, "p"),
                    ignore=shutil.ignore_patterns("out.txt", "*.res"))
    work = os.path.join(work, "p")
    with open(os.path.join(work, name), "w") as f:
        f.write(project_text(label, form, projects))
    ssdefs = os.path.join(work, "ssdefs.txt")
    if isinstance(switches, int):
        with open(ssdefs) as f:
            kept = [l for l in f.read().splitlines() if "_LEVEL" not in l.upper()]
        levels = "POP_LEVEL GROUP_LEVEL" if switches & 1 else "POP_LEVEL"
        with open(ssdefs, "w") as f:
            f.write("\n".join([levels] + kept) + "\n")
        settings = settings_text(folder, task)
        if switches & 2:
            settings = re.sub(r"^ComputeConventionalFST=.*$", "ComputeConventionalFST=1",
                              settings, flags=re.M)
    else:
        conventional, pairwise, pi, group = switches
        with open(ssdefs, "w") as f:
            f.write(("POP_LEVEL GROUP_LEVEL\n" if group else "POP_LEVEL\n") + SSDEFS)
        settings = settings_text(folder, task, conventional, pairwise, pi)
    with open(os.path.join(work, "vxl_run.vxs"), "w") as f:
        f.write(settings)
    done = subprocess.run([program, name, "out.txt", "0", "1", "run_silent"], cwd=work,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=120)
    table = ""
    if os.path.exists(os.path.join(work, "out.txt")):
        with open(os.path.join(work, "out.txt")) as f:
            table = f.read()
    shutil.rmtree(os.path.dirname(work), ignore_errors=True)
    return done.returncode, done.stderr.decode(errors="replace"), table


def fault(outcome):
    status, err, table = outcome
    if status != 0:
        return "exit %d: %s" % (status, (err.strip().splitlines() or [""])[-1])
    for words in ("internal error", "out of memory"):
        if words in err:
            return "told of %s: %s" % (words, err.strip())
    if not table.endswith("\n") or len(table.splitlines()) != 2:
        return "a table other than a header and a line"
    return None


def run_bits(args, base):
    table = [c for k, c in enumerate(bit_cases()) if k % args.every == 0]
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
        runs = [(c, pool.submit(run, args.program, base, c[0], c[1], c[2], c[3],
                                EXAMPLE_PROJECTS)) for c in table]
        for (label, form, task, variant), future in runs:
            why = fault(future.result())
            if why:
                failures += 1
                print("FAIL %s%s, TaskNumber %d%s%s: %s"
                      % (label, " with a Mantel section" if form == "fst" else "", task,
                         ", GROUP_LEVEL" if variant & 1 else "",
                         ", ComputeConventionalFST=1" if variant & 2 else "", why))
    return len(table), failures


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("-j", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--every", type=int, default=1)
    ap.add_argument("--bits", action="store_true")
    args = ap.parse_args(argv)
    args.program = os.path.abspath(args.program)
    base = tempfile.mkdtemp(prefix="pellistrad-combinations-")
    if args.bits:
        try:
            count, failures = run_bits(args, base)
        finally:
            shutil.rmtree(base, ignore_errors=True)
        print("%d cases, %d failed" % (count, failures))
        return 1 if failures else 0
    table = [c for k, c in enumerate(cases()) if k % args.every == 0]
    failures = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
            runs = []
            for label, form, task, sw in table:
                # The run without the Mantel test asks for the pairwise FST
                # that its Y would switch on.
                plain = task | (PAIRWISE_FST if form != "custom" else 0)
                runs.append(((label, form, task, sw),
                             pool.submit(run, args.program, base, label, form, task | MANTEL, sw),
                             pool.submit(run, args.program, base, label, form, plain, sw)))
            for case, with_mantel, without in runs:
                a, b = with_mantel.result(), without.result()
                why = fault(a) or fault(b)
                if not why and a[2] != b[2]:
                    why = "the line differs from that without 65536:\n    %s\n    %s" % (
                        a[2].splitlines()[-1], b[2].splitlines()[-1])
                if why:
                    failures += 1
                    label, form, task, (c, p, i, g) = case
                    print("FAIL %s, Y %s, TaskNumber %d|65536, ComputeConventionalFST=%d "
                          "ComputePairwiseFST=%d PrintMissIntermatchs=%d%s: %s"
                          % (label, form or "(no section)", task, c, p, i,
                             ", GROUP_LEVEL" if g else "", why))
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print("%d cases, %d failed" % (len(table), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
