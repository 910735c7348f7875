// Fuzz target: the firmware manifest parser (FirmwareConfigFileParse), with the device name
// taken from the input's first line; see manifest_fuzz.h for what is checked.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/manifest_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  (void)FuzzDialog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzManifest(data, size, ManifestVariant::kFirmware);
  return 0;
}
