// The rvcsyncr module: pull from and push to the remote "origin".
#include "build_stamp.h"
#include "frame/deliverable.h"
#include "library/gitfn.h"
#include "modules/identities.h"

namespace {

constexpr ModuleFunction kFunctions[] = {
    {"GIT_PULL", 1, 7, 0x52492, "ccccccn", gitPull},
    {"GIT_PUSH", 1, 7, 0x52492, "ccccccn", gitPush},
};

}  // namespace

VYN_DEFINE_MODULE(module_identity("rvcsyncr"), kFunctions)
