/*
 * Feeds argument lists to the command-line parser and compares the filled record, or the exact
 * wording of the error, with what is expected. Most tests are tables of cases run through one
 * helper that parses into a new record. An error found in a single word ends the parsing at once,
 * while conflicts between options are looked for only after the last word, so both kinds are
 * covered. Nothing here opens a file: the names are plain strings.
 */
#include "options/command_line.h"

#include <gtest/gtest.h>

namespace {

// The record stays readable after an error too, but then holds only what was set before the
// parsing stopped.
struct Parsed {
  CommandLine line;
  std::string error;
};

// Each call needs a new record: the parser appends to names and sets fields without resetting them
// first, so a reused one would carry over the options of an earlier case.
Parsed Parse(const std::vector<std::string>& arguments) {
  Parsed parsed;
  parsed.error = ParseCommandLine(arguments, parsed.line);
  return parsed;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(CommandLine, OptionsStandAnywhereAndDoubleDashEndsThem) {
  struct Case {
    std::vector<std::string> arguments;
    Names names;
    bool yes, quiet;
  };
  // Only the first "--" ends the options; a second one after it is stored as a name. A lone "-" is
  // too short to be an option word and becomes a name as well. "--ye" and "--qu" work because a
  // single long name starts with each.
  const Case cases[] = {
      {{}, {}, false, false},
      {{"in", "out"}, {"in", "out"}, false, false},
      {{"-y", "in", "out"}, {"in", "out"}, true, false},
      {{"in", "-y", "out"}, {"in", "out"}, true, false},
      {{"in", "out", "-q"}, {"in", "out"}, false, true},
      {{"-qy", "in"}, {"in"}, true, true},
      {{"--", "-odd.lmn", "out"}, {"-odd.lmn", "out"}, false, false},
      {{"-q", "--", "-y", "--"}, {"-y", "--"}, false, true},
      {{"-", "out"}, {"-", "out"}, false, false},
      {{"in", "-"}, {"in", "-"}, false, false},
      {{"a", "b", "c"}, {"a", "b", "c"}, false, false},
      {{"--yes", "--quiet", "in"}, {"in"}, true, true},
      {{"--ye", "--qu", "in"}, {"in"}, true, true},
  };
  for (const Case& c : cases) {
    const Parsed parsed = Parse(c.arguments);
    // An empty list has no front(), so the first case needs a label of its own.
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front() + " ...";
    EXPECT_EQ(parsed.error, "") << shown;
    EXPECT_EQ(parsed.line.names, c.names) << shown;
    EXPECT_EQ(parsed.line.yes, c.yes) << shown;
    EXPECT_EQ(parsed.line.quiet, c.quiet) << shown;
  }
}

TEST(CommandLine, OptionArgumentsInEveryForm) {
  // In "-qcCP437" the q is applied first, then c takes the rest of the word as its value. "--cha"
  // is the shortest prefix that works here, since "--ch" also fits "--check".
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--charset=CP437", "in"},
                                             {"--charset", "CP437", "in"},
                                             {"-cCP437", "in"},
                                             {"-c", "CP437", "in"},
                                             {"-qcCP437", "in"},
                                             {"in", "--cha=CP437"}}) {
    const Parsed parsed = Parse(arguments);
    EXPECT_EQ(parsed.error, "") << arguments[0];
    EXPECT_EQ(parsed.line.charset, "CP437") << arguments[0];
    EXPECT_EQ(parsed.line.names, Names{"in"}) << arguments[0];
  }
  // An argument is taken as it is, even when it looks like an option.
  EXPECT_EQ(Parse({"-c", "-y"}).line.charset, "-y");
  // The parser has moved past "-y" as the value of "-c", so it is not looked at again as an
  // option.
  EXPECT_FALSE(Parse({"-c", "-y"}).line.yes);

