"""The sweep's own checks: how it reads a project, which operators its rules
call valid, and how it classifies a run. Run by sweep.py --self-test."""

import collections
import unittest

import sweep

# Haploid DNA, a matrix with its labels on a line, two samples of counts.
FIXTURE = """# two samples, numbers 7 in a comment
[Profile]
	Title="Pop 1 and 2"
	NbSamples=2
	GenotypicData=0
	GameticPhase=1
	DataType=DNA
[Data]
	[[DistanceMatrix]]
		MatrixSize=2
		LabelPosition=LINE
		MatrixData={
			h1 h2
			0
			3 0
		}
	[[Samples]]
		SampleName="Pop 1"
		SampleSize=3
		SampleData={
			h1	2	ACGT
			h2	1	ACG?
		}
"""

# Relative frequencies 0.5, 0.25, 0.25 of a sample of 20.
REL = """[Profile]
	DataType=FREQUENCY
	Frequency=REL
[Data]
	[[Samples]]
		SampleName="Coast"
		SampleSize=20
		SampleData={
			A	0.50
			B	0.25
			C	0.25
		}
"""

# Two microsatellite loci of one individual of unknown phase.
MICROSAT = """[Profile]
	GenotypicData=1
	DataType=MICROSAT
[Data]
	[[Samples]]
		SampleName="L"
		SampleSize=1
		SampleData={
			L1	1	152	98
				154	100
		}
"""


def kinds(text):
    project = sweep.Project(text)
    return [(line.number, t[2], t[3]) for line in project.lines for t in project.tokens(line)]


def line_of(project, number):
    return project.lines[number - 1]


class Reading(unittest.TestCase):
    def test_tokens_and_their_kinds(self):
        # Comments, quoted names and identifiers hold no numbers; row r of a
        # matrix ends on its diagonal.
        self.assertEqual(kinds(FIXTURE), [
            (4, "2", "key:nbsamples"), (5, "0", "key:genotypicdata"),
            (6, "1", "key:gameticphase"), (10, "2", "key:matrixsize"),
            (14, "0", "diagonal"), (15, "3", "distance"), (15, "0", "diagonal"),
            (19, "3", "key:samplesize"), (21, "2", "count"), (22, "1", "count")])
        self.assertEqual(kinds(REL)[-3:], [(9, "0.50", "frequency"), (10, "0.25", "frequency"),
                                           (11, "0.25", "frequency")])
        self.assertEqual([k for _, _, k in kinds(MICROSAT)][-5:],
                         ["count", "allele", "allele", "allele", "allele"])

    def test_allele_change_takes_another_letter(self):
        project = sweep.Project(FIXTURE)
        # Last allele of "ACGT" is T (index 3 of ACGT): the next letter is A;
        # of "ACG?" the ? is skipped and G becomes T.
        for number, expected in ((21, "ACGA"), (22, "ACT?")):
            line = line_of(project, number)
            start, end, other = sweep.allele_change(project, line)
            self.assertEqual((line.code[:start] + other + line.code[end:]).split()[-1], expected)
        self.assertIsNone(sweep.allele_change(project, line_of(project, 19)))


class CellsAndCharacters(unittest.TestCase):
    def test_cell_spellings_of_the_first_value_of_each_row(self):
        # Row 0 begins with its diagonal, row 1 with a distance: only the
        # decimal spellings of a distance are valid by a rule.
        project = sweep.Project(FIXTURE)
        texts = [l.text for l in project.lines]
        cases = [c for n in (14, 15) for c in sweep.cell_spelling_cases(
            "x", "p.vxp", project, line_of(project, n), texts, True)]
        self.assertEqual(len(cases), 2 * len(sweep.CELL_SPELLINGS))
        self.assertTrue(all(c.rule is None for c in cases if c.line == 14))
        valid = sorted(c.data.split("\n")[14].strip() for c in cases if c.rule == "cell-decimal")
        self.assertEqual(valid, sorted(s + " 0" for s in sweep.DECIMAL_CELLS))
        self.assertEqual(list(sweep.cell_spelling_cases(
            "x", "p.vxp", project, line_of(project, 21), texts, True)), [])

    def test_characters_beyond_each_alphabet(self):
        dna = sweep.Project(FIXTURE)
        line = line_of(dna, 21)
        changed = [line.code[:a] + new + line.code[b:] for a, b, new, rule in
                   sweep.alien_character_changes(dna, line)]
        self.assertEqual([c.split()[-1] for c in changed], ["ACGX", "ACGJ", "ACGx", "ACG0", "ACG*"])
        micro = sweep.Project(MICROSAT)
        line = line_of(micro, 10)
        self.assertEqual([(line.code[a:b], new, rule) for a, b, new, rule in
                          sweep.alien_character_changes(micro, line)], [("100", "0100", None)])
        standard = sweep.Project(FIXTURE.replace("DataType=DNA", "DataType=STANDARD")
                                 .replace("ACGT", "A C G T"))
        line = line_of(standard, 21)
        self.assertEqual([(line.code[a:b], new, rule) for a, b, new, rule in
                          sweep.alien_character_changes(standard, line)],
                         [("T", "t", "standard-case")])


