#!/usr/bin/env python3
"""Check that the Markdown reference renders as it is written.

Reads README.md and docs/*.md of the source folder and fails, naming the
file and line, on:

  heading     a heading written `#Title` (no blank after the hashes), or
              indented: by 1 to 3 blanks, or by 4 or more so that it became
              a code block (`##`, `###` ... there; a lone `#` is left to
              shell comments);
  link        a relative link whose file does not exist, whose target holds
              a blank (no link at all once rendered), or whose anchor `#...`
              is no heading of that file (GitHub's anchors: lower case,
              punctuation dropped, blanks made `-`, `-1`, `-2` for repeats);
  table       a row whose number of cells is not the table's (cells split at
              every `|` not escaped as `\\|`, inside code spans too, as
              GitHub does), or a row `| ... |` standing outside any table;
  indent      a line of a paragraph or list item indented 4 or more blanks
              past its text, as a formatter that reflowed the page as code
              leaves it;
  tag         a `<word>` outside code spans (`<project>`, `<name>.vxp`,
              `<a b>`, `</b>`, `<!--`): a renderer takes it for HTML and
              drops it from the page. Autolinks (`<https://...>`,
              `<me@example.org>`) and a `\<` are shown as written and pass.

Fenced and indented code blocks are not read, but for the indented heading.
The docs are edited by hand; no formatter runs over them.

    python3 tests/docs/markdown_check.py [--root SOURCE] [FILE...]
    python3 tests/docs/markdown_check.py --self-test
"""

