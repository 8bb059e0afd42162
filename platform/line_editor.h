// Line editing at the file-name prompts. The build links one of two files:
// line_editor_libedit.cpp (libedit, job control, Tab completion) when it finds
// libedit, line_editor_plain.cpp otherwise; the console asks no other way,
// and the editor writes only through what the console gives it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// True when the build has a line editor.
bool LineEditingBuilt();

// True when the editor can keep every typed byte in the user's locale (taken
// from the environment); false without an editor.
bool LineEditorSuitsLocale();

// What the console gives the editor: the longest line kept, and how text
// under the edited line (the choices of a completion) is written.
struct LineEditorSetup {
  std::size_t longest = 0;
  void (*writeBelow)(std::string_view text) = nullptr;
};

// Reads one line in the editor, which shows prompt itself; the line is kept
// without its line end, cut at setup.longest. False when there is no editor
// or it cannot be started: the caller then reads plainly.
bool ReadEditedLine(std::string_view prompt, const LineEditorSetup& setup, std::string& line);

// Gives the terminal back its settings from before editing, if a line is
// being edited now. Safe in a signal handler.
void RestoreTerminalAfterEditing();
