// Analysis set-up of a track: hop size, frame period and frequency range from
// the sample rate of the track's audio.
#pragma once

#include <cstdint>

// track < 0 means g_currentTrack.  No result.
// INTERIM: sets only the track record's values (hopSamples, setupHopSamples,
// secondsPerFrame, lowHz, highHz, binWidthHz, fineStepHz, the 44100 Hz default
// rate of a track without frames).  Missing: the default analysis range and its
// table of upper limits (highHz is the Nyquist frequency here), the engine's
// block geometry globals, the view scale and the live-fed TrackFlags 0x02.
void SetTrackAnalysisParameters(int32_t track);
