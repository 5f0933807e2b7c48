// Exports into the Downloads folder and showing files, in a private home:
// its own user-dirs.dirs, a default folder handler that writes down what it
// was asked to open, and a stand-in file manager on the session bus that
// records what it was asked to show.
#include "tools/downloads.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "testing/temp_dir.h"
#include "tools/exports.h"

namespace fs = std::filesystem;
using vc::testing::read_file;
using vc::testing::write_file;

namespace {

// Both paths are set once in main and shared by the tests, so the fixtures must clear what earlier
// tests left below them.
fs::path g_home;
fs::path g_opened_log;

fs::path downloads() { return g_home / "Dl"; }

// Points XDG_DOWNLOAD_DIR at `relative` below the home, or removes the line.
void set_user_dirs(const std::string &download_line) {
  // The temporary stream truncates the old file and closes at the end of the statement, so the new
  // text is on disk before the next lookup reads it.
  std::ofstream(g_home / ".config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" << download_line;
}

// Each test starts with neither possible folder present and with the entry pointing at downloads()
// again, since some tests point it elsewhere. A test that needs the folder beforehand must create
// it.
struct DownloadsFolder : ::testing::Test {
  void SetUp() override {
    fs::remove_all(downloads());
    fs::remove_all(g_home / "Downloads");
    set_user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n");
  }
};

// Sorted because directory iteration has no fixed order. The folder must exist, or the iterator
// throws.
std::vector<std::string> names_in(const fs::path &folder) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileNames, CleanedToOnePlainName) {
  struct Case {
    std::string requested, cleaned;
  };
  // Traces worth knowing: "../../etc/passwd" first becomes ".._.._etc_passwd", then loses only its
  // outer dots, giving "_.._etc_passwd". ". .x" loses its first dot and then the space, so the
  // second dot stays in front. The string with a NUL needs its length of 8 spelled out, or it
  // would end after "nul".
  const Case cases[] = {
      {"report.json", "report.json"},
      {"a/b:c?.txt", "a_b_c_.txt"},
      {"tab\there\nline", "tab_here_line"},
      {"x\x7f" "y\xc2\x85z", "x_y_z"},  // DEL and the C1 control NEL
      {std::string("nul\0byte", 8), "nul_byte"},
      {".env", "env"},
      {"notes...", "notes"},
      {"notes . ", "notes"},
      {"", "export.bin"},
      {"   ", "export.bin"},
      {".", "export.bin"},
      {"..", "export.bin"},
      {"...", "export.bin"},
      {"../x", "_x"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"C:\\x", "C__x"},
      {". .x", ".x"},
      {"\u3000Caf\u00e9 \u2603.md\u00a0", "Caf\u00e9 \u2603.md"},
      {"<\"*|>", "_____"},
  };
  for (const Case &c : cases) EXPECT_EQ(vc::tools::clean_file_name(c.requested), c.cleaned) << c.requested;
}

TEST(FileNames, NumberedVariants) {
  // The number goes before the last extension only. The names ".x" and "x." below have their one
  // dot at an edge, so the number follows the whole name.
  EXPECT_EQ(vc::tools::numbered_file_name("report.json", 2), "report (2).json");
  EXPECT_EQ(vc::tools::numbered_file_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(vc::tools::numbered_file_name("README", 3), "README (3)");
  EXPECT_EQ(vc::tools::numbered_file_name(".x", 2), ".x (2)");
  EXPECT_EQ(vc::tools::numbered_file_name("x.", 2), "x. (2)");
  EXPECT_EQ(vc::tools::numbered_file_name("a", 9999), "a (9999)");
}

TEST(FileNames, SanitizeSkipsWhatExists) {
  vc::testing::TempDir dir;
  EXPECT_EQ(vc::tools::sanitize_file_name(dir.path(), "a.txt"), dir / "a.txt");
  dir.write("a.txt");
  fs::create_directory(dir / "a (2).txt");                  // a folder counts as taken
  fs::create_symlink(dir / "nowhere", dir / "a (3).txt");  // so does a dangling link
  // The request is trimmed to "a.txt" first. That name is a file, variant 2 a folder and variant 3
  // a link to nothing, so 4 is the first free one.
  EXPECT_EQ(vc::tools::sanitize_file_name(dir.path(), " a.txt "), dir / "a (4).txt");
  EXPECT_FALSE(fs::exists(dir / "a (4).txt"));  // chosen, not created
}

TEST_F(DownloadsFolder, ResolvedFromUserDirsAtEveryCall) {
  EXPECT_EQ(*vc::tools::resolve_downloads_folder(), downloads().string());
  set_user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/Elsewhere\"\n");
  // Fails if the lookup relies on GLib's cached directories, which would still hold the folder
  // from the call above.
  EXPECT_EQ(*vc::tools::resolve_downloads_folder(), (g_home / "Elsewhere").string());
  // (A home without the entry gives $HOME/Downloads: see the command tests,
  // which start a fresh program; GLib keeps a removed entry's old value for
  // the rest of a run.)
}

TEST_F(DownloadsFolder, SavesNeverReplaceAFile) {
  const std::string payload = vc::base64_encode(std::string_view("{}"));
  const std::string requests[] = {"report.json", "report.json", "report.json", "archive.tar.gz", "archive.tar.gz",
                                  "README", "README", "", "..", "../x"};
  // Matches `requests` by index, and the order matters because each save sees the files of the
  // ones before. Both "" and ".." clean to "export.bin", so the second of them gets "export
  // (2).bin".
  const std::string expected[] = {"report.json", "report (2).json", "report (3).json", "archive.tar.gz",
                                  "archive.tar (2).gz", "README", "README (2)", "export.bin", "export (2).bin", "_x"};
  for (std::size_t i = 0; i < std::size(requests); ++i) {
    auto saved = vc::tools::save_export_to_downloads(requests[i], payload);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, (downloads() / expected[i]).string());
    EXPECT_EQ(read_file(*saved), "{}");
  }
  // A missing Downloads folder is made again, parents and all.
  set_user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/Dl/deep/er\"\n");
  // White space around the base64 text is expected to be accepted. Here both "deep" and "er" are
  // missing below the Downloads folder.
  auto saved = vc::tools::save_export_to_downloads("a.txt", " " + payload + "\r\n");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved, (downloads() / "deep/er/a.txt").string());
}

