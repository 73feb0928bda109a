// The one writer for whole files, the copy kept of a broken file, and the edit lock.
#include "common/files.hpp"

#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Each test works in a temporary folder of its own, so names such as shared.json can come back in
// several tests without one seeing the files of another.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::make_temp_dir("cv-files"); }
  void TearDown() override {
    // The error_code form keeps a failed removal from throwing out of the clean-up.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    // The mask drops the file type and keeps the permission bits along with setuid, setgid and
    // sticky. If stat fails, the zeroed struct gives mode 0, which equals none of the modes
    // expected below.
    return st.st_mode & 07777;
  }
  fs::path dir_;
};

// Writers that share no lock at all (two programs, say) each succeed, never touch one
// another's temporary file, and a reader always finds one writer's whole content.
TEST_F(FilesTest, UnlockedWritersNeverFailNorTear) {
  const fs::path target = dir_ / "shared.json";
  constexpr int kWriters = 8;
  std::vector<std::string> contents;
  // Writer w repeats one letter to a length of its own: w = 2 gives 22000 times 'c'. The first
  // letter then names the writer, and the length shows whether its text is complete.
  for (int w = 0; w < kWriters; ++w) contents.push_back(std::string(20000 + 1000 * w, static_cast<char>('a' + w)));
  // The file has to be there before the reader starts, because the reader counts a missing file as
  // torn.
  ASSERT_TRUE(files::write_atomic(target, contents[0]));

  std::atomic<int> writers_left{kWriters};
  std::atomic<int> failures{0}, torn{0};
  std::thread reader([&] {
    while (writers_left.load() > 0) {
      auto text = files::read_file(target);
      // The order matters: front() needs a text that is there and not empty. A mix of 'a' and 'c'
      // fails the search for a differing letter, and 21000 times 'c' fails the length check, since
      // that writer's text has 22000.
      if (!text || text->empty() || text->find_first_not_of(text->front()) != std::string::npos ||
          text->size() != contents[static_cast<std::size_t>(text->front() - 'a')].size()) {
        ++torn;
      }
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int k = 0; k < 50; ++k) {
        if (!files::write_atomic(target, contents[static_cast<std::size_t>(w)], 0640)) ++failures;
      }
      // Counted down only after all 50 writes, so the reader keeps checking until the last writer
      // is done and then leaves its loop.
      --writers_left;
    });
  }
  for (auto& t : writers) t.join();
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  // Every threaded write asks for 0640, so the mode is the same whichever of them came last.
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_TRUE(testing::temporary_files(target).empty());
}

TEST_F(FilesTest, ModeIsTheOneAskedForWhateverTheUmask) {
  // The umask belongs to the whole process and is put back below. With 0077, a file simply created
  // with 0644 would end up as 0600, so the mode has to be set apart from creation.
  const mode_t old_umask = ::umask(0077);
  const fs::path target = dir_ / "shared.json";
  // EXPECT and not ASSERT: a failure must still reach the call that restores the umask.
  EXPECT_TRUE(files::write_atomic(target, "one", 0644));
  EXPECT_EQ(mode_of(target), 0644u);
  ::umask(0);
  EXPECT_TRUE(files::write_atomic(target, "two", 0600));
  ::umask(old_umask);
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(read_text(target), "two");
}

TEST_F(FilesTest, FailedWriteLeavesNoTrace) {
  const fs::path target = dir_ / "folder-in-the-way";
  // A file cannot take the place of a folder. The inner folder shows that the failed write did not
  // clear the target first.
  fs::create_directories(target / "inside");
  auto written = files::write_atomic(target, "text");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Is a directory");
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_TRUE(testing::temporary_files(target).empty());
  // Missing parent folders are reported as an error and are not created.
  auto missing = files::write_atomic(dir_ / "no-such-folder" / "file", "text");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(FilesTest, KeptAsideCopiesAreOwnerOnlyAndNeverReplaced) {
  const fs::path target = dir_ / "config.json";
  write_text(target, "{first");
  // The original is readable by others, so 0600 on the copies shows that they do not inherit its
  // mode.
  fs::permissions(target, fs::perms(0644));
  auto first = files::keep_aside(target);
  ASSERT_TRUE(first) << first.error();
  write_text(target, "{second");
  auto second = files::keep_aside(target);
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second) << "a second copy within the same second gets its own name";
  // Read only after the second copy was made, so a first copy that had been overwritten would show
  // "{second" here.
  EXPECT_EQ(read_text(*first), "{first");
  EXPECT_EQ(read_text(*second), "{second");
  EXPECT_EQ(mode_of(*first), 0600u);
  EXPECT_EQ(mode_of(*second), 0600u);

  auto gone = files::keep_aside(dir_ / "missing.json");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "No such file or directory");
}

