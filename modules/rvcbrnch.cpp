// The rvcbrnch module: branches: create, delete, check out and merge.
#include "build_stamp.h"
#include "frame/deliverable.h"
#include "library/gitfn.h"
#include "modules/identities.h"

namespace {

constexpr ModuleFunction kFunctions[] = {
    {"GIT_BRANCH_NEW", 4, 4, 0x292, "cccn", gitBranchNew},
    {"GIT_BRANCH_DELETE", 2, 3, 0x52, "ccn", gitBranchDelete},
    {"GIT_BRANCH_CHKOUT", 2, 2, 0x12, "cc", gitBranchCheckout},
    {"GIT_BRANCH_MERGE", 4, 5, 0x1492, "ccccn", gitBranchMerge},
};

}  // namespace

VYN_DEFINE_MODULE(module_identity("rvcbrnch"), kFunctions)
