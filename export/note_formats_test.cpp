/*
 * Checks the Markdown, YAML, XML and ENEX builders as pure functions from strings to strings,
 * mostly through tables of input and exact expected output. Line splitting comes first because
 * MarkdownText and EnexNote are built on it. The remaining tests follow the escaping rules of each
 * format, including bytes that are not UTF-8.
 */
#include "export/note_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(NoteFormats, TextLinesEndAtEveryLineBreak) {
  // Only a carriage return followed by a line feed counts as one break, so "\n\r" holds two and
  // gives three empty lines. A closing break leaves an empty last line, but an empty text has no
  // lines at all.
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\n", {"a", ""}},
      {"a\rb\nc\r\n\r\nd", {"a", "b", "c", "", "d"}},
      {"\n\r", {"", "", ""}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    ForEachTextLine(c.text, [&lines](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

TEST(NoteFormats, MarkdownLinesEscapeWhatWouldBeSyntax) {
  // Position decides for "-" and for a number's "." or ")": escaped at the start of a line or
  // after leading blanks, left alone in "a - b" and "a 1. b". Each leading byte gets its own
  // reference, so "\r\n " gives three. Bytes above 127 pass through undecoded.
  const struct {
    std::string line;
    std::string markdown;
  } cases[] = {
      {"plain words, and full stops.", "plain words, and full stops."},
      {"# heading", "\\# heading"},
      {"- item", "\\- item"},
      {"a - b", "a - b"},
      {"+ item", "\\+ item"},
      {"1. first", "1\\. first"},
      {"1986) a year", "1986\\) a year"},
      {"a 1. b", "a 1. b"},
      {"> quote", "\\> quote"},
      {"    code", "&#32;&#32;&#32;&#32;code"},
      {"\tcode", "&#9;code"},
      {"  - item", "&#32;&#32;\\- item"},
      {"*a* _b_ `c` [d](e) <f> &g; ~h~ |i| $j$ ^k^ ==l== !m", "\\*a\\* \\_b\\_ \\`c\\` \\[d\\](e) \\<f\\> \\&g; \\~h\\~ \\|i\\| \\$j\\$ \\^k\\^ \\=\\=l\\=\\= \\!m"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xe9 \x93", "caf\xe9 \x93"},
      {"a\rb", "a b"},
      {"\r\n title", "&#32;&#32;&#32;title"},
      {"\n\t-", "&#32;&#9;\\-"},
  };
  for (const auto& c : cases) EXPECT_EQ(MarkdownLine(c.line), c.markdown) << c.line;
}

TEST(NoteFormats, MarkdownTextBreaksHardOnlyInsideParagraphs) {
  EXPECT_EQ(MarkdownText(""), "");
  EXPECT_EQ(MarkdownText("one"), "one\r\n");
  EXPECT_EQ(MarkdownText("eggs\r\nmilk\r\nbread"), "eggs\\\r\nmilk\\\r\nbread\r\n");
  // Before an empty line, and at the end, a backslash would be shown.
  EXPECT_EQ(MarkdownText("a\r\n\r\nb\r\n"), "a\r\n\r\nb\r\n\r\n");
  // The text's own backslash is doubled and the hard break adds a third.
  EXPECT_EQ(MarkdownText("ends \\\r\nnext"), "ends \\\\\\\r\nnext\r\n");
  EXPECT_EQ(MarkdownHeading(""), "#");
  EXPECT_EQ(MarkdownHeading("# Title #"), "# \\# Title \\#");
}

TEST(NoteFormats, YamlQuotedHoldsAnyTitle) {
  // A bad byte is replaced singly and reading resumes at the next one, so the blank after \xe9
  // survives and the overlong \xc0\xaf gives two replacements.
  const struct {
    std::string utf8;
    std::string yaml;
  } cases[] = {
      {"", "\"\""},
      {"Recipe: lentil soup", "\"Recipe: lentil soup\""},
      {"\"quoted\" 'single' back\\slash", "\"\\\"quoted\\\" 'single' back\\\\slash\""},
      {"tab\there\r\n", "\"tab\\there\\r\\n\""},
      {"bell\x07 del\x7f", "\"bell\\x07 del\\x7F\""},
      {"caf\xc3\xa9 \xc2\x85 \xe2\x80\xa8", "\"caf\xc3\xa9 \\x85 \\u2028\""},
      {"not \xe9 UTF-8 \xc0\xaf", "\"not \\uFFFD UTF-8 \\uFFFD\\uFFFD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(YamlQuoted(c.utf8), c.yaml) << c.utf8;
  // An empty damage mark leaves its key out altogether.
  EXPECT_EQ(FrontMatterBlock({"T", 3, "notes.lmn", ""}), "---\r\ntitle: \"T\"\r\nnote: 3\r\narchive: \"notes.lmn\"\r\n---\r\n");
  EXPECT_EQ(FrontMatterBlock({"T", 1, "a", "[damaged note 1: cut short]"}),
            "---\r\ntitle: \"T\"\r\nnote: 1\r\narchive: \"a\"\r\ndamage: \"[damaged note 1: cut short]\"\r\n---\r\n");
}

TEST(NoteFormats, XmlTextReplacesWhatXmlCannotHold) {
  EXPECT_EQ(XmlText("a < b & c > \"d\"", false), "a &lt; b &amp; c &gt; &quot;d&quot;");
  EXPECT_EQ(XmlText("]]>", false), "]]&gt;");
  EXPECT_EQ(XmlText("tab\tline\n", false), "tab\tline\n");
  EXPECT_EQ(XmlText("tab\tline\n", true), "tab&#9;line&#10;");
  // \xef\xbf\xbe is well-formed UTF-8 for U+FFFE, which XML cannot hold, so its three bytes give
  // one replacement; the lone \xe9 gives another.
  EXPECT_EQ(XmlText("bell\x07 \xef\xbf\xbe \xe9", false), "bell\xef\xbf\xbd \xef\xbf\xbd \xef\xbf\xbd");
  EXPECT_EQ(XmlText("caf\xc3\xa9", false), "caf\xc3\xa9");
}

TEST(NoteFormats, EnexNotesHoldOneDivPerLine) {
  EXPECT_EQ(EnexNote("A & B", "one\r\n\r\n<two>", ""),
            "<note><title>A &amp; B</title><content><![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"
            "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\"><en-note><div>one</div><div><br/></div>"
            "<div>&lt;two&gt;</div></en-note>]]></content></note>\r\n");
  const std::string marked = EnexNote("T", "kept", "[damaged note 2: cut short]");
  EXPECT_NE(marked.find("<en-note><div>[damaged note 2: cut short]</div><div>kept</div></en-note>"), std::string::npos);
  // A text holding the end of a CDATA section cannot end the note's.
  const std::string cdata = EnexNote("]]>", "x ]]> y", "");
  // The first "]]>" in the whole note has to be the one that closes the section, which covers the
  // title as well as the text.
  EXPECT_EQ(cdata.find("]]>"), cdata.find("]]></content>"));
  // The XML declaration is 38 characters long.
  EXPECT_EQ(EnexStart("lmnplain").substr(0, 38), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  EXPECT_EQ(EnexEnd(), "</en-export>\r\n");
}
