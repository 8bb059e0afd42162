// The shells' completions of both programs, each driven as a user's Tab key
// does: bash's function called with COMP_WORDS and COMP_CWORD filled, fish's
// `complete -C`, and zsh's completion system run on a pseudo-terminal
// (tests/zsh_completions.zsh). Each shell's test is skipped where the shell
// is not installed. The options offered are compared with the parser's own
// table, so that neither can change without the other.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

#include "options/command_line.h"
#include "testkit/test_support.h"

namespace {

using Matches = std::set<std::string>;

enum class Shell { Bash, Zsh, Fish };

struct ShellCase {
  Shell shell;
  const char* name;
};

void PrintTo(const ShellCase& shell, std::ostream* out) { *out << shell.name; }

const ShellCase Shells[] = {{Shell::Bash, "bash"}, {Shell::Zsh, "zsh"}, {Shell::Fish, "fish"}};

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path == nullptr ? "" : path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The words bash hands a completion function: blanks separate them, and
// "=" (in COMP_WORDBREAKS) is a word of its own.
std::vector<std::string> BashWords(const std::string& line) {
  std::vector<std::string> words{""};
  for (const char c : line) {
    if (c == ' ') {
      if (!words.back().empty()) words.emplace_back();
    } else if (c == '=') {
      if (!words.back().empty()) words.emplace_back();
      words.back() = "=";
      words.emplace_back();
    } else {
      words.back() += c;
    }
  }
  return words;
}

// What a shell offers for line, as the last word would become: a value
// without its "--option=", a directory without its closing slash, in
// lower case for the names that the programs take in any case; empty
// matches left out.
Matches Complete(Shell shell, const std::string& program, const std::string& line, const std::string& directory) {
  const std::string completions = LMN_COMPLETION_DIR;
  std::vector<std::string> arguments;
  std::string command;
  RunOptions options = InDirectory(directory);
  options.environment = {"HOME=" + directory, "XDG_CONFIG_HOME=" + directory + "/.config",
                         "XDG_DATA_HOME=" + directory + "/.local", "LC_ALL=C.UTF-8",
                         "PATH=" + std::string(LMN_PROGRAM_DIR) + ":" + std::getenv("PATH")};
  switch (shell) {
    case Shell::Bash: {
      std::string words;
      for (const std::string& word : BashWords(line)) words += " " + Quoted(word);
      command = "bash";
      arguments = {"--norc", "--noprofile", "-c",
                   "source " + Quoted(completions + "/bash/" + program) + " && COMP_WORDS=(" + words +
                       ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _" + program +
                       " && printf '%s\\n' \"${COMPREPLY[@]}\""};
      break;
    }
    case Shell::Fish:
      command = "fish";
      arguments = {"-c", "set -p fish_complete_path " + Quoted(completions + "/fish") + "; complete -C " + Quoted(line)};
      break;
    case Shell::Zsh:
      command = "zsh";
      arguments = {"-f", std::string(LMN_SOURCE_DIR) + "/tests/zsh_completions.zsh", completions + "/zsh", line};
      break;
  }
  const ProgramRun run = RunProgram(command, arguments, options);
  EXPECT_EQ(run.status, 0) << line << "\n" << run.err;
  Matches matches;
  std::stringstream lines(run.out);
  for (std::string match; std::getline(lines, match);) {
    match = match.substr(0, match.find('\t'));  // fish: the description
    const std::size_t equals = match.find('=');
    if (match.rfind("--", 0) == 0 && equals != std::string::npos && line.find('=') != std::string::npos) {
      match = match.substr(equals + 1);
    }
    if (match.size() > 1 && match.back() == '/') match.pop_back();
    if (!match.empty()) matches.insert(match);
  }
  return matches;
}

Matches Lowered(const Matches& matches) {
  Matches lowered;
  for (std::string match : matches) {
    std::transform(match.begin(), match.end(), match.begin(), [](unsigned char c) { return std::tolower(c); });
    lowered.insert(match);
  }
  return lowered;
}

// Every long option, with "--"; and with short ones, each letter with "-".
Matches ParserOptions(bool withShort) {
  Matches options;
  for (const OptionSpelling& option : KnownOptions()) {
    options.insert("--" + std::string(option.name));
    if (withShort && option.letter != 0) options.insert(std::string("-") + option.letter);
  }
  return options;
}

// bash offers an option that takes a value as "--eol=", the others without.
Matches WithoutEquals(const Matches& matches) {
  Matches stripped;
  for (std::string match : matches) {
    if (!match.empty() && match.back() == '=') match.pop_back();
    stripped.insert(match);
  }
  return stripped;
}

class Completion : public testing::TestWithParam<std::tuple<ShellCase, const char*>> {
 protected:
  void SetUp() override {
    if (!OnPath(Shell().name)) GTEST_SKIP() << Shell().name << " is not installed: its completion is not tested";
    WriteFile(dir / "Notes.LMN", "");
    WriteFile(dir / "a.lmn", "");
    WriteFile(dir / "other.txt", "");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  }
  const ShellCase& Shell() const { return std::get<0>(GetParam()); }
  std::string Program() const { return std::get<1>(GetParam()); }
  Matches Offered(const std::string& words) {
    return WithoutEquals(Complete(Shell().shell, Program(), Program() + " " + words, dir.path));
  }
  TempDir dir;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    ShellsAndPrograms, Completion,
    testing::Combine(testing::ValuesIn(Shells), testing::Values("lmnplain", "lmnwrap")),
    [](const testing::TestParamInfo<std::tuple<ShellCase, const char*>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

TEST_P(Completion, OffersEveryOptionOfTheParserAndNoOther) {
  EXPECT_EQ(Offered("--"), ParserOptions(false));
  EXPECT_EQ(Offered("-"), ParserOptions(true));
  EXPECT_EQ(Offered("--e"), (Matches{"--enex", "--eol"}));
  EXPECT_EQ(Offered("--no"), Matches{"--no-clobber"});
}

TEST_P(Completion, OffersTheValuesOfOptions) {
  EXPECT_EQ(Offered("--eol="), (Matches{"crlf", "lf"}));
  EXPECT_EQ(Lowered(Offered("--eol=L")), Matches{"lf"});
  EXPECT_EQ(Offered("--eol "), (Matches{"crlf", "lf"}));
  // Character sets as iconv names them, in any letter case, and CP1252.
  const Matches windows{"CP1250", "CP1251", "CP1252", "CP1253", "CP1254", "CP1255", "CP1256", "CP1257", "CP1258"};
  EXPECT_EQ(Offered("-c CP125"), windows);
  EXPECT_EQ(Offered("--charset=CP125"), windows);
  EXPECT_EQ(Lowered(Offered("--charset=iso-8859-1")),
            (Matches{"iso-8859-1", "iso-8859-10", "iso-8859-11", "iso-8859-13", "iso-8859-14", "iso-8859-15",
                     "iso-8859-16"}));
  // Directories only, for a folder the run writes into.
  EXPECT_EQ(Offered("--split="), Matches{"sub"});
  EXPECT_EQ(Offered("--output-dir="), Matches{"sub"});
  EXPECT_EQ(Offered("--split s"), Matches{"sub"});
  // 0, one job per processor: any other number is the user's.
  EXPECT_EQ(Offered("--jobs="), Matches{"0"});
  EXPECT_EQ(Offered("-j "), Matches{"0"});
}

TEST_P(Completion, OffersArchivesForInputAndAnyFileForOutput) {
  const Matches archives{"Notes.LMN", "a.lmn", "sub"};
  const Matches files{"Notes.LMN", "a.lmn", "other.txt", "sub"};
  EXPECT_EQ(Offered(""), archives);
  EXPECT_EQ(Offered("-qy "), archives);
  EXPECT_EQ(Offered("--eol lf "), archives);
  EXPECT_EQ(Offered("-c CP437 "), archives);
  EXPECT_EQ(Offered("Notes.LMN "), files);
  EXPECT_EQ(Offered("-u Notes.LMN "), files);
  // Every name is an archive in these forms.
  EXPECT_EQ(Offered("--check Notes.LMN "), archives);
  EXPECT_EQ(Offered("--list a.lmn "), archives);
  EXPECT_EQ(Offered("--output-dir=sub a.lmn "), archives);
  // The number after -j is no name.
  EXPECT_EQ(Offered("-y -j 4 --output-dir=sub "), archives);
  EXPECT_EQ(Offered("-j 4 "), archives);
}
