#!/usr/bin/env python3
"""Sweep of damaged examples.

Takes every shipped example (examples/*/: the project files, the EXTERN files
they name, the settings and statistics files), damages its copies one
operator at a time (lines deleted, duplicated, swapped, cut after; numbers
replaced; sizes and counts changed; odd characters in names; braces removed;
keywords misspelt; each key line misspelt, written again with another value
or moved to another part; CRLF, BOM, no final line break), runs the program
on each copy in a private folder and sorts every run into one of four
classes:

  refused    exit 1 and exactly one line on standard error that names the
             damaged file and a quoted sample, section or matrix, or a line
             ("line <N>");
  told       exit 0 and at least one line on standard error;
  unchanged  exit 0, nothing on standard error, and the table line of the
             intact copy, byte for byte;
  valid      exit 0, nothing on standard error, another line, where a named
             rule (VALID_RULES) says the operator gives a valid project.

Anything else fails the sweep: another exit status, a signal, a hang, a
sanitizer report, a table left with a partial line or without its earlier
line, a refusal that does not say where.

Two operators damage the lines themselves, in every file: "long-line" puts
a comment line longer than a line may hold (1001099 characters) after each
line, and "inner-cr" writes a line after the one before it past a lone CR
(a comment or a key, then the next key). Each run is told or refused
naming the file and the line, or unchanged where nothing was lost.

Two operators are no damage but a property: "split" writes the count of one
haplotype of a sample over two lines of that sample under its identifier
(the second with or without the content, after the sample's last line; an
individual with both its gamete lines). An identifier is one haplotype, so
its run must be "unchanged"; any other class fails it. "blank-between" puts
a line without data (empty, blanks only, or a comment) between the two
gamete lines of every individual of a genotypic project: such lines are
skipped, so its run must be "unchanged" too.

Seven operators write the forms of a line that a reader could pass over
or read in part. Each damaged copy must be refused or told: a silent run
fails it, even one that keeps the intact line. "section-twice" writes each
section that a project holds once again after itself, the same and with
one value changed; "second-key" puts the first, the next and the last key
of a part onto a key line (taken off their own lines) and leaves a word or
a number after a value; "value-out-of-list" gives a key of a list (DataType,
LocusSeparator, Frequency, LabelPosition) a value that merely holds one of
its words, and RecessiveAllele a value that is no quoted word, added to
profiles that leave these keys out; "key-two-words" writes a key line as
words and its value, without "=". The valid ones must keep the intact
line: "second-key" with a comment after a value; "quoted-words" puts the
words of headings and keys into a title, a section's name and a sample's
name (renamed wherever it is named), and writes key words as an
identifier or a STANDARD allele on every data line; "key-before-heading"
puts HaplListName just before its heading, after [Data] and after a
distance matrix; "dna-lower-case" lower-cases every DNA sequence, and
every other one, of the project and of each file it names after EXTERN;
"mantel-section" adds a Mantel section of each form of Y to a project of
samples and a structure, or puts it in place of the project's own, which
only the Mantel test reads and whose values no column holds. Cut from a
project whose settings ask for the Mantel test, the run may tell it, but
its line stays the intact one.

Five operators write the lines that open and close every block (sample
data, haplotype list, matrices, groups, label lists). "brace-open-items"
moves the block's first items onto the line of its '{', on the key line or
after a '{' on a line of its own, and "brace-after-last" its '}' after its
last items: each must keep the intact line. "brace-close-text" leaves a
word, a '}', a key, a heading or a quoted name after its '}' (refused) or
a comment (the intact line); "brace-missing" comments its '}' out, so that
the next heading or key line, or the end of the file, ends the block: it
must be refused or told. "brace-external" moves a block (sample data,
haplotype list, matrices) into a file named after EXTERN: the intact line,
also with a comment after its '}', and refused, naming that file and its
line, with a line of its items again after the '}'.

"list-separators" writes the names of every Group and Mantel label list
in single quotes (the intact line), and puts a ';', a ',' or a word
without quotes between the first two (refused).

The program must draw the same numbers in every run (the replaying build,
pellistrad_seeded), or "unchanged" could not be told from a new draw.

Whole sweep (from the source folder, after a build):
    python3 tests/sweep/sweep.py --program build/pellistrad_seeded -j 8
A seeded part:      ... --seed 7 --fraction 0.1   (or --limit 300)
One operator:       ... --operator split   (several: --operator long-line,inner-cr)
Failing copies:     ... --keep /tmp/sweep-failures   (each with why.txt)
The settings and statistics files damaged too:  ... --settings  (alone: --only-settings)
The sweep's own checks:  python3 tests/sweep/sweep.py --self-test
CTest runs the own checks and a seeded part (Sweep.* in CMakeLists.txt).
"""

import argparse
import collections
import concurrent.futures
import hashlib
import itertools
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

# A line already in the table: every run must leave it whole.
EARLIER = "earlier\tline\n"

SETTINGS_FILES = ("vxl_run.vxs", "ssdefs.txt", "glbstreams.txt")

# Counts of the long analyses, lowered in every copy (intact and damaged
# alike) so that a run takes a fraction of a second.
LOWERED = {
    "MarkovChainStepsHW": "2000",
    "MarkovChainDememorisationStepsHW": "200",
    "MarkovChainStepsLD": "2000",
    "MarkovChainDememorisationStepsLD": "200",
    "NumPermutPopDiff": "1000",
    "NumDememoPopDiff": "100",
    "NumPermutationsAMOVA": "100",
    "NumPermutationsFST": "20",
    "NumPermMantel": "100",
    "NumSimulFuTest": "100",
    "NumIterationsNeutralityTests": "100",
    "NumBootExpDem": "10",
    "NumberOfSimsForFDist2": "1000",
    "GibbsBurnIn": "1000",
    "GibbsNumSamples": "100",
    "GibbsSamplingInterval": "10",
}

REPLACEMENTS = ("0", "-1", "1.5", "1e9", "2147483648", "abc", "", "NaN")
ODD_CHARACTERS = ('"', "\t", "\xe9", "{", "}", "'")
INT_MAX = 2**31 - 1

SANITIZER = re.compile(
    r"(AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|MemorySanitizer|"
    r"ThreadSanitizer|runtime error:)")
NUMBER = re.compile(r"(?<![\w.+-])[-+]?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?(?![\w.])")
QUOTED = re.compile(r'"[^"\n]*"')


# ---------------------------------------------------------------- reading


def cut_comment(text):
    at = text.find("#")
    return text if at < 0 else text[:at]


def mask_quoted(text):
    """text with the insides of double quotes blanked, same length."""
    return QUOTED.sub(lambda m: '"' + " " * (len(m.group()) - 2) + '"', text)


class Line:
    """What the sweep knows of one line of a project file."""

    def __init__(self, number, text):
        self.number = number  # 1-based
        self.text = text  # without its line break
        self.code = cut_comment(text)
        self.section = ""  # profile, data, haplotypes, matrix, samples, structure, mantel
        self.key = ""  # lower-case keyword before "=", if any
        self.block = ""  # lower-case keyword of the {...} block the line is in
        self.row = -1  # row of a matrix block (labels excluded)
        self.sample_rel = False  # a line of a sample of relative frequencies


class Project:
    """The lines of a project file with their context, and its profile."""

    def __init__(self, text):
        self.text = text
        raw = text.split("\n")
        if raw and raw[-1] == "":
            raw.pop()
        self.lines = [Line(i + 1, t.rstrip("\r")) for i, t in enumerate(raw)]
        self.data_type = "STANDARD"
        self.genotypic = False
        self.relative = False
        self.label_line = False  # distance matrix labels on a line of their own
        section, block, row = "", "", -1
        for line in self.lines:
            up = line.code.upper()
            for marker, name in (("[PROFILE]", "profile"), ("[DATA]", "data"),
                                 ("HAPLOTYPEDEFINITION", "haplotypes"),
                                 ("DISTANCEMATRIX", "matrix"), ("[SAMPLES]", "samples"),
                                 ("[STRUCTURE]", "structure"), ("[MANTEL]", "mantel")):
                if marker in up and not block:
                    section = name
            line.section = section
            m = re.match(r"\s*([A-Za-z]+)\s*=", line.code)
            if m and not block:
                line.key = m.group(1).lower()
                value = line.code[m.end():].strip().upper()
                if line.key == "datatype":
                    self.data_type = value.strip('"')
                elif line.key == "genotypicdata":
                    self.genotypic = value == "1"
                elif line.key == "frequency":
                    self.relative = value == "REL"
                elif line.key == "labelposition":
                    self.label_line = value == "LINE"
                if "{" in line.code and "}" not in line.code:
                    block, row = line.key, -1
                continue
            if block:
                if "}" in line.code:
                    block = ""
                    continue
                line.block = block
                if line.code.strip():
                    if block == "matrixdata" and self.label_line and row == -1 and \
                            not NUMBER.search(line.code):
                        line.row = -1  # the labels
                        row = 0
                        continue
                    if row == -1:
                        row = 0
                    line.row = row
                    row += 1
                    line.sample_rel = block == "sampledata" and self.relative

    def tokens(self, line):
        """The numeric tokens of a line: (start, end, text, kind)."""
        masked = mask_quoted(line.code)
        found = []
        for m in NUMBER.finditer(masked):
            found.append([m.start(), m.end(), m.group(), "other"])
        if not found:
            return []
        if line.key:
            for t in found:
                t[3] = "key:" + line.key
        elif line.block in ("matrixdata", "distmatmantel"):
            # A row r holds r+1 numbers, the last on the diagonal.
            for i, t in enumerate(found):
                t[3] = "diagonal" if i == len(found) - 1 and i == line.row else "distance"
        elif line.block == "sampledata":
            words = masked.split()
            lead = words and not NUMBER.fullmatch(words[0])  # an identifier leads the line
            for t in found:
                fields = len(masked[:t[0]].split())
                if lead and fields == 1:
                    t[3] = "frequency" if line.sample_rel else "count"
                elif self.data_type == "MICROSAT":
                    t[3] = "allele"
                elif self.data_type == "RFLP":
                    t[3] = "sites"
        elif line.block == "hapllist" and self.data_type == "RFLP":
            for t in found:
                t[3] = "sites"
        return [tuple(t) for t in found]

    def defined_once(self, line):
        """No other data line gives content under the identifier of line:
        a change of its alleles changes one haplotype or individual only."""
        words = line.code.split()
        if not line.block or not words:
            return False
        if not (re.match(r"[A-Za-z_]", words[0]) and len(words) > 1 and NUMBER.fullmatch(words[1])):
            return True  # no identifier and count: an entry of a list, or a second gamete
        for other in self.lines:
            w = other.code.split()
            if other is not line and other.block and len(w) >= 3 and w[0] == words[0]:
                return False
        return True

    def optional_rest(self, index):
        """Every line after index (0-based) that holds more than a comment
        starts with a structure or Mantel section, and index is in no block."""
        line = self.lines[index]
        if line.block or ("{" in line.code and "}" not in line.code):
            return False
        for other in self.lines[index + 1:]:
            if other.code.strip():
                up = other.code.upper()
                return "[STRUCTURE]" in up or "[MANTEL]" in up
        return False

    def sample_of(self, line):
        """The frequencies and the line of SampleSize of the sample of a line."""
        start = line.number - 1
        while start > 0 and self.lines[start].key != "samplename":
            start -= 1
        size_line, freqs = None, []
        for other in self.lines[start + 1:]:
            if other.key == "samplename":
                break
            if other.key == "samplesize":
                size_line = other
            if other.sample_rel:
                fs = [t for t in self.tokens(other) if t[3] == "frequency"]
                freqs += [float(t[2]) for t in fs]
        return size_line, freqs


