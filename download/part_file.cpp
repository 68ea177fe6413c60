#include "part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_bytes.h"

namespace tovrin {

namespace {

// A record grows a line a second; past this it is written afresh, header and one line.
constexpr std::uint64_t kRecordRestart = 64 * 1024;

bool WriteAt(int fd, const char* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

}  // namespace

PartFile::PartFile(const std::filesystem::path& target)
    : part_(target.string() + ".tovrin-part"), record_(target.string() + ".tovrin-ranges") {}

PartFile::~PartFile() {
    Close();
}

bool PartFile::Open() {
    if (fd_ < 0) {
        fd_ = ::open(part_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    }
    return fd_ >= 0;
}

bool PartFile::Write(const char* data, std::size_t size, std::uint64_t offset) {
    return WriteAt(fd_, data, size, offset);
}

std::optional<PartJournal> PartFile::ReadRecord(const std::string& url) const {
    const auto text = ReadFileBytes(record_, 1 << 20);
    auto journal = text ? ParsePartJournal(*text) : std::nullopt;
    struct stat part {};
    if (!journal || journal->url != url || ::fstat(fd_, &part) != 0 ||
        static_cast<std::uint64_t>(part.st_size) < journal->received.back().end) {
        return std::nullopt;
    }
    return journal;
}

void PartFile::Record(const std::string& url, std::uint64_t size, const std::string& validator,
                      const std::vector<ByteRange>& received, std::uint64_t receivedBytes) {
    if (recordFd_ >= 0 && recordEnd_ > kRecordRestart) {
        RestartRecord();
    }
    std::string text;
    if (recordFd_ < 0) {
        const auto header = PartJournalHeader(url, size, validator);
        if (!header) {
            return;
        }
        recordFd_ = ::open(record_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (recordFd_ < 0) {
            return;
        }
        text = *header;
    }
    text += PartJournalLine(received);
    if (!WriteAt(recordFd_, text.data(), text.size(), recordEnd_)) {
        ForgetRecord();
        return;
    }
    recordEnd_ += text.size();
    recordedBytes_ = receivedBytes;
}

void PartFile::RestartRecord() {
    if (recordFd_ >= 0) {
        ::close(recordFd_);
        recordFd_ = -1;
    }
    recordEnd_ = 0;
    recordedBytes_ = 0;
}

void PartFile::ForgetRecord() {
    RestartRecord();
    ::unlink(record_.c_str());
}

void PartFile::Clear() {
    ForgetRecord();
    if (fd_ >= 0) {
        (void)::ftruncate(fd_, 0);
    }
}

bool PartFile::Finalize(std::uint64_t size, const std::filesystem::path& target) {
    ForgetRecord();
    bool ok = ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(part_, target, ec);
    }
    return ok && !ec;
}

void PartFile::Close() {
    RestartRecord();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void PartFile::Remove() {
    Close();
    ::unlink(record_.c_str());
    ::unlink(part_.c_str());
}

}  // namespace tovrin
