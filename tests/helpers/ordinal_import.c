// A program that imports ExitProcess by name and one function by ordinal
// only (ordinal_import.def), without the C runtime. The check of the imports
// must refuse the ordinal, which no table can check. It is never run.
#include <windows.h>

__declspec(dllimport) int FontmendByOrdinal(void);

void __stdcall entry(void) { ExitProcess((UINT)FontmendByOrdinal()); }
