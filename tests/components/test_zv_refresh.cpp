// The refresh header's state machine against a hand-driven clock and a
// recorded scroll view; the last-refresh label; the ring's pixels.
#include "components/zv_refresh.h"
#include "components/zv_refresh_view.h"
#include "platform/user_defaults.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <glib.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Keeps only the latest value each setter received, so a test reads what the header currently
// shows; the arrow starts visible and the ring still.
struct RecordingLook : ZvRefreshHeaderLook {
    std::string status, lastUpdate;
    bool arrowVisible = true, spinning = false;
    float progress = 0;
    void setStatusText(const std::string& text) override { status = text; }
    void setArrowVisible(bool visible) override { arrowVisible = visible; }
    void setRingProgress(float p) override { progress = p; }
    void setRingSpinning(bool s) override { spinning = s; }
    void setLastUpdateText(const std::string& text) override { lastUpdate = text; }
};

// One recorded animateInset call; offsetY is empty when the call leaves the offset as it was.
struct Animation {
    double topInset;
    std::optional<double> offsetY;
    double seconds;
};

// Records every animation and jumps straight to its end values, so a test sees the finished inset
// and offset without advancing the clock.
struct FakeScrollView : ZvRefreshScrollView {
    double inset = 0, offset = 0;
    bool dragging = false;
    std::vector<Animation> animations;
    double zv_contentInsetTop() const override { return inset; }
    double zv_contentOffsetY() const override { return offset; }
    bool isDragging() const override { return dragging; }
    void animateInset(double top, std::optional<double> y, double seconds) override {
        animations.push_back({top, y, seconds});
        inset = top;
        if (y) offset = *y;
    }
};

class PullRefreshStates : public ::testing::Test {
protected:
    void SetUp() override { make(std::nullopt); }
    void make(std::optional<std::string> imageType) {
        // The old header is destroyed before the new one is built, so two headers never share the
        // look, clock and scroll view at once.
        header.reset();
        // The last argument is the clock the header stores as its last update time when a refresh
        // ends; the ending test expects exactly this value.
        header = std::make_unique<ZvRefreshHeaderView>(look, clock, std::move(imageType), "endRefesh",
                                                       [] { return std::int64_t{1700000000}; });
        // Counts the begin-refresh actions, so tests can check that a refresh starts exactly once.
        header->setBeginRefreshingAction([this] { ++actions; });
        // Attaching records the scroll view's current top inset, from which the pull threshold is
        // measured.
        header->attachTo(&scroll);
    }
    // The fields are set before the notification because the header reads dragging and offset back
    // through the scroll view's getters.
    void drag(double offset) {
        scroll.dragging = true;
        scroll.offset = offset;
        header->contentOffsetDidChange();
    }
    // Releasing keeps the last offset; only the dragging flag changes.
    void lift() {
        scroll.dragging = false;
        header->contentOffsetDidChange();
    }

    // Members are destroyed in reverse order, so the header, declared last, goes before the look,
    // clock and scroll view it refers to.
    test::AppSandbox sandbox;
    RecordingLook look;
    ManualTimerSource clock;
    FakeScrollView scroll;
    std::unique_ptr<ZvRefreshHeaderView> header;
    int actions = 0;
};

