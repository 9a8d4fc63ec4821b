#pragma once
// The default soft limit of 1,024 descriptors is a relic: a studio with many
// devices plus clients of the emulated console can reach it, and then even
// the UI's own event pipes fail. The hard limit is what the system allows.

namespace lumetra::net {
// Raises the soft descriptor limit of the process to the hard limit. Returns
// the soft limit in force afterwards (-1 when it cannot be read).
long RaiseDescriptorLimit();
} // namespace lumetra::net