class Split(unittest.TestCase):
    def split_datas(self, text):
        project = sweep.Project(text)
        return [c.data for c in sweep.split_cases("x", "p.vxp", project, True)]

    def test_a_count_over_two_lines_of_its_sample(self):
        # h1 2 becomes 1 + 1, the second line after h2, with and without ACGT.
        head = FIXTURE[:FIXTURE.index("\t\t\th1\t2")]
        self.assertEqual(self.split_datas(FIXTURE), [
            head + "\t\t\th1\t1\tACGT\n\t\t\th2\t1\tACG?\n\t\t\th1\t1\tACGT\n\t\t}\n",
            head + "\t\t\th1\t1\tACGT\n\t\t\th2\t1\tACG?\n\t\t\th1\t1\n\t\t}\n"])
        # 0.50 of 20 is 10 copies: 5 and 5, 0.25 each; the line of A alone
        # changes, the new one has no content to repeat.
        rel = self.split_datas(REL)
        self.assertEqual(len(rel), 1)
        self.assertIn("\t\t\tA\t0.25\n\t\t\tB\t0.25\n\t\t\tC\t0.25\n\t\t\tA\t0.25\n\t\t}", rel[0])
        # An individual of count 1 does not split; of count 2, it moves with
        # its second gamete.
        self.assertEqual(self.split_datas(MICROSAT), [])
        two = MICROSAT.replace("L1\t1", "L1\t2")
        self.assertEqual(self.split_datas(two), [two.replace(
            "L1\t2\t152\t98\n\t\t\t\t154\t100\n",
            "L1\t1\t152\t98\n\t\t\t\t154\t100\n\t\t\tL1\t1\t152\t98\n\t\t\t\t154\t100\n")])

    def test_no_split_of_a_count_below_2_or_a_frequency_of_no_whole_count(self):
        project = sweep.Project(FIXTURE)
        self.assertIsNone(sweep.split_count(project, line_of(project, 22)))  # h2 1
        rel = sweep.Project(REL.replace("SampleSize=20", "SampleSize=6"))
        # 0.50 x 6 = 3 splits; 0.25 x 6 = 1.5 is no count.
        self.assertEqual(sweep.split_count(rel, line_of(rel, 9))[2:],
                         (repr(1 / 6), repr(2 / 6)))
        self.assertIsNone(sweep.split_count(rel, line_of(rel, 10)))


class BlankBetween(unittest.TestCase):
    def test_a_line_without_data_after_each_first_gamete_line(self):
        # L1 and L2, the blank line between them and after the opening brace
        # not taken for gamete lines.
        two = MICROSAT.replace("SampleData={\n", "SampleData={\n\n").replace(
            "\t\t}", "\n\t\t\tL2\t1\t150\t96\n\t\t\t\t150\t96\n\t\t}")
        cases = list(sweep.blank_between_cases("x", "p.vxp", sweep.Project(two), True))
        self.assertEqual([c.op for c in cases], ["blank-between"] * 3)
        self.assertTrue(all(c.keep_line for c in cases))
        comment = "\t\t\t# between the gametes\n"
        self.assertEqual(cases[2].data, two.replace("\t98\n", "\t98\n" + comment).replace(
            "\t150\t96\n\t\t\t\t", "\t150\t96\n" + comment + "\t\t\t\t"))
        self.assertEqual(cases[0].data.count("\n\n"), two.count("\n\n") + 2)
        # Haploid data have no gamete lines.
        self.assertEqual(list(sweep.blank_between_cases("x", "p.vxp", sweep.Project(FIXTURE),
                                                        True)), [])