TEST_F(PullRefreshStates, APullPastTheThresholdAndALiftRefreshesOnce) {
    // State 2 is normal, 1 is release-to-refresh and 3 is refreshing, as the following checks
    // show.
    EXPECT_EQ(header->state(), 2);
    EXPECT_EQ(look.status, "下拉可以刷新");
    // With inset 0 the threshold is 64 points: −64 stays normal and only −65, strictly past it,
    // switches to state 1.
    drag(-64);
    EXPECT_EQ(header->state(), 2) << "64 points is not past the threshold";
    drag(-65);
    EXPECT_EQ(header->state(), 1);
    EXPECT_EQ(look.status, "松开立即刷新");
    drag(-30);
    EXPECT_EQ(header->state(), 2) << "back above the threshold while dragging";
    // The pull is past the threshold when the finger lifts, so the lift starts the refresh.
    drag(-80);
    lift();
    EXPECT_EQ(header->state(), 3);
    EXPECT_EQ(look.status, "正在刷新...");
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(look.spinning);
    EXPECT_FALSE(look.arrowVisible) << "the small arrow hides in the spinning ring";
    // Starting a refresh animates the inset to 64 and the offset to −64 over 0.25 s, keeping the
    // header in view.
    ASSERT_EQ(scroll.animations.size(), 1u);
    EXPECT_EQ(scroll.animations[0].topInset, 64);
    EXPECT_EQ(scroll.animations[0].offsetY, -64);
    EXPECT_EQ(scroll.animations[0].seconds, 0.25);

    // Offset changes while refreshing change nothing.
    drag(-200);
    lift();
    EXPECT_EQ(actions, 1);
}

TEST_F(PullRefreshStates, ALiftInTheNormalStateStartsNothing) {
    // −40 never passes the threshold, so the lift leaves the state, the action count and the inset
    // untouched.
    drag(-40);
    lift();
    EXPECT_EQ(header->state(), 2);
    EXPECT_EQ(actions, 0);
    EXPECT_TRUE(scroll.animations.empty());
}

TEST_F(PullRefreshStates, EndingKeepsRefreshingForThreeTenthsThenReturnsTextAfterFourTenths) {
    drag(-80);
    lift();
    ASSERT_TRUE(header->isRefreshing());
    // The refresh stays in state 3 for 0.3 s after endRefreshing; the clock reaches 0.29 first,
    // then 0.31.
    header->endRefreshing();
    clock.advance(0.29);
    EXPECT_TRUE(header->isRefreshing());
    EXPECT_TRUE(look.spinning);
    clock.advance(0.02);
    EXPECT_EQ(header->state(), 2);
    EXPECT_FALSE(look.spinning);
    EXPECT_TRUE(header->endingRefresh());
    // The state is back to 2, but the shown text changes only once the 0.4 s return animation has
    // finished.
    EXPECT_EQ(look.status, "正在刷新...") << "the text waits for the return";
    EXPECT_EQ(scroll.animations.back().topInset, 0);
    EXPECT_EQ(scroll.animations.back().seconds, 0.4);
    // The end stores the header's clock value both on the header and in the user defaults under
    // the key "ZvRefreshHeaderView".
    EXPECT_EQ(header->lastUpdateTime(), 1700000000);
    EXPECT_EQ(UserDefaults::standard().objectForKey("ZvRefreshHeaderView"), nlohmann::json(1700000000));

    // Pulls during the return are ignored.
    drag(-100);
    EXPECT_EQ(header->state(), 2);
    // The state became 2 at 0.30 s and the clock is at 0.68 s, 0.38 s later, so text and arrow
    // still wait; 0.03 s more passes 0.4 s.
    clock.advance(0.37);  // 0.38 s after the state became 2
    EXPECT_FALSE(look.arrowVisible);
    clock.advance(0.03);
    EXPECT_EQ(look.status, "下拉可以刷新");
    EXPECT_TRUE(look.arrowVisible);
    EXPECT_FALSE(header->endingRefresh());
}

TEST_F(PullRefreshStates, EndingWhenNotRefreshingChangesNothing) {
    // Ending with no refresh running starts no animation, changes no text and stores no time.
    header->endRefreshing();
    clock.advance(1.0);
    EXPECT_EQ(header->state(), 2);
    EXPECT_EQ(look.status, "下拉可以刷新");
    EXPECT_TRUE(scroll.animations.empty());
    EXPECT_FALSE(header->lastUpdateTime());
}

