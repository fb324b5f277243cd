// The re-entrant lock every service guards its state with: the thread that holds it may take it
// again.
#pragma once

#include <mutex>

using RecursiveLock = std::recursive_mutex;
using LockHold = std::lock_guard<std::recursive_mutex>;
