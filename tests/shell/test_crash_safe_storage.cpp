// The app's persisted files survive a crash at any moment and a full disk:
// a writer program is killed at random moments while it writes one file in a
// tight loop with growing values, and after every kill the file must parse
// with the app's own loader and hold the last completed write or the one
// after it (finished, but not yet reported), with nothing else lost. A full
// disk (a small tmpfs in a mount namespace of our own where the machine lets
// us, and a write failure injected through the writer's seam in any case)
// must leave the old file whole and say so in the log.
#include "platform/app_folders.h"
#include "platform/text_values.h"
#include "support/hostile_values.h"
#include "support/log_capture.h"
#include "support/persisted_files.h"
#include "support/temp_folder.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace velmora::test {
void PrintTo(PersistedFile file, std::ostream* out) { *out << persistedFileName(file); }
}  // namespace velmora::test

using namespace velmora;
using namespace velmora::test;
namespace fs = std::filesystem;

namespace {

std::string paramName(const ::testing::TestParamInfo<PersistedFile>& info) { return persistedFileName(info.param); }

// Hidden files the writers left in the app's folders (their scratch files),
// removed once counted.
int sweepScratchFiles() {
    int found = 0;
    for (const fs::path& folder : persistedFolders()) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            if (entry.path().filename().string().rfind('.', 0) != 0) continue;
            ++found;
            fs::remove(entry.path(), ec);
        }
    }
    return found;
}

// One run of the writer program, from start to SIGKILL.
struct KilledRun {
    std::optional<long> lastReported;  // the last write the writer finished and reported
    int reports = 0;
    std::string failure;  // the writer did not start, or ended on its own
};

// Reads the writer's output into `buffer` until `enough(buffer)` holds, EOF
// or the wait runs out.
bool readUntil(int fd, std::string& buffer, const std::function<bool(const std::string&)>& enough,
               std::chrono::seconds wait) {
    const auto giveUp = std::chrono::steady_clock::now() + wait;
    while (!enough(buffer)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

// Whether the writer has said "ready" and reported `count` writes after it.
bool hasReported(const std::string& buffer, int count) {
    const size_t ready = buffer.find("ready\n");
    if (ready == std::string::npos) return false;
    int lines = 0;
    for (size_t i = ready + 6; i < buffer.size(); ++i) lines += buffer[i] == '\n';
    return lines >= count;
}

// Starts the writer and kills it once it has reported `killAfterReports`
// writes: it is then somewhere in a later write (it writes on at full speed
// while the report travels), a different moment in every round.
KilledRun runAndKill(PersistedFile file, const fs::path& root, long first, int killAfterReports) {
    KilledRun run;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        run.failure = "pipe failed";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string firstText = std::to_string(first);
    const std::string rootText = root.string();
    char* argv[] = {const_cast<char*>(VELMORA_PERSISTED_FILE_WRITER), const_cast<char*>(persistedFileName(file)),
                    const_cast<char*>(rootText.c_str()), const_cast<char*>(firstText.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, VELMORA_PERSISTED_FILE_WRITER, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        run.failure = std::string("cannot start the writer: ") + std::strerror(spawned);
        return run;
    }
    std::string lines;
    const bool ready =
        readUntil(pipeFds[0], lines, [](const std::string& b) { return b.find("ready\n") != std::string::npos; },
                  std::chrono::seconds(30)) &&
        readUntil(pipeFds[0], lines, [&](const std::string& b) { return hasReported(b, killAfterReports); },
                  std::chrono::seconds(30));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Whatever it reported before it died.
    char chunk[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;) lines.append(chunk, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    if (!ready) run.failure = "the writer did not start";
    else if (!WIFSIGNALED(status)) run.failure = "the writer ended by itself (status " + std::to_string(status) + ")";
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        if (line == "ready") continue;
        run.lastReported = std::stol(line);
        ++run.reports;
    }
    return run;
}

class KilledWriter : public ::testing::TestWithParam<PersistedFile> {};

TEST_P(KilledWriter, LeavesTheLastOrTheNextWriteWholeAndLosesNothingElse) {
    const PersistedFile file = GetParam();
    TempFolder root;
    usePersistedFilesRoot(root.path());
    writePersistedBaseline(file);
    sweepScratchFiles();

    constexpr int kRounds = 60;
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killAfterReports(0, 3);

    long state = 0;
    int rounds = 0, writes = 0, strayScratchFiles = 0;
    while (rounds < kRounds) {
        ++rounds;
        // Pictures go under new names: each round starts from an empty folder.
        const long first = file == PersistedFile::SavedPicture ? 1 : state + 1;
        const KilledRun run = runAndKill(file, root.path(), first, killAfterReports(random));
        ASSERT_TRUE(run.failure.empty()) << run.failure << " in round " << rounds;
        writes += run.reports;
        const long completed = run.lastReported.value_or(first - 1);

        std::string problem;
        const std::optional<long> found = readPersistedState(file, problem);
        ASSERT_TRUE(found) << "round " << rounds << ": " << problem;
        EXPECT_TRUE(*found == completed || *found == completed + 1)
            << "round " << rounds << ": the file holds write " << *found << ", the last completed was " << completed;
        state = *found;

        strayScratchFiles += sweepScratchFiles();
        if (file == PersistedFile::SavedPicture) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(appFolders().pictures, ec)) fs::remove(entry.path(), ec);
        }
    }
    RecordProperty("rounds", rounds);
    RecordProperty("writes", writes);
    RecordProperty("strayScratchFiles", strayScratchFiles);
    EXPECT_GT(writes, 0) << "no write finished before a kill in " << rounds << " rounds";
    // Scratch files are unnamed until complete: a kill leaves one behind
    // only in the moment between naming and renaming it.
    EXPECT_LE(strayScratchFiles, rounds / 4) << "scratch files left behind by " << rounds << " kills";
}

INSTANTIATE_TEST_SUITE_P(CrashSafeStorage, KilledWriter, ::testing::ValuesIn(allPersistedFiles()), paramName);

// ---- Hostile texts ----------------------------------------------------------------

// Whatever text a page, a server or a vendor library hands a writer, the file
// stays one its loader reads, with nothing else lost: the text comes back as
// it was when it is UTF-8 XML and JSON can carry, else with the bad bytes
// replaced (or, for the record list, the save refused).
TEST(CrashSafeStorage, HostileTextsLeaveFilesTheirLoadersRead) {
    for (PersistedFile file : allPersistedFiles()) {
        if (file == PersistedFile::SavedPicture) continue;
        for (const HostileValue& value : hostileValues()) {
            SCOPED_TRACE(std::string(persistedFileName(file)) + " " + value.name);
            TempFolder root;
            usePersistedFilesRoot(root.path());
            writePersistedBaseline(file);
            const bool saved = writePersistedText(file, value.bytes);
            std::string problem;
            const std::optional<std::string> back = readPersistedText(file, problem);
            ASSERT_TRUE(back) << problem;
            const bool carriable = xmlCarriableText(value.bytes) == value.bytes;
            if (carriable) {
                EXPECT_TRUE(saved);
                EXPECT_EQ(*back, value.bytes);
            } else if (saved) {
                EXPECT_TRUE(g_utf8_validate(back->data(), static_cast<gssize>(back->size()), nullptr));
            }
        }
    }
}

// ---- A full disk ---------------------------------------------------------------

// Mounts a tmpfs of `bytes` at `dir` in a mount namespace of this thread's own
// (gone with the process, never seen by the rest of the machine). Empty when
// it worked, else why not.
std::string mountSmallTmpfs(const fs::path& dir, size_t bytes) {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("mounts cannot be made private: ") + std::strerror(errno);
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        return std::string("no tmpfs: ") + std::strerror(errno);
    }
    return {};
}

