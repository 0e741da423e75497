// The file selection dialog over real directories, and its lists.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "lib/error.h"
#include "lib/file_dialog.h"
#include "lib/mem.h"
#include "lib/pool.h"
#include "platform/conv_memory.h"
#include "tests/dialog/dialog_fixture.h"
#include "tests/support/io_fixtures.h"
#include "tests/support/png_read.h"

using io_fixtures::scratch_dir;
using io_fixtures::write_file;

static const std::string forty = "a_file_name_of_forty_characters_long.mod";

class file_dialog_test : public dialog_test {
protected:
    scratch_dir dir;
    list_box_record list{};
    file_name_store store;

    void SetUp() override {
        dialog_test::SetUp();
        ASSERT_EQ(forty.size(), 40u);
        for (const std::string &f : {std::string("b.mod"), std::string("A.mod"),
                                     std::string("MODEL.MOD"), forty, std::string("c.dat"),
                                     std::string(".hidden.mod")})
            write_file(dir / f, "x");
        for (const char *d : {"sub", ".git"}) mkdir((dir / d).c_str(), 0755);
        write_file(dir / "sub/inner.mod", "x");
        symlink((dir / "sub").c_str(), (dir / "link").c_str());
        symlink((dir / "nowhere").c_str(), (dir / "broken.mod").c_str());
    }
    void TearDown() override {
        if (dialog.parent) destroy_window(&dialog);
        list_free_items(&list);
        dialog_test::TearDown();
    }

    std::vector<std::string> items() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i <= list.last; i++) out.push_back(list.items[i]);
        return out;
    }

    // Runs the dialog from start with the keys and text queued by the script.
    bool run(std::string &path, const std::string &events,
             size_t max_length = FILE_DIALOG_MAX_PATH) {
        script(events);
        return file_dialog(path, "*.mod", "Select file from the list", "OK", max_length);
    }
};

TEST_F(file_dialog_test, lists_hold_whole_names_in_byte_order) {
    open_dialog();
    create_list_box(&list, 0, 10, 10, 200, 150);
    fill_file_lists(&list, store, dir.path, "*.mod");
    // Case kept, the extension matched in either case, the long name whole;
    // hidden files and broken links left out.
    EXPECT_EQ(items(), (std::vector<std::string>{"A.mod", "MODEL.MOD", forty, "b.mod"}));
    fill_file_lists(&list, store, dir.path, ".*");
    EXPECT_EQ(items(), std::vector<std::string>{".hidden.mod"});
    fill_file_lists(&list, store, dir.path, "*.dat");
    EXPECT_EQ(items(), std::vector<std::string>{"c.dat"});
    fill_file_lists(&list, store, dir.path, nullptr);
    EXPECT_EQ(items(), (std::vector<std::string>{"[..]", "[link]", "[sub]"}));
    EXPECT_EQ(list.selected, -1);
    EXPECT_EQ(list.top, 0);
    // At the root there is no parent entry.
    fill_file_lists(&list, store, "/", nullptr);
    ASSERT_GE(list.last, 0);
    EXPECT_NE(std::string(list.items[0]), "[..]");
    EXPECT_FALSE(store.failed);
}

