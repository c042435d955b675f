// The host file layer in its own program (it defines dos.h, as the double does): the drive
// table it sets up from the starting directory, over a real temporary directory.
#include <ftw.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos.h"
#include "platform/host/file_writer.h"

namespace {

constexpr int drive_c = 2;

int remove_one(const char* path, const struct stat*, int, struct FTW*) {
    std::remove(path);
    return 0;
}

void remove_tree(const std::string& path) {
    nftw(path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

int remove_below(const char* path, const struct stat*, int, struct FTW* where) {
    if (where->level > 0) std::remove(path);
    return 0;
}

// Empties a directory, which stays: the layer holds the drive's root open, and a root made
// again would be another directory.
void empty_tree(const std::string& path) {
    nftw(path.c_str(), remove_below, 16, FTW_DEPTH | FTW_PHYS);
}

// The program "starts" in a fresh directory, before the first call into the layer. It is
// removed at exit, also after a run that only lists the tests.
char start_name[] = "/tmp/sfxkit-host-XXXXXX";

std::string make_start_dir() {
    if (!mkdtemp(start_name) || chdir(start_name) != 0) return "";
    atexit([] { remove_tree(start_name); });
    return start_name;
}

const std::string start_dir = make_start_dir();

bool is_dir(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string cwd() {
    char here[4096];
    return getcwd(here, sizeof here) ? here : "";
}

class DosHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(start_dir.empty());
        dos_select_drive(drive_c);
        ASSERT_EQ(dos_change_dir("C:\\"), 0);
        // Empty the drive for every test; the root itself stays, it is C:.
        empty_tree(start_dir);
        ASSERT_EQ(chdir(start_dir.c_str()), 0);
    }
};

TEST_F(DosHostTest, TheStartingDirectoryIsTheRootOfTheCurrentDriveC) {
    EXPECT_EQ(dos_current_drive(), drive_c);
    ASSERT_EQ(dos_make_dir("C:\\GAMES"), 0);
    EXPECT_TRUE(is_dir(start_dir + "/GAMES"));
    ASSERT_EQ(dos_make_dir("C:\\..\\..\\ESCAPE"), 0);
    EXPECT_TRUE(is_dir(start_dir + "/ESCAPE")); // not beside or above the start
    EXPECT_EQ(dos_get_attributes("\\"), dos_attr_directory);
}

TEST_F(DosHostTest, NoOtherDriveExists) {
    for (int drive = 0; drive < 26; ++drive) {
        if (drive == drive_c) continue;
        SCOPED_TRACE(drive);
        dos_select_drive(drive);
        EXPECT_EQ(dos_current_drive(), drive_c);
        EXPECT_EQ(dos_free_bytes(drive + 1), -1);
        std::string root = std::string(1, static_cast<char>('A' + drive)) + ":\\";
        EXPECT_EQ(dos_get_attributes(root.c_str()), -1);
        EXPECT_EQ(dos_make_dir((root + "X").c_str()), -1);
    }
}

TEST_F(DosHostTest, ChangingDirectoryMovesTheProcess) {
    ASSERT_EQ(dos_make_dir("\\GAMES"), 0);
    ASSERT_EQ(dos_make_dir("\\GAMES\\NEW"), 0);
    ASSERT_EQ(dos_change_dir("c:\\games\\new"), 0);
    EXPECT_EQ(cwd(), start_dir + "/GAMES/NEW");
    // Relative names now start there, for the layer and for the process alike.
    DosHandle h = dos_create("FILE.TXT", 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_write(h, "abc", 3), 3);
    dos_close(h);
    std::ifstream in("FILE.TXT");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "abc");

    EXPECT_EQ(dos_change_dir("\\MISSING"), -1);
    EXPECT_EQ(cwd(), start_dir + "/GAMES/NEW");
    ASSERT_EQ(dos_change_dir(".."), 0);
    EXPECT_EQ(cwd(), start_dir + "/GAMES");
}

// The destination entered as the interactive run enters it, then swapped for a link to another
// folder between two files, with the host's writer carrying the writes: the next file, by the
// run's absolute path, goes into the directory entered (moved away now), never into the other.
TEST_F(DosHostTest, TheEnteredDestinationIsHeldAcrossASwapForALink) {
    ASSERT_EQ(dos_make_dir("\\DEST"), 0);
    ASSERT_EQ(mkdir((start_dir + "/other").c_str(), 0777), 0);
    ASSERT_EQ(dos_change_dir("C:\\DEST"), 0);
    char current[16];
    ASSERT_EQ(dos_current_dir(current, sizeof current), 0);
    const std::string prefix = "C:\\" + std::string(current) + "\\";
    for (const char* name : {"ONE.TXT", "TWO.TXT"}) {
        if (std::string(name) == "TWO.TXT") {
            ASSERT_EQ(rename((start_dir + "/DEST").c_str(), (start_dir + "/moved").c_str()), 0);
            ASSERT_EQ(symlink("other", (start_dir + "/DEST").c_str()), 0);
        }
        DosHandle h = dos_create((prefix + name).c_str(), 0);
        ASSERT_GE(h, 0) << name;
        EXPECT_EQ(dos_write(h, name, 3), 3);
        EXPECT_EQ(dos_close(h), 0);
    }
    EXPECT_TRUE(is_dir(start_dir + "/moved"));
    std::ifstream two(start_dir + "/moved/TWO.TXT");
    std::string text;
    two >> text;
    EXPECT_EQ(text, "TWO");
    std::ifstream other(start_dir + "/other/TWO.TXT");
    EXPECT_FALSE(other.good());
}

TEST_F(DosHostTest, NamesMatchCaseInsensitivelyAndTranslateFromTheCodePage) {
    std::ofstream(start_dir + "/ReadMe.Txt") << "hi";
    DosHandle h = dos_open_read("README.TXT");
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_file_length(h), 2);
    dos_close(h);
    ASSERT_EQ(dos_make_dir("\\\x9A"
                           "BER"),
              0);
    EXPECT_TRUE(is_dir(start_dir + "/\u00DC"
                                   "BER"));
    EXPECT_EQ(dos_create("A*B.TXT", 0), -1);
    EXPECT_EQ(dos_make_dir("A:B"), -1);
}

