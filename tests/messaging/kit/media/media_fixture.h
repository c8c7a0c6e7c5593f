#pragma once
// Virtual time, the microphone hearing the voice fixture, and the audio,
// sensor and alert records emptied before each case.
#include <gtest/gtest.h>

#include "messaging/kit/media/qv_voice_player.h"
#include "messaging/kit/media/qv_voice_recorder.h"
#include "platform/device/proximity.h"
#include "platform/media/audio.h"
#include "platform/media/audio_session.h"
#include "platform/ui/alert.h"
#include "tests/support/test_support.h"

namespace media_test {

inline std::filesystem::path voiceFixture() {
    return pf::test::sourceDir() / "tests/messaging/kit/media/voice_fixture.wav";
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
    static void resetAll() {
        pf::AudioSession::sharedInstance().reset();
        pf::AudioInput::reset();
        pf::AudioOutput::reset();
        pf::RecordPermissions::reset();
        pf::ProximitySensor::reset();
        pf::AlertLog::reset();
    }
};

}  // namespace media_test
