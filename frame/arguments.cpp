// Reading a call's arguments and writing output variables back.
#include "frame/arguments.h"

#include <cstring>

#include "frame/services.h"

namespace {

void* argument_value(HostArgList* arguments, int position) { return host_arg_slots(arguments)[position - 1].value; }

}  // namespace

int32_t argument_count(const HostArgList* arguments) { return arguments->count; }

bool argument_passed(const HostArgList* arguments, int position) { return arguments->count >= position; }

double numeric_argument(HostArgList* arguments, int position) {
  return *static_cast<const double*>(argument_value(arguments, position));
}

int32_t truncate_to_int32(double value) {
  if (value != value) return 0;  // NaN
  if (value <= -2147483648.0) return INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(value);
}

int32_t integer_argument(HostArgList* arguments, int position) {
  return truncate_to_int32(numeric_argument(arguments, position));
}

CharArgument char_argument(HostArgList* arguments, int position) {
  const auto* value = static_cast<const HostCharValue*>(argument_value(arguments, position));
  // The length is a signed 32-bit count; a negative one is the empty text, and
  // no length may reach past the bytes the host provides.
  int64_t length = static_cast<int32_t>(value->length);
  if (length < 0) length = 0;
  if (length > value->capacity) length = value->capacity < 0 ? 0 : value->capacity;
  return CharArgument{value->data, static_cast<int32_t>(length)};
}

HostCharValue* output_argument(HostArgList* arguments, int position) {
  return static_cast<HostCharValue*>(argument_value(arguments, position));
}

std::optional<CharArgument> optional_char_argument(HostArgList* arguments, int position) {
  if (!argument_passed(arguments, position)) return std::nullopt;
  return char_argument(arguments, position);
}

std::optional<int32_t> optional_integer_argument(HostArgList* arguments, int position) {
  if (!argument_passed(arguments, position)) return std::nullopt;
  return integer_argument(arguments, position);
}

void write_output_variable(HostCharValue* variable, const char* text) {
  if (text == nullptr) text = "";
  // The host formats through "%*s", which pads and never cuts, so the width
  // handed over is the text's own length; the capacity does the cutting.
  const size_t length = strlen(text);
  const int32_t width = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
  const int64_t capacity = variable->capacity;
  if (capacity > 0) memset(variable->data, ' ', static_cast<size_t>(capacity));
  int64_t written = host_format_buffer(variable->data, static_cast<int32_t>(capacity), "%*s", width, text);
  // A host may put a terminator after the text when there is room: the
  // variable is the text and then blanks all the same.
  if (written < 0) written = 0;
  if (capacity > written) memset(variable->data + written, ' ', static_cast<size_t>(capacity - written));
  variable->length = capacity;
}
