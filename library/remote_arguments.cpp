/*
 * Reads each argument at the position the layout gives. Position 0 yields nullopt without reading
 * the list. The Kerberos flag is read at its position directly and is 0 when absent.
 */
#include "library/remote_arguments.h"

RemoteArguments read_remote_arguments(HostArgList* arguments, const RemoteArgumentLayout& layout) {
  auto optional_at = [arguments](int position) {
    return position > 0 ? optional_char_argument(arguments, position) : std::nullopt;
  };
  RemoteArguments read;
  read.url = optional_at(layout.url);
  read.directory = optional_at(layout.directory);
  read.user_name = optional_at(layout.user_name);
  read.password = optional_at(layout.password);
  read.public_key = optional_at(layout.public_key);
  read.private_key = optional_at(layout.private_key);
  read.refspec = optional_at(layout.refspec);
  read.certificate = optional_at(layout.certificate);
  read.kerberos_flag = optional_integer_argument(arguments, layout.kerberos).value_or(0);
  return read;
}