  EXPECT_EQ(Parse({"-u"}).line.charset, "CP1252");
  EXPECT_EQ(Parse({"--u"}).line.charset, "CP1252");
  EXPECT_EQ(Parse({"--utf8"}).line.charset, "CP1252");
  // Both options write the same charset field, so the order of the words decides which value
  // remains.
  EXPECT_EQ(Parse({"-u", "-c", "CP437"}).line.charset, "CP437");  // the last one counts
  EXPECT_EQ(Parse({}).line.lineEnds, LineEnds::CrLf);
  EXPECT_EQ(Parse({"--eol=lf"}).line.lineEnds, LineEnds::Lf);
  EXPECT_EQ(Parse({"--eol", "lf", "--eol=crlf"}).line.lineEnds, LineEnds::CrLf);
  EXPECT_EQ(Parse({"--eol=LF"}).line.lineEnds, LineEnds::Lf);  // in any letter case, as set names
  EXPECT_EQ(Parse({"--eol", "CrLf"}).line.lineEnds, LineEnds::CrLf);
  EXPECT_TRUE(Parse({"-n"}).line.noClobber);
  EXPECT_TRUE(Parse({"--no-clobber"}).line.noClobber);
}

TEST(CommandLine, ListAndCheckTakeManyInputsStandardInputAmongThem) {
  // One "-" among the inputs is accepted; the check counts the names equal to "-" and objects from
  // the second on.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--check", "a", "-", "b.lmn"}, {"--list", "a", "-", "b.lmn"}, {"--list", "--json", "a", "-", "b.lmn"}}) {
    const Parsed parsed = Parse(arguments);
    EXPECT_EQ(parsed.error, "") << arguments[0];
    EXPECT_EQ(parsed.line.names, (Names{"a", "-", "b.lmn"})) << arguments[0];
  }
  // A lone "-" is an error for a conversion, which needs an OUTPUT name, but listing and checking
  // are exempt from that rule.
  EXPECT_EQ(Parse({"--check", "-"}).error, "");
  EXPECT_EQ(Parse({"-", "--list"}).error, "");
}