class Rules(unittest.TestCase):
    def test_relative_size(self):
        freqs = [0.5, 0.25, 0.25]
        for size, valid in (("40", True),  # 20 + 10 + 10 = 40
                            ("4", True),  # 2 + 1 + 1 = 4
                            ("21", False),  # 10.5 is no count
                            ("0", False), ("1e9", False), ("2147483648", False),
                            ("-4", False), ("abc", False)):
            self.assertEqual(sweep.rel_size_consistent(freqs, size), valid, size)
        # 0.25 x 2 and 0.75 x 2 round to 0 and 2, summing to 2: still no whole counts.
        self.assertFalse(sweep.rel_size_consistent([0.25, 0.75], "2"))

    def test_number_rules(self):
        fixture, microsat = sweep.Project(FIXTURE), sweep.Project(MICROSAT)
        rel = sweep.Project(REL)
        cases = (
            (fixture, 6, "key:gameticphase", "0", "phase-flag"),
            (fixture, 6, "key:gameticphase", "1.5", None),
            (fixture, 5, "key:genotypicdata", "1", None),  # pairs the lines anew
            (fixture, 15, "distance", "1e9", "distance"),
            (fixture, 15, "distance", "-1", None),
            (fixture, 15, "distance", "NaN", None),
            (fixture, 15, "diagonal", "1.5", None),
            (fixture, 19, "key:samplesize", "6", None),  # absolute counts: 3 stay 3
            (fixture, 21, "count", "3", None),
            (microsat, 10, "allele", "153", "microsat-allele"),
            (microsat, 10, "allele", "2147483648", None),
            (microsat, 10, "allele", "1.5", None),
            (microsat, 10, "allele", "1e9", None),
            (rel, 7, "key:samplesize", "40", "relative-size"),
            (rel, 7, "key:samplesize", "21", None),
        )
        for project, number, kind, new, rule in cases:
            self.assertEqual(sweep.number_rule(project, line_of(project, number), kind, new), rule,
                             (number, kind, new))

    def test_line_rules(self):
        structure = sweep.Project(REL + """	[[Structure]]
		NbGroups=3
		Group={"Coast"}
		Group={"Plain" "Hills"}
		Group={
			"Lake"
		}
""")
        cases = (
            (15, "swap-next", "group-order"),  # two whole Group lines
            (16, "swap-next", None),  # a Group line and the opening of a block
            (14, "swap-next", None),  # NbGroups and a Group line
            (15, "delete", None),
            (15, "duplicate", None),
            (7, "swap-next", None),  # SampleSize and SampleData
        )
        for number, op, rule in cases:
            self.assertEqual(sweep.line_rule(structure, op, number - 1), rule, (number, op))

    def test_key_forms(self):
        project = sweep.Project(FIXTURE)
        cases = list(sweep.key_cases("x", "p.vxp", project, True))
        by = {}
        for c in cases:
            by.setdefault((c.op, c.line), []).append(c)
        # Three misspellings a key line; none of a line that opens a block.
        self.assertEqual([c.detail for c in by["key-misspelt", 6]], [
            "GameticPhase->'GametiPhase' (letter dropped)",
            "GameticPhase->'aGmeticPhase' (letters swapped)",
            "GameticPhase->'Gameti cPhase' (blank inside)"])
        self.assertNotIn(("key-misspelt", 12), by)  # MatrixData={
        # Written again with another value: after the line, and at the end of
        # its block: before [Data], or before the data of its sample.
        doubled = [c.data.split("\n") for c in by["key-doubled", 6]]
        self.assertEqual(doubled[0][5:7], ["\tGameticPhase=1", "\tGameticPhase=0"])
        self.assertEqual(doubled[1][7:9], ["\tGameticPhase=0", "[Data]"])
        at_end = by["key-doubled", 19][1].data.split("\n")
        self.assertEqual(at_end[18:21], ["\t\tSampleSize=3", "\t\tSampleSize=4", "\t\tSampleData={"])
        self.assertNotIn(("key-doubled", 18), by)  # SampleName: one a sample
        # Moved to the other parts only.
        self.assertEqual([c.detail for c in by["key-moved", 6]], ["GameticPhase after the samples"])
        self.assertEqual(by["key-moved", 6][0].data.split("\n")[-2], "\tGameticPhase=1")
        self.assertEqual([c.detail for c in by["key-moved", 19]], ["SampleSize into the profile"])
        self.assertEqual(by["key-moved", 19][0].data.split("\n")[2], "\t\tSampleSize=3")

    def test_no_case_is_the_intact_file_and_none_repeats(self):
        _, cases = sweep.all_cases(self.folder, False)
        datas = [c.data for c in cases]
        self.assertEqual(len(datas), len(set(datas)))
        # A number replaced by itself (0 by 0 on the diagonal, 0 x 2) is no damage.
        self.assertNotIn(FIXTURE, datas)
        self.assertFalse([c.detail for c in cases if "'0'->'0'" in c.detail])

    def setUp(self):
        import os
        import tempfile
        self.tmp = tempfile.TemporaryDirectory(prefix="sweep-checks-")
        self.folder = self.tmp.name
        os.makedirs(os.path.join(self.folder, "x"))
        with open(os.path.join(self.folder, "x", "p.vxp"), "w") as f:
            f.write(FIXTURE)

    def tearDown(self):
        self.tmp.cleanup()


# A haplotype list before the matrix and samples of FIXTURE, with a
# structure of the one sample.
HAPLIST = FIXTURE.replace("[Data]\n", """[Data]
	[[HaplotypeDefinition]]
		HaplListName="list"
		HaplList={
			h1	ACGT
			h2	ACGA
		}
""").replace("\t\t\th1\t2\tACGT\n\t\t\th2\t1\tACG?\n", "\t\t\th1\t2\n\t\t\th2\t1\n") + """	[[Structure]]
		StructureName="one"
		NbGroups=1
		Group={"Pop 1"}
"""


def op_cases(function, text, example="x"):
    return list(function(example, "p.vxp", sweep.Project(text), True))


