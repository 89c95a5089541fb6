// Shared by the pay-print files only.
#pragma once

#include <render/pay_print.h>

// The integer of a text as the terminal's numbers are read: blanks, a
// sign, the leading decimal digits (0 when there are none); never
// overflows.
long Pay_Integer(const char* text, size_t length);
