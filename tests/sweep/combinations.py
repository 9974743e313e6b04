#!/usr/bin/env python3
"""The analyses between samples in combination.

Each data type (from the examples, some with their profile changed) gets a
genetic structure and a Mantel section of each form of Y, or none. Every
TaskNumber made of bits 1, 2, 512 and 1024 is run with and without bit
65536, together with ComputeConventionalFST, ComputePairwiseFST,
PrintMissIntermatchs and the pass levels, which take each of their 16
combinations once per project and section (a Latin square over the 16 task
numbers); each project and section runs again without any structure, in
the passes of the samples and of the groups, under a quarter of the task
numbers. Each project, with a structure of up to three groups, also gets
a section of each Y whose labels name the groups (Group1, Group2, ...),
in each choice of passes (the samples, both, the groups), under one task
number each, in turn. A section without a YMatrix line (its Y made of
FST) is one more form of Y, also run in the pass of the groups alone.
Each run must exit 0 without an internal error or memory that ran
out, and the line with bit 65536 must be that without it: the Mantel test
has no column, and the pairwise FST it switches on when its Y is made of
them are asked for in the run without it too.

A table of distances runs beside it: projects whose Jukes-Cantor
distances saturate between some samples (with a structure or without),
and examples/dna_haplist with a matrix that cannot be used, each with and
without ComputeDeltaMuSqr=1, under the switches of the comparisons and
under bit 512 (the AMOVA over haplotypes) and bit 1024 in turn. Where the
AMOVA compares the pairs, each pairwise column of its line must read as
under bit 1024.

With --bits, every example as shipped and with a Mantel section of Y "fst"
(and a structure where it has none) runs every TaskNumber bit alone, every
pair of bits and all bits at once, with or without the group level and
ComputeConventionalFST=1 in turn; without any structure, in the passes of
the samples and of the groups, it runs every bit alone, all at once and
every other pair; an example of three samples or more, with a structure
of three groups and a section of Y "fst" whose labels name them (or
without a YMatrix line, in turn), runs every set of bits once, in each
choice of passes in turn: each run exits
0 without an internal error or memory that ran out.

Every run of the tables is checked for what it tells (told_faults):
  - no line of standard error twice, and no analysis told skipped on two
    lines of the whole run or of one pass;
  - no notice that an analysis is skipped in the whole run, or for one
    pass (the samples or the groups), while the line holds a value of a
    column only it fills in that pass, or, for the Mantel test, while the
    result document prints its "rY1" in that pass; no notice of the pass
    of the groups of a project without a structure, nor of the pass of the
    samples in a run of one pass; no notice that a used label of the
    Mantel section names no sample (no group) where a sample (a group) has
    that name;
  - no column of an analysis that the run asks for (its TaskNumber bits
    and switches, as docs/columns.md gives them) reads NA without a notice
    on standard error that covers it; a pairwise FST_i_j or PI_i_j (or its
    gr_ form) is covered by its analysis told skipped, by a notice naming
    its own pair, or by one that every distance of its pass, or the
    matrix, is not used; (δμ)², which takes no distance, only by its
    analysis told skipped.
The result document is read only where a notice says the Mantel test is
skipped.

    combinations.py --program build/pellistrad_seeded [--bits] [-j N] [--every K]
    combinations.py --self-test      (the checks' own cases)

--every K runs one case in K (the sanitizer builds).
"""
import argparse
import collections
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")

MANTEL = 65536
PAIRWISE_FST = 1024
BITS = (1, 2, 512, 1024)
# A section without a YMatrix line: its Y is made of FST, as "fst".
UNWRITTEN = "unwritten"
Y_FORMS = (None, "fst", "log_fst", "slatkinlinearfst", "log_slatkinlinearfst", "nm", "custom",
           UNWRITTEN)
# Forms of the Mantel section beside its Y: whose names its labels are,
# the samples' or the groups' of a structure made for it (grouped).
SECTION_FORMS = ("samples", "groups")
# The choices of passes ("ssdefs.txt"): the samples, both, the groups.
LEVELS = ("POP_LEVEL", "POP_LEVEL GROUP_LEVEL", "GROUP_LEVEL")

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
STRUCTURE = re.compile(r"^[ \t]*\[\[Structure\]\].*?(?=^[ \t]*\[|\Z)", re.I | re.M | re.S)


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


def mantel_section(samples, groups, form, section="samples"):
    """A Mantel section of Y form whose labels name the samples, or the
    groups for the section form "groups", filled up to three rows; Y given
    when custom, no YMatrix line when UNWRITTEN, one X matrix."""
    names = groups if section == "groups" else samples
    labels = list(names) + ["Beyond %d" % k for k in range(1, 4 - len(names))]
    quoted = " ".join('"%s"' % n for n in labels)
    n = len(labels)
    lines = ["", "\t[[Mantel]]", "\t\tMatrixSize=%d" % n, "\t\tMatrixNumber=2"]
    if form != UNWRITTEN:
        lines.append('\t\tYMatrix="%s"' % form)
    lines.append("\t\tYMatrixLabels={%s}" % quoted)
    for seed in range(2 if form == "custom" else 1):
        rows = [" ".join([str(1 + (seed * 3 + r * 5 + c * 7) % 11) for c in range(r)] + ["0"])
                for r in range(n)]
        lines += ["\t\tDistMatMantel={"] + ["\t\t\t" + r for r in rows] + ["\t\t}"]
    return "\n".join(lines + ["\t\tUsedYMatrixLabels={%s}" % quoted, ""])


