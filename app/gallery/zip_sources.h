#pragma once

// libzip sources that move data in large blocks (libzip's own file sources go through stdio in
// pieces of a few kilobytes, a system call each): a file read whole when its entry is written,
// and an archive written through a buffer of its own; and the writing of an archive that a
// cancel stops.

#include <zip.h>

#include <filesystem>

#include "platform/cancel_token.h"

namespace tovrin {

// The file's bytes for one entry, read when libzip opens the source and let go when it closes
// it, so only one file is in memory at a time. Null when out of memory.
zip_source_t* ZipSourceOfFile(zip_t* zip, const std::filesystem::path& file);

// A new archive written into `file`, an empty file that exists, for zip_open_from_source with
// ZIP_TRUNCATE: written in place (no temporary file of libzip's own; the caller's file is the
// temporary one) through a buffer of a megabyte. Null, with the error set, when the file cannot
// be opened.
zip_source_t* ZipArchiveSink(const std::filesystem::path& file, zip_error_t* error);

// Writes the archive and frees it (zip_close); a cancel of `cancel`, when given, stops the
// writing itself, not only what comes after. Throws Cancelled when it was cancelled; false when
// the archive could not be written, and it is then still the caller's to discard.
bool CloseZip(zip_t* zip, const CancelToken* cancel);

}  // namespace tovrin