TEST_F(DownloadsFolder, PlantedLinksAreNeverFollowed) {
  fs::create_directories(downloads());
  const fs::path victim = g_home / "victim.txt";
  write_file(victim, "keep");
  fs::create_symlink(victim, downloads() / "notes.md");
  // This link's target does not exist, so a check that follows links would call the name free, and
  // a create that follows them would make the target.
  fs::create_symlink(g_home / "missing-target", downloads() / "notes (2).md");
  auto saved = vc::tools::save_export_to_downloads("notes.md", vc::base64_encode(std::string_view("new")));
  ASSERT_TRUE(saved.ok()) << saved.error();
  // Exclusive creation fails with EEXIST on both links, whether or not their targets exist, so the
  // third name is used.
  EXPECT_EQ(*saved, (downloads() / "notes (3).md").string());
  EXPECT_EQ(read_file(victim), "keep");
  EXPECT_FALSE(fs::exists(g_home / "missing-target"));
}

TEST_F(DownloadsFolder, PayloadAndSizeChecksComeFirst) {
  // No folder can be made below /proc, so the error text shows how far a save got: a payload error
  // here means the payload was checked before the folder was touched.
  set_user_dirs("XDG_DOWNLOAD_DIR=\"/proc/no-such/Dl\"\n");  // a save would fail to make the folder
  struct Case {
    std::string payload, message;
  };
  // In "QR==" the R stands for 17, binary 010001. One byte needs only its top two bits, and the
  // remaining 0001 is not zero; "QQ==" would leave 0000. The empty payload is valid base64 for no
  // bytes, so that case gets as far as the folder.
  const Case cases[] = {
      {"AAA", "Invalid base64 payload: "},
      {"AA AA===", "Invalid base64 payload: "},
      {"QQ==\nQQ==", "Invalid base64 payload: "},
      {"QR==", "Invalid base64 payload: "},  // unused bits not zero
      {"", "Failed to create downloads folder: "},
  };
  for (const Case &c : cases) {
    auto saved = vc::tools::save_export_to_downloads("x.bin", c.payload);
    ASSERT_FALSE(saved.ok()) << c.payload;
    // With position 0, rfind can match only at the start, so this checks a prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(saved.error().rfind(c.message, 0), 0u) << saved.error();
  }
}

