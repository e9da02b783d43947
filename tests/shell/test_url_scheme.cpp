// The app's URL schemes: its identity from the bundle, the desktop entry, and
// URLs handed from a later launch to the running copy over a private session
// bus.
#include "shell/app_identity.h"

#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

void writeInfo(const test::TempFolder& folder, const nlohmann::json& info) {
    // Writes bundle/Info.json, which AppIdentity::forBundle reads together with
    // bundle/strings.xml.
    folder.write("bundle/Info.json", info.dump());
}

std::string readAll(const std::filesystem::path& file) {
    // A missing file gives an empty string, because nothing is streamed from the unopened file.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(UrlScheme, SchemeValidity) {
    // A scheme must start with an ASCII letter, followed only by ASCII letters, digits, '+', '-'
    // or '.'. Upper case is accepted ("X"), while an empty scheme, a leading digit, '+' or '.',
    // '_', a space, ':' and non-ASCII letters are rejected.
    const std::pair<const char*, bool> cases[] = {
        {"velmora", true},   {"org.velmora.demo", true}, {"a+b-c.d", true}, {"x1", true},  {"X", true},
        {"", false},         {"1abc", false},            {"+a", false},     {"a_b", false}, {"a b", false},
        {"app:", false},     {"päy", false},             {".a", false},
    };
    for (const auto& [scheme, valid] : cases) EXPECT_EQ(isValidUrlScheme(scheme), valid) << scheme;
}

