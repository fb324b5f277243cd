// The GTK dialog: its filter patterns, the real window under X (shown in this process and
// driven with real input through xdotool), and the program without a display.
#ifndef _WIN32
#include "app/gtk/gtk_dialog_host.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "app/quillmend_app.h"
#include "dialog_test_support.h"
#include "framework/interface_manager.h"
#include "framework/services.h"
#include "patch/patch_create.h"
#include "platform/platform.h"
#include "support/run_program.h"
#include "support/test_files.h"

// Xlib's macros (None, Bool, ...) would break GoogleTest's headers: included last.
#include <gdk/gdkx.h>

namespace {

TEST(GtkDialogHostTest, PatternsMatchEitherCaseAndAllFilesMatchesEveryName) {
    const struct {
        const char* windows;
        const char* gtk;
    } cases[] = {
        {"*.cat", "*.[cC][aA][tT]"},
        {"*.lst", "*.[lL][sS][tT]"},
        {"*.PAT", "*.[pP][aA][tT]"},
        {"*.*", "*"},
        {"data?.1", "[dD][aA][tT][aA]?.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.gtk, CaseInsensitivePattern(c.windows)) << c.windows;
}

// Sets an environment variable for the life of the object, then restores it.
class EnvironmentScope {
public:
    EnvironmentScope(const char* name, const char* value) : name_(name) {
        const char* before = std::getenv(name);
        had_ = before != nullptr;
        if (had_) before_ = before;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvironmentScope() {
        if (had_) setenv(name_.c_str(), before_.c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_, before_;
    bool had_ = false;
};

std::string NativeOf(const std::u16string& path) {
    std::string out = Narrow(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

bool HasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// Runs xdotool with args and waits for it; true when it succeeded.
bool Xdotool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = "xdotool";
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    gint status = -1;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                      nullptr))
        return false;
    return g_spawn_check_wait_status(status, nullptr);
}

std::string FieldText(GtkWidget* field) { return field ? gtk_entry_get_text(GTK_ENTRY(field)) : ""; }

// Steps run one after another inside the dialog's main loop. Each step is polled every 50 ms
// until it returns true; when one step waits longer than the limit the test fails and the dialog
// is closed. The limit is a step's, not the whole script's, so that a machine slowed by other work
// (a sanitizer build, a screenshot taken by another program) passes while a step that never
// comes true still fails.
class Script {
public:
    explicit Script(GtkAppHost& host) : host_(host) {}
    void Add(std::function<bool(GtkDialogHost&)> step) { steps_.push_back(std::move(step)); }
    // A step that holds the script for milliseconds (so that the window is drawn).
    void Pause(int milliseconds) {
        auto until = std::make_shared<gint64>(0);
        Add([until, milliseconds](GtkDialogHost&) {
            if (*until == 0) *until = g_get_monotonic_time() + milliseconds * 1000;
            return g_get_monotonic_time() >= *until;
        });
    }
    void Start(int seconds) {
        limit_ = seconds * G_USEC_PER_SEC;
        deadline_ = g_get_monotonic_time() + limit_;
        g_timeout_add(50, Tick, this);
    }
    bool finished() const { return next_ == steps_.size(); }
    bool timedOut() const { return timedOut_; }
    size_t step() const { return next_; }

private:
    static gboolean Tick(gpointer self) {
        auto* s = static_cast<Script*>(self);
        GtkDialogHost& host = s->host_.dialogHost();
        if (g_get_monotonic_time() > s->deadline_) {
            s->timedOut_ = true;
            if (host.window()) host.EndDialog(kIdCancel);
            return G_SOURCE_REMOVE;
        }
        while (s->next_ < s->steps_.size() && s->steps_[s->next_](host)) {
            ++s->next_;
            s->deadline_ = g_get_monotonic_time() + s->limit_;
        }
        return s->next_ < s->steps_.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }

    GtkAppHost& host_;
    std::vector<std::function<bool(GtkDialogHost&)>> steps_;
    size_t next_ = 0;
    gint64 limit_ = 0, deadline_ = 0;
    bool timedOut_ = false;
};

// The dialog's window is up once it is mapped and its fields have their texts.
bool Shown(GtkDialogHost& host) { return host.window() && gtk_widget_get_mapped(host.window()); }

guint64 WindowId(GtkDialogHost& host) { return gdk_x11_window_get_xid(gtk_widget_get_window(host.window())); }

// Clicks the middle of a widget with the real pointer, as a script step: the pointer is moved
// there first, and the click comes once the widget shows the pointer is over it (under load the
// button could otherwise see the press before it has seen the pointer arrive).
bool Click(GtkDialogHost& host, GtkWidget* widget) {
    static std::map<GtkWidget*, gint64> firstTry;  // when the pointer was first sent to a widget
    if (!widget) return false;
    const gint64 now = g_get_monotonic_time();
    const auto tried = firstTry.emplace(widget, now).first;
    const bool hovered = gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_PRELIGHT;
    if (hovered || now - tried->second > G_USEC_PER_SEC) {  // a second is long enough to wait
        firstTry.erase(tried);
        return Xdotool({"click", "1"});
    }
    int x = 0, y = 0, originX = 0, originY = 0;
    GtkAllocation box;
    gtk_widget_get_allocation(widget, &box);
    gtk_widget_translate_coordinates(widget, host.window(), box.width / 2, box.height / 2, &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(host.window()), &originX, &originY);
    Xdotool({"mousemove", "--sync", std::to_string(originX + x), std::to_string(originY + y)});
    return false;
}

// Gives the dialog the keyboard focus and presses key.
bool PressKey(GtkDialogHost& host, const char* key) {
    const std::string id = std::to_string(WindowId(host));
    return Xdotool({"windowfocus", id}) && Xdotool({"key", key});
}

// The button of an id, found among the dialog's controls and checked by its label.
GtkWidget* Button(GtkDialogHost& host, int id, const char* label) {
    GtkWidget* button = host.Control(id);
    EXPECT_TRUE(button && GTK_IS_BUTTON(button)) << id;
    if (!button || !GTK_IS_BUTTON(button)) return nullptr;
    EXPECT_STREQ(label, gtk_button_get_label(GTK_BUTTON(button))) << id;
    EXPECT_EQ(std::to_string(id), gtk_widget_get_name(button));
    return button;
}

// The result line's text.
std::string ResultLine(GtkDialogHost& host) { return gtk_label_get_text(GTK_LABEL(host.Control(kIdResult))); }

// Saves the window as a PNG in the test output folder; true when it was written.
bool Screenshot(GtkDialogHost& host, const std::string& name) {
    const std::string shot = std::string(TestOutputFolder()) + "/" + name;
    std::remove(shot.c_str());
    return g_spawn_command_line_sync(("import -window " + std::to_string(WindowId(host)) + " " + shot).c_str(), nullptr,
                                     nullptr, nullptr, nullptr) &&
           g_file_test(shot.c_str(), G_FILE_TEST_EXISTS);
}

// The real-window tests run one at a time on a display (ctest starts them in parallel): the
// pointer and the keyboard focus are the display's, not the test's.
// Calls use with the application shell ("APP").
void WithShell(const std::function<void(appIApplicationShellClass&)>& use) {
    appIApplicationShellClass* shell = nullptr;
    ASSERT_TRUE(g_pInterfaceManager->intGetInterface(u"APP", reinterpret_cast<void**>(&shell)));
    use(*shell);
    g_pInterfaceManager->intReleaseInterface(u"APP", reinterpret_cast<void**>(&shell));
}

class GtkRealWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "DISPLAY is not set: the real GTK window needs an X display (scripts/test.sh starts Xvfb)";
        setenv("NO_AT_BRIDGE", "1", 1);
        std::string lock = "/tmp/quillmend-real-window";
        for (const char* p = std::getenv("DISPLAY"); *p; ++p) lock += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '-';
        lockFd_ = open((lock + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lockFd_, 0);
        ASSERT_EQ(0, flock(lockFd_, LOCK_EX));
        // A display busy with other clients can refuse a connection for a moment; the dialog's
        // own gtk_init_check then finds GTK up already.
        bool up = false;
        for (int attempt = 0; attempt < 50 && !(up = gtk_init_check(nullptr, nullptr)); ++attempt) g_usleep(100000);
        ASSERT_TRUE(up) << "cannot open the display " << std::getenv("DISPLAY");
    }
    void TearDown() override {
        if (lockFd_ >= 0) close(lockFd_);  // releases the lock
    }

private:
    int lockFd_ = -1;
};

TEST_F(GtkRealWindowTest, CreatePatchThroughTheRealWindow) {
    TempDir dir;
    ASSERT_TRUE(WriteCatalogPair(dir.path()));
    ASSERT_TRUE(WriteBytes(u"answers.txt", AsciiBytes(Narrow(dir.Join(u"source.cat") + u"\n" + dir.Join(u"destination.cat") +
                                                             u"\n" + dir.Join(u"update") + u"\n" + dir.Join(u"bad.pat") +
                                                             u"\n"))));
    EnvironmentScope answers("QUILLMEND_DIALOG_ANSWERS", NativeOf(dir.Join(u"answers.txt")).c_str());
    const std::string shot = std::string(TestOutputFolder()) + "/gtk_dialog.png";
    std::remove(shot.c_str());

    GtkAppHost host;
    CQuillmend2App app(u"", true, &host);
    Script script(host);
    AppRect shellRect;
    int screenWidth = 0, screenHeight = 0;
    GdkRectangle frame = {};
    script.Add(Shown);
    script.Add([&](GtkDialogHost& h) {
        // The shell's window operations act on the dialog: it moves the real window.
        EXPECT_EQ(h.window(), g_hWnd);
        GtkAllocation size;
        gtk_widget_get_allocation(h.window(), &size);
        WithShell([&](appIApplicationShellClass& shell) { shell.appSetWindowPos(40, 30, size.width, size.height); });
        return true;
    });
    script.Add([&](GtkDialogHost& h) {
        int x = 0, y = 0;
        gdk_window_get_root_origin(gtk_widget_get_window(h.window()), &x, &y);
        return x == 40 && y == 30;
    });
    script.Add([&](GtkDialogHost& h) {
        WithShell([&](appIApplicationShellClass& shell) {
            shell.appGetWindowRect(&shellRect);
            shell.appGetScreenSize(&screenWidth, &screenHeight);
        });
        gdk_window_get_frame_extents(gtk_widget_get_window(h.window()), &frame);
        // On screen from top to bottom: source, diff list, destination, the buttons.
        GtkAllocation a[4];
        gtk_widget_get_allocation(h.Control(kIdSourceField), &a[0]);
        gtk_widget_get_allocation(h.Control(kIdDiffField), &a[1]);
        gtk_widget_get_allocation(h.Control(kIdDestinationField), &a[2]);
        gtk_widget_get_allocation(h.Control(kIdCreatePatch), &a[3]);
        EXPECT_LT(a[0].y, a[1].y);
        EXPECT_LT(a[1].y, a[2].y);
        EXPECT_LT(a[2].y, a[3].y);
        EXPECT_TRUE(gtk_editable_get_editable(GTK_EDITABLE(h.Control(kIdSourceField))));
        // The work controls lie below the template's, the progress bar and Cancel hidden.
        GtkAllocation delta;
        gtk_widget_get_allocation(h.Control(kIdDeltaPatch), &delta);
        EXPECT_GT(delta.y, a[3].y);
        EXPECT_FALSE(gtk_widget_get_visible(h.Control(kIdProgress)));
        EXPECT_FALSE(gtk_widget_get_visible(h.Control(kIdStopWork)));
        return Click(h, Button(h, kIdBrowseSource, "Browse"));
    });
    script.Add([&](GtkDialogHost& h) { return FieldText(h.Control(kIdSourceField)) == NativeOf(dir.Join(u"source.cat")); });
    script.Add([&](GtkDialogHost& h) { return Click(h, Button(h, kIdBrowseDestination, "Browse")); });
    script.Add([&](GtkDialogHost& h) {
        return FieldText(h.Control(kIdDestinationField)) == NativeOf(dir.Join(u"destination.cat"));
    });
    script.Pause(300);
    script.Add([&](GtkDialogHost& h) {
        return g_spawn_command_line_sync(("import -window " + std::to_string(WindowId(h)) + " " + shot).c_str(), nullptr,
                                         nullptr, nullptr, nullptr);
    });
    script.Add([&](GtkDialogHost& h) { return Click(h, Button(h, kIdCreatePatch, "Create Patch!")); });
    script.Add([&](GtkDialogHost& h) { return ResultLine(h).rfind("Patch created: update.PAT, ", 0) == 0; });
    script.Pause(200);
    script.Add([&](GtkDialogHost& h) { return Screenshot(h, "gtk_dialog_success.png"); });
    // A typed source that is not a catalog: the failure and its reason.
    script.Add([&](GtkDialogHost& h) {
        gtk_widget_grab_focus(h.Control(kIdSourceField));
        return true;
    });
    // Its folder pasted, its name typed.
    script.Add([&](GtkDialogHost& h) {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), (NativeOf(dir.path()) + "/").c_str(), -1);
        return PressKey(h, "ctrl+a") && PressKey(h, "ctrl+v");
    });
    script.Add([&](GtkDialogHost& h) { return FieldText(h.Control(kIdSourceField)) == NativeOf(dir.path()) + "/"; });
    script.Add([&](GtkDialogHost& h) { return PressKey(h, "End") && Xdotool({"type", "--delay", "2", "answers.txt"}); });
    script.Add([&](GtkDialogHost& h) { return FieldText(h.Control(kIdSourceField)) == NativeOf(dir.Join(u"answers.txt")); });
    script.Add([&](GtkDialogHost& h) { return Click(h, Button(h, kIdCreatePatch, "Create Patch!")); });
    script.Add([&](GtkDialogHost& h) { return ResultLine(h).rfind("Patch not created: the source catalog", 0) == 0; });
    script.Pause(200);
    script.Add([&](GtkDialogHost& h) { return Screenshot(h, "gtk_dialog_failure.png"); });
    script.Add([&](GtkDialogHost& h) { return PressKey(h, "Escape"); });
    script.Start(30);
    app.InitInstance();

    EXPECT_FALSE(script.timedOut()) << "stopped at step " << script.step();
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(FileExistsForTest(dir.Join(u"update.PAT")));  // the default extension was added
    EXPECT_NE(std::u16string::npos, ReadText(dir.Join(u"update.out")).find(u"Patch file successfully created!"));
    EXPECT_TRUE(g_file_test(shot.c_str(), G_FILE_TEST_EXISTS)) << shot;
    EXPECT_EQ(40, frame.x);
    EXPECT_EQ(frame.x, shellRect.left);
    EXPECT_EQ(frame.y, shellRect.top);
    EXPECT_EQ(frame.x + frame.width, shellRect.right);
    EXPECT_GT(frame.width, 0);
    EXPECT_GT(screenWidth, 0);
    EXPECT_GT(screenHeight, 0);
    EXPECT_FALSE(FileExistsForTest(dir.Join(u"bad.pat")));
    EXPECT_NE(std::u16string::npos,
              ReadText(u"Quillmend.ini").find(SettingLine(u"PatchFilename", dir.Join(u"bad.pat"))));
    EXPECT_NE(std::u16string::npos, ReadText(u"Quillmend.ini").find(SettingLine(u"SrcFilename", dir.Join(u"answers.txt"))));
}

// A create of a large pair shows its progress with the busy cursor while the window answers;
// Cancel stops it and no patch is left. (QUILLMEND_DIALOG_HOLD keeps the work at its first entry
// until Cancel is pressed, so the work cannot end first.)
TEST_F(GtkRealWindowTest, CancelStopsALargeCreateAndLeavesNoPatch) {
    TempDir dir;
    ASSERT_TRUE(WriteLargeCatalogPair(dir.path()));
    ASSERT_TRUE(WriteBytes(u"Quillmend.ini", AsciiBytes(Narrow(u"[Quillmend]\r\nSrcFilename=" + dir.Join(u"source.cat") +
                                                               u"\r\nDstFilename=" + dir.Join(u"destination.cat") + u"\r\n"))));
    ASSERT_TRUE(WriteBytes(u"answers.txt", AsciiBytes(Narrow(dir.Join(u"large.pat") + u"\n"))));
    ASSERT_TRUE(WriteBytes(u"hold", AsciiBytes("")));
    EnvironmentScope answers("QUILLMEND_DIALOG_ANSWERS", NativeOf(dir.Join(u"answers.txt")).c_str());
    EnvironmentScope hold("QUILLMEND_DIALOG_HOLD", NativeOf(dir.Join(u"hold")).c_str());

    GtkAppHost host;
    CQuillmend2App app(u"", true, &host);
    Script script(host);
    double fraction = 0;
    bool busyCursor = false, closeEnabled = true;
    script.Add(Shown);
    script.Add([&](GtkDialogHost& h) { return Click(h, Button(h, kIdCreatePatch, "Create Patch!")); });
    script.Add([&](GtkDialogHost& h) {
        GtkWidget* bar = h.Control(kIdProgress);
        fraction = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar));
        return gtk_widget_get_visible(bar) && fraction > 0;
    });
    script.Pause(300);  // the window is drawn meanwhile: its thread is free
    script.Add([&](GtkDialogHost& h) {
        busyCursor = gdk_window_get_cursor(gtk_widget_get_window(h.window())) != nullptr;
        closeEnabled = gtk_widget_get_sensitive(h.Control(kIdCancel));
        return Screenshot(h, "gtk_dialog_progress.png");
    });
    script.Add([&](GtkDialogHost& h) { return Click(h, Button(h, kIdStopWork, "Cancel")); });
    script.Add([&](GtkDialogHost& h) { return ResultLine(h) == "Stopped: no patch was written."; });
    script.Pause(200);
    script.Add([&](GtkDialogHost& h) { return Screenshot(h, "gtk_dialog_stopped.png"); });
    script.Add([&](GtkDialogHost& h) {
        EXPECT_FALSE(gtk_widget_get_visible(h.Control(kIdProgress)));
        EXPECT_EQ(nullptr, gdk_window_get_cursor(gtk_widget_get_window(h.window())));
        return PressKey(h, "Escape");
    });
    script.Start(60);
    app.InitInstance();
    EXPECT_FALSE(script.timedOut()) << "stopped at step " << script.step();
    EXPECT_GT(fraction, 0.0);
    EXPECT_LT(fraction, 0.5);
    EXPECT_TRUE(busyCursor);
    EXPECT_FALSE(closeEnabled);
    EXPECT_FALSE(FileExistsForTest(dir.Join(u"large.pat")));
}