TEST_F(DosHostTest, ProgramPathIsTheRunningExecutable) {
    char path[4096];
    ASSERT_EQ(dos_program_path(path, sizeof path), 0);
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_STREQ(path, self);
    DosHandle h = dos_open_read(path);
    EXPECT_GE(h, 0);
    dos_close(h);
    EXPECT_EQ(dos_program_path(path, 4), -1);
}

TEST_F(DosHostTest, FreeSpaceComesFromStatvfsIn64Bits) {
    struct statvfs info;
    ASSERT_EQ(statvfs(start_dir.c_str(), &info), 0);
    std::int64_t expected = static_cast<std::int64_t>(info.f_bavail) * info.f_frsize;
    // Other programs write too: the two readings agree within a few megabytes.
    EXPECT_NEAR(static_cast<double>(dos_free_bytes(0)), static_cast<double>(expected), 64e6);
    // The current drive and C: by number name the same place (read twice, so again within a
    // few megabytes).
    EXPECT_NEAR(static_cast<double>(dos_free_bytes(0)),
                static_cast<double>(dos_free_bytes(drive_c + 1)), 64e6);
}

// A small file system mounted inside C: is where the files go once the installer has moved
// into the destination: its room is what counts, not the start directory's.
TEST_F(DosHostTest, FreeSpaceIsThatOfTheCurrentDirectorysFileSystem) {
    const std::string small = start_dir + "/SMALL";
    ASSERT_EQ(mkdir(small.c_str(), 0777), 0);
    if (mount("sfxkit-test", small.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (" << std::strerror(errno)
                     << "); run as root to try the free space of a mounted file system";
    std::int64_t outside = dos_free_bytes(0);
    EXPECT_EQ(dos_change_dir("C:\\SMALL"), 0);
    std::int64_t inside = dos_free_bytes(0);
    EXPECT_EQ(dos_change_dir("C:\\"), 0);
    umount(small.c_str()); // before any assertion can leave it mounted
    EXPECT_LE(inside, 256 * 1024);
    EXPECT_GT(inside, 0);
    EXPECT_NE(inside, outside);
}

TEST_F(DosHostTest, FileTimesAreSetOnAHandleOpenForReading) {
    std::ofstream(start_dir + "/T.TXT") << "x";
    struct stat before;
    ASSERT_EQ(stat((start_dir + "/T.TXT").c_str(), &before), 0);
    DosHandle h = dos_open_read("T.TXT");
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_set_file_time(h, 24 << 11, 0x0021), -1); // hour 24 on 1980-01-01
    EXPECT_EQ(dos_set_file_time(h, 0x0000, 0x0000), -1);   // month 0
    struct stat same;
    ASSERT_EQ(stat((start_dir + "/T.TXT").c_str(), &same), 0);
    EXPECT_EQ(same.st_mtime, before.st_mtime);
    // 1994-07-14 13:37:42
    EXPECT_EQ(dos_set_file_time(h, 13 << 11 | 37 << 5 | 21, 14 << 9 | 7 << 5 | 14), 0);
    dos_close(h);
    struct stat after;
    ASSERT_EQ(stat((start_dir + "/T.TXT").c_str(), &after), 0);
    struct tm local {};
    localtime_r(&after.st_mtime, &local);
    EXPECT_EQ(local.tm_year, 94);
    EXPECT_EQ(local.tm_hour, 13);
    EXPECT_EQ(local.tm_sec, 42);
}

// Files made by dos_create are written by a second thread: a write it takes can still fail
// (a file size limit here, as a full disk would), and the close says so. Until then nothing
// is replaced, the failed file gets no stamp, and a new name can still be made.
TEST_F(DosHostTest, AWriteThatFailsBesideTheCallerShowsAtTheClose) {
    std::ofstream(start_dir + "/KEPT.TXT") << "the user's own";
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 10000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<char> chunk(8192, 'x');
    DosHandle cut = dos_create("CUT.TXT", 0x8000 | 0700);
    ASSERT_GE(cut, 0);
    EXPECT_EQ(dos_write(cut, chunk.data(), 8192), 8192);
    dos_write(cut, chunk.data(), 8192); // taken, or refused once the first failure is known
    dos_set_file_time(cut, 0x4BD5, 0x2D21);
    EXPECT_EQ(dos_create("KEPT.TXT", 0), -1) << "replaced after a write that failed";
    DosHandle fresh = dos_create("FRESH.TXT", 0);
    EXPECT_GE(fresh, 0);
    EXPECT_EQ(dos_write(fresh, "ok", 2), 2);
    EXPECT_EQ(dos_close(cut), dos_close_disk_full);
    EXPECT_EQ(dos_close(fresh), 0);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);

    struct stat info {};
    ASSERT_EQ(stat((start_dir + "/CUT.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 10000);
    EXPECT_GT(info.st_mtime, time_t(1000000000)) << "the cut file got the entry's date";
    std::ifstream kept(start_dir + "/KEPT.TXT");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "the user's own");
    std::ifstream fresh_in(start_dir + "/FRESH.TXT");
    std::getline(fresh_in, text);
    EXPECT_EQ(text, "ok");
}

// What the writer thread's calls meet on a file system that refuses them (a FUSE mount that
// fails the flush at close, one that refuses time stamps): dos_close tells each, after the
// writes it took, and no longer as success.
long failing_call_number;
long failing_system_call(long number, long a, long b, long c, long d) {
    if (number == failing_call_number) return -EIO;
    long result = syscall(number, a, b, c, d);
    return result < 0 ? -errno : result;
}

TEST_F(DosHostTest, ACloseOrStampTheSystemRefusesIsToldByTheClose) {
    const struct {
        const char* name;
        long call;
        int closed;
    } cases[] = {
        {"the close fails", SYS_close, dos_close_failed},
        {"the stamp is refused", SYS_utimensat, dos_close_stamp_failed},
        {"a write fails", SYS_write, dos_close_write_failed},
        {"nothing fails", -1, 0},
    };
    long (*saved)(long, long, long, long, long) = writer_system_call;
    // Closed, or handed over and its result taken later.
    for (bool later : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (later ? ", later" : ""));
            failing_call_number = c.call;
            writer_system_call = failing_system_call;
            DosHandle h = dos_create("REFUSED.TXT", 0);
            ASSERT_GE(h, 0);
            dos_write(h, "bytes", 5);
            dos_set_file_time(h, 0x4BD5, 0x2D21);
            if (later) {
                dos_file_complete(h);
                int ticket = dos_close_later(h);
                EXPECT_GT(ticket, 0) << "handed to the writer";
                EXPECT_EQ(dos_close_result(ticket), c.closed);
            } else {
                EXPECT_EQ(dos_close(h), c.closed);
            }
            writer_system_call = saved;
            if (c.call == SYS_close) ::close(h); // the failing stand-in left it open
            std::remove((start_dir + "/REFUSED.TXT").c_str());
        }
}

// A signal that ends the run removes the file being written, so at no moment may a new file
// stand there without its note: a handler that came between the create and the note would
// leave it behind, empty. Signals are sent without a pause while files are made; each
// handler looks for a file that is there but not noted.
// A signal that ends the run keeps a file only once the installer has said it is whole and the
// writes taken for it are carried out: a stamp alone (a damaged file given its date) is not
// enough, nor is the word without the writes.
TEST_F(DosHostTest, AFileIsWholeOnceSaidCompleteAndWritten) {
    DosHandle h = dos_create("A.TXT", 0);
    ASSERT_GE(h, 0);
    const int slot = writer_slot(h);
    ASSERT_NE(slot, writer_at_once);
    ASSERT_EQ(dos_write(h, "abc", 3), 3);
    EXPECT_TRUE(writer_file_incomplete(slot));
    dos_set_file_time(h, 0x4BD5, 0x52CF);
    writer_wait(slot);
    EXPECT_TRUE(writer_file_incomplete(slot)) << "stamped, never said whole";
    dos_file_complete(h);
    writer_wait(slot);
    EXPECT_FALSE(writer_file_incomplete(slot));
    EXPECT_EQ(dos_close(h), 0);
}

volatile sig_atomic_t unnoted_seen;
const char* watched_path;

void look_for_an_unnoted_file(int) {
    int saved_errno = errno; // a handler must leave errno as it found it
    struct stat st;
    bool noted = writer_file[0].fd_plus_one != 0 || writer_file[1].fd_plus_one != 0;
    if (!noted && stat(watched_path, &st) == 0) unnoted_seen = 1;
    errno = saved_errno;
}

TEST_F(DosHostTest, NoSignalFindsACreatedFileWithoutItsNote) {
    const std::string path = start_dir + "/NEW.TXT";
    watched_path = path.c_str();
    unnoted_seen = 0;
    struct sigaction action {
    }, saved{};
    action.sa_handler = look_for_an_unnoted_file;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    const pthread_t main_thread = pthread_self();
    std::atomic<bool> done{false};
    std::thread sender([&] {
        while (!done) pthread_kill(main_thread, SIGUSR1);
    });
    for (int i = 0; i < 500 && !unnoted_seen; ++i) {
        DosHandle h = dos_create("NEW.TXT", 0);
        ASSERT_GT(h, 0);
        // The close and the removal are this test's own steps: no signal between them.
        pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
        dos_close(h);
        std::remove(path.c_str());
        pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
    }
    done = true;
    sender.join();
    sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_EQ(unnoted_seen, 0) << "a signal came between a create and its note";
}

} // namespace