// Two holders of the same lock file take turns, in one process as between processes.
// A dotfile manager's link stays a link: the file it leads to (through a chain of links,
// relative or absolute) takes the new content.
TEST_F(FilesTest, WritingThroughASymbolicLinkReplacesItsTarget) {
  write_text(dir_ / "dotfiles" / "config.json", "old");
  fs::create_directories(dir_ / "app");
  // A relative link counts from the folder that holds it, here app, and not from the working
  // directory. The chain runs from app/config.json over app/middle.json to dotfiles/config.json.
  fs::create_symlink("../dotfiles/config.json", dir_ / "app" / "middle.json");
  fs::create_symlink(dir_ / "app" / "middle.json", dir_ / "app" / "config.json");
  ASSERT_TRUE(files::write_atomic(dir_ / "app" / "config.json", "new", 0600));
  // Renaming a new file onto the path as given would turn the link into a plain file and leave
  // "old" in dotfiles.
  EXPECT_TRUE(fs::is_symlink(dir_ / "app" / "config.json"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "app" / "middle.json"));
  EXPECT_EQ(read_text(dir_ / "dotfiles" / "config.json"), "new");
  EXPECT_EQ(mode_of(dir_ / "dotfiles" / "config.json"), 0600u);
  // A link to a file not there yet: the file is made where the link points.
  fs::create_symlink("../dotfiles/state.json", dir_ / "app" / "state.json");
  ASSERT_TRUE(files::write_atomic(dir_ / "app" / "state.json", "{}"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "app" / "state.json"));
  EXPECT_EQ(read_text(dir_ / "dotfiles" / "state.json"), "{}");
}

TEST_F(FilesTest, OnlyRegularFilesAreOpenedForReading) {
  write_text(dir_ / "plain.txt", "0123456789");
  // Opening a pipe for reading normally blocks until a writer comes, and /dev/zero has no end, so
  // reading either like a file could hang.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero");
  fs::create_symlink("plain.txt", dir_ / "link.txt");
  // The rule is about the file reached: a link to a regular file is followed.
  EXPECT_EQ(files::read_file(dir_ / "link.txt"), std::string("0123456789"));
  for (const char* name : {"pipe", "zero", "."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(files::open_regular(dir_ / name).error(), files::kNotRegularFile);
    EXPECT_EQ(files::read_file(dir_ / name).error(), files::kNotRegularFile);
  }
  EXPECT_FALSE(files::open_regular(dir_ / "missing"));
  // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9. The prefix reader
  // below cuts the text instead of failing, and a limit past the end gives the whole file.
  EXPECT_EQ(files::read_file(dir_ / "plain.txt", 10), std::string("0123456789"));
  EXPECT_EQ(files::read_file(dir_ / "plain.txt", 9).error(), "file too large");
  EXPECT_EQ(files::read_file_prefix(dir_ / "plain.txt", 4), std::string("0123"));
  EXPECT_EQ(files::read_file_prefix(dir_ / "plain.txt", 40), std::string("0123456789"));
}

TEST_F(FilesTest, FileLockHoldersTakeTurns) {
  const fs::path lock_path = dir_ / "config.json.lock";
  auto first = files::FileLock::acquire(lock_path);
  ASSERT_TRUE(first) << first.error();
  std::atomic<bool> second_held{false};
  std::thread other([&] {
    auto second = files::FileLock::acquire(lock_path);
    ASSERT_TRUE(second) << second.error();
    second_held = true;
  });
  // The other thread cannot get the lock while it is held: wait until the kernel lists
  // its request on this file as blocked ("-> FLOCK ... :INODE ").
  struct stat st{};
  ASSERT_EQ(::stat(lock_path.c_str(), &st), 0);
  // The colon and the space enclose the number, so inode 123 matches neither 1234 nor 9123.
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  bool waiting = false;
  // The number of tries is bounded, so a lock that never blocks the second holder ends in a failed
  // check and not in an endless loop.
  for (int i = 0; i < 20000 && !waiting; ++i) {
    const std::string locks = read_text("/proc/locks");
    for (std::size_t at = locks.find("-> FLOCK"); at != std::string::npos && !waiting;
         at = locks.find("-> FLOCK", at + 1)) {
      const std::size_t end = locks.find('\n', at);
      waiting = locks.substr(at, end - at).find(inode) != std::string::npos;
    }
    if (!waiting) std::this_thread::yield();
  }
  EXPECT_TRUE(waiting) << "the second holder never waited";
  EXPECT_FALSE(second_held.load());
  *first = files::FileLock();  // release
  // The release has to come before this join, since the other thread stays inside acquire until
  // the lock is free.
  other.join();
  EXPECT_TRUE(second_held.load());
  EXPECT_EQ(mode_of(lock_path), 0600u);
}

}  // namespace
}  // namespace corvanthe
