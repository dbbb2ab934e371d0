#!/usr/bin/env python3
"""Compiles the built-in translation tables app/frame/l10n/tables/*.json into one C++
source: every text once, UTF-8, in one character array, and each table a grid of
(offset, size) cells into it. The module reads the tables from there without parsing
anything and without holding a copy of them on the heap; only the texts it looks up are
read (frame/l10n/text_table.h).

    l10n_tables.py <tables folder> <output .cpp>

A value that is no text becomes the empty text; a cell that has no value is absent
(size 0xFFFFFFFF). Tables and their columns (the readers in keyed_translations.cpp and
dynamic_l10n.cpp rely on this layout):
  kLanguages      code, name, english, dir          (languages.json rows of four)
  kRouter         key, phrase                       (router.json, in file order)
  kKeys52Keys     key                               (keys52.json "keys")
  kKeys52         language, then one column per key (keys52.json "values")
  kKeys8Keys, kKeys8                                 (keys8.json, the same form)
  kKeys14Keys     key                               (keys14.json "keys")
  kKeys14Columns  key                               (the columns of kKeys14)
  kKeys14         language, then one column per key of kKeys14Columns: the entries
                  shared with the 52-key table, then the table's own
  kKeys100Keys    key                               (keys100.json, in file order)
  kKeys100        key, language, text               (every entry, in file order)
  kDynamicSentences  sentence                       (dynamic.json "sentences")
  kDynamic        language, then one column per sentence (dynamic.json "values")
"""
import json
import os
import sys

from merge_l10n import write_if_changed

ABSENT = 0xFFFFFFFF


class Texts:
    def __init__(self):
        self.data = bytearray()
        self.at = {}

    def ref(self, text):
        if text is None:
            return (0, ABSENT)
        raw = text.encode("utf-8")
        if raw not in self.at:
            self.at[raw] = len(self.data)
            self.data += raw
        return (self.at[raw], len(raw))


def as_text(value):
    return value if isinstance(value, str) else ""


def load(folder, name, default):
    path = os.path.join(folder, name)
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        sys.stderr.write("l10n tables: %s: %s\n" % (path, e))
        sys.exit(1)


def matrix(values, columns, row_cells):
    """Rows of [language, cell per column]; row_cells(language, value) gives a dict."""
    rows = []
    if not isinstance(values, dict):
        return rows
    for lang, value in values.items():
        cells = row_cells(lang, value)
        if cells is None:
            continue
        rows.append([lang] + [cells.get(i) for i in range(len(columns))])
    return rows


