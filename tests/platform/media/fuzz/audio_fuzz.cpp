// An audio file as the player and the voice message read it (WAV or CAF),
// written again as a WAV file when it could be read.
#include <span>

#include "platform/media/audio.h"
#include "tests/support/fuzz_target.h"

PEMO_FUZZ_TARGET(AudioFiles, "tests/platform/media/fuzz/audio") {
    auto audio = pf::decodeAudio(std::span<const uint8_t>(data, size));
    if (!audio) return 0;
    volatile double seconds = audio->seconds();
    (void)seconds;
    volatile size_t written = pf::encodeWAV(*audio).size();
    (void)written;
    return 0;
}
