// HalvoranLISFontmend.exe: the window. Takes no arguments.
#include "platform/virtualization.h"
#include "ui/window.h"

int main() {
  // Before anything touches a file: writes must reach the folder itself,
  // never the VirtualStore.
  (void)fm::switchOffFileVirtualization();
  if (!fm::ui::startUp()) return 0;
  fm::ui::messageLoop();
  return 0;
}
