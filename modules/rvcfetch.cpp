// The rvcfetch module: fetch from the remote "origin".
#include "build_stamp.h"
#include "frame/deliverable.h"
#include "library/gitfn.h"
#include "modules/identities.h"

namespace {

constexpr ModuleFunction kFunctions[] = {
    {"GIT_FETCH", 1, 8, 0x292492, "cccccccn", gitFetch},
};

}  // namespace

VYN_DEFINE_MODULE(module_identity("rvcfetch"), kFunctions)
