/* The places of a synced file where the byte-flip fault (the fault hooks'
 * armFlip, and the preloaded library of the native flip walk) flips a byte:
 * defined once for both. Plain C, for the preloaded library too. */
#ifndef FONTMEND_PLATFORM_FLIP_PLACES_H
#define FONTMEND_PLATFORM_FLIP_PLACES_H

#include <string.h>

enum FlipPlace {
  kFlipMiddle,      /* "mid": the middle byte of the file */
  kFlipCentralName, /* "central-name": the first byte of the first central directory name */
  kFlipLocalName,   /* "local-name": the first byte of the first local header's name */
  kFlipLastData,    /* "last-data": the byte just before the central directory */
  kFlipNowhere
};

/* The place of a name as the walks give it; kFlipNowhere for another. */
static inline enum FlipPlace flipPlaceNamed(const char* name) {
  if (strcmp(name, "mid") == 0) return kFlipMiddle;
  if (strcmp(name, "central-name") == 0) return kFlipCentralName;
  if (strcmp(name, "local-name") == 0) return kFlipLocalName;
  if (strcmp(name, "last-data") == 0) return kFlipLastData;
  return kFlipNowhere;
}

/* The offset of the byte to flip in a file of size bytes whose first
 * central directory header (PK\1\2) is at central (-1: none), or -1 where
 * the place is not in the file. */
static inline long long flipPlaceOffset(enum FlipPlace place, long long size, long long central) {
  long long at = -1;
  switch (place) {
    case kFlipMiddle:
      at = size / 2;
      break;
    case kFlipLocalName:
      at = 30;
      break; /* the local header's fixed part */
    case kFlipCentralName:
      at = central < 0 ? -1 : central + 46;
      break; /* the central header's fixed part */
    case kFlipLastData:
      at = central <= 0 ? -1 : central - 1;
      break;
    case kFlipNowhere:
      break;
  }
  return at >= 0 && at < size ? at : -1;
}

#endif
