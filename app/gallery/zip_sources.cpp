/*
 * Implements two libzip callback sources. FileSource serves an entry's bytes from memory: the file
 * is loaded whole on open and released on close. ArchiveSink receives the archive libzip writes,
 * gathers it in a buffer that is flushed with pwrite once it reaches a megabyte, before every seek
 * and on commit. Each callback's state is allocated by its factory and deleted in its own
 * ZIP_SOURCE_FREE case once libzip holds the source. CloseZip drives the writing and turns a
 * cancel into Cancelled.
 */
#include "zip_sources.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_bytes.h"

namespace tovrin {

namespace {

// `at` is the read cursor into `bytes`, which is empty until OPEN and again after CLOSE.
struct FileSource {
    std::filesystem::path file;
    std::string bytes;
    std::size_t at = 0;
    zip_error_t error;
};

zip_int64_t ReadFile(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<FileSource*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN: {
            std::optional<std::string> bytes = ReadFileBytes(source->file);
            if (!bytes) {
                zip_error_set(&source->error, ZIP_ER_OPEN, errno);
                return -1;
            }
            source->bytes = std::move(*bytes);
            source->at = 0;
            return 0;
        }
        case ZIP_SOURCE_READ: {
            // Copies at most what remains; at the end it returns 0, which libzip takes as the end
            // of the data.
            const std::size_t n = std::min<std::size_t>(length, source->bytes.size() - source->at);
            std::memcpy(data, source->bytes.data() + source->at, n);
            source->at += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE:
            // Swapping with an empty string releases the capacity too, which clear() need not do,
            // so the closed entry's file leaves memory.
            std::string().swap(source->bytes);
            return 0;
        case ZIP_SOURCE_STAT:
            // No field is marked valid, so libzip learns the size only by reading.
            zip_stat_init(static_cast<zip_stat_t*>(data));
            return sizeof(zip_stat_t);
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&source->error, data, length);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&source->error);
            delete source;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        default:
            zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// `end` is the furthest position written, which a seek relative to the end needs.
struct ArchiveSink {
    int fd = -1;
    std::vector<char> buffer;  // what goes to the file at bufferStart
    zip_uint64_t bufferStart = 0;
    zip_uint64_t end = 0;  // the size of what was written so far
    zip_error_t error;

    zip_uint64_t Position() const { return bufferStart + buffer.size(); }

    // Writes the buffer at bufferStart in as many pwrite calls as it takes, retrying on EINTR. A
    // zero-byte write counts as failure, so the loop cannot spin. Afterwards bufferStart has moved
    // past what was written and the buffer is empty, so Position is unchanged.
    bool Flush() {
        const char* at = buffer.data();
        std::size_t left = buffer.size();
        auto offset = static_cast<off_t>(bufferStart);
        while (left > 0) {
            const ssize_t n = ::pwrite(fd, at, left, offset);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                zip_error_set(&error, ZIP_ER_WRITE, errno);
                return false;
            }
            at += n;
            left -= static_cast<std::size_t>(n);
            offset += n;
        }
        bufferStart = Position();
        buffer.clear();
        return true;
    }
};

constexpr std::size_t kSinkBuffer = 1 << 20;

zip_int64_t WriteArchive(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* sink = static_cast<ArchiveSink*>(state);
    switch (command) {
        case ZIP_SOURCE_STAT:  // an empty archive, truncated anyway
            zip_stat_init(static_cast<zip_stat_t*>(data));
            return sizeof(zip_stat_t);
        // These succeed without doing anything; READ giving 0 bytes presents an empty archive.
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_READ:
        case ZIP_SOURCE_SEEK:
        case ZIP_SOURCE_TELL:
        case ZIP_SOURCE_REMOVE:
            return 0;
        // Whatever the file held is truncated, and all positions restart at zero.
        case ZIP_SOURCE_BEGIN_WRITE:
            sink->buffer.clear();
            sink->buffer.reserve(kSinkBuffer);
            sink->bufferStart = sink->end = 0;
            if (::ftruncate(sink->fd, 0) != 0) {
                zip_error_set(&sink->error, ZIP_ER_WRITE, errno);
                return -1;
            }
            return 0;
        case ZIP_SOURCE_WRITE: {
            const auto* bytes = static_cast<const char*>(data);
            // Example: 700 KB buffered plus a 400 KB write makes 1100 KB, past kSinkBuffer, so all
            // of it goes out in one Flush.
            sink->buffer.insert(sink->buffer.end(), bytes, bytes + length);
            sink->end = std::max(sink->end, sink->Position());
            if (sink->buffer.size() >= kSinkBuffer && !sink->Flush()) {
                return -1;
            }
            return static_cast<zip_int64_t>(length);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            // Only to go back over an entry's header; what is buffered goes out first.
            const zip_int64_t to = zip_source_seek_compute_offset(sink->Position(), sink->end, data,
                                                                  length, &sink->error);
            if (to < 0 || !sink->Flush()) {
                return -1;
            }
            // Later writes buffer from the new offset. pwrite's explicit offsets make the
            // descriptor's own position irrelevant.
            sink->bufferStart = static_cast<zip_uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(sink->Position());
        case ZIP_SOURCE_COMMIT_WRITE:
            return sink->Flush() ? 0 : -1;
        case ZIP_SOURCE_ROLLBACK_WRITE:
            // Drops only the buffer; anything already flushed stays in the file.
            sink->buffer.clear();
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&sink->error, data, length);
        case ZIP_SOURCE_FREE:
            ::close(sink->fd);
            zip_error_fini(&sink->error);
            delete sink;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default:
            zip_error_set(&sink->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace

zip_source_t* ZipArchiveSink(const std::filesystem::path& file, zip_error_t* error) {
    // Without O_CREAT the file must already exist. Truncation is left to BEGIN_WRITE.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        zip_error_set(error, ZIP_ER_OPEN, errno);
        return nullptr;
    }
    auto* state = new ArchiveSink{fd, {}, 0, 0, {}};
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function_create(WriteArchive, state, error);
    // On failure libzip never took the state, so the descriptor and state are freed here; on
    // success ZIP_SOURCE_FREE frees them.
    if (!source) {
        ::close(fd);
        zip_error_fini(&state->error);
        delete state;
    }
    return source;
}

bool CloseZip(zip_t* zip, const CancelToken* cancel) {
    if (cancel) {
        // libzip polls this while zip_close writes; returning 1 makes it give up.
        zip_register_cancel_callback_with_state(
            zip,
            [](zip_t*, void* token) {
                return static_cast<const CancelToken*>(token)->IsCancelled() ? 1 : 0;
            },
            nullptr, const_cast<CancelToken*>(cancel));
    }
    if (zip_close(zip) == 0) {
        return true;
    }
    // A failure while the token is set is taken as the cancel rather than a write error.
    if (cancel && cancel->IsCancelled()) {
        throw Cancelled();
    }
    return false;
}

zip_source_t* ZipSourceOfFile(zip_t* zip, const std::filesystem::path& file) {
    auto* state = new FileSource{file, {}, 0, {}};
    zip_error_init(&state->error);
    // Created on the archive; once created, libzip frees the state through ZIP_SOURCE_FREE.
    zip_source_t* source = zip_source_function(zip, ReadFile, state);
    if (!source) {
        zip_error_fini(&state->error);
        delete state;
    }
    return source;
}

}  // namespace tovrin
