// Arbitrary argument vectors (the bytes split at each zero byte): either a
// usage error, one line (the character set the request names is loaded as a
// run does, and its refusal must be one line too), or a request that, printed back as arguments in two
// spellings (long options with "=VALUE"; short letters and values as
// arguments of their own), parses to the same request.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "charset/charset.h"
#include "options/command_line.h"

namespace {

// Aborting is what makes the fuzzer record the input as a crash. Since this does not return, the
// checks below need no branch for going on after a failure.
[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "command line: %s\n", what);
  std::abort();
}

// Options that Printed leaves out at their default are compared too, so a default that parses back
// differently is caught. Names must match in order as well as in content.
bool SameRequest(const CommandLine& a, const CommandLine& b) {
  return a.names == b.names && a.help == b.help && a.version == b.version && a.yes == b.yes &&
         a.noClobber == b.noClobber && a.quiet == b.quiet && a.charset == b.charset && a.lineEnds == b.lineEnds &&
         a.list == b.list && a.json == b.json && a.check == b.check && a.salvage == b.salvage && a.split == b.split &&
         a.markdown == b.markdown && a.outputDirectory == b.outputDirectory && a.jobs == b.jobs;
}

enum class Spelling { LongWithValues, ShortAndSeparate };

// A letter of 0 means the option has no short form: "list" comes out as --list in both spellings,
// while "yes" becomes -y in the second.
void PutOption(std::vector<std::string>& words, Spelling spelling, std::string_view name, char letter) {
  if (spelling == Spelling::ShortAndSeparate && letter != 0) {
    words.push_back(std::string("-") + letter);
  } else {
    words.push_back("--" + std::string(name));
  }
}

// The second spelling keeps the long name and moves only the value: --jobs=4 becomes --jobs and
// then 4. A value that starts with "-" must therefore still be taken as the value.
void PutValued(std::vector<std::string>& words, Spelling spelling, std::string_view name, const std::string& value) {
  if (spelling == Spelling::ShortAndSeparate) {
    words.push_back("--" + std::string(name));
    words.push_back(value);
  } else {
    words.push_back("--" + std::string(name) + "=" + value);
  }
}

// The arguments that ask for line.
std::vector<std::string> Printed(const CommandLine& line, Spelling spelling) {
  std::vector<std::string> words;
  if (line.yes) PutOption(words, spelling, "yes", 'y');
  if (line.noClobber) PutOption(words, spelling, "no-clobber", 'n');
  if (line.quiet) PutOption(words, spelling, "quiet", 'q');
  if (!line.charset.empty()) PutValued(words, spelling, "charset", line.charset);
  if (line.lineEnds == LineEnds::Lf) PutValued(words, spelling, "eol", "lf");
  if (line.list) PutOption(words, spelling, "list", 0);
  if (line.json) PutOption(words, spelling, "json", 0);
  if (line.check) PutOption(words, spelling, "check", 0);
  if (line.salvage) PutOption(words, spelling, "salvage", 0);
  if (!line.split.empty()) PutValued(words, spelling, "split", line.split);
  if (line.markdown) PutOption(words, spelling, "markdown", 0);
  if (!line.outputDirectory.empty()) PutValued(words, spelling, "output-dir", line.outputDirectory);
  // One job is left unprinted, so the round trip holds only if parsing without --jobs gives 1.
  if (line.jobs != 1) PutValued(words, spelling, "jobs", std::to_string(line.jobs));
  if (line.help || line.version) {
    // Parsing stops there: the names before it are plain words.
    for (const std::string& name : line.names) {
      // No "--" can protect these names, because it would turn the --help after them into a name
      // too. A lone "-" passes, being a single character.
      if (name.size() > 1 && name.front() == '-') Finding("a name like an option before --help or --version");
      words.push_back(name);
    }
    PutOption(words, spelling, line.help ? "help" : "version", line.help ? 'h' : 0);
    return words;
  }
  // Written even without names; after it a name such as "-x" reads back as a name and not as an
  // option.
  words.push_back("--");
  words.insert(words.end(), line.names.begin(), line.names.end());
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::vector<std::string> arguments;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  // The "<=" keeps an empty last argument: "a" and a zero byte give "a" and "", as start is then
  // 2, equal to the size. Without a further zero byte, start becomes size + 1 and the loop ends.
  // Empty input gives no arguments at all.
  while (start <= bytes.size() && !bytes.empty()) {
    const std::size_t zero = bytes.find('\0', start);
    const std::size_t end = zero == std::string_view::npos ? bytes.size() : zero;
    arguments.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  CommandLine line;
  const std::string error = ParseCommandLine(arguments, line);
  if (!error.empty()) {
    if (error.find('\n') != std::string::npos) Finding("a usage error of more than one line");
    const std::string text = UsageErrorText("lmnplain", error);
    if (text != "lmnplain: " + error + "\nTry 'lmnplain --help' for more information.\n") Finding("usage text");
    return 0;
  }
  if (line.help && line.version) Finding("both --help and --version");
  if (!line.charset.empty() && !line.help && !line.version) {
    CharsetTable table;
    // A set that loads gives an empty reason, which passes; only a line break in a refusal counts.
    if (LoadCharset(line.charset, table).find('\n') != std::string::npos) Finding("a set's refusal of more than one line");
  }
  for (const Spelling spelling : {Spelling::LongWithValues, Spelling::ShortAndSeparate}) {
    // Fresh for each spelling, so that nothing parsed from the first can hide a loss in the
    // second.
    CommandLine again;
    const std::vector<std::string> printed = Printed(line, spelling);
    if (!ParseCommandLine(printed, again).empty()) Finding("a printed request is refused");
    if (!SameRequest(line, again)) Finding("a printed request parses to another");
  }
  return 0;
}