// The folder a test runs the program in, and back.
class FolderScope {
public:
    explicit FolderScope(const std::u16string& folder) {
        char16_t here[kMaxPath];
        PlatGetCurrentDir(here, kMaxPath);
        previous_ = here;
        PlatSetCurrentDir(folder.c_str());
    }
    ~FolderScope() { PlatSetCurrentDir(previous_.c_str()); }

private:
    std::u16string previous_;
};

// A patch opened from the desktop ("--window PATCH", as the launcher asks) is applied in a small
// window that shows the result and where the log is, and stays until it is closed.
TEST_F(GtkRealWindowTest, APatchAppliedInItsWindowShowsTheResultAndTheLog) {
    TempDir dir;
    ASSERT_EQ(1, PlatCreateDir(dir.Join(u"game").c_str()));
    ASSERT_TRUE(WriteCatalogPair(dir.Join(u"game")));
    InitServices();
    const int created = CreatePatchFile(dir.Join(u"game\\source.cat").c_str(), dir.Join(u"game\\destination.cat").c_str(),
                                        dir.Join(u"game\\update.pat").c_str(), u"");
    ExitServices();
    ASSERT_EQ(1, created);
    const Bytes destination = ReadBytes(dir.Join(u"game\\destination.cat"));
    ASSERT_TRUE(PlatDeleteFile(dir.Join(u"game\\destination.cat").c_str()));

    for (const bool second : {false, true}) {  // the second run finds no catalog to patch
        if (second) {
            ASSERT_TRUE(PlatDeleteFile(dir.Join(u"game\\source.cat").c_str()));
        }
        FolderScope inGame(dir.Join(u"game"));
        GtkAppHost host;
        CQuillmend2App app(u"--window update.pat", true, &host);
        std::string result, log;
        Script script(host);
        script.Add([&](GtkDialogHost&) {
            GtkPatchWindow& w = host.patchWindow();
            if (!w.window() || !gtk_widget_get_mapped(w.window())) return false;
            result = gtk_label_get_text(GTK_LABEL(w.Part("result")));
            return !result.empty();
        });
        script.Pause(200);
        script.Add([&](GtkDialogHost&) {
            GtkPatchWindow& w = host.patchWindow();
            log = gtk_label_get_text(GTK_LABEL(w.Part("log")));
            const std::string shot = std::string(TestOutputFolder()) + (second ? "/gtk_patch_window_failure.png" : "/gtk_patch_window.png");
            g_spawn_command_line_sync(("import -window " + std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(w.window()))) +
                                       " " + shot).c_str(), nullptr, nullptr, nullptr, nullptr);
            EXPECT_TRUE(g_file_test(shot.c_str(), G_FILE_TEST_EXISTS)) << shot;
            gtk_button_clicked(GTK_BUTTON(w.Part("close")));
            return true;
        });
        script.Start(30);
        app.InitInstance();
        EXPECT_FALSE(script.timedOut()) << "stopped at step " << script.step();
        EXPECT_EQ(second ? 1 : 0, app.ExitCode());
        EXPECT_EQ(second ? "The patch was not applied; the log says why." : "The patch was applied.", result);
        EXPECT_EQ("The log: " + NativeOf(dir.Join(u"Update.log")), log);
        if (!second) {
            EXPECT_EQ(destination, ReadBytes(dir.Join(u"game\\source.cat")));
        }
        EXPECT_NE(std::u16string::npos, ReadText(dir.Join(u"Update.log")).find(u"update.pat")) << second;
    }
}

