// HalvoranLISFontmend.exe: the window. Takes no arguments.
#include "ui/window.h"

int main() {
  if (!fm::ui::startUp()) return 0;
  fm::ui::messageLoop();
  return 0;
}
