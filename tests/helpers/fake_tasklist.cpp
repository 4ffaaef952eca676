// A stand-in for the system's tasklist. It expects exactly the arguments
// /FI "IMAGENAME eq LIS.exe" /NH (else it exits with 99), writes the text of
// FAKE_TASKLIST_OUTPUT to standard output and FAKE_TASKLIST_ERROR to standard
// error, creates the file FAKE_TASKLIST_MARKER names (to show it ran), waits
// (at most a minute) until the file FAKE_TASKLIST_WAIT_FOR names exists, and
// exits with the status in FAKE_TASKLIST_STATUS (0 when unset).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <chrono>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "/FI") != 0 || std::strcmp(argv[2], "IMAGENAME eq LIS.exe") != 0 ||
      std::strcmp(argv[3], "/NH") != 0) {
    std::fputs("unexpected arguments\n", stderr);
    return 99;
  }
  if (const char* marker = std::getenv("FAKE_TASKLIST_MARKER")) {
    if (std::FILE* f = std::fopen(marker, "wb")) std::fclose(f);
  }
  if (const char* wait = std::getenv("FAKE_TASKLIST_WAIT_FOR")) {
    for (int i = 0; i < 1200; ++i) {
      if (std::FILE* f = std::fopen(wait, "rb")) {
        std::fclose(f);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (const char* out = std::getenv("FAKE_TASKLIST_OUTPUT")) std::fputs(out, stdout);
  std::fflush(stdout);
  if (const char* err = std::getenv("FAKE_TASKLIST_ERROR")) std::fputs(err, stderr);
  const char* status = std::getenv("FAKE_TASKLIST_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}
