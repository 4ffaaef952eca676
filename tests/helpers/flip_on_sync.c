/* A library preloaded into fontmend (LD_PRELOAD) that flips one byte of a
 * file just before the program's N-th fsync or fdatasync, as a failing
 * disk, a cache fault or a filter driver would after the program wrote and
 * synced it: whatever reads the file afterwards sees the flipped byte.
 *
 * Environment:
 *   FLIP_SYNC=N    the sync (1-based, fsync and fdatasync counted together,
 *                  on every thread) that flips; unset or 0: none does.
 *   FLIP_TIMES=K   the K - 1 syncs after it flip too (default 1).
 *   FLIP_WHERE=    the byte: a decimal offset; mid (the middle byte);
 *                  central-name (the first byte of the first name in a ZIP
 *                  central directory: the first PK\1\2 signature + 46);
 *                  local-name (byte 30, the first local header's name);
 *                  last-data (the byte just before the central directory).
 *   FLIP_LOG=path  appends "N PATH OFFSET" for every byte flipped.
 * Only a regular file that holds the position is touched; a sync that
 * flips nothing still counts. The byte is XORed with 0x20. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/flip_places.h"

static atomic_ulong sync_count;

static unsigned long env_number(const char* name, unsigned long fallback) {
  const char* text = getenv(name);
  return text != NULL && *text != '\0' ? strtoul(text, NULL, 10) : fallback;
}

/* The offset of the first central directory header, or -1. */
static long long central_directory(int fd, long long size) {
  static const char signature[4] = {'P', 'K', 1, 2};
  char buffer[65536 + 3];
  long long offset = 0;
  size_t carried = 0;
  while (offset < size) {
    const ssize_t n = pread(fd, buffer + carried, sizeof buffer - carried, (off_t)offset);
    if (n <= 0) return -1;
    const size_t have = carried + (size_t)n;
    for (size_t i = 0; i + 4 <= have; ++i) {
      if (memcmp(buffer + i, signature, 4) == 0) return offset - (long long)carried + (long long)i;
    }
    offset += n;
    carried = have < 3 ? have : 3;
    memmove(buffer, buffer + have - carried, carried);
  }
  return -1;
}

/* Where to flip in the file of fd, or -1 for nowhere: a decimal offset, or
 * one of the places the fault hooks flip at too (platform/flip_places.h). */
static long long position(int fd, long long size, const char* where) {
  if (*where >= '0' && *where <= '9') {
    const long long at = strtoll(where, NULL, 10);
    return at >= 0 && at < size ? at : -1;
  }
  const enum FlipPlace place = flipPlaceNamed(where);
  const int needsCentral = place == kFlipCentralName || place == kFlipLastData;
  return flipPlaceOffset(place, size, needsCentral ? central_directory(fd, size) : -1);
}

static void flip(int fd, unsigned long n) {
  const char* where = getenv("FLIP_WHERE");
  struct stat st;
  if (where == NULL || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const long long at = position(fd, (long long)st.st_size, where);
  unsigned char byte;
  if (at < 0 || pread(fd, &byte, 1, (off_t)at) != 1) return;
  byte ^= 0x20;
  if (pwrite(fd, &byte, 1, (off_t)at) != 1) return;
  const char* log = getenv("FLIP_LOG");
  if (log == NULL) return;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  path[length < 0 ? 0 : length] = '\0';
  FILE* out = fopen(log, "a");
  if (out == NULL) return;
  fprintf(out, "%lu %s %lld\n", n, path, at);
  fclose(out);
}

static void before_sync(int fd) {
  const unsigned long n = atomic_fetch_add(&sync_count, 1) + 1;
  const unsigned long first = env_number("FLIP_SYNC", 0);
  if (first == 0 || n < first || n - first >= env_number("FLIP_TIMES", 1)) return;
  const int saved = errno;
  flip(fd, n);
  errno = saved;
}

static int (*real_fsync)(int);
static int (*real_fdatasync)(int);

/* Found once, before the program's threads start. */
__attribute__((constructor)) static void find_real_calls(void) {
  *(void**)&real_fsync = dlsym(RTLD_NEXT, "fsync");
  *(void**)&real_fdatasync = dlsym(RTLD_NEXT, "fdatasync");
}

int fsync(int fd) {
  before_sync(fd);
  return real_fsync(fd);
}

int fdatasync(int fd) {
  before_sync(fd);
  return real_fdatasync(fd);
}
