#!/usr/bin/env python3
"""Makes the Debian changelog and the <releases> list of the desktop metadata from
dist/release-notes, so both say the same of every release.

  release_notes.py <notes> <version> <date> <package> <maintainer> <changelog> <releases.xml>
                   [<built version> <commit>]

The notes' first release must be <version> of <date> (the project's version and release
date); a notes file that does not say so, or breaks its own format, fails with the
line it stopped at and writes nothing. A build of one commit gives the newest release
its own version (<version> and what the commit adds); its changelog entry names the
commit.
"""
import datetime
import email.utils
import re
import sys
from xml.sax.saxutils import escape, quoteattr

MAX_LINE = 76
HEADER = re.compile(r"(\S+) (\d{4}-\d{2}-\d{2})")


def fail(path, number, message):
    where = f"{path}:{number}" if number else path
    sys.exit(f"release_notes.py: {where}: {message}")


def read_releases(path):
    """[(version, date, [note, ...]), ...] in the file's order; a note is its lines."""
    releases = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for number, line in enumerate(lines, 1):
        if line.startswith("#") or not line.strip():
            continue
        if len(line) > MAX_LINE:
            fail(path, number, f"longer than {MAX_LINE} characters")
        if line != line.rstrip():
            fail(path, number, "ends in blanks")
        if line.startswith("- "):
            if not releases:
                fail(path, number, "a note before the first release line")
            releases[-1][2].append([line[2:].strip()])
        elif line.startswith("  "):
            if not releases or not releases[-1][2]:
                fail(path, number, "a continued line without a note before it")
            releases[-1][2][-1].append(line.strip())
        else:
            m = HEADER.fullmatch(line)
            if not m:
                fail(path, number, 'neither "<version> <date>" nor a note')
            try:
                day = datetime.date.fromisoformat(m.group(2))
            except ValueError:
                fail(path, number, f"no such day: {m.group(2)}")
            if any(r[0] == m.group(1) for r in releases):
                fail(path, number, f"{m.group(1)} is listed twice")
            if releases and day > releases[-1][1]:
                fail(path, number, "newer than the release above it (the newest comes first)")
            releases.append((m.group(1), day, []))
    for version, _, notes in releases:
        if not notes:
            fail(path, 0, f"release {version} has no notes")
    if not releases:
        fail(path, 0, "no release")
    return releases


def changelog(package, maintainer, releases, commit=""):
    out = []
    for index, (version, day, notes) in enumerate(releases):
        stamp = datetime.datetime.combine(day, datetime.time(), datetime.timezone.utc)
        out.append(f"{package} ({version}) unstable; urgency=medium")
        out.append("")
        for note in notes:
            out.append("  * " + note[0])
            out.extend("    " + more for more in note[1:])
        if index == 0 and commit:
            out.append(f"  * Built from commit {commit}.")
        out.append("")
        out.append(f" -- {maintainer}  {email.utils.format_datetime(stamp)}")
        out.append("")
    return "\n".join(out[:-1]) + "\n"


def releases_xml(releases):
    out = []
    for version, day, notes in releases:
        out.append(f"    <release version={quoteattr(version)} date=\"{day.isoformat()}\">")
        out.append("      <description>")
        out.append("        <ul>")
        for note in notes:
            out.append(f"          <li>{escape(' '.join(note))}</li>")
        out.append("        </ul>")
        out.append("      </description>")
        out.append("    </release>")
    return "\n".join(out)


def main(argv):
    if len(argv) not in (8, 10):
        sys.exit(__doc__.strip())
    notes, version, date, package, maintainer, changelog_out, xml_out = argv[1:8]
    built, commit = argv[8:10] if len(argv) == 10 else (version, "")
    if not built.startswith(version):
        sys.exit(f"release_notes.py: the built version {built} is not one of {version}")
    releases = read_releases(notes)
    newest = releases[0]
    if newest[0] != version or newest[1].isoformat() != date:
        fail(notes, 0, f"the newest release is {newest[0]} of {newest[1].isoformat()}, "
                       f"the project's is {version} of {date}: add this release's notes first")
    releases[0] = (built,) + releases[0][1:]
    with open(changelog_out, "w", encoding="utf-8") as f:
        f.write(changelog(package, maintainer, releases, commit))
    with open(xml_out, "w", encoding="utf-8") as f:
        f.write(releases_xml(releases))


if __name__ == "__main__":
    main(sys.argv)
