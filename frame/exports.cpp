// The two exports of every module. The load entry of a Linux shared object
// is the dynamic loader's business; the module adds nothing to it.
#include "frame/deliverable.h"
#include "frame/host.h"

#include <cstring>

extern "C" [[gnu::visibility("default")]] const ImageInfo* pmx_main(HostContext* context, uint64_t /*unused*/) {
  host_context = context;
  host_services = context->services;
  return deliverable_image_info();
}

extern "C" [[gnu::visibility("default")]] int64_t qxbldtg1(void* buffer) {
  memcpy(buffer, deliverable_build_record(), sizeof(BuildRecord));
  return 0;
}
