// Text made safe to show: control bytes in a visible form, so that a name or a
// title cannot steer the terminal, and fields of tab-separated lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// bytes with each control byte (below 32, and 127) written as a backslash
// escape: \a \b \t \n \v \f \r, the others in three octal digits (\033).
std::string VisibleControlBytes(std::string_view bytes);

// What TabSeparatedField makes of control bytes other than tab, CR and LF.
enum class FieldControls { AsTheyAre, InOctal };

// bytes as one field of a tab-separated line: backslash, tab, carriage return
// and line feed written as \\, \t, \r and \n, so that the field stays one field
// of one line; with InOctal every other control byte (below 32, and 127) too,
// as a backslash and three octal digits, so that it cannot steer a terminal,
// and the two bytes of a control U+0080 to U+009F in UTF-8 so.
std::string TabSeparatedField(std::string_view bytes, FieldControls controls);

// As TabSeparatedField, appended to field.
void AppendTabSeparatedField(std::string& field, std::string_view bytes, FieldControls controls);

// True when bytes at at hold a control U+0080 to U+009F in UTF-8 (C2 80 to C2 9F).
bool IsUtf8C1Control(std::string_view bytes, std::size_t at);