class ClassForms(unittest.TestCase):
    def test_each_section_held_once_is_written_again_after_itself(self):
        cases = op_cases(sweep.section_twice_cases, HAPLIST)
        self.assertEqual([(c.line, c.detail.split(",")[0]) for c in cases], [
            (2, "[Profile] again"), (2, "[Profile] again"),
            (9, "[[HaplotypeDefinition]] again"), (9, "[[HaplotypeDefinition]] again"),
            (15, "[[DistanceMatrix]] again"), (15, "[[DistanceMatrix]] again"),
            (23, "[[Samples]] again"), (23, "[[Samples]] again"),
            (30, "[[Structure]] again"), (30, "[[Structure]] again")])
        self.assertTrue(all(c.must_tell and not c.keep_line for c in cases))
        lines = HAPLIST.split("\n")
        # The list again before the matrix: the same, then ACGA -> ACGT
        # (the next base of its last letter, A).
        self.assertEqual(cases[2].data.split("\n")[8:22], lines[8:14] + lines[8:16])
        self.assertEqual(cases[3].data.split("\n")[14:20], lines[8:11] + ["\t\t\th1\tACGA"] +
                         lines[12:14])
        # The distance 3 made 3 + 4; the phase of the profile turned; the
        # group of one sample keeps it, so the structure turns NbGroups.
        self.assertIn("\t\t\t7.0 0", cases[5].data.split("\n")[22:32])
        self.assertEqual(cases[1].data.split("\n")[7:15][4], "\tGameticPhase=0")
        self.assertEqual(cases[9].data.split("\n")[-4:-1],
                         ["\t\tStructureName=\"one\"", "\t\tNbGroups=2", "\t\tGroup={\"Pop 1\"}"])

    def test_a_second_key_and_text_after_a_value(self):
        cases = op_cases(sweep.second_key_cases, FIXTURE)
        by = {}
        for c in cases:
            by.setdefault(c.line, []).append(c)
        # Title takes NbSamples (the next) and DataType (the last) off their lines.
        self.assertEqual([c.detail for c in by[3]][:2], ["NbSamples=2 moved onto line 3",
                                                         "DataType=DNA moved onto line 3"])
        moved = by[3][1].data.split("\n")
        self.assertEqual(moved[2], '\tTitle="Pop 1 and 2"   DataType=DNA')
        self.assertNotIn("\tDataType=DNA", moved)
        self.assertEqual(len(moved), len(FIXTURE.split("\n")) - 1)
        # The last key of a run takes the first; the key before a block
        # opens one run; SampleName and SampleSize are of one sample.
        self.assertEqual([c.detail for c in by[7]], ['Title="Pop 1 and 2" moved onto line 7',
                                                     "a word left after the value",
                                                     "a number left after the value",
                                                     "a comment after the value"])
        self.assertEqual([c.detail for c in by[10]][:1], ["LabelPosition=LINE moved onto line 10"])
        self.assertEqual([c.detail for c in by[11]][:1], ["MatrixSize=2 moved onto line 11"])
        self.assertEqual(by[18][0].data.split("\n")[17], '\t\tSampleName="Pop 1"   SampleSize=3')
        self.assertEqual(by[19][0].data.split("\n")[17], '\t\tSampleSize=3   SampleName="Pop 1"')
        self.assertEqual(by[19][1].data.split("\n")[18], "\t\tSampleSize=3 x")
        self.assertNotIn(12, by)  # MatrixData={
        # The comment is valid and keeps the line; the rest must be told.
        self.assertEqual([c.op for c in cases if c.keep_line], ["second-key"] * 9)
        self.assertTrue(all(c.must_tell for c in cases if not c.keep_line))

    def test_values_out_of_their_list(self):
        cases = op_cases(sweep.value_out_of_list_cases, FIXTURE)
        self.assertEqual([(c.line, c.detail) for c in cases], [
            (7, "DataType=XDNAX"), (7, "DataType=NOTDNA"),
            (11, "LabelPosition=LINE COLUMN"), (11, "LabelPosition=LINES"),
            (8, "Frequency=NOTABS added"), (8, "Frequency=ABSOLUTE added"),
            (8, 'Frequency="ABS" added'), (8, "Frequency=ABS added, its usual value"),
            (8, "LocusSeparator=TABLE added"), (8, "LocusSeparator=NONE,TAB added"),
            (8, "LocusSeparator=WHITESPACES added"),
            (8, "RecessiveAllele=D added"), (8, "RecessiveAllele= added"),
            (8, 'RecessiveAllele="xx" "yy" added'), (8, 'RecessiveAllele="D x" added'),
            (8, 'RecessiveAllele="null" added, its usual value')])
        self.assertEqual(cases[4].data.split("\n")[6:9], ["\tDataType=DNA", "\tFrequency=NOTABS",
                                                          "[Data]"])
        self.assertEqual([c.must_tell for c in cases], [not c.keep_line for c in cases])
        self.assertEqual([c.line for c in cases if c.keep_line], [8, 8])
        # A recessive allele of genotypic STANDARD data, also with recessive data on.
        standard = MICROSAT.replace("MICROSAT", "STANDARD").replace(
            "GenotypicData=1\n", "GenotypicData=1\n\tRecessiveData=0\n")
        on = [c for c in op_cases(sweep.value_out_of_list_cases, standard)
              if "RecessiveData=1" in c.detail]
        self.assertEqual([c.detail for c in on], [
            "RecessiveAllele=D added, RecessiveData=1", "RecessiveAllele= added, RecessiveData=1",
            'RecessiveAllele="xx" "yy" added, RecessiveData=1',
            'RecessiveAllele="D x" added, RecessiveData=1'])
        self.assertEqual(on[0].data.split("\n")[1:5], ["\tGenotypicData=1", "\tRecessiveData=1",
                                                       "\tDataType=STANDARD", "\tRecessiveAllele=D"])

    def test_keys_in_words_without_equals(self):
        self.assertEqual(sweep.two_words("MissingData"), [
            ("split, lower case", "Missing data"), ("split", "Missing Data"),
            ("cut short", "MissData"), ("no '='", "MissingData")])
        self.assertEqual(sweep.two_words("NbSamples"), [
            ("split, lower case", "Nb samples"), ("split", "Nb Samples"), ("no '='", "NbSamples")])
        self.assertEqual(sweep.two_words("Title"), [("no '='", "Title")])
        cases = op_cases(sweep.key_two_words_cases, FIXTURE)
        phase = [c.data.split("\n")[5] for c in cases if c.line == 6]
        self.assertEqual(phase, ["\tGametic phase 1", "\tGametic Phase 1", "\tGamePhase 1",
                                 "\tGameticPhase 1"])
        self.assertEqual({c.line for c in cases}, {3, 4, 5, 6, 7, 10, 11, 18, 19})
        self.assertTrue(all(c.must_tell for c in cases))

    def test_words_of_headings_and_keys_in_names_and_data(self):
        cases = op_cases(sweep.quoted_words_cases, HAPLIST)
        self.assertTrue(all(c.keep_line for c in cases))
        titles = [c for c in cases if c.line == 3]
        self.assertEqual(titles[0].data.split("\n")[2], '\tTitle="Lakes [Structure] study"')
        self.assertEqual(len(titles), len(sweep.QUOTED_NAMES))
        # Renamed wherever named: its SampleName and its group, not the title.
        renamed = [c for c in cases if c.detail.startswith('sample "Pop 1" renamed "NbGroups"')]
        lines = renamed[0].data.split("\n")
        self.assertEqual([lines[2], lines[23], lines[32]], [
            '\tTitle="Pop 1 and 2"', '\t\tSampleName="NbGroups"', '\t\tGroup={"NbGroups"}'])
        # h1 on every data line: the list, the labels and the sample.
        ident = [c.data for c in cases if c.detail == "identifier h1 written SampleName on "
                 "every data line"]
        self.assertEqual(len(ident), 1)
        self.assertEqual(ident[0], HAPLIST.replace("h1", "SampleName"))
        # A STANDARD allele is renamed too.
        standard = sweep.Project(FIXTURE.replace("DataType=DNA", "DataType=STANDARD")
                                 .replace("ACGT", "A C G T").replace("ACG?", "A C G ?"))
        self.assertEqual(sweep.data_words(standard), ("h1", "A"))
        self.assertEqual(sweep.data_words(sweep.Project(FIXTURE)), ("h1", None))

    def test_haplotype_list_name_before_its_heading(self):
        cases = op_cases(sweep.key_before_heading_cases, HAPLIST)
        self.assertTrue(all(c.keep_line for c in cases))
        lines = HAPLIST.split("\n")
        hapl, matrix = lines[8:14], lines[14:22]
        name = [hapl[1]]
        head, tail = lines[:8], lines[22:]
        self.assertEqual([c.data.split("\n") for c in cases], [
            head + name + [hapl[0]] + hapl[2:] + matrix + tail,
            head + matrix + hapl + tail,
            head + matrix + name + [hapl[0]] + hapl[2:] + tail])
        self.assertEqual(op_cases(sweep.key_before_heading_cases, FIXTURE), [])

    def test_dna_in_lower_case(self):
        cases = op_cases(sweep.dna_lower_case_cases, HAPLIST.replace(
            "\t\t\th2\t1\n", "\t\t\th2\t1\n\t\t\th3\t1\tTTTT\n"))
        self.assertEqual([c.detail for c in cases], ["every sequence lower-cased",
                                                     "every other sequence lower-cased"])
        self.assertTrue(all(c.keep_line for c in cases))
        # Identifiers, names and counts stay as written.
        for case, seqs in zip(cases, (["acgt", "acga", "tttt"], ["acgt", "ACGA", "tttt"])):
            words = [l.split()[-1] for l in case.data.split("\n") if l.startswith("\t\t\th")]
            self.assertEqual([w for w in words if len(w) == 4], seqs)
            self.assertIn("\t\t\th1\t2\n", case.data)
        self.assertEqual(op_cases(sweep.dna_lower_case_cases, MICROSAT), [])
        # The data of a sample given after EXTERN, in their own file.
        named = sweep.Project(FIXTURE.replace("SampleData={", 'SampleData=EXTERN "s.txt"'))
        cases = list(sweep.extern_dna_lower_case_cases("x", "s.txt", "h1\t2\tACGT\nh2\t1\tACG?\n",
                                                        named))
        self.assertEqual([c.data for c in cases], ["h1\t2\tacgt\nh2\t1\tacg?\n",
                                                   "h1\t2\tacgt\nh2\t1\tACG?\n"])
        self.assertEqual(list(sweep.extern_dna_lower_case_cases("x", "t.txt", "h1\t2\tACGT\n",
                                                                named)), [])

    def test_a_mantel_section_of_each_form(self):
        cases = op_cases(sweep.mantel_section_cases, HAPLIST)
        self.assertEqual([c.detail for c in cases], [
            'a section of Y "%s" and %d X added' % (form, n) for form, n in (
                ("fst", 1), ("log_fst", 2), ("slatkinlinearfst", 1),
                ("log_slatkinlinearfst", 2), ("nm", 1), ("custom", 2))])
        self.assertTrue(all(c.keep_line and not c.keep_columns for c in cases))
        # After the structure: one sample, filled up to three labels; a
        # custom Y is one matrix more.
        self.assertTrue(cases[0].data.startswith(HAPLIST))
        self.assertEqual(cases[0].data[len(HAPLIST):].split("\n"), [
            "", "\t[[Mantel]]", "\t\tMatrixSize=3", "\t\tMatrixNumber=2", '\t\tYMatrix="fst"',
            '\t\tYMatrixLabels={"Pop 1" "Beyond 1" "Beyond 2"}', "\t\tDistMatMantel={",
            "\t\t\t0", "\t\t\t8 0", "\t\t\t13 24 0", "\t\t}",
            '\t\tUsedYMatrixLabels={"Pop 1" "Beyond 1" "Beyond 2"}', ""])
        self.assertEqual(cases[5].data.count("DistMatMantel={"), 3)
        self.assertIn("MatrixNumber=3", cases[5].data)
        # No structure, no section.
        self.assertEqual(op_cases(sweep.mantel_section_cases, FIXTURE), [])
        # A project's own section is cut, or another put in its place.
        own = cases[2].data
        cases = op_cases(sweep.mantel_section_cases, own)
        self.assertEqual(cases[0].detail, "its Mantel section cut")
        self.assertTrue(cases[0].keep_columns and not cases[0].keep_line)
        self.assertEqual(cases[0].data, HAPLIST + "\n\t# no Mantel section\n")
        self.assertEqual(len(cases), 7)
        self.assertEqual(cases[3].data, op_cases(sweep.mantel_section_cases, HAPLIST)[2].data)