TEST_F(DownloadsFolder, SizeLimitExactlyAtAndOneOver) {
  const std::string at(vc::tools::kExportSizeLimit, 'x');
  auto saved = vc::tools::save_export_to_downloads("big.bin", vc::base64_encode(at));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(fs::file_size(*saved), vc::tools::kExportSizeLimit);
  // Removed so that the empty listing at the end proves that the refused export left no file. The
  // folder itself stays, which names_in needs.
  fs::remove(*saved);
  auto over = vc::tools::save_export_to_downloads("big.bin", vc::base64_encode(at + "y"));
  ASSERT_FALSE(over.ok());
  // The limit is 120 * 1024 * 1024 = 125829120 bytes, and the added "y" makes it one more. The
  // count is of decoded bytes, not of base64 text.
  EXPECT_EQ(over.error(), "Export too large (125829121 bytes). Limit is 125829120 bytes.");
  EXPECT_TRUE(names_in(downloads()).empty());
}

TEST_F(DownloadsFolder, WriteFailureNamesTheSystemError) {
  fs::create_directories(downloads());
  ::chmod(downloads().c_str(), 0500);
  // Mode 0500 still lets the folder be opened and searched, so it is the file's creation that
  // fails. That error is not EEXIST, so no numbered variants are tried. The mode is put back
  // before a skip or failed assertion can leave the test.
  auto saved = vc::tools::save_export_to_downloads("a.txt", "");
  ::chmod(downloads().c_str(), 0700);
  // Permission bits do not hold root back, so the save would succeed there.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Failed to write export: Permission denied (os error 13)");
}

TEST_F(DownloadsFolder, AllVariantsTakenIsRefusedNotOverwritten) {
  fs::create_directories(downloads());
  write_file(downloads() / "n", "0");
  // Together with the plain "n" this takes all 9999 names, so write_new_file runs out of its loop
  // and reports EEXIST itself.
  for (int n = 2; n <= 9999; ++n) write_file(downloads() / vc::tools::numbered_file_name("n", n), "0");
  auto saved = vc::tools::save_export_to_downloads("n", vc::base64_encode(std::string_view("new")));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Failed to write export: File exists (os error 17)");
  // The last variant is the path sanitize_file_name falls back to when all are taken, so its
  // content shows that nothing was written over it.
  EXPECT_EQ(read_file(downloads() / "n (9999)"), "0");
}

