#include "NvApp.h"

namespace {
constexpr auto KEY_NAME = "name";
constexpr auto KEY_ID = "id";
constexpr auto KEY_HDR = "hdr";
constexpr auto KEY_APP_COLLECTOR = "appcollector";
constexpr auto KEY_HIDDEN = "hidden";
constexpr auto KEY_DIRECT_LAUNCH = "directlaunch";
} // namespace

NvApp::NvApp(QSettings& settings)
    : id(settings.value(KEY_ID).toInt()), name(settings.value(KEY_NAME).toString()),
      hdrSupported(settings.value(KEY_HDR).toBool()),
      isAppCollectorGame(settings.value(KEY_APP_COLLECTOR).toBool()),
      hidden(settings.value(KEY_HIDDEN).toBool()), directLaunch(settings.value(KEY_DIRECT_LAUNCH).toBool()) {}

void NvApp::serialize(QSettings& settings) const {
    settings.setValue(KEY_NAME, name);
    settings.setValue(KEY_ID, id);
    settings.setValue(KEY_HDR, hdrSupported);
    settings.setValue(KEY_APP_COLLECTOR, isAppCollectorGame);
    settings.setValue(KEY_HIDDEN, hidden);
    settings.setValue(KEY_DIRECT_LAUNCH, directLaunch);
}
