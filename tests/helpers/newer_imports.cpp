// A program built for Windows 10 that imports two functions Windows 7 does
// not have, GetSystemTimePreciseAsFileTime (Windows 8) and IsWow64Process2
// (Windows 10 1709, which the programs may only look up at run time), and
// Beep, which the table of imports does not list. The check of the imports
// must refuse it, naming all three. It is never run.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#include <windows.h>

int main() {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  USHORT process = 0;
  USHORT native = 0;
  ::IsWow64Process2(::GetCurrentProcess(), &process, &native);
  if (now.dwLowDateTime == 0 && native == 0) ::Beep(440, 100);
  return 0;
}
