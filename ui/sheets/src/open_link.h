// Opening a web address with the desktop's default handler.
#pragma once

#include <win/winbase.h>

// FALSE for what is no http or https address, or when no handler starts.
BOOL UI_OpenAddress(LPCWSTR address);