// applicationId is the bundle identifier (long or short key) when it is a valid GApplication id.
// Otherwise it is "org.velmora.App" plus appsid with the characters that are not allowed turned
// into '-', so "a/b.c" gives "Appa-b-c", or org.velmora.Shell when there is no appsid. The schemes
// start with the lowercased identifier, or the lowercased application id when there is no
// identifier ("demo" stays first even though it is not an application id). Then come the listed
// schemes, lowercased, with invalid ones and non-strings skipped and repeats dropped regardless of
// case.
TEST(UrlScheme, IdentityFromTheBundle) {
    struct Case {
        const char* name;
        nlohmann::json info;
        std::optional<std::string> appsid;
        std::string applicationId;
        std::vector<std::string> schemes;
    };
    const Case cases[] = {
        {"identifier and schemes", {{"CFBundleIdentifier", "org.velmora.Demo"}, {"urlSchemes", {"demo", "Demo2"}}},
         "7", "org.velmora.Demo", {"org.velmora.demo", "demo", "demo2"}},
        {"identifier under its short key", {{"bundleIdentifier", "org.velmora.Demo"}}, "7", "org.velmora.Demo",
         {"org.velmora.demo"}},
        {"no identifier", {{"urlSchemes", {"demo"}}}, "1001", "org.velmora.App1001", {"org.velmora.app1001", "demo"}},
        {"odd app id", nlohmann::json::object(), "a/b.c", "org.velmora.Appa-b-c", {"org.velmora.appa-b-c"}},
        {"no app id", nlohmann::json::object(), std::nullopt, "org.velmora.Shell", {"org.velmora.shell"}},
        {"identifier not an application id", {{"bundleIdentifier", "demo"}}, "5", "org.velmora.App5", {"demo"}},
        {"invalid schemes skipped, repeats dropped",
         {{"bundleIdentifier", "org.velmora.demo"}, {"urlSchemes", {"1bad", "ok", "OK", "bad_one", 5}}}, "5",
         "org.velmora.demo", {"org.velmora.demo", "ok"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        writeInfo(folder, c.info);
        if (c.appsid) folder.write("bundle/strings.xml", "<r><string name=\"appsid\">" + *c.appsid + "</string></r>");
        AppIdentity identity = AppIdentity::forBundle(folder.path() / "bundle");
        EXPECT_EQ(identity.applicationId, c.applicationId);
        EXPECT_TRUE(g_application_id_is_valid(identity.applicationId.c_str()));
        EXPECT_EQ(identity.schemes, c.schemes);
    }

    AppIdentity identity{"org.velmora.demo", {"org.velmora.demo", "demo"}};
    // handlesUrl compares the text before the first ':' with the list, ignoring case; text without
    // ':' is not handled.
    EXPECT_TRUE(identity.handlesUrl("demo://safepay/?a=1"));
    EXPECT_TRUE(identity.handlesUrl("DEMO:x"));
    EXPECT_TRUE(identity.handlesUrl("org.velmora.demo://x"));
    EXPECT_FALSE(identity.handlesUrl("demo2://x"));
    EXPECT_FALSE(identity.handlesUrl("file:///etc/passwd"));
    EXPECT_FALSE(identity.handlesUrl("demo"));
}

TEST(UrlScheme, DesktopEntryText) {
    // The two empty fields are the comment and the window class, which are set below. Exec quotes
    // both paths and ends in %u so the launcher passes the opened URL; MimeType has one
    // x-scheme-handler entry per scheme, each followed by ';'.
    DesktopEntry entry{"Velmora 示例", "/opt/velmora/bin/velmora-shell", "/home/u/My Apps/demo bundle",
                       "/home/u/My Apps/demo bundle/AppIcon.png", {"org.velmora.demo", "demo"}, {}, {}};
    EXPECT_EQ(desktopEntryText(entry), "[Desktop Entry]\n"
                                       "Type=Application\n"
                                       "Name=Velmora 示例\n"
                                       "Exec=\"/opt/velmora/bin/velmora-shell\" \"/home/u/My Apps/demo bundle\" %u\n"
                                       "Icon=/home/u/My Apps/demo bundle/AppIcon.png\n"
                                       "Terminal=false\n"
                                       "Categories=Network;\n"
                                       "MimeType=x-scheme-handler/org.velmora.demo;x-scheme-handler/demo;\n");
    // With a comment from the bundle and the window class the app's windows carry.
    entry.comment = "Shop\nthe store";
    entry.startupWmClass = "org.velmora.demo";
    EXPECT_EQ(desktopEntryText(entry), "[Desktop Entry]\n"
                                       "Type=Application\n"
                                       "Name=Velmora 示例\n"
                                       "Comment=Shop\\nthe store\n"
                                       "Exec=\"/opt/velmora/bin/velmora-shell\" \"/home/u/My Apps/demo bundle\" %u\n"
                                       "Icon=/home/u/My Apps/demo bundle/AppIcon.png\n"
                                       "Terminal=false\n"
                                       "Categories=Network;\n"
                                       "StartupWMClass=org.velmora.demo\n"
                                       "MimeType=x-scheme-handler/org.velmora.demo;x-scheme-handler/demo;\n");
    // Characters the Exec quoting and the string value escape.
    const std::pair<const char*, const char*> arguments[] = {
        {"/a b", "\"/a b\""},
        {"/100%", "\"/100%%\""},
        {"/say \"hi\"", "\"/say \\\\\"hi\\\\\"\""},
        {"/$HOME/`x`", "\"/\\\\$HOME/\\\\`x\\\\`\""},
        {"/back\\slash", "\"/back\\\\\\\\slash\""},
    };
    for (const auto& [argument, written] : arguments) EXPECT_EQ(desktopExecArgument(argument), written) << argument;
}

// ---------------------------------------------------------------------------
// Desktop entry installed by the program

TEST(UrlScheme, InstalledEntryValidatesAndHandlesEverySchemeOfTheApp) {
    // Runs the real binary with --install-desktop-entry. The test then checks the path it prints,
    // the Exec line, that desktop-file-validate accepts the entry, and that GIO resolves every
    // scheme of the bundle to it.
    test::TempFolder xdg;
    // This process reads the same folders the program writes to.
    g_setenv("XDG_DATA_HOME", (xdg.path() / "data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (xdg.path() / "config").c_str(), TRUE);
    // A bundle in a folder with a space in its name.
    const std::filesystem::path bundle = xdg.path() / "my apps" / "demo bundle";
    std::filesystem::create_directories(bundle);
    std::filesystem::copy(std::filesystem::path(VELMORA_SOURCE_DIR) / "examples/demo/bundle", bundle,
                          std::filesystem::copy_options::recursive);
    // This resolved path is handed to the program, and the Exec line must hold exactly the same
    // text.
    const std::filesystem::path absolute = std::filesystem::weakly_canonical(bundle);

    gchar* out = nullptr;
    gint status = -1;
    const gchar* argv[] = {VELMORA_SHELL_BINARY, "--install-desktop-entry", absolute.c_str(), nullptr};
    // The binary is given by full path, so PATH is not searched; stdout is captured to compare the
    // printed entry path.
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                             nullptr, &status, nullptr));
    std::string printed = out ? out : "";
    g_free(out);
    // A non-zero exit or a death by signal fails here.
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));
    const std::filesystem::path entry = xdg.path() / "data/applications/com.example.velmora-demo.desktop";
    EXPECT_EQ(printed, entry.string() + "\n");
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_NE(readAll(entry).find("Exec=\"" + std::string(VELMORA_SHELL_BINARY) + "\" \"" + absolute.string() + "\" %u"),
              std::string::npos);

    const gchar* validate[] = {"desktop-file-validate", entry.c_str(), nullptr};
    gchar* complaints = nullptr;
    // desktop-file-validate is looked up on PATH; whatever it prints is shown if it rejects the
    // entry.
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(validate), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                             &complaints, nullptr, &status, nullptr));
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << (complaints ? complaints : "");
    g_free(complaints);

    for (const std::string& scheme : AppIdentity::forBundle(absolute).schemes) {
        SCOPED_TRACE(scheme);
        // Each scheme must already be bound to the installed entry as its default handler in the
        // folders set above.
        GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
        ASSERT_NE(handler, nullptr);
        EXPECT_STREQ(g_app_info_get_id(handler), "com.example.velmora-demo.desktop");
        g_object_unref(handler);
    }
}

