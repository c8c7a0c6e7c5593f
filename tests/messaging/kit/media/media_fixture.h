#pragma once
// Virtual time, the microphone hearing the voice fixture, and the audio,
// sensor and alert records emptied before each case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "messaging/kit/media/qv_voice_player.h"
#include "messaging/kit/media/qv_voice_recorder.h"
#include "platform/device/proximity.h"
#include "platform/media/audio.h"
#include "platform/media/audio_session.h"
#include "platform/ui/alert.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "tests/support/test_support.h"

namespace media_test {

inline std::filesystem::path voiceFixture() {
    return pf::test::sourceDir() / "tests/messaging/kit/media/voice_fixture.wav";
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
        resetAll();
        ASSERT_TRUE(pf::AudioInput::setInputFile(voiceFixture()));
    }
    void TearDown() override {
        QVVoiceRecorder::defaultVoiceRecorder().cancelRecord();
        QVVoicePlayer::defaultPlayer().stopPlayVoice();
        advance(std::chrono::seconds(2));
        resetAll();
    }
    static void resetAll() { resetMedia(); }
};

}  // namespace media_test