class BlockForms(unittest.TestCase):
    def test_the_lines_that_open_and_close_every_block(self):
        text = FIXTURE + "\t[[Structure]]\n\t\tNbGroups=1\n\t\tGroup={\"Pop 1\"}\n"
        project = sweep.Project(text)
        self.assertEqual(sweep.block_spans(project), [(11, 15), (19, 22), (25, 25)])
        cases = op_cases(sweep.block_form_cases, text)
        by = collections.defaultdict(list)
        for c in cases:
            by[c.op].append(c)
        lines = text.split("\n")
        # The first items onto the line of the '{', or after a '{' of their own.
        opened = [c.data.split("\n") for c in by["brace-open-items"]]
        self.assertEqual(opened[0][11:13], ["\t\tMatrixData={ h1 h2", "\t\t\t0"])
        self.assertEqual(opened[1][11:14], ["\t\tMatrixData=", "\t\t{\th1 h2", "\t\t\t0"])
        self.assertEqual(opened[2][19:21], ["\t\tSampleData={ h1\t2\tACGT", "\t\t\th2\t1\tACG?"])
        self.assertEqual(len(opened), 4)  # the one-line group has none
        # The '}' after the last items, its own line gone.
        closed = [c.data.split("\n") for c in by["brace-after-last"]]
        self.assertEqual(closed[0][14:16], ["\t\t\t3 0 }", "\t[[Samples]]"])
        self.assertEqual(closed[1][21:23], ["\t\t\th2\t1\tACG? }", "\t[[Structure]]"])
        # Text after each '}', and a comment; the '}' left out.
        after = [c for c in by["brace-close-text"] if c.line == 26]
        self.assertEqual([c.data.split("\n")[25] for c in after], [
            '\t\tGroup={"Pop 1"} x', '\t\tGroup={"Pop 1"}}', '\t\tGroup={"Pop 1"} SampleSize=99',
            '\t\tGroup={"Pop 1"} [[Structure]]', '\t\tGroup={"Pop 1"} "Pop 4"',
            '\t\tGroup={"Pop 1"}  # closed'])
        self.assertEqual([c.data.split("\n")[c.line - 1] for c in by["brace-missing"]],
                         ["\t\t# }", "\t\t# }", '\t\tGroup={"Pop 1"# }'])
        self.assertEqual([c.detail for c in by["brace-missing"]][:2], [
            "the '}' of matrixdata left out before [[Samples]]",
            "the '}' of sampledata left out before [[Structure]]"])
        self.assertEqual(lines[15], "\t\t}")
        for c in cases:
            self.assertEqual(c.keep_line, not c.must_tell, c.label())
            self.assertEqual(c.must_tell, c.op == "brace-missing" or
                             (c.op == "brace-close-text" and "comment" not in c.detail), c.label())


