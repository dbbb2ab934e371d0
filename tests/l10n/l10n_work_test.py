#!/usr/bin/env python3
"""scripts/l10n-work export --missing on a small language tree: a text the language
lacks is handed out, and so is a text English turned into a count text while the
language still holds it as one text; what the language has stays out."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

WORK = os.path.join(sys.argv[1], "scripts", "l10n-work")

ENGLISH = {
    "Gönder": "Send",
    "{0} Ağ": {"one": "{0} Network", "other": "{0} Networks"},
    "{0} işlem": {"one": "{0} transaction", "other": "{0} transactions"},
    "Yenile": "Refresh",
}
GERMAN = {
    "Gönder": "Senden",
    "{0} Ağ": "{0} Netzwerke",  # held from before it became a count text
    "{0} işlem": {"one": "{0} Transaktion", "other": "{0} Transaktionen"},
}


def main():
    failures = []
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "scripts"))
        shutil.copy(WORK, os.path.join(root, "scripts", "l10n-work"))
        tables = os.path.join(root, "app", "frame", "l10n", "tables")
        os.makedirs(tables)
        for name in ("keys52.json", "keys14.json", "keys8.json"):
            with open(os.path.join(tables, name), "w", encoding="utf-8") as f:
                json.dump({"keys": [], "values": {}}, f)
        for code, bundle in (("en", ENGLISH), ("de", GERMAN)):
            folder = os.path.join(root, "assets", "l10n", "src", code)
            os.makedirs(folder)
            with open(os.path.join(folder, "screen.json"), "w", encoding="utf-8") as f:
                json.dump(bundle, f, ensure_ascii=False)
        out = os.path.join(root, "out")
        done = subprocess.run([sys.executable, os.path.join(root, "scripts", "l10n-work"), "export", "de", out, "--missing"],
                              capture_output=True, text=True)
        if done.returncode != 0:
            print(done.stdout + done.stderr)
            return 1
        with open(os.path.join(out, "source.tsv"), encoding="utf-8") as f:
            handed = [line.split("\t")[1] for line in f if line.strip()]
        for key, want in (("Yenile", True), ("{0} Ağ", True), ("Gönder", False), ("{0} işlem", False)):
            if (key in handed) != want:
                failures.append(f"{key!r}: {'not handed out' if want else 'handed out'}")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
