// The rvcfuncs module: the 24 GITFN_ functions.
#include "build_stamp.h"
#include "frame/deliverable.h"
#include "library/gitfn.h"

namespace {

// Each descriptor gives a function's name, two argument counts (GITFN_STATUS exactly one,
// GITFN_IDX_ADD two or more with kAnyArgumentCount above) and a mask passed on as it stands. The
// order here fixes the order of the callbacks below.
constexpr FunctionDescriptor kFunctions[] = {
    function_descriptor("GITFN_CLONE", 2, 8, 0x292492),
    function_descriptor("GITFN_STATUS", 1, 1, 0x2),
    function_descriptor("GITFN_IDX_ADD", 2, kAnyArgumentCount, 0x12492492),
    function_descriptor("GITFN_IDX_REMOVE", 2, kAnyArgumentCount, 0x12492492),
    function_descriptor("GITFN_STATUS_GET", 4, 4, 0xc91),
    function_descriptor("GITFN_STATUSFREE", 1, 1, 0x2),
    function_descriptor("GITFN_COMMIT", 5, 6, 0x12492),
    function_descriptor("GITFN_VERSION", 0, 0, 0x0),
    function_descriptor("GITFN_PULL", 1, 7, 0x52492),
    function_descriptor("GITFN_PUSH", 1, 7, 0x52492),
    function_descriptor("GITFN_COMMIT_LOG", 1, 1, 0x2),
    function_descriptor("GITFN_COMMIT_GET", 4, 4, 0xc91),
    function_descriptor("GITFN_COMMITFREE", 1, 1, 0x2),
    function_descriptor("GITFN_RESET", 3, 3, 0x92),
    function_descriptor("GITFN_RESET_FILE", 2, 2, 0x12),
    function_descriptor("GITFN_DIFF", 3, 3, 0x92),
    function_descriptor("GITFN_DIFF_GET", 6, 6, 0x32491),
    function_descriptor("GITFN_DIFF_FREE", 3, 3, 0x92),
    function_descriptor("GITFN_DEL_REPO", 1, 1, 0x2),
    function_descriptor("GITFN_NEW_BRANCH", 4, 4, 0x292),
    function_descriptor("GITFN_DEL_BRANCH", 2, 3, 0x52),
    function_descriptor("GITFN_CO_BRANCH", 2, 2, 0x12),
    function_descriptor("GITFN_MRG_BRANCH", 4, 4, 0x492),
    function_descriptor("GITFN_DIFF_IDX_F", 3, 5, 0x2392),
};
// This count (24) sizes the callback array and both registration records, so a descriptor added
// above changes all three.
constexpr uint32_t kFunctionCount = std::size(kFunctions);

// Declared ahead so VYN_DEFINE_DELIVERABLE can name it. It is defined after the macro because its
// table comes from vyn_module_image.functions.
void* handle_registration(int32_t type);

}  // namespace

VYN_DEFINE_DELIVERABLE("rvcfuncs", "GFN10001", 0x5201, kFunctions, handle_registration)

namespace {

// The table the host registers is the one in the module's image record.
constexpr const FunctionDescriptor (&rvcfuncs_function_table)[kFunctionCount] = vyn_module_image.functions;

// The callbacks live in a local array. build_registration_record copies them into the host's
// record, so the array may end with this call.
void* handle_registration(int32_t type) {
  // The record points at the image's table rather than kFunctions; the table must therefore stay
  // alive while the module is loaded.
  if (type == kRegistrationTable)
    return build_registration_record(kRegistrationTable, kFunctionCount, rvcfuncs_function_table, nullptr);
  // The n-th callback answers the n-th descriptor, so a function added above needs its callback at
  // the same place. Because the array holds exactly kFunctionCount entries, one too many does not
  // compile, while one too few leaves a null entry.
  if (type == kCallbackTable) {
    // In descriptor order.
    const HostCallback callbacks[kFunctionCount] = {
        gitClone,       gitStatus,     gitIndexAdd,    gitIndexRemove,   gitStatusGet,   gitStatusFree,
        gitCommit,      gitVersion,    gitPull,        gitPush,          gitCommitLog,   gitCommitGet,
        gitCommitFree,  gitReset,      gitResetFile,   gitDiff,          gitDiffGet,     gitDiffFree,
        gitDeleteRepo,  gitBranchNew,  gitBranchDelete, gitBranchCheckout, gitBranchMerge, gitDiffFileIndex,
    };
    return build_registration_record(kCallbackTable, kFunctionCount, nullptr, callbacks);
  }
  return nullptr;
}

}  // namespace
