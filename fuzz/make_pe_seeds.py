#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of pe_version_fuzzer (corpus/pe/) and its dictionary.

Two seeds are small but well-formed PE images with one .rsrc section holding an RT_VERSION
resource, so that the fuzzer starts from inputs that reach the version-resource parser; the
third is a version resource alone, for the fuzzer's second reading of each input.
Run once from anywhere; the outputs are committed.
"""

import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
RSRC_RVA = 0x1000


def utf16(text):
    return text.encode("utf-16-le")


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def block(key, value=b"", value_length=0, wtype=1, children=()):
    """One block of a version resource: header, key, value, children, each 32-bit aligned."""
    body = pad4(b"\0" * 6 + utf16(key) + b"\0\0") + value
    for child in children:
        body = pad4(body) + child
    return struct.pack("<HHH", len(body), value_length, wtype) + body[6:]


def string(key, value):
    return block(key, utf16(value) + b"\0\0", len(value) + 1)


def version_resource(tables, translations, fixed=True):
    children = []
    if tables:
        children.append(block("StringFileInfo", children=[
            block(name, children=[string(k, v) for k, v in strings]) for name, strings in tables]))
    if translations is not None:
        value = b"".join(struct.pack("<HH", lang, cp) for lang, cp in translations)
        children.append(block("VarFileInfo", children=[block("Translation", value, len(value), 0)]))
    fixed_info = b""
    if fixed:
        fixed_info = struct.pack("<13I", 0xFEEF04BD, 0x10000, 0x10002, 0x30004, 0x10002, 0x30004,
                                 0x3F, 0, 0x40004, 1, 0, 0, 0)
    return block("VS_VERSION_INFO", fixed_info, len(fixed_info), 0, children)


def resource_section(version, extra_type=False):
    """Type 16 -> name 1 -> language 0409 -> data entry -> the version resource."""
    count = 2 if extra_type else 1
    name_at = 16 + 8 * count
    type_dir = struct.pack("<IIHHHH", 0, 0, 0, 0, 0, count)
    if extra_type:
        type_dir += struct.pack("<II", 3, 0x80000000 | 0x7FF0)  # icons, never followed
    type_dir += struct.pack("<II", 16, 0x80000000 | name_at)
    lang_at = name_at + 24
    data_at = lang_at + 24
    blob_at = data_at + 16
    out = type_dir
    out += struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 1, 0x80000000 | lang_at)
    out += struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 0x409, data_at)
    out += struct.pack("<IIII", RSRC_RVA + blob_at, len(version), 0, 0)
    return out + version


def pe(section, plus=False):
    """DOS header, PE32 or PE32+ headers with three data directories, one .rsrc section."""
    directories_at = 112 if plus else 96
    optional = bytearray(directories_at + 3 * 8)
    struct.pack_into("<H", optional, 0, 0x20B if plus else 0x10B)
    struct.pack_into("<II", optional, 32, 0x1000, 0x200)  # section and file alignment
    struct.pack_into("<I", optional, directories_at - 4, 3)
    struct.pack_into("<II", optional, directories_at + 16, RSRC_RVA, len(section))
    coff = struct.pack("<HHIIIHH", 0x8664 if plus else 0x14C, 1, 0, 0, 0, len(optional), 0x2102)
    headers = bytearray(64)
    headers[0:2] = b"MZ"
    struct.pack_into("<I", headers, 0x3C, 64)
    headers += b"PE\0\0" + coff + optional
    raw_at = len(headers) + 40
    raw_at += -raw_at % 16
    headers += struct.pack("<8sIIIIIIHHI", b".rsrc", len(section), RSRC_RVA, len(section), raw_at,
                           0, 0, 0, 0, 0x40000040)
    return bytes(headers) + b"\0" * (raw_at - len(headers)) + section


TEN = [("CompanyName", "Tw"), ("FileDescription", "Viewer"), ("FileVersion", "1.2"),
       ("InternalName", "vw"), ("LegalCopyright", "(c)"), ("LegalTrademarks", "tm"),
       ("OriginalFileName", "vw.exe"), ("ProductName", "Tw"), ("ProductVersion", "1.2"),
       ("Comments", "")]

SEEDS = {
    "pe32_us_english.exe": pe(resource_section(
        version_resource([("040904B0", TEN)], [(0x0409, 0x04B0)]))),
    "pe32plus_two_tables.exe": pe(resource_section(version_resource(
        [("040704B0", [("CompanyName", "Tw")]),
         ("040904e4", [("CompanyName", "T\u00fcw \U0001F600"), ("PrivateBuild", "n42")])],
        [(0x0409, 0x04E4), (0x0407, 0x04B0)]), extra_type=True), plus=True),
    # The resource alone: the fuzzer also reads every input as the version resource of an image.
    "no_translation.version": version_resource([("040904B0", [("ProductName", "Tw")])], None),
}

TOKENS = ["VS_VERSION_INFO", "StringFileInfo", "VarFileInfo", "Translation", "040904B0",
          "PrivateBuild"] + [key for key, _ in TEN]


def dictionary():
    def quote(data):
        return '"' + "".join(f"\\x{b:02X}" for b in data) + '"'
    lines = ["# Tokens of PE headers and version resources (written by make_pe_seeds.py)."]
    binary = {"mz": b"MZ", "pe": b"PE\0\0", "pe32": struct.pack("<H", 0x10B),
              "pe32plus": struct.pack("<H", 0x20B), "fixed": struct.pack("<I", 0xFEEF04BD),
              "subdirectory": struct.pack("<I", 0x80000000), "rt_version": struct.pack("<I", 16)}
    lines += [f"{name}={quote(data)}" for name, data in binary.items()]
    lines += [f"{token.lower()}={quote(utf16(token) + bytes(2))}" for token in TOKENS]
    return "\n".join(lines) + "\n"


def main():
    corpus = HERE / "corpus" / "pe"
    corpus.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (corpus / name).write_bytes(data)
    (HERE / "pe_version_fuzzer.dict").write_text(dictionary())


if __name__ == "__main__":
    main()