// Takes every free byte of the file system holding `file`.
void fillDisk(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    const std::string block(64 * 1024, 'x');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) out.flush();
    out.close();
    // The last block may have gone in part only; top up byte by byte.
    std::ofstream more(file, std::ios::binary | std::ios::app);
    for (int i = 0; i < 65536 && more.put('x') && more.flush(); ++i) {
    }
}

TEST(CrashSafeStorage, AFullDiskKeepsEveryFileWholeAndSaysSo) {
    TempFolder outer;
    const fs::path disk = outer.path() / "disk";
    fs::create_directories(disk);
    const std::string why = mountSmallTmpfs(disk, 4 * 1024 * 1024);
    if (!why.empty()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << why
                                   << "); the injected write failures below cover a full disk";
    struct Unmount {
        fs::path dir;
        ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
    } unmount{disk};

    usePersistedFilesRoot(disk);
    for (PersistedFile file : allPersistedFiles()) {
        writePersistedBaseline(file);
        ASSERT_TRUE(writePersistedState(file, 1)) << persistedFileName(file);
    }
    fillDisk(disk / "filler");

    for (PersistedFile file : allPersistedFiles()) {
        SCOPED_TRACE(persistedFileName(file));
        LogCapture log;
        EXPECT_FALSE(writePersistedState(file, 2));
        std::string problem;
        EXPECT_EQ(readPersistedState(file, problem), 1) << problem;
        EXPECT_TRUE(log.contains("No space left on device")) << "no log line says why the save failed";
        EXPECT_TRUE(log.contains("cannot write")) << "no log line names the file";
    }
    EXPECT_EQ(sweepScratchFiles(), 0) << "failed saves left scratch files on the full disk";

    // With room again, every writer saves again.
    fs::remove(disk / "filler");
    for (PersistedFile file : allPersistedFiles()) {
        SCOPED_TRACE(persistedFileName(file));
        EXPECT_TRUE(writePersistedState(file, 2));
        std::string problem;
        EXPECT_EQ(readPersistedState(file, problem), 2) << problem;
    }
}

// The same with the failure injected at each step of the shared writer, on
// any machine.
TEST(CrashSafeStorage, AFailedWriteStepKeepsTheOldFileAndSaysSo) {
    struct Step {
        const char* name;
        int error;
    };
    for (const Step step : {Step{"write", ENOSPC}, Step{"fsync", EIO}, Step{"rename", EROFS}}) {
        for (PersistedFile file : allPersistedFiles()) {
            SCOPED_TRACE(std::string(step.name) + " " + persistedFileName(file));
            TempFolder root;
            usePersistedFilesRoot(root.path());
            writePersistedBaseline(file);
            ASSERT_TRUE(writePersistedState(file, 1));
            {
                setFileWriteFaultForTests([&](std::string_view at) { return at == step.name ? step.error : 0; });
                LogCapture log;
                const bool saved = writePersistedState(file, 2);
                setFileWriteFaultForTests({});
                EXPECT_FALSE(saved);
                EXPECT_TRUE(log.contains(std::string("cannot write ")) && log.contains(std::strerror(step.error)))
                    << "no log line names the failure";
            }
            std::string problem;
            EXPECT_EQ(readPersistedState(file, problem), 1) << problem;
            EXPECT_EQ(sweepScratchFiles(), 0);
            EXPECT_TRUE(writePersistedState(file, 2));
            EXPECT_EQ(readPersistedState(file, problem), 2) << problem;
        }
    }
}

}  // namespace
