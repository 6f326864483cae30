// The rvcstash module: the status list, the remote URL and the stash.
#include "build_stamp.h"
#include "frame/deliverable.h"
#include "library/gitfn.h"
#include "modules/identities.h"

namespace {

// One row per function, as the host registers them.
// clang-format off
constexpr ModuleFunction kFunctions[] = {
    {"GIT_STATUS", 1, 1, 0x2, "c", gitStatus},
    {"GIT_STATUS_GET", 4, 4, 0xc91, "ncco", gitStatusGet},
    {"GIT_STATUS_FREE", 1, 1, 0x2, "c", gitStatusFree},
    {"GIT_SET_URL", 2, 2, 0x12, "cc", gitSetUrl},
    {"GIT_STASH", 3, 3, 0x92, "ccc", gitStash},
    {"GIT_STASH_POP", 1, 1, 0x2, "c", gitStashPop},
    {"GIT_STASH_DROP", 1, 2, 0xa, "cn", gitStashDrop},
    {"GIT_STASH_APPLY", 1, 2, 0xa, "cn", gitStashApply},
};
// clang-format on

}  // namespace

VYN_DEFINE_MODULE(module_identity("rvcstash"), kFunctions)