# ---------------------------------------------------------------- rules

# Operators whose result is a valid project, decided from the operator and
# its context alone. A run of such a copy may change the line silently.


def plain_integer(text):
    return re.fullmatch(r"\d+", text) is not None and int(text) <= INT_MAX


def finite_non_negative(text):
    try:
        value = float(text)
    except ValueError:
        return False
    return math.isfinite(value) and value >= 0


def rel_size_consistent(freqs, size_text):
    """A size whose every frequency times it is a whole count, the counts
    summing to the size: no rounding, no adjustment."""
    if not plain_integer(size_text) or int(size_text) == 0 or not freqs:
        return False
    n = int(size_text)
    counts = [f * n for f in freqs]
    if any(abs(c - round(c)) > 1e-9 for c in counts):
        return False
    return sum(round(c) for c in counts) == n


VALID_RULES = {
    "phase-flag": "GameticPhase set to the other of 0 and 1: same data, phase known or not",
    "recessive-flag": "RecessiveData set to the other of 0 and 1",
    "microsat-allele": "a microsatellite allele replaced by another whole number of int range",
    "distance": "an off-diagonal distance replaced by another finite non-negative number",
    "relative-size": "SampleSize of relative frequencies replaced by a size that makes every "
                     "count whole and the counts sum to it",
    "allele": "an allele replaced by another allele of the data type, in a haplotype or "
              "individual defined on that line only",
    "sites": "RFLP sites replaced by as many other 0/1 sites",
    "optional-sections-cut": "the file cut before a structure or Mantel section, which a "
                             "project may leave out",
    "group-order": "two whole Group lines of one structure swapped: the group columns follow "
                   "the structure's order",
    "cell-decimal": "a distance written in another decimal spelling (1.5e3, +2, .5, 5.), which "
                    "is that number",
    "standard-case": "a STANDARD allele written in the other case, another allele name, in a "
                     "haplotype or individual defined on that line only",
}


def line_rule(project, op, i):
    """The rule of a line operator at index i (0-based), if any."""
    if op == "cut-after" and project.optional_rest(i):
        return "optional-sections-cut"
    if op == "swap-next" and i + 1 < len(project.lines):
        pair = project.lines[i:i + 2]
        if all(l.section == "structure" and l.key == "group" and "{" in l.code and
               "}" in l.code for l in pair):
            return "group-order"
    return None


def number_rule(project, line, kind, new):
    if kind == "key:gameticphase" and new in ("0", "1"):
        return "phase-flag"
    if kind == "key:recessivedata" and new in ("0", "1"):
        return "recessive-flag"
    if kind == "allele" and plain_integer(new):
        return "microsat-allele"
    if kind == "distance" and finite_non_negative(new):
        return "distance"
    if kind == "sites" and re.fullmatch(r"[01]+", new):
        old = [t[2] for t in project.tokens(line) if t[3] == "sites"]
        if any(len(o) == len(new) for o in old):
            return "sites"
    if kind == "key:samplesize" and project.relative:
        _, freqs = project.sample_of(line)
        if rel_size_consistent(freqs, new):
            return "relative-size"
    return None


# ---------------------------------------------------------------- operators


class Case:
    def __init__(self, example, file, op, line, detail, data, rule=None, keep_line=False,
                 must_tell=False, keep_columns=False, others=None):
        self.example, self.file, self.op, self.line = example, file, op, line
        self.detail, self.data, self.rule = detail, data, rule
        self.others = others or {}  # the other files the case changes, by name
        self.keep_line = keep_line  # the run must give the intact line, silently
        self.must_tell = must_tell  # the run must be refused or told
        self.keep_columns = keep_columns  # the run must give the intact line, told or not

    def label(self):
        where = "line %d" % self.line if self.line else "whole file"
        return "%s/%s %s %s %s" % (self.example, self.file, self.op, where, self.detail)


def joined(lines, ending):
    return "".join(t + "\n" for t in lines) if ending else "\n".join(lines)


def line_operators(texts):
    n = len(texts)
    for i in range(n):
        yield "delete", i, "", texts[:i] + texts[i + 1:]
        yield "duplicate", i, "", texts[:i + 1] + texts[i:]
        if i + 1 < n:
            yield "cut-after", i, "", texts[:i + 1]
            if texts[i] != texts[i + 1]:
                yield "swap-next", i, "", texts[:i] + [texts[i + 1], texts[i]] + texts[i + 2:]


# A comment line of one character more than a line may hold. A case's text
# holds the mark in its place, and the line is written for the run alone:
# thousands of copies of it would not fit in memory.
LONG_LINE = "#" + "x" * 1001099
LONG_LINE_MARK = "#\0long-line\0"


def written(text):
    """The bytes a copy's text is written as."""
    return text.replace(LONG_LINE_MARK, LONG_LINE).encode("latin-1")


def line_form_cases(example, name, texts):
    """The operators on the lines themselves: "long-line" after each line,
    and "inner-cr", each line that holds more than a comment written after
    the line before it past a CR. Neither changes what the file means: no
    rule makes another line valid."""
    for at in range(1, len(texts) + 1):
        data = joined(texts[:at] + [LONG_LINE_MARK] + texts[at:], True)
        yield Case(example, name, "long-line", at + 1, "after line %d" % at, data)
    for i in range(len(texts) - 1):
        before, after = texts[i], texts[i + 1]
        if not before.strip() or not cut_comment(after).strip():
            continue
        kind = "key" if cut_comment(before).strip() else "comment"
        data = joined(texts[:i] + [before + "\r" + after] + texts[i + 2:], True)
        yield Case(example, name, "inner-cr", i + 1, "%s, CR, next line" % kind, data)


def replaced_at(texts, i, start, end, new):
    t = texts[i]
    return texts[:i] + [t[:start] + new + t[end:]] + texts[i + 1:]


ALLELES = {"DNA": "ACGT", "RFLP": "01"}


def allele_change(project, line):
    """The position of the last allele of a data line and another allele."""
    if line.block not in ("sampledata", "hapllist") or not line.code.strip():
        return None
    masked = mask_quoted(line.code)
    words = list(re.finditer(r"\S+", masked))
    if project.data_type in ALLELES:
        letters = ALLELES[project.data_type]
        if not words:
            return None
        w = words[-1]
        text = w.group()
        if len(text) < 2 or any(c not in letters + "?-." for c in text):
            return None
        for k in range(len(text) - 1, -1, -1):
            if text[k] in letters:
                other = letters[(letters.index(text[k]) + 1) % len(letters)]
                return w.start() + k, w.start() + k + 1, other
        return None
    if project.data_type == "STANDARD":
        for w in reversed(words):
            if re.fullmatch(r"[A-Za-z]", w.group()) and words.index(w) > 0:
                other = "Z" if w.group() != "Z" else "Y"
                return w.start(), w.end(), other
    return None


# Spellings of a matrix cell: hexadecimal, infinities and NaN are no
# numbers (refused), 1e-400 is too small for a real number (told), the
# others are decimal spellings of a number.
CELL_SPELLINGS = ("0x10", "0X1", "0x1p4", "1e-400", "inf", "nan", "1.5e3", "+2", ".5", "5.")
DECIMAL_CELLS = {"1.5e3": 1500.0, "+2": 2.0, ".5": 0.5, "5.": 5.0}


def cell_spelling_cases(example, name, project, line, texts, ending):
    """The first value of each matrix row written in each spelling."""
    if line.block not in ("matrixdata", "distmatmantel"):
        return
    found = project.tokens(line)
    if not found:
        return
    start, end, old, kind = found[0]
    for new in CELL_SPELLINGS:
        rule = "cell-decimal" if kind == "distance" and new in DECIMAL_CELLS else None
        yield Case(example, name, "cell-spelling", line.number, "%s %r->%r" % (kind, old, new),
                   joined(replaced_at(texts, line.number - 1, start, end, new), ending), rule)


# Characters beyond each data type's alphabet, in place of one of its
# characters: DNA letters other than bases and ambiguity codes (in either
# case: a lower-case base is its capital) and the digits 0 to 3 are told,
# other characters refused; RFLP "-" is told, other
# characters refused; a microsatellite size written with a leading zero is
# told where the size is also written without, else one spelling of it.
ALIEN_CHARACTERS = {"DNA": ("X", "J", "x", "0", "*"), "RFLP": ("-", "2", "a")}


