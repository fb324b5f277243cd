/*
 * Forks a child that gives up root before it runs the step, and brings the step's result back as
 * the child's exit status.
 */
#ifndef _WIN32
#include "support/other_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

std::string WhyNoOtherUser(OtherUser* user) {
    if (geteuid() != 0) return "the suite does not run as root, so it cannot act as another user";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0) return "there is no unprivileged account \"nobody\"";
    user->uid = nobody->pw_uid;
    user->gid = nobody->pw_gid;
    return "";
}

int RunAsOtherUser(const OtherUser& user, const std::function<int()>& step) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const gid_t group = user.gid;
        // The user id changes last: once root is gone, the process may no longer change its
        // groups.
        if (setgroups(1, &group) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(255);
        const int result = step();
        // 255 is kept for a child that could not drop its rights, so a result outside 0..254, such
        // as -1 or 300, arrives as 254.
        _exit(result < 0 || result > 254 ? 254 : result);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
    return WEXITSTATUS(status);
}
#endif
