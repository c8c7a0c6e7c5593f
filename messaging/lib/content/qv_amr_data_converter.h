#pragma once
// Voice data between the device's PCM recordings and AMR-NB: AMR storage
// format ("#!AMR\n" and frames) to a WAV of 8000 Hz, mono, 16-bit samples,
// and PCM (or a "caff" recording) to AMR-NB at 12.2 kbit/s. Calls share no
// state, so any thread may use the shared converter.
#include <cstdint>
#include <optional>
#include <span>

#include "platform/foundation/text.h"

class QVAMRDataConverter {
  public:
    static QVAMRDataConverter& sharedAMRDataConverter();

    // A voice message records at most 60 s; a stream is converted up to
    // twice that, and what lies past it is logged as not converted, so a
    // peer's stream of tiny frames cannot become hundreds of megabytes.
    static constexpr size_t kMaxWAVESeconds = 120;

    // WAV bytes of every frame up to the first that cannot be read or the
    // duration bound; none when not even the first can, for empty data, or
    // data that is neither AMR nor AMR inside 3GP.
    std::optional<pf::Bytes> dcodeAMRToWAVE(std::span<const uint8_t> data) const;
    // AMR bytes, one 32-byte frame per 160 samples (a shorter tail is
    // dropped); none when there are no samples or the channel and bit
    // combination is not one of 1 or 2 channels of 8 or 16 bits.
    std::optional<pf::Bytes> ecodeWAVEToAMR(std::span<const uint8_t> data, int channel,
                                            int nBitsPerSample) const;
};