class LineForms(unittest.TestCase):
    TEXTS = ["# opening comment", "[Profile]", "\tTitle=\"t\"  # the title", "", "\tNbSamples=2"]

    def cases(self, op):
        return [c for c in sweep.line_form_cases("x", "p.vxp", self.TEXTS) if c.op == op]

    def test_a_long_comment_after_each_line(self):
        cases = self.cases("long-line")
        self.assertEqual([c.line for c in cases], [2, 3, 4, 5, 6])
        for at, case in enumerate(cases, 1):
            lines = sweep.written(case.data).decode("latin-1").split("\n")
            # One more character than a line holds, a comment, and the
            # intact lines around it in their order.
            self.assertEqual(len(lines[at]), 1001100)
            self.assertTrue(lines[at].startswith("#"))
            self.assertEqual(lines[:at] + lines[at + 1:-1], self.TEXTS)
            self.assertIsNone(case.rule)

    def test_a_cr_writes_the_next_line_after_a_comment_or_a_key(self):
        cases = self.cases("inner-cr")
        # Empty lines and lines before one are left alone; a line that
        # holds more than a comment follows a comment or a key.
        self.assertEqual([(c.line, c.detail) for c in cases],
                         [(1, "comment, CR, next line"), (2, "key, CR, next line")])
        for case in cases:
            # Read at its CR as a line end, the copy holds the intact lines.
            self.assertEqual(case.data.replace("\r", "\n").split("\n")[:-1], self.TEXTS)
            self.assertEqual(case.data.count("\n"), len(self.TEXTS) - 1)
            self.assertIsNone(case.rule)


