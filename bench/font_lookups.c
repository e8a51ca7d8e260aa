// Preloaded into a program under test (LD_PRELOAD), this notes every font
// family lookup that WebKit's web process makes through fontconfig: the
// family asked for, when the lookup began and how long it took. A lookup is
// the pattern's substitution up to its match on the same thread, which is how
// WebKit's font cache asks for one family at one size and weight; the page's
// font stacks and type sizes decide how many there are before the first
// paint. Other processes only pass through.
//
// One line per lookup, appended to the file named by BENCH_FONT_LOG:
//   <CLOCK_MONOTONIC start ns> <duration ns> <fontconfig weight> <family>
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// WebKit names its web process through prctl, so its comm shows it.
static int in_web_process(void) {
  static int known = -1;
  if (known < 0) {
    char comm[32] = {0};
    int fd = open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ssize_t n = read(fd, comm, sizeof comm - 1);
      if (n > 0) comm[n] = '\0';
      close(fd);
    }
    known = strncmp(comm, "WebKitWebProces", 15) == 0 && getenv("BENCH_FONT_LOG") != NULL;
  }
  return known;
}

static int log_fd(void) {
  static int fd = -2;
  if (fd == -2) fd = open(getenv("BENCH_FONT_LOG"), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  return fd;
}

static __thread long long pending_start = -1;
static __thread char pending_family[128];
static __thread int pending_weight;

FcBool FcConfigSubstitute(FcConfig* config, FcPattern* pattern, FcMatchKind kind) {
  static FcBool (*real)(FcConfig*, FcPattern*, FcMatchKind);
  if (!real) real = (FcBool(*)(FcConfig*, FcPattern*, FcMatchKind))dlsym(RTLD_NEXT, "FcConfigSubstitute");
  if (kind == FcMatchPattern && in_web_process()) {
    FcChar8* family = NULL;
    // Before substitution the pattern's first family is the one the page named.
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) != FcResultMatch) family = (FcChar8*)"(none)";
    snprintf(pending_family, sizeof pending_family, "%s", (const char*)family);
    if (FcPatternGetInteger(pattern, FC_WEIGHT, 0, &pending_weight) != FcResultMatch) pending_weight = -1;
    pending_start = now_ns();
  }
  return real(config, pattern, kind);
}

FcPattern* FcFontMatch(FcConfig* config, FcPattern* pattern, FcResult* result) {
  static FcPattern* (*real)(FcConfig*, FcPattern*, FcResult*);
  if (!real) real = (FcPattern * (*)(FcConfig*, FcPattern*, FcResult*)) dlsym(RTLD_NEXT, "FcFontMatch");
  FcPattern* match = real(config, pattern, result);
  if (pending_start >= 0 && in_web_process() && log_fd() >= 0) {
    char line[192];
    int n = snprintf(line, sizeof line, "%lld %lld %d %s\n", pending_start, now_ns() - pending_start, pending_weight,
                     pending_family);
    if (n > 0) (void)!write(log_fd(), line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1));
    pending_start = -1;
  }
  return match;
}
