/*
 * Answers --help and --version: the text asked for is built whole in memory, written on standard
 * output, and the result of that write becomes the exit status. AnswerInformationRequest chooses
 * the text, UsageText or VersionText builds it from the profile, and WriteInformation writes it
 * and sorts its failures. The usage text is a synopsis, the profile's own layout lines and then
 * constant parts, whose order matters because some sentences refer back to the part before. Only
 * the last of these parts has its placeholder replaced by the program's name.
 */
#include "converter/usage.h"

#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/standard_streams.h"

namespace {

// Found by exact capitals and also inside a longer word, so text passed to WithProgramName may
// contain these letters only where the name belongs; "program" in lower case stays as it is.
constexpr std::string_view NamePlaceholder = "PROGRAM";

// The parts of the usage text both programs share; PROGRAM stands for the name.
constexpr std::string_view SharedUsage =
    "INPUT is the notes file to read; OUTPUT is the text file to write. A name\n"
    "without a full stop in its last component gets .lmn (INPUT) or .txt (OUTPUT).\n"
    "\"-\" as INPUT is standard input, as OUTPUT standard output (the messages\n"
    "then go to standard error). Options may stand anywhere; \"--\" ends them.\n"
    "\n"
    "A name not given is asked for; pressing ENTER on an empty line ends the\n"
    "program.\n";

// "These prompts" are the ones in the last paragraph of SharedUsage, so this line has to follow
// that text directly. It is a constant of its own because it is shown only when the console has
// line editing.
constexpr std::string_view LineEditingUsage = "On a terminal, Tab completes file names at these prompts.\n";

// Lines that hold PROGRAM change their length with the name. The option table holds none, so its
// columns stay aligned whatever the program is called. The statuses 0, 1 and 2 near the end repeat
// by hand the constants in converter/run.h; a change there has to be made here too.
constexpr std::string_view ReplacementUsage =
    "When OUTPUT exists the program asks \"OK to replace?\"; an answer starting\n"
    "with Y or y replaces it. In scripts: echo y | PROGRAM notes.lmn notes.txt\n"
    "or PROGRAM -qy notes.lmn notes.txt\n"
    "\n"
    "Options:\n"
    "  -u, --utf8            as --charset=CP1252\n"
    "  -c, --charset=NAME    decode titles and texts from the 8-bit character set\n"
    "                        NAME (as iconv -l lists it) and write UTF-8\n"
    "      --eol=crlf|lf     line ends of the output (CR LF by default)\n"
    "  -y, --yes             replace an existing OUTPUT without asking\n"
    "  -n, --no-clobber      never replace an existing OUTPUT\n"
    "  -q, --quiet           no introduction, dots, summary or closing banner\n"
    "      --list            list the notes of each INPUT, one line each,\n"
    "                        tab-separated, then any damage; with several, each\n"
    "                        line starts with the archive's name\n"
    "      --json            with --list: one JSON object per note; without: the\n"
    "                        notes as JSON Lines in UTF-8 (OUTPUT .jsonl)\n"
    "      --enex            the notes as one ENEX file in UTF-8 (OUTPUT .enex),\n"
    "                        as notes programs import it\n"
    "      --check           check each INPUT whole: \"NAME: 12 notes, intact\" or\n"
    "                        the damage (with -q only the exit status, and errors)\n"
    "      --salvage         convert past damage: damaged notes and skipped bytes\n"
    "                        are marked in OUTPUT (damaged notes in their files,\n"
    "                        with --split) and reported on standard error; the\n"
    "                        readable runs of skipped bytes follow their mark\n"
    "      --split=DIR       each note into a file of its own in DIR, named after\n"
    "                        its title (.txt), with DIR/index.tsv; no OUTPUT then;\n"
    "                        with several INPUTs, each into DIR/NAME/\n"
    "      --markdown        with --split: Markdown files (.md) in UTF-8 that\n"
    "                        render as written: front matter with the exact\n"
    "                        title, then \"# Title\"\n"
    "      --output-dir=DIR  every name is an INPUT, each converted into\n"
    "                        DIR/NAME.txt\n"
    "  -j, --jobs=N          with several INPUTs: convert up to N at once (0: one\n"
    "                        per processor), shown as one at a time shows them;\n"
    "                        other than 1 needs -y or -n\n"
    "  -h, --help            show this text and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Without options the output has CR LF line ends and keeps the notes program's\n"
    "8-bit character set. Modern text: PROGRAM -u --eol=lf notes.lmn notes.txt\n"
    "(a byte CP1252 leaves undefined becomes the character of the same number).\n"
    "A folder for a modern notes program:\n"
    "  PROGRAM --eol=lf --markdown --split=notes notes.lmn\n"
    "No file there is ever replaced: a name that is taken gets \" (2)\", \" (3)\", ...;\n"
    "a folder that holds an earlier export (its index.tsv) is refused.\n"
    "A damaged archive: PROGRAM --check notes.lmn says what is damaged, and\n"
    "PROGRAM --salvage notes.lmn notes.txt converts every note still found.\n"
    "\n"
    "Exit status:\n"
    "  0      every note converted, or a valid notes file that holds no notes\n"
    "  1      a usage error, or ended in the dialogue: no name, replacement\n"
    "         declined, input not found, a file could not be opened, or the\n"
    "         output is the input\n"
    "  2      not a notes file, a version that cannot be converted, a read error,\n"
    "         or damage found by --list, --check or --salvage\n"
    "  141    the reader of the output closed the pipe (head, a pager that quit)\n"
    "  255    interrupted (Ctrl+C, SIGHUP, SIGTERM); the output is left as it was\n"
    "  other  a fatal input/output failure, \"Runtime error NNN at SSSS:OOOO.\":\n"
    "         100 a short read, 101 a short write or a full disk, otherwise the\n"
    "         system's error number\n"
    "With several archives, the status is the highest of theirs.\n"
    "A run that does not convert completely says why on standard error, as\n"
    "\"PROGRAM: NAME: reason\".\n";

// Replaces every PROGRAM in text with name.
std::string WithProgramName(std::string_view text, std::string_view name) {
  // With "a PROGRAM b" and the name "x", the placeholder is found at 2: "a " and "x" are appended,
  // 2 + 7 characters are dropped from the view, and " b" is left. The name goes into result and is
  // never searched itself, so a name containing PROGRAM cannot make the loop run forever.
  std::string result;
  for (std::size_t at = text.find(NamePlaceholder); at != std::string_view::npos; at = text.find(NamePlaceholder)) {
    result += text.substr(0, at);
    result += name;
    text.remove_prefix(at + NamePlaceholder.size());
  }
  // What follows the last placeholder, or the whole text when it has none.
  result += text;
  return result;
}

// Writes text on standard output; returns the exit status, a failure told on
// standard error as "PROGRAM: standard output: REASON".
int WriteInformation(const ConverterProfile& profile, std::string_view text) {
  const Status written = WriteStandardOutput(text);
  if (IsOk(written)) return ExitConverted;
  // A reader that closed the pipe has all it wanted: a quiet end, as for notes.
  if (SystemError(written) == EPIPE) return ClosedPipeExitStatus;
  std::string report(profile.programName);
  report += ": standard output: ";
  // Zero means that no system error number came with the failure; strerror(0) would describe a
  // success, so a fixed wording is used instead.
  report += SystemError(written) != 0 ? std::strerror(SystemError(written)) : "nothing more could be written";
  report += '\n';
  WriteStandardError(report);
  // Its value is 1, the same as ExitRunFailed, so a caller of the program cannot tell the two
  // apart by status alone.
  return ExitInformationUnwritten;
}

}  // namespace