def array_table(j):
    """{"keys": [...], "values": {"<lang>": [texts in key order]}}"""
    keys = [as_text(k) for k in j.get("keys", [])] if isinstance(j, dict) else []

    def cells(lang, texts):
        if not isinstance(texts, list):
            return None
        return {i: as_text(texts[i]) for i in range(min(len(texts), len(keys)))}

    return keys, matrix(j.get("values", {}) if isinstance(j, dict) else {}, keys, cells)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        sys.exit(2)
    folder, out = sys.argv[1], sys.argv[2]
    tables = {}

    languages = load(folder, "languages.json", [])
    tables["kLanguages"] = [[as_text(c) for c in row] for row in (languages if isinstance(languages, list) else [])
                            if isinstance(row, list) and len(row) == 4]

    router = load(folder, "router.json", {})
    tables["kRouter"] = [[key, as_text(p)] for key, phrases in (router.items() if isinstance(router, dict) else [])
                         if isinstance(phrases, list) for p in phrases]

    keys52, rows52 = array_table(load(folder, "keys52.json", {}))
    tables["kKeys52Keys"] = [[k] for k in keys52]
    tables["kKeys52"] = rows52
    keys8, rows8 = array_table(load(folder, "keys8.json", {}))
    tables["kKeys8Keys"] = [[k] for k in keys8]
    tables["kKeys8"] = rows8

    # The 14-key table shares entries with the 52-key table word for word; the file
    # names the shared keys and holds its own.
    j14 = load(folder, "keys14.json", {})
    j14 = j14 if isinstance(j14, dict) else {}
    keys14 = [as_text(k) for k in j14.get("keys", [])]
    shared = [as_text(k) for k in j14.get("shared_with_52", [])]
    by52 = {}
    for row in rows52:
        entries = {}
        for i, k in enumerate(keys52):
            if row[1 + i] is not None:
                entries[k] = row[1 + i]
        by52[row[0]] = entries
    columns14 = []
    rows14_maps = []
    values14 = j14.get("values", {})
    for lang, values in (values14.items() if isinstance(values14, dict) else []):
        entries = {}
        from52 = by52.get(lang, {})
        for k in shared:
            if k in from52:
                entries[k] = from52[k]
        if isinstance(values, dict):
            for k, v in values.items():
                entries[k] = as_text(v)
        rows14_maps.append((lang, entries))
        for k in entries:
            if k not in columns14:
                columns14.append(k)
    tables["kKeys14Keys"] = [[k] for k in keys14]
    tables["kKeys14Columns"] = [[k] for k in columns14]
    tables["kKeys14"] = [[lang] + [entries.get(k) for k in columns14] for lang, entries in rows14_maps]

    j100 = load(folder, "keys100.json", {})
    j100 = j100 if isinstance(j100, dict) else {}
    tables["kKeys100Keys"] = [[k] for k in j100.keys()]
    tables["kKeys100"] = [[k, lang, as_text(text)] for k, langs in j100.items() if isinstance(langs, dict)
                          for lang, text in langs.items()]

    jd = load(folder, "dynamic.json", {})
    jd = jd if isinstance(jd, dict) else {}
    sentences = [as_text(s) for s in jd.get("sentences", [])]
    tables["kDynamicSentences"] = [[s] for s in sentences]

    def dynamic_cells(lang, texts):
        if not isinstance(texts, list):
            return None
        return {i: as_text(texts[i]) for i in range(min(len(texts), len(sentences)))}

    tables["kDynamic"] = matrix(jd.get("values", {}), sentences, dynamic_cells)

    widths = {"kLanguages": 4, "kRouter": 2, "kKeys52Keys": 1, "kKeys52": 1 + len(keys52), "kKeys8Keys": 1,
              "kKeys8": 1 + len(keys8), "kKeys14Keys": 1, "kKeys14Columns": 1, "kKeys14": 1 + len(columns14),
              "kKeys100Keys": 1, "kKeys100": 3, "kDynamicSentences": 1, "kDynamic": 1 + len(sentences)}

    texts = Texts()
    refs = {name: [texts.ref(cell) for row in rows for cell in row] for name, rows in tables.items()}

    lines = ["// Generated by cmake/l10n_tables.py from app/frame/l10n/tables/*.json; do not edit.",
             '#include "frame/l10n/l10n_tables.h"', "", "namespace zarn::l10n_tables {", "namespace {", ""]
    lines.append("constexpr char kText[] =")
    data = bytes(texts.data)
    step = 96
    if not data:
        lines.append('    ""')
    for i in range(0, len(data), step):
        chunk = data[i:i + step]
        lines.append('    "' + "".join("\\%03o" % b if (b < 32 or b > 126 or chr(b) in '"\\?') else chr(b)
                                      for b in chunk) + '"')
    lines[-1] += ";"
    lines.append("")
    for name, cells in refs.items():
        lines.append("constexpr ZarnTextRef %sCells[] = {" % name)
        for i in range(0, len(cells), 8):
            lines.append("    " + " ".join("{%du, 0x%Xu}," % c for c in cells[i:i + 8]))
        if not cells:
            lines.append("    {0u, 0xFFFFFFFFu},")
        lines.append("};")
    lines.append("")
    lines.append("} // namespace")
    lines.append("")
    for name, rows in tables.items():
        lines.append("const ZarnTextTable %s{kText, %sCells, %d, %d};" % (name, name, len(rows), widths[name]))
    lines.append("")
    lines.append("} // namespace zarn::l10n_tables")
    write_if_changed(out, "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
