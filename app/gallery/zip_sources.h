#pragma once

// libzip sources that move data in large blocks (libzip's own file sources go through stdio in
// pieces of a few kilobytes, a system call each): a file read whole when its entry is written,
// and an archive written through a buffer of its own.

#include <zip.h>

#include <filesystem>

namespace tovrin {

// The file's bytes for one entry, read when libzip opens the source and let go when it closes
// it, so only one file is in memory at a time. Null when out of memory.
zip_source_t* ZipSourceOfFile(zip_t* zip, const std::filesystem::path& file);

// A new archive written into `file`, an empty file that exists, for zip_open_from_source with
// ZIP_TRUNCATE: written in place (no temporary file of libzip's own; the caller's file is the
// temporary one) through a buffer of a megabyte. Null, with the error set, when the file cannot
// be opened.
zip_source_t* ZipArchiveSink(const std::filesystem::path& file, zip_error_t* error);

}  // namespace tovrin
