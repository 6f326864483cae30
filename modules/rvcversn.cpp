// The rvcversn module: the libgit2 version.
#include "build_stamp.h"
#include "frame/deliverable.h"
#include "library/gitfn.h"
#include "modules/identities.h"

namespace {

constexpr ModuleFunction kFunctions[] = {
    {"GIT_VERSION", 0, 0, 0x0, "", gitVersion},
};

}  // namespace

VYN_DEFINE_MODULE(module_identity("rvcversn"), kFunctions)
