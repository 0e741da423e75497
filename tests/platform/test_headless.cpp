// The headless backend in this process: the event script, the virtual clock,
// the mouse driver and the trace.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/screenshot.h"
#include "platform/sound.h"
#include "platform/timer.h"
#include "platform/trace.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/io_fixtures.h"

class headless_test : public fresh_machine {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/karvo-headless-XXXXXX";
        dir = mkdtemp(tmpl);
        fresh_machine::SetUp();
    }
    void TearDown() override {
        fresh_machine::TearDown();
        std::system(("rm -rf " + dir).c_str());
    }
    // Starts a new machine playing the script.
    void play(const std::string &script) {
        std::ofstream(dir + "/events") << script;
        machine_detach_for_test();
        setenv("KARVO_EVENTS", (dir + "/events").c_str(), 1);
        ASSERT_TRUE(video_set_mode(0x12));
    }
    static std::string read_file(const std::string &path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(headless_test, keys_and_text_arrive_one_line_per_wait) {
    play("# a comment\n\nkey F1 Alt-X Enter\ntext \"a\xD0\x96\xD1\x80\"\nkey 0x148\n");
    EXPECT_EQ(kbd_count(), 0);
    EXPECT_EQ(kbd_peek(), -1);      // a poll takes no line that was not made due by a wait
    EXPECT_EQ(kbd_read(), 0x3B00);  // the whole burst arrives at the first wait
    EXPECT_EQ(kbd_count(), 2);
    EXPECT_EQ(kbd_read(), 0x2D00);
    EXPECT_EQ(kbd_read(), 0x1C0D);
    EXPECT_EQ(kbd_read(), 0x1E61);
    EXPECT_EQ(kbd_read(), 0x0086);  // Ж
    EXPECT_EQ(kbd_read(), 0x00E0);  // р, with no scan code
    EXPECT_EQ(kbd_read(true), 0x4800);
}

TEST_F(headless_test, a_burst_longer_than_the_queue_arrives_in_parts) {
    play("text \"abcdefghijklmnopqrst\"\nkey Esc\n");
    EXPECT_TRUE(machine_wait_input(-1));
    EXPECT_EQ(kbd_count(), 15);  // the BIOS holds 15
    std::string typed;
    for (int i = 0; i < 20; i++) typed += static_cast<char>(kbd_read() & 0xFF);
    EXPECT_EQ(typed, "abcdefghijklmnopqrst");
    EXPECT_EQ(kbd_read(), 0x011B);
}

TEST_F(headless_test, waits_pass_virtual_time_and_time_outs_come_first) {
    play("wait 1000\nkey x\n");
    uint64_t t0 = timer_ms();
    uint32_t ticks0 = timer_ticks();
    int timeouts = 0;
    while (!machine_wait_input(250)) timeouts++;
    EXPECT_EQ(timeouts, 3);  // at 250, 500 and 750 ms; the key comes at 1000
    EXPECT_EQ(kbd_read(), 0x2D78);
    EXPECT_NEAR(static_cast<double>(timer_ms() - t0), 1000.0, 2.0);
    EXPECT_NEAR(static_cast<double>(timer_ticks() - ticks0), 18.2, 1.0);
    uint64_t t1 = timer_ms();
    timer_delay_ms(150);
    EXPECT_NEAR(static_cast<double>(timer_ms() - t1), 150.0, 1.0);
}

// A long computation that only polls takes a line once the wait before it is over.
TEST_F(headless_test, polls_take_lines_made_due_by_a_wait) {
    play("wait 20\nkey Esc\nkey Enter\n");
    int polls = 0;
    while (kbd_peek() < 0) polls++;
    EXPECT_GE(polls, 15);
    EXPECT_LE(polls, 25);
    EXPECT_EQ(kbd_read(), 0x011B);
    for (int i = 0; i < 100; i++) EXPECT_EQ(kbd_peek(), -1);  // Enter waits for a real wait
    EXPECT_EQ(kbd_read(), 0x1C0D);
}

// A computation that only polls takes a poll-shot once the wait before it is
// over, and the key after it only at a real wait.
TEST_F(headless_test, a_poll_shot_is_taken_while_a_computation_polls) {
    play("wait 20\npoll-shot " + dir + "/running\nkey Enter\n");
    for (int i = 0; i < 15; i++) kbd_peek();
    EXPECT_NE(access((dir + "/running.png").c_str(), F_OK), 0);
    for (int i = 0; i < 10; i++) kbd_peek();
    EXPECT_EQ(access((dir + "/running.png").c_str(), F_OK), 0);
    for (int i = 0; i < 100; i++) EXPECT_EQ(kbd_peek(), -1);
    EXPECT_EQ(kbd_read(), 0x1C0D);
}

TEST_F(headless_test, mouse_moves_and_clicks) {
    play("move 100 50\nclick left\nclick right 600 400\nmove-by -5 7\nmove 9999 -20\n");
    int buttons = 0;
    EXPECT_TRUE(mouse_reset(&buttons));
    EXPECT_EQ(buttons, 3);
    mouse_status s = mouse_state();
    EXPECT_EQ(s.x, 320);  // reset puts the pointer at the centre, hidden
    EXPECT_EQ(s.y, 240);
    EXPECT_FALSE(mouse_visible());
    EXPECT_TRUE(machine_wait_input(-1));
    s = mouse_state();
    EXPECT_EQ(s.x, 100);
    EXPECT_EQ(s.y, 50);
    EXPECT_EQ(mouse_presses(MOUSE_LEFT).count, 0u);
    EXPECT_TRUE(machine_wait_input(-1));
    mouse_press_info left = mouse_presses(MOUSE_LEFT);
    EXPECT_EQ(left.count, 1u);
    EXPECT_EQ(left.x, 100);
    EXPECT_EQ(left.y, 50);
    EXPECT_EQ(left.buttons, 0u);                     // pressed and released
    EXPECT_EQ(mouse_presses(MOUSE_LEFT).count, 0u);  // the query resets the count
    EXPECT_TRUE(machine_wait_input(-1));
    mouse_press_info right = mouse_presses(MOUSE_RIGHT);
    EXPECT_EQ(right.count, 1u);
    EXPECT_EQ(right.x, 600);
    EXPECT_EQ(right.y, 400);
    EXPECT_TRUE(machine_wait_input(-1));
    EXPECT_EQ(mouse_state().x, 595);
    EXPECT_EQ(mouse_state().y, 407);
    mouse_set_x_range(10, 200);  // the ranges clamp the pointer
    mouse_set_y_range(300, 30);
    EXPECT_EQ(mouse_state().x, 200);
    EXPECT_EQ(mouse_state().y, 300);
    EXPECT_TRUE(machine_wait_input(-1));
    EXPECT_EQ(mouse_state().x, 200);
    EXPECT_EQ(mouse_state().y, 30);
    mouse_set_position(320, 100);
    EXPECT_EQ(mouse_state().x, 200);
    EXPECT_EQ(mouse_state().y, 100);
    mouse_show();
    EXPECT_TRUE(mouse_visible());
    mouse_conditional_off(150, 50, 250, 150);
    EXPECT_FALSE(mouse_visible());
    mouse_show();  // a show ends the conditional hiding
    EXPECT_TRUE(mouse_visible());
    mouse_hide();
    mouse_hide();
    mouse_show();
    EXPECT_FALSE(mouse_visible());
}

TEST_F(headless_test, trace_records_tones_messages_and_shots) {
    setenv("KARVO_TRACE", (dir + "/trace").c_str(), 1);
    trace_set_program("/some/where/SHELL.OVL");
    play("shot " + dir + "/one\nkey Enter\n");
    sound_tone(880);
    timer_delay_ms(9);
    sound_tone(750);
    timer_delay_ms(18);
    sound_off();
    EXPECT_EQ(sound_current(), 0u);
    sound_tone(5);  // below the timer's lowest tone: the divisor stops at 65535
    EXPECT_EQ(sound_current(), 18u);
    sound_off();
    trace_status("!Invalid name\tright");
    trace_message_box("Line one\nLine \xB1 two");
    kbd_read();
    unsetenv("KARVO_TRACE");
    std::string t = read_file(dir + "/trace");
    EXPECT_NE(t.find("0 SHELL.OVL mode 18\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" SHELL.OVL tone 880\n"), std::string::npos);
    EXPECT_NE(t.find("9 SHELL.OVL tone 750\n"), std::string::npos);
    EXPECT_NE(t.find("27 SHELL.OVL tone 0\n"), std::string::npos);
    EXPECT_NE(t.find(" SHELL.OVL status !Invalid name\\tright\n"), std::string::npos);
    EXPECT_NE(t.find(" SHELL.OVL message Line one\\nLine \xCE\xB2 two\n"), std::string::npos);
    EXPECT_NE(t.find(" SHELL.OVL shot " + dir + "/one.png\n"), std::string::npos);
    EXPECT_EQ(access((dir + "/one.png").c_str(), F_OK), 0);
}

// The ending program may leave its screen in its working folder: the dying
// child works in the test's folder, never in whatever folder the test runs in.
TEST_F(headless_test, a_bad_script_line_ends_the_program) {
    auto read_in_dir = [&] {
        if (chdir(dir.c_str()) != 0) std::_Exit(90);
        kbd_read();
    };
    play("key Enter\nkey Sometimes\n");
    EXPECT_EQ(kbd_read(), 0x1C0D);
    EXPECT_EXIT(read_in_dir(), ::testing::ExitedWithCode(MACHINE_EXIT_SCRIPT_END),
                "KARVO_EVENTS line 2: unknown key Sometimes");
    play("wait soon\n");
    EXPECT_EXIT(read_in_dir(), ::testing::ExitedWithCode(MACHINE_EXIT_SCRIPT_END), "line 1: wait");
}

// The old services 00h and 01h read grey keys as keypad keys and skip the keys
// only an enhanced keyboard has.
TEST_F(headless_test, the_old_keyboard_services) {
    for (uint16_t w : {0x48E0, 0x8DE0, 0x8500, 0x1C0D, 0xE00D}) ASSERT_TRUE(kbd_store(w));
    EXPECT_EQ(kbd_peek(false), 0x4800);
    EXPECT_EQ(kbd_read(false), 0x4800);
    EXPECT_EQ(kbd_read(false), 0x1C0D);  // Ctrl-Up and F11 are gone
    EXPECT_EQ(kbd_read(true), 0xE00D);
    for (int i = 0; i < 15; i++) EXPECT_TRUE(kbd_store(0x1E61));
    EXPECT_FALSE(kbd_store(0x1E61));  // a full queue drops the key
    kbd_flush();
    EXPECT_EQ(kbd_count(), 0);
}

// A screenshot goes through a temporary beside it that is created
// exclusively: a link planted where a temporary of a fixed name would be is
// never written through, and no temporary is left. A shot that cannot be
// written says what is in the way.
TEST_F(headless_test, a_screenshot_never_writes_through_a_planted_link) {
    play("");
    std::string victim = dir + "/victim", shot = dir + "/screen.png";
    io_fixtures::write_file(victim, "victim");
    ASSERT_EQ(symlink(victim.c_str(), (shot + ".tmp").c_str()), 0);
    std::string why;
    ASSERT_TRUE(screenshot_write_png(shot, &why)) << why;
    EXPECT_EQ(io_fixtures::read_file(victim), "victim");
    EXPECT_EQ(io_fixtures::read_file(shot).compare(1, 3, "PNG"), 0);
    EXPECT_EQ(io_fixtures::list_dir(dir), "events screen.png screen.png.tmp victim");
    std::string ro = dir + "/ro";
    ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
    int result = io_fixtures::run_in_child([&] {
        if (!io_fixtures::make_dir_read_only_for_me(ro)) return io_fixtures::CHILD_CANNOT_SET_UP;
        std::string text;
        if (screenshot_write_png(ro + "/x.png", &text)) return 1;
        return text == "the folder " + ro + " is not writable" ? 0 : 2;
    });
    chmod(ro.c_str(), 0755);
    if (result == io_fixtures::CHILD_CANNOT_SET_UP) GTEST_SKIP() << "cannot make ro read-only";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(io_fixtures::list_dir(ro), "");
}
