// The rvcreset module: reset and rebase.
#include "build_stamp.h"
#include "frame/deliverable.h"
#include "library/gitfn.h"
#include "modules/identities.h"

namespace {

constexpr ModuleFunction kFunctions[] = {
    {"GIT_RESET", 3, 3, 0x92, "ccc", gitReset},
    {"GIT_RESET_FILE", 2, 2, 0x12, "cc", gitResetFile},
    {"GIT_REBASE", 5, 5, 0x2492, "ccccc", gitRebase},
    {"GIT_REBASE_OP", 5, 5, 0x2492, "ccccc", gitRebaseOp},
};

}  // namespace

VYN_DEFINE_MODULE(module_identity("rvcreset"), kFunctions)