// ---------------------------------------------------------------------------
// URLs from a later launch reach the running copy

namespace {

// Runs the shell binary in its own XDG folders under `root`, with every backend base pointing at
// `backend`, the accessibility bridge off and GSettings kept in memory. The primary writes to
// primary.log and later launches write to later.log. If the primary is still running when the
// object goes away, the destructor force-exits it.
class RunningApp {
public:
    RunningApp(const std::filesystem::path& root, const std::string& backend, const std::string& display)
        : root_(root) {
        // stderr is merged into stdout, so both end up in the same log file.
        launcher_ = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE);
        g_subprocess_launcher_setenv(launcher_, "DISPLAY", display.c_str(), TRUE);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
            g_subprocess_launcher_setenv(launcher_, name, (root / name).c_str(), TRUE);
        }
        for (const char* name : {"VELMORA_APP_RECORD_BASE", "VELMORA_REGISTRATION_BASE", "VELMORA_SCRIPT_BASE",
                                 "VELMORA_WECHAT_API_BASE"}) {
            g_subprocess_launcher_setenv(launcher_, name, backend.c_str(), TRUE);
        }
        g_subprocess_launcher_setenv(launcher_, "NO_AT_BRIDGE", "1", TRUE);
        g_subprocess_launcher_setenv(launcher_, "GSETTINGS_BACKEND", "memory", TRUE);
    }
    ~RunningApp() {
        if (primary_) {
            g_subprocess_force_exit(primary_);
            g_subprocess_wait(primary_, nullptr, nullptr);
            g_object_unref(primary_);
        }
        g_object_unref(launcher_);
    }

    // Starts the running copy, its output into `log`.
    bool startPrimary(const std::vector<std::string>& args) {
        // The launcher reads the stdout path at spawn time, so it is switched back straight after
        // spawning; this keeps the output of later launches out of primary.log and its counts.
        g_subprocess_launcher_set_stdout_file_path(launcher_, log().c_str());
        primary_ = spawn(args);
        g_subprocess_launcher_set_stdout_file_path(launcher_, (root_ / "later.log").c_str());
        return primary_ != nullptr;
    }
    // Runs a later launch to its end; its exit status (-1 when it did not run).
    int runLater(const std::vector<std::string>& args) {
        GSubprocess* later = spawn(args);
        if (!later) return -1;
        int status = -1;
        // A later launch that was ended by a signal keeps the status -1.
        if (g_subprocess_wait(later, nullptr, nullptr) && g_subprocess_get_if_exited(later)) {
            status = g_subprocess_get_exit_status(later);
        }
        g_object_unref(later);
        return status;
    }
    void endPrimary() {
        // The identifier is the child's pid as text; SIGTERM gives the primary a normal shutdown,
        // where g_subprocess_force_exit would kill it outright.
        const char* id = g_subprocess_get_identifier(primary_);
        ASSERT_NE(id, nullptr);
        kill(static_cast<pid_t>(std::stol(id)), SIGTERM);
        g_subprocess_wait(primary_, nullptr, nullptr);
        g_object_unref(primary_);
        primary_ = nullptr;
    }

    std::filesystem::path log() const { return root_ / "primary.log"; }
    std::string output() const { return readAll(log()); }
    size_t count(const std::string& line) const {
        std::string text = output();
        size_t n = 0;
        // Searching again from at + 1 also counts matches that overlap.
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }
    // Waits until the output holds `line` at least `times` times.
    bool waitFor(const std::string& line, size_t times = 1) const {
        // Spins the main loop, giving up after 30 seconds.
        return test::runUntil([&] { return count(line) >= times; }, 30s);
    }

private:
    GSubprocess* spawn(const std::vector<std::string>& args) {
        // argv holds pointers into `args`, which stay valid for the spawnv call; the binary comes
        // first and nullptr ends the list.
        std::vector<const gchar*> argv{VELMORA_SHELL_BINARY};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        GError* error = nullptr;
        GSubprocess* p = g_subprocess_launcher_spawnv(launcher_, argv.data(), &error);
        // A spawn failure is recorded as a test failure and then returned as nullptr.
        if (!p) ADD_FAILURE() << error->message;
        g_clear_error(&error);
        return p;
    }

    std::filesystem::path root_;
    GSubprocessLauncher* launcher_ = nullptr;
    GSubprocess* primary_ = nullptr;
};

