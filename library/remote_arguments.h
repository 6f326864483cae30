// The arguments of clone, fetch, pull and push: where each stands, and
// their reading at the start of the call.
#pragma once

#include <cstdint>
#include <optional>

#include "frame/arguments.h"
#include "interface/records.h"

// Where each argument stands, counted from 1; 0 where the function has none.
struct RemoteArgumentLayout {
  int url;
  int directory;
  int user_name;
  int password;
  int public_key;
  int private_key;
  int refspec;
  int certificate;
  int kerberos;  // the last argument: read only when the call passes them all
};

inline constexpr RemoteArgumentLayout kCloneArguments{1, 2, 3, 4, 5, 6, 0, 7, 8};
inline constexpr RemoteArgumentLayout kPullPushArguments{0, 1, 2, 3, 4, 5, 0, 6, 7};
inline constexpr RemoteArgumentLayout kFetchArguments{0, 1, 2, 3, 4, 5, 6, 7, 8};

// The arguments as the call passed them; an argument beyond the count is
// absent (nullopt).
struct RemoteArguments {
  std::optional<CharArgument> url;
  std::optional<CharArgument> directory;
  std::optional<CharArgument> user_name;
  std::optional<CharArgument> password;
  std::optional<CharArgument> public_key;
  std::optional<CharArgument> private_key;
  std::optional<CharArgument> refspec;
  std::optional<CharArgument> certificate;
  int32_t kerberos_flag = 0;
};

// Reads every argument at the start of the call, before anything else.
RemoteArguments read_remote_arguments(HostArgList* arguments, const RemoteArgumentLayout& layout);
