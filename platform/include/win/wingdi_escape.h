// Driver escapes through an application's device context: what a printer
// interface library sends its graphics driver. Declarations are our own.
#pragma once

#include "wingdi_dc.h"

// Hands the escape and its input to the driver behind the device context;
// the driver's answer (above 0 done), 0 when the context has no driver that
// takes escapes.
int ExtEscape(HDC dc, int escape, int cbInput, LPCSTR input, int cbOutput, LPSTR output);
