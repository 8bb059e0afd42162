// The introduction before a run's dialogue and the closing banner after it.
#pragma once

#include <cstddef>

// The closing banner's last contact line, which names the folder of the
// installed documentation: a zero-ended text in a section of its own
// (.lmn_contact_line) of a fixed size, so that the install step can write
// the folder of the prefix it installs into (objcopy --update-section,
// packaging/package.cmake). As built, it names the configured prefix's.
inline constexpr std::size_t ContactLineSlotSize = LMN_CONTACT_LINE_SLOT_SIZE;
extern const char ContactLineSlot[ContactLineSlotSize];

void ShowIntro();
void ShowClosing();