TEST_F(PullRefreshStates, AnEndAskedBeforeAPullDoesNotCutTheRefreshShort) {
    // The end asked at time 0 would fall due at 0.3 s; the pull starts at 0.1 s and is checked at
    // 0.35 s, so an end carried over from before the pull would already have stopped it.
    header->endRefreshing();  // every finished load asks
    clock.advance(0.1);
    drag(-80);
    lift();
    clock.advance(0.25);
    EXPECT_TRUE(header->isRefreshing());
}

TEST_F(PullRefreshStates, ATargetWithoutTheActionStaysRefreshingUntilEnded) {
    // With no action, nothing ends the refresh on its own: it still runs after 10 s and stops
    // exactly 0.3 s after endRefreshing.
    header->setBeginRefreshingAction(nullptr);
    drag(-80);
    lift();
    clock.advance(10);
    EXPECT_TRUE(header->isRefreshing());
    header->endRefreshing();
    clock.advance(0.3);
    EXPECT_FALSE(header->isRefreshing());
}

TEST_F(PullRefreshStates, TheThresholdFollowsTheRecordedInset) {
    scroll.inset = 20;
    scroll.offset = -20;
    // Re-attaching records inset 20, which moves the threshold to 20 + 64 = 84 points.
    header->attachTo(&scroll);
    drag(-84);
    EXPECT_EQ(header->state(), 2);
    drag(-85);
    EXPECT_EQ(header->state(), 1);
    lift();
    // The refreshing inset is likewise the recorded 20 plus 64.
    EXPECT_EQ(scroll.animations.back().topInset, 84);
    EXPECT_EQ(scroll.animations.back().offsetY, -84);
}

TEST_F(PullRefreshStates, PlainArrowStaysWhileRefreshingAndHasNoRing) {
    // Image type "0" gives the plain arrow: no ring, a 26 × 17 arrow, and the arrow stays visible
    // while refreshing.
    make("0");
    EXPECT_TRUE(header->plainArrow());
    EXPECT_FALSE(header->showsRing());
    EXPECT_EQ(header->arrowWidth(), 26);
    EXPECT_EQ(header->arrowHeight(), 17);
    EXPECT_STREQ(header->arrowImageName(), "icon_default_arrow");
    drag(-80);
    lift();
    EXPECT_TRUE(header->isRefreshing());
    EXPECT_TRUE(look.arrowVisible);

    // make replaces the header; type "1" shows the ring with the smaller 11 × 10 arrow.
    make("1");
    EXPECT_TRUE(header->showsRing());
    EXPECT_EQ(header->arrowWidth(), 11);
    EXPECT_EQ(header->arrowHeight(), 10);
    EXPECT_STREQ(header->arrowImageName(), "icon_arrow");
}

TEST_F(PullRefreshStates, TextsReplaceTheShownTextOnlyInTheirState) {
    // The release text is stored but not shown, because the header is in the normal state.
    header->setReleaseToRefreshText("release");
    EXPECT_EQ(look.status, "下拉可以刷新");
    // The pull text belongs to the current state, so it is shown at once.
    header->setPullToRefreshText("pull");
    EXPECT_EQ(look.status, "pull");
    drag(-80);
    EXPECT_EQ(look.status, "release");
}

TEST(PullRefreshInset, RestoreNeverGoesBelowZero) {
    struct Row {
        double recorded, current, restored;
    };
    // Rows are recorded, current and restored: a recorded 84 with current 84 restores 20, 64 less,
    // while a recorded 20 with current 20 stays 20, and no row restores below 0.
    for (const Row& row : std::vector<Row>{{0, 64, 0}, {0, 0, 0}, {20, 84, 20}, {20, 20, 20}, {84, 84, 20}}) {
        EXPECT_EQ(zvRestoredTopInset(row.recorded, row.current), row.restored) << row.recorded << "/" << row.current;
    }
}

