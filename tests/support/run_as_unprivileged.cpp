/*
 * Drops root in a forked child before running the body, and reports any exit code but 0 as false.
 */
#include "support/run_as_unprivileged.h"

#include <grp.h>
#include <unistd.h>

#include <cstdlib>

#include "support/forked.h"

namespace orvel::test {

bool runAsUnprivileged(const std::function<void()>& body) {
    auto drop = [] {
        if (::geteuid() != 0) return true;
        const gid_t nobodyGroup = 65534;
        const uid_t nobody = 65534;
        // The user ID goes last, because without root the two group calls would be refused.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGroup) != 0 || ::setuid(nobody) != 0) ::_exit(3);
        if (::setuid(0) == 0) ::_exit(4); // the drop must be irreversible
        return true;
    };
    return runForked(drop, body, "runAsUnprivileged") == 0;
}

} // namespace orvel::test
