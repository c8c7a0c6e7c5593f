#pragma once
// Virtual time, the microphone hearing the voice fixture, and the audio,
// sensor and alert records emptied before each case.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "messaging/kit/media/qv_voice_player.h"
#include "messaging/kit/media/qv_voice_recorder.h"
#include "platform/device/proximity.h"
#include "platform/media/audio.h"
#include "platform/media/audio_session.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "tests/support/test_support.h"

namespace media_test {

inline std::filesystem::path voiceFixture() {
    return pf::test::sourceDir() / "tests/messaging/kit/media/voice_fixture.wav";
}

// Loudness every 10 ms: a speech codec keeps how a voice sounds over time,
// not its exact waveform.
inline std::vector<double> envelope(const std::vector<int16_t>& samples) {
    std::vector<double> out;
    for (size_t at = 0; at + 80 <= samples.size(); at += 80) {
        double sum = 0;
        for (size_t i = at; i < at + 80; ++i) sum += double(samples[i]) * samples[i];
        out.push_back(std::sqrt(sum / 80));
    }
    return out;
}

// Best Pearson correlation of the envelopes of `b` against `a` over small
// lags of b (the codec delays its output a little).
inline double bestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    auto ea = envelope(a), eb = envelope(b);
    double best = -1;
    for (size_t lag = 0; lag < 5 && lag < eb.size(); ++lag) {
        size_t n = std::min(ea.size(), eb.size() - lag);
        double ma = 0, mb = 0;
        for (size_t i = 0; i < n; ++i) ma += ea[i], mb += eb[i + lag];
        ma /= double(n), mb /= double(n);
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < n; ++i) {
            double x = ea[i] - ma, y = eb[i + lag] - mb;
            ab += x * y, aa += x * x, bb += y * y;
        }
        if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

// Renders the view into <name>.png in $PEMO_SCREENSHOTS (for people to look
// at), else in the test's home; the path, or none when nothing was written.
inline std::optional<std::filesystem::path> writeShot(pf::View& view, const std::string& name) {
    const char* dir = std::getenv("PEMO_SCREENSHOTS");
    std::filesystem::path folder = dir && *dir ? dir : pf::test::testHome();
    std::filesystem::create_directories(folder);
    auto path = folder / (name + ".png");
    if (!pf::writeViewPNG(view, path.string())) return std::nullopt;
    return path;
}

// A shown window whose root is a navigation controller over a plain screen
// that stands in for the chat screen.
struct ChatWindow {
    ChatWindow()
        : window(std::make_shared<pf::Window>()),
          chat(std::make_shared<pf::ViewController>()),
          nav(std::make_shared<pf::NavigationController>(chat)) {
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    std::shared_ptr<pf::Window> window;
    std::shared_ptr<pf::ViewController> chat;
    std::shared_ptr<pf::NavigationController> nav;
};

// Empties the audio, sensor and alert records.
inline void resetMedia() {
    pf::AudioSession::sharedInstance().reset();
    pf::AudioInput::reset();
    pf::AudioOutput::reset();
    pf::RecordPermissions::reset();
    pf::ProximitySensor::reset();
    pf::AlertLog::reset();
}

class MediaTest : public pf::test::VirtualTimeTest {
  protected:
    void SetUp() override {
        // The phone's screen, whatever size the test before left.
        pf::Screen::setBounds(pf::Rect(0, 0, 375, 667));
        resetAll();
        ASSERT_TRUE(pf::AudioInput::setInputFile(voiceFixture()));
    }
    void TearDown() override {
        QVVoiceRecorder::defaultVoiceRecorder().cancelRecord();
        QVVoicePlayer::defaultPlayer().stopPlayVoice();
        advance(std::chrono::seconds(2));
        resetAll();
        pf::Screen::setBounds(pf::Rect(0, 0, 375, 667));
    }
    static void resetAll() { resetMedia(); }
};

}  // namespace media_test