def alien_character_changes(project, line):
    """(start, end, new, rule) for the data of a line."""
    if line.block not in ("sampledata", "hapllist") or not line.code.strip():
        return []
    if project.data_type in ALIEN_CHARACTERS:
        change = allele_change(project, line)
        if not change:
            return []
        start, end, _ = change
        return [(start, end, c, None) for c in ALIEN_CHARACTERS[project.data_type]]
    if project.data_type == "MICROSAT":
        sizes = [t for t in project.tokens(line) if t[3] == "allele"]
        return [(sizes[-1][0], sizes[-1][1], "0" + sizes[-1][2], None)] if sizes else []
    if project.data_type == "STANDARD":
        masked = mask_quoted(line.code)
        words = list(re.finditer(r"\S+", masked))
        for w in reversed(words[1:]):
            if re.fullmatch(r"[A-Za-z]", w.group()):
                rule = "standard-case" if project.defined_once(line) else None
                return [(w.start(), w.end(), w.group().swapcase(), rule)]
    return []


def alien_character_cases(example, name, project, line, texts, ending):
    for start, end, new, rule in alien_character_changes(project, line):
        yield Case(example, name, "alien-character", line.number,
                   "%r->%r" % (line.code[start:end], new),
                   joined(replaced_at(texts, line.number - 1, start, end, new), ending), rule)