TEST(PullRefreshRing, ProgressFollowsThePull) {
    struct Row {
        double offset;
        float progress;
    };
    // The rows agree with (−offset − 15) / 50 capped at 1: −40 gives 25 / 50 = 0.5 and 0 gives
    // −0.3; values below 0 are not clamped.
    for (const Row& row : std::vector<Row>{{-40, 0.5f}, {-65, 1.0f}, {-100, 1.0f}, {-10, -0.1f}, {0, -0.3f}}) {
        EXPECT_FLOAT_EQ(zvRingProgress(row.offset), row.progress) << row.offset;
    }
}

// Alpha of the ring's pixel at (x, y) on a 30×30 surface drawn at `progress`.
int ringAlphaAt(float progress, int x, int y) {
    // A new cairo image surface starts fully transparent, so any non-zero alpha was drawn by
    // drawCircleView.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 30, 30);
    cairo_t* cr = cairo_create(surface);
    drawCircleView(cr, 30, 30, progress);
    cairo_destroy(cr);
    // Flushing makes finished drawing visible in the raw data read below.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // ARGB32 has 4 bytes per pixel; byte 3 of the pixel is read as its alpha.
    const int alpha = data[y * stride + x * 4 + 3];
    // The alpha is copied into a local before the surface and its data are released.
    cairo_surface_destroy(surface);
    return alpha;
}

TEST(PullRefreshRing, DrawsTheArcClockwiseFromOneOClockAndNothingAtZeroOrBelow) {
    // Radius 12 around (15, 15): one o'clock start (-60°) is at about
    // (21, 4.6); three o'clock (0°) at (27, 15); six o'clock (90°) at
    // (15, 27); nine o'clock (180°) at (3, 15).
    EXPECT_GT(ringAlphaAt(0.5f, 27, 15), 0) << "a half ring reaches three o'clock";
    // A half ring spans 180° clockwise from −60°, that is to 120°, so it covers 0° and 90° but not
    // 180°.
    EXPECT_GT(ringAlphaAt(0.5f, 15, 27), 0) << "and six o'clock";
    EXPECT_EQ(ringAlphaAt(0.5f, 3, 15), 0) << "but not nine o'clock";
    EXPECT_GT(ringAlphaAt(1.0f, 3, 15), 0) << "a full ring does";
    // The ring is stroked, not filled, so the centre stays transparent even at full progress.
    EXPECT_EQ(ringAlphaAt(1.0f, 15, 15), 0) << "the centre stays empty";
    // Zero and negative progress draw nothing anywhere on the ring.
    for (float empty : {0.0f, -0.1f}) {
        EXPECT_EQ(ringAlphaAt(empty, 27, 15), 0) << empty;
        EXPECT_EQ(ringAlphaAt(empty, 3, 15), 0) << empty;
    }
}

// Seconds since the epoch of a local time.
std::int64_t localTime(int year, int month, int day, int hour, int minute) {
    // The time is built in the local zone, so the label's day boundaries follow the same zone.
    GDateTime* t = g_date_time_new_local(year, month, day, hour, minute, 0);
    const std::int64_t seconds = g_date_time_to_unix(t);
    g_date_time_unref(t);
    return seconds;
}

TEST(PullRefreshTime, LabelByDayAndYear) {
    // "now" is five minutes after midnight, so a time four minutes earlier counts as today, while
    // one minute before midnight is already the day before.
    const std::int64_t now = localTime(2026, 12, 12, 0, 5);
    struct Row {
        std::int64_t time;
        const char* text;
    };
    const std::vector<Row> rows = {
        {localTime(2026, 12, 12, 0, 1), "上次刷新：今天 00:01"},
        {localTime(2026, 11, 12, 9, 30), "上次刷新：11-12 09:30"},
        {localTime(2026, 12, 11, 23, 59), "上次刷新：12-11 23:59"},  // just across midnight
        {localTime(2025, 12, 12, 8, 0), "上次刷新：2025-12-12 08:00"},
    };
    // The three-argument form supplies the full-width colon and today word the rows show.
    for (const Row& row : rows) EXPECT_EQ(zvLastUpdateText(row.time, now, "上次刷新"), row.text);
}

