// What other programs read in the formats for notes programs: the Markdown
// files rendered by a CommonMark renderer (cmark) and their front matter read
// by a YAML parser (python3's yaml), each ENEX file and the ENML of each of
// its notes checked by xmllint, each line of JSON Lines read by jq. Every
// reader is run as a process; a test whose reader is not installed is
// skipped with a message that names it.
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

#include "bench/bench_notes.h"
#include "charset/charset.h"
#include "testkit/syntax_notes.h"
#include "tests/end_to_end.h"

namespace {

// The tool's path on PATH, or "" when it is not installed.
std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct ToolRun {
  std::string out;
  int status = -1;
};

// Runs a shell command line (never under the test wrapper: these are the
// readers, not our programs), its standard output captured.
ToolRun RunTool(const std::string& command) {
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

const CharsetTable& Cp1252() {
  static const CharsetTable table = [] {
    CharsetTable loaded;
    const std::string error = LoadCharset("CP1252", loaded);
    EXPECT_EQ(error, "");
    return loaded;
  }();
  return table;
}

std::string Utf8(const std::string& bytes) { return DecodeToUtf8(std::string_view(bytes).substr(0, bytes.find('\0')), Cp1252()); }

// The lines of a text as a reader sees them: CR LF, CR and LF each end one.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' || text[at] == '\n') {
      lines.push_back(line);
      line.clear();
      if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    } else {
      line += text[at];
    }
  }
  if (!text.empty()) lines.push_back(line);
  return lines;
}

// Lines as rendering may leave them: blanks at their ends gone, and empty
// lines (whose runs a renderer may make one paragraph break) left out.
std::vector<std::string> RenderedForm(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (std::string line : lines) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (!line.empty()) kept.push_back(line);
  }
  return kept;
}

// Markup reduced to its text: tags left out (with "</div>" and "<br />" as
// line ends where asked) and the references HTML and XML writers use decoded.
std::string MarkupText(const std::string& markup, bool divsAreLines) {
  std::string text;
  for (std::size_t at = 0; at < markup.size(); ++at) {
    if (markup[at] == '<') {
      const std::size_t end = markup.find('>', at);
      if (divsAreLines && markup.compare(at, 6, "</div>") == 0) text += '\n';
      at = end == std::string::npos ? markup.size() : end;
      continue;
    }
    if (markup[at] == '&') {
      const std::size_t end = markup.find(';', at);
      const std::string name = markup.substr(at + 1, end - at - 1);
      static const std::map<std::string, std::string> named = {{"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}};
      if (named.count(name) != 0) {
        text += named.at(name);
      } else if (!name.empty() && name[0] == '#') {
        text += std::string(1, static_cast<char>(std::stoi(name.substr(1))));
      } else {
        text += "&" + name + ";";
      }
      at = end;
      continue;
    }
    text += markup[at];
  }
  return text;
}

// UTF-8 text with the controls XML cannot hold as U+FFFD.
std::string XmlCharacters(const std::string& text) {
  std::string kept;
  for (const char c : text) {
    const bool control = static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n';
    kept += control ? std::string("\xef\xbf\xbd") : std::string(1, c);
  }
  return kept;
}

// The sample, the syntax table, the end-to-end title table and seeded notes
// of benchmark shape.
std::vector<NoteFixture> ReaderNotes() {
  std::vector<NoteFixture> notes = SampleNotes();
  for (const NoteFixture& note : SyntaxNotes()) notes.push_back(note);
  for (const std::string& title : {std::string(130, 'A'), std::string(" ..dots and blanks.. "), std::string("..."),
                                   std::string("tab\there\x01\x7f"), std::string("caf\xe9 cr\xe8me"),
                                   std::string("\x81 undefined")}) {
    notes.push_back({title, "title table\r\ncontrols \x01\x7f in a text", 0, {}});
  }
  BenchRandom random(24);
  for (const NoteFixture& note : MixedNotes(random, 30, 3000)) notes.push_back(note);
  return notes;
}

class Readers : public ProgramTest, public testing::WithParamInterface<ConverterProgram> {
 protected:
  Readers() : ProgramTest(GetParam().path) {}

  // Skips the test unless every tool is installed.
  bool HaveTools(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      if (FindTool(name).empty()) {
        missing_ = name;
        return false;
      }
    }
    return true;
  }
  std::string missing_;
};

// The note files of a split, in the index's order: number to file name.
std::map<int, std::string> IndexedFiles(const std::string& index) {
  std::map<int, std::string> files;
  std::stringstream lines(index);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t tab = line.find('\t');
    const std::size_t next = line.find('\t', tab + 1);
    // The index writes backslash, tab, CR and LF in a name as \\, \t, \r and \n.
    const std::string field = line.substr(tab + 1, next - tab - 1);
    std::string name;
    for (std::size_t at = 0; at < field.size(); ++at) {
      if (field[at] != '\\' || at + 1 == field.size()) {
        name += field[at];
        continue;
      }
      const char escaped = field[++at];
      name += escaped == 't' ? '\t' : escaped == 'r' ? '\r' : escaped == 'n' ? '\n' : escaped;
    }
    files[std::stoi(line.substr(0, tab))] = name;
  }
  return files;
}

}  // namespace