// The rules are tried in a fixed order and the first that applies gives the message. A case that
// breaks several therefore expects the earliest: "--salvage - out" gets the message about salvage,
// because the inspection rules run before the general ones about standard input.
TEST(CommandLine, UsageErrors) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // A typed name may be shorter than the option's but not longer, so "--helpme" does not find
  // "--help". Letters are matched in their exact case, hence the refusal of "-H". "--ver=1" is
  // reported under the full name because the prefix was already resolved, while an ambiguous
  // prefix is quoted as typed, with its candidates in table order. "--split=out - b" counts as
  // many archives only because there are two names, and that is what rules out the "-".
  const Case cases[] = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"--helpme"}, "unrecognized option '--helpme'"},
      {{"in", "-x"}, "invalid option -- 'x'"},
      {{"-qx"}, "invalid option -- 'x'"},
      {{"-H"}, "invalid option -- 'H'"},
      {{"-c"}, "option requires an argument -- 'c'"},
      {{"--charset"}, "option '--charset' requires an argument"},
      {{"--charset="}, "option '--charset' needs a character set name"},
      {{"--eol"}, "option '--eol' requires an argument"},
      {{"--eol=cr"}, "invalid argument 'cr' for '--eol' (crlf or lf)"},
      {{"--eol=LFX"}, "invalid argument 'LFX' for '--eol' (crlf or lf)"},
      {{"--yes=please"}, "option '--yes' doesn't allow an argument"},
      {{"--ver=1"}, "option '--version' doesn't allow an argument"},
      {{"-y", "-n"}, "options '--yes' and '--no-clobber' exclude each other"},
      {{"-ny", "in", "out"}, "options '--yes' and '--no-clobber' exclude each other"},
      {{"-"}, "standard input as INPUT needs an OUTPUT name"},
      {{"-q", "-"}, "standard input as INPUT needs an OUTPUT name"},
      {{"--ch=x"}, "option '--ch' is ambiguous; possibilities: '--charset' '--check'"},
      {{"--json", "--check", "in"}, "options '--json' and '--check' exclude each other"},
      {{"--enex", "--list", "in"}, "option '--enex' is for a conversion, not a listing or a check"},
      {{"--enex", "--json", "in"}, "options '--enex' and '--json' exclude each other"},
      {{"--enex", "--split=d", "in"}, "option '--enex' writes one file: not with '--split'"},
      {{"--json", "--split=d", "in"}, "option '--json' writes one file: not with '--split'"},
      {{"--list", "--check", "in"}, "options '--list' and '--check' exclude each other"},
      {{"--salvage", "--list", "in"}, "option '--salvage' is for a conversion, not a listing or a check"},
      {{"--check", "--salvage", "in"}, "option '--salvage' is for a conversion, not a listing or a check"},
      {{"--list"}, "option '--list' needs INPUT"},
      {{"--check", "-", "in", "-"}, "standard input can be named only once"},
      {{"--list", "-", "--json", "-"}, "standard input can be named only once"},
      {{"--salvage", "-", "out"}, "option '--salvage' needs INPUT to be a file, not standard input"},
      {{"--split="}, "option '--split' needs a directory name"},
      {{"--output-dir="}, "option '--output-dir' needs a directory name"},
      {{"--split=a", "--output-dir=b", "in"}, "options '--split' and '--output-dir' exclude each other"},
      {{"--markdown", "in", "out"}, "option '--markdown' needs '--split'"},
      {{"--markdown", "--output-dir=out", "in"}, "option '--markdown' needs '--split'"},
      {{"--output-dir=out"}, "option '--output-dir' needs the names of the archives"},
      {{"--output-dir=out", "a", "-"}, "standard input can't be one of several archives"},
      {{"--split=out", "-", "b"}, "standard input can't be one of several archives"},
      {{"--s=x"}, "option '--s' is ambiguous; possibilities: '--salvage' '--split'"},
      {{"--list", "--split=out", "in"}, "option '--list' writes no files: not with '--split'"},
      {{"--check", "--output-dir=out", "in"}, "option '--check' writes no files: not with '--output-dir'"},
      // The words an error quotes keep it one line, their control bytes escaped.
      {{std::string("-\n")}, "invalid option -- '\\n'"},
      {{"-q\033"}, "invalid option -- '\\033'"},
      {{"--bogus\nline"}, "unrecognized option '--bogus\\nline'"},
      {{"--eol=lf\r"}, "invalid argument 'lf\\r' for '--eol' (crlf or lf)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.arguments).error, c.error) << c.arguments.front();
  }
}

TEST(CommandLine, InspectionAndSalvage) {
  const Parsed list = Parse({"notes.lmn", "--list", "--json"});
  EXPECT_EQ(list.error, "");
  EXPECT_TRUE(list.line.list);
  EXPECT_TRUE(list.line.json);
  EXPECT_FALSE(list.line.check || list.line.salvage);
  const Parsed check = Parse({"-q", "--check", "notes"});
  EXPECT_EQ(check.error, "");
  EXPECT_TRUE(check.line.check && check.line.quiet);
  EXPECT_EQ(check.line.names, Names{"notes"});
  // Only the first name is barred from being "-" with --salvage, so standard output remains
  // possible as OUTPUT.
  const Parsed salvage = Parse({"--salv", "in", "-"});
  EXPECT_EQ(salvage.error, "");
  EXPECT_TRUE(salvage.line.salvage);
  EXPECT_EQ(salvage.line.names, (Names{"in", "-"}));
  EXPECT_EQ(Parse({"--salvage"}).error, "");  // the names are asked for
  // Each archive of many is a conversion of its own, and salvaged as one.
  const Parsed many = Parse({"--salvage", "--output-dir=out", "a", "b"});
  EXPECT_EQ(many.error, "");
  EXPECT_TRUE(many.line.salvage && IsManyArchives(many.line));
}

