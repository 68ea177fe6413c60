#include "part_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <vector>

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

std::uint32_t Crc(std::uint32_t crc, const char* data, std::size_t size) {
    while (size > 0) {
        const auto n = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(data), n));
        data += n;
        size -= n;
    }
    return crc;
}

// The CRC-32 of the file's bytes in `range`; nothing when they cannot all be read.
std::optional<std::uint32_t> CrcOfRange(int fd, ByteRange range) {
    std::vector<char> block(1 << 16);
    std::uint32_t crc = Crc(0, nullptr, 0);
    for (std::uint64_t at = range.begin; at < range.end;) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), range.end - at));
        const ssize_t got = ::pread(fd, block.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        crc = Crc(crc, block.data(), static_cast<std::size_t>(got));
        at += static_cast<std::uint64_t>(got);
    }
    return crc;
}

}  // namespace

PartFile::PartFile(const std::filesystem::path& target, std::string run)
    : part_(target.string() + ".tovrin-part"),
      record_(target.string() + ".tovrin-ranges"),
      run_(std::move(run)) {}

PartFile::~PartFile() {
    Close();
}

PartFile::Opened PartFile::Open() {
    if (fd_ >= 0) {
        return Opened::Yes;
    }
    const int fd = ::open(part_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return Opened::Failed;
    }
    // Another process filling the same file (a second Tovrin saving the same article) keeps it:
    // two writers would mix their bytes, and one starting over would empty the other's file.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return errno == EWOULDBLOCK ? Opened::Busy : Opened::Failed;
    }
    fd_ = fd;
    return Opened::Yes;
}

bool PartFile::Write(const char* data, std::size_t size, std::uint64_t offset) {
    if (!WriteAt(fd_, data, size, offset)) {
        return false;
    }
    if (size > 0) {
        NoteWritten(offset, offset + size, Crc(Crc(0, nullptr, 0), data, size));
    }
    return true;
}

void PartFile::NoteWritten(std::uint64_t begin, std::uint64_t end, std::uint32_t crc) {
    // A range overlapping what is known already is not expected; what it overlaps is forgotten,
    // so that no checksum ever covers bytes it was not made from.
    auto next = written_.lower_bound(begin);
    if (next != written_.begin()) {
        const auto before = std::prev(next);
        if (before->second.first > begin) {
            next = before;
        }
    }
    while (next != written_.end() && next->first < end) {
        writtenBytes_ -= next->second.first - next->first;
        next = written_.erase(next);
    }
    // Joined with the ranges it touches: crc32_combine gives the checksum of both together.
    if (next != written_.end() && next->first == end) {
        crc = static_cast<std::uint32_t>(crc32_combine(
            crc, next->second.second, static_cast<z_off_t>(next->second.first - end)));
        end = next->second.first;
        writtenBytes_ -= next->second.first - next->first;
        written_.erase(next);
    }
    auto before = written_.lower_bound(begin);
    if (before != written_.begin() && std::prev(before)->second.first == begin) {
        --before;
        crc = static_cast<std::uint32_t>(
            crc32_combine(before->second.second, crc, static_cast<z_off_t>(end - begin)));
        writtenBytes_ -= before->second.first - before->first;
        begin = before->first;
        written_.erase(before);
    }
    written_.emplace(begin, std::make_pair(end, crc));
    writtenBytes_ += end - begin;
}

std::vector<CheckedRange> PartFile::Written() const {
    std::vector<CheckedRange> ranges;
    ranges.reserve(written_.size());
    for (const auto& [begin, entry] : written_) {
        ranges.push_back({{begin, entry.first}, entry.second});
    }
    return ranges;
}

std::optional<PartJournal> PartFile::Resume(const std::string& url) {
    const auto text = ReadFileBytes(record_, 1 << 20);
    auto journal = text ? ParsePartJournal(*text) : std::nullopt;
    // Without a validator nothing tells whether the server's file is still the one these bytes
    // came from, once the program has ended in between.
    if (!journal || journal->url != url || (journal->validator.empty() && journal->run != run_)) {
        return std::nullopt;
    }
    // Only bytes that still are what was received: a part file changed, cut or filled with
    // something else since (by a crash, another program, a hand) gives those back to be fetched.
    std::vector<CheckedRange> trusted;
    for (const CheckedRange& recorded : journal->received) {
        if (CrcOfRange(fd_, recorded.range) == recorded.crc) {
            trusted.push_back(recorded);
        }
    }
    if (trusted.empty()) {
        return std::nullopt;
    }
    journal->received = std::move(trusted);
    written_.clear();
    writtenBytes_ = 0;
    for (const auto& [range, crc] : journal->received) {
        NoteWritten(range.begin, range.end, crc);
    }
    RestartRecord();  // the next line starts a fresh record
    return journal;
}

void PartFile::Record(const std::string& url, std::uint64_t size, const std::string& validator) {
    if (recordFd_ >= 0 && recordEnd_ > kRecordRestart) {
        RestartRecord();
    }
    std::string text;
    if (recordFd_ < 0) {
        const auto header = PartJournalHeader(url, size, validator, run_);
        if (!header) {
            return;
        }
        recordFd_ = ::open(record_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (recordFd_ < 0) {
            return;
        }
        text = *header;
    }
    text += PartJournalLine(Written());
    if (!WriteAt(recordFd_, text.data(), text.size(), recordEnd_)) {
        ForgetRecord();
        return;
    }
    recordEnd_ += text.size();
    recordedBytes_ = writtenBytes_;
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
    written_.clear();
    writtenBytes_ = 0;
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
    std::error_code ec;
    if (ok) {
        // Renamed while the lock is held, so no other process takes the part file meanwhile.
        std::filesystem::rename(part_, target, ec);
    }
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    return ok && !ec;
}

void PartFile::Close() {
    RestartRecord();
    if (fd_ >= 0) {
        ::close(fd_);  // and the lock goes with it
        fd_ = -1;
    }
}

void PartFile::Remove() {
    if (Open() != Opened::Yes) {
        return;  // another process's part file, or none that can be opened: left alone
    }
    ::unlink(record_.c_str());
    ::unlink(part_.c_str());
    Close();
    written_.clear();
    writtenBytes_ = 0;
}

}  // namespace tovrin
