// The rvcfuncs module: the 24 GITFN_ functions.
#include "build_stamp.h"
#include "frame/deliverable.h"
#include "library/gitfn.h"
#include "modules/identities.h"

namespace {

constexpr ModuleFunction kFunctions[] = {
    {"GITFN_CLONE", 2, 8, 0x292492, "cccccccn", gitClone},
    {"GITFN_STATUS", 1, 1, 0x2, "c", gitStatus},
    {"GITFN_IDX_ADD", 2, kAnyArgumentCount, 0x12492492, "cccccccccc", gitIndexAdd},
    {"GITFN_IDX_REMOVE", 2, kAnyArgumentCount, 0x12492492, "cccccccccc", gitIndexRemove},
    {"GITFN_STATUS_GET", 4, 4, 0xc91, "ncco", gitStatusGet},
    {"GITFN_STATUSFREE", 1, 1, 0x2, "c", gitStatusFree},
    {"GITFN_COMMIT", 5, 6, 0x12492, "cccccc", gitCommit},
    {"GITFN_VERSION", 0, 0, 0x0, "", gitVersion},
    {"GITFN_PULL", 1, 7, 0x52492, "ccccccn", gitPull},
    {"GITFN_PUSH", 1, 7, 0x52492, "ccccccn", gitPush},
    {"GITFN_COMMIT_LOG", 1, 1, 0x2, "c", gitCommitLog},
    {"GITFN_COMMIT_GET", 4, 4, 0xc91, "ncco", gitCommitGet},
    {"GITFN_COMMITFREE", 1, 1, 0x2, "c", gitCommitFree},
    {"GITFN_RESET", 3, 3, 0x92, "ccc", gitReset},
    {"GITFN_RESET_FILE", 2, 2, 0x12, "cc", gitResetFile},
    {"GITFN_DIFF", 3, 3, 0x92, "ccc", gitDiff},
    {"GITFN_DIFF_GET", 6, 6, 0x32491, "ncccco", gitDiffGet},
    {"GITFN_DIFF_FREE", 3, 3, 0x92, "ccc", gitDiffFree},
    {"GITFN_DEL_REPO", 1, 1, 0x2, "c", gitDeleteRepo},
    {"GITFN_NEW_BRANCH", 4, 4, 0x292, "cccn", gitBranchNew},
    {"GITFN_DEL_BRANCH", 2, 3, 0x52, "ccn", gitBranchDelete},
    {"GITFN_CO_BRANCH", 2, 2, 0x12, "cc", gitBranchCheckout},
    {"GITFN_MRG_BRANCH", 4, 4, 0x492, "cccc", gitBranchMerge},
    {"GITFN_DIFF_IDX_F", 3, 5, 0x2392, "cconc", gitDiffFileIndex},
};

}  // namespace

VYN_DEFINE_MODULE(module_identity("rvcfuncs"), kFunctions)