// Rendered, every note shows its title as the first heading and its text
// line by line; its front matter gives the exact title, number and archive.
TEST_P(Readers, MarkdownRendersAsWritten) {
  if (!HaveTools({"cmark", "python3"})) GTEST_SKIP() << missing_ << " is not installed";
  if (RunTool("python3 -c 'import yaml' 2>/dev/null").status != 0) GTEST_SKIP() << "python3's yaml is not installed";
  const std::vector<NoteFixture> notes = ReaderNotes();
  Input("notes.lmn", NotesFileBytes(20, notes));
  const ProgramRun run = Run({"-q", "--markdown", "--split=md", "notes.lmn"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::map<int, std::string> files = IndexedFiles(ReadFile(dir / "md/index.tsv"));
  ASSERT_EQ(files.size(), notes.size());
  // The YAML parser's view of every front matter, one line per file: note,
  // archive and the title's bytes in hexadecimal.
  const ToolRun yaml = RunTool(
      "cd " + Quoted(dir / "md") +
      " && python3 -c 'import sys, yaml\n"
      "for name in sys.argv[1:]:\n"
      "    text = open(name, encoding=\"utf-8\", newline=\"\").read()\n"
      "    fields = yaml.safe_load(text.split(\"---\\r\\n\")[1])\n"
      "    print(fields[\"note\"], fields[\"archive\"], fields[\"title\"].encode().hex())' *.md");
  ASSERT_EQ(yaml.status, 0);
  std::map<int, std::string> frontMatter;
  std::stringstream yamlLines(yaml.out);
  for (std::string line; std::getline(yamlLines, line);) frontMatter[std::stoi(line)] = line;
  for (const auto& [number, file] : files) {
    const NoteFixture& note = notes[static_cast<std::size_t>(number - 1)];
    const std::string title = Utf8(note.title);
    std::string hex;
    for (const unsigned char byte : title) {
      static constexpr char Hex[] = "0123456789abcdef";
      hex += Hex[byte >> 4];
      hex += Hex[byte & 15];
    }
    EXPECT_EQ(frontMatter[number], std::to_string(number) + " notes.lmn " + hex) << file;
    // The renderer knows no front matter: it reads what follows it.
    const std::string bytes = ReadFile(dir / ("md/" + file));
    const std::size_t end = bytes.find("\r\n---\r\n");
    ASSERT_NE(end, std::string::npos) << file;
    WriteFile(dir / "body.md", bytes.substr(end + 7));
    const ToolRun html = RunTool("cmark " + Quoted(dir / "body.md"));
    ASSERT_EQ(html.status, 0) << file;
    std::vector<std::string> expected = TextLines(Utf8(note.text));
    expected.insert(expected.begin(), title);
    EXPECT_EQ(RenderedForm(TextLines(MarkupText(html.out, false))), RenderedForm(expected))
        << file << "\n" << html.out;
    // Nothing but the title is a heading, and no text became markup.
    for (const std::string tag : {"<h2", "<ul", "<ol", "<blockquote", "<pre", "<code", "<em", "<strong", "<a ",
                                  "<img", "<hr", "<table", "<del", "raw HTML"}) {
      EXPECT_EQ(html.out.find(tag), std::string::npos) << file << ": " << tag << "\n" << html.out;
    }
  }
}

// One ENEX file, well formed, and so is each note's ENML taken out of its
// CDATA section; its divs hold the text line by line; damaged notes carry
// their mark.
TEST_P(Readers, EnexIsWellFormedAndHoldsEveryLine) {
  if (!HaveTools({"xmllint"})) GTEST_SKIP() << missing_ << " is not installed";
  std::vector<NoteFixture> notes = ReaderNotes();
  notes.push_back({"Controls", std::string("bell \x07 and escape \x1b"), 0, {}});
  std::string bytes = NotesFileBytes(20, notes);
  Input("notes.lmn", bytes);
  bytes.pop_back();
  Input("cut.lmn", bytes);
  for (const std::string input : {"notes", "cut"}) {
    const ProgramRun run = Run({"-q", "--salvage", "--enex", input + ".lmn", input});
    ASSERT_EQ(run.status, input == "cut" ? 2 : 0) << run.err;
    const std::string enex = ReadFile(dir / (input + ".enex"));
    EXPECT_EQ(RunTool("xmllint --noout --nonet " + Quoted(dir / (input + ".enex"))).status, 0) << input;
    const ToolRun count = RunTool("xmllint --nonet --xpath 'count(//note)' " + Quoted(dir / (input + ".enex")));
    EXPECT_EQ(count.out, std::to_string(notes.size()) + "\n") << input;
    std::size_t at = 0;
    for (std::size_t number = 0; number < notes.size(); ++number) {
      const std::size_t title = enex.find("<title>", at);
      const std::size_t start = enex.find("<![CDATA[", at);
      const std::size_t end = enex.find("]]></content>", start);
      ASSERT_NE(end, std::string::npos) << number;
      at = end;
      EXPECT_EQ(MarkupText(enex.substr(title, start - title), false), XmlCharacters(Utf8(notes[number].title))) << number;
      const std::string enml = enex.substr(start + 9, end - start - 9);
      WriteFile(dir / "note.enml", enml);
      EXPECT_EQ(RunTool("xmllint --noout --nonet " + Quoted(dir / "note.enml")).status, 0) << enml;
      std::string stored = notes[number].text;
      std::vector<std::string> lines;
      if (input == "cut" && number + 1 == notes.size()) {
        lines.push_back("[damaged note " + std::to_string(number + 1) + ": cut short inside its text: " +
                        std::to_string(stored.size() - 1) + " of " + std::to_string(stored.size()) + " bytes present]");
        stored.pop_back();
      }
      for (const std::string& line : TextLines(XmlCharacters(Utf8(stored)))) lines.push_back(line);
      std::string shown = MarkupText(enml.substr(enml.find("<en-note>")), true);
      if (!shown.empty()) shown.pop_back();  // the last div's line end
      EXPECT_EQ(TextLines(shown), lines) << enml;
    }
  }
  // Without --salvage the damage ends the run, and the notes before it stay a
  // well-formed file.
  const ProgramRun cut = Run({"-q", "--enex", "cut.lmn", "plain-cut"});
  EXPECT_EQ(cut.status, 2) << cut.err;
  EXPECT_EQ(RunTool("xmllint --noout --nonet " + Quoted(dir / "plain-cut.enex")).status, 0);
  EXPECT_EQ(RunTool("xmllint --nonet --xpath 'count(//note)' " + Quoted(dir / "plain-cut.enex")).out,
            std::to_string(notes.size() - 1) + "\n");
}

// JSON Lines: each line an object jq reads, with the note's number, title
// and text in UTF-8, and with --salvage its damage.
TEST_P(Readers, JsonLinesReadByJq) {
  if (!HaveTools({"jq"})) GTEST_SKIP() << missing_ << " is not installed";
  const std::vector<NoteFixture> notes = ReaderNotes();
  Input("notes.lmn", NotesFileBytes(20, notes));
  ProgramRun run = Run({"-q", "--json", "notes.lmn", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string lines = ReadFile(dir / "out.jsonl");
  EXPECT_EQ(lines.find('\r'), std::string::npos);
  const ToolRun compact = RunTool("jq -c . " + Quoted(dir / "out.jsonl"));
  EXPECT_EQ(compact.status, 0);
  // One object a line, each line a whole object.
  EXPECT_EQ(std::count(compact.out.begin(), compact.out.end(), '\n'), static_cast<std::ptrdiff_t>(notes.size()));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), static_cast<std::ptrdiff_t>(notes.size()));
  const ToolRun fields = RunTool("jq -j '(.note | tostring) + \"\\u001e\" + .title + \"\\u001e\" + .text + \"\\u001f\"' " +
                                 Quoted(dir / "out.jsonl"));
  ASSERT_EQ(fields.status, 0);
  std::string expected;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    expected += std::to_string(i + 1) + "\x1e" + Utf8(notes[i].title) + "\x1e" + Utf8(notes[i].text) + "\x1f";
  }
  EXPECT_EQ(fields.out, expected);

  run = Run({"-q", "--salvage", "--json", "notes.lmn", "salvaged.jsonl"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(RunTool("jq -c .damage " + Quoted(dir / "salvaged.jsonl")).out.substr(0, 10), "null\nnull\n");
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Readers, testing::ValuesIn(ConverterPrograms),
                         [](const testing::TestParamInfo<ConverterProgram>& info) { return info.param.name; });