TEST(PullRefreshTime, StoredTimeIsSharedAndSurvivesAReloadOfTheDefaults) {
    test::AppSandbox sandbox;
    RecordingLook look, other;
    ManualTimerSource clock;
    const std::int64_t now = localTime(2026, 12, 12, 10, 0);
    {
        ZvRefreshHeaderView header(look, clock, std::nullopt, "上次刷新", [now] { return now; });
        // With nothing stored, the label stays empty rather than showing a default time.
        EXPECT_EQ(look.lastUpdate, "") << "no time stored: the label stays empty";
        header.setLastUpdateTime(localTime(2026, 12, 12, 9, 15));
        EXPECT_EQ(look.lastUpdate, "上次刷新：今天 09:15");
    }
    // Rebuilding the standard defaults from its own file shows the time was written to that file,
    // not only held in memory.
    UserDefaults::resetStandard(UserDefaults::standard().file());
    // A header built later reads the stored time, so all headers share one stored value.
    ZvRefreshHeaderView header(other, clock, std::nullopt, "上次刷新", [now] { return now; });
    EXPECT_EQ(other.lastUpdate, "上次刷新：今天 09:15");

    // A string under the same key is not a number: the label stays empty and no time is reported.
    UserDefaults::standard().setString("ZvRefreshHeaderView", "yesterday");
    RecordingLook third;
    ZvRefreshHeaderView notANumber(third, clock, std::nullopt, "上次刷新", [now] { return now; });
    EXPECT_EQ(third.lastUpdate, "");
    EXPECT_FALSE(notANumber.lastUpdateTime());
}

// The time line's word for today and separator come from the table that
// gives "endRefesh", so a bundle whose tables lack them never mixes
// languages ("Last updated：今天").
TEST(PullRefreshTime, TodayAndSeparatorFollowTheLanguageOfTheLine) {
    struct Case {
        const char* name;
        // Each pair writes one table, strings/<language>.json, into a fresh folder.
        std::vector<std::pair<std::string, std::string>> files;  // language → table
        std::vector<std::string> preferred;
        ZvTimeTexts texts;
        std::string line;
    };
    const Case cases[] = {
        {"English table without the keys", {{"en", R"({"endRefesh": "Last updated"})"}}, {"en"},
         {"Today", ": "}, "Last updated: Today 09:15"},
        {"Chinese table without the keys",
         {{"en", R"({"endRefesh": "Last updated"})"}, {"zh-Hans", R"({"endRefesh": "上次刷新"})"}}, {"zh-Hans"},
         {"今天", "："}, "上次刷新：今天 09:15"},
        {"Chinese table without endRefesh: the English line, English words",
         {{"en", R"({"endRefesh": "Last updated", "refreshToday": "Today", "refreshTimeSeparator": ": "})"},
          {"zh-Hans", R"({"back": "返回"})"}},
         {"zh-Hans"}, {"Today", ": "}, "Last updated: Today 09:15"},
        {"English keys never mix into a Chinese line",
         {{"en", R"({"endRefesh": "Last updated", "refreshToday": "Today", "refreshTimeSeparator": ": "})"},
          {"zh-Hans", R"({"endRefesh": "上次刷新"})"}},
         {"zh-Hans"}, {"今天", "："}, "上次刷新：今天 09:15"},
        {"the table's own texts win",
         {{"en", R"({"endRefesh": "Updated", "refreshToday": "today,", "refreshTimeSeparator": " - "})"}}, {"en"},
         {"today,", " - "}, "Updated - today, 09:15"},
        {"a French table without the keys", {{"fr", R"({"endRefesh": "Mis à jour"})"}}, {"fr"},
         {"Today", ": "}, "Mis à jour: Today 09:15"},
    };
    const std::int64_t now = localTime(2026, 12, 12, 10, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so tables from one case never reach the next.
        test::TempFolder folder;
        for (const auto& [language, table] : c.files) folder.write("strings/" + language + ".json", table);
        LocalizedStrings strings(folder.path() / "strings", c.preferred);
        // zvTimeTexts takes the today word and separator from the table that supplied "endRefesh",
        // falling back to words in that table's language; a French table falls back to the English
        // ones.
        const ZvTimeTexts texts = zvTimeTexts(strings);
        EXPECT_EQ(texts, c.texts);
        // The five-argument form uses the supplied today word and separator instead of the
        // built-in ones.
        EXPECT_EQ(zvLastUpdateText(localTime(2026, 12, 12, 9, 15), now, strings.text("endRefesh"), texts.today,
                                   texts.separator),
                  c.line);
    }
}

