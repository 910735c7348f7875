// touch_memory: a planted allocation, for the benchmark's check that its memory figure
// moves when the measured program's own peak does. Loaded ahead of the program with
// LD_PRELOAD:
//
//   LD_PRELOAD=build/default/bench/libtouch_memory.so TARVELLO_TOUCH_MIB=100 command...
//
// At load time it allocates TARVELLO_TOUCH_MIB mebibytes, writes to every page so that
// each is resident, and frees them again: the program's peak resident set is then at least
// that much, whatever the program itself does. Unset or 0: nothing is touched. A malformed
// value, or an allocation that fails, ends the process with a message and exit status 125,
// so that a check never passes without its allocation.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

void Fail(const char* message) {
  (void)::write(STDERR_FILENO, message, std::strlen(message));
  ::_exit(125);
}

__attribute__((constructor)) void TouchMemory() {
  const char* text = std::getenv("TARVELLO_TOUCH_MIB");
  if (text == nullptr || *text == '\0') return;
  char* end = nullptr;
  const unsigned long mebibytes = std::strtoul(text, &end, 10);
  if (*end != '\0' || mebibytes > 64 * 1024) Fail("touch_memory: TARVELLO_TOUCH_MIB is not a number of MiB\n");
  if (mebibytes == 0) return;
  const size_t bytes = static_cast<size_t>(mebibytes) << 20;
  auto* block = static_cast<volatile unsigned char*>(std::malloc(bytes));
  if (block == nullptr) Fail("touch_memory: the allocation failed\n");
  const long page = ::sysconf(_SC_PAGESIZE);
  for (size_t offset = 0; offset < bytes; offset += static_cast<size_t>(page > 0 ? page : 4096)) block[offset] = 1;
  std::free(const_cast<unsigned char*>(block));
}

}  // namespace