import argparse
import glob
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
LIST_ITEM = re.compile(r"^( *)([-*+]|\d{1,9}[.)])( +|$)")
HEADING_LIKE = re.compile(r"^( *)(#{1,6})(.*)$")
DELIMITER_CELL = re.compile(r"^\s*:?-+:?\s*$")
PUNCTUATION = set("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
LINK_TARGET = re.compile(r"\]\(([^)]*)\)")
# Raw HTML as CommonMark reads it inline: an open tag with its attributes,
# a closing tag, a comment. An autolink's scheme or address ends the tag
# name at ':' or '@', so it is no match.
ATTRIBUTE = r"""\s+[A-Za-z_:][\w.:-]*(?:\s*=\s*(?:[^\s"'=<>`]+|'[^']*'|"[^"]*"))?"""
RAW_HTML = re.compile(r"<[A-Za-z][A-Za-z0-9-]*(?:%s)*\s*/?>|</[A-Za-z][A-Za-z0-9-]*\s*>|<!--" % ATTRIBUTE)


def expand_tabs(line):
    return line.expandtabs(4)


def indent_of(line):
    return len(line) - len(line.lstrip(" "))


def cells(row):
    """The cells of a table row, split as GitHub splits them."""
    text = row.strip()
    if text.startswith("|"):
        text = text[1:]
    if text.endswith("|") and not text.endswith("\\|"):
        text = text[:-1]
    return re.split(r"(?<!\\)\|", text)


def is_delimiter_row(line):
    if "-" not in line or "|" not in line:
        return False
    return all(DELIMITER_CELL.match(c) for c in cells(line))


def slug(heading_text):
    """GitHub's anchor of a heading."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading_text)
    text = text.replace("`", "").replace("*", "").lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


class Page:
    """One Markdown file split into what renders: headings, prose, tables."""

    def __init__(self, path, text):
        self.path = path
        self.lines = [expand_tabs(l) for l in text.split("\n")]
        self.problems = []  # (line number, rule, what)
        self.headings = []  # (line number, text)
        self.prose = []  # (line number, text) read for links
        self.blocks = []  # [(line number, text), ...] parsed inline as one: a paragraph, a row, a heading
        self._read()

    def problem(self, number, rule, what):
        self.problems.append((number, rule, what))

    def _heading(self, number, line, base):
        """Tells a heading line that renders otherwise; True if it is one."""
        m = HEADING_LIKE.match(line)
        if not m:
            return False
        indent, hashes, rest = len(m.group(1)), m.group(2), m.group(3)
        if rest and not rest[0].isspace():
            self.problem(number, "heading", "written without a blank after the hashes: %r" % line.strip())
            return False
        if indent > base:
            self.problem(number, "heading", "indented by %d blanks: %r" % (indent - base, line.strip()))
        self.headings.append((number, re.sub(r"\s+#+\s*$", "", rest).strip()))
        self.blocks.append([(number, rest)])
        return True

    def _read(self):
        lines = self.lines
        state = "none"  # none (after a blank line), para, code, fenced, table
        fence = None
        base = 0  # the column the text of the list item opened last starts at
        columns = 0
        for i, line in enumerate(lines):
            number = i + 1
            if state == "fenced":
                m = FENCE.match(line)
                if m and m.group(1)[0] == fence[0] and len(m.group(1)) >= len(fence) and not line.strip()[len(m.group(1)):].strip():
                    state = "none"
                continue
            if not line.strip():
                if state != "code":
                    state = "none"
                continue
            indent = indent_of(line)
            if state == "code":
                if indent >= base + 4:
                    continue
                state = "none"
            if state == "none" and base and indent < base and not LIST_ITEM.match(line):
                base = 0  # the list ended at the blank line
            if state == "none" and indent >= base + 4:
                state = "code"
                if re.match(r"^#{2,6}\s*\S", line.strip()):
                    self.problem(number, "heading", "indented into a code block: %r" % line.strip())
                continue
            if state == "table":
                if indent >= base + 4 or FENCE.match(line) or HEADING_LIKE.match(line):
                    state = "para"
                else:
                    n = len(cells(line))
                    if n != columns:
                        self.problem(number, "table", "%d cells in a table of %d" % (n, columns))
                    self._row(number, line)
                    continue
            m = FENCE.match(line)
            if m:
                state, fence = "fenced", m.group(1)
                continue
            if self._heading(number, line, base):
                state = "none"
                continue
            item = LIST_ITEM.match(line)
            if item:
                spaces = len(item.group(3))
                base = len(item.group(1)) + len(item.group(2)) + (spaces if 0 < spaces <= 4 else 1)
                state = "para"
                self._text(number, line, False)
                continue
            if state == "para" and indent >= base + 4:
                self.problem(number, "indent", "prose indented %d blanks like code: %r" % (indent - base, line.strip()[:60]))
            stripped = line.strip()
            if stripped.startswith("|"):
                following = lines[i + 1] if i + 1 < len(lines) else ""
                if is_delimiter_row(following):
                    columns = len(cells(line))
                    if len(cells(following)) != columns:
                        self.problem(number + 1, "table", "a delimiter row of %d cells under a header of %d" % (len(cells(following)), columns))
                    state = "table"
                    self._row(number, line)
                    continue
                if stripped.endswith("|") and len(cells(line)) > 1:
                    self.problem(number, "table", "a table row outside any table: %r" % stripped[:60])
            if is_delimiter_row(line) and state != "table":
                self.problem(number, "table", "a delimiter row without its header: %r" % stripped[:60])
            self._text(number, line, state == "para")
            state = "para"

    def _text(self, number, line, continuing):
        """A line of a paragraph; continuing: it goes on the one above."""
        self.prose.append((number, line))
        if continuing and self.blocks:
            self.blocks[-1].append((number, line))
        else:
            self.blocks.append([(number, line)])

    def _row(self, number, line):
        """A table row: each cell is parsed inline on its own."""
        self.prose.append((number, line))
        self.blocks.extend([(number, c)] for c in cells(line))

    def anchors(self):
        seen = {}
        result = set()
        for _, text in self.headings:
            s = slug(text)
            n = seen.get(s, 0)
            result.add(s if n == 0 else "%s-%d" % (s, n))
            seen[s] = n + 1
        return result


def read_page(path):
    with open(path, encoding="utf-8") as f:
        return Page(path, f.read())


def check_links(page, pages):
    """Relative links of a page: the file exists, the anchor is a heading."""
    here = os.path.dirname(page.path)
    for number, line in page.prose:
        for m in LINK_TARGET.finditer(CODE_SPAN.sub("", line)):
            target = m.group(1).strip()
            target = re.sub(r'\s+"[^"]*"$', "", target)  # a title
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                continue  # a URL
            if re.search(r"\s", target) or not target:
                page.problem(number, "link", "a link target with a blank renders as text: (%s)" % target)
                continue
            name, _, anchor = target.partition("#")
            path = os.path.normpath(os.path.join(here, name)) if name else page.path
            if not os.path.exists(path):
                page.problem(number, "link", "no file %s" % name)
                continue
            if not anchor:
                continue
            if not path.endswith(".md"):
                page.problem(number, "link", "an anchor into a file that is not Markdown: %s" % target)
                continue
            if path not in pages:
                pages[path] = read_page(path)
            if anchor not in pages[path].anchors():
                page.problem(number, "link", "no heading of %s gives the anchor #%s" % (os.path.basename(path), anchor))


def outside_code(text):
    """The text with its code spans and backslash escapes blanked, line
    breaks kept: a run of backticks opens a span that the next run of the
    same length closes; an unclosed run is shown as written."""
    out = list(text)
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text) and text[i + 1] in PUNCTUATION:
            out[i] = out[i + 1] = " "
            i += 2
            continue
        if c != "`":
            i += 1
            continue
        run = re.match(r"`+", text[i:]).group(0)
        close = re.compile(r"(?<!`)%s(?!`)" % run)
        m = close.search(text, i + len(run))
        if not m:
            i += len(run)
            continue
        for k in range(i, m.end()):
            if out[k] != "\n":
                out[k] = " "
        i = m.end()
    return "".join(out)


def check_tags(page):
    """Raw HTML outside code: a renderer takes `<project>` for a tag."""
    for block in page.blocks:
        text = "\n".join(line for _, line in block)
        for m in RAW_HTML.finditer(outside_code(text)):
            number = block[text.count("\n", 0, m.start())][0]
            shown = text[m.start() : m.end()].replace("\n", " ")
            page.problem(number, "tag", "%s reads as HTML and is dropped once rendered; put it in a code span" % shown)


def check(paths):
    pages = {os.path.normpath(p): read_page(os.path.normpath(p)) for p in paths}
    for path in list(pages):
        check_links(pages[path], pages)
        check_tags(pages[path])
    problems = []
    for path in paths:
        page = pages[os.path.normpath(path)]
        for number, rule, what in sorted(page.problems):
            problems.append("%s:%d: %s: %s" % (path, number, rule, what))
    return problems


def reference_files(root):
    return [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))


class Cases(unittest.TestCase):
    """Each rule on a small page: what it must find, and what must pass."""

    def problems(self, text, others=None):
        import tempfile

        with tempfile.TemporaryDirectory() as d:
            for name, body in (others or {}).items():
                with open(os.path.join(d, name), "w", encoding="utf-8") as f:
                    f.write(body)
            path = os.path.join(d, "page.md")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            return [p.split(": ", 1)[1] for p in check([path])]

    def rules(self, text, others=None):
        return sorted({p.split(":")[0] for p in self.problems(text, others)})

    def test_found(self):
        # Each fault as the formatter left docs/project-format.md, or as a
        # hand may write it; the rule that must name it.
        other = {"other.md": "# Other page\n\n## `[Profile]`\n\n## Refusals met most often\n\n## Notes\n\n## Notes\n"}
        cases = [
            ("#The project file\n", "heading"),
            ("Text.\n\n   ## General rules\n", "heading"),
            ("Text.\n\n        ##General rules\n", "heading"),
            ("Text.\n\n                  ## `[Profile]`\n", "heading"),
            ("[worked - example.md](worked - example.md) builds one\n", "link"),
            ("See [it](missing.md).\n", "link"),
            ("See [it](other.md#profile-table).\n", "link"),
            ("See [it](other.md#notes-2).\n", "link"),
            ("See [it](#nowhere).\n", "link"),
            ("| a | b |\n|---|---|\n| 1 | 2 | | 3 |\n", "table"),
            ("| a | b |\n|---|---|\n| `x|y` | 2 |\n", "table"),
            ("| a | b | c |\n|---|---|\n| 1 | 2 | 3 |\n", "table"),
            ("Text\n\n| `DataType` | `DNA` | yes |\n", "table"),
            ("A project file describes one data set\n    : its profile,\n", "indent"),
            ("- The file is read line by line.\n      case (`DataType`);\n", "indent"),
            # docs/guarantees.md as it was: the renderer shows "Error during run of ".
            ('then "Error during run of <project>"\n(an internal error)\n', "tag"),
            ("the project, <name>.vxp, anywhere\n", "tag"),
            ("a tag <a b> with an attribute\n", "tag"),
            ("a tag <a\nhref='x'> over two lines\n", "tag"),
            ("a closing tag </b> here\n", "tag"),
            ("an empty tag <br/> here\n", "tag"),
            ("a comment <!-- hidden --> here\n", "tag"),
            ("`a` then <project> then `b`\n", "tag"),
            ("a lone ` opens no span: <project>\n", "tag"),
            ("``a`` is closed by its own run: ``b` <project>\n", "tag"),
            ("a ` is not closed by a longer run: <project> ``\n", "tag"),
            ("- an item with `code` and\n  <project> on its second line\n", "tag"),
            ("| a | b |\n|---|---|\n| `x` | <project> |\n", "tag"),
            ("## The <project> folder\n", "tag"),
        ]
        for text, rule in cases:
            with self.subTest(text=text):
                self.assertEqual(self.rules(text, other), [rule], self.problems(text, other))

    def test_passed(self):
        other = {"other.md": "# Other page\n\n## `[[Structure]]`: groups of samples\n\n## Notes\n\n## Notes\n"}
        cases = [
            "# Title\n\nText under it.\n\n## Part\n\nMore text.\n",
            "A skeleton:\n\n    [Profile]\n        Title=\"...\"\n    # a comment\n\n    #SBATCH --array=1-9\n",
            "```\n#Title in a fence\n| a | b |\n        indented\n```\n",
            "- An item of a list whose text\n  runs on, indented to its text.\n\n  A second paragraph of it.\n",
            "1. `src/run/pellistrad.cpp`: `main` then\n   `morvstart`\n2. next\n",
            "| a | b |\n|---|---|\n| `x\\|y` | 2 |\n| 1 | 2 |\n",
            "See [it](other.md), [there](other.md#structure-groups-of-samples),\n[the second](other.md#notes-1), [top](#title) and [web](https://example.org/a).\n\n# Title\n",
            "Code `[not](a link.md)` in a span.\n",
            # The placeholder in a code span, also one that runs over two lines.
            'then "Error during run of `<project>`", `<name>.vxp`\nand `Successful run of\n<project file>`\n',
            "``a ` <project>`` and `` `<b>` ``\n",
            "| a | b |\n|---|---|\n| `<project>` | `x\\|<y>` |\n",
            "    <project> in an indented code block\n",
            "```\nSuccessful run of <project>\n```\n",
            # Autolinks render as links; an escaped < and a comparison as written.
            "<https://example.org/a> and <me@example.org>\n",
            "\\<project> shown, 1 < 2 > 0, a<2\n",
        ]
        for text in cases:
            with self.subTest(text=text):
                self.assertEqual(self.problems(text, other), [])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=SOURCE, help="the source folder (README.md and docs/*.md)")
    parser.add_argument("--self-test", action="store_true", help="run the checker's own cases")
    parser.add_argument("files", nargs="*", help="files to check instead of the reference")
    args = parser.parse_args()
    if args.self_test:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(Cases)
        result = unittest.TextTestRunner(verbosity=2).run(suite)
        return 0 if result.wasSuccessful() else 1
    paths = args.files or reference_files(args.root)
    problems = check(paths)
    for p in problems:
        print(p)
    print("%d files checked, %d problems" % (len(paths), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