// The lines the chain's logging SDKs write, in order, after `from`.
std::vector<std::string> linesAfter(const std::string& text, size_t from, const std::vector<std::string>& wanted) {
    // `from` is a byte offset into `text`. A line that holds several wanted texts adds each of
    // them, in the order of `wanted`.
    std::vector<std::string> found;
    std::istringstream in(text.substr(from));
    std::string line;
    while (std::getline(in, line)) {
        for (const std::string& w : wanted) {
            if (line.find(w) != std::string::npos) found.push_back(w);
        }
    }
    return found;
}

}  // namespace

TEST(UrlScheme, LaterLaunchesHandTheirUrlsToTheRunningCopy) {
    // GTestDBus gives the launches a private session bus, so the hand-over to the running copy
    // does not touch the user's session.
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no display";
    // The private bus takes the display away from this process's environment.
    const std::string display = g_getenv("DISPLAY");
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    {
        // The home page is served locally, while the app's backends point at a closed port so
        // their requests fail.
        test::LoopbackServer server;
        server.reply("/home", test::CannedReply::html("<html><body>home</body></html>"));
        test::TempFolder folder;
        folder.write("bundle/strings.xml", "<r><string name=\"appsid\">77</string></r>");
        folder.write("bundle/myxml.xml", "<r><i name=\"Home\" weburl=\"" + server.url("/home") + "\"/></r>");
        writeInfo(folder, {{"CFBundleDisplayName", "Test"},
                           {"bundleIdentifier", "org.velmora.UrlSchemeTest"},
                           {"urlSchemes", {"velmoratest"}}});
        const std::string bundle = (folder.path() / "bundle").string();
        RunningApp app(folder.path(), test::LoopbackServer::closedPortBaseUrl(), display);

        // Logged once at the end of start-up; used to check the order and that start-up does not
        // run twice.
        const std::string startedUp = "socialnetwork: launch (not available)";
        // A URL at the first launch: the start-up runs first, then the URL.
        const std::string firstUrl = "velmoratest://first/launch";
        ASSERT_TRUE(app.startPrimary({bundle, firstUrl}));
        // None of the SDKs takes this URL, so the answer is NO, and it is handled only after
        // start-up.
        ASSERT_TRUE(app.waitFor("open URL " + firstUrl + ": NO")) << app.output();
        EXPECT_LT(app.output().find(startedUp), app.output().find("open URL " + firstUrl));

        const std::vector<std::string> chain = {"alipay: processOrderWithPaymentResult", "sharing: handleOpenURL",
                                                "wechat: handleOpenURL", "qq: handleOpenURL", "socialnetwork: openURL"};
        // Any other host goes through the offering, with its case kept.
        size_t from = app.output().size();
        const std::string mixedCase = "velmoratest://SafePay/x?y=%41";
        // The later launch hands the URL over and exits 0; the handling shows up in the primary's
        // log.
        EXPECT_EQ(app.runLater({bundle, mixedCase}), 0);
        ASSERT_TRUE(app.waitFor("open URL " + mixedCase + ": NO")) << app.output();
        EXPECT_EQ(linesAfter(app.output(), from, chain),
                  (std::vector<std::string>{"sharing: handleOpenURL", "wechat: handleOpenURL", "qq: handleOpenURL",
                                            "socialnetwork: openURL"}));

        // "safepay" goes to the payment SDK only.
        from = app.output().size();
        EXPECT_EQ(app.runLater({bundle, "velmoratest://safepay/?a=1"}), 0);
        ASSERT_TRUE(app.waitFor("open URL velmoratest://safepay/?a=1: YES")) << app.output();
        EXPECT_EQ(linesAfter(app.output(), from, chain),
                  std::vector<std::string>{"alipay: processOrderWithPaymentResult"});

        // Another scheme is not the app's.
        EXPECT_EQ(app.runLater({bundle, "otherapp://safepay/"}), 0);
        ASSERT_TRUE(app.waitFor("ignored the URL otherapp://safepay/")) << app.output();

        // A plain later launch brings the window forward; no second start-up.
        EXPECT_EQ(app.runLater({bundle}), 0);
        ASSERT_TRUE(app.waitFor("launched again: presenting the window")) << app.output();
        EXPECT_EQ(app.count(startedUp), 1u);
        // Three URLs were opened: the first one, the mixed-case one and safepay; the URL with the
        // other scheme is not among them.
        EXPECT_EQ(app.count("open URL "), 3u);

        // The primary is stopped while the private bus is still up.
        app.endPrimary();
    }
    g_test_dbus_down(bus);
    g_object_unref(bus);
}
