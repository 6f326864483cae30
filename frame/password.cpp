// Decoding a password held in the host's encoded form.
#include "frame/password.h"

#include <cstring>

#include "frame/host_objects.h"
#include "frame/pool_block.h"
#include "frame/services.h"

namespace {

// The caller's block holds 4 * length + 1 bytes; the last is the terminator
// the caller writes after the decoded text.
int64_t decoded_room(int32_t encoded_length) { return 4 * int64_t{encoded_length}; }

}  // namespace

int32_t decode_password(char* buffer, int32_t* length) {
  HostPool* pool = host_pool_create("ZVYNDEC");
  if (pool == nullptr) return 0;
  host_load_service_table(kDecodeTableRequest, kDecodeLibraryName, kDecodeLoadMode);

  void* decoded = nullptr;
  int64_t decoded_length = 0;
  const int code = host_decode(pool, buffer, *length, &decoded, &decoded_length);
  if (code != 0) {
    host_pool_delete(pool);
    return code == -1 ? kPasswordNotDecoded : code;
  }

  int32_t result = 0;
  if (decoded != nullptr && decoded_length != 0) {
    if (decoded_length < 0 || decoded_length > decoded_room(*length) || decoded_length > INT32_MAX) {
      result = kPasswordNotDecoded;  // would not fit: keep the text as it was
    } else {
      memset(buffer, 0, static_cast<size_t>(*length > 0 ? *length : 0));
      memcpy(buffer, decoded, static_cast<size_t>(decoded_length));
      *length = static_cast<int32_t>(decoded_length);
    }
    // A negative length tells nothing of the block's size: it is freed
    // without being wiped rather than wiped past its end.
    if (decoded_length > 0) wipe(decoded, static_cast<uint64_t>(decoded_length));
    host_pool_free(pool, decoded);
  }
  host_pool_delete(pool);
  return result;
}
