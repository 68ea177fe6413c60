/*
 * Finds this user's processes that run a given executable, and ends them by signal.
 * FindProcessesOf scans /proc and compares each process's exe link with the weakly canonical form
 * of the wanted path. EndProcesses sends SIGTERM to all of them, waits through WaitForEnd up to
 * the grace time, then sends SIGKILL and waits up to five seconds more. WaitForEnd uses a process
 * descriptor where the system has one; otherwise it checks with kill(pid, 0) every ten
 * milliseconds.
 */
#include "platform/process_control.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace tovrin {

namespace {

namespace fs = std::filesystem;

// A descriptor that becomes readable when the process ends; -1 when it is gone already (or the
// system has no process descriptors, then the caller falls back to asking the process).
int OpenProcess(ProcessId pid) {
#ifdef SYS_pidfd_open
    // On failure this gives -1 with errno from the call; ESRCH means the process has already
    // ended.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

bool Gone(ProcessId pid) {
    // Signal 0 only checks that the process exists. EPERM and other errors count as "still there".
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Waits until every process of the list has ended or the time is up; true when all have.
bool WaitForEnd(const std::vector<ProcessId>& processes, std::chrono::milliseconds limit) {
    // One deadline covers the whole list, so a slow first process can use all of it; the later
    // ones then get only the final Gone check.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (const ProcessId pid : processes) {
        const int fd = OpenProcess(pid);
        // Any other failure (ENOSYS, for example) falls through to checking with kill.
        if (fd < 0 && errno == ESRCH) {
            continue;
        }
        bool ended = false;
        while (!ended) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            if (fd >= 0) {
                pollfd watch{fd, POLLIN, 0};
                // The descriptor becomes readable when the process exits. A timeout gives 0 and
                // goes back to the deadline check; a failed poll just loops again.
                const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
                ended = ready > 0;
            } else {
                // No process descriptors: look again every few milliseconds.
                ended = Gone(pid);
                if (!ended) {
                    ::usleep(10000);
                }
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
        // After the deadline, one last check, so that a process that ended just then still counts
        // as ended.
        if (!ended && !Gone(pid)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<ProcessId> FindProcessesOf(const fs::path& executable) {
    std::vector<ProcessId> found;
    std::error_code ec;
    const fs::path wanted = fs::weakly_canonical(executable, ec);
    if (ec) {
        return found;
    }
    const uid_t me = ::geteuid();
    const ProcessId self = ::getpid();
    // Only all-digit names are processes. The updater's own process is skipped so that it never
    // ends itself.
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        ProcessId pid = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc() || end != name.data() + name.size() || pid == self) {
            continue;
        }
        struct stat info {};
        // The owner of /proc/<pid> is compared with this program's effective user ID.
        if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != me) {
            continue;
        }
        std::error_code linkError;
        // The exe link can be read only for processes this user may inspect; a failed read skips
        // the process. The match is exact path equality.
        const fs::path running = fs::read_symlink(entry.path() / "exe", linkError);
        if (!linkError && running == wanted) {
            found.push_back(pid);
        }
    }
    return found;
}

bool EndProcesses(const std::vector<ProcessId>& processes, std::chrono::milliseconds grace) {
    for (const ProcessId pid : processes) {
        ::kill(pid, SIGTERM);
    }
    if (WaitForEnd(processes, grace)) {
        return true;
    }
    for (const ProcessId pid : processes) {
        ::kill(pid, SIGKILL);
    }
    // After SIGKILL, a fixed five seconds, whatever the grace time was.
    return WaitForEnd(processes, std::chrono::seconds(5));
}

}  // namespace tovrin
