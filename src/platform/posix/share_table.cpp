#include "platform/posix/share_table.h"

// Sharing modes are not yet enforced on POSIX: every open is accepted.
namespace posix {

int ShareAcquire(int, unsigned, int) { return 1; }

void ShareRelease(int) {}

}  // namespace posix
