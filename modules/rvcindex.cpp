// The rvcindex module: staging, unstaging and repository initialisation.
#include "build_stamp.h"
#include "frame/deliverable.h"
#include "library/gitfn.h"
#include "modules/identities.h"

namespace {

constexpr ModuleFunction kFunctions[] = {
    {"GIT_INDEX_ADD", 2, kAnyArgumentCount, 0x12492492, "cccccccccc", gitIndexAdd},
    {"GIT_INDEX_REMOVE", 2, kAnyArgumentCount, 0x12492492, "cccccccccc", gitIndexRemove},
    {"GIT_INIT_REPO", 2, 3, 0x92, "ccc", gitInitRepo},
};

}  // namespace

VYN_DEFINE_MODULE(module_identity("rvcindex"), kFunctions)
