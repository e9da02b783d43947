#include "pages/location_tracking.h"

#include "app/app_delegate.h"
#include "pages/bridge_reply.h"
#include "platform/text_values.h"
#include "plugin/geoclue_location_service.h"
#include "services/hw_tools.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace velmora {

LocationEnvironment& locationEnvironment() {
    static LocationEnvironment environment;
    return environment;
}

std::string sampleTimeText(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

double locationInterval(const std::optional<std::string>& text, const char* key) {
    const double seconds = text ? textDoubleValue(std::string_view(*text)) : 0;
    if (std::isfinite(seconds) && seconds >= 1) return seconds;
    g_message("location: %s \"%s\" is no interval of 1 s or more; using 1 s", key,
              text ? text->substr(0, 40).c_str() : "(absent)");
    return 1;
}

bool isUploadAddress(const std::optional<std::string>& address) {
    if (!address || address->empty()) return false;
    GUri* uri = g_uri_parse(address->c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const bool ok = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                    host && *host;
    g_uri_unref(uri);
    return ok;
}

std::string uploadBody(const nlohmann::json& samples) {
    return samples.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

const std::vector<std::string>& uploadReplyTypes() {
    static const std::vector<std::string> types = {"application/json", "text/html", "text/json", "text/javascript"};
    return types;
}

namespace {
int idleSwitchOffs = 0;
}

void switchOffIdleTimerOnce() {
    if (idleSwitchOffs > 0) return;
    ++idleSwitchOffs;
    GApplication* app = g_application_get_default();
    if (app && GTK_IS_APPLICATION(app)) {
        // Never released: the screen stays awake for the rest of the process.
        gtk_application_inhibit(GTK_APPLICATION(app), AppDelegate::shared().window, GTK_APPLICATION_INHIBIT_IDLE,
                                "Location tracking");
    } else {
        g_message("location: no application to keep the screen awake");
    }
}

int idleTimerSwitchOffs() { return idleSwitchOffs; }

PageLocation::PageLocation() = default;

PageLocation::~PageLocation() {
    if (service_) service_->setDelegate(nullptr);
}

TimerSource& PageLocation::timers() const {
    TimerSource* source = locationEnvironment().timers;
    return source ? *source : TimerSource::mainLoop();
}

nlohmann::json& PageLocation::locDataArray() {
    if (!samples_) samples_ = nlohmann::json::array();
    return *samples_;
}

sdk::UserLocationService& PageLocation::locService() {
    if (!service_) {
        auto& make = locationEnvironment().makeService;
        service_ = make ? make() : std::make_unique<GeoClueLocationService>();
        if (!service_) service_ = std::make_unique<GeoClueLocationService>();
        service_->setDelegate(this);
    }
    return *service_;
}

void PageLocation::getGPS() {
    startLoc();
    isGetGPS = true;
}

void PageLocation::openGPS(const std::string& userId) {
    isTimeLoc = true;
    locUserId = userId;
    startLoc();
}

void PageLocation::closeGPS() {
    isTimeLoc = false;
    stopLoc();
    // An off-screen page gets no stop report, so its timers end here.
    stopTimers();
}

void PageLocation::startLoc() {
    if (!managerMade_) {
        // The desktop's location agent asks the user itself when GeoClue
        // starts a client; making the manager only keeps the screen awake.
        managerMade_ = true;
        switchOffIdleTimerOnce();
    }
    locService().startUserLocationService();
}

void PageLocation::stopLoc() { locService().stopUserLocationService(); }

void PageLocation::pageDidAppear() { locService().setDelegate(this); }

void PageLocation::pageWillDisappear() {
    if (service_) service_->setDelegate(nullptr);
}

std::vector<std::shared_ptr<PageLocation>>& PageLocation::closedPages() {
    static auto* pages = new std::vector<std::shared_ptr<PageLocation>>();
    return *pages;
}

void PageLocation::pageClosed(std::shared_ptr<PageLocation> location) {
    if (!location) return;
    location->answer = nullptr;
    location->isGetGPS = false;
    if (location->service_) {
        location->service_->setDelegate(nullptr);
        location->service_->stopUserLocationService();
        location->service_.reset();
    }
    if (location->isSampling() || location->isUploading()) {
        g_message("location: a closed page keeps sampling and uploading");
        closedPages().push_back(std::move(location));
    }
}

void PageLocation::stopTimers() {
    localUpdateTimer_.stop();
    serverUploadTimer_.stop();
}

void PageLocation::didStartUserLocation() {
    g_message("开始定位");
    if (!isTimeLoc) return;
    // One page never has two sampling timers.
    stopTimers();
    const double grab = locationInterval(config.gPSGrabInterval(), "GPSGrabInterval");
    const double post = locationInterval(config.gPSPostInterval(), "GPSPostInterval");
    localUpdateTimer_ = timers().startRepeating(grab, [this] { uploadUserLoc(); });
    serverUploadTimer_ = timers().startRepeating(post, [this] { uploadForServer(); });
}

void PageLocation::didStopUserLocation() {
    g_message("停止定位");
    stopTimers();
}

void PageLocation::didUpdateUserLocation(double latitude, double longitude, double heading) {
    g_message("heading %s, coordinate %s,%s", sixDecimalText(heading).c_str(), sixDecimalText(latitude).c_str(),
              sixDecimalText(longitude).c_str());
    if (isGetGPS) {
        if (answer) answer(latitude, longitude);
        stopLoc();
        isGetGPS = false;
    }
    if (isTimeLoc) {
        MyLocBase base;
        base.set_locLon(sixDecimalText(longitude));
        base.set_locLat(sixDecimalText(latitude));
        locBase = std::move(base);
    }
}

void PageLocation::uploadUserLoc() {
    std::string time;
    if (locBase) {
        auto& clock = locationEnvironment().clock;
        time = sampleTimeText(clock ? clock() : std::time(nullptr));
        locBase->set_locTime(time);
    }
    const std::string lon = locBase ? locBase->locLon().value_or("") : "(null)";
    const std::string lat = locBase ? locBase->locLat().value_or("") : "(null)";
    g_message("====%s,%s,%s", locBase ? time.c_str() : "(null)", lon.c_str(), lat.c_str());
    if (!locBase) return;
    locDataArray().push_back({{"time", time}, {"lon", lon}, {"lat", lat}, {"userid", locUserId}});
}

void PageLocation::uploadForServer() {
    if (upload_.isPending()) {
        // The samples wait for the next tick: two uploads in flight would
        // post them twice.
        g_message("location: an upload is still under way; this one waits");
        return;
    }
    const std::optional<std::string>& address = config.gpsPostUrl();
    if (!isUploadAddress(address)) {
        g_message("JSON---error: no upload address (GpsPostUrl \"%s\")",
                  address ? address->substr(0, 80).c_str() : "(absent)");
        return;
    }
    const size_t carried = locDataArray().size();
    http::Fields fields{{"gps", uploadBody(locDataArray())}};
    g_message("====%s", nlohmann::json(fields).dump().c_str());
    http::Options options;
    options.headers = HwTools::velmoraHeaders(false);
    upload_ = http::postForm(*address, fields, options, [this, carried](const http::Response& response) {
        http::JsonReply reply = http::readJsonReply(response, uploadReplyTypes());
        if (!reply) {
            g_message("JSON---error: %s", reply.failure.c_str());
            return;
        }
        g_message("JSON--success: %s", reply.value.dump().c_str());
        // Only what this request carried: samples taken meanwhile go next time.
        nlohmann::json& samples = locDataArray();
        const size_t sent = std::min(carried, samples.size());
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(sent));
    });
}

}  // namespace velmora
