// The two exports of every module, and on Windows the file's load entry.
#include <cstring>

#include "frame/deliverable.h"
#include "frame/platform.h"
#include "frame/services.h"

extern "C" VYN_EXPORT const ImageInfo* pmx_main(HostContext* context, uint64_t /*unused*/) {
  host_context = context;
  host_services = context->services;
  return deliverable_image_info();
}

extern "C" VYN_EXPORT int64_t qxbldtg1(void* buffer) {
  memcpy(buffer, deliverable_build_record(), sizeof(BuildRecord));
  return 0;
}

#if defined(_WIN32)
// The load entry. The DLL is linked without the C runtime's start-up code
// and names this function as its entry point, so for every load, unload,
// thread start and thread end notification this is all that runs. The
// module needs nothing set up: its data is complete in the file.
extern "C" int vyn_load_entry(void* /*instance*/, uint32_t /*reason*/, void* /*reserved*/) { return 1; }
#endif
