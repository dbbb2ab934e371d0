#!/usr/bin/env python3
"""scripts/l10n-check on a small language tree: a whole copy passes, and each kind of
break fails with the language, topic and key named."""
import json
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(sys.argv[1], "scripts", "l10n-check")

ENGLISH = {
    "Merhaba {0}, bakiyeniz {1}.": "Hello {0}, your balance is {1}.",
    "İki\nsatır": "Two\nlines",
    "Gönder": "Send",
}
GOOD = {
    "Merhaba {0}, bakiyeniz {1}.": "Hallo {0}, Ihr Guthaben ist {1}.",
    "İki\nsatır": "Zwei\nZeilen",
    "Gönder": "Senden",
}


def run(bundle):
    with tempfile.TemporaryDirectory() as root:
        tables = os.path.join(root, "app", "frame", "l10n", "tables")
        os.makedirs(tables)
        with open(os.path.join(tables, "languages.json"), "w") as f:
            json.dump([["tr", "Türkçe", "Turkish", "ltr"], ["en", "English", "English", "ltr"],
                       ["de", "Deutsch", "German", "ltr"]], f)
        for code, texts in (("en", ENGLISH), ("de", bundle)):
            folder = os.path.join(root, "assets", "l10n", "src", code)
            os.makedirs(folder)
            if texts is not None:
                with open(os.path.join(folder, "wallet.json"), "w", encoding="utf-8") as f:
                    json.dump(texts, f, ensure_ascii=False)
        done = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
        return done.returncode, done.stdout


def changed(**edits):
    out = dict(GOOD)
    for key, value in edits.items():
        key = {"greeting": "Merhaba {0}, bakiyeniz {1}.", "two": "İki\nsatır", "send": "Gönder"}[key]
        if value is None:
            del out[key]
        else:
            out[key] = value
    return out


CASES = [
    ("a dropped placeholder", changed(greeting="Hallo, Ihr Guthaben ist {1}."), "de/wallet: Merhaba {0}, bakiyeniz {1}.: placeholders"),
    ("a missing key", changed(send=None), "de/wallet: Gönder: missing"),
    ("an extra key", {**GOOD, "Fazla": "Extra"}, "de/wallet: Fazla: a key that English does not have"),
    ("an empty text", changed(send=" "), "de/wallet: Gönder: empty"),
    ("a lost line break", changed(two="Zwei Zeilen"), "de/wallet: İki\nsatır: 0 line breaks where English has 1"),
    ("a control character", changed(send="Sen\x07den"), "de/wallet: Gönder: control characters"),
    ("a text left in English", changed(send="Send"), "de/wallet: Gönder: left in English"),
    ("a missing topic", None, "de/wallet: (file): missing (3 texts)"),
]

failed = 0
code, out = run(GOOD)
if code != 0:
    print(f"a whole copy fails:\n{out}")
    failed += 1
for name, bundle, expected in CASES:
    code, out = run(bundle)
    if code != 1 or expected not in out:
        print(f"{name}: exit {code}, expected a line with {expected!r}, got:\n{out}")
        failed += 1
print(f"{len(CASES) + 1 - failed} of {len(CASES) + 1} cases as expected")
sys.exit(1 if failed else 0)
