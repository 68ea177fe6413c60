#pragma once

// A file while it downloads: its bytes in "<file>.tovrin-part", at their own offsets, and the
// record of which of them have arrived, with a checksum each, in "<file>.tovrin-ranges"
// (download/part_journal.h). Both are named after the file, so that a later run finds them and
// asks only for the rest; the file itself appears only when every byte is in. A part file belongs
// to one process at a time: it holds an advisory lock on it while it is open.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "download/part_journal.h"

namespace tovrin {

class PartFile {
  public:
    // `run` tells this run of the program from others: bytes without a validator are trusted
    // only by the run that received them.
    PartFile(const std::filesystem::path& target, std::string run);
    // Closes both files; what they hold stays.
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    enum class Opened { Yes, Busy, Failed };
    // Opens the part file, made when missing, and takes its lock: Busy when another process
    // holds it (nothing of the file is touched then), Failed when it cannot be opened.
    Opened Open();
    bool IsOpen() const { return fd_ >= 0; }
    // Writes bytes at their place in the file and notes their checksum; false when the system
    // refuses.
    bool Write(const char* data, std::size_t size, std::uint64_t offset);

    // The ranges recorded for `url` (by an earlier run with a validator, or by this run) whose
    // bytes the part file (open) still holds unchanged; they count as written. Nothing when
    // there is no such record.
    std::optional<PartJournal> Resume(const std::string& url);
    // Brings the record up to date with every range written so far: a line appended, the header
    // first when a record begins. A record that cannot be written is dropped: it costs a later
    // start its head start, never this download.
    void Record(const std::string& url, std::uint64_t size, const std::string& validator);
    // The bytes written so far, and those the record's last line lists.
    std::uint64_t WrittenBytes() const { return writtenBytes_; }
    std::uint64_t RecordedBytes() const { return recordedBytes_; }
    bool HasRecord() const { return recordFd_ >= 0; }
    // The bytes are not to be trusted any more: neither is their record, now or by a later run.
    void ForgetRecord();
    // Empties the part file (its record is forgotten first).
    void Clear();

    // Cuts the part file to `size` and renames it to the file; false (the part file kept) when
    // that fails. Its record goes first, so a later run never trusts a file put in place.
    bool Finalize(std::uint64_t size, const std::filesystem::path& target);
    // Closes both files, keeping what they hold, and lets go of the lock.
    void Close();
    // Removes both files, unless another process holds them.
    void Remove();

  private:
    // The next Record begins a fresh record (its header first).
    void RestartRecord();
    void NoteWritten(std::uint64_t begin, std::uint64_t end, std::uint32_t crc);
    std::vector<CheckedRange> Written() const;

    std::filesystem::path part_;
    std::filesystem::path record_;
    std::string run_;
    int fd_ = -1;
    int recordFd_ = -1;
    std::uint64_t recordEnd_ = 0;      // where the next line of the record goes
    std::uint64_t recordedBytes_ = 0;  // the bytes its last line lists
    // What has been written, by where it begins: its end and the CRC-32 of its bytes. Touching
    // ranges are joined, their checksums combined.
    std::map<std::uint64_t, std::pair<std::uint64_t, std::uint32_t>> written_;
    std::uint64_t writtenBytes_ = 0;
};

}  // namespace tovrin