TEST_F(file_dialog_test, a_list_that_cannot_be_filled_shows_the_error_item) {
    open_dialog();
    create_list_box(&list, 0, 10, 10, 200, 150);
    std::streamoff mark = dialog_trace_mark();
    fill_file_lists(&list, store, dir / "vanished", "*.mod");
    EXPECT_EQ(items(), std::vector<std::string>{"** ERROR **"});
    EXPECT_TRUE(store.failed);
    std::vector<std::string> trace = dialog_trace_since(mark);
    EXPECT_NE(std::find(trace.begin(), trace.end(), "status !Fatal i/o error"), trace.end());

    // Every allocation failing in turn: the error item and "Out of memory",
    // and nothing left allocated, until the list fills.
    list_free_items(&list);
    uint32_t live = conv_memory_live_blocks();
    int failures = 0;
    for (uint32_t n = 1; n < 100; n++) {
        conv_memory_fail_nth_allocation(n);
        mark = dialog_trace_mark();
        fill_file_lists(&list, store, dir.path, "*.mod");
        if (!conv_memory_failure_fired()) break;
        // A failed growth of the item array falls back to a smaller step;
        // any other failure leaves the error item.
        if (list.last == 3 && !store.failed) continue;
        failures++;
        EXPECT_EQ(items(), std::vector<std::string>{"** ERROR **"}) << n;
        trace = dialog_trace_since(mark);
        EXPECT_NE(std::find(trace.begin(), trace.end(), "status !Out of memory"), trace.end());
        store.clear();
        list_free_items(&list);
        EXPECT_EQ(conv_memory_live_blocks(), live) << n;
    }
    conv_memory_fail_nth_allocation(0);
    EXPECT_GE(failures, 4);  // the names' pool, its two tables and its chunk
    EXPECT_EQ(list.last, 3);
}

// Chunks handed out by a counting source, as a program's page frames are.
static int chunks_out = 0;
static void *counted_take() {
    chunks_out++;
    return pool_chunk_alloc();
}
static void counted_give_back(void *chunk) {
    chunks_out--;
    mem_free(chunk);
}

TEST(file_dialog_names, names_are_packed_into_chunks_of_the_pools_source) {
    static const pool_chunk_source counted = {counted_take, counted_give_back};
    pool_set_chunk_source(&counted);
    uint32_t live = conv_memory_live_blocks();
    {
        file_name_store store;
        std::vector<const char *> kept;
        for (int i = 0; i < 5000; i++)
            kept.push_back(store.add(forty.substr(0, 36) + std::to_string(1000 + i)));
        // 41 bytes a name, 49 names a chunk.
        EXPECT_EQ(chunks_out, (5000 + 48) / 49);
        for (int i = 0; i < 5000; i++)
            ASSERT_EQ(std::string(kept[size_t(i)]), forty.substr(0, 36) + std::to_string(1000 + i));
        // The longest name a slot takes, and one longer.
        EXPECT_EQ(std::strlen(store.add(std::string(FILE_NAME_STORE_MAX_TEXT, 'n'))),
                  FILE_NAME_STORE_MAX_TEXT);
        EXPECT_EQ(
            catch_error_code([&] { store.add(std::string(FILE_NAME_STORE_MAX_TEXT + 1, 'n')); }),
            ERR_INVALID_DATA);
        store.clear();
        EXPECT_EQ(chunks_out, 0);
        store.add("again");
        EXPECT_EQ(chunks_out, 1);
    }
    EXPECT_EQ(chunks_out, 0);
    EXPECT_EQ(conv_memory_live_blocks(), live);
    pool_set_chunk_source(nullptr);
}