def split_count(project, line):
    """The count of a haplotype line in two whole parts, as the texts to
    write: (first, second), or None when the line cannot be split (a count
    below 2, a relative frequency that is no whole count of its size)."""
    found = [t for t in project.tokens(line) if t[3] in ("count", "frequency")]
    if not found:
        return None
    start, end, text, kind = found[0]
    if kind == "count":
        if not plain_integer(text) or int(text) < 2:
            return None
        n = int(text)
        return start, end, str(n // 2), str(n - n // 2)
    size_line, _ = project.sample_of(line)
    sizes = [t[2] for t in project.tokens(size_line)] if size_line else []
    if len(sizes) != 1 or not plain_integer(sizes[0]) or int(sizes[0]) == 0:
        return None
    size = int(sizes[0])
    copies = float(text) * size
    if abs(copies - round(copies)) > 1e-9 or round(copies) < 2:
        return None
    n = int(round(copies))
    return start, end, repr((n // 2) / size), repr((n - n // 2) / size)


def split_cases(example, name, project, ending):
    """The first line of each sample whose count splits, written as two: the
    first keeps its place, the second (with and without the content) follows
    the sample's last line. An individual (genotypic data) takes its second
    gamete line along, and always its content."""
    texts = [l.text for l in project.lines]
    done = set()
    for line in project.lines:
        if line.block != "sampledata":
            continue
        close = next((l for l in project.lines[line.number:] if "}" in l.code), None)
        if close is None or close.code.strip() != "}" or close.number in done:
            continue  # the brace on a data line: no line after the last
        parts = split_count(project, line)
        if parts is None:
            continue
        start, end, first, second = parts
        gamete = []
        if project.genotypic:
            if line.number >= close.number - 1:
                continue
            gamete = [texts[line.number]]
        done.add(close.number)
        indent = line.text[:len(line.text) - len(line.text.lstrip())]
        ident = line.code.split()[0]
        content = line.code[end:].strip()
        head = texts[:line.number - 1] + [line.text[:start] + first + line.text[end:]]
        middle = texts[line.number:close.number - 1]
        forms = [("\t" + content, "with content")] if content else []
        if not project.genotypic:
            forms.append(("", "bare"))
        for rest, what in forms:
            added = [indent + ident + "\t" + second + rest] + gamete
            result = head + middle + added + texts[close.number - 1:]
            yield Case(example, name, "split", line.number,
                       "%s %s -> %s + %s (%s)" % (ident, line.code[start:end], first, second, what),
                       joined(result, ending), keep_line=True)


# Lines that hold no data, put between the two gamete lines of individuals.
BETWEEN_GAMETES = (("empty", ""), ("blanks", " \t "), ("comment", "\t\t\t# between the gametes"))


def blank_between_cases(example, name, project, ending):
    """One case per form of BETWEEN_GAMETES: the line after the first gamete
    line of every individual of a genotypic project. The readers skip lines
    without data, so the run must keep the intact line."""
    if not project.genotypic:
        return
    firsts = set()
    data_lines = 0  # of the current block: even before an individual's first line
    for line in project.lines:
        if line.block != "sampledata":
            data_lines = 0
        elif line.code.strip():
            if data_lines % 2 == 0:
                firsts.add(line.number)
            data_lines += 1
    if not firsts:
        return
    for what, inserted in BETWEEN_GAMETES:
        result = []
        for line in project.lines:
            result.append(line.text)
            if line.number in firsts:
                result.append(inserted)
        yield Case(example, name, "blank-between", 0,
                   "%s line (%d individuals)" % (what, len(firsts)), joined(result, ending),
                   keep_line=True)


def project_cases(example, name, text):
    project = Project(text)
    texts = [l.text for l in project.lines]
    ending = text.endswith("\n")
    for op, i, detail, result in line_operators(texts):
        yield Case(example, name, op, i + 1, detail, joined(result, True),
                   line_rule(project, op, i))
    yield from line_form_cases(example, name, texts)
    for line in project.lines:
        i = line.number - 1
        for start, end, old, kind in project.tokens(line):
            news = list(REPLACEMENTS)
            if re.fullmatch(r"-?\d+", old):
                news += [str(int(old) + 1), str(int(old) - 1), str(int(old) * 2)]
            for new in news:
                yield Case(example, name, "number", line.number, "%s %r->%r" % (kind, old, new),
                           joined(replaced_at(texts, i, start, end, new), ending),
                           number_rule(project, line, kind, new))
        for m in QUOTED.finditer(line.code):
            middle = m.start() + max(1, (m.end() - m.start()) // 2)
            for odd in ODD_CHARACTERS:
                yield Case(example, name, "odd-name", line.number, "%r in %s" % (odd, m.group()),
                           joined(replaced_at(texts, i, middle, middle, odd), ending))
        if line.block in ("sampledata", "hapllist"):
            m = re.match(r"\s*([A-Za-z_][\w.]*)\s+[-+.\d]", line.code)
            if m:
                middle = m.start(1) + max(1, len(m.group(1)) // 2)
                for odd in ODD_CHARACTERS:
                    yield Case(example, name, "odd-name", line.number,
                               "%r in identifier %s" % (odd, m.group(1)),
                               joined(replaced_at(texts, i, middle, middle, odd), ending))
        yield from cell_spelling_cases(example, name, project, line, texts, ending)
        yield from alien_character_cases(example, name, project, line, texts, ending)
        change = allele_change(project, line)
        if change:
            start, end, other = change
            yield Case(example, name, "allele", line.number,
                       "%r->%r" % (line.code[start:end], other),
                       joined(replaced_at(texts, i, start, end, other), ending),
                       "allele" if project.defined_once(line) else None)
        for k, c in enumerate(line.code):
            if c in "{}":
                yield Case(example, name, "brace-removed", line.number, c,
                           joined(replaced_at(texts, i, k, k + 1, ""), ending))
        m = re.match(r"(\s*\[*)([A-Za-z]{4,})", line.code)
        if m and (line.key or "[" in line.code):
            word, at = m.group(2), m.start(2)
            # Two inner letters swapped: no longer the keyword.
            k = len(word) // 2
            if word[k - 1].lower() != word[k].lower():
                bad = word[:k - 1] + word[k] + word[k - 1] + word[k + 1:]
                yield Case(example, name, "misspelt", line.number, "%s->%s" % (word, bad),
                           joined(replaced_at(texts, i, at, at + len(word), bad), ending))
    yield from split_cases(example, name, project, ending)
    yield from blank_between_cases(example, name, project, ending)
    yield from key_cases(example, name, project, ending)
    yield from class_form_cases(example, name, project, ending)
    yield Case(example, name, "crlf", 0, "", "".join(t + "\r\n" for t in texts))
    yield Case(example, name, "bom", 0, "", "\xef\xbb\xbf" + text)
    if ending:
        yield Case(example, name, "no-final-break", 0, "", text[:-1])


# ---------------------------------------------------------------- key forms

# Keys that the format gives once a sample, a group or a matrix: written
# twice they are two of them, no key given twice.
REPEATED_KEYS = ("samplename", "sampledata", "group", "distmatmantel")
DATA_TYPES = ("DNA", "RFLP", "MICROSAT", "STANDARD", "FREQUENCY")


def key_lines(project):
    """The key lines of a project that stand alone: (index, line, start and
    end of the key word). A line that opens a block of data lines is left
    out: moved or written twice, its block would go with it."""
    for i, line in enumerate(project.lines):
        m = re.match(r"\s*([A-Za-z]+)\s*=", line.code)
        if m and line.key and not ("{" in line.code and "}" not in line.code):
            yield i, line, m.start(1), m.end(1)


def misspellings(word):
    """The key written wrong: a letter dropped, two letters swapped, a blank
    inside."""
    k = len(word) // 2
    forms = [("letter dropped", word[:k] + word[k + 1:])]
    if word[0].lower() != word[1].lower():
        forms.append(("letters swapped", word[1] + word[0] + word[2:]))
    forms.append(("blank inside", word[:k] + " " + word[k:]))
    return forms


def whole(text):
    return plain_integer(text.strip())


def another_value(key, value):
    """Another value that the key takes, written as the format writes it;
    None when the sweep knows none."""
    v = value.strip()
    flip = {"0": "1", "1": "0"}
    if key in ("genotypicdata", "gameticphase", "recessivedata") and v in flip:
        return flip[v]
    if key in ("nbsamples", "samplesize", "matrixsize") and whole(v):
        return str(int(v) + 1)
    if key == "nbgroups" and whole(v):
        return str(int(v) + 1 if int(v) < 2 else int(v) - 1)
    if key == "matrixnumber" and v in ("2", "3"):
        return "3" if v == "2" else "2"
    if key == "datatype" and v.upper() in DATA_TYPES:
        return DATA_TYPES[(DATA_TYPES.index(v.upper()) + 1) % len(DATA_TYPES)]
    if key == "locusseparator":
        return "NONE" if v.upper() == "WHITESPACE" else "WHITESPACE"
    if key == "missingdata":
        return "'N'" if "?" in v else "'?'"
    if key == "frequency":
        return "ABS" if v.upper() == "REL" else "REL"
    if key in ("frequencythreshold", "epsilonvalue"):
        return "0.5"
    if key == "labelposition":
        return "COLUMN" if v.upper() == "LINE" else "LINE"
    if key == "ymatrix":
        return '"nm"' if v.strip("\"'").lower() != "nm" else '"fst"'
    if key in ("title", "hapllistname", "matrixname", "structurename", "recessiveallele"):
        return '"other"'
    if key in ("ymatrixlabels", "usedymatrixlabels"):
        labels = QUOTED.findall(v)
        return "{" + " ".join(labels[:-1]) + "}" if len(labels) > 1 else None
    return None


def block_end(project, i):
    """Where the block of the key line at index i ends: before the data of
    its sample (a sample's key), else before the next heading or at the
    end of the file."""
    line = project.lines[i]
    for other in project.lines[i + 1:]:
        if line.section == "samples" and other.key in ("samplename", "sampledata"):
            return other.number - 1
        if not other.block and other.code.strip().startswith("["):
            return other.number - 1
    return len(project.lines)


def places(project):
    """Where a key line may be moved: {name: (section, index to insert
    before)}: after the [Profile] heading, after the samples part, after
    the structure and Mantel headings."""
    found = {}
    for i, line in enumerate(project.lines):
        up = line.code.upper()
        if "[PROFILE]" in up:
            found["into the profile"] = ("profile", i + 1)
        if "[STRUCTURE]" in up or "[MANTEL]" in up:
            found.setdefault("after the samples", ("samples", i))
            found["into the " + ("structure" if "[STRUCTURE]" in up else "Mantel section")] = (
                line.section, i + 1)
    found.setdefault("after the samples", ("samples", len(project.lines)))
    return found


def key_cases(example, name, project, ending):
    """Every key line misspelt, written again with another value (after it
    and at the end of its block), and moved to another part of the file."""
    texts = [l.text for l in project.lines]
    targets = places(project)
    for i, line, start, end in key_lines(project):
        word = line.text[start:end]
        for how, bad in misspellings(word):
            yield Case(example, name, "key-misspelt", line.number,
                       "%s->%r (%s)" % (word, bad, how),
                       joined(replaced_at(texts, i, start, end, bad), ending))
        value = line.code[line.code.index("=") + 1:]
        new = another_value(line.key, value)
        if new is not None and line.key not in REPEATED_KEYS:
            again = line.text[:line.text.index("=") + 1] + new
            for where, at in (("after it", i + 1), ("at the end of its block",
                                                    block_end(project, i))):
                yield Case(example, name, "key-doubled", line.number,
                           "%s=%s %s" % (word, new, where),
                           joined(texts[:at] + [again] + texts[at:], ending))
        for where, (section, at) in sorted(targets.items()):
            if section == line.section or (line.section == "data" and section == "profile"):
                continue
            rest = texts[:i] + texts[i + 1:]
            at = at - 1 if at > i else at
            yield Case(example, name, "key-moved", line.number, "%s %s" % (word, where),
                       joined(rest[:at] + [line.text] + rest[at:], ending))


# ---------------------------------------------------------------- forms of the class

# Operators of lines that a reader could pass over or read in part: each
# damaged copy must be refused or told ("must_tell": a silent run fails,
# even one that keeps the intact line), each valid one must keep the line.

# Headings of the sections that a project holds once.
ONCE_SECTIONS = ("[PROFILE]", "[[HAPLOTYPEDEFINITION]]", "[[DISTANCEMATRIX]]", "[[SAMPLES]]",
                 "[[STRUCTURE]]", "[[MANTEL]]")
# Keys whose value names something and reaches no column.
NAME_KEYS = ("title", "hapllistname", "matrixname", "structurename")


def headings(project):
    """Indexes (0-based) of the heading lines: a line outside a block that
    starts with "["."""
    return [i for i, l in enumerate(project.lines)
            if not l.block and l.code.strip().startswith("[")]


def section_span(project, start):
    """[start, end) of the section whose heading is at start: up to the next
    heading. The profile ends at [Data]."""
    later = [h for h in headings(project) if h > start]
    return start, later[0] if later else len(project.lines)


def copy_change(project, start, end):
    """(index, new text) of one line of the section [start, end) changed so
    that a copy read in place of the section changes the line; None when
    the sweep knows no such change."""
    lines = project.lines[start:end]
    for line in lines:  # a haplotype, or an allele of one
        change = allele_change(project, line)
        if change:
            a, b, other = change
            return line.number - 1, line.text[:a] + other + line.text[b:]
    for line in lines:  # an off-diagonal distance
        for a, b, old, kind in project.tokens(line):
            if kind == "distance":
                return line.number - 1, line.text[:a] + str(float(old) + 4) + line.text[b:]
    for line in lines:  # a group of two samples or more loses its first
        names = QUOTED.findall(line.code)
        if line.key == "group" and len(names) > 1:
            return line.number - 1, line.text.replace(names[0] + " ", "", 1)
    keyed = [l for l in lines if l.key and l.key not in NAME_KEYS + REPEATED_KEYS]
    # Keys whose other value changes the line of a valid project first.
    keyed.sort(key=lambda l: l.key not in ("gameticphase", "missingdata", "ymatrix"))
    for line in keyed:
        new = another_value(line.key, line.code[line.code.index("=") + 1:])
        if new is not None:
            return line.number - 1, line.text[:line.text.index("=") + 1] + new
    return None


def section_twice_cases(example, name, project, ending):
    """Each section that a project holds once written again after itself:
    the same lines, and with one value changed."""
    texts = [l.text for l in project.lines]
    for h in headings(project):
        head = project.lines[h].code.strip().upper()
        if head not in ONCE_SECTIONS:
            continue
        start, end = section_span(project, h)
        copy = texts[start:end]
        forms = [("identical", copy)]
        change = copy_change(project, start, end)
        if change:
            at, new = change
            changed = list(copy)
            changed[at - start] = new
            forms.append(("line %d in the copy: %s" % (at + 1, new.strip()), changed))
        for what, lines in forms:
            yield Case(example, name, "section-twice", h + 1,
                       "%s again, %s" % (texts[h].strip(), what),
                       joined(texts[:end] + lines + texts[end:], ending), must_tell=True)


def key_runs(project):
    """The key lines that stand alone, in runs of one part: a heading or a
    line that opens a block ends a run."""
    runs, run = [], []
    alone = {i for i, _, _, _ in key_lines(project)}
    for i, line in enumerate(project.lines):
        if i in alone:
            run.append(i)
        elif line.block or line.code.strip().startswith("[") or \
                (line.key and "{" in line.code):
            if run:
                runs.append(run)
            run = []
    if run:
        runs.append(run)
    return runs


# What a key line's value may not be followed by, and what it may.
LEFT_AFTER_VALUE = (("a word", " x"), ("a number", " 2"))
COMMENT_AFTER_VALUE = "  # read as written"


def second_key_cases(example, name, project, ending):
    """Each key line with the first, the next and the last key of its part
    moved from their own line onto it; with a word or a number left after
    its value; and, valid, with a comment after its value."""
    texts = [l.text for l in project.lines]
    for run in key_runs(project):
        for k, i in enumerate(run):
            line = project.lines[i]
            head = line.text[:len(line.text) - len(line.text.lstrip())] + line.code.strip()
            rest = line.text[len(line.code):]  # the comment, if any
            partners = sorted({j for j in run[:1] + run[k + 1:k + 2] + run[-1:] if j != i})
            for j in partners:
                moved = texts[j].strip()
                result = list(texts)
                result[i] = head + "   " + moved + rest
                del result[j]
                yield Case(example, name, "second-key", i + 1,
                           "%s moved onto line %d" % (moved, i + 1), joined(result, ending),
                           must_tell=True)
            for what, left in LEFT_AFTER_VALUE:
                yield Case(example, name, "second-key", i + 1, "%s left after the value" % what,
                           joined(texts[:i] + [head + left + rest] + texts[i + 1:], ending),
                           must_tell=True)
            if not rest:
                yield Case(example, name, "second-key", i + 1, "a comment after the value",
                           joined(texts[:i] + [head + COMMENT_AFTER_VALUE] + texts[i + 1:],
                                  ending), keep_line=True)


def out_of_list(key, value):
    """Values that merely hold a word of the key's list, or that break its
    form."""
    v = value.strip().upper()
    if key == "frequency":
        return ["NOT" + v, {"REL": "RELATIVE"}.get(v, "ABSOLUTE"), '"%s"' % v]
    if key == "locusseparator":
        return ["TABLE", "NONE,TAB", "WHITESPACES"]
    if key == "labelposition":
        return ["LINE COLUMN", v + "S"]
    if key == "datatype":
        return ["X%sX" % v, "NOT" + v]
    if key == "recessiveallele":
        # Quoted text without blank, and nothing else.
        return ["D", "", '"xx" "yy"', '"D x"']
    return []


# Keys of a list the profile may leave out, with the value they then take.
LEFT_OUT_LIST_KEYS = (("Frequency", "ABS"), ("LocusSeparator", "NONE"),
                      ("RecessiveAllele", '"null"'))
# Of those, the keys whose usual value, written out, keeps the line of any
# project (NONE would join the loci of other data than DNA and RFLP).
USUAL_VALUE_KEEPS_LINE = ("Frequency", "RecessiveAllele")


def value_out_of_list_cases(example, name, project, ending):
    """Each key of a list given a value out of it, where it stands; the
    profile's keys that the project leaves out, added with such values,
    and (valid) with their usual value. A recessive allele of a genotypic
    STANDARD project is read with RecessiveData=1 too, where it matters."""
    texts = [l.text for l in project.lines]
    present = set()
    last_profile = None
    for i, line in enumerate(project.lines):
        if line.section == "profile" and line.key:
            last_profile = i
        if not line.key or line.block:
            continue
        present.add(line.key)
        at = line.text.index("=") + 1
        for new in out_of_list(line.key, line.code[line.code.index("=") + 1:]):
            yield Case(example, name, "value-out-of-list", i + 1,
                       "%s%s" % (line.text[:at].strip(), new),
                       joined(texts[:i] + [line.text[:at] + new] + texts[i + 1:], ending),
                       must_tell=True)
    if last_profile is None:
        return
    indent = texts[last_profile][:len(texts[last_profile]) - len(texts[last_profile].lstrip())]
    recessive = next((i for i, l in enumerate(project.lines) if l.key == "recessivedata"), None)
    for key, usual in LEFT_OUT_LIST_KEYS:
        if key.lower() in present:
            continue
        variants = [("", texts)]
        if key == "RecessiveAllele" and project.genotypic and recessive is not None and \
                project.data_type == "STANDARD":
            on = texts[recessive][:texts[recessive].index("=") + 1] + "1"
            variants.append((", RecessiveData=1", texts[:recessive] + [on] +
                             texts[recessive + 1:]))
        for new in out_of_list(key.lower(), usual.strip('"')):
            for what, base in variants:
                added = indent + key + "=" + new
                yield Case(example, name, "value-out-of-list", last_profile + 2,
                           "%s added%s" % (added.strip(), what),
                           joined(base[:last_profile + 1] + [added] + base[last_profile + 1:],
                                  ending), must_tell=True)
        if key in USUAL_VALUE_KEEPS_LINE:
            added = indent + key + "=" + usual
            yield Case(example, name, "value-out-of-list", last_profile + 2,
                       "%s added, its usual value" % added.strip(),
                       joined(texts[:last_profile + 1] + [added] + texts[last_profile + 1:],
                              ending), keep_line=True)


def two_words(word):
    """A key written as words without "=": split at its capitals (the
    second word in lower case or not), its first word cut short, or whole."""
    parts = re.findall(r"[A-Z][a-z]*", word)
    forms = []
    if len(parts) > 1 and "".join(parts) == word:
        forms.append(("split, lower case", parts[0] + " " + " ".join(parts[1:]).lower()))
        forms.append(("split", " ".join(parts)))
        if len(parts[0]) > 4:
            forms.append(("cut short", parts[0][:4] + "".join(parts[1:])))
    forms.append(("no '='", word))
    return forms


def key_two_words_cases(example, name, project, ending):
    """Each key line outside the data blocks written as words and its value,
    without "="."""
    texts = [l.text for l in project.lines]
    for i, line, start, end in key_lines(project):
        word = line.text[start:end]
        value = line.text[line.text.index("=", end) + 1:].lstrip()
        for how, words in two_words(word):
            new = line.text[:start] + words + " " + value
            yield Case(example, name, "key-two-words", i + 1, "%r (%s)" % (new.strip(), how),
                       joined(texts[:i] + [new] + texts[i + 1:], ending), must_tell=True)


# Names holding the words of headings and keys: text to the reader.
QUOTED_NAMES = ("Lakes [Structure] study", "[Mantel] survey", "[[Samples]] and [Data]",
                "groups by DistanceMatrix", "NbGroups 3", "SampleData")
SAMPLE_NAMES = ("Pop [Mantel] 4", "NbGroups", "NbGroups 3", "[[Structure]]", "Group")
# Identifiers and STANDARD alleles, words of data lines.
DATA_WORDS = ("SampleName", "NbGroups", "Group")


def renamed_quoted(texts, old, new):
    """Every quoted "old" of the lines, outside comments, written "new"."""
    out = []
    for t in texts:
        code = cut_comment(t)
        out.append(code.replace('"%s"' % old, '"%s"' % new) + t[len(code):])
    return out


def data_words(project):
    """(the first identifier, the first STANDARD allele) of the data lines,
    either None."""
    ident = allele = None
    for line in project.lines:
        if line.block not in ("sampledata", "hapllist"):
            continue
        words = mask_quoted(line.code).split()
        if ident is None and words and re.match(r"[A-Za-z_]", words[0]) and len(words) > 1:
            ident = words[0]
        if allele is None and project.data_type == "STANDARD":
            data = words[2:] if len(words) > 2 and NUMBER.fullmatch(words[1]) else words
            allele = next((w for w in data if re.fullmatch(r"[A-Za-z]+", w)), None)
    return ident, allele


def quoted_words_cases(example, name, project, ending):
    """Valid: the words of headings and keys inside a title, a section's
    name and a sample's name (renamed wherever it is named), and key words
    as identifiers and STANDARD alleles (renamed on every data line).
    Names and words of data reach no column: the line is kept."""
    texts = [l.text for l in project.lines]
    for i, line in enumerate(project.lines):
        names = QUOTED.findall(line.code)
        if line.key in NAME_KEYS and names:
            a = line.text.index(names[0])
            for new in QUOTED_NAMES:
                yield Case(example, name, "quoted-words", i + 1, '%s="%s"' % (line.key, new),
                           joined(replaced_at(texts, i, a, a + len(names[0]), '"%s"' % new),
                                  ending), keep_line=True)
        if line.key == "samplename" and names:
            for new in SAMPLE_NAMES:
                yield Case(example, name, "quoted-words", i + 1,
                           "sample %s renamed \"%s\" wherever named" % (names[0], new),
                           joined(renamed_quoted(texts, names[0].strip('"'), new), ending),
                           keep_line=True)
    for what, old in zip(("identifier", "allele"), data_words(project)):
        if old is None:
            continue
        for new in DATA_WORDS:
            word = re.compile(r"(?<![\w\"'])%s(?![\w\"'])" % re.escape(old))
            result = [word.sub(new, l.text) if l.block else l.text for l in project.lines]
            yield Case(example, name, "quoted-words", 0,
                       "%s %s written %s on every data line" % (what, old, new),
                       joined(result, ending), keep_line=True)


def key_before_heading_cases(example, name, project, ending):
    """Valid: HaplListName just before the heading of its section, where the
    section follows [Data] and where it follows a distance matrix (the
    section moved after it, with its key in place and before its heading)."""
    texts = [l.text for l in project.lines]
    hs = headings(project)
    hapl = next((h for h in hs if "HAPLOTYPEDEFINITION" in project.lines[h].code.upper()), None)
    if hapl is None:
        return
    start, end = section_span(project, hapl)
    key = next((i for i in range(start, end) if project.lines[i].key == "hapllistname"), None)

    def before(lines, at):
        """lines with the key line moved to before index at of the section."""
        body = [t for k, t in enumerate(lines) if k != key - start]
        return body[:at] + [texts[key]] + body[at:]

    section = texts[start:end]
    rest = texts[:start] + texts[end:]
    if key is not None:
        yield Case(example, name, "key-before-heading", key + 1,
                   "HaplListName before its heading, after [Data]",
                   joined(texts[:start] + before(section, 0) + texts[end:], ending),
                   keep_line=True)
    for h in hs:
        if "DISTANCEMATRIX" not in project.lines[h].code.upper() or h < start:
            continue
        _, mend = section_span(project, h)
        at = mend - (end - start)
        forms = [("key in its section", section)]
        if key is not None:
            forms.append(("HaplListName before its heading", before(section, 0)))
        for what, lines in forms:
            yield Case(example, name, "key-before-heading", hapl + 1,
                       "haplotype list after the distance matrix, %s" % what,
                       joined(rest[:at] + lines + rest[at:], ending), keep_line=True)


# Letters of a DNA sequence, the missing character and the gap: the words
# lower-cased.
DNA_WORD = re.compile(r"[ACGTRYMKSWHBVDN?\-.]+", re.I)


def dna_lower_case_cases(example, name, project, ending):
    """Valid: every DNA sequence written in lower case, and every other
    sequence (two spellings of one haplotype)."""
    if project.data_type != "DNA":
        return
    yield from lower_cased(example, name, project.lines, ending)


def extern_dna_lower_case_cases(example, name, text, project):
    """dna-lower-case in a file that a DNA project names after EXTERN: its
    lines are those of the block of the key that names it."""
    m = re.search(r'(\w+)\s*=\s*EXTERN\s*"%s"' % re.escape(name), project.text)
    if project.data_type != "DNA" or not m or m.group(1).lower() not in ("sampledata",
                                                                           "hapllist"):
        return
    lines = Project(text).lines
    for line in lines:
        line.block = m.group(1).lower()
    yield from lower_cased(example, name, lines, text.endswith("\n"))


def lower_cased(example, name, lines, ending):
    seqs = []
    for line in lines:
        if line.block not in ("sampledata", "hapllist") or not line.code.strip():
            continue
        words = list(re.finditer(r"\S+", mask_quoted(line.code)))
        lead = 0  # a second gamete line holds no identifier
        if len(words) > 1 and re.match(r"[A-Za-z_]", words[0].group()):
            if NUMBER.fullmatch(words[1].group()):
                lead = 2
            elif line.block == "hapllist":
                lead = 1
        found = [(w.start(), w.end()) for w in words[lead:] if DNA_WORD.fullmatch(w.group())
                 and re.search("[A-Za-z]", w.group())]
        if found:
            seqs.append((line.number - 1, found))
    for what, chosen in (("every sequence", seqs), ("every other sequence", seqs[::2])):
        result = [l.text for l in lines]
        for i, spans in chosen:
            t = result[i]
            for a, b in spans:
                t = t[:a] + t[a:b].lower() + t[b:]
            result[i] = t
        if chosen:
            yield Case(example, name, "dna-lower-case", 0, "%s lower-cased" % what,
                       joined(result, ending), keep_line=True)



# ---------------------------------------------------------------- block forms

def block_spans(project):
    """(index of the line of its '{', index of the line of its '}') of each
    block written in the project, its '}' outside quotes; EXTERN values are
    no block here."""
    spans = []
    lines = project.lines
    for i, line in enumerate(lines):
        code = mask_quoted(line.code)
        if not line.key or "{" not in code:
            continue
        after = code[code.index("{") + 1:]
        if "}" in after:
            spans.append((i, i))
            continue
        for j in range(i + 1, len(lines)):
            if "}" in mask_quoted(lines[j].code):
                spans.append((i, j))
                break
    return spans


def item_lines(project, start, end):
    """Indexes of the lines of a block between its '{' and '}' lines that
    hold items."""
    return [k for k in range(start + 1, end) if project.lines[k].code.strip()]


# Text after the '}' of a block: refused, naming the line; a comment is
# the intact line.
AFTER_BRACE = (("a word", " x"), ("a brace", "}"), ("a key", " SampleSize=99"),
               ("a heading", " [[Structure]]"), ("a quoted name", ' "Pop 4"'))
COMMENT_AFTER_BRACE = "  # closed"


def with_comment(line, code):
    """code with the comment of line kept after it."""
    return code + line.text[len(line.code):]


def block_form_cases(example, name, project, ending):
    """Of every block: its first items on the line of its '{' (on the key
    line, or after a '{' on a line of its own) and its '}' after its last
    items, each the intact line; text after its '}', refused, and a
    comment, the intact line; its '}' left out, so that the next heading or
    key line (or the end of the file) ends it: refused."""
    texts = [l.text for l in project.lines]
    for start, end in block_spans(project):
        key = project.lines[start]
        head = key.text[:key.text.index("{", len(key.text) - len(key.text.lstrip()))]
        items = item_lines(project, start, end) if end > start else []
        if items:
            first = items[0]
            moved = project.lines[first].code.strip()
            result = list(texts)
            result[start] = with_comment(key, key.code.rstrip() + " " + moved)
            del result[first]
            yield Case(example, name, "brace-open-items", start + 1,
                       "%s onto the line of its '{'" % moved, joined(result, ending),
                       keep_line=True)
            result = list(texts)
            result[start] = head.rstrip() + key.text[len(key.code.rstrip()):]
            indent = key.text[:len(key.text) - len(key.text.lstrip())]
            result[first] = indent + "{\t" + moved
            if key.code.rstrip().endswith("{"):
                yield Case(example, name, "brace-open-items", start + 1,
                           "'{' on the next line with %s" % moved,
                           joined(result[:start + 1] + result[first:] if first == start + 1
                                  else result, ending), keep_line=True)
            last = items[-1]
            close = project.lines[end]
            if close.code.strip() == "}":
                result = list(texts)
                result[last] = project.lines[last].code.rstrip() + " }" + \
                    project.lines[last].text[len(project.lines[last].code):]
                del result[end]
                yield Case(example, name, "brace-after-last", last + 1,
                           "'}' after %s" % project.lines[last].code.strip(),
                           joined(result, ending), keep_line=True)
        close = project.lines[end]
        brace = mask_quoted(close.code).rindex("}")
        for what, text in AFTER_BRACE:
            result = replaced_at(texts, end, brace + 1, len(close.code), text)
            yield Case(example, name, "brace-close-text", end + 1,
                       "%s after the '}' of %s" % (what, key.key), joined(result, ending),
                       must_tell=True)
        if not close.text[len(close.code):].strip():
            result = replaced_at(texts, end, len(close.code), len(close.text), COMMENT_AFTER_BRACE)
            yield Case(example, name, "brace-close-text", end + 1,
                       "a comment after the '}' of %s" % key.key, joined(result, ending),
                       keep_line=True)
        # Commented out, not deleted: "delete" and "brace-removed" give those
        # bytes, and the first case of the same bytes is the one run.
        result = replaced_at(texts, end, brace, brace + 1, "# }")
        nxt = next((l.code.strip() for l in project.lines[end + 1:] if l.code.strip()),
                   "the end of the file")
        yield Case(example, name, "brace-missing", end + 1,
                   "the '}' of %s left out before %s" % (key.key, nxt), joined(result, ending),
                   must_tell=True)


# The blocks that may stand in a file of their own, and its name.
EXTERNAL_BLOCKS = ("sampledata", "hapllist", "matrixdata", "distmatmantel")
EXTERNAL_FILE = "sweep_external.txt"


def block_external_cases(example, name, project, ending):
    """Every block that may stand in a file of its own moved there, its key
    line naming it after EXTERN: the intact line, with or without a comment
    after its '}'; a line of its items again after the '}' of the file:
    refused, naming the file and that line."""
    texts = [l.text for l in project.lines]
    for start, end in block_spans(project):
        key = project.lines[start]
        if key.key not in EXTERNAL_BLOCKS or end == start or \
                not key.code.rstrip().endswith("{"):
            continue
        items = item_lines(project, start, end)
        if not items:
            continue
        head = key.code[:key.code.rindex("{")]
        rest = texts[:start] + [head + 'EXTERN "%s"' % EXTERNAL_FILE] + texts[end + 1:]
        moved = texts[start + 1:end + 1]
        for what, after, kind in (("", [], "keep"), (" and a comment after its '}'",
                                                      ["# after the block"], "keep"),
                                  (" and an item again after its '}'",
                                   [project.lines[items[0]].code.strip()], "tell")):
            yield Case(example, EXTERNAL_FILE, "brace-external", len(moved) + len(after),
                       "%s moved to a file of its own%s" % (head.strip(" \t="), what),
                       joined(moved + after, ending), keep_line=kind == "keep",
                       must_tell=kind == "tell", others={name: joined(rest, ending)})


# The forms of the Y matrix of a Mantel section: made of the pairwise FST
# in five ways, or given.
MANTEL_Y_FORMS = ("fst", "log_fst", "slatkinlinearfst", "log_slatkinlinearfst", "nm", "custom")


def mantel_matrix(size, seed):
    """The rows of a lower-triangular matrix of size rows, its diagonal 0."""
    return ["\t\t\t" + " ".join([str(3 + (seed * 7 + r * 5 + c * 11) % 40) for c in range(r)]
                                 + ["0"]) for r in range(size)]


def mantel_section(names, form, matrices):
    """A Mantel section on the samples named, a Y of the given form against
    matrices - 1 X matrices. A label no sample holds fills it up to the
    three rows a Mantel test needs."""
    labels = list(names) + ["Beyond %d" % k for k in range(1, 4 - len(names))]
    quoted = " ".join('"%s"' % n for n in labels)
    lines = ["", "\t[[Mantel]]", "\t\tMatrixSize=%d" % len(labels),
             "\t\tMatrixNumber=%d" % matrices, '\t\tYMatrix="%s"' % form,
             "\t\tYMatrixLabels={%s}" % quoted]
    for seed in range(matrices if form == "custom" else matrices - 1):
        lines += ["\t\tDistMatMantel={"] + mantel_matrix(len(labels), seed) + ["\t\t}"]
    return lines + ["\t\tUsedYMatrixLabels={%s}" % quoted]


def mantel_section_cases(example, name, project, ending):
    """Valid: a Mantel section of each form of Y added to a project of
    samples and a structure, or in place of its own, and its own cut. Only
    the Mantel test reads the section, and the line holds none of its
    values: every column stays. A cut section leaves a Mantel test asked
    for without its matrices, which the run may tell."""
    hs = headings(project)
    if not any("[STRUCTURE]" in project.lines[h].code.upper() for h in hs):
        return
    names = [QUOTED.findall(l.code)[0].strip('"') for l in project.lines
             if l.key == "samplename" and QUOTED.search(l.code)]
    if not names:
        return
    texts = [l.text for l in project.lines]
    own = next((h for h in hs if "[MANTEL]" in project.lines[h].code.upper()), None)
    rest = texts
    if own is not None:
        start, end = section_span(project, own)
        rest = texts[:start] + texts[end:]
        while rest and not rest[-1].strip():
            rest = rest[:-1]
        # A comment in its place: the file cut there is a case of cut-after.
        yield Case(example, name, "mantel-section", own + 1, "its Mantel section cut",
                   joined(rest + ["", "\t# no Mantel section"], ending), keep_columns=True)
    for k, form in enumerate(MANTEL_Y_FORMS):
        matrices = 2 + k % 2
        what = "in place of its own" if own is not None else "added"
        yield Case(example, name, "mantel-section", len(rest) + 1,
                   'a section of Y "%s" and %d X %s' % (form, matrices - 1, what),
                   joined(rest + mantel_section(names, form, matrices), ending), keep_line=True)


# The names of a Group or a Mantel label list: in single quotes they are
# the same names (the intact line); a ';', a ',' or a word without quotes
# between two of them is refused, never read up to it.
NAME_LISTS = ("group", "ymatrixlabels", "usedymatrixlabels")
BETWEEN_NAMES = (("a ';'", ";"), ("a ','", ","), ("a word without quotes", " and"))


def list_separator_cases(example, name, project, ending):
    texts = [l.text for l in project.lines]
    for i, line in enumerate(project.lines):
        if line.key not in NAME_LISTS:
            continue
        names = list(QUOTED.finditer(line.code))
        single = QUOTED.sub(lambda m: "'" + m.group()[1:-1] + "'"
                            if "'" not in m.group() else m.group(), line.code)
        if single != line.code:
            yield Case(example, name, "list-separators", i + 1,
                       "the names of %s in single quotes" % line.key,
                       joined(replaced_at(texts, i, 0, len(line.code), single), ending),
                       keep_line=True)
        if len(names) >= 2:
            at = names[0].end()
            for what, text in BETWEEN_NAMES:
                yield Case(example, name, "list-separators", i + 1,
                           "%s between the names of %s" % (what, line.key),
                           joined(replaced_at(texts, i, at, at, text), ending), must_tell=True)


def class_form_cases(example, name, project, ending):
    yield from section_twice_cases(example, name, project, ending)
    yield from second_key_cases(example, name, project, ending)
    yield from value_out_of_list_cases(example, name, project, ending)
    yield from key_two_words_cases(example, name, project, ending)
    yield from quoted_words_cases(example, name, project, ending)
    yield from key_before_heading_cases(example, name, project, ending)
    yield from dna_lower_case_cases(example, name, project, ending)
    yield from block_form_cases(example, name, project, ending)
    yield from block_external_cases(example, name, project, ending)
    yield from mantel_section_cases(example, name, project, ending)
    yield from list_separator_cases(example, name, project, ending)


def settings_cases(example, name, text, project=None):
    texts = text.split("\n")
    if texts and texts[-1] == "":
        texts.pop()
    doc_keys = settings_doc_keys()

    def case(op, line, detail, data):
        return Case(example, name, op, line, detail, data,
                    settings_file_rule(name, text, data, doc_keys, project))

    for op, i, detail, result in line_operators(texts):
        yield case(op, i + 1, detail, joined(result, True))
    yield from line_form_cases(example, name, texts)
    for i, t in enumerate(texts):
        code = cut_comment(t)
        key = code.split("=", 1)[0].strip() if "=" in code else None
        for m in NUMBER.finditer(code):
            for new in settings_replacements(key):
                if new != m.group():
                    yield case("number", i + 1, "%r->%r" % (m.group(), new),
                               joined(replaced_at(texts, i, m.start(), m.end(), new), True))


# ---------------------------------------------------------------- settings files

# What a change of the settings files may validly do, beside being refused
# or told: vxl_run.vxs keys read as the reader documents them, and a
# selection of other columns in ssdefs.txt. The keys' types and the values
# a left-out key reads come from the reference users read.

SETTINGS_DOC = os.path.join(SOURCE, "docs", "settings.md")

SETTINGS_RULES = {
    "settings-value": "a vxl_run.vxs key given another number its type takes (the reader "
                      "tells a value it refuses or reads leniently)",
    "settings-left-out": "vxl_run.vxs keys left out that read their usual value when missing "
                         "(docs/settings.md) or reach no column; the weights and "
                         "AllowedLevelOfMissingData are told",
    "selection": "ssdefs.txt changed: the line holds the columns selected, each column kept "
                 "from the intact line with its intact value",
}

VALID_RULES.update(SETTINGS_RULES)

# Whole-file refusals: the file named, and why, stand for where.
WHOLE_FILE_REFUSALS = (
    re.compile(r'"ssdefs\.txt" selects no level'),
    re.compile(r"is UTF-16 text"),
)


def settings_doc_keys(doc=SETTINGS_DOC):
    """{key: (type, usual, missing)} from the table of the keys."""
    keys = {}
    with open(doc, encoding="utf-8") as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) >= 6 and cells[0].isdigit() and cells[1].startswith("`"):
                keys[cells[1].strip("`")] = (cells[2], cells[3], cells[-1])
    return keys


def leading_number(text):
    m = re.match(r"-?\d+(?:\.\d*)?(?:[eE][-+]?\d+)?", text)
    return float(m.group()) if m else None


def reads_usual_when_left_out(entry):
    """A key whose missing value is its usual one: leaving it out changes nothing."""
    _, usual, missing = entry
    if missing.startswith("unchanged") or (usual == "empty" and missing == "empty"):
        return True
    u, m = leading_number(usual), leading_number(missing)
    return u is not None and m is not None and u == m


def settings_values(text):
    """{key: value text} as the reader takes them: the first line whose text
    before its "=" (blanks aside) is the key and that offers a value; a
    number's "#" comment set aside."""
    values = {}
    for line in text.split("\n")[:2000]:
        line = line.rstrip("\r")
        if "=" not in line:
            continue
        key, value = line.split("=", 1)
        key = key.strip(" \t")
        if not key or key.startswith("#") or key in values:
            continue
        if key != "SimFileNameForFDist2":
            value = value.split("#", 1)[0].strip(" \t")
        if value:
            values[key] = value
    return values


def value_taken(entry, text):
    """A number that a key of this type takes as written."""
    kind = entry[0]
    if not NUMBER.fullmatch(text):
        return False
    value = float(text)
    if not math.isfinite(value):
        return False
    if kind in ("int", "flag"):
        return value == int(value) and -2**31 <= value <= INT_MAX
    return kind == "real"


# Keys whose 0 is not their usual value and reaches the statistics line, as
# docs/settings.md tells them: (key, TaskNumber bits, data types or None for
# all, needs a distance matrix). Left out, they are told or keep the line;
# any other key left out reads its usual value or changes no column.
DISTANCE_TASKS = 2 | 64 | 16384 | 512 | 1024 | 65536
LINE_KEYS = (
    ("DeletionWeight", 1 | DISTANCE_TASKS, ("DNA",), False),
    ("TransitionWeight", 1 | DISTANCE_TASKS, ("DNA",), False),
    ("TranversionWeight", 1 | DISTANCE_TASKS, ("DNA",), False),
    ("AllowedLevelOfMissingData", 1 | 16 | DISTANCE_TASKS, ("DNA", "RFLP"), False),
    ("AllowedLevelOfMissingData", DISTANCE_TASKS, None, False),
)


def line_keys(project, tasks):
    """The keys that a run of this project and these tasks tells when left out."""
    keys = set()
    matrix = project is not None and "DISTANCEMATRIX" in project.text.upper()
    for key, bits, types, needs_matrix in LINE_KEYS:
        if tasks & bits and (types is None or (project and project.data_type in types)) and \
                (matrix or not needs_matrix):
            keys.add(key)
    return keys


def settings_rule(intact, damaged, doc_keys, project=None):
    """The rule of a damaged vxl_run.vxs, if any: keys left out that read
    their usual value or reach no column, and keys given another value
    their type takes."""
    before, after = settings_values(intact), settings_values(damaged)
    left_out = [k for k in before if k not in after]
    changed = [k for k in before if k in after and after[k] != before[k]]
    if any(k not in before for k in after) or not (left_out or changed):
        return None
    try:
        tasks = int(float(before.get("TaskNumber", "0")))
    except ValueError:
        tasks = 0
    told = line_keys(project, tasks)
    for k in left_out:
        if k not in doc_keys or (k in told and not reads_usual_when_left_out(doc_keys[k])):
            return None
    for k in changed:
        if k not in doc_keys or not value_taken(doc_keys[k], after[k]):
            return None
    return "settings-left-out" if left_out else "settings-value"


def selection_kept(intact, added):
    """Every column of the new line that the intact line has holds its
    intact value."""
    a, b = intact.splitlines(), added.splitlines()
    if len(a) != 2 or len(b) != 2:
        return False
    old = dict(zip(a[0].split("\t"), a[1].split("\t")))
    new = dict(zip(b[0].split("\t"), b[1].split("\t")))
    return all(old[k] == v for k, v in new.items() if k in old and k)


def settings_file_rule(file, intact, damaged, doc_keys, project=None):
    if file == "vxl_run.vxs":
        return settings_rule(intact, damaged, doc_keys, project)
    if file == "ssdefs.txt":
        return "selection"
    return None


# Work counts asked far larger run for minutes, as asked: no damage.
LONG_RUNS = re.compile(r"^(Num|MarkovChain|InitialCond|MaximumNumOf|EMNum|Gibbs(BurnIn|"
                       r"NumSamples|SamplingInterval))")


def settings_replacements(key):
    return [r for r in REPLACEMENTS if not (r == "1e9" and LONG_RUNS.match(key or ""))]


# ---------------------------------------------------------------- examples


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("latin-1")


def lowered(text):
    def one(m):
        value = LOWERED.get(m.group(1))
        return m.group(1) + "=" + value if value else m.group(0)
    return re.sub(r"^(\w+)=(\S*)", one, text, flags=re.M)


def load_example(folder):
    """{file name: text} of the inputs of an example, its settings lowered."""
    files = {}
    for entry in sorted(os.listdir(folder)):
        if entry.endswith(".vxp"):
            text = read_text(os.path.join(folder, entry))
            files[entry] = text
            for m in re.finditer(r'EXTERN\s*"([^"]+)"', text):
                path = os.path.join(folder, m.group(1))
                if not os.path.isabs(m.group(1)) and os.path.isfile(path):
                    files[m.group(1)] = read_text(path)
    for entry in SETTINGS_FILES:
        path = os.path.join(folder, entry)
        if os.path.isfile(path):
            files[entry] = read_text(path)
    if "vxl_run.vxs" in files:
        files["vxl_run.vxs"] = lowered(files["vxl_run.vxs"])
    return files


def all_cases(examples_dir, with_settings):
    cases = []
    examples = {}
    for name in sorted(os.listdir(examples_dir)):
        folder = os.path.join(examples_dir, name)
        if not os.path.isdir(folder):
            continue
        files = load_example(folder)
        projects = [f for f in files if f.endswith(".vxp")]
        if len(projects) != 1:
            continue
        examples[name] = (files, projects[0])
        seen = set()
        for file, text in files.items():
            if file in SETTINGS_FILES:
                if not with_settings:
                    continue
                made = settings_cases(name, file, text, Project(files[projects[0]]))
            elif file == projects[0]:
                made = project_cases(name, file, text)
            else:
                made = itertools.chain(project_cases(name, file, text), extern_dna_lower_case_cases(
                    name, file, text, Project(files[projects[0]])))
            for case in made:
                digest = hashlib.sha1((file + "\0" + case.data).encode("latin-1"))
                digest = digest.hexdigest()
                if digest in seen or case.data == text:
                    continue  # the same bytes as the intact file or as an earlier copy
                seen.add(digest)
                cases.append(case)
    return examples, cases


# ---------------------------------------------------------------- running


class Outcome:
    def __init__(self, status, err, table, timed_out=False):
        self.status, self.err, self.table, self.timed_out = status, err, table, timed_out


def run_copy(program, files, project, work, timeout):
    os.makedirs(work)
    for name, text in files.items():
        path = os.path.join(work, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(written(text))
    with open(os.path.join(work, "out.txt"), "w") as f:
        f.write(EARLIER)
    try:
        done = subprocess.run([program, project, "out.txt", "1", "1", "run_silent"], cwd=work,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=timeout)
        status, err, timed_out = done.returncode, done.stderr, False
    except subprocess.TimeoutExpired as e:
        status, err, timed_out = None, e.stderr or b"", True
    table = None
    out = os.path.join(work, "out.txt")
    if os.path.isfile(out):
        with open(out, "rb") as f:
            table = f.read().decode("latin-1")
    return Outcome(status, err.decode("latin-1"), table, timed_out)


def says_where(line, file):
    """A refusal names the damaged file and a quoted name or a line."""
    if file not in line:
        return False
    if re.search(r"\bline \d+", line):
        return True
    if '"%s"' % file in line and any(p.search(line) for p in WHOLE_FILE_REFUSALS):
        return True
    # The file's own name or a path (the log's) is no sample, section or matrix.
    names = [q.strip('"') for q in QUOTED.findall(line)]
    return any(n and n != file and "/" not in n for n in names)


def classify(case_file, rule, outcome, intact_table, keep_line=False, must_tell=False,
             keep_columns=False):
    """(class, reason): class is one of the four, or "FAIL". keep_line: any
    class but "unchanged" fails; must_tell: any class but "refused" and
    "told" fails; keep_columns: a refusal, or a line other than the intact
    one, fails."""
    cls, reason = classify_run(case_file, rule, outcome, intact_table)
    if keep_line and cls not in ("unchanged", "FAIL"):
        return "FAIL", "the line of the intact copy was not kept (%s)" % cls
    if keep_columns and cls not in ("unchanged", "FAIL") and \
            (cls == "refused" or outcome.table[len(EARLIER):] != intact_table):
        return "FAIL", "the line of the intact copy was not kept (%s)" % cls
    if must_tell and cls in ("unchanged", "valid"):
        return "FAIL", "read silently (%s)" % cls
    return cls, reason


def classify_run(case_file, rule, outcome, intact_table):
    if outcome.timed_out:
        return "FAIL", "hang (timeout)"
    if SANITIZER.search(outcome.err):
        return "FAIL", "sanitizer report"
    if outcome.status < 0:
        return "FAIL", "ended by signal %d" % -outcome.status
    table = outcome.table
    if table is None or not table.startswith(EARLIER):
        return "FAIL", "the earlier line of the table was lost"
    added = table[len(EARLIER):]
    if added and not added.endswith("\n"):
        return "FAIL", "a partial line in the table"
    err_lines = outcome.err.splitlines()
    if outcome.status == 1:
        if len(err_lines) != 1 or not outcome.err.endswith("\n"):
            return "FAIL", "refused with %d lines on stderr" % len(err_lines)
        if not says_where(err_lines[0], case_file):
            return "FAIL", "refusal does not say where"
        return "refused", ""
    if outcome.status != 0:
        return "FAIL", "exit status %d" % outcome.status
    if added == "":
        return "FAIL", "exit 0 without a line"
    if err_lines:
        return "told", ""
    if added == intact_table:
        return "unchanged", ""
    if rule == "selection" and not selection_kept(intact_table, added):
        return "FAIL", "another selection moved a value"
    if rule:
        return "valid", ""
    return "FAIL", "silent change"


def moved_columns(intact, added):
    """The columns whose value moved, or those the header gained or lost."""
    a, b = intact.splitlines(), added.splitlines()
    if len(a) != 2 or len(b) != 2:
        return "table of %d lines" % len(b)
    ha, va = a[0].split("\t"), a[1].split("\t")
    hb, vb = b[0].split("\t"), b[1].split("\t")
    da, db = dict(zip(ha, va)), dict(zip(hb, vb))
    moved = ["%s %s->%s" % (k, da[k], db[k]) for k in ha if k in db and da[k] != db[k]]
    lost = [k for k in ha if k not in db]
    gained = [k for k in hb if k not in da]
    parts = []
    if moved:
        parts.append("moved: " + ", ".join(moved[:4]) + (" ..." if len(moved) > 4 else ""))
    if lost:
        parts.append("left the header: " + " ".join(lost[:6]) + (" ..." if len(lost) > 6 else ""))
    if gained:
        parts.append("new in the header: " + " ".join(gained[:6]))
    return "; ".join(parts)


def run_case(program, examples, case, base, timeout):
    files, project = examples[case.example]
    damaged = dict(files, **case.others)
    damaged[case.file] = case.data
    work = tempfile.mkdtemp(prefix="run-", dir=base)
    os.rmdir(work)
    try:
        return run_copy(program, damaged, project, work, timeout)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def keep_case(folder, index, case, examples, reason, outcome):
    files, project = examples[case.example]
    target = os.path.join(folder, "%04d-%s-%s-L%d" % (index, case.example, case.op, case.line))
    os.makedirs(target, exist_ok=True)
    for name, text in dict(files, **case.others, **{case.file: case.data}).items():
        with open(os.path.join(target, name), "wb") as f:
            f.write(written(text))
    with open(os.path.join(target, "why.txt"), "w") as f:
        f.write("%s\n%s\nexit %s\n%s" % (case.label(), reason, outcome.status, outcome.err))
        f.write("run: %s out.txt 1 1 run_silent\n" % project)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", default=os.path.join(SOURCE, "build", "pellistrad_seeded"))
    parser.add_argument("--examples", default=os.path.join(SOURCE, "examples"))
    parser.add_argument("--seed", type=int, help="order the cases by this seed")
    parser.add_argument("--fraction", type=float, help="run this part of the cases")
    parser.add_argument("--limit", type=int, help="run at most this many cases")
    parser.add_argument("--all", action="store_true", help="every case (the default)")
    parser.add_argument("--settings", action="store_true",
                        help="damage the settings and statistics files too")
    parser.add_argument("--only-settings", action="store_true",
                        help="damage the settings and statistics files alone")
    parser.add_argument("-j", type=int, default=os.cpu_count() or 1, dest="jobs")
    parser.add_argument("--timeout", type=float, default=60.0, help="seconds per run")
    parser.add_argument("--keep", help="write the failing damaged copies into this folder")
    parser.add_argument("--operator",
                        help="only the cases of these operators, split by commas (split, delete, ...)")
    parser.add_argument("--list", action="store_true", help="list the cases, run nothing")
    parser.add_argument("--self-test", action="store_true", help="run the sweep's own checks")
    args = parser.parse_args(argv)
    if args.self_test:
        import sweep_checks  # noqa: F401  (beside this file)
        result = unittest.main(module="sweep_checks", argv=["sweep"], exit=False)
        return 0 if result.result.wasSuccessful() else 1

    examples, cases = all_cases(args.examples, args.settings or args.only_settings)
    if args.only_settings:
        cases = [c for c in cases if c.file in SETTINGS_FILES]
    if args.operator:
        cases = [c for c in cases if c.op in args.operator.split(",")]
        if not cases:
            print("sweep: no case of the operator %s" % args.operator, file=sys.stderr)
            return 2
    if args.seed is not None:
        random.Random(args.seed).shuffle(cases)
    if not args.all:
        if args.fraction is not None:
            cases = cases[:max(1, math.ceil(len(cases) * args.fraction))]
        if args.limit is not None:
            cases = cases[:args.limit]
    if args.list:
        for case in cases:
            print(case.label() + ("  [valid: %s]" % case.rule if case.rule else ""))
        return 0
    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        print("sweep: no program %s" % program, file=sys.stderr)
        return 2

    base = tempfile.mkdtemp(prefix="pellistrad-sweep-")
    try:
        intact = {}
        for name, (files, project) in examples.items():
            o = run_copy(program, files, project, os.path.join(base, "intact-" + name),
                         args.timeout)
            if o.status != 0 or o.err or o.table is None or not o.table.startswith(EARLIER):
                print("sweep: the intact %s does not run cleanly (exit %s): %s"
                      % (name, o.status, o.err.strip()), file=sys.stderr)
                return 2
            intact[name] = o.table[len(EARLIER):]

        counts = collections.Counter()
        per_op = collections.defaultdict(collections.Counter)
        failures = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = [pool.submit(run_case, program, examples, c, base, args.timeout)
                       for c in cases]
            for case, future in zip(cases, futures):
                outcome = future.result()
                cls, reason = classify(case.file, case.rule, outcome, intact[case.example],
                                       case.keep_line, case.must_tell, case.keep_columns)
                counts[cls] += 1
                per_op[case.op][cls] += 1
                if cls == "FAIL":
                    failures.append((case, reason, outcome))
    finally:
        shutil.rmtree(base, ignore_errors=True)

    classes = ["refused", "told", "unchanged", "valid", "FAIL"]
    print("%d runs: %s" % (len(cases), ", ".join("%s %d" % (c, counts[c]) for c in classes)))
    print("%-16s" % "operator" + "".join("%10s" % c for c in classes))
    for op in sorted(per_op):
        print("%-16s" % op + "".join("%10d" % per_op[op][c] for c in classes))
    for index, (case, reason, outcome) in enumerate(failures):
        print("FAIL %s: %s (exit %s)" % (case.label(), reason, outcome.status))
        for line in outcome.err.splitlines()[:3]:
            print("    stderr: " + line[:200])
        if reason == "silent change" or (case.keep_line or case.keep_columns) and outcome.table:
            added = outcome.table[len(EARLIER):]
            print("    " + moved_columns(intact[case.example], added))
        if args.keep:
            keep_case(args.keep, index, case, examples, reason, outcome)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.path.insert(0, HERE)
    sys.exit(main(sys.argv[1:]))