SETTINGS = """# a comment, TaskNumber=9 in it
TaskNumber=1
TransitionWeight=1.0
HaplAMOVA=1
NumPermutationsAMOVA=100
GammaAValue=0.0 # shape
"""


class SettingsRules(unittest.TestCase):
    def test_keys_of_the_reference(self):
        keys = sweep.settings_doc_keys()
        self.assertEqual(len(keys), 127)
        self.assertEqual(keys["TransitionWeight"], ("real", "1.0", "0"))
        # Left out: 0 where 0 is usual; the Gibbs keys keep their value.
        self.assertTrue(sweep.reads_usual_when_left_out(keys["HaplAMOVA"]))
        self.assertTrue(sweep.reads_usual_when_left_out(keys["GibbsBurnIn"]))
        self.assertFalse(sweep.reads_usual_when_left_out(keys["TransitionWeight"]))
        self.assertFalse(sweep.reads_usual_when_left_out(keys["NumBootExpDem"]))

    def test_settings_rule(self):
        keys = sweep.settings_doc_keys()

        dna = sweep.Project(FIXTURE)

        def changed(old, new, project=dna):
            self.assertIn(old, SETTINGS)
            return sweep.settings_rule(SETTINGS, SETTINGS.replace(old, new, 1), keys, project)

        cases = (
            ("HaplAMOVA=1\n", "", "settings-left-out"),  # usual 0, read 0
            ("TransitionWeight=1.0\n", "", None),  # usual 1, read 0: to be told
            # Cut after TaskNumber: the weight is left out with the others.
            ("HaplAMOVA=1\nNumPermutationsAMOVA=100\n", "", "settings-left-out"),
            ("TransitionWeight=1.0\nHaplAMOVA=1\n", "", None),
            ("NumPermutationsAMOVA=100\n", "NumPermutationsAMOVA=\n", "settings-left-out"),
            ("TransitionWeight=1.0\n", "TransitionWeight=\n", None),
            ("TaskNumber=1\n", "TaskNumber=3\n", "settings-value"),
            ("NumPermutationsAMOVA=100", "NumPermutationsAMOVA=1.5", None),  # not whole
            ("NumPermutationsAMOVA=100", "NumPermutationsAMOVA=2147483648", None),
            ("NumPermutationsAMOVA=100", "NumPermutationsAMOVA=abc", None),
            ("GammaAValue=0.0", "GammaAValue=1.5", "settings-value"),
            ("GammaAValue=0.0", "GammaAValue=NaN", None),
            ("TaskNumber=9 in it", "TaskNumber=0 in it", None),  # a comment
            ("HaplAMOVA=1\n", "HaplAMOVA=1\nHaplAMOVA=1\n", None),  # the same values
            ("HaplAMOVA=1\n", "HaplAMOVA=1\nHaplAMOVA=0\n", None),  # the first holds
            ("HaplAMOVA=1\n", "HaplAMVOA=1\n", None),  # a key no analysis reads
        )
        for old, new, rule in cases:
            self.assertEqual(changed(old, new), rule, (old, new))
        # Weights weigh DNA alone; the level of missing data of these tasks
        # counts for DNA and RFLP; the matrix key needs a project's matrix.
        rel = sweep.Project(REL)
        self.assertEqual(changed("TransitionWeight=1.0\n", "", rel), "settings-left-out")
        self.assertEqual(sweep.line_keys(dna, 1),
                         {"DeletionWeight", "TransitionWeight", "TranversionWeight",
                          "AllowedLevelOfMissingData"})
        self.assertEqual(sweep.line_keys(rel, 1), set())
        self.assertEqual(sweep.line_keys(rel, 1024),
                         {"AllowedLevelOfMissingData"})
        self.assertEqual(sweep.line_keys(dna, 4), set())  # no column of the mismatch

    def test_long_runs_are_no_damage(self):
        self.assertNotIn("1e9", sweep.settings_replacements("NumPermMantel"))
        self.assertNotIn("1e9", sweep.settings_replacements("GibbsBurnIn"))
        self.assertIn("1e9", sweep.settings_replacements("TaskNumber"))

    def test_selection_and_whole_file_refusals(self):
        self.assertTrue(sweep.selection_kept(INTACT, "K_1\n2\n"))
        self.assertTrue(sweep.selection_kept(INTACT, "mean_K\tH_1\n2\t0.5\n"))
        self.assertFalse(sweep.selection_kept(INTACT, "H_1\n0.6\n"))
        self.assertEqual(sweep.classify("ssdefs.txt", "selection", outcome(0, "", "K_1\n2\n"),
                                        INTACT)[0], "valid")
        self.assertEqual(sweep.classify("ssdefs.txt", "selection", outcome(0, "", "K_1\n3\n"),
                                        INTACT)[0], "FAIL")
        no_level = ('pellistrad: "ssdefs.txt" selects no level (POP_LEVEL or GROUP_LEVEL): no '
                    'statistics to write\n')
        self.assertEqual(sweep.classify("ssdefs.txt", None, outcome(1, no_level), INTACT)[0],
                         "refused")
        self.assertEqual(sweep.classify("vxl_run.vxs", None, outcome(1, no_level), INTACT)[0],
                         "FAIL")  # another file's refusal
        self.assertEqual(sweep.classify("ssdefs.txt", None,
                                        outcome(1, 'pellistrad: "ssdefs.txt" is bad\n'),
                                        INTACT)[0], "FAIL")  # no reason known


