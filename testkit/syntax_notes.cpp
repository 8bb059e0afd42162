/*
 * Holds one fixed table of notes and hands out a reference to it, so callers share the same
 * entries and copy nothing. Line ends inside the texts are CR LF pairs, except in the note titled
 * "Breaks", which also has a carriage return and a line feed standing alone.
 */
#include "testkit/syntax_notes.h"

// Built on the first call and kept until the program ends, so a reference stays valid between
// tests. A \x escape takes in each hex digit after it: "\xa0nbsp" works because n is none.
const std::vector<NoteFixture>& SyntaxNotes() {
  static const std::vector<NoteFixture> notes = {
      {"# Title #", "eggs\r\nmilk\r\nbread\r\ncoffee beans", 0, {}},
      {"a/b", "# not a heading\r\n## nor this\r\n#hashtag", 0, {}},
      {"*bold* _it_", "- item\r\n+ item\r\n* item\r\n1. first\r\n2) second\r\n1986. a year", 0, {}},
      {"  leading blanks", "> quote\r\n>> more\r\n>", 0, {}},
      {"<b>tag</b> & co", "    four blanks\r\n\tone tab\r\n  two blanks\r\nnone", 0, {}},
      {"Title: with colon", "*star* _under_ **bold** `code` ~~strike~~ ==mark== $x$ ^sup^ ++ins++", 0, {}},
      {"\"quoted\" 'single'", "[link](http://x) ![img](y) <b>html</b> <http://auto> &amp; &copy; &#65;", 0, {}},
      {"back\\slash", "ends in a backslash \\\r\nnext\r\n\\*escaped\\* \\\\ two", 0, {}},
      {"", "---\r\n***\r\n___\r\n===\r\nSetext\r\n---\r\nmore\r\n===", 0, {}},
      {"caf\xe9 \x93quoted\x94", "```\r\nfenced\r\n```\r\n~~~\r\ntilde\r\n~~~", 0, {}},
      {"]]> title", "| a | b |\r\n|---|---|\r\n| 1 | 2 |\r\n]]> and <![CDATA[ in the text", 0, {}},
      {"Empty lines", "text\r\n\r\n\r\nafter empty lines\r\n\r\n", 0, {}},
      {"Breaks", "trailing blanks   \r\nnext\r\na lone\rcarriage return and a lone\nline feed", 0, {}},
      {"References", "[^1] footnote\r\n[^1]: note\r\n[ref]: http://x\r\n[ref]", 0, {}},
      {"8-bit", "caf\xe9 \x80 \x85 \x96 dash \xa0nbsp", 0, {}},
      {"Whitespace lines", "  \r\n\t\r\nabove: blanks only", 0, {}},
  };
  return notes;
}

