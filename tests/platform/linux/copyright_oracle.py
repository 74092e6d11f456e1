# SPDX-License-Identifier: MIT
"""Reads machine-readable copyright files with python3-debian's parser and writes, for each,
the part that names the maker as that parser sees it: a small copyright file of its own with
the header's first Upstream-Contact line and the first two lines of the Copyright field of the
first Files paragraph that covers "*".

Usage: copyright_oracle.py OUT_FOLDER FILE...
Writes OUT_FOLDER/index.tsv (number, tab, path) and OUT_FOLDER/<number>.txt; files that are not
machine-readable, or that the parser refuses, are left out.
"""
import os
import sys
import logging
import warnings

from debian import copyright as dep5


def main():
    out = sys.argv[1]
    index = []
    warnings.simplefilter("ignore")
    logging.disable(logging.CRITICAL)
    for number, path in enumerate(sys.argv[2:]):
        try:
            with open(path, encoding="utf-8", errors="surrogateescape") as f:
                parsed = dep5.Copyright(f, strict=False)
        except Exception:  # not machine-readable, or refused: no answer to compare with
            continue
        contact = parsed.header.upstream_contact or []
        contact = [c.strip() for c in contact if c.strip() and c.strip() != "."]
        lines = []
        for paragraph in parsed.all_files_paragraphs():
            if "*" in paragraph.files:
                value = paragraph.copyright or ""
                lines = [l.strip() for l in value.splitlines()]
                lines = [l for l in lines if l and l != "."][:2]
                break
        else:
            paragraph = None
        text = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        if contact:
            text += "Upstream-Contact: " + contact[0] + "\n"
        text += "\n"
        if paragraph is not None:
            text += "Files: *\nCopyright:\n" + "".join(" " + l + "\n" for l in lines)
        with open(os.path.join(out, "%d.txt" % number), "w", encoding="utf-8",
                  errors="surrogateescape") as f:
            f.write(text)
        index.append("%d\t%s\n" % (number, path))
    with open(os.path.join(out, "index.tsv"), "w", encoding="utf-8",
              errors="surrogateescape") as f:
        f.writelines(index)


if __name__ == "__main__":
    main()