std::string UsageText(const ConverterProfile& profile) {
  std::string text = "Usage: ";
  text += profile.programName;
  // The seven spaces after each line end are as wide as "Usage: ", which puts the program's name
  // in the same column on every synopsis line.
  text += " [OPTION]... [INPUT[.lmn] [OUTPUT[.txt]]]\n       ";
  text += profile.programName;
  text += " [OPTION]... --split=DIR [INPUT[.lmn]]...\n       ";
  text += profile.programName;
  text += " [OPTION]... --output-dir=DIR INPUT[.lmn]...\n       ";
  text += profile.programName;
  text += " [OPTION]... --list [--json] INPUT[.lmn]...\n       ";
  text += profile.programName;
  text += " [OPTION]... --check INPUT[.lmn]...\n       ";
  text += profile.programName;
  text += " --help | -h | --version\n\nConverts a notes archive (.lmn file) into a text file.\n";
  text += profile.layout;
  // The layout already ends its last line, so this line end makes the empty line before the shared
  // text; a layout without its final "\n" would lose that gap.
  text += "\n";
  // Appended without replacement, as is LineEditingUsage: neither holds PROGRAM, and one added to
  // them would be printed literally. Text that needs the name belongs in ReplacementUsage.
  text += SharedUsage;
  if (ConsoleHasLineEditing()) text += LineEditingUsage;
  text += WithProgramName(ReplacementUsage, profile.programName);
  return text;
}

std::string VersionText(const ConverterProfile& profile) {
  std::string text(profile.programName);
  text += ' ';
  text += ProgramVersion;
  // LMN_LICENSE is joined to its neighbours by the compiler, so it must expand to a string
  // literal. The space before it is needed too: without it the macro's name would be read as a
  // suffix of the literal.
  text += "\nLicence: " LMN_LICENSE ". This is free software; there is NO WARRANTY.\n";
  return text;
}

bool AnswerInformationRequest(const ConverterProfile& profile, const CommandLine& line, int& status) {
  // Tested before the version, so a command line with both options gets the help text alone.
  if (line.help) {
    status = WriteInformation(profile, UsageText(profile));
    return true;
  }
  if (line.version) {
    status = WriteInformation(profile, VersionText(profile));
    return true;
  }
  // status is left untouched here, so the caller may rely on it only after a return of true.
  return false;
}