// A stand-in for the file manager: owns org.freedesktop.FileManager1 on its
// own connection to the session bus and records every call.
class FakeFileManager {
 public:
  FakeFileManager() {
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Without a bus address no thread starts, the pointers stay null and running() is false, which
    // the test takes as its cue to skip.
    if (address == nullptr) return;
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::mutex m;
    std::unique_lock lock(m);
    std::condition_variable ready;
    bool started = false;
    thread_ = std::thread([&] {
      // GDBus delivers calls to an object in the context that was the thread's default when the
      // object was registered. Pushing this one first makes on_call run in this thread's loop.
      g_main_context_push_thread_default(context_);
      connection_ = g_dbus_connection_new_for_address_sync(
          address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      if (connection_ != nullptr) {
        GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'>"
            "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
            "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
            "</interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
        // Registered before the name is requested, so that a caller who finds the name also finds
        // the object behind it.
        g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1", info->interfaces[0],
                                          &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        GVariant *r = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (r != nullptr) {
          guint32 code = 0;
          g_variant_get(r, "(u)", &code);
          // The bus answers 1 when the caller has become the name's primary owner. Any other
          // answer, as when a real file manager holds the name, leaves owned_ false.
          owned_ = code == 1;
          g_variant_unref(r);
        }
      }
      {
        std::lock_guard l(m);
        started = true;
      }
      ready.notify_one();
      g_main_loop_run(loop_);
      if (connection_ != nullptr) {
        // Closing the connection gives the name back to the bus. The destructor joins this thread,
        // so the name is released before a later test looks for a file manager.
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
      }
      g_main_context_pop_thread_default(context_);
    });
    // Waits until the thread has tried to get the name, so running() has its final answer once
    // construction ends. The predicate covers a notification that comes before the wait.
    ready.wait(lock, [&] { return started; });
  }
  ~FakeFileManager() {
    if (thread_.joinable()) {
      g_main_loop_quit(loop_);
      thread_.join();
    }
    // Only after the join, as the thread uses the loop and its context until it ends.
    if (loop_ != nullptr) g_main_loop_unref(loop_);
    if (context_ != nullptr) g_main_context_unref(context_);
  }
  // Needs no lock: owned_ is last written before `started` is set under the mutex that the
  // constructor waits on. calls_ keeps changing afterwards and so has mutex_.
  bool running() const { return owned_; }
  std::vector<std::string> calls() {
    std::lock_guard l(mutex_);
    return calls_;
  }

 private:
  static void on_call(GDBusConnection *, const char *, const char *, const char *, const char *method,
                      GVariant *parameters, GDBusMethodInvocation *invocation, gpointer self) {
    auto *fake = static_cast<FakeFileManager *>(self);
    GVariantIter *uris = nullptr;
    const char *startup = nullptr;
    // The "&s" borrows the startup string from `parameters`, so it is not freed, while "as"
    // allocates an iterator that must be.
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    std::string line = method;
    const char *uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) line += std::string(" ") + uri;
    g_variant_iter_free(uris);
    {
      std::lock_guard l(fake->mutex_);
      fake->calls_.push_back(line);
    }
    // Replies only after the call is recorded, so a caller that waits for the reply finds it in
    // calls(). The null value is an empty reply, as neither method has out arguments.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GMainContext *context_ = nullptr;
  GMainLoop *loop_ = nullptr;
  GDBusConnection *connection_ = nullptr;
  std::thread thread_;
  bool owned_ = false;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

std::string uri_of(const fs::path &p) {
  // The path must be absolute, since GLib returns null for a relative one. Characters such as
  // spaces are escaped: "a file.txt" ends as "a%20file.txt".
  char *uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
  std::string out(uri);
  g_free(uri);
  return out;
}

// What the default folder handler was asked to open, waiting for `count`
// lines (it runs as a child of its own).
std::vector<std::string> opened(std::size_t count) {
  std::vector<std::string> lines;
  // Polls for up to 200 * 20 ms = 4 seconds, reading the whole log anew each time. When time runs
  // out it returns the lines there are, so the caller's comparison shows what did arrive. A count
  // of 0 looks once without waiting.
  for (int i = 0; i < 200; ++i) {
    lines.clear();
    std::ifstream in(g_opened_log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lines;
}

struct Reveal : DownloadsFolder {
  void SetUp() override {
    // An override replaces the base version, so the Downloads set-up has to be called by name.
    DownloadsFolder::SetUp();
    // Otherwise opened() would count lines written by earlier tests.
    fs::remove(g_opened_log);
    fs::remove_all(g_home / "docs");
    write_file(g_home / "docs/a file.txt", "x");
  }
};

TEST_F(Reveal, FileManagerShowsFilesAndFolders) {
  FakeFileManager fm;
  if (!fm.running()) GTEST_SKIP() << "no session bus";
  const fs::path docs = g_home / "docs";
  EXPECT_TRUE(vc::tools::open_path_parent((docs / "a file.txt").string()).ok());
  EXPECT_TRUE(vc::tools::open_path_parent("  " + docs.string() + "\t").ok());
  EXPECT_TRUE(vc::tools::open_path_parent((docs / "missing.txt").string()).ok());
  // SetUp removed the folder, and open_downloads_folder refuses a missing one.
  fs::create_directories(downloads());
  EXPECT_TRUE(vc::tools::open_downloads_folder().ok());
  // A file is shown as an item, a folder as itself even with white space around its path, and a
  // missing file by way of its parent folder.
  EXPECT_EQ(fm.calls(), (std::vector<std::string>{"ShowItems " + uri_of(docs / "a file.txt"),
                                                  "ShowFolders " + uri_of(docs), "ShowFolders " + uri_of(docs),
                                                  "ShowFolders " + uri_of(downloads())}));
  // The fallback handler must stay unused when a file manager answers.
  EXPECT_TRUE(opened(0).empty());
}

TEST_F(Reveal, WithoutAFileManagerTheFolderOpensWithItsHandler) {
  const fs::path docs = g_home / "docs";
  // No FakeFileManager exists here, so nothing of this test answers on the bus. The file's parent
  // and the folder itself both come to `docs`, hence two equal lines in the log.
  EXPECT_TRUE(vc::tools::open_path_parent((docs / "a file.txt").string()).ok());
  EXPECT_TRUE(vc::tools::open_path_parent(docs.string()).ok());
  // The handler is given the folder (as a local path).
  EXPECT_EQ(opened(2), (std::vector<std::string>{docs.string(), docs.string()}));
}

TEST_F(Reveal, RefusalsComeBeforeAnythingOpens) {
  struct Case {
    std::string path, message;
  };
  // White space alone counts as empty. The other two paths name a missing file whose parent folder
  // is missing too, or that has no folder part at all.
  const Case cases[] = {
      {"", "Path is empty"},
      {" \t\n", "Path is empty"},
      {(g_home / "nowhere/missing.txt").string(), "Folder could not be opened"},
      {"missing-bare-name.txt", "Folder could not be opened"},
  };
  for (const Case &c : cases) {
    auto shown = vc::tools::open_path_parent(c.path);
    ASSERT_FALSE(shown.ok()) << c.path;
    EXPECT_EQ(shown.error(), c.message);
  }
  auto shown = vc::tools::open_downloads_folder();  // SetUp removed it
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error(), "Downloads folder path does not exist");
  // A refused request must not create the folder as a side effect.
  EXPECT_FALSE(fs::exists(downloads()));
}

}  // namespace

// The tests' desktop: a private home, set before anything reads the XDG
// folders, whose only handler for folders writes each address to a file.
int main(int argc, char **argv) {
  static vc::testing::TempDir root;
  g_home = root.path();
  fs::create_directories(g_home / ".config");
  fs::create_directories(g_home / "data/applications");
  // Stays empty and stands in for the system-wide data and configuration folders below, so that
  // handlers and defaults installed on the machine play no part.
  fs::create_directories(g_home / "system");
  g_opened_log = g_home / "opened.txt";
  const fs::path script = g_home / "opener.sh";
  // Appends its first argument as one line, the form opened() reads. Quoting "$1" keeps a path
  // with spaces whole.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << g_opened_log.string() << "'\n";
  // The desktop entry runs the script directly, so it must be executable.
  fs::permissions(script, fs::perms::owner_all);
  std::ofstream(g_home / "data/applications/vc-test-folders.desktop")
      << "[Desktop Entry]\nType=Application\nName=Folders\nNoDisplay=true\nExec=" << script.string()
      << " %u\nMimeType=inode/directory;\n";
  // Makes the entry above the default for folders; its file name here must match the one written
  // there.
  std::ofstream(g_home / ".config/mimeapps.list") << "[Default Applications]\ninode/directory=vc-test-folders.desktop\n";
  // GLib remembers the home and XDG folders from their first use, so these must be set before a
  // test calls into it.
  setenv("HOME", g_home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_home / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (g_home / "data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (g_home / "system").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (g_home / "system").c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
