// The introduction before a run's dialogue and the closing banner after it.
#pragma once

void ShowIntro();
void ShowClosing();
