"""The combination tables' own checks: the projects without a structure,
and how each run's standard error, line and result document are judged.
Run by combinations.py --self-test."""

import collections
import unittest

import combinations as C

# Two samples of haploid DNA, a structure of both and a Mantel section
# after it; the structure's comment goes with it.
PROJECT = """[Profile]
	NbSamples=2
	GenotypicData=0
	DataType=DNA
[Data]
	[[Samples]]
		SampleName="Lake A"
		SampleSize=1
		SampleData={
			h1	1	ACGT
		}
		SampleName='Lake B'
		SampleSize=1
		SampleData={
			h2	1	ACGA
		}
	[[Structure]]
		# both lakes
		StructureName="All"
		NbGroups=1
		Group={"Lake A" "Lake B"}
	[[Mantel]]
		MatrixSize=3
		MatrixNumber=2
		YMatrix="fst"
		YMatrixLabels={"Lake A" "Lake B" "Lake C"}
		DistMatMantel={
			0
			1 0
			2 3 0
		}
		UsedYMatrixLabels={"Lake A" "Lake B" "Lake C"}
"""
NO_STRUCTURE = PROJECT.replace(PROJECT[PROJECT.index("\t[[Structure]]"):
                                       PROJECT.index("\t[[Mantel]]")], "")

# The settings keys the checks read; TaskNumber is set by each case.
SETTINGS = """# short settings, TaskNumber=7 in a comment
TaskNumber=%d
HaplAMOVA=0
LocByLocAMOVA=0
ComputeDeltaMuSqr=0
ComputeDvalues=0
PrintFstVals=1
ComputePairwiseFST=1  # the distances between samples
PrintMissIntermatchs=0
PrintFstVals=0
"""

GROUPS_NA = ('pellistrad: "ssdefs.txt" asks for group statistics (GROUP_LEVEL), but the project '
             'defines no structure ([[Structure]]): the group columns are NA\n')
NO_SAMPLE = ('pellistrad: TaskNumber 65536 (Mantel test) is skipped: the used label "%s" '
             '(UsedYMatrixLabels) names no sample\n')
FOR_GROUPS = ('pellistrad: TaskNumber 65536 (Mantel test) is skipped for the groups '
              '(GROUP_LEVEL): the used label "Lake A" (UsedYMatrixLabels) names no group\n')
FOR_SAMPLES = ('pellistrad: TaskNumber 65536 (Mantel test) is skipped for the samples '
               '(POP_LEVEL): the used label "Group1" (UsedYMatrixLabels) names no sample\n')
NO_GROUP = ('pellistrad: TaskNumber 65536 (Mantel test) is skipped for the groups (GROUP_LEVEL): '
            'the used label "%s" (UsedYMatrixLabels) names no group\n')
LOCUS_BY_LOCUS = ('pellistrad: LocByLocAMOVA=1 (AMOVA locus by locus) is skipped%s: the genetic '
                  'structure ([[Structure]]) cannot carry an AMOVA (see the log)\n')
NO_SECTION = ('pellistrad: TaskNumber 65536 (Mantel test) is skipped: the project defines no '
              'Mantel section ([[Mantel]]); it still switches on TaskNumber 1024 (pairwise FST)\n')
RECESSIVE_1024 = ('pellistrad: TaskNumber 1024 (pairwise FST) is skipped: it is not made on '
                  'recessive data (RecessiveData=1)\n')
DOCUMENT = "<pre>\n\nCorrelation coefficient (rY1)     : 0.950282\n</pre>"
# The Mantel block of each pass after its anchor; the other pass's block
# follows, without a test (too few labels).
BLOCK = '<A NAME="18_12_26at08_11_30_%s_dm_correl"></A>\n'
NOT_MADE = "<pre>\nThe minimum size of matrices is 3 in order to perform a Mantel test\n</pre>"
IN_GROUPS = BLOCK % "gr" + DOCUMENT + "\n" + BLOCK % "pop" + NOT_MADE
IN_SAMPLES = BLOCK % "gr" + NOT_MADE + "\n" + BLOCK % "pop" + DOCUMENT
BOTH = "POP_LEVEL GROUP_LEVEL"


