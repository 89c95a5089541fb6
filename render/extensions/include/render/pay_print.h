// Pay-print terminal jobs: at a document's start the job's basic data go to
// the terminal program of the pay-print service through named shared
// memory blocks, the program is started and waited for, and its answer (a
// flat JSON-like object of quoted keys and values) becomes the order the
// job header carries and the copies, duplex and copy-file path it
// overrides. The terminal program is outside the driver; only what is
// exchanged with it is defined here.
//
// The answer is outside input: a string longer than PAY_STRING_BYTES, more
// than PAY_STRINGS strings, a control character in a value the job uses,
// or a copy path outside the shared documents folder refuses the whole
// answer, and a refused answer changes nothing in the device context.
#pragma once

#include <render/pipeline.h>

// Size of each shared block ("printInfo", "loginInfo", "orderInfo").
inline constexpr DWORD PAY_BLOCK_BYTES = 4096;
// Limits of an answer: quoted strings, bytes of one string.
inline constexpr int PAY_STRINGS = 50;
inline constexpr size_t PAY_STRING_BYTES = 259;
// How long the terminal program (and the script) may take.
inline constexpr DWORD PAY_WAIT_MS = 60000;

// The exchange with the terminal program "ATM.exe" of the 32-bit system
// folder. 1 to go on with the document: also when there is no terminal
// program (an ordinary job). 0 fails the document, with the reason on the
// spooler job: the program could not be started, did not end in time (it
// is ended), left no answer, left an answer that is refused, or answered
// without an order (no authorization code or order number).
int Page_ExecuteATM_EXE(PDEV* pdev);
// The exchange with the script "ATM.bat" of the system directory, which
// writes its answer into a file named on its command line. 1 when there is
// no script or its answer was taken; 0 otherwise (the document goes on).
int Page_ExecuteATM_BAT(PDEV* pdev);

// Appends the job information text for the terminal to out (cap bytes
// with the terminating zero): {"duplexType":"1|2","copyCount":"N",
// "printFileName":"NAME"}, the name in the ANSI code page cut to 259
// bytes, quotes and backslashes escaped, control characters as blanks. 1;
// 0 when it does not fit.
int Page_CreateJsonInfo2Mirel(const PDEV* pdev, char* out, size_t cap);
// Writes min(length, PAY_BLOCK_BYTES) bytes of text to the start of the
// named block, creating it when needed; the rest of the block is cleared so
// an older, longer text cannot show through. 1 or 0.
int Page_WriteMsgToMemFile(LPCSTR name, const char* text, DWORD length);
// Copies the whole "orderInfo" block into out. 1, or 0 when the block
// does not exist or cannot be mapped.
int Page_ReadMsgFromMemFile(char out[PAY_BLOCK_BYTES]);
// Takes the terminal's answer (a zero-terminated text) into the device
// context. 1 when the answer was an object within the limits; 0 when it
// was not, with the reason in *why when why is given.
int Page_ParseJason(PDEV* pdev, const char* answer, const char** why = nullptr);
