// Hand-made frame partial lists for the pitch-candidate tests: single
// partials and tones as harmonic series with a chosen roll-off, detuning and
// inharmonicity.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/pitch/candidate_records.h"
#include "engine/pitch/pitch_operations.h"

namespace engine_test {

struct ToneSpec {
    double f0 = 220;
    int harmonics = 8;
    double level = 2000;       // weight of harmonic 1
    double rolloffDb = 3;      // per harmonic
    double detuneCents = 0;    // every harmonic shifted alike
    double inharmonicity = 0;  // B
};

// A frame's partial array of kMaxFramePartials records; `count` are used.
class PartialList {
public:
    PartialList() : partials_(kMaxFramePartials) {}

    uint32_t Add(double hz, double weight) {
        if (count_ >= kMaxFramePartials) return count_;
        FramePartial& partial = partials_[count_];
        std::memset(static_cast<void*>(&partial), 0, sizeof partial);
        partial.frequency = static_cast<float>(hz);
        partial.pitch = PitchOfFrequency(hz);
        partial.weight = weight;
        partial.measurements[0] = {0.0f, partial.frequency, partial.pitch, 0, weight};
        partial.measurementCount = 1;
        for (int32_t& source : partial.measurementSources) source = -1;
        for (double& remaining : partial.remaining) remaining = weight;
        return count_++;
    }

    void AddTone(const ToneSpec& tone) {
        const double detune = std::pow(2.0, tone.detuneCents / 1200.0);
        for (int k = 1; k <= tone.harmonics; ++k) {
            const double stretch = 1.0 + tone.inharmonicity * (double(k) * k - 1.0);
            Add(k * tone.f0 * stretch * detune,
                tone.level * std::pow(10.0, -tone.rolloffDb * (k - 1) / 20.0));
        }
    }

    FramePartial* data() { return partials_.data(); }
    FramePartial& operator[](uint32_t i) { return partials_[i]; }
    const FramePartial& operator[](uint32_t i) const { return partials_[i]; }
    uint32_t count() const { return count_; }
    uint32_t* countPointer() { return &count_; }

private:
    std::vector<FramePartial> partials_;
    uint32_t count_ = 0;
};

}  // namespace engine_test