TEST(file_dialog_names, long_directories_are_shortened_from_the_front) {
    struct {
        const char *directory;
        int chars;
        const char *shown;
    } cases[] = {
        {"/a/very/long/path", 12, "/.../path"},
        {"/a/very/long/path", 17, "/a/very/long/path"},
        {"/a/very/long/path", 16, "/.../long/path"},
        {"/home/user/a_directory_of_forty_characters_in_its_name", 12, "..._its_name"},
        {"/", 3, "/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shortened_directory(c.directory, c.chars), c.shown) << c.directory << c.chars;
    const char *a = "abc", *b = "abd", *upper = "ABC";
    EXPECT_LT(compare_names(&a, &b), 0);
    EXPECT_GT(compare_names(&a, &upper), 0);  // by byte value
    EXPECT_EQ(compare_names(&a, &a), 0);
}

TEST_F(file_dialog_test, a_pattern_lists_its_files_and_stays_in_the_field) {
    std::string path = dir.path + "/";
    // "*.dat" lists c.dat alone: Tab to the files list selects it and copies
    // it to the name field, and Enter there returns it.
    EXPECT_TRUE(run(path, "text \"*.dat\"\nkey Enter\nkey Tab\nkey Enter\n"));
    EXPECT_EQ(path, dir / "c.dat");
    // The pattern stays in the field: its first two characters deleted leave
    // "dat", which takes the default extension.
    path = dir.path + "/";
    EXPECT_TRUE(run(path, "text \"*.dat\"\nkey Enter\nkey Home Del Del Enter\n"));
    EXPECT_EQ(path, dir / "dat.mod");
}

TEST_F(file_dialog_test, a_name_without_extension_in_the_current_directory) {
    char *cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    std::string path;
    bool chosen = run(path, "text \"model\"\nkey Enter\n");
    ASSERT_EQ(chdir(cwd), 0);
    std::free(cwd);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(path, dir / "model.mod");  // whether it exists or not
    // A file given as the start is the name; Esc leaves the path alone.
    path = dir / "b.mod";
    EXPECT_FALSE(run(path, "key Esc\n"));
    EXPECT_EQ(path, dir / "b.mod");
    EXPECT_TRUE(run(path, "key Enter\n"));
    EXPECT_EQ(path, dir / "b.mod");
}

TEST_F(file_dialog_test, the_parent_entry_reselects_the_directory_left) {
    std::string path = dir / "sub/";
    // Tab to the files list (inner.mod), Tab to the directories ([..]), Enter
    // goes up; the new list has [sub] selected, so Enter goes back into it.
    EXPECT_TRUE(run(path,
                    "key Tab\nkey Tab\nkey Enter\nkey Enter\nkey Alt-n\n"
                    "text \"x.mod\"\nkey Enter\n"));
    EXPECT_EQ(path, dir / "sub/x.mod");
    // Typing a directory's name goes there; ".." too.
    path = dir.path + "/";
    EXPECT_TRUE(run(path,
                    "text \"sub\"\nkey Enter\ntext \"..\"\nkey Enter\ntext \"q\"\n"
                    "key Enter\n"));
    EXPECT_EQ(path, dir / "q.mod");
}

TEST_F(file_dialog_test, invalid_names_and_too_long_paths_beep_and_the_dialog_stays) {
    std::string path = dir.path + "/";
    std::streamoff mark = dialog_trace_mark();
    // A name through a file as if it were a directory; one that is too long
    // for the field of (dir + "/ab.mod") characters; then one that fits.
    size_t field = (dir / "ab.mod").size();
    EXPECT_TRUE(run(path,
                    "text \"b.mod/x\"\nkey Enter\ntext \"abc.mod\"\nkey Enter\n"
                    "text \"ab\"\nkey Enter\n",
                    field));
    EXPECT_EQ(path, dir / "ab.mod");
    EXPECT_EQ(dialog_beeps(dialog_trace_since(mark)), 2);
}

// The dialog run by a process that may not read one directory: CI runs as
// root, so the child drops root first.
TEST_F(file_dialog_test, a_directory_it_may_not_read_beeps_and_is_not_entered) {
    mkdir((dir / "locked").c_str(), 0755);
    write_file(dir / "locked/secret.mod", "x");
    chmod((dir / "locked").c_str(), 0);
    for (const char *f : {"b.mod", "A.mod", "MODEL.MOD", ".hidden.mod"}) unlink((dir / f).c_str());
    unlink((dir / forty).c_str());
    std::string trace = dialog_test_file("trace") + ".txt";
    chmod(trace.c_str(), 0666);
    // The files list is empty (disabled): Tab goes to the directories, whose
    // entry selects [..]; Down Down is [locked] ([link] comes before it);
    // Enter beeps; typing its name beeps too.
    script(
        "key Tab\nkey Down Down\nkey Enter\nkey Alt-n\ntext \"locked\"\nkey Enter\n"
        "text \"sub\"\nkey Enter\ntext \"z\"\nkey Enter\n");
    std::streamoff mark = dialog_trace_mark();
    int code = io_fixtures::run_in_child([&] {
        if (!io_fixtures::drop_root()) return io_fixtures::CHILD_CANNOT_SET_UP;
        if (access((dir / "locked").c_str(), R_OK) == 0) return io_fixtures::CHILD_CANNOT_SET_UP;
        std::string path = dir.path + "/";
        bool chosen = file_dialog(path, "*.mod", "Select file from the list", "OK");
        return chosen && path == dir / "sub/z.mod" ? 0 : 1;
    });
    if (code == io_fixtures::CHILD_CANNOT_SET_UP) GTEST_SKIP() << "cannot drop root";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dialog_beeps(dialog_trace_since(mark)), 2);
    chmod((dir / "locked").c_str(), 0755);
}

// Names outside ASCII: listed and shown in the package's characters (what the
// fonts lack as the placeholder), returned as the system's bytes, whole; a
// name typed in Cyrillic reaches the path as UTF-8. The screenshot is compared
// with tests/dialog/ref/file-names.png (KARVO_MAKE_REFERENCES=1 remakes it);
// its folder is shown shortened to the part of the path that does not vary.
TEST_F(file_dialog_test, names_outside_ascii_are_shown_converted_and_kept_whole) {
    namespace fs = std::filesystem;
    std::string d = dir / "names-outside-ascii/\u0424\u0430\u0439\u043B\u044B";  // Файлы
    fs::create_directories(d + "/\u041F\u0430\u043F\u043A\u0430");               // Папка
    const std::string grosse = "Gr\u00F6\u00DFe.mod",
                      task = "\u0417\u0430\u0434\u0430\u0447\u0430.mod";
    for (const std::string &f : {grosse, task, std::string("b.mod"), std::string("bad\xFF.mod")})
        write_file(d + "/" + f, "x");
    std::string shot = dialog_test_file("file-names");
    // In byte order: Größe.mod, b.mod, bad\xFF.mod, Задача.mod. Tab selects the
    // first and puts it into the name field.
    std::string path = d + "/";
    ASSERT_TRUE(run(path, "key Tab\nshot " + shot + "\nkey Enter\n"));
    EXPECT_EQ(path, d + "/" + grosse);
    EXPECT_EQ(access(path.c_str(), R_OK), 0);
    path = d + "/";
    ASSERT_TRUE(run(path, "key Tab\nkey Down Down\nkey Enter\n"));
    EXPECT_EQ(path, d + "/bad\xFF.mod");
    EXPECT_EQ(access(path.c_str(), R_OK), 0);
    // Type-ahead finds a Cyrillic name by its letter.
    path = d + "/";
    ASSERT_TRUE(run(path, "key Tab\ntext \"\u0437\"\nkey Enter\n"));
    EXPECT_EQ(path, d + "/" + task);
    // Typed: UTF-8 on the way to the disk, the default extension added.
    path = d + "/";
    ASSERT_TRUE(run(path, "text \"\u041D\u043E\u0432\u0430\u044F\"\nkey Enter\n"));
    EXPECT_EQ(path, d + "/\u041D\u043E\u0432\u0430\u044F.mod");  // Новая.mod

    fs::path ref = fs::path(KARVO_SOURCE_DIR) / "tests/dialog/ref/file-names.png";
    if (std::getenv("KARVO_MAKE_REFERENCES")) {
        fs::copy_file(shot + ".png", ref, fs::copy_options::overwrite_existing);
    } else {
        rgb_image got, want;
        ASSERT_TRUE(read_png(shot + ".png", got));
        ASSERT_TRUE(read_png(ref.string(), want)) << ref;
        EXPECT_TRUE(got.width == want.width && got.height == want.height &&
                    got.pixels == want.pixels)
            << "see " << shot << ".png";
    }
    if (!HasFailure()) std::remove((shot + ".png").c_str());
}