TEST(GtkDialogHostTest, ADropGivesTheFirstLocalFile) {
    const struct {
        std::vector<const char*> uris;
        const char* path;
    } cases[] = {
        {{"file:///games/DATA%201.CAT", "file:///other.cat"}, "/games/DATA 1.CAT"},
        {{"https://example.com/a.cat"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        std::vector<const char*> list = c.uris;
        list.push_back(nullptr);
        EXPECT_EQ(c.path, FirstDroppedFile(list.data())) << c.path;
    }
}

TEST_F(GtkRealWindowTest, EscapeClosesAndTheSettingsAreSaved) {
    TempDir dir;
    ASSERT_TRUE(WriteBytes(u"Quillmend.ini", AsciiBytes("[Quillmend]\r\nSrcFilename=old.cat\r\n")));
    GtkAppHost host;
    CQuillmend2App app(u"", true, &host);
    Script script(host);
    script.Add(Shown);
    script.Add([&](GtkDialogHost& h) { return FieldText(h.Control(kIdSourceField)) == "old.cat"; });
    script.Add([&](GtkDialogHost& h) { return PressKey(h, "Escape"); });
    script.Start(15);
    app.InitInstance();
    EXPECT_FALSE(script.timedOut()) << "stopped at step " << script.step();
    const std::u16string saved = ReadText(u"Quillmend.ini");
    EXPECT_NE(std::u16string::npos, saved.find(SettingLine(u"SrcFilename", u"old.cat"))) << Narrow(saved);
    EXPECT_NE(std::u16string::npos, saved.find(SettingLine(u"DstDirectory", dir.path()))) << Narrow(saved);
    EXPECT_NE(std::u16string::npos, saved.find(SettingLine(u"DiffFilename", u""))) << Narrow(saved);
}

// Enter in a field presses the default button, "Close".
TEST_F(GtkRealWindowTest, EnterInAFieldPressesClose) {
    TempDir dir;
    GtkAppHost host;
    CQuillmend2App app(u"", true, &host);
    Script script(host);
    script.Add(Shown);
    script.Add([&](GtkDialogHost& h) {
        gtk_widget_grab_focus(h.Control(kIdDiffField));
        return PressKey(h, "Return");
    });
    script.Start(15);
    app.InitInstance();
    EXPECT_FALSE(script.timedOut()) << "stopped at step " << script.step();
    EXPECT_TRUE(FileExistsForTest(dir.Join(u"Quillmend.ini")));
}

// Without a display the dialog path says how to work without a window and ends with 1; the
// log-header mode needs no display at all.
TEST(GtkNoDisplayTest, DialogPathNamesTheCommandLineToolAndLogHeaderModeRuns) {
    TempDir dir;
    EnvironmentScope display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
    ProgramResult dialog = RunProgram(BuiltProgram(u"quillmend"), {}, dir.path());
    EXPECT_EQ(1, dialog.exitCode);
    EXPECT_NE(std::string::npos, dialog.errors.find("quillmend-cli")) << dialog.errors;
    ASSERT_FALSE(dialog.errors.empty());
    EXPECT_EQ(dialog.errors.find('\n'), dialog.errors.size() - 1) << dialog.errors;  // one line
    ProgramResult header = RunProgram(BuiltProgram(u"quillmend"), {u"Updating", u"to", u"2.0"}, dir.path());
    EXPECT_EQ(0, header.exitCode);
    EXPECT_EQ("", header.errors);
    EXPECT_NE(std::u16string::npos, ReadText(dir.Join(u"Update.log")).find(u"Updating to 2.0\r\n"));
}

}  // namespace
#endif
