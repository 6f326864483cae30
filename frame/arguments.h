// Reading a call's arguments, and writing output variables back. Positions
// count from 1, as the calling program writes them.
#pragma once

#include <cstdint>
#include <optional>

#include "interface/records.h"

struct CharArgument {
  const char* data;
  int32_t length;  // never negative, never past the value's capacity
};

int32_t argument_count(const HostArgList* arguments);
bool argument_passed(const HostArgList* arguments, int position);

double numeric_argument(HostArgList* arguments, int position);
// Truncates toward zero. NaN reads as 0; values beyond the int32 range, the
// infinities included, read as the nearest int32 bound.
int32_t truncate_to_int32(double value);
int32_t integer_argument(HostArgList* arguments, int position);

CharArgument char_argument(HostArgList* arguments, int position);
HostCharValue* output_argument(HostArgList* arguments, int position);

// Optional trailing arguments: absent when the call passes fewer arguments,
// and then never read.
std::optional<CharArgument> optional_char_argument(HostArgList* arguments, int position);
std::optional<int32_t> optional_integer_argument(HostArgList* arguments, int position);

// Fills the variable with blanks, writes the NUL-terminated text over it (cut
// at the capacity) and sets its length to its capacity: the variable holds
// the text and then blanks, whatever the host's formatter writes after the
// count it returns. A null text is empty.
void write_output_variable(HostCharValue* variable, const char* text);
