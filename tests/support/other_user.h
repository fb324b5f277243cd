// Running a step as another user, for tests of what happens between the files of two users
// (POSIX only; each test skips itself with a message where the suite is not run as root).
#pragma once

#include <functional>
#include <string>

// The unprivileged account the steps run as ("nobody"): its user and group ids.
struct OtherUser {
    unsigned uid = 0;
    unsigned gid = 0;
};

// Why the suite cannot run steps as another user here (not root, or no "nobody" account), or
// an empty text when it can; *user receives the account.
std::string WhyNoOtherUser(OtherUser* user);

// Runs step in a child process that has given up root for user (its groups, group and user
// ids), and returns step's result (0..255), or -1 when the child could not drop its rights or
// ended otherwise. The child shares nothing with this process but the files.
int RunAsOtherUser(const OtherUser& user, const std::function<int()>& step);
