// The ten deliverables: module name, build identifier and the value of its own
// at ModuleDescriptor offset 0x28. Each must differ from every other's.
#pragma once

#include <string_view>

#include "frame/deliverable.h"

// One row per module.
// clang-format off
inline constexpr ModuleIdentity kModuleIdentities[] = {
    {"rvcfuncs", "GFN10001", 0x5201},
    {"rvcstash", "GST10001", 0x5202},
    {"rvcbrnch", "GBR10001", 0x5203},
    {"rvccomit", "GCM10001", 0x5204},
    {"rvcindex", "GIX10001", 0x5205},
    {"rvcreset", "GRS10001", 0x5206},
    {"rvcdiffs", "GDF10001", 0x5207},
    {"rvcversn", "GVR10001", 0x5208},
    {"rvcfetch", "GFT10001", 0x5209},
    {"rvcsyncr", "GSY10001", 0x520a},
};
// clang-format on

void no_such_module();

consteval ModuleIdentity module_identity(std::string_view name) {
  for (const ModuleIdentity& identity : kModuleIdentities) {
    if (name == identity.name) return identity;
  }
  no_such_module();
  return {};
}
