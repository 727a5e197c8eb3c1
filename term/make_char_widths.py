#!/usr/bin/env python3
"""Writes char_widths.cpp, the columns each character takes on a terminal,
from Unicode's data files (Debian's unicode-data package keeps them in
/usr/share/unicode):

    python3 term/make_char_widths.py [UNICODE_DIR] > term/char_widths.cpp

The widths are those a terminal under C.UTF-8 gives, as the C library's
wcwidth does:
  0  nonspacing and enclosing marks (Mn, Me) and format characters (Cf),
     save the soft hyphen and the prepended concatenation marks, which are
     drawn; and the medial vowels and final consonants of conjoining Hangul,
     which join the syllable of the consonant before them;
  2  East Asian Wide and Fullwidth characters (emoji with their own
     presentation among them), and the few more the C library counts wide;
  1  everything else, unassigned code points and controls included.
"""

import os
import sys

SOFT_HYPHEN = 0x00AD

# Neutral or ambiguous in EastAsianWidth.txt, but wide to the C library,
# whose widths a terminal under C.UTF-8 follows: the circled numbers on
# black squares and the Yijing hexagrams.
ALSO_WIDE = [(0x3248, 0x324F), (0x4DC0, 0x4DFF)]


def data_lines(path):
    """The fields of each line of a Unicode data file, comments dropped."""
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def code_points(text):
    """The code points of "0300" or "0300..036F"."""
    first, _, last = text.partition("..")
    return range(int(first, 16), int(last or first, 16) + 1)


def assigned_characters(unicode_dir):
    """Each assigned code point with its name and general category."""
    characters = {}
    first = None
    for fields in data_lines(os.path.join(unicode_dir, "UnicodeData.txt")):
        code, name, category = int(fields[0], 16), fields[1], fields[2]
        if name.endswith(", First>"):
            first = code
        elif name.endswith(", Last>"):
            for c in range(first, code + 1):
                characters[c] = (name, category)
        else:
            characters[code] = (name, category)
    return characters


def east_asian_widths(unicode_dir):
    widths = {}
    for fields in data_lines(os.path.join(unicode_dir, "EastAsianWidth.txt")):
        for c in code_points(fields[0]):
            widths[c] = fields[1]
    return widths


def prepended_marks(unicode_dir):
    marks = set()
    for fields in data_lines(os.path.join(unicode_dir, "PropList.txt")):
        if fields[1] == "Prepended_Concatenation_Mark":
            marks.update(code_points(fields[0]))
    return marks


def unicode_version(unicode_dir):
    with open(os.path.join(unicode_dir, "EastAsianWidth.txt"), encoding="utf-8") as lines:
        first = lines.readline()  # "# EastAsianWidth-15.0.0.txt"
    return first.split("-", 1)[1].rsplit(".txt", 1)[0]


def widths(unicode_dir):
    """The columns of every assigned code point."""
    characters = assigned_characters(unicode_dir)
    east_asian = east_asian_widths(unicode_dir)
    drawn = prepended_marks(unicode_dir) | {SOFT_HYPHEN}
    also_wide = {c for first, last in ALSO_WIDE for c in range(first, last + 1)}
    columns = {}
    for c, (name, category) in characters.items():
        if category in ("Mn", "Me", "Cf") and c not in drawn:
            columns[c] = 0
        elif name.startswith(("HANGUL JUNGSEONG ", "HANGUL JONGSEONG ")):
            columns[c] = 0
        elif east_asian.get(c) in ("W", "F") or c in also_wide:
            columns[c] = 2
        else:
            columns[c] = 1
    return columns


def ranges(columns, width):
    """The runs of consecutive code points of the given width."""
    runs = []
    for c in sorted(c for c, w in columns.items() if w == width):
        if runs and runs[-1][1] == c - 1:
            runs[-1][1] = c
        else:
            runs.append([c, c])
    return runs


def table(name, runs):
    cells = ["{0x%04X, 0x%04X}," % (first, last) for first, last in runs]
    rows = [" ".join(cells[i:i + 4]) for i in range(0, len(cells), 4)]
    body = "\n".join("    " + row for row in rows)
    return "constexpr Range %s[] = {\n%s\n};\n" % (name, body)


LOOKUP = """
// Whether c lies in one of ranges, which are sorted and apart.
bool Listed(std::span<const Range> ranges, char32_t c)
{
    auto after = std::upper_bound(ranges.begin(), ranges.end(), c,
                                  [](char32_t c, const Range& range) { return c < range.first; });
    return after != ranges.begin() && c <= after[-1].last;
}

}  // namespace

int Char_Columns(char32_t c)
{
    if (Listed(zero_columns, c))
        return 0;
    return Listed(two_columns, c) ? 2 : 1;
}
"""


def main():
    unicode_dir = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    columns = widths(unicode_dir)
    sys.stdout.write(
        "// The columns of each character on a terminal, from Unicode %s.\n"
        "// Written by make_char_widths.py beside it; change that, not this.\n"
        '#include "term/char_widths.hpp"\n'
        "\n"
        "#include <algorithm>\n"
        "#include <span>\n"
        "\n"
        "namespace {\n"
        "\n"
        "struct Range {\n"
        "    char32_t first;\n"
        "    char32_t last;\n"
        "};\n"
        "\n" % unicode_version(unicode_dir))
    sys.stdout.write(table("zero_columns", ranges(columns, 0)))
    sys.stdout.write("\n")
    sys.stdout.write(table("two_columns", ranges(columns, 2)))
    sys.stdout.write(LOOKUP)


if __name__ == "__main__":
    main()
