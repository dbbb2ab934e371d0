#!/usr/bin/env python3
"""Merges the translation fragments assets/l10n/src/<code>/*.json into the shipped
bundles <out>/zarn_l10n_<code>.json.

Every fragment is a flat JSON object {"<Turkish source>": "<translation>"}; a text whose
value is a count holds one translation per plural category of the language instead
({"<Turkish source>": {"one": "...", "other": "..."}}). The same
source text may appear in several fragments only with the same translation; a
translation must carry exactly the placeholders ({0}, {1}, ...) of its source text.
Any violation fails the build and names the files involved.

Beside them, <out>/covered.json lists the codes of the languages whose bundle holds a
text (for a count text, forms) for every source of the English bundle: behind those the
language service never needs English, so it does not read it.

The language service trims a text before it looks it up, so a source text is stored
trimmed ("Adres: " becomes "Adres:"); its translation keeps its own blanks.
"""
import json
import os
import re
import sys

PLACEHOLDER = re.compile(r"\{(\d+)\}")


def fail(message):
    sys.stderr.write("l10n: " + message + "\n")
    sys.exit(1)


def read_fragment(path):
    def no_duplicates(pairs):
        seen = {}
        for key, value in pairs:
            if key in seen and seen[key] != value:
                fail(f"{path}: \"{key}\" appears twice with different translations")
            seen[key] = value
        return seen

    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f, object_pairs_hook=no_duplicates)
    except (OSError, ValueError) as e:
        fail(f"{path}: {e}")
    if not isinstance(data, dict):
        fail(f"{path}: must be one JSON object")
    trimmed = {}
    for key, value in data.items():
        short = key.strip(" \t\n\r\v\f")
        if short in trimmed and trimmed[short] != value:
            fail(f"{path}: \"{short}\" appears twice with different translations")
        trimmed[short] = value
    data = trimmed
    for key, value in data.items():
        # A count text: one text per plural category ({"one": ..., "other": ...}).
        forms = value.values() if isinstance(value, dict) and value else [value]
        for form in forms:
            if not isinstance(form, str):
                fail(f"{path}: the translation of \"{key}\" must be a string or an object of plural forms")
            if sorted(PLACEHOLDER.findall(key)) != sorted(PLACEHOLDER.findall(form)):
                fail(f"{path}: \"{key}\" and its translation hold different placeholders")
    return data


def write_if_changed(target, text):
    try:
        with open(target, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = target + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, target)


def has_text(value):
    if isinstance(value, dict):
        return bool(value) and all(isinstance(v, str) and v for v in value.values())
    return isinstance(value, str) and value != ""


def merge(src_dir, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    bundles = {}
    codes = sorted(d for d in os.listdir(src_dir) if os.path.isdir(os.path.join(src_dir, d)))
    for code in codes:
        if not re.fullmatch(r"[A-Za-z0-9-]+", code):
            fail(f"{code}: not a language code")
        merged, origin = {}, {}
        folder = os.path.join(src_dir, code)
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".json"):
                continue
            path = os.path.join(folder, name)
            for key, value in read_fragment(path).items():
                if key in merged and merged[key] != value:
                    fail(f"\"{key}\" has different translations in {origin[key]} and {path}")
                merged.setdefault(key, value)
                origin.setdefault(key, path)
        bundles[code] = merged
        text = json.dumps(dict(sorted(merged.items())), ensure_ascii=False, indent=1) + "\n"
        write_if_changed(os.path.join(out_dir, f"zarn_l10n_{code}.json"), text)
    english = bundles.get("en", {})
    covered = [code for code, merged in bundles.items()
               if code != "en" and all(has_text(merged.get(source)) for source in english)]
    write_if_changed(os.path.join(out_dir, "covered.json"), json.dumps(covered) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        fail("usage: merge_l10n.py <src-dir> <out-dir>")
    merge(sys.argv[1], sys.argv[2])