// Pull-to-refresh starts only from a touchpad's or a touch screen's pull:
// a mouse wheel, however fine its steps, only scrolls.
TEST(PullRefreshSource, OnlyTouchpadsAndTouchScreensPull) {
    // Only touchpad and touch-screen scrolls may start a pull; every other source, mouse included,
    // returns false.
    const std::pair<GdkInputSource, bool> cases[] = {
        {GDK_SOURCE_MOUSE, false},      {GDK_SOURCE_TOUCHPAD, true},  {GDK_SOURCE_TOUCHSCREEN, true},
        {GDK_SOURCE_TRACKPOINT, false}, {GDK_SOURCE_PEN, false},      {GDK_SOURCE_KEYBOARD, false},
        {GDK_SOURCE_TABLET_PAD, false},
    };
    for (const auto& [source, pulls] : cases)
        EXPECT_EQ(ZvRefreshScrollContainer::scrollSourceMayPull(source), pulls) << static_cast<int>(source);

    // Which device a scroll came from: the scrolling device itself where the
    // event names it (Wayland); the seat's devices where it names only the
    // logical pointer (X11), so a seat of mice never pulls.
    struct Seat {
        // The source of the device the scroll event names.
        GdkInputSource eventDevice;
        // Whether that device is only the seat's logical pointer.
        bool logical;
        // The sources of the seat's devices, consulted only when logical is set.
        std::vector<GdkInputSource> devices;
        // The source scrollSource is expected to report.
        GdkInputSource source;
    };
    // A named physical device is reported as is; for a logical pointer a touchpad or touch screen
    // among the seat's devices wins, while a seat of mice, mice with a pen or no devices at all
    // reports mouse.
    const Seat seats[] = {
        {GDK_SOURCE_MOUSE, false, {}, GDK_SOURCE_MOUSE},
        {GDK_SOURCE_TOUCHPAD, false, {}, GDK_SOURCE_TOUCHPAD},
        {GDK_SOURCE_TRACKPOINT, false, {}, GDK_SOURCE_TRACKPOINT},
        {GDK_SOURCE_MOUSE, true, {GDK_SOURCE_MOUSE}, GDK_SOURCE_MOUSE},
        {GDK_SOURCE_MOUSE, true, {GDK_SOURCE_MOUSE, GDK_SOURCE_MOUSE, GDK_SOURCE_PEN}, GDK_SOURCE_MOUSE},
        {GDK_SOURCE_MOUSE, true, {}, GDK_SOURCE_MOUSE},
        {GDK_SOURCE_MOUSE, true, {GDK_SOURCE_MOUSE, GDK_SOURCE_TOUCHPAD}, GDK_SOURCE_TOUCHPAD},
        {GDK_SOURCE_MOUSE, true, {GDK_SOURCE_TOUCHSCREEN}, GDK_SOURCE_TOUCHSCREEN},
    };
    for (const Seat& s : seats) {
        EXPECT_EQ(ZvRefreshScrollContainer::scrollSource(s.eventDevice, s.logical, s.devices), s.source)
            << static_cast<int>(s.eventDevice) << (s.logical ? " logical" : "");
    }
}

}  // namespace
}  // namespace velmora
