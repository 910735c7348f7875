// The harness both manifest parsers' fuzz targets share.
//
// Data manifest: the whole input is the manifest; the section tags are the ones the dialog
// sets when it initialises (<TW>, </TW>).
// Firmware manifest: the input's first line (up to LF, a CR before the LF dropped, bytes
// read as ISO 8859-1, as the identity file is read) is the device name, which gives the
// section tags "<name>" and "</name>" as the identity reader makes them; the rest of the
// input is the manifest.
//
// Before each parse the file table holds what an earlier run left there (texts no accepted
// entry can give) and every separatorCount is 0, as the commands leave it. After the parse
// the target checks, and aborts when one fails:
//   - the code is one of 0..8;
//   - after codes 1 to 4 the count and every row are as they were;
//   - otherwise the count lies in 1..49, rows 0 up to the first untouched one hold accepted
//     entries (no part or name holds NUL, '\', '/' or ':', none is "." or "..", at most 9
//     separators, the name is the last part, parts past the last are as they were), and
//     every row from there to row 49 is as it was; after a success or an end-tag failure
//     exactly fileCount rows are written, after an entry failure fewer;
//   - after a success the line last read holds the whole end tag;
//   - after a refused (8) or empty (7) entry the table is exactly what it was before that
//     entry: the input cut right before the failing line (the line the reader last took)
//     is parsed again from the same table, which must stop with code 6 at the end of the
//     file and leave the count and every row as the first parse did.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ManifestVariant { kData, kFirmware };

// Parses one fuzz input with the parser of `variant` and checks it as described above.
void FuzzManifest(const uint8_t* data, size_t size, ManifestVariant variant);
