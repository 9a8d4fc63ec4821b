/*
 * Raises the soft open-file limit to the hard one; when setrlimit fails the old soft limit is
 * returned, and an unlimited limit reads as -1.
 */
#include "DescriptorLimit.h"

#include <sys/resource.h>

namespace lumetra::net {
long RaiseDescriptorLimit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return -1;
    if (lim.rlim_cur < lim.rlim_max) {
        rlimit raised = lim;
        raised.rlim_cur = lim.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            lim = raised;
    }
    return lim.rlim_cur == RLIM_INFINITY ? -1 : long(lim.rlim_cur);
}
} // namespace lumetra::net
