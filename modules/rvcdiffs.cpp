// The rvcdiffs module: the diff list, the single-file diff, diff output to a file and repository deletion.
#include "build_stamp.h"
#include "frame/deliverable.h"
#include "library/gitfn.h"
#include "modules/identities.h"

namespace {

constexpr ModuleFunction kFunctions[] = {
    {"GIT_DIFF", 3, 3, 0x92, "ccc", gitDiff},
    {"GIT_DIFF_GET", 6, 6, 0x32491, "ncccco", gitDiffGet},
    {"GIT_DIFF_FREE", 3, 3, 0x92, "ccc", gitDiffFree},
    {"GIT_DELETE_REPO", 1, 1, 0x2, "c", gitDeleteRepo},
    {"GIT_DIFF_FILE_IDX", 3, 5, 0x2392, "cconc", gitDiffFileIndex},
    {"GIT_DIFF_TO_FILE", 5, 5, 0x2491, "ncccc", gitDiffToFile},
};

}  // namespace

VYN_DEFINE_MODULE(module_identity("rvcdiffs"), kFunctions)
