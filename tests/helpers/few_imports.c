// A program of one import, ExitProcess, without the C runtime: its imports
// are known to the function, so that the tests of the check of the imports
// can write tables of their own for it. It is never run.
#include <windows.h>

void __stdcall entry(void) { ExitProcess(0); }
