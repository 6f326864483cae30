// The rvccomit module: clone, commit and the commit log.
#include "build_stamp.h"
#include "frame/deliverable.h"
#include "library/gitfn.h"
#include "modules/identities.h"

namespace {

// One row per function, as the host registers them.
// clang-format off
constexpr ModuleFunction kFunctions[] = {
    {"GIT_CLONE", 2, 8, 0x292492, "cccccccn", gitClone},
    {"GIT_COMMIT", 5, 6, 0x12492, "cccccc", gitCommit},
    {"GIT_COMMIT_LOG", 1, 1, 0x2, "c", gitCommitLog},
    {"GIT_COMMIT_GET", 4, 4, 0xc91, "ncco", gitCommitGet},
    {"GIT_COMMIT_FREE", 1, 1, 0x2, "c", gitCommitFree},
};
// clang-format on

}  // namespace

VYN_DEFINE_MODULE(module_identity("rvccomit"), kFunctions)
