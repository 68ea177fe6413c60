#pragma once

// A file while it downloads: its bytes in "<file>.tovrin-part", at their own offsets, and the
// record of which of them have arrived in "<file>.tovrin-ranges" (download/part_journal.h). Both
// are named after the file, so that a later run finds them and asks only for the rest; the file
// itself appears only when every byte is in.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "download/part_journal.h"

namespace tovrin {

class PartFile {
  public:
    explicit PartFile(const std::filesystem::path& target);
    // Closes both files; what they hold stays.
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Opens the part file, made when missing; false when it cannot be.
    bool Open();
    bool IsOpen() const { return fd_ >= 0; }
    // Writes bytes at their place in the file; false when the system refuses.
    bool Write(const char* data, std::size_t size, std::uint64_t offset);

    // What an earlier run recorded for `url`, when the part file (open) holds at least the bytes
    // the record lists; nothing otherwise.
    std::optional<PartJournal> ReadRecord(const std::string& url) const;
    // Brings the record up to date with the ranges received so far: a line appended, the header
    // first when a record begins. A record that cannot be written is dropped: it costs a later
    // run its head start, never this download.
    void Record(const std::string& url, std::uint64_t size, const std::string& validator,
                const std::vector<ByteRange>& received, std::uint64_t receivedBytes);
    // The received bytes the record's last line lists.
    std::uint64_t RecordedBytes() const { return recordedBytes_; }
    bool HasRecord() const { return recordFd_ >= 0; }
    // The next Record begins a fresh record (its header first).
    void RestartRecord();
    // The bytes are not to be trusted any more: neither is their record, now or by a later run.
    void ForgetRecord();
    // Empties the part file (its record is forgotten first).
    void Clear();

    // Cuts the part file to `size` and renames it to the file; false (the part file kept) when
    // that fails. Its record goes first, so a later run never trusts a file put in place.
    bool Finalize(std::uint64_t size, const std::filesystem::path& target);
    // Closes both files, keeping what they hold.
    void Close();
    // Closes and removes both files.
    void Remove();

  private:
    std::filesystem::path part_;
    std::filesystem::path record_;
    int fd_ = -1;
    int recordFd_ = -1;
    std::uint64_t recordEnd_ = 0;      // where the next line of the record goes
    std::uint64_t recordedBytes_ = 0;  // the received bytes its last line lists
};

}  // namespace tovrin
