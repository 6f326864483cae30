// The prefixes of the full reference names the functions build and look
// for.
#pragma once

#include <string_view>

inline constexpr std::string_view kLocalBranchPrefix = "refs/heads/";
inline constexpr std::string_view kRemoteBranchPrefix = "refs/remotes/";
