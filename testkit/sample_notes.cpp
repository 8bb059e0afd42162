// The dozen notes of the bundled sample file: the kinds of note a real
// archive holds, from an empty one to a long journal.
#include "testkit/notes_builder.h"

namespace {

// Builds one long text of whole entries. The size is tested before an entry is added, so the
// result passes 40000 by at most one entry of about 190 bytes and still fits the 16-bit length
// field.
std::string LongJournal() {
  static const char* const days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  std::string text;
  for (int entry = 1; text.size() < 40000; ++entry) {
    // The weekday index wraps at seven: entry 1 is a Tuesday, entry 7 a Monday.
    text += "Entry " + std::to_string(entry) + ", " + days[entry % 7] +
            ": walked along the river before breakfast, then worked on the garden shed until noon. "
            "The afternoon went to letters and accounts; in the evening we read aloud by the stove.";
    // Five entries in a row share a paragraph, over 900 bytes without a line break, which gives a
    // wrapping writer long lines to divide.
    text += entry % 5 == 0 ? "\r\n\r\n" : " ";
  }
  return text;
}

}  // namespace

// No note sets declaredLength, so NoteBytes declares the real size of each text. Three notes carry
// extra blocks, which a reader must step over to reach the text.
std::vector<NoteFixture> SampleNotes() {
  // Accented letters are single bytes written as hex escapes. One literal is split before an "e"
  // because the escape would otherwise take that letter in as another hex digit.
  return {
      {"Shopping", "eggs\r\nmilk\r\nbread\r\ncoffee beans", 0, {}},
      {"Phone numbers", "Dentist: 555 0142\r\nGarage: 555 0199\r\nAunt Marthe: 555 0117\r\n", 0, {}},
      {"Empty note", "", 0, {}},
      {"Ideas for the garden",
       "Move the rhubarb to the sunny corner by the wall, where the soil is deeper and the frost lifts early. "
       "Plant a row of sweet peas along the fence; they climb well and the scent reaches the kitchen window. "
       "Ask the neighbours about the old apple tree before cutting it back.",
       0, {}},
      {"Recipe: lentil soup",
       "Ingredients:\r\n    250 g red lentils\r\n    1 onion, 2 carrots\r\n    1 litre stock\r\n\r\n"
       "Soften the onion, add carrots and lentils, cover with stock and simmer for 25 minutes. "
       "Season with cumin and lemon.",
       2, {}},
      {"Books to read", "- The long way home\r\n- Notes from the coast\r\n- A history of clocks", 0, {}},
      {"Caf\xe9 visit", "Met Ren\xe9 at the caf\xe9 on the square; he recommends the cr\xe8me br\xfbl\xe9" "e.", 0, {}},
      {"Meeting 14 March",
       "Present: Ada, Bo, Chen.\r\n\r\nAgreed:\r\n1. Budget review moves to April.\r\n"
       "2. Chen drafts the newsletter.\r\n\r\nNext meeting: 11 April, 10:00.",
       1, {}},
      {"Birthdays", "Ada 3 May\r\nBo 19 August\r\nChen 2 December", 0, {}},
      {"Journal 1994", LongJournal(), 3, {}},
      {"Quote", "\"Well begun is half done.\"", 0, {}},
      {"Packing list",
       "Tent, two sleeping bags, stove and gas, water filter, first-aid kit, map of the valley, "
       "torch with spare batteries, rain jackets for everybody, a book for the evenings.\r\n\r\n"
       "Do not forget the tent pegs this time.",
       0, {}},
  };
}
