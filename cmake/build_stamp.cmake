# Writes the build stamp of one deliverable: the build moment in UTC (or
# SOURCE_DATE_EPOCH when set) as seconds, as a 28-character date text and as a
# compile date.
#   cmake -DOUTPUT=<header> -P build_stamp.cmake
string(TIMESTAMP seconds "%s" UTC)
# Every field below is read from that one moment: read from the clock one by
# one, they could fall on either side of a second.
set(ENV{SOURCE_DATE_EPOCH} "${seconds}")
string(TIMESTAMP weekday "%a" UTC)
string(TIMESTAMP month "%b" UTC)
string(TIMESTAMP day "%d" UTC)
string(TIMESTAMP clock "%H:%M:%S" UTC)
string(TIMESTAMP year "%Y" UTC)
# The day is padded with a blank, not a zero.
string(REGEX REPLACE "^0" " " day "${day}")

file(WRITE "${OUTPUT}" "// Generated when the module is built; do not edit.
#pragma once
#define VYN_BUILD_TIME ${seconds}ULL
#define VYN_BUILD_DATE \"${weekday} ${month} ${day} ${clock} UTC ${year}\"
#define VYN_COMPILE_DATE \"${month} ${day} ${year}\"
")