TEST(CommandLine, OneFilePerNoteAndManyArchives) {
  Parsed parsed = Parse({"--split=notes", "--markdown", "in"});
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.line.split, "notes");
  EXPECT_TRUE(parsed.line.markdown);
  // With --split a single name is still an ordinary conversion; it takes a second name to make
  // many archives.
  EXPECT_FALSE(IsManyArchives(parsed.line));
  // Standard input needs no OUTPUT name when the notes go into a directory.
  EXPECT_EQ(Parse({"--split", "notes", "-"}).error, "");
  EXPECT_TRUE(IsManyArchives(Parse({"--split=notes", "a", "b"}).line));

  parsed = Parse({"a", "--output-dir", "out", "b", "c"});
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.line.outputDirectory, "out");
  EXPECT_EQ(parsed.line.names, (Names{"a", "b", "c"}));
  EXPECT_TRUE(IsManyArchives(parsed.line));
  // --output-dir makes every name an input, so even one name counts as many archives.
  EXPECT_TRUE(IsManyArchives(Parse({"--output-dir=out", "a"}).line));
  // Without either directory option, two names are INPUT and OUTPUT.
  EXPECT_FALSE(IsManyArchives(Parse({"a", "b"}).line));
}

TEST(CommandLine, HelpAndVersionEndTheParsing) {
  // Parsing returns as soon as help is set, so "--bogus" is not reached, and "-y -n -h" passes
  // because the check of combinations is skipped. In "-qh" the same stop happens within a group of
  // letters.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"in", "--help", "--bogus"}, {"-qh"}, {"--he"}, {"-y", "-n", "-h"}}) {
    const Parsed parsed = Parse(arguments);
    EXPECT_TRUE(parsed.line.help) << arguments.back();
    EXPECT_EQ(parsed.error, "") << arguments.back();
  }
  EXPECT_TRUE(Parse({"--version", "-x"}).line.version);
  // What stands before is still checked.
  EXPECT_EQ(Parse({"-x", "--help"}).error, "invalid option -- 'x'");
  // After "--" the word is stored as a name, without being compared with the options.
  EXPECT_FALSE(Parse({"--", "--help"}).line.help);
}

TEST(CommandLine, UsageErrorTextIsTwoLines) {
  EXPECT_EQ(UsageErrorText("lmnwrap", "invalid option -- 'x'"),
            "lmnwrap: invalid option -- 'x'\nTry 'lmnwrap --help' for more information.\n");
}

TEST(CommandLine, JobsInEveryFormAndTheirLimits) {
  struct Case {
    std::vector<std::string> arguments;
    unsigned jobs;
  };
  // The value may have at most four characters, leading zeros included, so "0007" is accepted as
  // 7. 256 is the highest number allowed. In "-yj16" the y is applied and j takes "16". The 0 and
  // the numbers above 1 come with "-y" or "-n", as those jobs could not ask about replacing an
  // output.
  const Case cases[] = {
      {{"--output-dir=o", "a"}, 1},
      {{"-y", "--jobs=4", "--output-dir=o", "a"}, 4},
      {{"-n", "--jobs", "0", "--output-dir=o", "a"}, 0},
      {{"-yj16", "--output-dir=o", "a"}, 16},
      {{"-y", "-j", "256", "--output-dir=o", "a"}, 256},
      {{"-y", "--jo=0007", "--output-dir=o", "a"}, 7},
      {{"-j1", "--output-dir=o", "a"}, 1},  // one at a time may ask
  };
  for (const Case& c : cases) {
    const Parsed parsed = Parse(c.arguments);
    // Every case has at least two arguments, which indexing with 1 relies on.
    EXPECT_EQ(parsed.error, "") << c.arguments[1];
    EXPECT_EQ(parsed.line.jobs, c.jobs) << c.arguments[1];
  }
  EXPECT_EQ(Parse({"-j", "2", "--output-dir=o", "a"}).error, "option '--jobs' needs '--yes' or '--no-clobber'");
  // "00257" fails on both counts: it has five characters, and its value is above 256.
  EXPECT_EQ(Parse({"-y", "-j", "00257", "--output-dir=o", "a"}).error,
            "invalid argument '00257' for '--jobs' (0 to 256, 0: one per processor)");
  // Only the digits 0 to 9 are taken, so a sign is refused even before a number within the range.
  EXPECT_EQ(Parse({"-y", "-j", "+3", "--output-dir=o", "a"}).error,
            "invalid argument '+3' for '--jobs' (0 to 256, 0: one per processor)");
}
