// The closing banner's last contact line, in its section (banners.h). It is
// defined in a file of its own, so that the compiler cannot fold its bytes
// into the banner's code: the install step changes them.
#include "converter/banners.h"

__attribute__((section(".lmn_contact_line"), used)) const char ContactLineSlot[ContactLineSlotSize] =
    LMN_CONTACT_ONLINE_LINE2;
