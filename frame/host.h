// The module's side of the Vyn host, one header per concern, all included
// here: the numbered services with the log (frame/services.h), the host
// objects (frame/host_objects.h), argument reading and write-back
// (frame/arguments.h), scratch blocks of a call's pool (frame/pool_block.h),
// the return-code rule and file output (frame/file_output.h) and password
// decoding (frame/password.h). The records both sides read are
// interface/records.h.
#pragma once

#include "frame/arguments.h"
#include "frame/file_output.h"
#include "frame/host_objects.h"
#include "frame/password.h"
#include "frame/pool_block.h"
#include "frame/services.h"