def outcome(task, err, header, values, project=PROJECT, document=None, levels="POP_LEVEL"):
    table = "\t".join(header.split()) + "\t\n" + "\t".join(values.split()) + "\t\n"
    return C.Run(0, err, table, project, SETTINGS % task, document, levels)


class Projects(unittest.TestCase):
    def test_the_structure_is_cut_up_to_the_next_heading_or_the_end(self):
        self.assertEqual(C.without_structure(PROJECT), NO_STRUCTURE)
        self.assertNotIn("Structure", NO_STRUCTURE)
        self.assertIn("\t[[Mantel]]\n\t\tMatrixSize=3", NO_STRUCTURE)
        last = PROJECT[:PROJECT.index("\t[[Mantel]]")]
        self.assertEqual(C.without_structure(last),
                         NO_STRUCTURE[:NO_STRUCTURE.index("\t[[Mantel]]")])
        self.assertEqual(C.without_structure(NO_STRUCTURE), NO_STRUCTURE)

    def test_every_example_runs_without_a_structure_in_both_passes(self):
        forms, sets = {}, collections.Counter()
        for label, form, structure, task, variant, section in C.bit_cases():
            forms.setdefault(label, set()).add((form, structure))
            if not structure:
                self.assertTrue(variant & 1, (label, form, task))
                sets[label, task] += 1
        # A Mantel section without a structure for every example; as shipped
        # without one only where the example has one to remove. Without a
        # structure each example runs the 17 bits alone, all 17 at once and
        # half the 17 * 16 / 2 pairs, each set once; each pair runs on 4 or
        # 5 of the 9 examples.
        with_one = {"dna_haplist", "frequency", "mantel", "microsat_unphased"}
        for label, seen in forms.items():
            self.assertIn(("fst", False), seen)
            self.assertEqual(("shipped", False) in seen, label in with_one, label)
        self.assertEqual(set(sets.values()), {1})
        for label in C.EXAMPLE_PROJECTS:
            mine = [task for (l, task) in sets if l == label]
            self.assertEqual(sum(1 for task in mine if bin(task).count("1") != 2), 17 + 1)
            self.assertEqual(len(mine) - 18, 136 // 2)
        pairs = collections.Counter(task for (l, task) in sets if bin(task).count("1") == 2)
        self.assertEqual(len(pairs), 17 * 16 // 2)
        self.assertEqual(set(pairs.values()), {4, 5})
        # The table of combinations: a quarter of the 16 task numbers of
        # each project and section, each task number as often as another,
        # and each of the 8 settings of the three switches.
        tasks, sections, switches = (collections.Counter() for _ in range(3))
        for label, form, structure, task, (c, p, i, g), section in C.cases():
            if not structure:
                self.assertEqual(g, 1)
                tasks[task] += 1
                sections[label, form] += 1
                switches[c, p, i] += 1
        self.assertEqual(len(switches), 8)
        self.assertEqual(len(set(switches.values())), 1)
        self.assertEqual(len(sections), len(C.PROJECTS) * len(C.Y_FORMS))
        self.assertEqual(set(sections.values()), {4})
        self.assertEqual(len(tasks), 16)
        self.assertEqual(set(tasks.values()), {len(C.PROJECTS) * len(C.Y_FORMS) // 4})

    def test_sections_that_name_the_groups(self):
        # Up to three groups, the last taking the samples left.
        self.assertEqual(C.grouped(["A", "B"])[1], ["Group1", "Group2"])
        text, names = C.grouped(["A", "B", "C", "D"])
        self.assertEqual(names, ["Group1", "Group2", "Group3"])
        self.assertIn('NbGroups=3\n\t\tGroup={"A"}\n\t\tGroup={"B"}\n\t\tGroup={"C" "D"}\n',
                      text)
        # dna_haplist: four samples, a structure of its own replaced.
        project = C.project_text("dna_matrix", "fst", section="groups")
        self.assertEqual(len(C.STRUCTURE.findall(project)), 1)
        self.assertIn('Group={"Pop 3" "Pop 4"}', project)
        mantel = project[project.index("[[Mantel]]"):]
        self.assertIn('YMatrixLabels={"Group1" "Group2" "Group3"}', mantel)
        self.assertIn('UsedYMatrixLabels={"Group1" "Group2" "Group3"}', mantel)
        self.assertNotIn("Pop 1", mantel)
        # Each project and Y (a section given) once in each choice of
        # passes; the task numbers take turns, all 16 met by each choice.
        seen, tasks = collections.Counter(), collections.defaultdict(set)
        for label, form, structure, task, (c, p, i, g), section in C.cases():
            if section == "groups":
                self.assertTrue(structure)
                seen[label, form, g] += 1
                tasks[g].add(task)
        self.assertEqual(len(seen), len(C.PROJECTS) * (len(C.Y_FORMS) - 1) * len(C.LEVELS))
        self.assertEqual(set(seen.values()), {1})
        self.assertEqual([len(tasks[g]) for g in range(len(C.LEVELS))], [16] * len(C.LEVELS))
        # Each set of bits once on the examples of three samples or more, a
        # third of them in each choice of passes.
        sets, levels = collections.Counter(), collections.Counter()
        for label, form, structure, task, variant, section in C.bit_cases():
            if section == "groups":
                sets[label, task] += 1
                levels[variant & (C.GROUP_LEVEL | C.GROUPS_ALONE)] += 1
        self.assertEqual({label for label, _ in sets}, {"dna_haplist", "frequency", "mantel"})
        self.assertEqual(len(sets), 3 * (17 + 17 * 16 // 2 + 1))
        self.assertEqual(set(levels), set(C.LEVEL_VARIANTS))
        self.assertLessEqual(max(levels.values()) - min(levels.values()), 3)


class Context(unittest.TestCase):
    def test_settings_and_project(self):
        c = C.Context(PROJECT, SETTINGS % 66560)
        # The first line of a key holds; a comment is no value.
        self.assertEqual(c.task, 65536 + 1024)
        self.assertTrue(c.on("PrintFstVals"))
        self.assertTrue(c.on("ComputePairwiseFST"))
        self.assertEqual((c.data_type, c.phase_known, c.structure, c.y_form),
                         ("DNA", True, True, "fst"))
        self.assertEqual(c.samples, {"Lake A", "Lake B"})
        # A custom Y switches no comparison on; without a section Y is FST.
        custom = C.Context(PROJECT.replace('"fst"', '"custom"'), SETTINGS % 65536)
        self.assertFalse(custom.pairwise())
        bare = C.Context(PROJECT[:PROJECT.index("\t[[Mantel]]")], SETTINGS % 65536)
        self.assertTrue(bare.pairwise())

    def test_groups_and_passes(self):
        # The pass of the groups names its one group Group1; two passes
        # need both levels and a structure.
        self.assertEqual(C.Context(PROJECT, SETTINGS % 1).groups, {"Group1"})
        self.assertEqual(C.Context(NO_STRUCTURE, SETTINGS % 1).groups, set())
        for project, levels, two in ((PROJECT, BOTH, True), (PROJECT, "POP_LEVEL", False),
                                     (PROJECT, "GROUP_LEVEL", False),
                                     (NO_STRUCTURE, BOTH, False)):
            self.assertEqual(C.Context(project, SETTINGS % 1, levels).two_passes, two, levels)

    def test_notices_of_a_pass_and_of_the_locus_by_locus_amova(self):
        err = FOR_SAMPLES + LOCUS_BY_LOCUS % "" + NO_SAMPLE % "Lake C"
        self.assertEqual([(bit, where) for bit, where, _ in C.skipped_notices(err)],
                         [(65536, "for the samples (POP_LEVEL)"), (C.LOCUS_BY_LOCUS, ""),
                          (65536, "")])
        self.assertEqual(C.mantel_passes(IN_GROUPS), {"groups"})
        self.assertEqual(C.mantel_passes(IN_SAMPLES), {"samples"})
        self.assertEqual(C.mantel_passes(DOCUMENT), set())


class ToldTwice(unittest.TestCase):
    def test_lines_and_analyses_told_twice(self):
        rows = (
            ("", 0),
            (GROUPS_NA, 0),
            (GROUPS_NA + GROUPS_NA, 1),
            # Two causes in the whole run: the analysis is told twice.
            (NO_SAMPLE % "Lake A" + NO_SAMPLE % "Lake C", 1),
            # The samples and the groups: one each.
            (FOR_GROUPS + NO_SAMPLE % "Lake C", 0),
            (NO_SAMPLE % "Lake C" + RECESSIVE_1024, 0),
            (FOR_GROUPS + FOR_GROUPS.replace("no group", "no group at all"), 1),
            (FOR_SAMPLES + FOR_GROUPS, 0),
            (FOR_SAMPLES + FOR_SAMPLES.replace("Group1", "Group2"), 1),
            (LOCUS_BY_LOCUS % "" + (LOCUS_BY_LOCUS % "").replace("log", "log file"), 1),
            (LOCUS_BY_LOCUS % "" + LOCUS_BY_LOCUS % " for the groups (GROUP_LEVEL)", 0),
            # A cause in each of two samples.
            ('pellistrad: TaskNumber 16 (linkage disequilibrium test) is skipped for sample "A": '
             'one cause\npellistrad: TaskNumber 16 (linkage disequilibrium test) is skipped for '
             'sample "B": another cause\n', 0),
        )
        for err, faults in rows:
            self.assertEqual(len(C.told_twice(err)), faults, err)


class FalseSkips(unittest.TestCase):
    def faults(self, o):
        return C.false_skips(C.Context(o.project, o.settings, o.levels), C.columns(o.table), o.err,
                             o.document)

    def test_the_mantel_test_told_skipped_beside_its_rY1_of_a_pass(self):
        rows = (
            # Labels that name the groups: the test ran in their pass, and
            # the samples' notice must say whose.
            (NO_SAMPLE % "Group1", IN_GROUPS, BOTH, 1),
            (FOR_SAMPLES, IN_GROUPS, BOTH, 0),
            (FOR_SAMPLES, IN_SAMPLES, BOTH, 1),
            # A run of the samples alone names no pass.
            (NO_SAMPLE % "Group1", None, "POP_LEVEL", 0),
            (FOR_SAMPLES, None, "POP_LEVEL", 1),
            (FOR_GROUPS, IN_GROUPS, BOTH, 1),
            (FOR_GROUPS, IN_SAMPLES, BOTH, 0),
            # No anchor: the pass is not known, only the whole run is false.
            (FOR_SAMPLES, DOCUMENT, BOTH, 0),
            (NO_SAMPLE % "Group1", DOCUMENT, BOTH, 1),
            # The one group of PROJECT is Group1.
            (NO_GROUP % "Group1", None, BOTH, 1),
            (NO_GROUP % "Group2", None, BOTH, 0),
        )
        for err, document, levels, faults in rows:
            o = outcome(65536, err, "H_1 H_2", "0 0", PROJECT, document, levels)
            self.assertEqual(len(self.faults(o)), faults, (err, document, levels))

    def test_the_mantel_test_told_skipped_beside_its_rY1(self):
        rows = (
            # The group pass of a project without a structure: the test ran
            # in the pass of the samples, and a sample's name is said to
            # name none.
            (NO_SAMPLE % "Lake A", NO_STRUCTURE, DOCUMENT, 2),
            (NO_SAMPLE % "Lake C", PROJECT, DOCUMENT, 1),
            (NO_SAMPLE % "Lake C", PROJECT, "<pre>no Mantel test</pre>", 0),
            (NO_SAMPLE % "Lake C", PROJECT, None, 0),
            # Confined to the groups, where it did not run.
            (FOR_GROUPS, PROJECT, DOCUMENT, 0),
            (FOR_GROUPS, NO_STRUCTURE, None, 1),
        )
        for err, project, document, faults in rows:
            o = outcome(65536, err, "H_1 H_2", "0 0", project, document)
            self.assertEqual(len(self.faults(o)), faults, (err, project == PROJECT, document))

    def test_an_analysis_told_skipped_beside_its_values(self):
        tajima = ("pellistrad: TaskNumber 64 (Tajima's test) is skipped: it is not made on "
                  "STANDARD data\n")
        one = 'pellistrad: TaskNumber 64 (Tajima\'s test) is skipped for sample "Lake A": why\n'
        groups = ("pellistrad: TaskNumber 64 (Tajima's test) is skipped for the groups "
                  "(GROUP_LEVEL): why\n")
        rows = (
            (64, tajima, "D_1 D_2", "NA NA", 0),
            (64, tajima, "D_1 D_2", "NA -0.5", 1),
            (64, one, "D_1 D_2", "NA -0.5", 0),  # the other sample's value
            (64, groups, "gr_D_1 D_1", "NA -0.5", 0),
            (64, groups, "gr_D_1 D_1", "0 NA", 1),
            (1024, RECESSIVE_1024, "FST_2_1", "NA", 0),
            (1024, RECESSIVE_1024, "FST_2_1", "0.25", 1),
            # The AMOVA over haplotypes fills the pairs when bit 1024 does not.
            (1024 | 512, RECESSIVE_1024, "FST_2_1", "0.25", 1),
            # The locus-by-locus AMOVA of the groups' pass (one group of
            # them) beside a structure of the samples that cannot carry it.
            (1024, LOCUS_BY_LOCUS % "", "gr_FST FST", "0.6 NA", 1),
            (1024, LOCUS_BY_LOCUS % " for the samples (POP_LEVEL)", "gr_FST FST", "0.6 NA", 0),
            (1024, LOCUS_BY_LOCUS % " for the samples (POP_LEVEL)", "gr_FST FST", "NA 0.6", 1),
            (1024, LOCUS_BY_LOCUS % "", "gr_FST FST", "NA NA", 0),
        )
        for task, err, header, values, faults in rows:
            o = outcome(task, err, header, values, levels=BOTH)
            self.assertEqual(len(self.faults(o)), faults, (err, values))
        haplotypes = ((SETTINGS % 1536).replace("HaplAMOVA=0", "HaplAMOVA=1")
                      .replace("ComputeDeltaMuSqr=0", "ComputeDeltaMuSqr=1"))
        amova = C.Run(*outcome(1024 | 512, RECESSIVE_1024, "FST_2_1", "0.25")[:4], haplotypes,
                      None, BOTH)
        self.assertEqual(self.faults(amova), [])
        # The AMOVA over haplotypes fills FST where the locus-by-locus one
        # is skipped.
        amova = C.Run(*outcome(1024 | 512, LOCUS_BY_LOCUS % "", "FST", "0.6")[:4], haplotypes,
                      None, BOTH)
        self.assertEqual(self.faults(amova), [])


class UntoldNA(unittest.TestCase):
    def faults(self, o):
        return C.untold_na(C.Context(o.project, o.settings), C.columns(o.table), o.err)

    def test_columns_of_an_analysis_asked_for_need_a_notice(self):
        rows = (
            # PrintFstVals=1 and ComputePairwiseFST=1: bit 1024 asks for FST_i_j.
            (1024, "", "K_1 FST_2_1", "1 NA", PROJECT, ["FST_2_1"]),
            (1024, RECESSIVE_1024, "K_1 FST_2_1", "1 NA", PROJECT, []),
            (1024, "", "K_1 FST_2_1", "1 0.5", PROJECT, []),
            (1, "", "K_1 FST_2_1", "1 NA", PROJECT, []),  # not asked for
            # The Mantel test's Y of FST asks for them; the notice of its
            # missing section names bit 1024 as switched on, not skipped.
            (65536, NO_SECTION, "FST_2_1", "NA", PROJECT[:PROJECT.index("\t[[Mantel]]")],
             ["FST_2_1"]),
            (65536, "", "FST_2_1", "NA", PROJECT.replace('"fst"', '"custom"'), []),
            # Bit 1 fills K_1; the group pass of a project without a
            # structure is told once for all its columns.
            (1, "", "gr_mean_K K_1", "NA NA", PROJECT, ["gr_mean_K", "K_1"]),
            (1, GROUPS_NA, "gr_mean_K K_1", "NA 2", NO_STRUCTURE, []),
            (1, GROUPS_NA, "gr_mean_K K_1", "NA 2", PROJECT, ["gr_mean_K"]),
            # mean_FS is NA beside the mark of a test not made, untold.
            (16384, "", "FS_1 FS_2 mean_FS", "0 -1.5 NA", PROJECT, []),
            (16384, "", "FS_1 FS_2 mean_FS", "-2 -1.5 NA", PROJECT, ["mean_FS"]),
        )
        for task, err, header, values, project, columns in rows:
            found = self.faults(outcome(task, err, header, values, project))
            self.assertEqual([f.split()[0] for f in found], columns, (task, err, values))


# Three samples whose structure lists them C, then A and B: the pairs are
# numbered C 1, A 2, B 3, the groups Group1 {C} and Group2 {A, B}.
LISTED_OTHERWISE = """[Profile]
	NbSamples=3
	DataType=DNA
[Data]
	[[Samples]]
		SampleName="A"
		SampleSize=1
		SampleData={
			a	1	ACGT
		}
		SampleName="B"
		SampleSize=1
		SampleData={
			b	1	TGCA
		}
		SampleName='C'
		SampleSize=1
		SampleData={
			c	1	ACGA
		}
	[[Structure]]
		StructureName="s"
		NbGroups=2
		Group={"C"}
		Group={
			"A"
			"B"
		}
"""
# The AMOVA over haplotypes with (δμ)²: it compares the pairs too.
PAIR_SETTINGS = SETTINGS.replace("HaplAMOVA=0", "HaplAMOVA=1").replace(
    "ComputeDeltaMuSqr=0", "ComputeDeltaMuSqr=1").replace("PrintMissIntermatchs=0",
                                                          "PrintMissIntermatchs=1")


def pair_notice(what, later, earlier):
    return ('pellistrad: the Jukes and Cantor distances of %s "%s" and "%s" could not all be '
            "computed: FST and PI between the two %s are NA\n" % (what, later, earlier, what))


AMOVA_NA = ("pellistrad: the Jukes and Cantor distances between some haplotypes of the samples "
            "could not be computed: the AMOVA indices are NA\n")
ALL_NA = ("pellistrad: the Jukes and Cantor distances between the haplotypes of the %s could not "
          "be computed: AMOVA indices and FST and PI between %s are NA\n")
MATRIX_NA = ('pellistrad: the distance matrix "m" is not used: the distance between "h3" and "h2" '
             "is negative (-2): the values computed from its distances are NA\n")


class PairwiseNA(unittest.TestCase):
    def test_the_pairs_are_numbered_as_the_structure_lists_the_samples(self):
        c = C.Context(LISTED_OTHERWISE, PAIR_SETTINGS % 512)
        self.assertEqual(c.pair_order, {"": ["C", "A", "B"], "gr_": ["Group1", "Group2"]})
        bare = C.Context(C.without_structure(LISTED_OTHERWISE), PAIR_SETTINGS % 1024)
        self.assertEqual(bare.pair_order, {"": ["A", "B", "C"], "gr_": []})

    def test_a_pairwise_na_needs_a_notice_of_its_own_pair(self):
        header = "gr_FST_2_1 FST_2_1 FST_3_1 FST_3_2 PI_3_2 DMUSQ_2_1"
        rows = (
            # FST_3_1 is B and C, FST_3_2 B and A, FST_2_1 A and C.
            (512, pair_notice("samples", "B", "C"), "0.1 0.2 NA 0.3 0.4 0", []),
            (1024, pair_notice("samples", "B", "C"), "0.1 0.2 NA 0.3 0.4 0", []),
            (512, pair_notice("samples", "C", "B"), "0.1 0.2 NA 0.3 0.4 0", ["FST_3_1"]),
            (512, pair_notice("samples", "B", "A"), "0.1 0.2 0.5 NA NA 0", []),
            (512, pair_notice("samples", "A", "B"), "0.1 0.2 0.5 NA NA 0",
             ["FST_3_2", "PI_3_2"]),
            (512, pair_notice("samples", "B", "C"), "0.1 0.2 0.5 NA NA 0",
             ["FST_3_2", "PI_3_2"]),
            # The AMOVA's notice covers its indices alone, not the pairs.
            (512, AMOVA_NA, "0.1 0.2 NA 0.3 0.4 0", ["FST_3_1"]),
            # A notice of the groups covers the columns of the groups alone.
            (512, pair_notice("groups", "Group2", "Group1"), "NA NA 0.5 0.3 0.4 0",
             ["FST_2_1"]),
            (512, pair_notice("samples", "A", "C"), "NA NA 0.5 0.3 0.4 0", ["gr_FST_2_1"]),
            # Every distance of a pass, or a matrix not used, covers every pair.
            (512, ALL_NA % ("samples", "samples"), "0.1 NA NA NA NA 0", []),
            (512, ALL_NA % ("groups (GROUP_LEVEL)", "groups"), "NA 0.2 0.5 0.3 0.4 0", []),
            (512, ALL_NA % ("groups (GROUP_LEVEL)", "groups"), "0.1 NA 0.5 0.3 0.4 0",
             ["FST_2_1"]),
            (1024, MATRIX_NA, "NA NA NA NA NA 0", []),
            # (δμ)² takes no distance: no notice of distances covers it.
            (1024, pair_notice("samples", "A", "C"), "0.1 NA 0.5 0.3 0.4 NA", ["DMUSQ_2_1"]),
            (1024, MATRIX_NA, "NA NA NA NA NA NA", ["DMUSQ_2_1"]),
            (1024, ALL_NA % ("samples", "samples"), "0.1 NA NA NA NA NA", ["DMUSQ_2_1"]),
            (1024, RECESSIVE_1024, "NA NA NA NA NA NA", []),
        )
        for task, err, values, faults in rows:
            o = outcome(task, err, header, values, LISTED_OTHERWISE)
            o = o._replace(settings=PAIR_SETTINGS % task)
            found = C.untold_na(C.Context(o.project, o.settings), C.columns(o.table), o.err)
            self.assertEqual([f.split()[0] for f in found], faults, (task, err, values))

    def test_each_pair_reads_alike_under_either_bit(self):
        header = "gr_FST_2_1 FST_2_1 FST_3_1 PI_2_1 DMUSQ_2_1 FST"
        rows = (
            ("0.1 0.2 NA 1.5 0 NA", "0.1 0.2 NA 1.5 0", []),
            ("0.1 NA NA 1.5 0 NA", "0.1 0.2 NA 1.5 0", ["FST_2_1"]),
            ("NA 0.2 NA 1.5 NA NA", "0.1 0.2 NA 1.5 0", ["gr_FST_2_1", "DMUSQ_2_1"]),
            ("0.1 0.2 0.3 1.5 0 NA", "0.1 0.2 NA 1.5 0", ["FST_3_1"]),
        )
        for amova, pairwise, differing in rows:
            a = outcome(512, "", header, amova, LISTED_OTHERWISE)
            b = outcome(1024, "", header[:-len(" FST")], pairwise, LISTED_OTHERWISE)
            self.assertEqual([d.split()[0] for d in C.pairs_differ(a, b)], differing, amova)

    def test_the_table_of_distances_compares_the_bits_where_the_amova_compares(self):
        cases = set(C.distance_cases())
        compared = 0
        for label, task, switches, delta_mu in cases:
            self.assertIn((label, 1024, switches, delta_mu), cases)
            project, computed = C.DISTANCE_PROJECTS[label]
            self.assertIn("[[Samples]]", project)
            settings = PAIR_SETTINGS.replace("ComputeDeltaMuSqr=1", "ComputeDeltaMuSqr=%d" %
                                             delta_mu) % task
            if task == 512 and C.Context(project, settings).amova_pairs():
                compared += 1
        # The four projects with a structure, each under the three switches.
        self.assertEqual(compared, 4 * 3)


if __name__ == "__main__":
    unittest.main()
