// Without a line editor: every typed line is read plainly by the console.
#include "platform/line_editor.h"

bool LineEditingBuilt() { return false; }

bool LineEditorSuitsLocale() { return false; }

bool ReadEditedLine(std::string_view, const LineEditorSetup&, std::string&) { return false; }

void RestoreTerminalAfterEditing() {}
