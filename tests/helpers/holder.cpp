// A second process for the Windows lock and share tests.
//   holder lock FOLDER      takes the folder's lock (carried by LIS.exe),
//                           writes "held" and keeps it until it is killed
//   holder open FILE MS     opens FILE sharing only reading (no delete, no
//                           write), writes "open", and closes it after MS ms
// On failure it writes "error: " and the message and exits with 1.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "i18n/say.h"
#include "platform/lock.h"
#include "platform/win_handles.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "lock") == 0) {
    const fm::Result<fm::FolderLock> lock = fm::FolderLock::take(argv[2], "LIS.exe");
    if (!lock) {
      std::printf("error: %s\n", fm::i18n::say(lock.error()).c_str());
      return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    for (;;) ::Sleep(1000);
  }
  if (argc == 4 && std::strcmp(argv[1], "open") == 0) {
    fm::win::UniqueFile file(::CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      std::printf("error: %lu\n", ::GetLastError());
      return 1;
    }
    std::puts("open");
    std::fflush(stdout);
    ::Sleep(static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
    file.reset();
    return 0;
  }
  std::puts("error: usage");
  return 1;
}