def outcome(status, err="", added="", earlier=True):
    return sweep.Outcome(status, err, (sweep.EARLIER if earlier else "") + added)


INTACT = "K_1\tH_1\n2\t0.5\n"


class Classify(unittest.TestCase):
    def test_classes(self):
        changed = "K_1\tH_1\n2\t0.6\n"
        rows = (
            (outcome(1, 'p.vxp: sample "Pop 1": a count is not a number\n'), None, "refused"),
            (outcome(1, "p.vxp, line 12: a row too many\n"), None, "refused"),
            (outcome(1, 'cannot read "p.vxp": see the log\n'), None, "FAIL"),
            (outcome(1, 'p.vxp: bad; see the log "p.res/Morvelon_log.txt"\n'), None, "FAIL"),
            (outcome(1, 'sample "Pop 1" is damaged\n'), None, "FAIL"),  # no file
            (outcome(1, "p.vxp line 3\nsee the log\n"), None, "FAIL"),
            (outcome(1, ""), None, "FAIL"),
            (outcome(0, "p.vxp: SampleSize 3 set to 2\n", changed), None, "told"),
            (outcome(0, "", INTACT), None, "unchanged"),
            (outcome(0, "", changed), "distance", "valid"),
            (outcome(0, "", changed), None, "FAIL"),
            (outcome(0, "", ""), None, "FAIL"),  # exit 0 and no line
            (outcome(0, "p.vxp: told\n", "K_1\tH_1\n2\t0."), None, "FAIL"),  # partial line
            (outcome(1, 'p.vxp: sample "A"\n', earlier=False), None, "FAIL"),
            (outcome(-11), None, "FAIL"),
            (outcome(2, 'p.vxp: sample "A"\n'), None, "FAIL"),
            (outcome(0, "x.cpp:3:1: runtime error: signed integer overflow\n", INTACT), None,
             "FAIL"),
            (outcome(1, "==1==ERROR: AddressSanitizer: heap-buffer-overflow\n"), None, "FAIL"),
            (sweep.Outcome(None, "", None, timed_out=True), None, "FAIL"),
        )
        for o, rule, expected in rows:
            self.assertEqual(sweep.classify("p.vxp", rule, o, INTACT)[0], expected, o.err)

    def test_a_case_that_keeps_the_line_passes_unchanged_only(self):
        rows = (
            (outcome(0, "", INTACT), "unchanged"),
            (outcome(0, "p.vxp: told\n", INTACT), "FAIL"),
            (outcome(0, "", "K_1\tH_1\n2\t0.6\n"), "FAIL"),
            (outcome(1, 'p.vxp: sample "Pop 1": refused\n'), "FAIL"),
        )
        for o, expected in rows:
            self.assertEqual(sweep.classify("p.vxp", None, o, INTACT, keep_line=True)[0], expected,
                             o.err)

    def test_a_case_that_keeps_the_columns_may_tell(self):
        rows = (
            (outcome(0, "", INTACT), "unchanged"),
            (outcome(0, "p.vxp: the Mantel test is skipped\n", INTACT), "told"),
            (outcome(0, "p.vxp: told\n", "K_1\tH_1\n2\t0.6\n"), "FAIL"),
            (outcome(0, "", "K_1\tH_1\n2\t0.6\n"), "FAIL"),
            (outcome(1, 'p.vxp: sample "Pop 1": refused\n'), "FAIL"),
        )
        for o, expected in rows:
            self.assertEqual(sweep.classify("p.vxp", None, o, INTACT, keep_columns=True)[0],
                             expected, o.err)

    def test_a_case_that_must_be_told_fails_silent(self):
        rows = (
            (outcome(1, "p.vxp, line 12: text left after the value\n"), "refused"),
            (outcome(0, "p.vxp, line 12: read as REL\n", INTACT), "told"),
            (outcome(0, "", INTACT), "FAIL"),
            (outcome(0, "", "K_1\tH_1\n2\t0.6\n"), "FAIL"),
        )
        for o, expected in rows:
            self.assertEqual(sweep.classify("p.vxp", "distance", o, INTACT, must_tell=True)[0],
                             expected, o.err)

    def test_moved_columns(self):
        self.assertEqual(sweep.moved_columns(INTACT, "K_1\tH_1\n2\t0.6\n"), "moved: H_1 0.5->0.6")
        self.assertEqual(sweep.moved_columns(INTACT, "K_1\n2\n"), "left the header: H_1")


if __name__ == "__main__":
    unittest.main()
