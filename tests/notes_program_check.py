#!/usr/bin/env python3
"""Imports what lmnplain writes of an archive into a real notes program, the
terminal client of Joplin: the --markdown folder (format md_frontmatter) and
the --enex file (format enex), each into a fresh profile. Every note must come
out of `ls` with its exact title; `cat` must give, for the Markdown folder,
a text that a CommonMark renderer shows as the note's text, and for the ENEX
file imported as Markdown the note's text (the client's conversion of ENML
does not escape Markdown syntax), and imported as HTML a text whose rendering
is the note's (runs of blanks made one, as HTML shows them).

Usage: notes_program_check.py LMNPLAIN ARCHIVE WORKDIR JOPLIN [--salvage]

The note texts expected are those of lmnplain's JSON Lines (which the
readers' end-to-end tests hold against the archive's bytes). Exits 77 (a
skip) when the client, cmark or jq is missing.
"""
import html.parser
import json
import os
import shutil
import subprocess
import sys

SKIP = 77


def run(command, **options):
    result = subprocess.run(command, capture_output=True, timeout=300, **options)
    if result.returncode != 0:
        sys.exit("failed (%d): %s\n%s%s" % (result.returncode, " ".join(command), result.stdout.decode(errors="replace"),
                                            result.stderr.decode(errors="replace")))
    return result.stdout.decode()


class TextOfHtml(html.parser.HTMLParser):
    """The text of rendered HTML, a line end for each break and block end."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = ""

    def handle_starttag(self, tag, attrs):
        if tag == "br":
            self.text += "\n"

    def handle_endtag(self, tag):
        if tag in ("p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "div", "pre", "blockquote"):
            self.text += "\n"

    def handle_data(self, data):
        self.text += data


def rendered_lines(markdown, hard_breaks):
    """The lines a CommonMark renderer shows of markdown: line-end blanks and
    empty lines (runs of which may render as one paragraph break) left out.
    hard_breaks renders every line break as one, as the client itself does."""
    command = ["cmark"] + (["--hardbreaks"] if hard_breaks else [])
    html_text = subprocess.run(command, input=markdown.encode(), capture_output=True, check=True).stdout.decode()
    parser = TextOfHtml()
    parser.feed(html_text)
    return comparable(parser.text)


def comparable(text, collapse_blanks=False):
    lines = []
    for line in text.replace("\r\n", "\n").replace("\r", "\n").split("\n"):
        if collapse_blanks:
            line = " ".join(line.split())
        line = line.rstrip(" \t")
        if line:
            lines.append(line)
    return lines


def client(joplin, profile, *arguments):
    return run([joplin, "--profile", profile] + list(arguments))


def imported_notes(joplin, profile, notebook):
    """Title and body of every note of the notebook, by its id."""
    client(joplin, profile, "use", notebook)
    listing = client(joplin, profile, "ls", "-l", "-n", "100000")
    notes = []
    for line in listing.splitlines():
        # "ID DD/MM/YYYY HH:MM TITLE", the title padded with blanks.
        parts = line.split(" ", 3)
        note_id = parts[0]
        shown = client(joplin, profile, "cat", note_id)
        # "TITLE", an empty line and the body; a note without a body gives the title alone.
        title, _, body = shown.partition("\n")
        body = body[1:] if body.startswith("\n") else body
        notes.append((parts[3].rstrip(" "), title, body))
    return notes


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    program, archive, work, joplin = sys.argv[1:5]
    salvage = ["--salvage"] if "--salvage" in sys.argv[5:] else []
    for tool, name in ((joplin, "the notes program's terminal client (joplin)"), (shutil.which("cmark"), "cmark"),
                       (shutil.which("jq"), "jq")):
        if not tool or not os.access(tool, os.X_OK):
            print("skipped: %s is not installed" % name)
            return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    folder = os.path.join(work, "notes")
    # Exit status 2 is a salvage that found damage: its notes are written all the same.
    for arguments in (["--markdown", "--split=" + folder, archive], ["--enex", archive, os.path.join(work, "notes.enex")],
                      ["--json", archive, os.path.join(work, "notes.jsonl")]):
        result = subprocess.run([program, "-q"] + salvage + arguments, capture_output=True)
        if result.returncode not in ((0, 2) if salvage else (0,)):
            sys.exit("%s %s: exit %d\n%s" % (program, " ".join(arguments), result.returncode, result.stderr.decode()))
    with open(os.path.join(work, "notes.jsonl"), encoding="utf-8") as lines:
        expected = [json.loads(line) for line in lines]
    failures = []
    enex = os.path.join(work, "notes.enex")
    for form, arguments in (("md_frontmatter", ["--format", "md_frontmatter", folder]),
                            ("enex", ["--format", "enex", enex]),
                            ("enex-html", ["--format", "enex", "--output-format", "html", enex])):
        profile = os.path.join(work, "profile-" + form)
        client(joplin, profile, "import", *arguments)
        notes = imported_notes(joplin, profile, "notes")
        print("%s: joplin ls shows %d notes:" % (form, len(notes)))
        for listed, _, _ in notes:
            print("  " + listed)
        # An empty title in front matter makes the client take the file's
        # name instead, which for an untitled note is "Untitled".
        def shown_title(title):
            return title if title or form != "md_frontmatter" else "Untitled"
        titles = sorted(shown_title(note["title"]) for note in expected)
        if sorted(title for _, title, _ in notes) != titles:
            failures.append("%s: titles %r, not %r" % (form, sorted(t for _, t, _ in notes), titles))
            continue
        by_title = {}
        for _, title, body in notes:
            by_title.setdefault(title, []).append(body)
        for note in expected:
            text = note["text"]
            if note.get("damage"):
                text = note["damage"] + "\n" + text
            body = by_title[shown_title(note["title"])].pop(0)
            if form == "md_frontmatter":
                # The file's body: its first heading (the title), then the text.
                shown = rendered_lines(body, hard_breaks=False)
                wanted = comparable(note["title"] + "\n" + text)
            elif form == "enex":
                # The client turns ENML into Markdown of its own, the text of
                # each line as it stands, unescaped (so that a line such as
                # "1. item" renders as a list item): its stored text is what
                # is compared, runs of blanks made one as in HTML.
                shown = comparable(body, collapse_blanks=True)
                wanted = comparable(text, collapse_blanks=True)
            else:
                # Kept as HTML, the note renders as the ENML does: runs of
                # blanks as one.
                parser = TextOfHtml()
                parser.feed(body)
                shown = comparable(parser.text, collapse_blanks=True)
                wanted = comparable(text, collapse_blanks=True)
            if shown != wanted:
                failures.append("%s: note %d %r renders as\n%r\nnot\n%r" % (form, note["note"], note["title"], shown, wanted))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