def grouped(names):
    """The text of a structure of up to three groups over the samples, one
    sample each but the last, which takes the others, and the names that
    the pass of the groups gives them."""
    g = min(3, len(names))
    groups = [names[k:k + 1] for k in range(g - 1)] + [names[g - 1:]]
    text = ('\n\t[[Structure]]\n\t\tStructureName="Groups"\n\t\tNbGroups=%d\n' % g
            + "".join("\t\tGroup={%s}\n" % " ".join('"%s"' % n for n in members)
                      for members in groups))
    return text, ["Group%d" % (k + 1) for k in range(g)]


def without_structure(text):
    """The project without its [[Structure]] section: from its heading up to
    the next heading or the end. Nothing else of a project needs the
    structure: the Mantel section names samples."""
    return STRUCTURE.sub("", text)


def project_text(label, form, projects=PROJECTS, structure=True, section="samples"):
    """The project with a structure (or without any, structure False) and
    the section of Y form (none: no section) and of the section form; the
    example as shipped with form "shipped". A section that names the groups
    comes with a structure of its own (grouped)."""
    folder, name, keys = projects[label]
    with open(os.path.join(EXAMPLES, folder, name)) as f:
        text = f.read()
    if form == "shipped":
        return text if structure else without_structure(text)
    for key, value in keys.items():
        text = set_key(text, key, value)
    text = without_mantel(text)
    names = NAME.findall(text)
    groups = []
    if not structure:
        assert section != "groups", "groups without a structure"
        text = without_structure(text)
    elif section == "groups":
        own, groups = grouped(names)
        text = without_structure(text).rstrip("\n") + "\n" + own
    elif not any(h.lower() == "structure" for h in HEADING.findall(text)):
        group = " ".join('"%s"' % n for n in names)
        text += ('\n\t[[Structure]]\n\t\tStructureName="All"\n\t\tNbGroups=1\n'
                 "\t\tGroup={%s}\n" % group)
    if form:
        text += mantel_section(names, groups, form, section)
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
    """(label, form, structure, task without 65536, switches, section) of
    the table: each project with its structure, and, in the passes of the
    samples and the groups, without any under a quarter of the task numbers
    (four that share bits 512 and 1024), which take turns over the projects
    and sections; the last switch is the choice of passes (LEVELS). Then
    each project with a section of each Y that names the groups, in each
    choice of passes, the task numbers and switches taking turns; and each
    with a section without YMatrix on the samples, in the pass of the groups
    alone."""
    tasks = [sum(b for k, b in enumerate(BITS) if i >> k & 1) for i in range(16)]
    for p, label in enumerate(PROJECTS):
        for f, form in enumerate(Y_FORMS):
            for structure in (True, False):
                for t, task in enumerate(tasks):
                    if not structure and (t // 4 + f + p) % 4:
                        continue
                    s = (t * 5 + f * 3 + p) % 16 | (0 if structure else 8)
                    yield (label, form, structure, task,
                           (s & 1, s >> 1 & 1, s >> 2 & 1, s >> 3 & 1), "samples")
    for p, label in enumerate(PROJECTS):
        for f, form in enumerate(Y_FORMS[1:]):
            for level in range(len(LEVELS)):
                t = (p * 5 + f * 3 + level * 7) % 16
                s = (t * 5 + f * 3 + p + level) % 8
                yield (label, form, True, tasks[t], (s & 1, s >> 1 & 1, s >> 2 & 1, level),
                       "groups")
    # The section without YMatrix on the samples, in the choices of passes
    # the first table leaves out (the groups alone).
    for p, label in enumerate(PROJECTS):
        t = (p * 7 + 3) % 16
        s = (t * 5 + p) % 8
        yield (label, UNWRITTEN, True, tasks[t], (s & 1, s >> 1 & 1, s >> 2 & 1, 2), "samples")


# Forms of the table of bits: the example as shipped and with a Mantel
# section, each with a structure and without (the passes of the samples and
# the groups).
BIT_FORMS = (("shipped", True), ("fst", True), ("shipped", False), ("fst", False))
# Bits of a variant of the table of bits: the group level, conventional
# FST, no level of the samples (with the first: the groups alone).
GROUP_LEVEL, CONVENTIONAL, GROUPS_ALONE = 1, 2, 4
# The variant's bits of each choice of passes (LEVELS).
LEVEL_VARIANTS = (0, GROUP_LEVEL, GROUP_LEVEL | GROUPS_ALONE)


def bit_cases():
    """(example, form, structure, TaskNumber, variant, section) of the table
    of bits; the variant's bits are GROUP_LEVEL, CONVENTIONAL
    (ComputeConventionalFST=1) and GROUPS_ALONE, and the first two take
    turns over the sets of bits. Without a structure (and always with the
    group level) every example runs every bit alone and all bits at once,
    and every other pair of bits, the examples taking turns; an example
    shipped with a structure runs them as shipped and with the Mantel
    section in turn. An example of three samples or more runs every set
    once more with a section whose labels name three groups, the choices
    of passes and conventional FST taking turns, and the section with
    YMatrix="fst" and without a YMatrix line in turn."""
    sets = [b for b in ALL_BITS] + [a | b for i, a in enumerate(ALL_BITS)
                                     for b in ALL_BITS[i + 1:]] + [sum(ALL_BITS)]
    for e, label in enumerate(EXAMPLE_PROJECTS):
        for f, (form, structure) in enumerate(BIT_FORMS[:2]):
            for t, task in enumerate(sets):
                yield label, form, structure, task, (t + 2 * f + e) % 4, "samples"
        shipped = project_text(label, "shipped", EXAMPLE_PROJECTS)
        own = shipped != without_structure(shipped)
        bare = [t for t, task in enumerate(sets)
                if bin(task).count("1") != 2 or (t + e) % 2 == 0]
        for j, t in enumerate(bare):
            f = 3 if not own or j % 2 else 2
            yield (label, BIT_FORMS[f][0], False, sets[t], (t + 2 * f + e) % 4 | GROUP_LEVEL,
                   "samples")
        if len(NAME.findall(shipped)) >= 3:
            for t, task in enumerate(sets):
                variant = LEVEL_VARIANTS[(t + e) % 3] | (CONVENTIONAL if (t // 3 + e) % 2 else 0)
                yield label, "fst" if t % 2 else UNWRITTEN, True, task, variant, "groups"


# levels: the passes the run chose (LEVELS).
Run = collections.namedtuple("Run", "status err table project settings document levels")


def wants_document(err):
    """Whether a check reads the result document: a Mantel test told as
    skipped in every pass or in one."""
    return any(what == MANTEL for what, _, _ in skipped_notices(err))


def run(program, base, label, form, structure, task, switches, projects=PROJECTS,
        section="samples"):
    """The Run of one case; switches an int (a variant) keeps the example's
    settings and statistics but the TaskNumber, the choice of passes
    (GROUP_LEVEL, GROUPS_ALONE) and ComputeConventionalFST=1
    (CONVENTIONAL). The result document is read only where a check needs
    it."""
    folder, name = projects[label][0], projects[label][1]
    work = tempfile.mkdtemp(dir=base)
    # The example's folder may hold a user's own run of it (the README's
    # first command leaves out.txt and the result folder): not copied, and
    # the table is written afresh.
    shutil.copytree(os.path.join(EXAMPLES, folder), os.path.join(work, "p"),
                    ignore=shutil.ignore_patterns("out.txt", "*.res"))
    work = os.path.join(work, "p")
    project = project_text(label, form, projects, structure, section)
    with open(os.path.join(work, name), "w") as f:
        f.write(project)
    ssdefs = os.path.join(work, "ssdefs.txt")
    if isinstance(switches, int):
        with open(ssdefs) as f:
            kept = [l for l in f.read().splitlines() if "_LEVEL" not in l.upper()]
        levels = LEVEL_VARIANTS.index(switches & (GROUP_LEVEL | GROUPS_ALONE))
        with open(ssdefs, "w") as f:
            f.write("\n".join([LEVELS[levels]] + kept) + "\n")
        settings = settings_text(folder, task)
        if switches & CONVENTIONAL:
            settings = re.sub(r"^ComputeConventionalFST=.*$", "ComputeConventionalFST=1",
                              settings, flags=re.M)
    else:
        conventional, pairwise, pi, levels = switches
        with open(ssdefs, "w") as f:
            f.write(LEVELS[levels] + "\n" + SSDEFS)
        settings = settings_text(folder, task, conventional, pairwise, pi)
    with open(os.path.join(work, "vxl_run.vxs"), "w") as f:
        f.write(settings)
    done = subprocess.run([program, name, "out.txt", "0", "1", "run_silent"], cwd=work,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=120)
    err = done.stderr.decode(errors="replace")
    table = ""
    if os.path.exists(os.path.join(work, "out.txt")):
        with open(os.path.join(work, "out.txt")) as f:
            table = f.read()
    document = None
    if wants_document(err):
        stem = os.path.splitext(name)[0]
        for ending in (".htm", ".xml"):
            path = os.path.join(work, stem + ".res", stem + ending)
            if os.path.exists(path):
                with open(path, encoding="latin-1") as f:
                    document = f.read()
    shutil.rmtree(os.path.dirname(work), ignore_errors=True)
    return Run(done.returncode, err, table, project, settings, document, LEVELS[levels])


def fault(outcome):
    status, err, table = outcome[:3]
    if status != 0:
        return "exit %d: %s" % (status, (err.strip().splitlines() or [""])[-1])
    for words in ("internal error", "out of memory"):
        if words in err:
            return "told of %s: %s" % (words, err.strip())
    if not table.endswith("\n") or len(table.splitlines()) != 2:
        return "a table other than a header and a line"
    return None


# What a run tells (told_faults; the module's docstring lists the checks).

SKIPPED = re.compile(r"^pellistrad: (?:TaskNumber (\d+) \([^)]*\)(?:, switched on by [^,]*,)?|"
                     r"(LocByLocAMOVA)=1 \([^)]*\)) is skipped( for [^:]*)?:.*$", re.M)
LOCUS_BY_LOCUS = "LocByLocAMOVA"
RY1 = "Correlation coefficient (rY1)"
# The anchor before the Mantel block of each pass in the result document.
MANTEL_BLOCK = re.compile(r'_(gr|pop)_dm_correl"')
NO_STRUCTURE = "but the project defines no structure ([[Structure]]): "
GROUP_LIST = re.compile(r"^\s*Group\s*=\s*\{(.*?)\}", re.I | re.M | re.S)
QUOTED = re.compile(r"([\"'])(.*?)\1")
SAMPLE_NAME = re.compile(r"^\s*SampleName\s*=\s*([\"'])(.*?)\1", re.I | re.M)


def skipped_notices(err):
    """(bit, where, line) of each notice that a bit, or the locus-by-locus
    AMOVA (LOCUS_BY_LOCUS for the bit), is skipped; where is empty for the
    whole run, else what the notice confines it to ("for the groups
    (GROUP_LEVEL)", "for the samples (POP_LEVEL)", "for sample \"A\" and 1
    other")."""
    return [(int(m.group(1)) if m.group(1) else m.group(2), (m.group(3) or "").strip(),
             m.group(0)) for m in SKIPPED.finditer(err)]


def repeated_lines(err):
    """The lines of standard error given more than once."""
    counts = collections.Counter(l for l in err.splitlines() if l.strip())
    return [l for l, n in counts.items() if n > 1]


class Context:
    """What a run asked for: its TaskNumber and switches, the project's data
    and design."""

    def __init__(self, project, settings, levels="POP_LEVEL"):
        self.values = {}
        for line in settings.splitlines():
            key, eq, value = line.partition("=")
            value = value.split("#")[0].strip()
            if eq and not line.lstrip().startswith("#") and value:
                self.values.setdefault(key.strip(), value)
        self.task = self.number("TaskNumber")

        def profile(key, usual):
            m = re.search(r"^\s*%s\s*=\s*\"?([\w.]+)" % key, project, re.I | re.M)
            return m.group(1).upper() if m else usual

        self.data_type = profile("DataType", "DNA")
        self.genotypic = profile("GenotypicData", "0") == "1"
        self.phase_known = not self.genotypic or profile("GameticPhase", "1") == "1"
        self.structure = any(h.lower() == "structure" for h in HEADING.findall(project))
        names = [m.group(2) for m in SAMPLE_NAME.finditer(project)]
        self.samples = set(names)
        self.pair_order = pair_order(project, names)
        # The names the pass of the groups gives the groups.
        groups = re.search(r"^\s*NbGroups\s*=\s*(\d+)", project, re.I | re.M)
        self.groups = set("Group%d" % (k + 1)
                          for k in range(int(groups.group(1)) if self.structure and groups else 0))
        # Both passes run, each on samples of its own.
        self.two_passes = (self.structure and "POP_LEVEL" in levels.split()
                           and "GROUP_LEVEL" in levels.split())
        mantel = re.search(r"^\s*\[\[Mantel\]\](.*)", project, re.I | re.M | re.S)
        form = re.search(r'^\s*YMatrix\s*=\s*"([^"]*)"', mantel.group(1), re.I | re.M) \
            if mantel else None
        # No section: the default Y, of pairwise FST.
        self.y_form = form.group(1).lower() if form else "fst"

    def number(self, key):
        try:
            return int(float(self.values.get(key, "0")))
        except ValueError:
            return 0

    def on(self, key):
        return self.number(key) != 0

    def bit(self, bit):
        return bool(self.task & bit)

    def pairwise(self):
        """The pairwise comparisons run: bit 1024, or the Mantel test's Y of
        FST switches it on."""
        return self.bit(PAIRWISE_FST) or self.bit(MANTEL) and self.y_form != "custom"

    def amova_pairs(self):
        """The AMOVA over haplotypes runs the pairwise comparisons too."""
        return (self.bit(512) and self.on("HaplAMOVA") and self.on("ComputeDeltaMuSqr")
                and self.structure)


def pair_order(project, names):
    """The names of the pairwise comparisons' samples, by number less one,
    in each pass (the prefix of its columns): the structure's samples as
    its groups list them, then the others in file order; the groups as
    the structure lists them."""
    section = STRUCTURE.search(project)
    groups = [[q.group(2) for q in QUOTED.finditer(g)]
              for g in GROUP_LIST.findall(section.group(0))] if section else []
    listed = []
    for name in (n for g in groups for n in g):
        if name in names and name not in listed:
            listed.append(name)
    return {"": listed + [n for n in names if n not in listed],
            "gr_": ["Group%d" % (k + 1) for k in range(len(groups))]}


def told(*bits):
    """The notice that one of the bits is skipped or cut short."""
    return r"^pellistrad: TaskNumber (%s) \(" % "|".join(str(b) for b in bits)


# Distances between haplotypes that could not be computed, or a matrix not
# used: the values built on them are NA.
DISTANCES = (r"could not be computed", r"is not used: ")
# The analyses whose columns the check knows, after the needs that the
# reference gives each column: (name, stem of the column without gr_,
# whether the run asks for it, the patterns of the notices that cover an NA
# there).
FAMILIES = (
    ("standard indices",
     re.compile(r"^((K|Ksd|H|Hsd|S|GW|GWsd|NGW|NGWsd|R|Rsd)_\d+|(mean|sd|tot)_(K|H|S|GW|NGW|R))$"),
     lambda c: c.bit(1), lambda c: (told(1),)),
    ("private sites", re.compile(r"^(prS_\d+|tot_S)$"),
     lambda c: c.bit(2), lambda c: (told(2),)),
    ("pi", re.compile(r"^(Pi_\d+|(mean|sd)_Pi)$"),
     lambda c: c.bit(2) and c.data_type == "DNA", lambda c: (told(2, 64, 16384),) + DISTANCES),
    ("Tajima's D", re.compile(r"^(D_\d+|(mean|sd)_D)$"),
     lambda c: c.bit(64) and c.data_type in ("DNA", "RFLP") and c.phase_known,
     lambda c: (told(64),)),
    ("Fu's FS", re.compile(r"^(FS_\d+|(mean|sd)_FS)$"),
     lambda c: c.bit(16384) and c.data_type in ("DNA", "RFLP") and c.phase_known,
     lambda c: (told(16384),)),
    # A sample without two neighbouring polymorphic loci reads NA in
    # mean_adj_D'_i and mean_adj_R2_i untold: left out.
    ("linkage", re.compile(r"^((mean_|adj_|flank_)(D'|R2)_\d+)$"),
     lambda c: (c.bit(16) and c.on("ComputeDvalues") and c.phase_known
                and c.data_type != "FREQUENCY"), lambda c: (told(16),)),
    ("AMOVA", re.compile(r"^(FIS|FST|FCT|FSC|FIT)$"),
     lambda c: c.structure and (c.bit(512) and (c.on("HaplAMOVA") or c.on("LocByLocAMOVA"))
                                or c.bit(1024) and c.on("LocByLocAMOVA")),
     lambda c: (told(512, 1024), r"^pellistrad: LocByLocAMOVA=1 ",
                r"the AMOVA indices are NA") + DISTANCES),
    # The comparisons that bit 1024 runs, or else the AMOVA; the notices of
    # distances that cover a pair are pair_covers'.
    ("pairwise FST", re.compile(r"^FST_\d+_\d+$"),
     lambda c: (c.on("PrintFstVals")
                and (c.on("ComputePairwiseFST") or c.on("PrintMissIntermatchs"))
                and (c.pairwise() or c.amova_pairs())),
     lambda c: (told(1024 if c.pairwise() else 512),)),
    ("pairwise PI", re.compile(r"^PI_\d+_\d+$"),
     lambda c: c.on("PrintMissIntermatchs") and (c.pairwise() or c.amova_pairs()),
     lambda c: (told(1024 if c.pairwise() else 512),)),
    ("pairwise (dmu)2", re.compile(r"^DMUSQ_\d+_\d+$"),
     lambda c: c.on("ComputeDeltaMuSqr") and (c.pairwise() or c.amova_pairs()),
     lambda c: (told(1024 if c.pairwise() else 512),)),
)
# Bits whose columns no other analysis fills: a notice that such a bit is
# skipped in the whole run, or in the pass of the groups, is false beside
# a value in one of them. The pairwise comparisons and the AMOVA fill each
# other's columns where the other switch runs them.
EXCLUSIVE = {
    1: ("standard indices", lambda c: False),
    2: ("private sites", lambda c: False),
    16: ("linkage", lambda c: False),
    64: ("Tajima's D", lambda c: False),
    16384: ("Fu's FS", lambda c: False),
    512: ("AMOVA", lambda c: c.pairwise() and c.on("LocByLocAMOVA")),
    1024: ("pairwise FST", lambda c: c.amova_pairs()),
    LOCUS_BY_LOCUS: ("AMOVA", lambda c: c.bit(512) and c.on("HaplAMOVA")),
}


PAIR = re.compile(r"^(gr_)?(FST|PI|DMUSQ)_(\d+)_(\d+)$")


def pair_covers(context, name):
    """The notices of distances that cover an NA in the pairwise column
    name: its own pair's, or every pair's of its pass, or a matrix not
    used. None covers (δμ)², which takes no distance."""
    m = PAIR.match(name)
    if not m or m.group(2) == "DMUSQ":
        return ()
    prefix = m.group(1) or ""
    what = "groups" if prefix else "samples"
    order = context.pair_order[prefix]
    later, earlier = int(m.group(3)), int(m.group(4))
    covers = (r"could not be computed: AMOVA indices and FST and PI between %s are NA$" % what,
              r"^pellistrad: the distance matrix .* is not used: .*: the values computed from its "
              r"distances are NA$")
    if later <= len(order):
        covers += (r'distances of %s "%s" and "%s" could not all be computed: FST and PI between '
                   r"the two %s are NA$" % (what, re.escape(order[later - 1]),
                                            re.escape(order[earlier - 1]), what),)
    return covers


def family(name):
    stem = name[3:] if name.startswith("gr_") else name
    for fam in FAMILIES:
        if fam[1].match(stem):
            return fam
    return None


def columns(table):
    """(name, value) of the line's columns."""
    lines = table.splitlines()
    return list(zip(lines[0].split("\t"), lines[1].split("\t"))) if len(lines) == 2 else []


def in_groups(where):
    """Whether a notice is confined to the pass of the groups."""
    return where.startswith(("for the groups", "for group "))


def in_samples(where):
    """Whether a notice is confined to the pass of the samples."""
    return where == "for the samples (POP_LEVEL)"


def in_pass(where, column):
    """Whether a column is one of the passes a notice is about: all for
    the whole run, else those of its pass."""
    return not where or column.startswith("gr_") == in_groups(where)


def mantel_passes(document):
    """The passes ("groups", "samples") whose Mantel block in the result
    document prints its rY1."""
    marks = list(MANTEL_BLOCK.finditer(document))
    ran = set()
    for k, m in enumerate(marks):
        end = marks[k + 1].start() if k + 1 < len(marks) else len(document)
        if RY1 in document[m.end():end]:
            ran.add("groups" if m.group(1) == "gr" else "samples")
    return ran


def told_twice(err):
    """A line of standard error given twice, or an analysis told skipped on
    two lines of the whole run or of the groups; a cause in one sample or
    group may differ from another's."""
    faults = ["the line %r given %d times" % (l, err.count(l + "\n")) for l in repeated_lines(err)]
    scopes = collections.defaultdict(list)
    for bit, where, line in skipped_notices(err):
        if not where or where.startswith("for the groups") or in_samples(where):
            scopes[bit, where].append(line)
    faults += ["%s told skipped on %d lines: %s" % (bit, len(lines), " / ".join(lines))
               for (bit, _), lines in scopes.items() if len(lines) > 1]
    return faults


def false_skips(context, cols, err, document):
    """Notices that an analysis was skipped where the line or the result
    document holds its result in the pass they are about, that name a pass
    the run does not have beside another, or that name what the project
    has as missing."""
    faults = []
    for bit, where, line in skipped_notices(err):
        if not context.structure and in_groups(where):
            faults.append("told of a pass of the groups, where the project defines no "
                          "structure: %s" % line)
        if in_samples(where) and not context.two_passes:
            faults.append("told of the pass of the samples in a run of one pass: %s" % line)
        whole_pass = not where or in_samples(where) or where.startswith("for the groups")
        if bit == MANTEL and whole_pass and document and RY1 in document:
            ran = mantel_passes(document)
            if not where or ("groups" if in_groups(where) else "samples") in ran:
                faults.append("told skipped while the result document prints its %s%s: %s"
                              % (RY1, " in that pass" if where else "", line))
        if bit in EXCLUSIVE and (not where or in_groups(where) or in_samples(where)):
            name, other_route = EXCLUSIVE[bit]
            held = [(c, v) for c, v in cols if (family(c) or ("",))[0] == name and v != "NA"
                    and in_pass(where, c)]
            if held and not other_route(context):
                faults.append("told skipped while the line holds %s = %s: %s"
                              % (held[0][0], held[0][1], line))
        label = re.search(r'used label "(.*)" \(UsedYMatrixLabels\) names no (sample|group)',
                          line)
        if label and label.group(1) in (context.samples if label.group(2) == "sample"
                                        else context.groups):
            faults.append("told that a %s of the project names no %s: %s"
                          % (label.group(2), label.group(2), line))
    return faults


def untold_na(context, cols, err):
    """Columns of an analysis the run asks for that read NA without a
    notice that covers them."""
    lines = [l for l in err.splitlines() if l.strip()]
    no_groups = not context.structure and any(
        NO_STRUCTURE in l and "group columns are NA" in l for l in lines)
    faults = []
    for name, value in cols:
        fam = family(name)
        if value != "NA" or not fam or not fam[2](context):
            continue
        prefix = "gr_" if name.startswith("gr_") else ""
        if prefix and no_groups:
            continue
        if name in (prefix + "mean_FS", prefix + "sd_FS") and any(
                v in ("0", "3.40282e+38") for c, v in cols if c.startswith(prefix + "FS_")):
            continue  # the mean beside a mark
        covers = fam[3](context) + pair_covers(context, name)
        if not any(re.search(p, l) for p in covers for l in lines):
            faults.append("%s NA (%s asked for) without a notice" % (name, fam[0]))
    return faults


def told_faults(outcome):
    """What the run tells wrongly, one text a fault."""
    context = Context(outcome.project, outcome.settings, outcome.levels)
    cols = columns(outcome.table)
    return (told_twice(outcome.err) + false_skips(context, cols, outcome.err, outcome.document)
            + untold_na(context, cols, outcome.err))


def failure(outcome):
    """Why a run fails the table, or None."""
    why = fault(outcome)
    if why:
        return why
    told = told_faults(outcome)
    return "; ".join(told) if told else None


def pairs_differ(amova, pairwise):
    """The pairwise columns in which the comparisons of the AMOVA (bit 512)
    and those of bit 1024, of one project and settings, differ: a pair has
    its value, or NA, whichever bit compares it."""
    a, b = dict(columns(amova.table)), dict(columns(pairwise.table))
    return ["%s is %s under bit 512 and %s under bit 1024" % (name, a[name], b.get(name))
            for name, _ in columns(amova.table) if PAIR.match(name) and a[name] != b.get(name)]


# Distances that cannot be computed, or a given matrix that cannot be used:
# a few projects, each with (δμ)² asked for or not, under the switches of
# the comparisons, compared by bit 512 (the AMOVA over haplotypes) and by
# bit 1024. Each run is judged as the table's runs are, and where the AMOVA
# compares the pairs its line's pairwise columns must be those of bit 1024.
DNA_PROFILE = ("[Profile]\n\tTitle=\"%s\"\n\tNbSamples=%d\n\tGenotypicData=0\n\tDataType=DNA\n"
               "\tLocusSeparator=NONE\n\tMissingData='?'\n[Data]\n\t[[Samples]]\n")


def samples_text(samples):
    """The [[Samples]] entries of (name, [(id, count, data)]) in order."""
    text = ""
    for name, copies in samples:
        text += '\t\tSampleName="%s"\n\t\tSampleSize=%d\n\t\tSampleData={\n' % (
            name, sum(c for _, c, _ in copies))
        text += "".join("\t\t\t%s\t%d\t%s\n" % copy for copy in copies) + "\t\t}\n"
    return text


def structure_text(groups):
    return ('\t[[Structure]]\n\t\tStructureName="s"\n\t\tNbGroups=%d\n' % len(groups) +
            "".join("\t\tGroup={%s}\n" % " ".join('"%s"' % n for n in g) for g in groups))


# Four samples in two groups: ACGT and TGCA, four sites apart, have no
# Jukes-Cantor distance, so the pairs across the groups have none; those
# within a group have all theirs.
DIVERGENT = [("A", [("a1", 1, "ACGT"), ("a2", 1, "ACGA")]),
             ("B", [("b1", 1, "ACGT"), ("b2", 1, "ACCT")]),
             ("C", [("c1", 1, "TGCA"), ("c2", 1, "TGCC")]),
             ("D", [("d1", 1, "TGCA"), ("d2", 1, "TGAA")])]
# Every pair holds such a distance, and so does each sample but A.
SATURATING = [("A", [("a1", 2, "ACGT"), ("a2", 2, "ACGA")]),
              ("B", [("b1", 2, "TGCA"), ("b2", 2, "TGCT")]),
              ("C", [("a1", 3, ""), ("b1", 1, "")])]


def haplist_with(old, new):
    """examples/dna_haplist with a line of its matrix written otherwise."""
    with open(os.path.join(EXAMPLES, "dna_haplist", "dna_haplist.vxp")) as f:
        text = f.read()
    assert text.count(old) == 1, old
    return text.replace(old, new)


DISTANCE_PROJECTS = {
    # label: project text, whether its distances are computed (else given)
    "divergent groups": (DNA_PROFILE % ("dna", 4) + samples_text(DIVERGENT)
                         + structure_text([["A", "B"], ["C", "D"]]), True),
    "divergent groups listed otherwise": (DNA_PROFILE % ("dna", 4) + samples_text(DIVERGENT)
                                          + structure_text([["C"], ["A", "D"], ["B"]]), True),
    "saturating, no structure": (DNA_PROFILE % ("dna", 3) + samples_text(SATURATING), True),
    "negative matrix distance": (haplist_with("\t\t\t1 2 0\n", "\t\t\t1 -2 0\n"), False),
    "matrix without a label": (haplist_with("h1 h2 h3 h4 h5", "h1 h2 h3 h4 h9"), False),
}


def distance_cases():
    """(label, TaskNumber, (ComputePairwiseFST, PrintMissIntermatchs),
    ComputeDeltaMuSqr) of the table of distances."""
    for label in DISTANCE_PROJECTS:
        for switches in ((1, 0), (0, 1), (1, 1)):
            for delta_mu in (0, 1):
                for task in (512, 1024):
                    yield label, task, switches, delta_mu


# Both passes: the pairs of the groups are compared too.
DISTANCE_LEVELS = "POP_LEVEL GROUP_LEVEL"


def run_distance(program, base, label, task, switches, delta_mu):
    """The Run of a case of the table of distances, on the settings of
    examples/dna_gene_copies."""
    project, computed = DISTANCE_PROJECTS[label]
    work = tempfile.mkdtemp(dir=base)
    with open(os.path.join(EXAMPLES, "dna_gene_copies", "vxl_run.vxs")) as f:
        settings = f.read()
    for key, value in (("TaskNumber", task), ("HaplAMOVA", 1), ("ComputeDeltaMuSqr", delta_mu),
                       ("ComputePairwiseFST", switches[0]),
                       ("PrintMissIntermatchs", switches[1]), ("PrintFstVals", 1),
                       ("ComputeDistanceMatrixAMOVA", int(computed)),
                       ("DistanceMethodAMOVA", 1), ("NumPermutationsFST", 0),
                       ("NumPermutationsAMOVA", 0)):
        settings, n = re.subn(r"^%s=.*$" % key, "%s=%s" % (key, value), settings, flags=re.M)
        assert n == 1, key
    for name, text in (("p.vxp", project), ("vxl_run.vxs", settings),
                       ("ssdefs.txt", DISTANCE_LEVELS + "\nGLOBAL_FSTAT PAIRWISE_FST "
                                      "PAIRWISE_PI PAIRWISE_DMUSQR\n")):
        with open(os.path.join(work, name), "w") as f:
            f.write(text)
    done = subprocess.run([program, "p.vxp", "out.txt", "0", "1", "run_silent"], cwd=work,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=120)
    table = ""
    if os.path.exists(os.path.join(work, "out.txt")):
        with open(os.path.join(work, "out.txt")) as f:
            table = f.read()
    shutil.rmtree(work, ignore_errors=True)
    return Run(done.returncode, done.stderr.decode(errors="replace"), table, project, settings,
               None, DISTANCE_LEVELS)


def run_distances(args, base):
    table = [c for k, c in enumerate(distance_cases()) if k % args.every == 0]
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
        runs = {c: pool.submit(run_distance, args.program, base, *c) for c in table}
        for case, future in runs.items():
            label, task, switches, delta_mu = case
            outcome = future.result()
            why = failure(outcome)
            other = runs.get((label, 1024, switches, delta_mu))
            context = Context(outcome.project, outcome.settings, outcome.levels)
            if not why and task == 512 and other and context.amova_pairs():
                why = "; ".join(pairs_differ(outcome, other.result())) or None
            if why:
                failures += 1
                print("FAIL %s, TaskNumber %d, ComputePairwiseFST=%d PrintMissIntermatchs=%d "
                      "ComputeDeltaMuSqr=%d: %s" % ((label, task) + switches + (delta_mu, why)))
    return len(table), failures


def run_bits(args, base):
    table = [c for k, c in enumerate(bit_cases()) if k % args.every == 0]
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
        runs = [(c, pool.submit(run, args.program, base, c[0], c[1], c[2], c[3], c[4],
                                EXAMPLE_PROJECTS, c[5])) for c in table]
        for (label, form, structure, task, variant, section), future in runs:
            why = failure(future.result())
            if why:
                failures += 1
                levels = LEVEL_VARIANTS.index(variant & (GROUP_LEVEL | GROUPS_ALONE))
                print("FAIL %s%s%s, TaskNumber %d, %s%s: %s"
                      % (label, " with a Mantel section" if form == "fst" else
                         " with a Mantel section without YMatrix" if form == UNWRITTEN else "",
                         " naming the groups" if section == "groups"
                         else "" if structure else " without its structure", task,
                         LEVELS[levels],
                         ", ComputeConventionalFST=1" if variant & CONVENTIONAL else "", why))
    return len(table), failures


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--program")
    ap.add_argument("-j", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--every", type=int, default=1)
    ap.add_argument("--bits", action="store_true")
    ap.add_argument("--self-test", action="store_true", help="run the tables' own checks")
    args = ap.parse_args(argv)
    if args.self_test:
        sys.path.insert(0, HERE)
        import combinations_checks  # noqa: F401  (beside this file)
        result = unittest.main(module="combinations_checks", argv=["combinations"], exit=False)
        return 0 if result.result.wasSuccessful() else 1
    if not args.program:
        ap.error("--program is needed")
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
        count, failures = run_distances(args, base)
        with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
            runs = []
            for label, form, structure, task, sw, section in table:
                # The run without the Mantel test asks for the pairwise FST
                # that its Y would switch on.
                plain = task | (PAIRWISE_FST if form != "custom" else 0)
                runs.append(((label, form, structure, task, sw, section),
                             pool.submit(run, args.program, base, label, form, structure,
                                         task | MANTEL, sw, PROJECTS, section),
                             pool.submit(run, args.program, base, label, form, structure,
                                         plain, sw, PROJECTS, section)))
            for case, with_mantel, without in runs:
                a, b = with_mantel.result(), without.result()
                why = failure(a) or failure(b)
                if not why and a.table != b.table:
                    why = "the line differs from that without 65536:\n    %s\n    %s" % (
                        a.table.splitlines()[-1], b.table.splitlines()[-1])
                if why:
                    failures += 1
                    label, form, structure, task, (c, p, i, g), section = case
                    print("FAIL %s%s, Y %s%s, TaskNumber %d|65536, ComputeConventionalFST=%d "
                          "ComputePairwiseFST=%d PrintMissIntermatchs=%d, %s: %s"
                          % (label, "" if structure else " without a structure",
                             form or "(no section)",
                             " naming the groups" if section == "groups" else "", task, c, p, i,
                             LEVELS[g], why))
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print("%d cases, %d failed" % (len(table) + count, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
